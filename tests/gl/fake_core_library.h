// The test executable plays the Mupen64Plus core library: it exports the eleven
// VidExt_* functions (found through dlopen(nullptr)), backed by the headless EGL
// video extension, and records how the presenter calls them.
#pragma once
#include <set>
#include <string>
#include <vector>

struct fake_core_record {
    // One entry per call, e.g. "Init", "GL_SetAttribute 13 0", "SetVideoMode 640 480 0 2 1".
    std::vector<std::string> calls;
    // Every name asked of VidExt_GL_GetProcAddress, in order.
    std::vector<std::string> gl_names;
    // Names VidExt_GL_GetProcAddress pretends not to know.
    std::set<std::string> hidden_gl_names;
};

fake_core_record& fake_core();
