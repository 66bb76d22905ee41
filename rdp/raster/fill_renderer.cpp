#include "rdp/raster/fill_renderer.h"

#include "plugin/messages.h"
#include "rdp/intake.h"
#include "rdp/rdp_state.h"

#include <atomic>

namespace {
// Set once the hang warning has been shown; cleared only at render-state initialisation.
std::atomic<int> crash_warned{0};

// Marks the stream stopped and reports why, once.
template <typename... Args>
void crash_with_warning(const char* format, Args... args)
{
    // Every worker reaches the hang at the same line: one of them warns.
    if (!crash_warned.exchange(1, std::memory_order_relaxed))
        msg_warning(format, args...);
    rdp_mark_crashed();
}
} // namespace

void fill_renderer_reset_warnings() { crash_warned.store(0, std::memory_order_relaxed); }

void render_spans_fill(rdp_state& st, int32_t start_line, int32_t end_line, int32_t flip)
{
    // Hardware quirk: fill mode into a 4-bit image hangs the RDP, silently.
    if (st.regs.fb_size == 0) {
        rdp_mark_crashed();
        return;
    }
    const other_modes& m = st.modes;
    // Fill mode cannot read the image or the depth buffer: the RDP hangs at once.
    // A depth write that is not from the primitive depth hangs after one line.
    const bool fast_kill = m.image_read_en || m.z_compare_en;
    const bool slow_kill = m.z_update_en && !m.z_source_sel && !fast_kill;
    const fb_fill_span_fn_t fill = st.fb.fb_fill_span_fn;
    const uint32_t fb_width = st.regs.fb_width;
    const uint32_t step = flip ? 1u : ~0u;

    // The hang comes at the first line the RDP steps through, whichever worker
    // draws it: every worker stops there, as a single one would.
    for (int32_t y = start_line; y <= end_line; y++) {
        const span& sp = st.raster.span_table[y];
        if (!sp.drawn)
            continue;
        const int32_t length = flip ? sp.xend - sp.xstart : sp.xstart - sp.xend;
        if (length < 0)
            continue;
        if (fast_kill) {
            crash_with_warning("render_spans_fill: image_read_en %x z_update_en %x z_compare_en %x. RDP crashed",
                               m.image_read_en, m.z_update_en, m.z_compare_en);
            return;
        }
        if (sp.valid) {
            st.counters.fill_pixels += static_cast<uint64_t>(length) + 1;
            const uint32_t curpixel = static_cast<uint32_t>(y) * fb_width + static_cast<uint32_t>(sp.xstart);
            fill(st, curpixel, static_cast<uint32_t>(length) + 1, step);
        }
        if (slow_kill) {
            crash_with_warning(
                "render_spans_fill: image_read_en %x z_update_en %x z_compare_en %x z_source_sel %x. RDP crashed",
                m.image_read_en, m.z_update_en, m.z_compare_en, m.z_source_sel);
            return;
        }
    }
}
