// The texel runs of direct 16-bit texels (RGBA 16-bit and IA 16-bit) eight
// pixels at a time in AVX2 lanes: the steps of texel_run_bilerp16_sse2
// (texel_run.h) on twice its lanes, with the same results. The perspective
// divide takes each lane's reciprocal shift in its own lane (AVX2 shifts by
// lane), so no group of pixels falls back to one pixel after another; the
// three-point filter takes four pixels to a register, and its texels from
// texture_state::tmem_lanes (one load a texel in place of a TMEM load and
// two lane-table loads). The mid-texel mode's filter goes to the SSE2 form.
//
// This file is compiled with -mavx2 and runs only where texel_runs found AVX2.
// Everything in it but the four entry points has internal linkage and it calls
// no inline function of a header: an AVX2-compiled copy of a function that
// other files share could otherwise be the one the linker keeps for them.
#include "rdp/texture/texel_run.h"

#if defined(QUARNEL_TEXEL_RUN_AVX2)
#include <immintrin.h>

namespace {

__m256i splat(int32_t v) { return _mm256_set1_epi32(v); }
__m256i select(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }
void store8(int32_t* to, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(to), v); }


// tex_divide_persp and tex_coord_saturate of eight pixels, each with its own
// reciprocal shift: shifts of 0..13 take the product right by 13 - shift,
// shift 14 doubles it (and leaves it as it is for the range test).
void divide_persp8(__m256i s_acc, __m256i t_acc, __m256i w_acc, __m256i& s_out, __m256i& t_out)
{
    const __m256i s = _mm256_srai_epi32(s_acc, 16), t = _mm256_srai_epi32(t_acc, 16), w = _mm256_srai_epi32(w_acc, 16);
    const __m256i e = _mm256_i32gather_epi32(tex_recip_table, _mm256_and_si256(w, splat(0x7fff)), 4);
    const __m256i shift = _mm256_and_si256(e, splat(0xf));
    // rec has 15 bits and the high halfword of its lane clear, so the signed
    // halfword products of vpmaddwd are exactly s * rec and t * rec.
    const __m256i rec = _mm256_srli_epi32(e, 4);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i m =
        _mm256_and_si256(_mm256_sub_epi32(zero, _mm256_srlv_epi32(splat(0x20000000), shift)), splat(0x3fffffff));
    const __m256i doubled = _mm256_cmpeq_epi32(shift, splat(14));
    const __m256i count = _mm256_andnot_si256(doubled, _mm256_sub_epi32(splat(13), shift));
    const __m256i ps = _mm256_madd_epi16(s, rec), pt = _mm256_madd_epi16(t, rec);
    const __m256i nonpositive = _mm256_cmpgt_epi32(splat(1), w);
    // Out of range the product goes to the end its bit 29 points away from
    // (above when clear), w <= 0 above in any case; else the 17-bit result,
    // limited to 16 bits.
    auto saturated = [&](__m256i p) {
        const __m256i o = _mm256_and_si256(p, m);
        const __m256i shifted = _mm256_srav_epi32(p, count);
        const __m256i r = select(doubled, _mm256_add_epi32(p, p), shifted);
        const __m256i out = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi32(o, zero), _mm256_cmpeq_epi32(o, m)),
                                                splat(-1));
        const __m256i up = _mm256_cmpeq_epi32(_mm256_and_si256(shifted, splat(0x20000000)), zero);
        const __m256i above = _mm256_or_si256(nonpositive, _mm256_and_si256(out, up));
        const __m256i below = _mm256_andnot_si256(above, out);
        const __m256i r17 = _mm256_srai_epi32(_mm256_slli_epi32(r, 15), 15);
        const __m256i r16 = _mm256_max_epi32(_mm256_min_epi32(r17, splat(0x7fff)), splat(-0x8000));
        return select(above, splat(0x7fff), select(below, splat(-0x8000), r16));
    };
    s_out = saturated(ps);
    t_out = saturated(pt);
}

// A tile's settings as the eight-lane math takes them (texel_run_detail::quad_tile).
struct tile8 {
    __m128i shift_s, shift_t;
    int32_t shift_s_right, shift_t_right;
    __m256i sh_last, th_last, sl8, tl8;
    int32_t clamp_s, clamp_t;
    __m256i clamp_diff_s, clamp_diff_t, s1_step;
    int32_t mask_s, mask_t, mirror_s, mirror_t;
    __m256i mask_bits_s, mask_bits_t;
    __m128i mirror_shift_s, mirror_shift_t;
    __m256i line, tmem;
    explicit tile8(const tile& tl)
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

// tex_shift_coord, tex_clamp and tex_wrap on eight lanes.
__m256i shift_coord8(__m256i c, int32_t right, __m128i count)
{
    if (right)
        return _mm256_sra_epi32(c, count);
    return _mm256_srai_epi32(_mm256_sll_epi32(c, count), 16);
}
__m256i clamp8(__m256i v, int32_t clamp_on, __m256i at_max, __m256i clamp_diff, __m256i& frac)
{
    const __m256i whole = _mm256_srai_epi32(v, 5);
    if (!clamp_on)
        return whole;
    const __m256i negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), v);
    frac = _mm256_andnot_si256(_mm256_or_si256(at_max, negative), frac);
    return select(at_max, clamp_diff, _mm256_andnot_si256(negative, whole));
}
__m256i wrap8(__m256i v, int32_t mirror, __m128i mirror_shift, __m256i bits)
{
    if (mirror) {
        const __m256i odd = _mm256_and_si256(_mm256_sra_epi32(v, mirror_shift), splat(1));
        v = _mm256_xor_si256(v, _mm256_sub_epi32(_mm256_setzero_si256(), odd));
    }
    return _mm256_and_si256(v, bits);
}

// tex_cycle_position<true> of eight pixels.
struct position8 {
    __m256i s, t, s1, t1, sfrac, tfrac;
    position8(const tile8& k, __m256i s16, __m256i t16)
    {
        const __m256i sp = shift_coord8(s16, k.shift_s_right, k.shift_s);
        const __m256i tp = shift_coord8(t16, k.shift_t_right, k.shift_t);
        const __m256i max_s = _mm256_cmpgt_epi32(_mm256_srai_epi32(sp, 3), k.sh_last);
        const __m256i max_t = _mm256_cmpgt_epi32(_mm256_srai_epi32(tp, 3), k.th_last);
        s = _mm256_sub_epi32(sp, k.sl8);
        t = _mm256_sub_epi32(tp, k.tl8);
        sfrac = _mm256_and_si256(s, splat(31));
        tfrac = _mm256_and_si256(t, splat(31));
        s = clamp8(s, k.clamp_s, max_s, k.clamp_diff_s, sfrac);
        t = clamp8(t, k.clamp_t, max_t, k.clamp_diff_t, tfrac);
        s1 = _mm256_add_epi32(s, k.s1_step);
        t1 = _mm256_add_epi32(t, splat(1));
        if (k.mask_s) {
            s = wrap8(s, k.mirror_s, k.mirror_shift_s, k.mask_bits_s);
            s1 = wrap8(s1, k.mirror_s, k.mirror_shift_s, k.mask_bits_s);
        }
        if (k.mask_t) {
            t = wrap8(t, k.mirror_t, k.mirror_shift_t, k.mask_bits_t);
            t1 = wrap8(t1, k.mirror_t, k.mirror_shift_t, k.mask_bits_t);
        }
    }
};

// TMEM elements of the 16-bit texels of a row t of eight pixels (texel_run_detail::element_row4).
struct element_row8 {
    __m256i half, flip;
    element_row8(const tile8& k, __m256i t)
        : half(_mm256_slli_epi32(
              _mm256_add_epi32(_mm256_mullo_epi16(_mm256_and_si256(t, splat(0xff)), k.line), k.tmem), 2)),
          flip(_mm256_xor_si256(_mm256_slli_epi32(_mm256_and_si256(t, splat(1)), 1), splat(1)))
    {
    }
    __m256i at(__m256i s) const
    {
        return _mm256_and_si256(_mm256_xor_si256(_mm256_add_epi32(half, s), flip), splat(0x7ff));
    }
};

// The weight of each of four pixels (32-bit lanes 4h..4h+3 of w) in the four
// 16-bit lanes of its texel.
__m256i weight_lanes(__m256i w, int32_t h)
{
    const __m256i at = h ? _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7) : _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i pairs = _mm256_permutevar8x32_epi32(w, at);
    return _mm256_or_si256(pairs, _mm256_slli_epi32(pairs, 16));
}

// texel_lanes_filter3 of eight pixels outside the mid-texel average, to
// out[0..7], four pixels to a register (texel_run_detail::filter3_quad16).
[[gnu::always_inline]] inline void filter3_oct16(const uint64_t* lanes, const tile8& k, const position8& q,
                                                 uint64_t* out)
{
    const element_row8 row_t(k, q.t), row_t1(k, q.t1);
    const __m256i e00 = row_t.at(q.s), e10 = row_t.at(q.s1), e01 = row_t1.at(q.s), e11 = row_t1.at(q.s1);
    // Below the diagonal the base (s, t) and beside it (s1, t) then (s, t1), on
    // or above it (s1, t1) and (s, t1) then (s1, t).
    const __m256i up = _mm256_cmpgt_epi32(_mm256_add_epi32(q.sfrac, q.tfrac), splat(31));
    alignas(32) int32_t base[8], ea[8], eb[8];
    store8(base, select(up, e11, e00));
    store8(ea, select(up, e01, e10));
    store8(eb, select(up, e10, e01));
    const __m256i wa = select(up, _mm256_sub_epi32(splat(32), q.sfrac), q.sfrac);
    const __m256i wb = select(up, _mm256_sub_epi32(splat(32), q.tfrac), q.tfrac);
    const __m256i bias = _mm256_set1_epi16(256), round = _mm256_set1_epi16(16);
    for (int32_t h = 0; h < 2; h++) {
        const int32_t l = 4 * h;
        auto texels = [&](const int32_t* element) {
            return _mm256_setr_epi64x(int64_t(lanes[element[l]]), int64_t(lanes[element[l + 1]]),
                                      int64_t(lanes[element[l + 2]]), int64_t(lanes[element[l + 3]]));
        };
        const __m256i b = texels(base), ca = texels(ea), cb = texels(eb);
        const __m256i wah = weight_lanes(wa, h), wbh = weight_lanes(wb, h);
        const __m256i pa = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_add_epi16(ca, bias), b), wah);
        const __m256i pb = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_add_epi16(cb, bias), b), wbh);
        const __m256i biased = _mm256_add_epi16(_mm256_add_epi16(pa, pb), round);
        const __m256i r = _mm256_sub_epi16(_mm256_add_epi16(b, _mm256_srli_epi16(biased, 5)),
                                           _mm256_slli_epi16(_mm256_add_epi16(wah, wbh), 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + l), r);
    }
}

// Eight consecutive accumulator values from a, in steps of d (wrapping).
__m256i steps8(int32_t a, int32_t d)
{
    return _mm256_add_epi32(splat(a), _mm256_mullo_epi32(splat(d), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

template <texel_source Src, bool Persp>
[[gnu::always_inline]] inline tex_pos run8(const texture_state& tx, bool mid_texel, const tile& tl,
                                           const texel_lane_tables& tables, tex_pos p, tex_pos d, int32_t count,
                                           uint64_t* out, bool point)
{
    if (mid_texel && !point)
        return texel_runs_sse2.run[int32_t(Src)][Persp](tx, mid_texel, tl, tables, p, d, count, out, point);
    // TMEM as lanes (the lane tables are those of RGBA 5551 or IA 88), made
    // again where written since.
    const int32_t kind = tables.high == texel_lanes_ia16_high;
    if ((tx.tmem_lanes_stale | tx.lanes_pending[kind]) != 0)
        texel_run_make_lanes(tx, kind);
    const uint64_t* lanes = tx.tmem_lanes[kind];
    const tile8 k(tl);
    __m256i s_acc = steps8(p.s, d.s), t_acc = steps8(p.t, d.t), w_acc = steps8(p.w, d.w);
    const __m256i s_step = splat(int32_t(8 * uint32_t(d.s))), t_step = splat(int32_t(8 * uint32_t(d.t)));
    const __m256i w_step = splat(int32_t(8 * uint32_t(d.w)));
    for (int32_t i = 0; i < count; i += 8) {
        // The plain divide's saturated coordinates are the signed 16-bit values.
        __m256i s16 = _mm256_srai_epi32(s_acc, 16), t16 = _mm256_srai_epi32(t_acc, 16);
        if constexpr (Persp)
            divide_persp8(s_acc, t_acc, w_acc, s16, t16);
        const position8 q(k, s16, t16);
        if (point) {
            alignas(32) int32_t e[8];
            store8(e, element_row8(k, q.t).at(q.s));
            const int32_t n = count - i < 8 ? count - i : 8;
            for (int32_t l = 0; l < n; l++)
                out[i + l] = lanes[e[l]];
        } else {
            // (All eight pixels: out has room for whole groups.)
            filter3_oct16(lanes, k, q, out + i);
        }
        s_acc = _mm256_add_epi32(s_acc, s_step);
        t_acc = _mm256_add_epi32(t_acc, t_step);
        w_acc = _mm256_add_epi32(w_acc, w_step);
    }
    return {int32_t(uint32_t(p.s) + uint32_t(count) * uint32_t(d.s)),
            int32_t(uint32_t(p.t) + uint32_t(count) * uint32_t(d.t)),
            int32_t(uint32_t(p.w) + uint32_t(count) * uint32_t(d.w))};
}

} // namespace

tex_pos texel_run_avx2_rgba16(const texture_state& tx, bool mid_texel, const tile& tl, const texel_lane_tables& tables,
                              tex_pos p, tex_pos d, int32_t count, uint64_t* out, bool point)
{
    return run8<texel_source::rgba16, false>(tx, mid_texel, tl, tables, p, d, count, out, point);
}
tex_pos texel_run_avx2_rgba16_persp(const texture_state& tx, bool mid_texel, const tile& tl,
                                    const texel_lane_tables& tables, tex_pos p, tex_pos d, int32_t count,
                                    uint64_t* out, bool point)
{
    return run8<texel_source::rgba16, true>(tx, mid_texel, tl, tables, p, d, count, out, point);
}
tex_pos texel_run_avx2_ia16(const texture_state& tx, bool mid_texel, const tile& tl, const texel_lane_tables& tables,
                            tex_pos p, tex_pos d, int32_t count, uint64_t* out, bool point)
{
    return run8<texel_source::ia16, false>(tx, mid_texel, tl, tables, p, d, count, out, point);
}
tex_pos texel_run_avx2_ia16_persp(const texture_state& tx, bool mid_texel, const tile& tl,
                                  const texel_lane_tables& tables, tex_pos p, tex_pos d, int32_t count, uint64_t* out,
                                  bool point)
{
    return run8<texel_source::ia16, true>(tx, mid_texel, tl, tables, p, d, count, out, point);
}
#endif
