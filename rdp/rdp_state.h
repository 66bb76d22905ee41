// The complete render state of the emulated RDP. Every worker thread owns one
// copy; every worker runs every batched command against its own copy, so all
// copies agree in everything that commands set.
#pragma once
#include "rdp/commands/render_state.h"
#include "rdp/pipeline/blender_state.h"
#include "rdp/pipeline/combiner_state.h"
#include "rdp/pipeline/depth_state.h"
#include "rdp/pipeline/dither_state.h"
#include "rdp/pipeline/framebuffer_state.h"
#include "rdp/pipeline/pipeline_config.h"
#include "rdp/pipeline/pixel_values.h"
#include "rdp/raster/draw_order.h"
#include "rdp/raster/raster_state.h"
#include "rdp/texture/texture_state.h"

#include <cstdint>

// What the renderers have stepped through and the loads have read, counted per
// line and per load (never per pixel), so counting costs nothing measurable.
struct rdp_counters {
    uint64_t fill_pixels = 0, copy_pixels = 0, one_cycle_pixels = 0, two_cycle_pixels = 0;
    uint64_t loads = 0, load_bytes = 0;
    uint64_t primitives[4] = {}; // walked primitives by cycle type (one, two, copy, fill)
};

struct rdp_state {
    uint32_t worker_id = 0;
    other_modes modes{};
    render_regs regs;
    framebuffer_state fb;
    raster_state raster{};
    texture_state tex;
    pixel_values px;
    combiner_state comb;
    blender_state blend;
    depth_state depth;
    dither_state dither;
    pipeline_config pipe;
    draw_order_state order;
    rdp_counters counters;
};

// The calling thread's render state. Fetch it once per command and pass it on.
// (Not inline: an extern thread_local read through an inline accessor was
// miscompiled by GCC 12 under the sanitizers.)
rdp_state& rdp_current();

// The host thread's state (always exists).
rdp_state& rdp_host_state();

// Gives the calling thread (a pool thread) a state of its own, copied from src.
void rdp_attach_thread_state(const rdp_state& src, uint32_t worker_id);
// Releases the calling pool thread's own state.
void rdp_detach_thread_state();

// The render state of worker `id` of the current pool (worker 0: the host
// thread's). Recorded by each thread the pool sets up; read only by worker 0,
// inside a run after the workers have met, or between runs.
void rdp_register_worker(rdp_state& st, uint32_t id);
rdp_state& rdp_worker_state(uint32_t id);

// The counters of every worker of a pool of `workers` added up (between runs).
rdp_counters rdp_total_counters(uint32_t workers);
// Before a pool goes: moves every pool worker's counters into the host
// thread's state and forgets the pool workers' states.
void rdp_release_workers(uint32_t workers);

// Copies a whole state between threads; every reference that points into the
// state (combiner and blender inputs) is resolved again against dst.
void rdp_state_clone(rdp_state& dst, const rdp_state& src);
