// The combiner's per-pixel work, expanded inline in the span renderers' pixel
// loops: the (A - B) * C + D cycles, the chroma key, the pixel alpha stage
// (coverage times alpha, alpha from coverage, alpha dither), the shade-alpha
// dither and the texel moves between the two cycles.
//
// Per pixel, after the texture stage, the shade and the dither values:
//   one-cycle:  combiner_1cycle(st, alpha_dither, coverage)
//   two-cycle:  combiner_2cycle(st, alpha_dither, coverage, compare_alpha)
// Results: st.px.combined_color, pixel_color (each component 0..255),
// key_alpha and shade_color.a (plus the moved texels in two-cycle mode).
//
// The unkeyed instances (the specialised renderers') evaluate a cycle whose
// inputs resolved to lanes in the four SSE2 lanes r, g, b, alpha at once; the
// scalar evaluation stays the reference, and takes the keyed modes and the
// cycles that read noise or K4.
#pragma once
#include "rdp/pipeline/combiner.h"
#include "rdp/rdp_state.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace combiner_detail {

// Every input travels on a 9-bit bus; the mask keeps the table lookups in range.
inline int32_t sext9(int32_t v) { return sext9_table[v & 0x1ff]; }
inline int32_t clamp9(int32_t v) { return clamp9_table[v & 0x1ff]; }
// A multiplier is sign-extended from bit 8 without the adders' table: its low
// nine bits moved to the top of the word and back with the sign.
inline int32_t multiplier(int32_t c)
{
    return static_cast<int32_t>(static_cast<uint32_t>(c) << 23) >> 23;
}

// (A - B) * C + D with rounding, masked by mask: 0x1ffff for colour (the 17-bit
// intermediate), none for alpha, which is shifted (arithmetically) before its mask.
inline int32_t channel(const int32_t* a, const int32_t* b, const int32_t* c, const int32_t* d, int32_t mask = 0x1ffff)
{
    return ((sext9(*a) - sext9(*b)) * multiplier(*c) + sext9(*d) * 256 + 0x80) & mask;
}

// Chroma-key distance of one channel: 16 * width minus the magnitude of the
// channel's 17-bit result, read as signed.
inline int32_t key_distance(int32_t result17, int32_t width)
{
    int32_t v = ((result17 & 0x1ffff) ^ 0x10000) - 0x10000;
    return width * 16 - (v < 0 ? -v : v);
}

// 255 turns into 256, so that full alpha times full coverage stays full.
inline int32_t stage_alpha(int32_t combined_alpha)
{
    int32_t p = clamp9(combined_alpha);
    return p == 255 ? 256 : p;
}

} // namespace combiner_detail

// One cycle's results: r, g, b 17-bit intermediates (before the shift by 8), a 9-bit.
struct combiner_result {
    int32_t r, g, b, a;
};

// Evaluates (A - B) * C + D for one cycle. All inputs are read before anything
// is written, so a cycle that selects combined_color sees the previous value.
inline combiner_result combiner_evaluate(const combiner_inputs& in)
{
    using namespace combiner_detail;
    combiner_result res;
    // A zero multiplier leaves only the adder; zero B and D only the product
    // (sext9 of zero is zero). The form's test on red covers all three.
    // The adder alone needs no sign: sext9(d) * 256 keeps d's low 9 bits in
    // the 17-bit mask.
    if (in.rgb_form == combiner_adder) {
        res.r = ((*in.rgb_d[0] & 0x1ff) << 8) | 0x80;
        res.g = ((*in.rgb_d[1] & 0x1ff) << 8) | 0x80;
        res.b = ((*in.rgb_d[2] & 0x1ff) << 8) | 0x80;
    } else if (in.rgb_form == combiner_product) {
        res.r = (sext9(*in.rgb_a[0]) * multiplier(*in.rgb_c[0]) + 0x80) & 0x1ffff;
        res.g = (sext9(*in.rgb_a[1]) * multiplier(*in.rgb_c[1]) + 0x80) & 0x1ffff;
        res.b = (sext9(*in.rgb_a[2]) * multiplier(*in.rgb_c[2]) + 0x80) & 0x1ffff;
    } else {
        res.r = channel(in.rgb_a[0], in.rgb_b[0], in.rgb_c[0], in.rgb_d[0]);
        res.g = channel(in.rgb_a[1], in.rgb_b[1], in.rgb_c[1], in.rgb_d[1]);
        res.b = channel(in.rgb_a[2], in.rgb_b[2], in.rgb_c[2], in.rgb_d[2]);
    }
    if (in.alpha_form == combiner_adder)
        res.a = *in.alpha_d & 0x1ff;
    else if (in.alpha_form == combiner_product)
        res.a = (((sext9(*in.alpha_a) * multiplier(*in.alpha_c) + 0x80)) >> 8) & 0x1ff;
    else
        res.a = (channel(in.alpha_a, in.alpha_b, in.alpha_c, in.alpha_d, ~0) >> 8) & 0x1ff;
    return res;
}

#if defined(__SSE2__)
// The same equation in the four lanes (r, g, b, alpha) of one register, for a
// cycle whose inputs resolved to lanes (combiner_inputs::lanes). Only the low
// nine bits of each input count, and of the sum only bits 8..16 (colour and
// alpha alike: the colour's 17-bit mask and alpha's shift-then-mask keep the
// same bits), so the arithmetic may wrap anywhere above them.
namespace combiner_lanes {

// (The lanes are loaded from and stored to colours: four int32_t one after another.)
static_assert(sizeof(color) == 16 && offsetof(color, a) == 12);

inline __m128i load(const combiner_lane_input& in)
{
    return _mm_insert_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in.rgb)), *in.alpha, 6);
}

inline __m128i load_broadcast(const combiner_lane_input& in)
{
    return _mm_insert_epi16(_mm_shuffle_epi32(_mm_cvtsi32_si128(*in.rgb), 0), *in.alpha, 6);
}

// sext9 of the low nine bits plus 0x80: the adders' 0x180..0x1ff wrap below zero.
inline __m128i sext9_biased(__m128i v)
{
    return _mm_and_si128(_mm_add_epi32(v, _mm_set1_epi32(0x80)), _mm_set1_epi32(0x1ff));
}

// The cycle's 9-bit results as sext9 values (0x180..0x1ff below zero).
//
// With a product the lanes hold 128 * ((A - B) * C + D * 256 + 0x80 + 0x8000),
// modulo 2^32, whose bits 15..23 are the result plus 0x80. The multiplier's
// low nine bits go to the top of its low halfword (its value times 128, sign
// at bit 15) and its high halfword is zero, so one multiply-add of halfwords
// forms the product; the difference of two sext9 values fits a halfword.
// Without one the result is D's low nine bits.
inline __m128i evaluate(const combiner_inputs& in)
{
    const int32_t terms = in.lane_terms;
    const __m128i bias = _mm_set1_epi32(0x80);
    if (!(terms & combiner_lane_product))
        return _mm_sub_epi32(sext9_biased(load(in.lane_d)), bias);
    __m128i diff = sext9_biased(load(in.lane_a));
    diff = _mm_sub_epi32(diff, (terms & combiner_lane_sub_b) ? sext9_biased(load(in.lane_b)) : bias);
    const __m128i c = (terms & combiner_lane_broadcast_c) ? load_broadcast(in.lane_c) : load(in.lane_c);
    __m128i s = _mm_madd_epi16(diff, _mm_srli_epi32(_mm_slli_epi32(c, 23), 16));
    s = _mm_add_epi32(s, _mm_set1_epi32((0x80 + 0x8000) << 7));
    if (terms & combiner_lane_adder)
        s = _mm_add_epi32(s, _mm_slli_epi32(load(in.lane_d), 15));
    return _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(s, 15), _mm_set1_epi32(0x1ff)), bias);
}

// combined_color: the 9-bit results.
inline void store_combined(pixel_values& px, __m128i u)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&px.combined_color), _mm_and_si128(u, _mm_set1_epi32(0x1ff)));
}

// pixel_color: clamp9 of the results (0x100..0x17f give 255, 0x180..0x1ff 0),
// the alpha as the stage alpha (255 turns into 256). The sext9 values lie in
// -128..383, so each halfword can be limited on its own.
inline void store_pixel(pixel_values& px, __m128i u)
{
    __m128i p = _mm_min_epi16(_mm_max_epi16(u, _mm_setzero_si128()), _mm_set1_epi32(255));
    p = _mm_sub_epi32(p, _mm_cmpeq_epi32(p, _mm_setr_epi32(-1, -1, -1, 255)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&px.pixel_color), p);
}

} // namespace combiner_lanes
#endif

// The chroma key from a cycle's three 17-bit colour results: the smallest
// channel distance, limited to 0..255.
inline int32_t chroma_key_alpha(const rdp_state& st, const combiner_result& res)
{
    using namespace combiner_detail;
    int32_t k = key_distance(res.r, st.regs.key_width.r);
    int32_t kg = key_distance(res.g, st.regs.key_width.g);
    int32_t kb = key_distance(res.b, st.regs.key_width.b);
    if (kg < k)
        k = kg;
    if (kb < k)
        k = kb;
    return k < 0 ? 0 : k > 255 ? 255 : k;
}

// The pixel alpha stage: pixel_color.a enters as the stage alpha (0..256) and
// leaves as 0..255; the coverage may be replaced by coverage times alpha.
// Unkeyed as for combiner_finish.
template <bool Unkeyed = false>
inline void combiner_pixel_alpha(rdp_state& st, int32_t alpha_dither, int32_t& coverage)
{
    pixel_values& px = st.px;
    uint32_t t = 0;
    if (st.modes.cvg_times_alpha) {
        t = (static_cast<uint32_t>(px.pixel_color.a) * static_cast<uint32_t>(coverage) + 4) >> 3;
        coverage = static_cast<int32_t>((t >> 5) & 0xf);
    }
    if (st.modes.alpha_cvg_select) {
        int32_t a = st.modes.cvg_times_alpha ? static_cast<int32_t>(t) : coverage << 5;
        px.pixel_color.a = a > 255 ? 255 : a;
    } else if (!Unkeyed && st.modes.key_en) {
        px.pixel_color.a = px.key_alpha;
    } else {
        px.pixel_color.a += alpha_dither;
        if (px.pixel_color.a & 0x100)
            px.pixel_color.a = 255;
    }
}

// The blender sees the shade alpha with the alpha dither added (the combiner
// has already read it).
inline void combiner_shade_alpha_dither(rdp_state& st, int32_t alpha_dither)
{
    st.px.shade_color.a += alpha_dither;
    if (st.px.shade_color.a & 0x100)
        st.px.shade_color.a = 255;
}

// Between the two cycles: cycle 1 reads the pixel's second texel as texel 0 and
// the next pixel's first texel as texel 1.
inline void combiner_move_texels(rdp_state& st)
{
    st.px.texel0_color = st.px.texel1_color;
    st.px.texel1_color = st.px.next_texel_color;
}

// The end of the last (or only) cycle from its sums res: pixel_color (through
// the chroma key when key_en is set), then the pixel alpha stage and the
// shade-alpha dither. Reads the cycle's sub A before it writes anything.
// Unkeyed: the caller knows that key_en is clear.
template <bool Unkeyed = false>
inline void combiner_finish(rdp_state& st, const combiner_inputs& in, const combiner_result& res,
                            int32_t alpha_dither, int32_t& coverage)
{
    using namespace combiner_detail;
    pixel_values& px = st.px;
    if (Unkeyed || !st.modes.key_en) {
        px.pixel_color.r = clamp9(res.r >> 8);
        px.pixel_color.g = clamp9(res.g >> 8);
        px.pixel_color.b = clamp9(res.b >> 8);
    } else {
        // The keyed colour passes unchanged: sub A as it stands before the cycle.
        const int32_t bypass_r = *in.rgb_a[0], bypass_g = *in.rgb_a[1], bypass_b = *in.rgb_a[2];
        px.key_alpha = chroma_key_alpha(st, res);
        px.pixel_color.r = clamp9(bypass_r);
        px.pixel_color.g = clamp9(bypass_g);
        px.pixel_color.b = clamp9(bypass_b);
    }
    px.combined_color.a = res.a;
    px.pixel_color.a = stage_alpha(res.a);
    px.combined_color.r = res.r >> 8;
    px.combined_color.g = res.g >> 8;
    px.combined_color.b = res.b >> 8;
    combiner_pixel_alpha<Unkeyed>(st, alpha_dither, coverage);
    combiner_shade_alpha_dither(st, alpha_dither);
}

#if defined(__SSE2__)
// combiner_finish, unkeyed, from the last cycle's results in lanes u (whose
// combined_color is stored already).
inline void combiner_lanes_finish(rdp_state& st, __m128i u, int32_t alpha_dither, int32_t& coverage)
{
    combiner_lanes::store_pixel(st.px, u);
    combiner_pixel_alpha<true>(st, alpha_dither, coverage);
    combiner_shade_alpha_dither(st, alpha_dither);
}
#endif

// The alpha that the two-cycle alpha compare tests: the pixel alpha stage
// applied to cycle 0's alpha, without its writes. key: key_en is set (the key
// alpha is worked out already).
inline int32_t combiner_compare_alpha(const rdp_state& st, int32_t combined_alpha, bool key, int32_t alpha_dither,
                                      int32_t coverage)
{
    using namespace combiner_detail;
    const int32_t p = stage_alpha(combined_alpha);
    uint32_t t = 0;
    if (st.modes.cvg_times_alpha)
        t = (static_cast<uint32_t>(p) * static_cast<uint32_t>(coverage) + 4) >> 3;
    if (st.modes.alpha_cvg_select) {
        const int32_t a = st.modes.cvg_times_alpha ? static_cast<int32_t>(t) : coverage << 5;
        return a > 255 ? 255 : a;
    }
    if (key)
        return st.px.key_alpha;
    const int32_t a = p + alpha_dither;
    return (a & 0x100) ? 255 : a;
}

// The last (or only) cycle: evaluates cycle 1's inputs and finishes the pixel.
template <bool Unkeyed = false>
inline void combiner_final_cycle(rdp_state& st, int32_t alpha_dither, int32_t& coverage)
{
    const combiner_inputs& in = st.comb.inputs[1];
#if defined(__SSE2__)
    if (Unkeyed && in.lanes) {
        const __m128i u = combiner_lanes::evaluate(in);
        combiner_lanes::store_combined(st.px, u);
        combiner_lanes_finish(st, u, alpha_dither, coverage);
        return;
    }
#endif
    combiner_finish<Unkeyed>(st, in, combiner_evaluate(in), alpha_dither, coverage);
}

// One-cycle mode: only cycle 1's settings, once per pixel. (Unkeyed as for
// combiner_finish, also in combiner_2cycle.)
template <bool Unkeyed = false>
inline void combiner_1cycle(rdp_state& st, int32_t alpha_dither, int32_t& coverage)
{
    combiner_final_cycle<Unkeyed>(st, alpha_dither, coverage);
}

// Two-cycle mode. compare_alpha (the alpha that the alpha compare tests) is
// written only when alpha_compare_en is set; the coverage is left alone there.
// A renderer whose second cycle reads neither texel and whose first cycle's
// texel is made anew at every pixel may leave move_texels false but at a
// line's last pixel (the texels then hold what every move would have left).
template <bool Unkeyed = false>
inline void combiner_2cycle(rdp_state& st, int32_t alpha_dither, int32_t& coverage, int32_t& compare_alpha,
                            bool move_texels = true)
{
    pixel_values& px = st.px;
    const combiner_inputs& in0 = st.comb.inputs[0];
    const combiner_inputs& in1 = st.comb.inputs[1];
#if defined(__SSE2__)
    if (Unkeyed && in0.lanes) {
        const __m128i u = combiner_lanes::evaluate(in0);
        combiner_lanes::store_combined(px, u);
        if (st.modes.alpha_compare_en)
            compare_alpha = combiner_compare_alpha(st, px.combined_color.a, false, alpha_dither, coverage);
        if (move_texels)
            combiner_move_texels(st);
        // D = COMBINED alone: cycle 0's results again.
        if (in1.passes_combined)
            combiner_lanes_finish(st, u, alpha_dither, coverage);
        else
            combiner_final_cycle<Unkeyed>(st, alpha_dither, coverage);
        return;
    }
#endif
    const bool key = !Unkeyed && st.modes.key_en;
    combiner_result res = combiner_evaluate(in0);
    px.combined_color.a = res.a;
    if (st.modes.alpha_compare_en) {
        if (key)
            px.key_alpha = chroma_key_alpha(st, res);
        compare_alpha = combiner_compare_alpha(st, res.a, key, alpha_dither, coverage);
    }
    px.combined_color.r = res.r >> 8;
    px.combined_color.g = res.g >> 8;
    px.combined_color.b = res.b >> 8;
    if (move_texels)
        combiner_move_texels(st);
    if (in1.passes_combined) {
        // D = COMBINED alone: cycle 0's 9-bit results with the rounding bits,
        // without reading them back.
        const combiner_result pass = {(res.r & 0x1ff00) | 0x80, (res.g & 0x1ff00) | 0x80, (res.b & 0x1ff00) | 0x80,
                                      res.a};
        combiner_finish<Unkeyed>(st, in1, pass, alpha_dither, coverage);
    } else {
        combiner_final_cycle<Unkeyed>(st, alpha_dither, coverage);
    }
}
