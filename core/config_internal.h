// Core-internal access to the pending configuration slot.
#pragma once
#include "core/core_config.h"

// Empties the slot into *out; false when it was empty.
bool core_take_pending_config(core_config* out);
