// The two video extensions quarnel-host can hand to the core: an offscreen OpenGL
// context (EGL, no display needed) and a real window (SDL2, loaded at run time).
#pragma once
#include <cstdint>
#include <vector>

#include <mupen64plus/m64p_types.h>

struct video_backend {
    m64p_video_extension_functions functions;
    // Reads the picture just drawn into the default framebuffer: RGBA bytes, top row first.
    bool (*read_picture)(std::vector<uint8_t>& rgba, int& width, int& height);
};

const video_backend& offscreen_video_backend();
const video_backend& window_video_backend();

// Supplied by the runner: called by the active video extension at every buffer swap,
// before the new picture is shown.
void host_on_swap();
// Supplied by the runner: the window was closed.
void host_on_window_closed();

// Reads the default framebuffer of the current context with the given loader.
using gl_loader = void* (*)(const char* name);
bool gl_read_default_framebuffer(gl_loader load, int width, int height, std::vector<uint8_t>& rgba);
