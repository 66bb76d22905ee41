// The texels of a run of pixels along a span, for the specialised renderers'
// filtered cycle of 16-bit texel values without LOD: without LOD a pixel's
// texel depends on its s, t, w alone, and TMEM holds still during a span, so
// the renderer takes the texels of up to a run's pixels in one loop before
// their pixel loop. The loop divides and places four pixels at once in SSE2
// lanes (every x86-64 has them), exactly as tex_divide_persp,
// tex_coord_saturate and tex_cycle_position do one; the texel fetch stays per
// pixel, and so does the filter in the mid-texel mode, the others filter four
// pixels at once. Where the CPU has AVX2, the direct 16-bit texels take an
// eight-pixel form of the same loop (texel_run_avx2.cpp); the renderers call
// the run through texel_runs, which holds the forms picked at start-up.
#pragma once
#include "rdp/texture/tex_coords.h"
#include "rdp/texture/texture_filter.h"
#include "rdp/texture/texture_lod.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Most pixels of one run (the renderer's buffer of lanes).
inline constexpr int32_t texel_run_pixels = 64;

#if defined(__SSE2__)
namespace texel_run_detail {

inline __m128i splat(int32_t v) { return _mm_set1_epi32(v); }
inline __m128i select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The perspective divide and saturation of four pixels whose w share the
// reciprocal table's shift (the usual case: the shift changes where w crosses
// a power of two); false, with nothing written, when they do not.
inline bool divide_persp4(__m128i s_acc, __m128i t_acc, __m128i w_acc, __m128i& s_out, __m128i& t_out)
{
    const __m128i s = _mm_srai_epi32(s_acc, 16), t = _mm_srai_epi32(t_acc, 16), w = _mm_srai_epi32(w_acc, 16);
    alignas(16) int32_t wi[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(wi), _mm_and_si128(w, splat(0x7fff)));
    const int32_t e0 = tex_recip_table[wi[0]], e1 = tex_recip_table[wi[1]];
    const int32_t e2 = tex_recip_table[wi[2]], e3 = tex_recip_table[wi[3]];
    if (((e0 ^ e1) | (e0 ^ e2) | (e0 ^ e3)) & 0xf)
        return false;
    const int32_t shift = e0 & 0xf;
    // rec has 15 bits and the high halfword of its lane clear, so the signed
    // halfword products of pmaddwd are exactly s * rec and t * rec.
    const __m128i rec = _mm_srli_epi32(_mm_setr_epi32(e0, e1, e2, e3), 4);
    const __m128i m = splat(int32_t(uint32_t(-(0x20000000 >> shift)) & 0x3fffffff));
    __m128i ps = _mm_madd_epi16(s, rec), pt = _mm_madd_epi16(t, rec);
    const __m128i os = _mm_and_si128(ps, m), ot = _mm_and_si128(pt, m);
    __m128i rs, rt;
    if (shift == 14) {
        rs = _mm_add_epi32(ps, ps);
        rt = _mm_add_epi32(pt, pt);
    } else {
        const __m128i count = _mm_cvtsi32_si128(13 - shift);
        ps = _mm_sra_epi32(ps, count);
        pt = _mm_sra_epi32(pt, count);
        rs = ps;
        rt = pt;
    }
    // Saturated as tex_divide_persp's flags and tex_coord_saturate make it: a
    // product out of range goes to the end its bit 29 points away from (above
    // when clear), w <= 0 above in any case; else the 17-bit result, limited
    // to 16 bits, which is what packing with signed saturation does.
    const __m128i zero = _mm_setzero_si128();
    const __m128i nonpositive = _mm_cmpgt_epi32(splat(1), w);
    auto saturated = [&](__m128i shifted, __m128i r, __m128i o) {
        const __m128i out = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi32(o, zero), _mm_cmpeq_epi32(o, m)), splat(-1));
        const __m128i up = _mm_cmpeq_epi32(_mm_and_si128(shifted, splat(0x20000000)), zero);
        const __m128i above = _mm_or_si128(nonpositive, _mm_and_si128(out, up));
        const __m128i below = _mm_andnot_si128(above, out);
        const __m128i r17 = _mm_srai_epi32(_mm_slli_epi32(r, 15), 15);
        return select(above, splat(0x10000), select(below, splat(-0x10000), r17));
    };
    const __m128i packed = _mm_packs_epi32(saturated(ps, rs, os), saturated(pt, rt, ot));
    s_out = _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
    t_out = _mm_srai_epi32(_mm_unpackhi_epi16(packed, packed), 16);
    return true;
}

// A tile's settings as the quad math below takes them: made once per run, so
// that a quad reads them as they stand instead of widening them again.
struct quad_tile {
    // tex_shift_coord: a right shift below 11, else a left shift by 32 - shift and 16 back.
    __m128i shift_s, shift_t;
    int32_t shift_s_right, shift_t_right;
    __m128i sh_last, th_last; // sh - 1, th - 1: beyond them a coordinate is at the tile's end
    __m128i sl8, tl8;         // 8 * sl, 8 * tl
    int32_t clamp_s, clamp_t;
    __m128i clamp_diff_s, clamp_diff_t;
    __m128i s1_step; // the second column: 2 texels on in YUV, else 1
    int32_t mask_s, mask_t, mirror_s, mirror_t;
    __m128i mask_bits_s, mask_bits_t, mirror_shift_s, mirror_shift_t;
    __m128i line, tmem;
    explicit quad_tile(const tile& tl)
        : shift_s(_mm_cvtsi32_si128(tl.shift_s < 11 ? tl.shift_s : 32 - tl.shift_s)),
          shift_t(_mm_cvtsi32_si128(tl.shift_t < 11 ? tl.shift_t : 32 - tl.shift_t)),
          shift_s_right(tl.shift_s < 11), shift_t_right(tl.shift_t < 11), sh_last(splat(int32_t(tl.sh) - 1)),
          th_last(splat(int32_t(tl.th) - 1)), sl8(splat(8 * int32_t(tl.sl))), tl8(splat(8 * int32_t(tl.tl))),
          clamp_s(tl.clamp_on_s), clamp_t(tl.clamp_on_t), clamp_diff_s(splat(tl.clamp_diff_s)),
          clamp_diff_t(splat(tl.clamp_diff_t)), s1_step(splat(tl.format == 1 ? 2 : 1)), mask_s(tl.mask_s),
          mask_t(tl.mask_t), mirror_s(tl.mirror_s), mirror_t(tl.mirror_t),
          mask_bits_s(splat(mask_bits_table[tl.mask_s])), mask_bits_t(splat(mask_bits_table[tl.mask_t])),
          mirror_shift_s(_mm_cvtsi32_si128(tl.mask_s_limited)), mirror_shift_t(_mm_cvtsi32_si128(tl.mask_t_limited)),
          line(splat(tl.line)), tmem(splat(tl.tmem))
    {
    }
};

// tex_shift_coord, tex_clamp and tex_wrap on four lanes (the tile's settings
// are the same for all).
inline __m128i shift_coord4(__m128i c, int32_t right, __m128i count)
{
    if (right)
        return _mm_sra_epi32(c, count);
    return _mm_srai_epi32(_mm_sll_epi32(c, count), 16);
}
inline __m128i clamp4(__m128i v, int32_t clamp_on, __m128i at_max, __m128i clamp_diff, __m128i& frac)
{
    const __m128i whole = _mm_srai_epi32(v, 5);
    if (!clamp_on)
        return whole;
    const __m128i negative = _mm_cmpgt_epi32(_mm_setzero_si128(), v);
    frac = _mm_andnot_si128(_mm_or_si128(at_max, negative), frac);
    return select(at_max, clamp_diff, _mm_andnot_si128(negative, whole));
}
inline __m128i wrap4(__m128i v, int32_t mirror, __m128i mirror_shift, __m128i bits)
{
    if (mirror) {
        const __m128i odd = _mm_and_si128(_mm_sra_epi32(v, mirror_shift), splat(1));
        v = _mm_xor_si128(v, _mm_sub_epi32(_mm_setzero_si128(), odd));
    }
    return _mm_and_si128(v, bits);
}

// tex_cycle_position<true> of four pixels.
struct quad_position {
    __m128i s, t, s1, t1, sfrac, tfrac;
};
inline quad_position position4(const quad_tile& k, __m128i s16, __m128i t16)
{
    const __m128i sp = shift_coord4(s16, k.shift_s_right, k.shift_s);
    const __m128i tp = shift_coord4(t16, k.shift_t_right, k.shift_t);
    const __m128i max_s = _mm_cmpgt_epi32(_mm_srai_epi32(sp, 3), k.sh_last);
    const __m128i max_t = _mm_cmpgt_epi32(_mm_srai_epi32(tp, 3), k.th_last);
    quad_position q;
    q.s = _mm_sub_epi32(sp, k.sl8);
    q.t = _mm_sub_epi32(tp, k.tl8);
    q.sfrac = _mm_and_si128(q.s, splat(31));
    q.tfrac = _mm_and_si128(q.t, splat(31));
    q.s = clamp4(q.s, k.clamp_s, max_s, k.clamp_diff_s, q.sfrac);
    q.t = clamp4(q.t, k.clamp_t, max_t, k.clamp_diff_t, q.tfrac);
    q.s1 = _mm_add_epi32(q.s, k.s1_step);
    q.t1 = _mm_add_epi32(q.t, splat(1));
    if (k.mask_s) {
        q.s = wrap4(q.s, k.mirror_s, k.mirror_shift_s, k.mask_bits_s);
        q.s1 = wrap4(q.s1, k.mirror_s, k.mirror_shift_s, k.mask_bits_s);
    }
    if (k.mask_t) {
        q.t = wrap4(q.t, k.mirror_t, k.mirror_shift_t, k.mask_bits_t);
        q.t1 = wrap4(q.t1, k.mirror_t, k.mirror_shift_t, k.mask_bits_t);
    }
    return q;
}

inline void store4(int32_t* to, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(to), v); }

// The cycle's coordinates of four pixels, one array per field.
struct quad_coords {
    alignas(16) int32_t s[4], t[4], s1[4], t1[4], sfrac[4], tfrac[4];
    explicit quad_coords(const quad_position& q)
    {
        store4(s, q.s);
        store4(t, q.t);
        store4(s1, q.s1);
        store4(t1, q.t1);
        store4(sfrac, q.sfrac);
        store4(tfrac, q.tfrac);
    }
    tex_cycle_coords at(int32_t l) const { return {s[l], t[l], s1[l], t1[l], sfrac[l], tfrac[l]}; }
};

// TMEM elements (host order) of the 16-bit texels of a row t of four pixels, as
// texel_value16 of rgba16 and ia16 reads them: only the low 11 bits of the
// halfword address count, so the row's product needs its low 16 bits alone.
struct element_row4 {
    __m128i half, flip; // the row's first halfword, and the odd-row and host-order exchanges
    element_row4(const quad_tile& k, __m128i t)
        : half(_mm_slli_epi32(_mm_add_epi32(_mm_mullo_epi16(_mm_and_si128(t, splat(0xff)), k.line), k.tmem), 2)),
          flip(_mm_xor_si128(_mm_slli_epi32(_mm_and_si128(t, splat(1)), 1), splat(1)))
    {
    }
    __m128i at(__m128i s) const { return _mm_and_si128(_mm_xor_si128(_mm_add_epi32(half, s), flip), splat(0x7ff)); }
};

// The TMEM elements of the four texels of four pixels with 16-bit texels, and
// which of them lie on or above the diagonal (sfrac + tfrac >= 32).
struct quad_elements {
    __m128i e00, e10, e01, e11, up;
    quad_elements(const quad_tile& k, const quad_position& q)
    {
        const element_row4 row_t(k, q.t), row_t1(k, q.t1);
        e00 = row_t.at(q.s);
        e10 = row_t.at(q.s1);
        e01 = row_t1.at(q.s);
        e11 = row_t1.at(q.s1);
        up = _mm_cmpgt_epi32(_mm_add_epi32(q.sfrac, q.tfrac), splat(31));
    }
    // The base, (s, t) or (s1, t1), and the two texels beside it in the order
    // the filter weighs them: below the diagonal (s1, t) then (s, t1), on or
    // above it (s, t1) then (s1, t).
    __m128i base() const { return select(up, e11, e00); }
    __m128i beside_a() const { return select(up, e01, e10); }
    __m128i beside_b() const { return select(up, e10, e01); }
    // Their weights.
    __m128i weight_a(const quad_position& q) const { return select(up, _mm_sub_epi32(splat(32), q.sfrac), q.sfrac); }
    __m128i weight_b(const quad_position& q) const { return select(up, _mm_sub_epi32(splat(32), q.tfrac), q.tfrac); }
};

// The mid-texel filter's inputs of four pixels with 16-bit texels: the TMEM
// elements of the base and the two texels beside it and their weights, the
// four texels in order and the mid-texel test.
struct quad_filter_mid {
    alignas(16) int32_t base[4], ea[4], eb[4], wa[4], wb[4];
    alignas(16) int32_t e00[4], e10[4], e01[4], e11[4], mid[4];
    quad_filter_mid(const quad_tile& k, const quad_position& q)
    {
        const quad_elements e(k, q);
        store4(base, e.base());
        store4(ea, e.beside_a());
        store4(eb, e.beside_b());
        store4(wa, e.weight_a(q));
        store4(wb, e.weight_b(q));
        store4(e00, e.e00);
        store4(e10, e.e10);
        store4(e01, e.e01);
        store4(e11, e.e11);
        const __m128i sixteen = splat(16);
        store4(mid, _mm_and_si128(_mm_cmpeq_epi32(q.sfrac, sixteen), _mm_cmpeq_epi32(q.tfrac, sixteen)));
    }
};

// A weight of each of four pixels (32-bit lanes) in the four 16-bit lanes of
// its texel: pixels 0 and 1 in lo, 2 and 3 in hi.
inline void weight_lanes(__m128i w, __m128i& lo, __m128i& hi)
{
    const __m128i packed = _mm_packs_epi32(w, w);
    const __m128i pairs = _mm_unpacklo_epi16(packed, packed);
    lo = _mm_unpacklo_epi32(pairs, pairs);
    hi = _mm_unpackhi_epi32(pairs, pairs);
}

// texel_lanes_filter3 of four pixels of 16-bit texels outside the mid-texel
// average, written to out[0..3], two pixels to a register: each of its 16-bit
// lanes takes the same values as the lane of the 64-bit form (no lane of that
// form carries into the next), so the result is the same.
inline void filter3_quad16(const texture_state& tx, const texel_lane_tables& tables, const quad_tile& k,
                           const quad_position& q, uint64_t* out)
{
    const quad_elements e(k, q);
    alignas(16) int32_t base[4], ea[4], eb[4];
    store4(base, e.base());
    store4(ea, e.beside_a());
    store4(eb, e.beside_b());
    __m128i wa[2], wb[2];
    weight_lanes(e.weight_a(q), wa[0], wa[1]);
    weight_lanes(e.weight_b(q), wb[0], wb[1]);
    const __m128i bias = _mm_set1_epi16(256), round = _mm_set1_epi16(16);
    for (int32_t h = 0; h < 2; h++) {
        const int32_t l = 2 * h;
        auto texels = [&](const int32_t* element) {
            return _mm_set_epi64x(int64_t(tables.lanes(tx.tmem[element[l + 1]])),
                                  int64_t(tables.lanes(tx.tmem[element[l]])));
        };
        const __m128i b = texels(base), ca = texels(ea), cb = texels(eb);
        const __m128i pa = _mm_mullo_epi16(_mm_sub_epi16(_mm_add_epi16(ca, bias), b), wa[h]);
        const __m128i pb = _mm_mullo_epi16(_mm_sub_epi16(_mm_add_epi16(cb, bias), b), wb[h]);
        const __m128i biased = _mm_add_epi16(_mm_add_epi16(pa, pb), round);
        const __m128i r = _mm_sub_epi16(_mm_add_epi16(b, _mm_srli_epi16(biased, 5)),
                                        _mm_slli_epi16(_mm_add_epi16(wa[h], wb[h]), 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + l), r);
    }
}

// texel_lanes_bilerp16_at of pixel l of a quad with 16-bit texels in the mid-texel mode.
inline uint64_t texel_lanes_mid16(const texture_state& tx, const texel_lane_tables& tables, const quad_filter_mid& f,
                                  int32_t l)
{
    if (f.mid[l]) {
        const color c00 = color_of_lanes(tables.lanes(tx.tmem[f.e00[l]]));
        const color c10 = color_of_lanes(tables.lanes(tx.tmem[f.e10[l]]));
        const color c01 = color_of_lanes(tables.lanes(tx.tmem[f.e01[l]]));
        const color c11 = color_of_lanes(tables.lanes(tx.tmem[f.e11[l]]));
        return lanes_of_color({tex_filter3(c00.r, c10.r, c01.r, c11.r, 16, 16, true),
                               tex_filter3(c00.g, c10.g, c01.g, c11.g, 16, 16, true),
                               tex_filter3(c00.b, c10.b, c01.b, c11.b, 16, 16, true),
                               tex_filter3(c00.a, c10.a, c01.a, c11.a, 16, 16, true)});
    }
    return texel_lanes_filter3(tables.lanes(tx.tmem[f.base[l]]), tables.lanes(tx.tmem[f.ea[l]]),
                               tables.lanes(tx.tmem[f.eb[l]]), f.wa[l], f.wb[l]);
}

// Four consecutive accumulator values from a, in steps of d (wrapping).
inline __m128i steps4(int32_t a, int32_t d)
{
    const uint32_t ua = uint32_t(a), ud = uint32_t(d);
    return _mm_setr_epi32(int32_t(ua), int32_t(ua + ud), int32_t(ua + 2 * ud), int32_t(ua + 3 * ud));
}

} // namespace texel_run_detail
#endif

// The filtered texels (as lanes) of count pixels from position p in steps of
// d, perspective-divided when Persp, or with point the point-sampled ones (the
// texel at (s, t), as the texture cycle fetches it); returns the position
// after the run. out must have room for count rounded up to a multiple of 4
// (the run may write whole quads). The SSE2 form (without SSE2, one pixel
// after another); texel_run_bilerp16 below calls the form picked at start-up.
// (Not inlined: in a renderer's pixel loop it would take registers the
// pixels need.)
template <texel_source Src, bool Persp>
[[gnu::noinline]] inline tex_pos texel_run_bilerp16_sse2(const texture_state& tx, bool mid_texel, const tile& tl,
                                                         const texel_lane_tables& tables, tex_pos p, tex_pos d,
                                                         int32_t count, uint64_t* out, bool point = false)
{
    const tex_pos end = {int32_t(uint32_t(p.s) + uint32_t(count) * uint32_t(d.s)),
                         int32_t(uint32_t(p.t) + uint32_t(count) * uint32_t(d.t)),
                         int32_t(uint32_t(p.w) + uint32_t(count) * uint32_t(d.w))};
#if defined(__SSE2__)
    using namespace texel_run_detail;
    const quad_tile k(tl);
    __m128i s_acc = steps4(p.s, d.s), t_acc = steps4(p.t, d.t), w_acc = steps4(p.w, d.w);
    const __m128i s_step = splat(int32_t(4 * uint32_t(d.s))), t_step = splat(int32_t(4 * uint32_t(d.t)));
    const __m128i w_step = splat(int32_t(4 * uint32_t(d.w)));
    for (int32_t i = 0; i < count; i += 4) {
        // The plain divide's saturated coordinates are the signed 16-bit values.
        __m128i s16 = _mm_srai_epi32(s_acc, 16), t16 = _mm_srai_epi32(t_acc, 16);
        if constexpr (Persp) {
            if (!divide_persp4(s_acc, t_acc, w_acc, s16, t16)) {
                alignas(16) int32_t sa[4], ta[4], wa[4], so[4], to[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(sa), s_acc);
                _mm_store_si128(reinterpret_cast<__m128i*>(ta), t_acc);
                _mm_store_si128(reinterpret_cast<__m128i*>(wa), w_acc);
                for (int32_t l = 0; l < 4; l++) {
                    const tex_coords17 c = tex_divide_persp(sa[l] >> 16, ta[l] >> 16, wa[l] >> 16);
                    so[l] = tex_coord_saturate(c.s);
                    to[l] = tex_coord_saturate(c.t);
                }
                s16 = _mm_load_si128(reinterpret_cast<const __m128i*>(so));
                t16 = _mm_load_si128(reinterpret_cast<const __m128i*>(to));
            }
        }
        const quad_position q = position4(k, s16, t16);
        const int32_t n = count - i < 4 ? count - i : 4;
        if (point) {
            if constexpr (Src == texel_source::rgba16 || Src == texel_source::ia16) {
                alignas(16) int32_t e[4];
                store4(e, element_row4(k, q.t).at(q.s));
                for (int32_t l = 0; l < n; l++)
                    out[i + l] = tables.lanes(tx.tmem[e[l]]);
            } else {
                const quad_coords c(q);
                for (int32_t l = 0; l < n; l++)
                    out[i + l] = tables.lanes(texel_value16<Src>(tx, tl, c.s[l], c.t[l]));
            }
        } else if constexpr (Src == texel_source::rgba16 || Src == texel_source::ia16) {
            if (mid_texel) {
                const quad_filter_mid f(k, q);
                for (int32_t l = 0; l < n; l++)
                    out[i + l] = texel_lanes_mid16(tx, tables, f, l);
            } else {
                // (All four pixels: out has room for whole quads.)
                filter3_quad16(tx, tables, k, q, out + i);
            }
        } else {
            const quad_coords c(q);
            for (int32_t l = 0; l < n; l++)
                out[i + l] = texel_lanes_bilerp16_at<Src>(tx, mid_texel, tl, tables, c.at(l));
        }
        s_acc = _mm_add_epi32(s_acc, s_step);
        t_acc = _mm_add_epi32(t_acc, t_step);
        w_acc = _mm_add_epi32(w_acc, w_step);
    }
#else
    for (int32_t i = 0; i < count; i++) {
        const tex_coords17 c = Persp ? tex_divide_persp(p.s >> 16, p.t >> 16, p.w >> 16)
                                     : tex_divide_plain(p.s >> 16, p.t >> 16, p.w >> 16);
        if (point) {
            const tex_cycle_coords k = tex_cycle_position<false>(tl, tex_coord_saturate(c.s), tex_coord_saturate(c.t));
            out[i] = tables.lanes(texel_value16<Src>(tx, tl, k.s, k.t));
        } else {
            out[i] = texel_lanes_bilerp16<Src>(tx, mid_texel, tex_coord_saturate(c.s), tex_coord_saturate(c.t), tl,
                                               tables);
        }
        p = tex_pos_add(p, d);
    }
#endif
    return end;
}

// A run's form, as texel_runs holds it.
using texel_run_fn = tex_pos (*)(const texture_state& tx, bool mid_texel, const tile& tl,
                                 const texel_lane_tables& tables, tex_pos p, tex_pos d, int32_t count, uint64_t* out,
                                 bool point);

// The runs of every source: run[Src][Persp].
struct texel_run_table {
    texel_run_fn run[4][2];
};

// texel_run_bilerp16_sse2 of every source.
extern const texel_run_table texel_runs_sse2;
// The forms the renderers call: the AVX2 ones where the build has them and the
// CPU runs them, else texel_runs_sse2. Picked once at start-up.
extern const texel_run_table texel_runs;

// The run of texel_run_bilerp16_sse2 in the form picked at start-up; out must
// have room for count rounded up to a multiple of 8 (the AVX2 form writes
// whole groups of eight).
template <texel_source Src, bool Persp>
inline tex_pos texel_run_bilerp16(const texture_state& tx, bool mid_texel, const tile& tl,
                                  const texel_lane_tables& tables, tex_pos p, tex_pos d, int32_t count, uint64_t* out,
                                  bool point = false)
{
    return texel_runs.run[int32_t(Src)][Persp](tx, mid_texel, tl, tables, p, d, count, out, point);
}

#if defined(QUARNEL_TEXEL_RUN_AVX2)
// The AVX2 forms of the direct 16-bit texels (texel_run_avx2.cpp), eight
// pixels at a time, exactly as texel_run_bilerp16_sse2 (the mid-texel mode's
// filter goes to it). Only for a CPU with AVX2 (texel_run_avx2_supported).
tex_pos texel_run_avx2_rgba16(const texture_state& tx, bool mid_texel, const tile& tl, const texel_lane_tables& tables,
                              tex_pos p, tex_pos d, int32_t count, uint64_t* out, bool point);
tex_pos texel_run_avx2_rgba16_persp(const texture_state& tx, bool mid_texel, const tile& tl,
                                    const texel_lane_tables& tables, tex_pos p, tex_pos d, int32_t count,
                                    uint64_t* out, bool point);
tex_pos texel_run_avx2_ia16(const texture_state& tx, bool mid_texel, const tile& tl, const texel_lane_tables& tables,
                            tex_pos p, tex_pos d, int32_t count, uint64_t* out, bool point);
tex_pos texel_run_avx2_ia16_persp(const texture_state& tx, bool mid_texel, const tile& tl,
                                  const texel_lane_tables& tables, tex_pos p, tex_pos d, int32_t count, uint64_t* out,
                                  bool point);
// texel_runs_sse2 with the AVX2 forms in place of the direct sources'.
extern const texel_run_table texel_runs_avx2;
#endif
// Whether the build has the AVX2 forms and the CPU runs them.
bool texel_run_avx2_supported();

// Brings tx.tmem_lanes[kind] (0 RGBA 5551, 1 IA 88) up to date with TMEM.
void texel_run_make_lanes(const texture_state& tx, int32_t kind);
