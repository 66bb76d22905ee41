/*
 * Supplies a table of six operations that do nothing, so callers can open, upload, present and
 * close without testing for a presenter; the full-screen query answers false whatever was set.
 */
#include "plugin/plugin_state.h"
#include "screen/screen_interface.h"

namespace {
void open_none() {}
void present_none() {}
void upload_none(const uint32_t*, int32_t, int32_t, int32_t, int32_t) {}
void set_fullscreen_none(bool) {}
bool get_fullscreen_none() { return false; }
void close_none() {}
const screen_interface null_screen = {open_none, present_none, upload_none, set_fullscreen_none,
                                      get_fullscreen_none, close_none};
} // namespace

// Until the OpenGL presenter exists the plugin presents nothing.
const screen_interface& plugin_screen_interface() { return null_screen; }
