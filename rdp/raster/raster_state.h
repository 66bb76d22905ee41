// The edge walker's records: its input, the per-scanline spans and the
// per-primitive derivatives.
#pragma once
#include <cstdint>

// 44 words in the layout of the full Shade_Texture_Z_Buffer_Triangle command:
// 0..7 edges, 8..23 shade, 24..39 texture, 40..43 depth.
struct edge_input {
    uint32_t w[44];
};

// One scanline as the walker leaves it for the span renderers.
struct span {
    int32_t xend;             // pixel where drawing ends (minor-edge side)
    int32_t xstart;           // pixel where drawing starts (major-edge side)
    int32_t xstart_unclipped; // major edge x on the latch sub-line before the scissor, signed 12-bit
    int32_t valid;            // 1 when this worker draws the line
    int32_t drawn;            // 1 when some worker draws the line (valid without the worker share)
    int32_t r, g, b, a;       // shade start values, 16.16 with the low 10 bits zero
    int32_t s, t, w;          // texture start values, same form
    int32_t z;                // depth start value, same form
    int32_t major_x[4];       // major edge on sub-lines 0..3, 1/8 pixel, after the scissor
    int32_t minor_x[4];       // minor edge, same form
    int32_t subline_invalid[4];
};

constexpr int32_t span_table_lines = 1024;

// Per-primitive derivatives, rewritten by every walk.
struct primitive_deltas {
    int32_t drdx, dgdx, dbdx, dadx, dsdx, dtdx, dwdx; // x derivatives, low 5 bits cleared
    int32_t dzdx;
    int32_t corr_drdx, corr_dgdx, corr_dbdx, corr_dadx; // bits 26..14 of the x derivatives, signed
    int32_t corr_drdy, corr_dgdy, corr_dbdy, corr_dady; // bits 26..14 of the y derivatives, signed
    int32_t corr_dzdx, corr_dzdy;                       // bits 31..10 of dzdx / dzdy, signed
    int32_t dsdy, dtdy, dwdy;                           // y derivatives, low 15 bits cleared
    int32_t dzpix;
};

struct raster_state {
    span span_table[span_table_lines];
    primitive_deltas deltas;
    int32_t max_level;
};
