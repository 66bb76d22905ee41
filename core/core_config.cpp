/*
 * A one-place slot for the next configuration: setting it again before it is taken overwrites the
 * waiting one, so only the latest reaches g_core_config.
 */
#include "core/core_config.h"

#include "core/config_internal.h"

core_config g_core_config;

namespace {
bool pending_filled = false;
core_config pending_config;
} // namespace

void core_set_pending_config(const core_config& config)
{
    pending_config = config;
    pending_filled = true;
}

bool core_has_pending_config() { return pending_filled; }

bool core_take_pending_config(core_config* out)
{
    // On an empty slot *out keeps what the caller had in it.
    if (!pending_filled)
        return false;
    *out = pending_config;
    pending_filled = false;
    return true;
}
