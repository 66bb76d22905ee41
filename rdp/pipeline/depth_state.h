// Depth and coverage state: the coverage buffer of the line being drawn and the
// depth slope that the current span-renderer call works with.
#pragma once
#include <cstdint>

struct depth_state {
    // Coverage mask (8 samples) of every pixel of the current line, pixel x at index x.
    uint8_t coverage_buffer[1024] = {};
    // The depth slope in force for this renderer call: the walker's dzpix, or
    // prim_delta_z when the depth comes from the primitive (a power of two or 3).
    uint32_t dzpix = 0;
    // dz_compress(dzpix): the 4-bit slope code stored with every depth written.
    uint32_t dz_pix_enc = 0;

    // What the depth test derives from dzpix alone, remade when dzpix changes
    // (depth_use_slope). slope_tables_for is the dzpix they belong to (~0: none).
    uint32_t slope_tables_for = ~0u;
    // (exponent of the stored depth << 4 | its slope code) -> 8 x the compare slope.
    uint32_t compare_slope8[128] = {};
    // Stored slope code -> the blender's weight shifts a and b against dz_pix_enc.
    int32_t weight_shifts[16][2] = {};
};
