// Texture unit state: TMEM, the eight tile descriptors and the texture image.
#pragma once
#include "core/color.h"

#include <cstdint>

struct texture_state {
    int32_t placeholder_ = 0; // fields arrive with this block's implementation
};
