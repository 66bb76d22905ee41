// A headless stand-in for Mupen64Plus's video extension: an OpenGL context on EGL's
// surfaceless platform (Mesa, llvmpipe when LIBGL_ALWAYS_SOFTWARE is set; no display
// server) whose "window" is a pbuffer. Every buffer swap reads the window back, so
// tests and the headless runner see exactly the frame a plugin presented.
//
// Two layers, both for one process-wide context used from one thread:
// - egl_offscreen_*: create a context for w x h, make it current, look up GL
//   functions, read the window back, destroy it.
// - egl_vidext_*: the video-extension functions with the host's signatures, built on
//   the first layer; egl_vidext_functions() fills the table for CoreOverrideVidExt.
#pragma once
#include <mupen64plus/m64p_types.h>

#include <cstdint>
#include <string>
#include <vector>

// What the context is asked for (the GL attributes a plugin sets before the video mode).
struct egl_context_request {
    int major = 1; // 1.0 compatibility: whatever the driver offers
    int minor = 0;
    m64p_GLContextType profile = M64P_GL_CONTEXT_PROFILE_COMPATIBILITY;
    int red_bits = 8, green_bits = 8, blue_bits = 8, alpha_bits = 8;
    int depth_bits = 24;
};

// Creates the context and a width x height window and makes them current. With a
// context already there only the window is made anew at the new size (the request is
// then ignored). On failure returns false and says why in *error.
bool egl_offscreen_create(int width, int height, const egl_context_request& request, std::string* error);
bool egl_offscreen_exists();
// Makes the context current on the calling thread.
bool egl_offscreen_make_current();
// Any GL or EGL function by name (null when unknown).
void* egl_offscreen_get_proc_address(const char* name);
int egl_offscreen_width();
int egl_offscreen_height();
// Reads the window (the default framebuffer, whatever framebuffer is bound) into
// pixels: width x height words 0x00RRGGBB, top row first.
void egl_offscreen_read(std::vector<uint32_t>& pixels);
// Destroys the window, the context and the display connection.
void egl_offscreen_destroy();

// One presented frame as read back at a swap.
struct egl_frame {
    int width = 0;
    int height = 0;
    const uint32_t* pixels = nullptr; // width x height words 0x00RRGGBB, top row first
    uint64_t number = 0;              // 1 for the first swap after egl_vidext_init
};
// Called at every swap after the read-back (on the thread that swaps).
using egl_swap_hook = void (*)(const egl_frame& frame, void* user);
void egl_vidext_set_swap_hook(egl_swap_hook hook, void* user);
// The frame read back at the latest swap (number 0 and no pixels before the first).
egl_frame egl_vidext_last_frame();
// Why the latest video-mode call failed (empty when it did not).
const std::string& egl_vidext_last_error();

// The video extension. Init connects to EGL and resets the attributes; SetVideoMode
// (with or without rate) creates the context from the attributes, or resizes the
// window; ResizeWindow resizes it; SwapBuffers reads the window back; Quit destroys
// everything. Fullscreen, caption and mode lists have nothing to act on and succeed
// (no modes, no rates). The default framebuffer is 0.
m64p_error egl_vidext_init();
m64p_error egl_vidext_quit();
m64p_error egl_vidext_list_modes(m64p_2d_size* sizes, int* count);
m64p_error egl_vidext_list_rates(m64p_2d_size size, int* count, int* rates);
m64p_error egl_vidext_set_video_mode(int width, int height, int bits_per_pixel, int mode, int flags);
m64p_error egl_vidext_set_video_mode_with_rate(int width, int height, int rate, int bits_per_pixel, int mode,
                                               int flags);
m64p_function egl_vidext_gl_get_proc_address(const char* name);
m64p_error egl_vidext_gl_set_attribute(m64p_GLattr attribute, int value);
m64p_error egl_vidext_gl_get_attribute(m64p_GLattr attribute, int* value);
m64p_error egl_vidext_gl_swap_buffers();
m64p_error egl_vidext_set_caption(const char* title);
m64p_error egl_vidext_toggle_fullscreen();
m64p_error egl_vidext_resize_window(int width, int height);
uint32_t egl_vidext_gl_get_default_framebuffer();

// All fourteen functions, for CoreOverrideVidExt.
m64p_video_extension_functions egl_vidext_functions();
