// The blender: alpha compare, coverage test and the two blender cycles that mix
// the combiner's pixel with the framebuffer, blend or fog colour.
//
// Per pixel the span renderer calls, in order: z_compare (depth.h) or
// blend_setup_no_depth; alpha_compare; coverage_test; blender_1cycle or
// blender_2cycle (a rejected two-cycle pixel calls blender_2cycle_rejected);
// then the colour dither and fb_write. The stages are inline so that the
// renderer runs them without a call per stage.
#pragma once
#include "rdp/pipeline/dither.h"
#include "rdp/pipeline/pixel_modes.h"
#include "rdp/rdp_state.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The hardware divider: index (divisor << 11) | numerator (4 and 11 bits) ->
// 8-bit quotient. Shared, read-only after start-up.
extern uint8_t blend_div_table[0x8000];

// Points both cycles' inputs at the values the eight blender fields select.
// Called by Set_Other_Modes, render-state initialisation and rdp_state_clone.
void resolve_blender_inputs(rdp_state& st);
// Builds the divider table; host thread, once.
void blender_build_tables();
// Recomputes the blender's derived flags from the blender fields and
// cycle_type; part of the pipeline configuration, run before a primitive
// whenever the modes have changed.
void blender_derive_flags(rdp_state& st);

namespace blender_detail {

// Shift for a pixel with no depth test: the slope code alone sets the weight.
inline int32_t shift_without_depth(uint32_t dz_pix_enc)
{
    return dz_pix_enc < 11 ? 4 : 15 - static_cast<int32_t>(dz_pix_enc);
}

// The cycle's 5-bit weights a (for 1a) and b (for 2a, used as b + 1). With the
// stored alpha as weight 2b the depth-slope shifts (sa, sb) scale them (read
// only then).
inline void weights(blender_state& bl, const blender_inputs& in, int32_t memory_alpha, const int32_t& sa,
                    const int32_t& sb, int32_t& a, int32_t& b)
{
    int32_t w1b = *in.alpha_1b;
    bl.inv_pixel_alpha = (~w1b) & 0xff;
    a = w1b >> 3;
    b = *in.alpha_2b >> 3;
    if (memory_alpha) {
        a = (a >> sa) & 0x3c;
        b = (b >> sb) | 3;
    }
}

// The three weighted sums a * 1a + (b + 1) * 2a of a cycle (r, g, b).
inline void weighted_sums(const color& c1, const color& c2, int32_t a, int32_t b, int32_t& sr, int32_t& sg,
                          int32_t& sb)
{
    sr = a * c1.r + (b + 1) * c2.r;
    sg = a * c1.g + (b + 1) * c2.g;
    sb = a * c1.b + (b + 1) * c2.b;
}

#if defined(__SSE2__)
// The same sums in lanes r, g, b (lane 3 holds 0), for the renderers that
// take the lanes form. Colour channels (0..255) and weights (0..32) fit in
// halfwords: with each lane holding 1a's channel and 2a's side by side, and
// the weights so too, one multiply-add gives every lane's sum. The halfwords
// are gathered one by one, so that no read spans two earlier writes of a colour.
inline __m128i weighted_sums_lanes(const color& c1, const color& c2, int32_t a, int32_t b)
{
    __m128i x = _mm_cvtsi32_si128(c1.r);
    x = _mm_insert_epi16(x, c2.r, 1);
    x = _mm_insert_epi16(x, c1.g, 2);
    x = _mm_insert_epi16(x, c2.g, 3);
    x = _mm_insert_epi16(x, c1.b, 4);
    x = _mm_insert_epi16(x, c2.b, 5);
    const uint32_t w = static_cast<uint32_t>(a) | (static_cast<uint32_t>(b + 1) << 16);
    return _mm_madd_epi16(x, _mm_set1_epi32(static_cast<int32_t>(w)));
}

// Lanes r, g, b of v as three values.
inline void lanes_rgb(__m128i v, int32_t& r, int32_t& g, int32_t& b)
{
    r = _mm_cvtsi128_si32(v);
    g = _mm_cvtsi128_si32(_mm_srli_si128(v, 4));
    b = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
}
#endif

// A full blend of one cycle: through the divider, or a fixed shift with
// force_blend. Lanes: the sums in lanes (weighted_sums_lanes); Modes gives the
// modes (pixel_modes.h).
template <bool Lanes, typename Modes>
inline void full_blend(const rdp_state& st, const blender_inputs& in, int32_t a, int32_t b, int32_t& r,
                       int32_t& g, int32_t& bl)
{
    const Modes modes{st};
    int32_t sr, sg, sb;
#if defined(__SSE2__)
    if constexpr (Lanes) {
        const __m128i s = weighted_sums_lanes(*in.color_1a, *in.color_2a, a, b);
        if (modes.force_blend) {
            lanes_rgb(_mm_and_si128(_mm_srai_epi32(s, 5), _mm_set1_epi32(0xff)), r, g, bl);
            return;
        }
        lanes_rgb(s, sr, sg, sb);
    } else
#endif
    {
        weighted_sums(*in.color_1a, *in.color_2a, a, b, sr, sg, sb);
        if (modes.force_blend) {
            r = (sr >> 5) & 0xff;
            g = (sg >> 5) & 0xff;
            bl = (sb >> 5) & 0xff;
            return;
        }
    }
    int32_t divisor = ((a >> 2) + (b >> 2) + 1) << 11;
    r = blend_div_table[(divisor | ((sr >> 2) & 0x7ff)) & 0x7fff];
    g = blend_div_table[(divisor | ((sg >> 2) & 0x7ff)) & 0x7fff];
    bl = blend_div_table[(divisor | ((sb >> 2) & 0x7ff)) & 0x7fff];
}

// One blender cycle as the one-cycle blender runs it (also two-cycle cycle 1).
template <bool Lanes, typename Modes>
inline void cycle(rdp_state& st, const blender_inputs& in, int32_t opaque_shortcut, int32_t memory_alpha,
                  int32_t blend_en, uint32_t coverage_wrap, int32_t& r, int32_t& g, int32_t& b)
{
    if (st.modes.color_on_cvg && !coverage_wrap) {
        r = in.color_2a->r;
        g = in.color_2a->g;
        b = in.color_2a->b;
    } else if (blend_en && !(opaque_shortcut && st.px.pixel_color.a >= 255)) {
        int32_t wa, wb;
        weights(st.blend, in, memory_alpha, st.blend.shift_a, st.blend.shift_b, wa, wb);
        full_blend<Lanes, Modes>(st, in, wa, wb, r, g, b);
    } else {
        r = in.color_1a->r;
        g = in.color_1a->g;
        b = in.color_1a->b;
    }
}

} // namespace blender_detail

// Blend enable and coverage wrap of a pixel drawn without depth test; the
// weight shifts follow the primitive's slope code alone.
inline void blend_setup_no_depth(rdp_state& st, uint32_t dz_pix_enc, uint32_t coverage, uint32_t memory_coverage,
                                 int32_t& blend_en, uint32_t& coverage_wrap)
{
    coverage_wrap = (coverage + memory_coverage) & 8;
    blend_en = (st.modes.force_blend || (!coverage_wrap && st.modes.antialias_en)) ? 1 : 0;
    blender_state& bl = st.blend;
    if (bl.depth_shift_now) {
        bl.shift_a = 0;
        bl.shift_b = blender_detail::shift_without_depth(dz_pix_enc);
    }
    if (bl.depth_shift_prev) {
        bl.prev_shift_a = 0;
        bl.prev_shift_b = blender_detail::shift_without_depth(dz_pix_enc);
    }
    bl.prev_dz_mem = 15;
}

// The alpha compare on alpha (pixel_color.a in one-cycle mode, the combiner's
// compare alpha in two-cycle mode). With dither_alpha_en the threshold is the
// low 8 bits of a fresh random number: the worker's seed advances once per
// tested pixel.
inline bool alpha_compare(rdp_state& st, int32_t alpha)
{
    if (!st.modes.alpha_compare_en)
        return true;
    int32_t threshold = st.modes.dither_alpha_en ? (random_next(st) & 0xff) : st.regs.blend_color.a;
    return alpha >= threshold;
}

// The coverage test: with anti-aliasing any covered sample passes, without it
// only a covered top-left sample (coverage_lut's top_left) does. Modes gives
// the modes (pixel_modes.h).
template <typename Modes = pixel_modes_of_call>
inline bool coverage_test(const rdp_state& st, uint32_t coverage, uint32_t top_left)
{
    const Modes modes{st};
    return (modes.antialias_en ? coverage : top_left) != 0;
}

// One-cycle blend (cycle-0 inputs) -> r, g, b in 0..255. Lanes: the
// weighted sums in SSE2 lanes (the specialised renderers); the same bits as
// the scalar form. Modes gives the modes (pixel_modes.h).
template <bool Lanes = false, typename Modes = pixel_modes_of_call>
inline void blender_1cycle(rdp_state& st, int32_t blend_en, uint32_t coverage_wrap, int32_t& r, int32_t& g,
                           int32_t& b)
{
    blender_detail::cycle<Lanes, Modes>(st, st.blend.inputs[0], st.blend.opaque_shortcut0, st.blend.memory_alpha_b0,
                                 blend_en, coverage_wrap, r, g, b);
}

// Two-cycle blend -> r, g, b in 0..255. Cycle 0 always mixes, with the memory
// colour the previous pixel left and the previous pixel's depth shifts, and is
// never normalised by the divider; cycle 1 sees this pixel's memory colour and
// cycle 0's result. Lanes and Modes as for blender_1cycle.
template <bool Lanes = false, typename Modes = pixel_modes_of_call>
inline void blender_2cycle(rdp_state& st, int32_t blend_en, uint32_t coverage_wrap, int32_t& r, int32_t& g,
                           int32_t& b)
{
    blender_state& bl = st.blend;
    const blender_inputs& in0 = bl.inputs[0];
    int32_t wa, wb;
    blender_detail::weights(bl, in0, bl.memory_alpha_b0, bl.prev_shift_a, bl.prev_shift_b, wa, wb);
#if defined(__SSE2__)
    if constexpr (Lanes) {
        const __m128i s = blender_detail::weighted_sums_lanes(*in0.color_1a, *in0.color_2a, wa, wb);
        st.px.memory_color = st.px.pre_memory_color;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&st.px.blended_pixel_color),
                         _mm_and_si128(_mm_srai_epi32(s, 5), _mm_set1_epi32(0xff)));
        st.px.blended_pixel_color.a = st.px.pixel_color.a;
    } else
#endif
    {
        int32_t sr, sg, sb;
        blender_detail::weighted_sums(*in0.color_1a, *in0.color_2a, wa, wb, sr, sg, sb);
        st.px.memory_color = st.px.pre_memory_color;
        st.px.blended_pixel_color = color{(sr >> 5) & 0xff, (sg >> 5) & 0xff, (sb >> 5) & 0xff, st.px.pixel_color.a};
    }

    blender_detail::cycle<Lanes, Modes>(st, bl.inputs[1], bl.opaque_shortcut1, bl.memory_alpha_b1, blend_en, coverage_wrap,
                                 r, g, b);
}

// A two-cycle pixel rejected by the depth test, alpha compare or coverage test
// still moves this pixel's framebuffer colour into memory_color for the next.
inline void blender_2cycle_rejected(rdp_state& st) { st.px.memory_color = st.px.pre_memory_color; }
