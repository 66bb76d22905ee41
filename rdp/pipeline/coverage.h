// Coverage: the eight sample points of a pixel and the per-line coverage masks.
//
// A pixel's samples lie on a 4 x 4 grid: sub-line j (0..3 from the top) holds
// columns 0 and 2 when j is even, columns 1 and 3 when it is odd; column c lies
// at x offset c/4. The 8-bit mask: sub-line 0 owns bits 7 (column 0) and 5
// (column 2), sub-line 1 bits 6 (column 1) and 4 (column 3), sub-line 2 bits 3
// and 1, sub-line 3 bits 2 and 0. Edge positions are in 1/8 pixel, so column c
// of pixel p sits at 8p + 2c.
#pragma once
#include "rdp/rdp_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

struct coverage_entry {
    uint8_t count;    // covered samples, 0..8
    uint8_t top_left; // bit 7 of the mask: sample (sub-line 0, column 0)
    uint8_t xoff;     // column of the first covered sample (0 when none)
    uint8_t yoff;     // sub-line of the first covered sample (0 when none)
};

// Mask -> count, top-left sample and first covered sample; shared, read-only.
extern coverage_entry coverage_lut[256];

// Builds coverage_lut; host thread, once (part of depth_build_tables).
void coverage_build_lut();

// The entry of a fully covered pixel (mask 0xff), as a constant.
inline constexpr coverage_entry full_coverage_entry{8, 1, 0, 0};

// Pixels lo..hi of a line, all fully covered (none when lo > hi).
struct coverage_full_run {
    int32_t lo = 0, hi = -1;
};

// Fills st.depth.coverage_buffer over the pixels of span line `line`, drawn
// rightwards when flip is 1. Masks are built with byte fills and at most two
// edge pixels per sub-line. Returns the pixels between the edge pixels of
// every sub-line, which keep the whole mask (a subset of the fully covered ones).
inline coverage_full_run compute_coverage(rdp_state& st, int32_t line, int32_t flip)
{
    const span& sp = st.raster.span_table[line & 1023];
    uint8_t* buf = st.depth.coverage_buffer;
    int32_t lo = flip ? sp.xstart : sp.xend;
    int32_t hi = flip ? sp.xend : sp.xstart;
    // The scissor keeps a line's pixels within 0..1023.
    if (lo < 0)
        lo = 0;
    if (hi > 1023)
        hi = 1023;
    if (hi < lo)
        return {};
    std::memset(buf + lo, 0xff, static_cast<size_t>(hi - lo + 1));
    coverage_full_run full{lo, hi};

    static constexpr uint8_t line_nibble[4] = {0xa, 0x5, 0xa, 0x5};
    static constexpr int nibble_shift[4] = {4, 4, 0, 0};
    for (int j = 0; j < 4; j++) {
        const uint8_t bits = static_cast<uint8_t>(line_nibble[j] << nibble_shift[j]);
        const uint8_t keep = static_cast<uint8_t>(~bits);
        if (sp.subline_invalid[j]) {
            for (int32_t x = lo; x <= hi; x++)
                buf[x] &= keep;
            full = {};
            continue;
        }
        int32_t lx = flip ? sp.major_x[j] : sp.minor_x[j];
        int32_t rx = flip ? sp.minor_x[j] : sp.major_x[j];
        // Edge values are 13-bit, so their pixels lie within 0..1023. The
        // sub-line has no sample left of pixel pl nor right of pixel pr (the
        // loops are mostly empty); the edge pixels take their part (both parts
        // when one pixel holds both edges, none when the edges cross). (An
        // edge pixel outside the line is written too, unread.)
        int32_t pl = (lx >> 3) & 1023;
        int32_t pr = (rx >> 3) & 1023;
        for (int32_t x = lo; x < pl; x++)
            buf[x] &= keep;
        for (int32_t x = pr + 1; x <= hi; x++)
            buf[x] &= keep;
        uint32_t left_part = (15u >> (((lx & 7) + 1) >> 1)) & line_nibble[j];
        uint32_t right_part = (0xf0u >> (((rx & 7) + 1) >> 1)) & line_nibble[j];
        if (pl == pr)
            left_part = right_part = left_part & right_part;
        else if (pl > pr)
            left_part = right_part = 0;
        buf[pl] = static_cast<uint8_t>((buf[pl] & keep) | (left_part << nibble_shift[j]));
        buf[pr] = static_cast<uint8_t>((buf[pr] & keep) | (right_part << nibble_shift[j]));
        full.lo = std::max(full.lo, pl + 1);
        full.hi = std::min(full.hi, pr - 1);
    }
    return full;
}

