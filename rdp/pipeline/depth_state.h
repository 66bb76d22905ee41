// Depth and coverage state: the coverage buffer and the depth stage's working values.
#pragma once
#include "core/color.h"

#include <cstdint>

struct depth_state {
    int32_t placeholder_ = 0; // fields arrive with this block's implementation
};
