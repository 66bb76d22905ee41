#include "plugin/plugin_state.h"

#include "core/lifecycle.h"
#include "plugin/host_services.h"
#include "plugin/messages.h"
#include "screen/gl_presenter.h"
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
    // Read first: the window's settings are needed when the screen opens.
    plugin_load_settings();
    core_config config{}; // the plugin layer hands the core the default record
    core_init(config, &plugin_host_services(), &rom_screen);
    // Nothing is in flight before the game's first command: the settings apply at once.
    core_apply_pending_config();
}

void plugin_change_window()
{
    if (!screen_filled || !rom_screen.screen_set_fullscreen || !rom_screen.screen_get_fullscreen)
        return;
    rom_screen.screen_set_fullscreen(!rom_screen.screen_get_fullscreen());
}

void plugin_set_rendering_callback(void (*callback)(int)) { gl_presenter_set_render_callback(callback); }

void plugin_read_screen(void* dest, int* width, int* height, int front)
{
    gl_presenter_read_screen(dest, width, height, front);
}

void plugin_resize_video_output(int width, int height) { gl_presenter_resize(width, height); }
