#include "rdp/raster/draw_order.h"

#include "core/core_config.h"
#include "core/parallel.h"
#include "plugin/rdram.h"
#include "rdp/rdp_state.h"

#include <algorithm>

namespace {

constexpr uint64_t address_space = 1ull << 24;

uint32_t pool_workers()
{
    if (g_core_config.num_workers == 1)
        return 1;
    return std::max<uint32_t>(worker_count.load(std::memory_order_relaxed), 1);
}

// [lo, hi) within the address space; a range that wraps or runs past its top
// stands for the whole space.
byte_range make_range(uint64_t lo, uint64_t hi)
{
    if (hi <= lo)
        return {};
    if (hi > address_space)
        return {0, static_cast<uint32_t>(address_space)};
    return {static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
}

bool empty(const byte_range& r) { return r.hi <= r.lo; }

bool overlaps(const byte_range& a, const byte_range& b)
{
    return !empty(a) && !empty(b) && a.lo < b.hi && b.lo < a.hi;
}

byte_range hull(const byte_range& a, const byte_range& b)
{
    if (empty(a))
        return b;
    if (empty(b))
        return a;
    return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

uint32_t bytes_per_pixel(uint32_t fb_size) { return fb_size == 3 ? 4 : fb_size == 2 ? 2 : 1; }

// Bytes of pixels first..last (pixel indices from the image's start) of an image.
byte_range image_bytes(uint32_t address, uint64_t first, uint64_t last, uint32_t bpp)
{
    return make_range(address + first * bpp, address + (last + 1) * bpp);
}

void reset_touched(draw_order_state& o)
{
    o.color_touched = {};
    o.depth_touched = {};
    o.load_sources = {};
}

// Worker 0 takes the values the pipeline carries from pixel to pixel from the
// workers that wrote them last, and reads again what a pixel beyond its row read.
void take_carried_values(rdp_state& st0)
{
    draw_order_state& o = st0.order;
    const rdp_state& owner = rdp_worker_state(o.carry_owner);
    if (&owner != &st0) {
        st0.px.combined_color = owner.px.combined_color;
        st0.px.memory_color = owner.px.memory_color;
        st0.blend.prev_dz_mem = owner.blend.prev_dz_mem;
    }
    if (o.tail_pending) {
        uint32_t memory_coverage = 0;
        const int32_t image_read_en = st0.modes.image_read_en;
        st0.modes.image_read_en = o.tail_image_read_en;
        st0.fb.fb_read_fn(st0, o.tail_pixel, &memory_coverage);
        st0.modes.image_read_en = image_read_en;
        if (o.tail_z_compare) {
            uint8_t hidden = 0;
            const uint32_t w = rdram_read16_hidden(o.tail_zindex, &hidden);
            st0.blend.prev_dz_mem = static_cast<int32_t>(((w & 3) << 2) | (hidden & 3));
        }
    }
}

// Every worker: the carried values are worker 0's from here on.
void carried_values_taken(draw_order_state& o)
{
    o.carry_owner = 0;
    o.tail_pending = 0;
}

// All workers meet; the stretch in line order (if any) ends.
void meet(draw_order_state& o)
{
    workers_meet();
    o.in_order = 0;
    reset_touched(o);
}

} // namespace

void draw_order_image_change(rdp_state& st)
{
    draw_order_state& o = st.order;
    if (pool_workers() > 1 && (!empty(o.color_touched) || !empty(o.depth_touched)))
        meet(o);
}

void draw_order_batch_start(rdp_state& st)
{
    st.order.in_order = 0;
    reset_touched(st.order);
}

void draw_order_batch_end()
{
    const uint32_t workers = pool_workers();
    if (workers <= 1)
        return;
    rdp_state& st0 = rdp_host_state();
    take_carried_values(st0);
    for (uint32_t id = 0; id < workers; id++)
        carried_values_taken(rdp_worker_state(id).order);
}

primitive_extent extent_of_spans(const rdp_state& st, int32_t start_line, int32_t end_line, int32_t flip)
{
    primitive_extent ext;
    const int32_t first = std::max(start_line, 0), last = std::min(end_line, span_table_lines - 1);
    const span* const spans = st.raster.span_table;
    for (int32_t y = first; y <= last; y++)
        extent_add_line(ext, y, spans[y].drawn, spans[y].xstart, spans[y].xend, flip);
    return ext;
}

bool draw_order_shared() { return pool_workers() > 1; }

primitive_extent draw_order_plan(rdp_state& st, primitive_extent ext)
{
    draw_order_state& o = st.order;
    o.primitive_number++;
    ext.in_order = false;
    if (pool_workers() <= 1 || ext.first_line < 0)
        return ext; // one worker, or nothing is stepped through and nothing is touched

    const render_regs& regs = st.regs;
    const other_modes& m = st.modes;
    const bool pipeline = m.cycle_type < 2;
    const uint32_t width = regs.fb_width;
    const uint32_t bpp = bytes_per_pixel(regs.fb_size);
    const uint64_t first_pixel = uint64_t(ext.first_line) * width + uint64_t(ext.x_min);
    const uint64_t last_pixel = uint64_t(ext.last_line) * width + uint64_t(ext.x_max);
    const byte_range color = image_bytes(regs.fb_address, first_pixel, last_pixel, bpp);
    const bool depth_used = pipeline && (m.z_compare_en || m.z_update_en);
    const byte_range depth = depth_used ? image_bytes(regs.zb_address, first_pixel, last_pixel, 2) : byte_range{};

    bool in_order = regs.fb_size == 0; // two pixels share a byte
    if (pipeline && st.pipe.reads_previous_pixel)
        in_order = true;
    // Beyond the row: fill and copy write every pixel they step through; the
    // pipeline only writes covered pixels, and coverage beyond the row needs a
    // scissor that reaches past it.
    if (uint32_t(ext.x_max) >= width && (!pipeline || uint32_t(regs.scissor_xl) > 4 * width))
        in_order = true;
    // Colour and depth images that share bytes, unless each pixel's depth is its own colour.
    const bool aliased = regs.fb_address == regs.zb_address && regs.fb_size == 2;
    if (!aliased && overlaps(hull(color, o.color_touched), hull(depth, o.depth_touched)))
        in_order = true;
    // A fill or copy over what the last pixel beyond its row read.
    if (!pipeline && o.tail_pending &&
        (overlaps(color, image_bytes(regs.fb_address, o.tail_pixel, o.tail_pixel, bpp)) ||
         overlaps(color, image_bytes(0, o.tail_zindex * 2ull, o.tail_zindex * 2ull + 1, 1))))
        in_order = true;

    // A slower worker may not have made an earlier load yet: what it reads must
    // not be drawn over before it has.
    if (overlaps(color, o.load_sources) || overlaps(depth, o.load_sources))
        meet(o);

    if (in_order) {
        if (!o.in_order) {
            meet(o);
            o.in_order = 1;
            if (st.worker_id == 0)
                take_carried_values(st);
            carried_values_taken(o);
        }
        ext.in_order = true;
    } else if (o.in_order) {
        meet(o);
    }
    o.color_touched = hull(o.color_touched, color);
    o.depth_touched = hull(o.depth_touched, depth);
    return ext;
}

void draw_order_finish(rdp_state& st, const primitive_extent& ext)
{
    if (ext.first_line < 0 || st.modes.cycle_type >= 2)
        return;
    const uint32_t workers = pool_workers();
    if (workers <= 1)
        return;
    draw_order_state& o = st.order;
    o.carry_owner = ext.in_order ? 0 : line_owner(ext.last_line, workers);
    o.tail_pending = 0;
    const uint32_t width = st.regs.fb_width;
    if (!ext.in_order && uint32_t(ext.last_x) >= width) {
        o.tail_pending = 1;
        o.tail_pixel = uint32_t(ext.last_line) * width + uint32_t(ext.last_x);
        o.tail_zindex = (st.regs.zb_address >> 1) + o.tail_pixel;
        o.tail_image_read_en = st.modes.image_read_en;
        o.tail_z_compare = st.modes.z_compare_en;
    }
}

void draw_order_before_load(rdp_state& st, uint64_t lo, uint64_t hi)
{
    if (pool_workers() <= 1)
        return;
    draw_order_state& o = st.order;
    const byte_range source = make_range(lo, hi);
    if (overlaps(source, o.color_touched) || overlaps(source, o.depth_touched))
        meet(o);
    o.load_sources = hull(o.load_sources, source);
}
