// Dither and noise state: the worker's random generator and the two dither
// slots chosen by the pipeline configuration whenever the modes change. The
// combiner's noise input itself is pixel_values::noise.
#pragma once
#include <cstdint>

struct rdp_state;

// Writes the pixel's colour and alpha dither values (or leaves them as they are).
using dither_values_fn_t = void (*)(rdp_state& st, int32_t x, int32_t y, int32_t& color_dither, int32_t& alpha_dither);
// Dithers the blender's three 8-bit channels with the colour dither value.
using color_dither_fn_t = void (*)(int32_t& r, int32_t& g, int32_t& b, int32_t dither);

struct dither_state {
    int32_t random_seed = 1; // linear congruential generator, per worker, never reset
    dither_values_fn_t dither_values_fn = nullptr;
    color_dither_fn_t color_dither_fn = nullptr;
};
