// The per-pixel working values that the pipeline stages hand to each other
// inside one worker: texels, shade, combiner and blender results, memory colour.
// Combiner input references point at these fields.
#pragma once
#include "core/color.h"

#include <cstdint>

struct pixel_values {
    color texel0_color;
    color texel1_color;
    color next_texel_color;
    color shade_color;
    color combined_color;
    color pixel_color;
    color memory_color;
    color pre_memory_color;
    color blended_pixel_color;
    int32_t key_alpha = 0;
    int32_t lod_frac = 0;
    int32_t noise = 0;
    // (k4, k5 and prim_lod_frac are referenced by the combiner in render_regs.)
};
