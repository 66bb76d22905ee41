// The edge walker's records: its input, the per-scanline spans and the
// per-primitive derivatives.
#pragma once
#include <cstdint>

// 44 words in the layout of the full Shade_Texture_Z_Buffer_Triangle command.
struct edge_input {
    uint32_t w[44];
};

struct span {
    int32_t xend;
    int32_t xstart;
    int32_t xstart_unclipped;
    int32_t valid;
    int32_t r, g, b, a;
    int32_t s, t, w;
    int32_t z;
    int32_t major_x[4];
    int32_t minor_x[4];
    int32_t subline_invalid[4];
};

struct primitive_deltas {
    int32_t drdx, dgdx, dbdx, dadx, dsdx, dtdx, dwdx;
    int32_t dzdx;
    int32_t corr_drdx, corr_dgdx, corr_dbdx, corr_dadx;
    int32_t corr_drdy, corr_dgdy, corr_dbdy, corr_dady;
    int32_t corr_dzdx, corr_dzdy;
    int32_t dsdy, dtdy, dwdy;
    int32_t dzpix;
};

struct raster_state {
    span span_table[1024];
    primitive_deltas deltas;
    int32_t max_level;
};
