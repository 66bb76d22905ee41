// A colour or texel value as it moves through the pixel pipeline: four signed
// 32-bit components, wide enough for the combiner's 9- and 17-bit intermediates.
#pragma once
#include <cstdint>

struct color {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    int32_t a = 0;
};
