// The VI's pixel fetch: reads one framebuffer pixel from RDRAM, takes its
// coverage from the hidden bits (16-bit) or the low byte (32-bit), and runs the
// anti-alias filter on partly covered pixels or the dither restore filter on
// fully covered ones.
#pragma once
#include "plugin/rdram.h"
#include "vi/vi_filter.h"

#include <cstdint>

// index counts pixels from the origin (32-bit unsigned, wraps); width is the
// framebuffer row length; row_repeat_state 0, 1 or 2.
void vi_fetch16(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, bool coverage_aa,
                bool dither_filter_enable, uint32_t row_repeat_state);
void vi_fetch32(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, bool coverage_aa,
                bool dither_filter_enable, uint32_t row_repeat_state);

// vi_fetch<false, false> of count pixels from index first on, into px[0 ..
// count); need[k] tells whether pixel k is left for the dither restore filter
// (dither_filter_enable and fully covered).
void vi_fetch_run16(vi_pixel* px, uint8_t* need, uint32_t origin, uint32_t first, uint32_t count, uint32_t width,
                    bool coverage_aa, bool dither_filter_enable, uint32_t row_repeat_state);
// The same for 32-bit pixels (vi_fetch<true, false>; need for vi_restore_run32).
void vi_fetch_run32(vi_pixel* px, uint8_t* need, uint32_t origin, uint32_t first, uint32_t count, uint32_t width,
                    bool coverage_aa, bool dither_filter_enable, uint32_t row_repeat_state);

// 16-bit RGBA 5551 to 8-bit components.
inline void vi_rgb_from16(vi_pixel& px, uint32_t p)
{
    px.r = static_cast<uint8_t>((p >> 8) & 0xf8);
    px.g = static_cast<uint8_t>((p >> 3) & 0xf8);
    px.b = static_cast<uint8_t>((p & 0x3e) << 2);
}

// 32-bit RGBA 8888 to 8-bit components.
inline void vi_rgb_from32(vi_pixel& px, uint32_t p)
{
    px.r = static_cast<uint8_t>(p >> 24);
    px.g = static_cast<uint8_t>((p >> 16) & 0xff);
    px.b = static_cast<uint8_t>((p >> 8) & 0xff);
}

// With restore false, a fully covered pixel is left for vi_restore_run16 or vi_restore_run32.
template <bool is32, bool restore = true>
[[gnu::always_inline]] inline void vi_fetch(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, bool coverage_aa,
                     bool dither_filter_enable, uint32_t row_repeat_state)
{
    uint32_t coverage;
    if constexpr (is32) {
        uint32_t p = rdram_read32(((origin >> 2) + index) & rdram_word_mask);
        coverage = coverage_aa ? (p >> 5) & 7 : 7;
        vi_rgb_from32(px, p);
    } else {
        uint32_t a = ((origin >> 1) + index) & rdram_halfword_mask;
        uint32_t p;
        if (coverage_aa) {
            uint8_t hidden;
            p = rdram_read16_hidden(a, &hidden);
            coverage = ((p & 1) << 2) | hidden;
        } else {
            p = rdram_read16(a);
            coverage = 7;
        }
        vi_rgb_from16(px, p);
    }
    px.cvg = static_cast<uint8_t>(coverage);
    if (coverage != 7) {
        if constexpr (is32)
            vi_aa_filter32(px, origin, index, width, coverage, row_repeat_state);
        else
            vi_aa_filter16(px, origin, index, width, coverage, row_repeat_state);
    } else if (restore && dither_filter_enable) {
        if constexpr (is32)
            vi_restore_filter32(px, origin, index, width, row_repeat_state);
        else
            vi_restore_filter16(px, origin, index, width, row_repeat_state);
    }
}
