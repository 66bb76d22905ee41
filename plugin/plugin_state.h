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

struct screen_interface;
// The presenter RomOpen hands to the core (the OpenGL presenter once it exists).
const screen_interface& plugin_screen_interface();
// Hook for front-end settings read at RomOpen (placed into the pending configuration).
void plugin_load_settings();
