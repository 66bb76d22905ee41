#include "core/lifecycle.h"

#include "core/config_internal.h"
#include "core/line_shares.h"
#include "core/parallel.h"
#include "core/trace.h"
#include "plugin/host_services.h"
#include "plugin/rdram.h"
#include "rdp/commands/render_state_commands.h"
#include "rdp/intake.h"
#include "rdp/pipeline/blender.h"
#include "rdp/pipeline/combiner.h"
#include "rdp/pipeline/depth.h"
#include "rdp/pipeline/dither.h"
#include "rdp/pipeline/framebuffer.h"
#include "rdp/pipeline/span_renderers.h"
#include "rdp/raster/draw_order.h"
#include "rdp/rdp_hooks.h"
#include "rdp/raster/fill_renderer.h"
#include "rdp/rdp_state.h"
#include "rdp/texture/texture_commands.h"
#include "screen/screen_interface.h"
#include "vi/vi.h"

#include <memory>

namespace {

bool open = false;
const host_services* services = nullptr;
const screen_interface* screen = nullptr;
uint32_t active_workers = 1;
uint32_t saved_num_workers = 0;

// The host thread's render state as it was when the current pool was built.
std::unique_ptr<rdp_state> pool_start_state;

// Runs on each thread a new pool sets up: pool threads start from a copy of the
// host thread's render state, so every worker agrees with it in modes, tiles and
// TMEM. They copy a snapshot, because the host thread goes on while they start.
void init_worker(uint32_t id)
{
    if (id != 0)
        rdp_attach_thread_state(*pool_start_state, id);
    rdp_register_worker(rdp_current(), id);
}

// Opens or closes the trace file and tells the command processor where its records go.
void start_trace()
{
    trace_open(services);
    if (trace_is_open()) {
        g_rdp_hooks.trace_command = trace_write_command;
        g_rdp_hooks.trace_rdram = trace_write_rdram;
    }
}

void stop_trace()
{
    g_rdp_hooks.trace_command = nullptr;
    g_rdp_hooks.trace_rdram = nullptr;
    trace_close();
}

void destroy_pool()
{
    rdp_release_workers(worker_count.load(std::memory_order_relaxed));
    workers_destroy();
}

void create_pool(uint32_t count)
{
    destroy_pool();
    rdp_host_state().worker_id = 0;
    if (!pool_start_state)
        pool_start_state = std::make_unique<rdp_state>();
    rdp_state_clone(*pool_start_state, rdp_host_state());
    workers_create(count, init_worker);
}

} // namespace

bool core_is_open() { return open; }
const host_services* core_services() { return open ? services : nullptr; }
const screen_interface* core_screen() { return open ? screen : nullptr; }

void rdp_init(const core_config*, const host_services*)
{
    rdp_state& st = rdp_current();
    st = rdp_state{};
    framebuffer_select(st); // fb_size 0: the 4-bit members
    dither_state_init(st);
    pipeline_state_init(st);
    combiner_state_init(st);
    st.modes = decode_other_modes(0, 0);
    resolve_blender_inputs(st);
    st.regs.derived_stale = 1;
    texture_state_init(st);
    st.px.combined_color = color{};
    st.regs.prim_color = color{};
    st.regs.env_color = color{};
    st.regs.key_center = color{};
    st.regs.key_scale = color{};
    pipeline_crashed.store(0, std::memory_order_relaxed);
    fill_renderer_reset_warnings();

    static bool tables_built = false;
    if (!tables_built) {
        texture_build_tables();
        combiner_build_tables();
        blender_build_tables();
        depth_build_tables();
        tables_built = true;
    }
}

void core_init(const core_config& config, const host_services* hs, const screen_interface* scr)
{
    if (open)
        core_close();
    g_core_config = config;
    screen = scr;
    if (screen && screen->screen_open)
        screen->screen_open();
    services = hs;
    services->services_init();
    rdram_views_setup(services->rdram_base(), services->rdram_hidden_base(), services->rdram_size());
    open = true;
    g_rdp_hooks.services = services;
    g_rdp_hooks.sync_full = core_sync_full;
    rdp_init(&g_core_config, services);
    vi_init(&g_core_config, services, screen);
    active_workers = g_core_config.num_workers;
    if (active_workers != 1)
        create_pool(active_workers);
    else
        worker_count = 1;
    trace_index = 0;
}

void core_close()
{
    if (!open)
        return;
    destroy_pool();
    services->services_close();
    rdram_views_clear();
    if (screen && screen->screen_close)
        screen->screen_close();
    if (trace_is_open())
        stop_trace();
    g_rdp_hooks.services = nullptr;
    open = false;
}

void core_apply_pending_config()
{
    core_config next;
    if (!open || !core_take_pending_config(&next))
        return;
    uint32_t requested_workers = next.num_workers;
    g_core_config = next;
    if (g_core_config.trace_enabled && !trace_is_open()) {
        start_trace();
        if (trace_is_open()) {
            saved_num_workers = requested_workers;
            g_core_config.num_workers = 1;
        }
    } else if (!g_core_config.trace_enabled && trace_is_open()) {
        stop_trace();
        g_core_config.num_workers = saved_num_workers;
    } else if (trace_is_open()) {
        saved_num_workers = requested_workers;
        g_core_config.num_workers = 1;
    }
    if (g_core_config.num_workers != active_workers) {
        active_workers = g_core_config.num_workers;
        destroy_pool();
        if (active_workers != 1)
            create_pool(active_workers);
    }
}

void core_sync_full()
{
    core_apply_pending_config();
    services->raise_dp_interrupt();
}

void core_update_screen()
{
    if (!open)
        return;
    if (g_core_config.vi_mode != vi_last_mode) {
        vi_clear_picture();
        vi_last_mode = g_core_config.vi_mode;
    }
    // Whatever the game has sent is drawn before the picture is read: a program
    // that never sends Sync_Full still shows what it draws.
    rdp_drain_batch();
    if (trace_is_open())
        trace_write_vi(services);
    bool filtered = g_core_config.vi_mode == 0;
    bool picture = filtered ? rdp_update() : vi_start_unfiltered();
    if (!picture)
        return;
    void (*lines)() = filtered ? vi_lines_filtered : vi_lines_unfiltered;
    if (g_core_config.num_workers == 1) {
        lines();
    } else {
        // The unfiltered lines are shared equally, and so are lines that draw on
        // the random source; the others follow the picture's shares.
        if (!filtered || vi_lines_draw_random()) {
            line_shares_equal_next_run();
        } else {
            line_shares_use(share_set::picture);
            line_shares_set_height(vi_filtered_rows());
        }
        workers_run(lines);
        line_shares_use(share_set::drawing);
    }
    if (filtered)
        vi_end_filtered();
    else
        vi_end_unfiltered();
    if (screen && screen->screen_present)
        screen->screen_present();
}
