// Draw order: which worker draws the lines of a primitive, and when the workers
// must meet so that the picture is the one the console draws line after line.
//
// Every worker walks its own lines of every primitive and draws them. That
// gives the console's picture only when a line's pixels depend on nothing that
// another worker draws. Per primitive, every worker decides the same, from the
// render state and the primitive's extent alone:
//   - in line order (worker 0 draws every line, the others none) when the
//     pipeline reads a value that the previous pixel left (the previous pixel's
//     combined colour, the two-cycle blender's memory colour), when pixels may be written beyond the colour
//     image's row, when the colour and the depth image overlap, in a 4-bit
//     image, or when a fill or copy would overwrite what a pixel drawn beyond
//     its row read;
//   - otherwise each worker its lines of the line shares (core/line_shares.h).
// The workers meet (all earlier commands done on every worker) before a stretch
// of primitives in line order, after it, before a texture load whose source was
// drawn since they last met, and before drawing over what a load read since then. Worker 0 takes the carried pipeline values
// from the worker that drew the last pixel before a stretch in line order.
#pragma once
#include "core/line_shares.h"

#include <cstdint>

struct rdp_state;


// The lines of a walked primitive that a renderer steps through: drawn lines
// with at least one pixel.
struct primitive_extent {
    int32_t first_line = -1, last_line = -1; // -1: no pixel at all
    int32_t x_min = 0, x_max = 0;           // over all those lines
    int32_t last_x = 0;                      // the last pixel stepped through (on last_line)
    bool in_order = false;                   // worker 0 draws every line
};

// A byte range [lo, hi) of the 16 MiB address space.
struct byte_range {
    uint32_t lo = 0, hi = 0;
};

struct draw_order_state {
    uint64_t primitive_number = 0; // primitives walked (the same on every worker)
    uint32_t carry_owner = 0;      // worker that drew the last one- or two-cycle pixel
    // That pixel lay beyond its row: the memory colour and depth it read belong
    // to the next row, which another worker may have been drawing meanwhile;
    // they are read again when the workers next meet.
    int32_t tail_pending = 0;
    uint32_t tail_pixel = 0, tail_zindex = 0;
    int32_t tail_image_read_en = 0, tail_z_compare = 0;
    int32_t in_order = 0; // inside a stretch of primitives drawn in line order
    // The colour and depth image bytes touched, and the bytes texture loads
    // read, since the workers last met.
    byte_range color_touched, depth_touched, load_sources;
};

// Adds walked line y (its drawn flag and span ends) to an extent; lines are
// added from the top down.
inline void extent_add_line(primitive_extent& ext, int32_t y, int32_t drawn, int32_t xstart, int32_t xend, int32_t flip)
{
    if (!drawn)
        return;
    const int32_t lo = flip ? xstart : xend;
    const int32_t hi = flip ? xend : xstart;
    if (hi < lo)
        return;
    if (ext.first_line < 0) {
        ext.first_line = y;
        ext.x_min = lo;
        ext.x_max = hi;
    } else {
        ext.x_min = lo < ext.x_min ? lo : ext.x_min;
        ext.x_max = hi > ext.x_max ? hi : ext.x_max;
    }
    ext.last_line = y;
    ext.last_x = xend;
}

// The extent of the walked span records over lines start..end.
primitive_extent extent_of_spans(const rdp_state& st, int32_t start_line, int32_t end_line, int32_t flip);

// Before the renderer, with the primitive's extent (the same on every worker):
// decides how it is drawn and meets the other workers when needed. The result
// says whether worker 0 draws every line (the caller marks the lines).
primitive_extent draw_order_plan(rdp_state& st, primitive_extent ext);
// Whether the lines of primitives are shared among workers at all.
bool draw_order_shared();
// After the renderer: notes which worker holds the carried pipeline values.
void draw_order_finish(rdp_state& st, const primitive_extent& ext);
// Before a texture load reads RDRAM bytes [lo, hi) (unwrapped; hi may pass 16 MiB).
void draw_order_before_load(rdp_state& st, uint64_t lo, uint64_t hi);
// Before the colour image changes within a batch: what was drawn into the old
// image is not merged into one range with what comes into the new one
// (which could make the depth image seem to overlap it); the workers meet first
// when anything was drawn since they last met.
void draw_order_image_change(rdp_state& st);
// At the start of a batch on each worker: the workers have just met.
void draw_order_batch_start(rdp_state& st);
// On the host thread after a batch run: worker 0 takes over the carried values,
// so that its state is the one a single worker would have.
void draw_order_batch_end();
