// Builds RDP command words from named fields, for tests: each builder takes a
// record of fields (designated initializers work) and returns the command's
// words in RDRAM order. Values go in as the hardware takes them: coordinates
// in 10.2 or 11.2 quarter units, edges and attributes in 16.16.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace cmd {

using words = std::vector<uint32_t>;

// Joins commands into one list.
inline words list(std::initializer_list<words> parts)
{
    words out;
    for (const words& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Keeps the low hi - lo + 1 bits of value and moves them to bits hi..lo; higher bits are dropped
// without an error. Negative arguments convert to two's complement first, so signed fields come
// out right: bits(-1, 7, 4) gives 0xf0.
inline uint32_t bits(uint32_t value, int hi, int lo)
{
    // A field of all 32 bits gets its mask as a constant, because 1u << 32 is undefined in C++.
    return (value & ((hi - lo == 31) ? ~0u : ((1u << (hi - lo + 1)) - 1))) << lo;
}

inline words two(uint32_t code, uint32_t w0, uint32_t w1) { return {(code << 24) | w0, w1}; }

inline words sync_full() { return two(0x29, 0, 0); }
inline words no_op() { return two(0x00, 0, 0); }

// Set_Other_Modes fields, named and ordered as in other_modes (each the raw bit field).
struct mode_fields {
    // Every field starts at zero, so a test names just the modes it depends on. The values are cut
    // to their field's width in set_other_modes.
    int32_t cycle_type = 0;
    int32_t persp_tex_en = 0;
    int32_t detail_tex_en = 0;
    int32_t sharpen_tex_en = 0;
    int32_t tex_lod_en = 0;
    int32_t en_tlut = 0;
    int32_t tlut_type = 0;
    int32_t sample_type = 0;
    int32_t mid_texel = 0;
    int32_t bi_lerp0 = 0;
    int32_t bi_lerp1 = 0;
    int32_t convert_one = 0;
    int32_t key_en = 0;
    int32_t rgb_dither_sel = 0;
    int32_t alpha_dither_sel = 0;
    int32_t blend_m1a_0 = 0;
    int32_t blend_m1a_1 = 0;
    int32_t blend_m1b_0 = 0;
    int32_t blend_m1b_1 = 0;
    int32_t blend_m2a_0 = 0;
    int32_t blend_m2a_1 = 0;
    int32_t blend_m2b_0 = 0;
    int32_t blend_m2b_1 = 0;
    int32_t force_blend = 0;
    int32_t alpha_cvg_select = 0;
    int32_t cvg_times_alpha = 0;
    int32_t z_mode = 0;
    int32_t cvg_dest = 0;
    int32_t color_on_cvg = 0;
    int32_t image_read_en = 0;
    int32_t z_update_en = 0;
    int32_t z_compare_en = 0;
    int32_t antialias_en = 0;
    int32_t z_source_sel = 0;
    int32_t dither_alpha_en = 0;
    int32_t alpha_compare_en = 0;
};

inline words set_other_modes(const mode_fields& m)
{
    // First word, from bit 21 down to bit 4. With cycle_type = 2 alone the finished word is
    // 0x2f200000.
    uint32_t w0 = bits(m.cycle_type, 21, 20) | bits(m.persp_tex_en, 19, 19) | bits(m.detail_tex_en, 18, 18) |
                  bits(m.sharpen_tex_en, 17, 17) | bits(m.tex_lod_en, 16, 16) | bits(m.en_tlut, 15, 15) |
                  bits(m.tlut_type, 14, 14) | bits(m.sample_type, 13, 13) | bits(m.mid_texel, 12, 12) |
                  bits(m.bi_lerp0, 11, 11) | bits(m.bi_lerp1, 10, 10) | bits(m.convert_one, 9, 9) |
                  bits(m.key_en, 8, 8) | bits(m.rgb_dither_sel, 7, 6) | bits(m.alpha_dither_sel, 5, 4);
    // The blender selectors alternate between cycle 0 and cycle 1, two bits each, from bit 31 down
    // to 16. No field is placed at bit 15, so it stays zero.
    uint32_t w1 = bits(m.blend_m1a_0, 31, 30) | bits(m.blend_m1a_1, 29, 28) | bits(m.blend_m1b_0, 27, 26) |
                  bits(m.blend_m1b_1, 25, 24) | bits(m.blend_m2a_0, 23, 22) | bits(m.blend_m2a_1, 21, 20) |
                  bits(m.blend_m2b_0, 19, 18) | bits(m.blend_m2b_1, 17, 16) | bits(m.force_blend, 14, 14) |
                  bits(m.alpha_cvg_select, 13, 13) | bits(m.cvg_times_alpha, 12, 12) | bits(m.z_mode, 11, 10) |
                  bits(m.cvg_dest, 9, 8) | bits(m.color_on_cvg, 7, 7) | bits(m.image_read_en, 6, 6) |
                  bits(m.z_update_en, 5, 5) | bits(m.z_compare_en, 4, 4) | bits(m.antialias_en, 3, 3) |
                  bits(m.z_source_sel, 2, 2) | bits(m.dither_alpha_en, 1, 1) | bits(m.alpha_compare_en, 0, 0);
    return two(0x2f, w0, w1);
}

struct scissor_fields {
    uint32_t xh = 0, yh = 0, xl = 0, yl = 0; // 10.2
    uint32_t field = 0, keep_odd = 0;
};
inline words set_scissor(const scissor_fields& f)
{
    // The upper left corner goes in the first word here, the reverse of the rectangle commands,
    // which put the lower right corner first. A right edge at pixel 32 is passed as 32 << 2 = 128.
    return two(0x2d, bits(f.xh, 23, 12) | bits(f.yh, 11, 0),
               bits(f.field, 25, 25) | bits(f.keep_odd, 24, 24) | bits(f.xl, 23, 12) | bits(f.yl, 11, 0));
}

struct image_fields {
    uint32_t format = 0; // 0 RGBA
    uint32_t size = 2;   // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint32_t width = 320; // pixels (1..1024)
    uint32_t address = 0;
};
inline words set_color_image(const image_fields& f)
{
    // The width is stored minus one, so 320 is written as 319 and 1024 just fits the ten bits as
    // 1023. A width of 0 wraps round and is also written as 1023.
    return two(0x3f, bits(f.format, 23, 21) | bits(f.size, 20, 19) | bits(f.width - 1, 9, 0), bits(f.address, 23, 0));
}
inline words set_mask_image(uint32_t address) { return two(0x3e, 0, bits(address, 23, 0)); }
// The colour is passed through as a raw word; the caller lays it out for the image's pixel size,
// for example two 16-bit pixels side by side.
inline words set_fill_color(uint32_t c) { return two(0x37, 0, c); }

struct rgba_fields {
    uint32_t r = 0, g = 0, b = 0, a = 0;
};
// Packs red in the top byte down to alpha in the lowest, shared by the fog, blend, environment and
// primitive colour commands. Components above 255 lose their high bits rather than saturate.
inline uint32_t rgba_word(const rgba_fields& c)
{
    return bits(c.r, 31, 24) | bits(c.g, 23, 16) | bits(c.b, 15, 8) | bits(c.a, 7, 0);
}
inline words set_fog_color(const rgba_fields& c) { return two(0x38, 0, rgba_word(c)); }
inline words set_blend_color(const rgba_fields& c) { return two(0x39, 0, rgba_word(c)); }
inline words set_env_color(const rgba_fields& c) { return two(0x3b, 0, rgba_word(c)); }
inline words set_prim_color(const rgba_fields& c, uint32_t lod_min = 0, uint32_t lod_frac = 0)
{
    // Unlike the other colour commands, this one also uses its first word: lod_min takes five bits
    // and lod_frac the eight below it.
    return two(0x3a, bits(lod_min, 12, 8) | bits(lod_frac, 7, 0), rgba_word(c));
}

// Set_Convert from the six raw 9-bit fields.
struct convert_fields {
    uint32_t k0 = 0, k1 = 0, k2 = 0, k3 = 0, k4 = 0, k5 = 0;
};
inline words set_convert(const convert_fields& f)
{
    // k2 straddles the two words: its upper four bits end the first and its lower five start the
    // second. For k2 = 0x155 that is 0xa in bits 3..0, then 0x15 in bits 31..27.
    return two(0x2c, bits(f.k0, 21, 13) | bits(f.k1, 12, 4) | bits(f.k2 >> 5, 3, 0),
               bits(f.k2, 4, 0) << 27 | bits(f.k3, 26, 18) | bits(f.k4, 17, 9) | bits(f.k5, 8, 0));
}

struct key_gb_fields {
    uint32_t width_g = 0, width_b = 0, center_g = 0, scale_g = 0, center_b = 0, scale_b = 0;
};
inline words set_key_gb(const key_gb_fields& f)
{
    return two(0x2a, bits(f.width_g, 23, 12) | bits(f.width_b, 11, 0),
               bits(f.center_g, 31, 24) | bits(f.scale_g, 23, 16) | bits(f.center_b, 15, 8) | bits(f.scale_b, 7, 0));
}
struct key_r_fields {
    uint32_t width_r = 0, center_r = 0, scale_r = 0;
};
inline words set_key_r(const key_r_fields& f)
{
    return two(0x2b, 0, bits(f.width_r, 27, 16) | bits(f.center_r, 15, 8) | bits(f.scale_r, 7, 0));
}
inline words set_prim_depth(uint32_t z, uint32_t delta_z)
{
    // Depth has 15 bits, so bit 15 of z is dropped, while delta_z keeps a full 16.
    return two(0x2e, 0, bits(z, 30, 16) | bits(delta_z, 15, 0));
}

// Rectangles: (xh, yh) upper left, (xl, yl) lower right, 10.2.
struct rect_fields {
    uint32_t xh = 0, yh = 0, xl = 0, yl = 0;
};
inline words fill_rectangle(const rect_fields& f)
{
    // The lower right corner comes first, then the upper left. With xl = 11 << 2 = 44 the x part
    // of the first word is 0x02c000.
    return two(0x36, bits(f.xl, 23, 12) | bits(f.yl, 11, 0), bits(f.xh, 23, 12) | bits(f.yh, 11, 0));
}

struct texrect_fields {
    uint32_t tile = 0;
    uint32_t xh = 0, yh = 0, xl = 0, yl = 0; // 10.2
    int32_t s = 0, t = 0;                    // s10.5
    int32_t dsdx = 0, dtdy = 0;              // s5.10
    bool flip = false;                       // Texture_Rectangle_Flip
};
inline words texture_rectangle(const texrect_fields& f)
{
    // Four words, so the list is written out here instead of through two(). The signed values keep
    // their low 16 bits: s = -32, which is -1.0 in s10.5, is written as 0xffe0, and dsdx = 4 << 10
    // as 0x1000.
    return {(f.flip ? 0x25000000u : 0x24000000u) | bits(f.xl, 23, 12) | bits(f.yl, 11, 0),
            bits(f.tile, 26, 24) | bits(f.xh, 23, 12) | bits(f.yh, 11, 0),
            bits(static_cast<uint32_t>(f.s), 31, 16) | bits(static_cast<uint32_t>(f.t), 15, 0),
            bits(static_cast<uint32_t>(f.dsdx), 31, 16) | bits(static_cast<uint32_t>(f.dtdy), 15, 0)};
}

// Set_Combine from the sixteen selector codes (suffix 0: cycle 0, 1: cycle 1);
// the defaults select zero everywhere.
struct combine_fields {
    // Each default is the all-ones code of its field's width (4, 4, 5 and 3 bits for colour, 3 for
    // alpha), so a default record encodes as 0x3cffffff, 0xffffffff.
    uint32_t rgb_a0 = 15, rgb_b0 = 15, rgb_c0 = 31, rgb_d0 = 7;
    uint32_t alpha_a0 = 7, alpha_b0 = 7, alpha_c0 = 7, alpha_d0 = 7;
    uint32_t rgb_a1 = 15, rgb_b1 = 15, rgb_c1 = 31, rgb_d1 = 7;
    uint32_t alpha_a1 = 7, alpha_b1 = 7, alpha_c1 = 7, alpha_d1 = 7;
};
inline words set_combine(const combine_fields& f)
{
    // The layout is not symmetrical between cycles: both cycle 0 multiplier pairs (a, c) sit in
    // this word, but cycle 1 has just its colour pair here and its alpha a and c go in the second
    // word.
    uint32_t w0 = bits(f.rgb_a0, 23, 20) | bits(f.rgb_c0, 19, 15) | bits(f.alpha_a0, 14, 12) |
                  bits(f.alpha_c0, 11, 9) | bits(f.rgb_a1, 8, 5) | bits(f.rgb_c1, 4, 0);
    uint32_t w1 = bits(f.rgb_b0, 31, 28) | bits(f.rgb_b1, 27, 24) | bits(f.alpha_a1, 23, 21) |
                  bits(f.alpha_c1, 20, 18) | bits(f.rgb_d0, 17, 15) | bits(f.alpha_b0, 14, 12) |
                  bits(f.alpha_d0, 11, 9) | bits(f.rgb_d1, 8, 6) | bits(f.alpha_b1, 5, 3) | bits(f.alpha_d1, 2, 0);
    return two(0x3c, w0, w1);
}

// Texture image, tiles and the commands with a tile and two corners: Set_Tile_Size
// (0x32), Load_TLUT (0x30), Load_Block (0x33, th is dxt) and Load_Tile (0x34).
inline words set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address)
{
    return two(0x3d, bits(format, 23, 21) | bits(size, 20, 19) | bits(width - 1, 9, 0), bits(address, 23, 0));
}

struct tile_fields {
    // line and tmem count 64-bit TMEM words, so the default line of 8 is 64 bytes, or 32 texels of
    // 16 bits.
    uint32_t format = 0, size = 2, line = 8, tmem = 0, tile = 0, palette = 0;
    uint32_t clamp_t = 0, mirror_t = 0, mask_t = 0, shift_t = 0, clamp_s = 0, mirror_s = 0, mask_s = 0, shift_s = 0;
};
inline words set_tile(const tile_fields& f)
{
    return two(0x35, bits(f.format, 23, 21) | bits(f.size, 20, 19) | bits(f.line, 17, 9) | bits(f.tmem, 8, 0),
               bits(f.tile, 26, 24) | bits(f.palette, 23, 20) | bits(f.clamp_t, 19, 19) | bits(f.mirror_t, 18, 18) |
                   bits(f.mask_t, 17, 14) | bits(f.shift_t, 13, 10) | bits(f.clamp_s, 9, 9) |
                   bits(f.mirror_s, 8, 8) | bits(f.mask_s, 7, 4) | bits(f.shift_s, 3, 0));
}

inline words tile_command(uint32_t code, uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    // The caller supplies the command code, since the four commands share this layout. Coordinates
    // are cut to 12 bits, so anything above 0xfff wraps.
    return two(code, bits(sl, 23, 12) | bits(tl, 11, 0), bits(tile, 26, 24) | bits(sh, 23, 12) | bits(th, 11, 0));
}

// Triangles. Edges: y in signed 11.2, x and slopes in 16.16. The shade,
// texture and depth values are 16.16 numbers; the command code decides which
// blocks are written (bit 2 shade, bit 1 texture, bit 0 depth).
struct triangle_fields {
    // The code also sets the length: 8 edge words, plus 16 for shade, 16 for texture and 4 for
    // depth. Thus 0x08 gives 8 words, 0x0c gives 24 and 0x0f gives 44.
    uint32_t code = 0x08; // 0x08..0x0f
    uint32_t flip = 0, max_level = 0, tile = 0;
    int32_t yl = 0, ym = 0, yh = 0;
    int32_t xl = 0, dxldy = 0, xh = 0, dxhdy = 0, xm = 0, dxmdy = 0;
    int32_t r = 0, g = 0, b = 0, a = 0, drdx = 0, dgdx = 0, dbdx = 0, dadx = 0;
    int32_t drde = 0, dgde = 0, dbde = 0, dade = 0, drdy = 0, dgdy = 0, dbdy = 0, dady = 0;
    int32_t s = 0, t = 0, w = 0, dsdx = 0, dtdx = 0, dwdx = 0;
    int32_t dsde = 0, dtde = 0, dwde = 0, dsdy = 0, dtdy = 0, dwdy = 0;
    int32_t z = 0, dzdx = 0, dzde = 0, dzdy = 0;
};

// The integer and fraction words of two 16.16 values (hi in the high halves).
inline uint32_t integer_word(int32_t hi, int32_t lo)
{
    // lo is shifted as unsigned so that its sign bits do not spill into hi's half. For hi =
    // 0x00018000 (1.5) and lo = 0xffff8000 (-0.5) this gives 0x0001ffff, and fraction_word gives
    // 0x80008000.
    return (static_cast<uint32_t>(hi) & 0xffff0000u) | (static_cast<uint32_t>(lo) >> 16);
}
inline uint32_t fraction_word(int32_t hi, int32_t lo)
{
    return (static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xffffu);
}

inline words triangle(const triangle_fields& f)
{
    // The y values keep 14 bits of two's complement, so yh = -4 (-1.0) is written as 0x3ffc. The
    // edges follow in the order low, high, middle, each as x and then its slope.
    words out = {
        bits(f.code, 29, 24) | bits(f.flip, 23, 23) | bits(f.max_level, 21, 19) | bits(f.tile, 18, 16) |
            bits(static_cast<uint32_t>(f.yl), 13, 0),
        bits(static_cast<uint32_t>(f.ym), 29, 16) | bits(static_cast<uint32_t>(f.yh), 13, 0),
        static_cast<uint32_t>(f.xl), static_cast<uint32_t>(f.dxldy),
        static_cast<uint32_t>(f.xh), static_cast<uint32_t>(f.dxhdy),
        static_cast<uint32_t>(f.xm), static_cast<uint32_t>(f.dxmdy),
    };
    // Appends to out through the reference, so the order of the calls below is the order of the
    // blocks in the command.
    auto block = [&out](std::initializer_list<int32_t> values) {
        // values: 8 pairs (hi, lo) -> 4 integer words, 4 fraction words, twice.
        std::vector<int32_t> v(values);
        // Each half takes eight values: the start values and x steps first, then the steps along
        // the edge and in y. The length must be a multiple of eight, as a remainder would be left
        // out.
        for (std::size_t half = 0; half < v.size() / 8; half++) {
            for (std::size_t i = 0; i < 4; i++)
                out.push_back(integer_word(v[half * 8 + 2 * i], v[half * 8 + 2 * i + 1]));
            for (std::size_t i = 0; i < 4; i++)
                out.push_back(fraction_word(v[half * 8 + 2 * i], v[half * 8 + 2 * i + 1]));
        }
    };
    if (f.code & 4)
        block({f.r, f.g, f.b, f.a, f.drdx, f.dgdx, f.dbdx, f.dadx, f.drde, f.dgde, f.dbde, f.dade, f.drdy, f.dgdy,
               f.dbdy, f.dady});
    // Texture has three attributes where shade has four; the zeros fill the fourth place so that
    // the pairs stay aligned.
    if (f.code & 2)
        block({f.s, f.t, f.w, 0, f.dsdx, f.dtdx, f.dwdx, 0, f.dsde, f.dtde, f.dwde, 0, f.dsdy, f.dtdy, f.dwdy, 0});
    // Depth values are written as whole 16.16 words, not split into integer and fraction halves.
    if (f.code & 1) {
        out.push_back(static_cast<uint32_t>(f.z));
        out.push_back(static_cast<uint32_t>(f.dzdx));
        out.push_back(static_cast<uint32_t>(f.dzde));
        out.push_back(static_cast<uint32_t>(f.dzdy));
    }
    return out;
}

} // namespace cmd
