// The shade colour at a pixel, from the span's 16.16 accumulators: the
// accumulator's integer part when the pixel is fully covered, else the value
// at its first covered sample, limited to 0..255 as the 9-bit bus does.
//
// A fully covered pixel's first sample is (0, 0), so the sample formula gives
// the integer part there too: ((acc >> 14) * 4) >> 4 is acc >> 16. The four
// components can therefore take one formula, which shade_quad works out in
// SSE2 lanes (r, g, b, a) for the specialised renderers.
#pragma once
#include "core/color.h"
#include "rdp/pipeline/combiner.h"
#include "rdp/pipeline/coverage.h"
#include "rdp/raster/raster_state.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One component: acc the accumulator, dcx and dcy the sample corrections of its
// x and y derivatives, (xoff, yoff) the first covered sample.
inline int32_t shade_at_pixel(int32_t acc, uint32_t coverage, int32_t xoff, int32_t yoff, int32_t dcx, int32_t dcy)
{
    int32_t v = coverage == 8 ? acc >> 16 : ((acc >> 14) * 4 + xoff * dcx + yoff * dcy) >> 4;
    return clamp9_table[v & 0x1ff];
}

// (The lanes are stored as a colour: four int32_t one after another.)
static_assert(sizeof(color) == 16 && offsetof(color, g) == 4 && offsetof(color, b) == 8 && offsetof(color, a) == 12);

// The shade of a line's pixels: the four accumulators stepped together, and
// the sample corrections of every first covered sample worked out once per
// renderer call.
struct shade_quad {
#if defined(__SSE2__)
    __m128i acc, step;
    __m128i correction[16]; // by xoff + 4 * yoff: xoff * dcx + yoff * dcy of each component

    explicit shade_quad(const primitive_deltas& pd, int32_t drdx, int32_t dgdx, int32_t dbdx, int32_t dadx)
        : acc(_mm_setzero_si128()), step(_mm_setr_epi32(drdx, dgdx, dbdx, dadx))
    {
        const __m128i dcx = _mm_setr_epi32(pd.corr_drdx, pd.corr_dgdx, pd.corr_dbdx, pd.corr_dadx);
        const __m128i dcy = _mm_setr_epi32(pd.corr_drdy, pd.corr_dgdy, pd.corr_dbdy, pd.corr_dady);
        __m128i row = _mm_setzero_si128();
        for (int32_t yoff = 0; yoff < 4; yoff++) {
            __m128i c = row;
            for (int32_t xoff = 0; xoff < 4; xoff++) {
                correction[xoff + 4 * yoff] = c;
                c = _mm_add_epi32(c, dcx);
            }
            row = _mm_add_epi32(row, dcy);
        }
    }
    void start(int32_t r, int32_t g, int32_t b, int32_t a) { acc = _mm_setr_epi32(r, g, b, a); }
    void next() { acc = _mm_add_epi32(acc, step); }
    // Writes the pixel's shade colour. Full: the pixel is fully covered (ce
    // is full_coverage_entry), whose value is the accumulator's integer part.
    template <bool Full = false>
    void at(const coverage_entry& ce, color& out) const
    {
        const __m128i v =
            Full ? _mm_srai_epi32(acc, 16)
                 : _mm_srai_epi32(
                       _mm_add_epi32(_mm_slli_epi32(_mm_srai_epi32(acc, 14), 2), correction[ce.xoff + 4 * ce.yoff]), 4);
        // clamp9: 0x000..0x0ff pass, 0x100..0x17f give 255, 0x180..0x1ff give 0.
        const __m128i zero = _mm_setzero_si128();
        const __m128i in_range = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0x100)), zero);
        const __m128i not_negative = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0x80)), zero);
        const __m128i low = _mm_and_si128(v, _mm_set1_epi32(0xff));
        const __m128i clamped = _mm_or_si128(
            _mm_and_si128(in_range, low), _mm_andnot_si128(in_range, _mm_and_si128(not_negative, _mm_set1_epi32(255))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out), clamped);
    }
#else
    int32_t r = 0, g = 0, b = 0, a = 0;
    int32_t dr, dg, db, da;
    const primitive_deltas& pd;
    explicit shade_quad(const primitive_deltas& d, int32_t drdx, int32_t dgdx, int32_t dbdx, int32_t dadx)
        : dr(drdx), dg(dgdx), db(dbdx), da(dadx), pd(d)
    {
    }
    void start(int32_t r0, int32_t g0, int32_t b0, int32_t a0)
    {
        r = r0;
        g = g0;
        b = b0;
        a = a0;
    }
    void next()
    {
        r = int32_t(uint32_t(r) + uint32_t(dr));
        g = int32_t(uint32_t(g) + uint32_t(dg));
        b = int32_t(uint32_t(b) + uint32_t(db));
        a = int32_t(uint32_t(a) + uint32_t(da));
    }
    template <bool Full = false>
    void at(const coverage_entry& ce, color& out) const
    {
        out.r = shade_at_pixel(r, ce.count, ce.xoff, ce.yoff, pd.corr_drdx, pd.corr_drdy);
        out.g = shade_at_pixel(g, ce.count, ce.xoff, ce.yoff, pd.corr_dgdx, pd.corr_dgdy);
        out.b = shade_at_pixel(b, ce.count, ce.xoff, ce.yoff, pd.corr_dbdx, pd.corr_dbdy);
        out.a = shade_at_pixel(a, ce.count, ce.xoff, ce.yoff, pd.corr_dadx, pd.corr_dady);
    }
#endif
};
