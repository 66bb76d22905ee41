// The video hardware's four output filters: the coverage anti-alias filter and
// the dither restore filter, which run inside the pixel fetch, the divot filter
// (a median of three along the line) and the interpolation that resamples the
// framebuffer onto the output raster.
#pragma once
#include <cstdint>

// One fetched framebuffer pixel: 8-bit components and a coverage of 0..7.
struct vi_pixel {
    uint8_t r, g, b, cvg;
};

// Copies count halfwords from halfword index start on (start + count - 1 at
// most the last halfword of RDRAM) into out, reading whole words.
void vi_copy_halfwords(uint16_t* out, uint32_t start, uint32_t count);

// Entry 32 * h + l: +1 when l > h, -1 when l < h, 0 when equal.
extern int8_t vi_restore_sign[1024];
void vi_filter_build_tables();

// Blends a partly covered pixel towards its fully covered neighbours. The
// neighbours are found from origin (byte address), index (pixel index from the
// origin, low 24 bits used) and width (pixels per row, low 24 bits used); with
// row_repeat_state 1 the lower neighbours come from the centre's own row.
void vi_aa_filter16(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, uint32_t coverage,
                    uint32_t row_repeat_state);
// vi_aa_filter16 of the pixel at halfword c (origin and index added, no wrap),
// width already cut to 24 bits, when all six neighbours lie inside RDRAM.
void vi_aa_filter16_inside(vi_pixel& px, uint32_t c, uint32_t width, uint32_t coverage, uint32_t row_repeat_state);
// The same for 32-bit pixels: c is the word index.
void vi_aa_filter32_inside(vi_pixel& px, uint32_t c, uint32_t width, uint32_t coverage, uint32_t row_repeat_state);
void vi_aa_filter32(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, uint32_t coverage,
                    uint32_t row_repeat_state);

// Undoes the framebuffer dither of a fully covered pixel: every component steps
// one towards each of its eight neighbours' 5-bit values.
void vi_restore_filter16(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, uint32_t row_repeat_state);
void vi_restore_filter32(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, uint32_t row_repeat_state);
// vi_restore_filter16 on the pixels px[k] with need[k] set, of a run of count
// 16-bit pixels from index first on (at most 4096), reading each neighbour row once.
// The pixels with need set are as fetched: their colour is the one RDRAM holds
// at first + k (vi_fetch without the restore filter of a fully covered pixel).
// Rows of 5-bit channel planes that vi_restore_run16 built, kept for the next
// runs of the same thread: consecutive lines read the same rows again. Valid
// while RDRAM does not change; forget() whenever it may have.
struct vi_restore_rows {
    static constexpr uint32_t rows = 4, longest = 4096 + 2;
    struct row {
        uint32_t start = 0, length = 0; // first pixel (halfword index, or word index with bit 31 set); length 0: empty
        uint32_t used = 0;              // when it was last used, for replacement
        uint8_t plane[3][longest];      // r, g, b
    };
    row kept[rows];
    uint32_t clock = 0;
    void forget()
    {
        for (row& r : kept)
            r.length = 0;
    }
};
void vi_restore_run16(vi_pixel* px, const uint8_t* need, uint32_t origin, uint32_t first, uint32_t count,
                      uint32_t width, uint32_t row_repeat_state, vi_restore_rows* reuse = nullptr);
// The same for 32-bit pixels (vi_restore_filter32 on each).
void vi_restore_run32(vi_pixel* px, const uint8_t* need, uint32_t origin, uint32_t first, uint32_t count,
                      uint32_t width, uint32_t row_repeat_state, vi_restore_rows* reuse = nullptr);

// Median of three per component unless all three are fully covered; the
// coverage stays the centre's.
[[gnu::always_inline]] inline vi_pixel vi_divot_filter(const vi_pixel& centre, const vi_pixel& left, const vi_pixel& right)
{
    vi_pixel out = centre;
    if ((left.cvg & centre.cvg & right.cvg) == 7)
        return out;
    auto median = [](uint8_t a, uint8_t b, uint8_t c) -> uint8_t {
        if (a > b) {
            uint8_t t = a;
            a = b;
            b = t;
        }
        // a <= b
        return c <= a ? a : (c >= b ? b : c);
    };
    out.r = median(left.r, centre.r, right.r);
    out.g = median(left.g, centre.g, right.g);
    out.b = median(left.b, centre.b, right.b);
    return out;
}

// Bilinear step between two components with a 5-bit fraction.
[[gnu::always_inline]] inline uint32_t vi_lerp(uint32_t a, uint32_t b, uint32_t f)
{
    int32_t ia = static_cast<int32_t>(a);
    return static_cast<uint32_t>(ia + (((static_cast<int32_t>(b) - ia) * static_cast<int32_t>(f) + 16) >> 5)) & 0xff;
}

// Resamples the four neighbouring pixels at (sx, sy), (sx + 1, sy), (sx, sy + 1),
// (sx + 1, sy + 1) with fractions 0..31.
[[gnu::always_inline]] inline void vi_interpolate(const vi_pixel& c00, const vi_pixel& c10, const vi_pixel& c01, const vi_pixel& c11,
                           uint32_t xfrac, uint32_t yfrac, uint32_t& r, uint32_t& g, uint32_t& b)
{
    uint32_t r0 = c00.r, g0 = c00.g, b0 = c00.b;
    uint32_t r1 = c10.r, g1 = c10.g, b1 = c10.b;
    if (yfrac != 0) {
        r0 = vi_lerp(r0, c01.r, yfrac);
        g0 = vi_lerp(g0, c01.g, yfrac);
        b0 = vi_lerp(b0, c01.b, yfrac);
        r1 = vi_lerp(r1, c11.r, yfrac);
        g1 = vi_lerp(g1, c11.g, yfrac);
        b1 = vi_lerp(b1, c11.b, yfrac);
    }
    if (xfrac != 0) {
        r0 = vi_lerp(r0, r1, xfrac);
        g0 = vi_lerp(g0, g1, xfrac);
        b0 = vi_lerp(b0, b1, xfrac);
    }
    r = r0;
    g = g0;
    b = b0;
}
