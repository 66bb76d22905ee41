// Offscreen video extension: an EGL surfaceless display with a pbuffer surface and an
// OpenGL core-profile context of the version the plugin asks for.
#include "video_ext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>

namespace {

EGLDisplay display = EGL_NO_DISPLAY;
EGLSurface surface = EGL_NO_SURFACE;
EGLContext context = EGL_NO_CONTEXT;
EGLConfig chosen_config = nullptr;
int surface_width = 0;
int surface_height = 0;
int gl_major = 3;
int gl_minor = 3;
int gl_profile = M64P_GL_CONTEXT_PROFILE_CORE;
int depth_bits = 0;

void* egl_loader(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

void destroy_surface()
{
    if (display == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != EGL_NO_SURFACE)
        eglDestroySurface(display, surface);
    surface = EGL_NO_SURFACE;
}

m64p_error offscreen_init()
{
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display)
        display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        std::fprintf(stderr, "quarnel-host: no EGL surfaceless display (is libegl-mesa0 installed?)\n");
        return M64ERR_SYSTEM_FAIL;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        std::fprintf(stderr, "quarnel-host: eglInitialize failed (0x%x)\n", eglGetError());
        display = EGL_NO_DISPLAY;
        return M64ERR_SYSTEM_FAIL;
    }
    return M64ERR_SUCCESS;
}

m64p_error offscreen_quit()
{
    if (display == EGL_NO_DISPLAY)
        return M64ERR_SUCCESS;
    destroy_surface();
    if (context != EGL_NO_CONTEXT)
        eglDestroyContext(display, context);
    context = EGL_NO_CONTEXT;
    eglTerminate(display);
    display = EGL_NO_DISPLAY;
    return M64ERR_SUCCESS;
}

m64p_error offscreen_list_modes(m64p_2d_size*, int* count)
{
    if (count)
        *count = 0;
    return M64ERR_UNSUPPORTED;
}

m64p_error offscreen_list_rates(m64p_2d_size, int* count, int*)
{
    if (count)
        *count = 0;
    return M64ERR_UNSUPPORTED;
}

bool create_surface(int width, int height)
{
    const EGLint pbuffer_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface = eglCreatePbufferSurface(display, chosen_config, pbuffer_attribs);
    if (surface == EGL_NO_SURFACE) {
        std::fprintf(stderr, "quarnel-host: eglCreatePbufferSurface failed (0x%x)\n", eglGetError());
        return false;
    }
    surface_width = width;
    surface_height = height;
    return eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
}

m64p_error offscreen_set_mode(int width, int height, int, int, int)
{
    if (display == EGL_NO_DISPLAY || width <= 0 || height <= 0)
        return M64ERR_INVALID_STATE;
    if (context == EGL_NO_CONTEXT) {
        const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                         EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                         EGL_DEPTH_SIZE, depth_bits, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, config_attribs, &chosen_config, 1, &count) || count < 1) {
            std::fprintf(stderr, "quarnel-host: no EGL configuration for an OpenGL pbuffer\n");
            return M64ERR_SYSTEM_FAIL;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            std::fprintf(stderr, "quarnel-host: EGL has no desktop OpenGL\n");
            return M64ERR_SYSTEM_FAIL;
        }
        const EGLint profile = gl_profile == M64P_GL_CONTEXT_PROFILE_COMPATIBILITY
                                   ? EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT
                                   : EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
        const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, gl_major, EGL_CONTEXT_MINOR_VERSION, gl_minor,
                                          EGL_CONTEXT_OPENGL_PROFILE_MASK, profile, EGL_NONE};
        context = eglCreateContext(display, chosen_config, EGL_NO_CONTEXT, context_attribs);
        if (context == EGL_NO_CONTEXT) {
            std::fprintf(stderr, "quarnel-host: cannot create an OpenGL %d.%d context (0x%x)\n", gl_major, gl_minor,
                         eglGetError());
            return M64ERR_SYSTEM_FAIL;
        }
    }
    destroy_surface();
    return create_surface(width, height) ? M64ERR_SUCCESS : M64ERR_SYSTEM_FAIL;
}

m64p_error offscreen_set_mode_with_rate(int width, int height, int, int bits, int mode, int flags)
{
    return offscreen_set_mode(width, height, bits, mode, flags);
}

m64p_function offscreen_get_proc(const char* name) { return eglGetProcAddress(name); }

m64p_error offscreen_set_attr(m64p_GLattr attr, int value)
{
    switch (attr) {
    case M64P_GL_CONTEXT_MAJOR_VERSION: gl_major = value; break;
    case M64P_GL_CONTEXT_MINOR_VERSION: gl_minor = value; break;
    case M64P_GL_CONTEXT_PROFILE_MASK: gl_profile = value; break;
    case M64P_GL_DEPTH_SIZE: depth_bits = value; break;
    default: break;
    }
    return M64ERR_SUCCESS;
}

m64p_error offscreen_get_attr(m64p_GLattr attr, int* value)
{
    if (!value)
        return M64ERR_INPUT_INVALID;
    switch (attr) {
    case M64P_GL_CONTEXT_MAJOR_VERSION: *value = gl_major; return M64ERR_SUCCESS;
    case M64P_GL_CONTEXT_MINOR_VERSION: *value = gl_minor; return M64ERR_SUCCESS;
    case M64P_GL_CONTEXT_PROFILE_MASK: *value = gl_profile; return M64ERR_SUCCESS;
    case M64P_GL_DOUBLEBUFFER: *value = 1; return M64ERR_SUCCESS;
    case M64P_GL_RED_SIZE:
    case M64P_GL_GREEN_SIZE:
    case M64P_GL_BLUE_SIZE:
    case M64P_GL_ALPHA_SIZE: *value = 8; return M64ERR_SUCCESS;
    case M64P_GL_DEPTH_SIZE: *value = depth_bits; return M64ERR_SUCCESS;
    default: return M64ERR_INPUT_INVALID;
    }
}

m64p_error offscreen_swap()
{
    host_on_swap();
    if (display != EGL_NO_DISPLAY && surface != EGL_NO_SURFACE)
        eglSwapBuffers(display, surface);
    return M64ERR_SUCCESS;
}

m64p_error offscreen_set_caption(const char*) { return M64ERR_SUCCESS; }
m64p_error offscreen_toggle_fullscreen() { return M64ERR_SUCCESS; }

m64p_error offscreen_resize(int width, int height)
{
    if (context == EGL_NO_CONTEXT || width <= 0 || height <= 0)
        return M64ERR_INVALID_STATE;
    destroy_surface();
    return create_surface(width, height) ? M64ERR_SUCCESS : M64ERR_SYSTEM_FAIL;
}

uint32_t offscreen_default_framebuffer() { return 0; }

bool offscreen_read_picture(std::vector<uint8_t>& rgba, int& width, int& height)
{
    if (surface == EGL_NO_SURFACE)
        return false;
    width = surface_width;
    height = surface_height;
    return gl_read_default_framebuffer(egl_loader, width, height, rgba);
}

const video_backend backend = {
    {14, offscreen_init, offscreen_quit, offscreen_list_modes, offscreen_list_rates, offscreen_set_mode,
     offscreen_set_mode_with_rate, offscreen_get_proc, offscreen_set_attr, offscreen_get_attr, offscreen_swap,
     offscreen_set_caption, offscreen_toggle_fullscreen, offscreen_resize, offscreen_default_framebuffer},
    offscreen_read_picture};

} // namespace

const video_backend& offscreen_video_backend() { return backend; }

bool gl_read_default_framebuffer(gl_loader load, int width, int height, std::vector<uint8_t>& rgba)
{
    auto get_integerv = reinterpret_cast<PFNGLGETINTEGERVPROC>(load("glGetIntegerv"));
    auto bind_framebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(load("glBindFramebuffer"));
    auto pixel_storei = reinterpret_cast<PFNGLPIXELSTOREIPROC>(load("glPixelStorei"));
    auto read_buffer = reinterpret_cast<PFNGLREADBUFFERPROC>(load("glReadBuffer"));
    auto read_pixels = reinterpret_cast<PFNGLREADPIXELSPROC>(load("glReadPixels"));
    auto finish = reinterpret_cast<PFNGLFINISHPROC>(load("glFinish"));
    if (!get_integerv || !bind_framebuffer || !pixel_storei || !read_buffer || !read_pixels || !finish)
        return false;
    GLint old_read_fb = 0, old_read_buffer = 0, old_pack = 4;
    get_integerv(GL_READ_FRAMEBUFFER_BINDING, &old_read_fb);
    bind_framebuffer(GL_READ_FRAMEBUFFER, 0);
    get_integerv(GL_READ_BUFFER, &old_read_buffer);
    get_integerv(GL_PACK_ALIGNMENT, &old_pack);
    read_buffer(GL_BACK);
    pixel_storei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> bottom_up(static_cast<size_t>(width) * height * 4);
    finish();
    read_pixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    pixel_storei(GL_PACK_ALIGNMENT, old_pack);
    read_buffer(static_cast<GLenum>(old_read_buffer));
    bind_framebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(old_read_fb));
    rgba.resize(bottom_up.size());
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; y++)
        std::copy_n(bottom_up.data() + (height - 1 - y) * row, row, rgba.data() + y * row);
    return true;
}
