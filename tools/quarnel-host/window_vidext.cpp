// Window video extension: a real window through SDL2, which the core already depends on.
// SDL2 is loaded at run time, so building needs no SDL2 headers; the few entry points
// and constants used here are part of SDL2's stable ABI.
#include "video_ext.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

namespace {

// SDL2 ABI values.
constexpr uint32_t sdl_init_video = 0x20;
constexpr uint32_t sdl_window_opengl = 0x2;
constexpr uint32_t sdl_window_shown = 0x4;
// Two bits: 0x1 is SDL2's plain fullscreen flag, so a test for this mode has to compare the whole
// value.
constexpr uint32_t sdl_window_fullscreen_desktop = 0x1001;
constexpr int sdl_windowpos_centered = 0x2FFF0000;
constexpr uint32_t sdl_event_quit = 0x100;
// The values are positions in SDL2's own attribute enumeration. The gaps are attributes not used
// here, so the list must not be renumbered.
enum sdl_gl_attr {
    sdl_gl_red_size = 0,
    sdl_gl_green_size = 1,
    sdl_gl_blue_size = 2,
    sdl_gl_alpha_size = 3,
    sdl_gl_buffer_size = 4,
    sdl_gl_doublebuffer = 5,
    sdl_gl_depth_size = 6,
    sdl_gl_multisamplebuffers = 13,
    sdl_gl_multisamplesamples = 14,
    sdl_gl_context_major_version = 17,
    sdl_gl_context_minor_version = 18,
    sdl_gl_context_profile_mask = 21,
};
constexpr int sdl_gl_context_profile_core = 0x1;
constexpr int sdl_gl_context_profile_compatibility = 0x2;
constexpr int sdl_gl_context_profile_es = 0x4;

// Entry points filled in by window_init. Windows and contexts are plain void pointers because
// SDL2's types are not declared here, and dlsym checks no signature, so each field must match the
// real function exactly.
struct sdl_api {
    int (*InitSubSystem)(uint32_t);
    void (*QuitSubSystem)(uint32_t);
    const char* (*GetError)();
    int (*GL_SetAttribute)(int, int);
    int (*GL_GetAttribute)(int, int*);
    void* (*CreateWindow)(const char*, int, int, int, int, uint32_t);
    void (*DestroyWindow)(void*);
    void (*SetWindowTitle)(void*, const char*);
    void (*SetWindowSize)(void*, int, int);
    int (*SetWindowFullscreen)(void*, uint32_t);
    uint32_t (*GetWindowFlags)(void*);
    void* (*GL_CreateContext)(void*);
    void (*GL_DeleteContext)(void*);
    int (*GL_MakeCurrent)(void*, void*);
    void (*GL_SwapWindow)(void*);
    int (*GL_SetSwapInterval)(int);
    void* (*GL_GetProcAddress)(const char*);
    void (*GL_GetDrawableSize)(void*, int*, int*);
    int (*PollEvent)(void*);
};

// Kept by window_quit, so a later window_init reuses the handle. The other functions test it
// before they call through the table without a window.
void* sdl_library = nullptr;
sdl_api sdl{};
// Null until window_set_mode creates it, and again after window_quit; most entry points refuse to
// work or do nothing while it is null.
void* window = nullptr;
void* gl_context = nullptr;

// F is deduced from the table field, so the address gets that field's signature. A missing symbol
// is named on stderr, and the false result ends the chain in window_init.
template <typename F> bool load(F& slot, const char* name)
{
    slot = reinterpret_cast<F>(dlsym(sdl_library, name));
    if (!slot)
        std::fprintf(stderr, "quarnel-host: SDL2 has no %s\n", name);
    return slot != nullptr;
}

// Gives -1 for an attribute without a counterpart. Callers must test for less than zero, since 0
// is a valid result (the red size).
int sdl_attr(m64p_GLattr attr)
{
    switch (attr) {
    case M64P_GL_DOUBLEBUFFER: return sdl_gl_doublebuffer;
    case M64P_GL_BUFFER_SIZE: return sdl_gl_buffer_size;
    case M64P_GL_DEPTH_SIZE: return sdl_gl_depth_size;
    case M64P_GL_RED_SIZE: return sdl_gl_red_size;
    case M64P_GL_GREEN_SIZE: return sdl_gl_green_size;
    case M64P_GL_BLUE_SIZE: return sdl_gl_blue_size;
    case M64P_GL_ALPHA_SIZE: return sdl_gl_alpha_size;
    case M64P_GL_MULTISAMPLEBUFFERS: return sdl_gl_multisamplebuffers;
    case M64P_GL_MULTISAMPLESAMPLES: return sdl_gl_multisamplesamples;
    case M64P_GL_CONTEXT_MAJOR_VERSION: return sdl_gl_context_major_version;
    case M64P_GL_CONTEXT_MINOR_VERSION: return sdl_gl_context_minor_version;
    case M64P_GL_CONTEXT_PROFILE_MASK: return sdl_gl_context_profile_mask;
    default: return -1;
    }
}

m64p_error window_init()
{
    // RTLD_GLOBAL lets libraries loaded later resolve their SDL2 symbols from this copy.
    if (!sdl_library)
        sdl_library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!sdl_library) {
        std::fprintf(stderr, "quarnel-host: --window needs SDL2 (libSDL2-2.0.so.0): %s\n", dlerror());
        return M64ERR_SYSTEM_FAIL;
    }
    // The chain stops at the first missing function, so only that one is reported.
    bool ok = load(sdl.InitSubSystem, "SDL_InitSubSystem") && load(sdl.QuitSubSystem, "SDL_QuitSubSystem") &&
              load(sdl.GetError, "SDL_GetError") && load(sdl.GL_SetAttribute, "SDL_GL_SetAttribute") &&
              load(sdl.GL_GetAttribute, "SDL_GL_GetAttribute") && load(sdl.CreateWindow, "SDL_CreateWindow") &&
              load(sdl.DestroyWindow, "SDL_DestroyWindow") && load(sdl.SetWindowTitle, "SDL_SetWindowTitle") &&
              load(sdl.SetWindowSize, "SDL_SetWindowSize") &&
              load(sdl.SetWindowFullscreen, "SDL_SetWindowFullscreen") &&
              load(sdl.GetWindowFlags, "SDL_GetWindowFlags") && load(sdl.GL_CreateContext, "SDL_GL_CreateContext") &&
              load(sdl.GL_DeleteContext, "SDL_GL_DeleteContext") && load(sdl.GL_MakeCurrent, "SDL_GL_MakeCurrent") &&
              load(sdl.GL_SwapWindow, "SDL_GL_SwapWindow") &&
              load(sdl.GL_SetSwapInterval, "SDL_GL_SetSwapInterval") &&
              load(sdl.GL_GetProcAddress, "SDL_GL_GetProcAddress") &&
              load(sdl.GL_GetDrawableSize, "SDL_GL_GetDrawableSize") && load(sdl.PollEvent, "SDL_PollEvent");
    if (!ok)
        return M64ERR_SYSTEM_FAIL;
    // Comes after the table is complete, as it already calls through it. SDL2 counts these calls
    // per subsystem; window_quit makes the matching QuitSubSystem call.
    if (sdl.InitSubSystem(sdl_init_video) != 0) {
        std::fprintf(stderr, "quarnel-host: cannot open a window: %s\n", sdl.GetError());
        return M64ERR_SYSTEM_FAIL;
    }
    return M64ERR_SUCCESS;
}

m64p_error window_quit()
{
    if (!sdl_library)
        return M64ERR_SUCCESS;
    // The context goes before the window it draws into. Both pointers are then cleared, so another
    // call cannot delete them twice and the next window_set_mode creates new ones.
    if (gl_context)
        sdl.GL_DeleteContext(gl_context);
    if (window)
        sdl.DestroyWindow(window);
    gl_context = nullptr;
    window = nullptr;
    sdl.QuitSubSystem(sdl_init_video);
    return M64ERR_SUCCESS;
}

m64p_error window_list_modes(m64p_2d_size*, int* count)
{
    // A zero count keeps a caller that overlooks the error from reading entries that were never
    // filled in.
    if (count)
        *count = 0;
    return M64ERR_UNSUPPORTED;
}

m64p_error window_list_rates(m64p_2d_size, int* count, int*)
{
    if (count)
        *count = 0;
    return M64ERR_UNSUPPORTED;
}

// The first call creates the window and its context; later calls only resize it, so the context
// and its GL objects survive. SDL2 reads the GL attributes at creation, so window_set_attr has to
// come before the first call. The fullscreen mode also counts only then.
m64p_error window_set_mode(int width, int height, int, int mode, int)
{
    if (!sdl_library || width <= 0 || height <= 0)
        return M64ERR_INVALID_STATE;
    if (!window) {
        uint32_t flags = sdl_window_opengl | sdl_window_shown;
        if (mode == M64VIDEO_FULLSCREEN)
            flags |= sdl_window_fullscreen_desktop;
        window = sdl.CreateWindow("Quarnel", sdl_windowpos_centered, sdl_windowpos_centered, width, height, flags);
        if (!window) {
            std::fprintf(stderr, "quarnel-host: cannot open a window: %s\n", sdl.GetError());
            return M64ERR_SYSTEM_FAIL;
        }
        gl_context = sdl.GL_CreateContext(window);
        if (!gl_context) {
            std::fprintf(stderr, "quarnel-host: cannot create an OpenGL context: %s\n", sdl.GetError());
            return M64ERR_SYSTEM_FAIL;
        }
        // Needs a current context, which GL_CreateContext has just provided. The result is not
        // checked, so a driver that refuses to wait for the display does not fail the call.
        sdl.GL_SetSwapInterval(1);
    } else {
        sdl.SetWindowSize(window, width, height);
    }
    // Repeated after a resize as well, so the context is current on whichever thread set the mode.
    return sdl.GL_MakeCurrent(window, gl_context) == 0 ? M64ERR_SUCCESS : M64ERR_SYSTEM_FAIL;
}

m64p_error window_set_mode_with_rate(int width, int height, int, int bits, int mode, int flags)
{
    // The refresh rate is dropped, and the window is handled as without one.
    return window_set_mode(width, height, bits, mode, flags);
}

m64p_function window_get_proc(const char* name)
{
    return sdl_library ? reinterpret_cast<m64p_function>(sdl.GL_GetProcAddress(name)) : nullptr;
}

m64p_error window_set_attr(m64p_GLattr attr, int value)
{
    int a = sdl_attr(attr);
    if (!sdl_library || a < 0)
        return M64ERR_INPUT_INVALID;
    // For this attribute the value is an enumeration too and needs translating. Whatever is
    // neither core nor compatibility becomes ES.
    if (attr == M64P_GL_CONTEXT_PROFILE_MASK)
        value = value == M64P_GL_CONTEXT_PROFILE_CORE            ? sdl_gl_context_profile_core
                : value == M64P_GL_CONTEXT_PROFILE_COMPATIBILITY ? sdl_gl_context_profile_compatibility
                                                                 : sdl_gl_context_profile_es;
    return sdl.GL_SetAttribute(a, value) == 0 ? M64ERR_SUCCESS : M64ERR_SYSTEM_FAIL;
}

m64p_error window_get_attr(m64p_GLattr attr, int* value)
{
    int a = sdl_attr(attr);
    if (!sdl_library || a < 0 || !value)
        return M64ERR_INPUT_INVALID;
    return sdl.GL_GetAttribute(a, value) == 0 ? M64ERR_SUCCESS : M64ERR_SYSTEM_FAIL;
}

m64p_error window_swap()
{
    if (!window)
        return M64ERR_INVALID_STATE;
    // Must come before the swap: the new picture is still in the back buffer, whose contents are
    // undefined afterwards.
    host_on_swap();
    sdl.GL_SwapWindow(window);
    // SDL2's event is a union that begins with its 32-bit type and takes 56 bytes on 64-bit
    // systems, so this buffer holds it and the type can be copied from the front.
    alignas(8) unsigned char event[64];
    // Empties the queue at every swap, which also keeps the window responsive. Events other than
    // quit are dropped.
    while (sdl.PollEvent(event)) {
        uint32_t type = 0;
        __builtin_memcpy(&type, event, sizeof type);
        if (type == sdl_event_quit)
            host_on_window_closed();
    }
    return M64ERR_SUCCESS;
}

m64p_error window_set_caption(const char* title)
{
    if (window && title)
        sdl.SetWindowTitle(window, title);
    return M64ERR_SUCCESS;
}

m64p_error window_toggle_fullscreen()
{
    if (!window)
        return M64ERR_INVALID_STATE;
    // With plain fullscreen alone the mask leaves 0x1, which differs from 0x1001 and so does not
    // count as full.
    bool full = (sdl.GetWindowFlags(window) & sdl_window_fullscreen_desktop) == sdl_window_fullscreen_desktop;
    sdl.SetWindowFullscreen(window, full ? 0 : sdl_window_fullscreen_desktop);
    return M64ERR_SUCCESS;
}

m64p_error window_resize(int width, int height)
{
    if (!window)
        return M64ERR_INVALID_STATE;
    sdl.SetWindowSize(window, width, height);
    return M64ERR_SUCCESS;
}

uint32_t window_default_framebuffer() { return 0; }

void* sdl_loader(const char* name) { return sdl.GL_GetProcAddress(name); }

bool window_read_picture(std::vector<uint8_t>& rgba, int& width, int& height)
{
    if (!window)
        return false;
    // Asks for the size in pixels, the unit OpenGL reads in, which can differ from the window's
    // size in screen units.
    sdl.GL_GetDrawableSize(window, &width, &height);
    return gl_read_default_framebuffer(sdl_loader, width, height, rgba);
}

// The initialisers go by position, so their order must follow the core's struct. 14 is the number
// of functions after it and changes with them.
const video_backend backend = {
    {14, window_init, window_quit, window_list_modes, window_list_rates, window_set_mode, window_set_mode_with_rate,
     window_get_proc, window_set_attr, window_get_attr, window_swap, window_set_caption, window_toggle_fullscreen,
     window_resize, window_default_framebuffer},
    window_read_picture};

} // namespace

const video_backend& window_video_backend() { return backend; }
