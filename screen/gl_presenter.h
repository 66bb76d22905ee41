// The OpenGL 3.3 core presenter: shows the video interface's picture in the host's
// window, placed by the picture options (by default stretched over the whole 640 x 480
// window with nearest-neighbour sampling), calls the host's render callback before
// every buffer swap and reads the shown picture back for the host's screenshots.
#pragma once
#include "screen/presenter_settings.h"

struct screen_interface;

// The presenter's six operations (also what plugin_screen_interface hands out).
const screen_interface& gl_presenter();

// The settings for the next opening (window) and the next frame (picture options).
void gl_presenter_configure(const presenter_settings& settings);
const presenter_settings& gl_presenter_settings();

// The host's callback, called once per presented frame after the picture is drawn and
// before the buffers swap, with the context current; null for none.
void gl_presenter_set_render_callback(void (*callback)(int));

// The window was resized to width x height (by the window manager): the window is
// made that size and the picture placed anew. Ignored in full screen.
void gl_presenter_resize(int width, int height);

// With dest null: the size of the picture as shown. Otherwise fills dest with it as
// 24-bit RGB rows, bottom row first, from the back buffer (front: the front buffer).
void gl_presenter_read_screen(void* dest, int* width, int* height, int front);
