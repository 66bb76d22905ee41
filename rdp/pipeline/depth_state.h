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
};
