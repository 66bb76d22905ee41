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

// One input of a cycle as the four lanes (r, g, b, alpha) of an SSE2 register
// read it: the sixteen bytes at rgb (a colour's red, or a constant colour), or
// for a broadcast multiplier (combiner_lane_broadcast_c) the value at rgb in
// every lane; then the alpha lane's low halfword from alpha. The combiner
// keeps only the low nine bits of an input, so the bits above them do not matter.
struct combiner_lane_input {
    const int32_t* rgb = nullptr;
    const int32_t* alpha = nullptr;
};

enum combiner_lane_term : int32_t {
    combiner_lane_sub_b = 1,       // B (colour or alpha) is other than the constant zero
    combiner_lane_product = 2,     // so is C: (A - B) * C counts
    combiner_lane_adder = 4,       // so is D
    combiner_lane_broadcast_c = 8, // C's r, g and b are one value (an alpha, a LOD fraction, K5)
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
    // The same inputs as lanes, resolved with the references: set when the
    // cycle can be evaluated in lanes (every input but C is a colour or a
    // constant; sub A noise and sub B K4 are left to the scalar evaluation).
    int32_t lanes = 0;
    int32_t lane_terms = 0; // combiner_lane_term bits
    combiner_lane_input lane_a, lane_b, lane_c, lane_d;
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
