// Colour combiner state: the selector codes of the last Set_Combine and the
// input references resolved from them, one set per combiner cycle.
#pragma once
#include "core/color.h"

#include <cstdint>

// The sixteen selector codes, exactly as decoded (suffix 0: cycle 0, suffix 1: cycle 1).
struct combine_modes {
    int32_t rgb_a0 = 0, rgb_b0 = 0, rgb_c0 = 0, rgb_d0 = 0;
    int32_t alpha_a0 = 0, alpha_b0 = 0, alpha_c0 = 0, alpha_d0 = 0;
    int32_t rgb_a1 = 0, rgb_b1 = 0, rgb_c1 = 0, rgb_d1 = 0;
    int32_t alpha_a1 = 0, alpha_b1 = 0, alpha_c1 = 0, alpha_d1 = 0;
};

// The resolved inputs of one cycle of (A - B) * C + D. Every reference points at
// a 32-bit value inside the worker's rdp_state or at one_color / zero_color, so
// an evaluation always reads the current value. RGB fields: red, green, blue.
struct combiner_inputs {
    const int32_t* rgb_a[3] = {};
    const int32_t* rgb_b[3] = {};
    const int32_t* rgb_c[3] = {};
    const int32_t* rgb_d[3] = {};
    const int32_t* alpha_a = nullptr;
    const int32_t* alpha_b = nullptr;
    const int32_t* alpha_c = nullptr;
    const int32_t* alpha_d = nullptr;
    // The shape of the RGB and the alpha sum, derived whenever the references
    // are resolved, so that the evaluation reads only what can change the result.
    int32_t rgb_form = 0, alpha_form = 0; // combiner_form
    // Set when the cycle is D = COMBINED alone (colour and alpha): its sums are
    // the previous cycle's with the rounding bits made anew.
    int32_t passes_combined = 0;
};

enum combiner_form : int32_t {
    combiner_general = 0, // (A - B) * C + D
    combiner_product = 1, // B and D the constant zero: A * C
    combiner_adder = 2,   // C the constant zero: D alone
};

struct combiner_state {
    combine_modes modes;
    combiner_inputs inputs[2];
    // 0 until the first Set_Combine: the power-on inputs (every reference at
    // one_color) cannot be expressed by selector codes, so re-resolving must
    // know whether the codes are meaningful.
    int32_t codes_loaded = 0;
};
