// Dither and noise state: the random seed and the generator slots.
#pragma once
#include "core/color.h"

#include <cstdint>

struct dither_state {
    int32_t placeholder_ = 0; // fields arrive with this block's implementation
};
