#include "plugin/plugin_state.h"

#include "core/lifecycle.h"
#include "plugin/host_services.h"
#include "plugin/messages.h"
#include "screen/screen_interface.h"

namespace {
bool started = false;
m64p_dynlib_handle core_library_handle = nullptr;
bool hle_warned = false;
bool screen_filled = false;
screen_interface rom_screen{};
} // namespace

bool plugin_startup(m64p_dynlib_handle core_library)
{
    if (started)
        return false;
    core_library_handle = core_library;
    started = true;
    return true;
}

bool plugin_shutdown()
{
    if (!started)
        return false;
    started = false;
    return true;
}

bool plugin_started() { return started; }

m64p_dynlib_handle plugin_core_library() { return core_library_handle; }

void plugin_process_dlist()
{
    if (hle_warned)
        return;
    hle_warned = true;
    msg_warning("Please disable 'Graphic HLE' in the plugin settings.");
}

void plugin_rom_open()
{
    rom_screen = plugin_screen_interface();
    screen_filled = true;
    core_config config{}; // the plugin layer hands the core the all-zero record
    core_init(config, &plugin_host_services(), &rom_screen);
    plugin_load_settings();
    // Nothing is in flight before the game's first command: the settings apply at once.
    core_apply_pending_config();
}

void plugin_change_window()
{
    if (!screen_filled || !rom_screen.screen_set_fullscreen || !rom_screen.screen_get_fullscreen)
        return;
    rom_screen.screen_set_fullscreen(!rom_screen.screen_get_fullscreen());
}
