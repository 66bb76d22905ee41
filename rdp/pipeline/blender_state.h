// Blender state: the resolved blender inputs, derived flags and weight shifts.
#pragma once
#include "core/color.h"

#include <cstdint>

struct blender_state {
    int32_t placeholder_ = 0; // fields arrive with this block's implementation
};
