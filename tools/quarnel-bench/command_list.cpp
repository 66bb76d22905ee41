/*
 * Packs named fields into RDP command words and appends them to words, in the order in which the
 * calls are made. Most commands are two words and go through two, which puts the command id in the
 * top byte; texture rectangles and triangles are longer and push their words directly. The helpers
 * cut values to their bit ranges without reporting overflow, so callers must keep coordinates and
 * sizes in range. A triangle also derives its edge slopes and attribute starting values from the
 * three vertices and the attribute planes.
 */
#include "tools/quarnel-bench/command_list.h"

#include <algorithm>
#include <utility>

namespace {

// Places the low bits of value at hi..lo. Negative values keep their two's complement form, so
// field(-1, 15, 0) is 0xFFFF. The width must stay below 32 bits for the shift to be defined.
uint32_t field(int32_t value, int hi, int lo)
{
    const uint32_t mask = (1u << (hi - lo + 1)) - 1;
    return (static_cast<uint32_t>(value) & mask) << lo;
}

uint32_t u32(int64_t v) { return static_cast<uint32_t>(v); }

// The integer and fraction words of two 16.16 values (the first in the high halves).
uint32_t integer_word(int64_t hi, int64_t lo) { return (u32(hi) & 0xFFFF0000u) | (u32(lo) >> 16); }
// For 1.5 (0x18000) and 2.25 (0x24000), integer_word gives 0x00010002 and fraction_word
// 0x80004000.
uint32_t fraction_word(int64_t hi, int64_t lo) { return (u32(hi) << 16) | (u32(lo) & 0xFFFFu); }

// x of the edge from (x0, y0) to (x1, y1) at y (16.16), and its slope per line.
int64_t slope(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    // A flat edge gets slope 0 instead of a division by zero. The extra shift keeps the quotient
    // in 16.16 and needs 64 bits: 10 pixels over 4 lines gives 0x28000, which is 2.5.
    return y1 == y0 ? 0 : ((x1 - x0) << 16) / (y1 - y0);
}
int64_t edge_x(int64_t x0, int64_t y0, int64_t dxdy, int64_t y) { return x0 + ((dxdy * (y - y0)) >> 16); }

} // namespace

void command_list::set_scissor(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    // Whole pixels become 10.2 by the shift, so 320 is sent as 1280. The 12-bit fields hold at
    // most 1023 whole pixels.
    two(0x2D, field(x0 << 2, 23, 12) | field(y0 << 2, 11, 0), field(x1 << 2, 23, 12) | field(y1 << 2, 11, 0));
}

void command_list::set_color_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address)
{
    // The width is sent less one, 319 for 320 pixels, so a width of 0 would wrap to 1023.
    two(0x3F, field(format, 23, 21) | field(size, 20, 19) | field(width - 1, 9, 0), address & 0xFFFFFF);
}

void command_list::set_other_modes(const other_modes& m)
{
    const uint32_t w0 = field(m.cycle_type, 21, 20) | field(m.persp_tex_en, 19, 19) | field(m.detail_tex_en, 18, 18) |
                        field(m.sharpen_tex_en, 17, 17) | field(m.tex_lod_en, 16, 16) | field(m.en_tlut, 15, 15) |
                        field(m.tlut_type, 14, 14) | field(m.sample_type, 13, 13) | field(m.mid_texel, 12, 12) |
                        field(m.bi_lerp0, 11, 11) | field(m.bi_lerp1, 10, 10) | field(m.convert_one, 9, 9) |
                        field(m.key_en, 8, 8) | field(m.rgb_dither_sel, 7, 6) | field(m.alpha_dither_sel, 5, 4);
    // Each blender selector has its first-cycle value directly above its second-cycle value. Bit
    // 15 is left zero.
    const uint32_t w1 = field(m.blend_m1a_0, 31, 30) | field(m.blend_m1a_1, 29, 28) | field(m.blend_m1b_0, 27, 26) |
                        field(m.blend_m1b_1, 25, 24) | field(m.blend_m2a_0, 23, 22) | field(m.blend_m2a_1, 21, 20) |
                        field(m.blend_m2b_0, 19, 18) | field(m.blend_m2b_1, 17, 16) | field(m.force_blend, 14, 14) |
                        field(m.alpha_cvg_select, 13, 13) | field(m.cvg_times_alpha, 12, 12) |
                        field(m.z_mode, 11, 10) | field(m.cvg_dest, 9, 8) | field(m.color_on_cvg, 7, 7) |
                        field(m.image_read_en, 6, 6) | field(m.z_update_en, 5, 5) | field(m.z_compare_en, 4, 4) |
                        field(m.antialias_en, 3, 3) | field(m.z_source_sel, 2, 2) | field(m.dither_alpha_en, 1, 1) |
                        field(m.alpha_compare_en, 0, 0);
    two(0x2F, w0, w1);
}

// The fields of both cycles are interleaved, so the command is assembled as one 64-bit value and
// then split. put only sets bits, which works because cmd starts at zero and no two ranges
// overlap.
void command_list::set_combine(const combiner_cycle& c0, const combiner_cycle& c1)
{
    auto put = [](uint64_t& cmd, uint32_t v, int hi, int lo) {
        const uint64_t mask = (uint64_t{1} << (hi - lo + 1)) - 1;
        cmd |= (uint64_t{v} & mask) << lo;
    };
    uint64_t cmd = 0;
    put(cmd, c0.rgb_a, 55, 52);
    put(cmd, c0.rgb_c, 51, 47);
    put(cmd, c0.alpha_a, 46, 44);
    put(cmd, c0.alpha_c, 43, 41);
    put(cmd, c1.rgb_a, 40, 37);
    put(cmd, c1.rgb_c, 36, 32);
    put(cmd, c0.rgb_b, 31, 28);
    put(cmd, c1.rgb_b, 27, 24);
    put(cmd, c1.alpha_a, 23, 21);
    put(cmd, c1.alpha_c, 20, 18);
    put(cmd, c0.rgb_d, 17, 15);
    put(cmd, c0.alpha_b, 14, 12);
    put(cmd, c0.alpha_d, 11, 9);
    put(cmd, c1.rgb_d, 8, 6);
    put(cmd, c1.alpha_b, 5, 3);
    put(cmd, c1.alpha_d, 2, 0);
    // The fields reach up to bit 55, which leaves the top byte of the first word free for the id
    // that two adds.
    two(0x3C, static_cast<uint32_t>(cmd >> 32) & 0xFFFFFF, static_cast<uint32_t>(cmd));
}

void command_list::set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address)
{
    two(0x3D, field(format, 23, 21) | field(size, 20, 19) | field(width - 1, 9, 0), address & 0xFFFFFF);
}

void command_list::set_tile(uint32_t index, const tile_layout& t)
{
    two(0x35, field(t.format, 23, 21) | field(t.size, 20, 19) | field(t.line, 17, 9) | field(t.tmem, 8, 0),
        field(index, 26, 24) | field(t.palette, 23, 20) | field(t.clamp_t, 19, 19) | field(t.mirror_t, 18, 18) |
            field(t.mask_t, 17, 14) | field(t.shift_t, 13, 10) | field(t.clamp_s, 9, 9) | field(t.mirror_s, 8, 8) |
            field(t.mask_s, 7, 4) | field(t.shift_s, 3, 0));
}

void command_list::set_tile_size(uint32_t index, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    two(0x32, field(sl, 23, 12) | field(tl, 11, 0), field(index, 26, 24) | field(sh, 23, 12) | field(th, 11, 0));
}

void command_list::load_tile(uint32_t index, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    two(0x34, field(sl, 23, 12) | field(tl, 11, 0), field(index, 26, 24) | field(sh, 23, 12) | field(th, 11, 0));
}

void command_list::load_block(uint32_t index, uint32_t texels, uint32_t dxt)
{
    // The count is sent less one, so 1024 texels go in as 1023 and texels must be at least 1. The
    // zero first word starts the load at the image's origin.
    two(0x33, 0, field(index, 26, 24) | field(texels - 1, 23, 12) | field(dxt, 11, 0));
}

void command_list::fill_rectangle(uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl)
{
    // The lower right corner goes in the first word and the upper left in the second, the reverse
    // of the parameter order.
    two(0x36, field(xl, 23, 12) | field(yl, 11, 0), field(xh, 23, 12) | field(yh, 11, 0));
}

void command_list::texture_rectangle(uint32_t tile, uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl, int32_t s,
                                     int32_t t, int32_t dsdx, int32_t dtdy)
{
    words.push_back((0x24u << 24) | field(xl, 23, 12) | field(yl, 11, 0));
    words.push_back(field(tile, 26, 24) | field(xh, 23, 12) | field(yh, 11, 0));
    // Only the low 16 bits of each value are sent, so negative coordinates and steps pass through
    // in two's complement. A step of one texel per pixel is 1024 in s5.10.
    words.push_back(field(s, 31, 16) | field(t, 15, 0));
    words.push_back(field(dsdx, 31, 16) | field(dtdy, 15, 0));
}

// Emits 8 edge words, then 16 for shade, 16 for texture and 4 for depth as the low bits of code
// ask, so code 0x0F makes 44 words. The blocks must agree with code, because the command's length
// follows from it.
void command_list::triangle(uint32_t code, uint32_t tile, const int64_t (&vx)[3], const int64_t (&vy)[3],
                            const triangle_attributes& attr)
{
    // Vertices from top to bottom, y snapped to quarter lines.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return vy[a] < vy[b]; });
    int64_t x[3], y[3];
    for (int i = 0; i < 3; i++) {
        x[i] = vx[order[i]];
        // Clears the bits below a quarter line, so 10.3 becomes 10.25. Rounding down cannot
        // reverse the sorted order, and the slopes then use the same y values that are sent.
        y[i] = vy[order[i]] & ~int64_t{0x3FFF};
    }
    const int64_t dxhdy = slope(x[0], y[0], x[2], y[2]); // major edge: top to bottom
    const int64_t dxmdy = slope(x[0], y[0], x[1], y[1]); // top to middle
    const int64_t dxldy = slope(x[1], y[1], x[2], y[2]); // middle to bottom
    // The major edge lies left of the middle vertex: spans run to the right.
    const uint32_t left_major = edge_x(x[0], y[0], dxhdy, y[1]) < x[1] ? 1 : 0;

    // XH and XM are taken on the top line, XL at the middle vertex.
    const int64_t top_line = y[0] & ~int64_t{0xFFFF};
    // Extends the major edge up to the start of its first line: a top vertex at x = 100, y = 10.25
    // with slope 2 gives xh = 99.5.
    const int64_t xh = edge_x(x[0], y[0], dxhdy, top_line);
    // With a flat top dxmdy is 0 and extending the edge would give the top vertex's x, so the
    // middle vertex's x is taken instead.
    const int64_t xm = y[1] == y[0] ? x[1] : edge_x(x[0], y[0], dxmdy, top_line);
    const int64_t xl = x[1];
    // Dropping 14 fraction bits leaves quarter lines, so 10.25 becomes 41.
    const uint32_t yl_q = u32(y[2] >> 14), ym_q = u32(y[1] >> 14), yh_q = u32(y[0] >> 14);

    words.push_back((code << 24) | field(left_major, 23, 23) | field(tile, 18, 16) | field(yl_q, 13, 0));
    words.push_back(field(ym_q, 29, 16) | field(yh_q, 13, 0));
    // The edges go out in the order low, high, middle, each as its x followed by its slope.
    for (int64_t v : {xl, dxldy, xh, dxhdy, xm, dxmdy})
        words.push_back(u32(v));

    // Every attribute starts on the major edge at the top line; DE follows that edge.
    auto start = [&](const attribute_plane& p) { return p.at(xh, top_line); };
    // Stepping down one line also moves x by the edge's slope, so with dx = 2, dy = 1 and a slope
    // of 0.5 the value changes by 2 per line.
    auto along_edge = [&](const attribute_plane& p) { return p.dy + ((p.dx * dxhdy) >> 16); };
    // Eight 16.16 pairs: four integer words, then four fraction words, twice.
    auto block = [&](const std::pair<int64_t, int64_t> (&v)[8]) {
        // The first half carries the starting values and the x steps, the second the steps along
        // the edge and the y steps.
        for (int half = 0; half < 2; half++) {
            for (int i = 0; i < 4; i++)
                words.push_back(integer_word(v[half * 4 + i].first, v[half * 4 + i].second));
            for (int i = 0; i < 4; i++)
                words.push_back(fraction_word(v[half * 4 + i].first, v[half * 4 + i].second));
        }
    };
    if (code & 4)
        block({{start(attr.r), start(attr.g)},
               {start(attr.b), start(attr.a)},
               {attr.r.dx, attr.g.dx},
               {attr.b.dx, attr.a.dx},
               {along_edge(attr.r), along_edge(attr.g)},
               {along_edge(attr.b), along_edge(attr.a)},
               {attr.r.dy, attr.g.dy},
               {attr.b.dy, attr.a.dy}});
    // Texture has three attributes, so the partner of w is sent as zero to keep the block at 16
    // words.
    if (code & 2)
        block({{start(attr.s), start(attr.t)},
               {start(attr.w), 0},
               {attr.s.dx, attr.t.dx},
               {attr.w.dx, 0},
               {along_edge(attr.s), along_edge(attr.t)},
               {along_edge(attr.w), 0},
               {attr.s.dy, attr.t.dy},
               {attr.w.dy, 0}});
    // Depth is not split into integer and fraction words; each value goes out as one whole 16.16
    // word.
    if (code & 1)
        for (int64_t v : {start(attr.z), attr.z.dx, along_edge(attr.z), attr.z.dy})
            words.push_back(u32(v));
}
