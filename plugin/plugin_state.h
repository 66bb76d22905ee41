// The plugin layer's own state and the work behind the exports, kept in the core
// library so that tests can drive it without loading the shared object.
#pragma once
#include <mupen64plus/m64p_types.h>

// PluginStartup: false when already started (the first handle is kept).
bool plugin_startup(m64p_dynlib_handle core_library);
// PluginShutdown: false when not started.
bool plugin_shutdown();
bool plugin_started();
// The core library handle given to PluginStartup (null before).
m64p_dynlib_handle plugin_core_library();
// ProcessDList: warns once per process.
void plugin_process_dlist();
// RomOpen: fills the screen interface and the host services and starts the core.
void plugin_rom_open();
// ChangeWindow: toggles full screen through the presenter; nothing before the first RomOpen.
void plugin_change_window();

// SetRenderingCallback: the host's callback, called once per presented frame before the swap.
void plugin_set_rendering_callback(void (*callback)(int));
// ReadScreen2: the size of the shown picture (dest null), or its pixels as bottom-up RGB rows.
void plugin_read_screen(void* dest, int* width, int* height, int front);
// ResizeVideoOutput: the window manager resized the window.
void plugin_resize_video_output(int width, int height);

struct screen_interface;
// The presenter RomOpen hands to the core (the OpenGL presenter once it exists).
const screen_interface& plugin_screen_interface();
// The front end's settings, read at RomOpen before the screen opens: Video-General and
// the picture options go to the presenter, the rest into the pending configuration.
void plugin_load_settings();
