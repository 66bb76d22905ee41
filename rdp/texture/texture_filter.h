// One texture cycle: from saturated s10.5 coordinates to a texel. Shift, clamp,
// wrap and mirror in the tile's terms, fetch, then the three-point filter (or
// the mid-texel average), the YUV conversion, or the point sample as fetched.
// What the cycle does after the coordinate work is chosen at mode change
// (texture_state::cycle_kind).
#pragma once
#include "rdp/rdp_state.h"
#include "rdp/texture/texel_fetch.h"
#include "rdp/texture/texture_tables.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The tile's coordinate shift: right by shift below 11, else left by 16 - shift within 16 bits.
inline int32_t tex_shift_coord(int32_t c, int32_t shift)
{
    c = int16_t(c);
    return shift < 11 ? (c >> shift) : int32_t(int16_t(uint32_t(c) << (16 - shift)));
}

// Clamp of one coordinate (tile units with 5 fraction bits in, texels out).
inline int32_t tex_clamp(int32_t v, int32_t clamp_on, int32_t at_max, int32_t clamp_diff, int32_t& frac)
{
    if (clamp_on) {
        if (at_max) {
            frac = 0;
            return clamp_diff;
        }
        if (v < 0) {
            frac = 0;
            return 0;
        }
    }
    return v >> 5;
}

inline int32_t tex_wrap(int32_t v, int32_t mirror, int32_t mask_limited, int32_t mask_bits)
{
    if (mirror)
        v ^= -((v >> mask_limited) & 1);
    return v & mask_bits;
}

inline int32_t sext26(int32_t v)
{
    return int32_t(uint32_t(v) << 6) >> 6;
}

// The three-point filter of one component.
inline int32_t tex_filter3(int32_t t00, int32_t t10, int32_t t01, int32_t t11, int32_t sfrac, int32_t tfrac,
                           bool mid)
{
    if (mid)
        return (t00 + (sext26(t10 + t01 + t11 - 3 * t00 + 2) >> 2)) & 0x1ff;
    if (sfrac + tfrac >= 32)
        return (t11 + (((t01 - t11) * (32 - sfrac) + (t10 - t11) * (32 - tfrac) + 16) >> 5)) & 0x1ff;
    return (t00 + (((t10 - t00) * sfrac + (t01 - t00) * tfrac + 16) >> 5)) & 0x1ff;
}

// The filter of cycle 1 with convert_one: the weights are the previous texel's r and g.
inline int32_t tex_filter3_convert(int32_t t00, int32_t t10, int32_t t01, int32_t t11, int32_t sfrac,
                                   int32_t tfrac, bool mid, const color& p)
{
    if (mid)
        return (p.b + (((t10 - t00) * p.r + (t01 - t00) * p.g + ((t11 - t00 + 2) << 6)) >> 8)) & 0x1ff;
    if (sfrac + tfrac >= 32)
        return (p.b + (((t01 - t11) * p.r + (t10 - t11) * p.g + 128) >> 8)) & 0x1ff;
    return (p.b + (((t10 - t00) * p.r + (t01 - t00) * p.g + 128) >> 8)) & 0x1ff;
}

// The YUV conversion with the Set_Convert constants: Y = x.b, U = x.r, V = x.g.
inline color tex_yuv_convert(const rdp_state& st, const color& x)
{
    const render_regs& k = st.regs;
    const int32_t y = x.b, u = x.r, v = x.g;
    return {(y + ((k.k0 * v + 128) >> 8)) & 0x1ff, (y + ((k.k1 * u + k.k2 * v + 128) >> 8)) & 0x1ff,
            (y + ((k.k3 * u + 128) >> 8)) & 0x1ff, y & 0x1ff};
}

// The coordinates of a cycle at the saturated s16, t16: texel (s, t) with its
// 5-bit fractions after shift and clamp, and, for the filtered kinds, the
// neighbours s1, t1; all wrapped and mirrored by the tile's masks.
struct tex_cycle_coords {
    int32_t s, t, s1, t1, sfrac, tfrac;
};

template <bool filtered>
inline tex_cycle_coords tex_cycle_position(const tile& tl, int32_t s16, int32_t t16)
{
    const int32_t sp = tex_shift_coord(s16, tl.shift_s);
    const int32_t tp = tex_shift_coord(t16, tl.shift_t);
    const int32_t max_s = (sp >> 3) >= int32_t(tl.sh);
    const int32_t max_t = (tp >> 3) >= int32_t(tl.th);
    int32_t s = sp - 8 * int32_t(tl.sl);
    int32_t t = tp - 8 * int32_t(tl.tl);
    int32_t sfrac = s & 31, tfrac = t & 31;
    s = tex_clamp(s, tl.clamp_on_s, max_s, tl.clamp_diff_s, sfrac);
    t = tex_clamp(t, tl.clamp_on_t, max_t, tl.clamp_diff_t, tfrac);
    int32_t s1 = 0, t1 = 0;
    if constexpr (filtered) {
        s1 = s + 1 + (tl.format == 1 ? 1 : 0);
        t1 = t + 1;
    }
    if (tl.mask_s) {
        const int32_t bits = mask_bits_table[tl.mask_s];
        s = tex_wrap(s, tl.mirror_s, tl.mask_s_limited, bits);
        if constexpr (filtered)
            s1 = tex_wrap(s1, tl.mirror_s, tl.mask_s_limited, bits);
    }
    if (tl.mask_t) {
        const int32_t bits = mask_bits_table[tl.mask_t];
        t = tex_wrap(t, tl.mirror_t, tl.mask_t_limited, bits);
        if constexpr (filtered)
            t1 = tex_wrap(t1, tl.mirror_t, tl.mask_t_limited, bits);
    }
    return {s, t, s1, t1, sfrac, tfrac};
}

// One texture cycle (0 or 1) at the saturated coordinates s16, t16 of a tile.
// prev is cycle 0's texel at the same position (read only by cycle 1 with
// convert_one); out may not alias prev's storage in a way that matters: prev is
// read before out is written.
inline void texture_cycle(const rdp_state& st, int32_t cycle, color& out, const color& prev, int32_t s16,
                          int32_t t16, int32_t tilenum)
{
    const tile& tl = st.tex.tiles[tilenum & 7];
    const int32_t kind = st.tex.cycle_kind[cycle & 1];

    if (kind <= tex_cycle_bilerp_convert) {
        const tex_cycle_coords k = tex_cycle_position<true>(tl, s16, t16);
        const int32_t s = k.s, t = k.t, s1 = k.s1, t1 = k.t1, sfrac = k.sfrac, tfrac = k.tfrac;
        color c00, c10, c01, c11;
        if (st.tex.use_tlut)
            fetch_texel_entlut_quadro(st, c00, c10, c01, c11, s, s1, t, t1, tilenum);
        else
            fetch_texel_quadro(st, c00, c10, c01, c11, s, s1, t, t1, tilenum);
        const bool mid = st.modes.mid_texel && sfrac == 16 && tfrac == 16;
        if (kind == tex_cycle_bilerp) {
            out = {tex_filter3(c00.r, c10.r, c01.r, c11.r, sfrac, tfrac, mid),
                   tex_filter3(c00.g, c10.g, c01.g, c11.g, sfrac, tfrac, mid),
                   tex_filter3(c00.b, c10.b, c01.b, c11.b, sfrac, tfrac, mid),
                   tex_filter3(c00.a, c10.a, c01.a, c11.a, sfrac, tfrac, mid)};
        } else {
            const color p = prev;
            out = {tex_filter3_convert(c00.r, c10.r, c01.r, c11.r, sfrac, tfrac, mid, p),
                   tex_filter3_convert(c00.g, c10.g, c01.g, c11.g, sfrac, tfrac, mid, p),
                   tex_filter3_convert(c00.b, c10.b, c01.b, c11.b, sfrac, tfrac, mid, p),
                   tex_filter3_convert(c00.a, c10.a, c01.a, c11.a, sfrac, tfrac, mid, p)};
        }
        return;
    }

    const tex_cycle_coords k = tex_cycle_position<false>(tl, s16, t16);
    const int32_t s = k.s, t = k.t;
    color x;
    if (st.tex.use_tlut)
        fetch_texel_entlut(st, x, s, t, tilenum);
    else
        fetch_texel(st, x, s, t, tilenum);
    switch (kind) {
    case tex_cycle_yuv:
        out = tex_yuv_convert(st, x);
        break;
    case tex_cycle_yuv_prev:
        out = tex_yuv_convert(st, color(prev));
        break;
    case tex_cycle_point:
        out = {x.r & 0x1ff, x.g & 0x1ff, x.b, x.a};
        break;
    default: {
        const int32_t b = prev.b;
        out = {b, b, b, b};
        break;
    }
    }
}

// Texels as four 16-bit lanes of a 64-bit word (r, g, b, a from the low lane
// up), so that the filter below treats the four components at once: the lane
// tables of the texels' 16-bit format (RGBA 5551 or IA 88).
struct texel_lane_tables {
    const uint64_t* high;
    const uint64_t* low;
    uint64_t lanes(uint32_t h) const { return high[(h >> 8) & 0xff] + low[h & 0xff]; }
};
inline constexpr texel_lane_tables rgba16_lane_tables{texel_lanes_rgba16_high, texel_lanes_rgba16_low};
inline constexpr texel_lane_tables ia16_lane_tables{texel_lanes_ia16_high, texel_lanes_ia16_low};

inline color color_of_lanes(uint64_t l)
{
    return {int32_t(l & 0xffff), int32_t((l >> 16) & 0xffff), int32_t((l >> 32) & 0xffff), int32_t(l >> 48)};
}

// The same, written to out: with SSE2 one widening of the four lanes at once.
inline void store_color_of_lanes(uint64_t l, color& out)
{
#if defined(__SSE2__)
    static_assert(sizeof(color) == 16, "a colour is four int32_t one after another");
    const __m128i wide = _mm_unpacklo_epi16(_mm_cvtsi64_si128(int64_t(l)), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&out), wide);
#else
    out = color_of_lanes(l);
#endif
}

// The three-point filter of components 0..255 outside the mid-texel average,
// as tex_filter3 with base t00 (below the diagonal) or t11 (on or above it),
// ca and cb the two texels beside it and wa, wb their weights. With weights
// adding up to at most 32 every result lies in 0..255, so each lane computes
// base + floor((P + 256 * (wa + wb)) / 32) - 8 * (wa + wb), its P biased to stay
// positive and every lane within its 16 bits.
inline uint64_t texel_lanes_filter3(uint64_t base, uint64_t ca, uint64_t cb, int32_t wa, int32_t wb)
{
    constexpr uint64_t ones = 0x0001000100010001ull;
    const uint64_t biased = (ca + 256 * ones - base) * uint64_t(wa) + (cb + 256 * ones - base) * uint64_t(wb) +
                            16 * ones;
    return base + ((biased >> 5) & (0x07ff * ones)) - uint64_t(8 * (wa + wb)) * ones;
}

inline uint64_t lanes_of_color(const color& c)
{
    return uint64_t(uint32_t(c.r)) | (uint64_t(uint32_t(c.g)) << 16) | (uint64_t(uint32_t(c.b)) << 32) |
           (uint64_t(uint32_t(c.a)) << 48);
}

// The filtered cycle (tex_cycle_bilerp) of a tile whose texels (or palette
// entries) are 16-bit values, exactly as texture_cycle does it, as lanes, at
// the cycle's coordinates k; tables are those of the values' format, mid_texel
// the mode bit. Outside the mid-texel average the filter reads three texels:
// (s1, t) and (s, t1) with (s, t) below the diagonal, (s1, t1) on or above it.
template <texel_source Src>
inline uint64_t texel_lanes_bilerp16_at(const texture_state& tx, bool mid_texel, const tile& tl,
                                        const texel_lane_tables& tables, const tex_cycle_coords& k)
{
    const uint64_t l10 = tables.lanes(texel_value16<Src>(tx, tl, k.s1, k.t));
    const uint64_t l01 = tables.lanes(texel_value16<Src>(tx, tl, k.s, k.t1));
    if (mid_texel && k.sfrac == 16 && k.tfrac == 16) {
        const color c00 = color_of_lanes(tables.lanes(texel_value16<Src>(tx, tl, k.s, k.t)));
        const color c11 = color_of_lanes(tables.lanes(texel_value16<Src>(tx, tl, k.s1, k.t1)));
        const color c10 = color_of_lanes(l10), c01 = color_of_lanes(l01);
        return lanes_of_color({tex_filter3(c00.r, c10.r, c01.r, c11.r, 16, 16, true),
                               tex_filter3(c00.g, c10.g, c01.g, c11.g, 16, 16, true),
                               tex_filter3(c00.b, c10.b, c01.b, c11.b, 16, 16, true),
                               tex_filter3(c00.a, c10.a, c01.a, c11.a, 16, 16, true)});
    }
    // Below or on/above the diagonal (sfrac + tfrac >= 32), chosen with masks:
    // the choice follows the texture's fractions, which no predictor guesses.
    const int32_t upper = -((k.sfrac + k.tfrac) >> 5);
    const uint64_t upper64 = uint64_t(int64_t(upper));
    const int32_t sb = k.s ^ ((k.s ^ k.s1) & upper), tb = k.t ^ ((k.t ^ k.t1) & upper);
    const uint64_t base = tables.lanes(texel_value16<Src>(tx, tl, sb, tb));
    const uint64_t swap = (l10 ^ l01) & upper64;
    const int32_t wa = k.sfrac ^ ((k.sfrac ^ (32 - k.sfrac)) & upper);
    const int32_t wb = k.tfrac ^ ((k.tfrac ^ (32 - k.tfrac)) & upper);
    return texel_lanes_filter3(base, l10 ^ swap, l01 ^ swap, wa, wb);
}

// The same from the saturated coordinates s16, t16.
template <texel_source Src>
inline uint64_t texel_lanes_bilerp16(const texture_state& tx, bool mid_texel, int32_t s16, int32_t t16,
                                     const tile& tl, const texel_lane_tables& tables)
{
    return texel_lanes_bilerp16_at<Src>(tx, mid_texel, tl, tables, tex_cycle_position<true>(tl, s16, t16));
}
