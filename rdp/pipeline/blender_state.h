// Blender state: the resolved inputs of both blender cycles, the flags derived
// from the blender fields, and the depth-dependent weight shifts.
#pragma once
#include "core/color.h"

#include <cstdint>

// One blender cycle mixes 1a x 1b + 2a x 2b. Each input refers to a colour or
// a 32-bit value in the worker's state (or a shared constant), read at every
// blend; of a colour the cycle reads r, g and b.
struct blender_inputs {
    const color* color_1a = nullptr;
    const int32_t* alpha_1b = nullptr;
    const color* color_2a = nullptr;
    const int32_t* alpha_2b = nullptr;
};

struct blender_state {
    blender_inputs inputs[2];   // cycle 0 and cycle 1
    int32_t inv_pixel_alpha = 0; // 255 minus the cycle's 1b alpha, set at each blend

    // Derived from the blender fields and cycle_type by blender_derive_flags.
    int32_t opaque_shortcut0 = 0; // cycle 0 mixes pixel alpha against its inverse
    int32_t opaque_shortcut1 = 0;
    int32_t memory_alpha_b0 = 0;  // cycle 0's 2b weight is the stored alpha
    int32_t memory_alpha_b1 = 0;
    int32_t depth_shift_now = 0;  // the depth test sets shift_a / shift_b
    int32_t depth_shift_prev = 0; // the depth test sets prev_shift_a / prev_shift_b

    // Weight shifts (0..4), carried from pixel to pixel and primitive to primitive.
    int32_t shift_a = 0, shift_b = 0;           // current pixel
    int32_t prev_shift_a = 0, prev_shift_b = 0; // two-cycle cycle 0, against the previous pixel's depth
    int32_t prev_dz_mem = 0; // slope code the previous pixel found in the depth buffer (15 without depth test)
};
