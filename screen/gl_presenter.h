// The OpenGL 3.3 core presenter: shows the video interface's picture in the host's
// window, stretched over a fixed 640 x 480 viewport with nearest-neighbour sampling.
#pragma once

struct screen_interface;

// The presenter's six operations (also what plugin_screen_interface hands out).
const screen_interface& gl_presenter();
