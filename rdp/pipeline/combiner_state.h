// Colour combiner state: the selector codes and the resolved input references.
#pragma once
#include "core/color.h"

#include <cstdint>

struct combiner_state {
    int32_t placeholder_ = 0; // fields arrive with this block's implementation
};
