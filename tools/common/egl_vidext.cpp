/*
 * Keeps one EGL display, context and pbuffer in file-level variables and builds the table of
 * video-extension functions on top of them. Attributes are stored as plain ints, turned into a
 * context request at a mode call, and matter only while no context exists. A swap copies the
 * pbuffer into frame_pixels, points last_frame at it and then runs the hook. The extension calls
 * that check the initialised flag need init first, and a swap also needs a context from an earlier
 * mode call.
 */
#include "tools/common/egl_vidext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

namespace {

// ---- the offscreen context ----

EGLDisplay display = EGL_NO_DISPLAY;
// Chosen together with the context and reused for each later pbuffer, so a resized window stays
// compatible with that context.
EGLConfig config = nullptr;
EGLContext context = EGL_NO_CONTEXT;
EGLSurface surface = EGL_NO_SURFACE;
int surface_width = 0;
int surface_height = 0;

// GL functions for the read-back, looked up once the context is current (the
// prototypes only give the types; nothing links the OpenGL library here).
struct read_functions {
    decltype(&glGetIntegerv) get_integerv;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLBINDBUFFERPROC bind_buffer;
    decltype(&glPixelStorei) pixel_storei;
    decltype(&glReadPixels) read_pixels;
};
read_functions rf{};
// Scratch space for the bottom-up rows, kept between reads so that frames of the same size need no
// new allocation.
std::vector<uint32_t> read_rows;

// Matches whole names in a space-separated list. Looking for "EGL_KHR_image" in
// "EGL_KHR_image_base EGL_KHR_image" passes over the first hit, which is followed by '_', and
// accepts the second, which ends the string. A null list counts as lacking the name.
bool has_extension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// Returns false in every case, so callers can write "return fail(...)". When no EGL call raised
// the failure, as with a refused profile, the code shown can be 0x3000, which is EGL_SUCCESS.
bool fail(std::string* error, const std::string& text)
{
    if (error) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
        *error = text + " (EGL error " + code + ")";
    }
    return false;
}

// The global is set only after eglInitialize succeeds, so a failed attempt leaves EGL_NO_DISPLAY
// and the next call tries again from the start. Once open, further calls return at once.
bool open_display(std::string* error)
{
    if (display != EGL_NO_DISPLAY)
        return true;
    // Asking with EGL_NO_DISPLAY gives the client extensions, which can be read before a display
    // exists. The result is null where EGL does not support that query.
    const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client_extensions, "EGL_MESA_platform_surfaceless"))
        return fail(error, "EGL offers no surfaceless platform (is Mesa's EGL installed?)");
    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY)
        return fail(error, "eglGetPlatformDisplay (surfaceless) failed");
    if (!eglInitialize(d, nullptr, nullptr))
        return fail(error, "eglInitialize failed");
    display = d;
    return true;
}

// A pbuffer has a fixed size, so a resize means a new one. The globals change only after the new
// surface is current, so on failure they still describe the old window.
bool make_surface(int width, int height, std::string* error)
{
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface s = eglCreatePbufferSurface(display, config, attributes);
    if (s == EGL_NO_SURFACE)
        return fail(error, "eglCreatePbufferSurface " + std::to_string(width) + "x" + std::to_string(height) +
                               " failed");
    if (!eglMakeCurrent(display, s, s, context)) {
        eglDestroySurface(display, s);
        return fail(error, "eglMakeCurrent failed");
    }
    if (surface != EGL_NO_SURFACE)
        eglDestroySurface(display, surface);
    surface = s;
    surface_width = width;
    surface_height = height;
    return true;
}

template <typename function>
function gl_function(const char* name)
{
    return reinterpret_cast<function>(eglGetProcAddress(name));
}

// Sets config and context but does not make the context current; make_surface does that, since it
// needs both. Requests for an ES profile are refused before EGL is touched.
bool make_context(const egl_context_request& request, std::string* error)
{
    if (request.profile == M64P_GL_CONTEXT_PROFILE_ES)
        return fail(error, "OpenGL ES contexts are not offered");
    // The bound API is per-thread state that starts as OpenGL ES, so without this call
    // eglCreateContext would not make a desktop OpenGL context.
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail(error, "eglBindAPI (OpenGL) failed");
    // EGL takes the colour, alpha and depth sizes as minimums, so the chosen configuration may
    // have more bits than requested.
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                        EGL_PBUFFER_BIT,
                                        EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT,
                                        EGL_RED_SIZE,
                                        request.red_bits,
                                        EGL_GREEN_SIZE,
                                        request.green_bits,
                                        EGL_BLUE_SIZE,
                                        request.blue_bits,
                                        EGL_ALPHA_SIZE,
                                        request.alpha_bits,
                                        EGL_DEPTH_SIZE,
                                        request.depth_bits,
                                        EGL_NONE};
    EGLint found = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be checked as well.
    if (!eglChooseConfig(display, config_attributes, &config, 1, &found) || found < 1)
        return fail(error, "no EGL configuration with a pbuffer and OpenGL");
    const EGLint profile_bit = request.profile == M64P_GL_CONTEXT_PROFILE_CORE
                                   ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                                   : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT;
    // Slots 4 and 5 begin as EGL_NONE, which ends the list after the minor version. For 3.3 core
    // they become the profile mask and the core bit, and slot 6 ends the list; for 2.1 they stay
    // as they are.
    EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, request.major,   EGL_CONTEXT_MINOR_VERSION,
                                   request.minor,             EGL_NONE,        EGL_NONE,
                                   EGL_NONE};
    // A profile exists only from OpenGL 3.2 on.
    if (request.major > 3 || (request.major == 3 && request.minor >= 2)) {
        context_attributes[4] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
        context_attributes[5] = profile_bit;
    }
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT)
        return fail(error, "eglCreateContext for OpenGL " + std::to_string(request.major) + "." +
                               std::to_string(request.minor) + " failed");
    return true;
}

// ---- the video extension ----

constexpr int attribute_count = M64P_GL_CONTEXT_PROFILE_MASK + 1;
// Indexed by the m64p_GLattr value itself, so an index from a caller must pass valid_attribute
// first.
int attributes[attribute_count] = {};
bool initialised = false;
std::string last_error;
// Backs last_frame.pixels. The next swap overwrites it and may move it, so whoever wants to keep a
// frame must copy the words. Quit leaves it alone; the next init clears it.
std::vector<uint32_t> frame_pixels;
egl_frame last_frame{};
// Neither init nor quit touches the hook, so it can be set before init and stays in force over
// several sessions.
egl_swap_hook swap_hook = nullptr;
void* swap_hook_user = nullptr;

// Takes the context values from a default egl_context_request, so both layers share the same
// defaults. The double-buffer and buffer-size entries can be read back but do not reach the
// request.
void reset_attributes()
{
    const egl_context_request defaults{};
    std::memset(attributes, 0, sizeof attributes);
    attributes[M64P_GL_DOUBLEBUFFER] = 1;
    attributes[M64P_GL_BUFFER_SIZE] = 32;
    attributes[M64P_GL_DEPTH_SIZE] = defaults.depth_bits;
    attributes[M64P_GL_RED_SIZE] = defaults.red_bits;
    attributes[M64P_GL_GREEN_SIZE] = defaults.green_bits;
    attributes[M64P_GL_BLUE_SIZE] = defaults.blue_bits;
    attributes[M64P_GL_ALPHA_SIZE] = defaults.alpha_bits;
    attributes[M64P_GL_CONTEXT_MAJOR_VERSION] = defaults.major;
    attributes[M64P_GL_CONTEXT_MINOR_VERSION] = defaults.minor;
    attributes[M64P_GL_CONTEXT_PROFILE_MASK] = defaults.profile;
}

egl_context_request request_from_attributes()
{
    egl_context_request r;
    r.major = attributes[M64P_GL_CONTEXT_MAJOR_VERSION];
    r.minor = attributes[M64P_GL_CONTEXT_MINOR_VERSION];
    r.profile = static_cast<m64p_GLContextType>(attributes[M64P_GL_CONTEXT_PROFILE_MASK]);
    r.red_bits = attributes[M64P_GL_RED_SIZE];
    r.green_bits = attributes[M64P_GL_GREEN_SIZE];
    r.blue_bits = attributes[M64P_GL_BLUE_SIZE];
    r.alpha_bits = attributes[M64P_GL_ALPHA_SIZE];
    r.depth_bits = attributes[M64P_GL_DEPTH_SIZE];
    return r;
}

bool valid_attribute(m64p_GLattr attribute)
{
    return attribute >= M64P_GL_DOUBLEBUFFER && attribute <= M64P_GL_CONTEXT_PROFILE_MASK;
}

} // namespace

// Goes from display to context to surface to read-back functions, as each step needs the one
// before. A display opened here stays open when a later step fails, except when the function
// lookup fails, which tears everything down.
bool egl_offscreen_create(int width, int height, const egl_context_request& request, std::string* error)
{
    if (width <= 0 || height <= 0) {
        if (error)
            *error = "window size " + std::to_string(width) + "x" + std::to_string(height) + " is empty";
        return false;
    }
    if (!open_display(error))
        return false;
    // Noted before make_context changes the variable, because the later steps must know whether
    // this call made the context.
    const bool new_context = context == EGL_NO_CONTEXT;
    if (new_context && !make_context(request, error))
        return false;
    if (!make_surface(width, height, error)) {
        // Only a context made by this call is undone, so the next attempt can use a different
        // request. After a failed resize the earlier context and window remain.
        if (new_context) {
            eglDestroyContext(display, context);
            context = EGL_NO_CONTEXT;
        }
        return false;
    }
    if (new_context) {
        rf.get_integerv = gl_function<decltype(&glGetIntegerv)>("glGetIntegerv");
        rf.bind_framebuffer = gl_function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
        rf.bind_buffer = gl_function<PFNGLBINDBUFFERPROC>("glBindBuffer");
        rf.pixel_storei = gl_function<decltype(&glPixelStorei)>("glPixelStorei");
        rf.read_pixels = gl_function<decltype(&glReadPixels)>("glReadPixels");
        if (!rf.get_integerv || !rf.bind_framebuffer || !rf.bind_buffer || !rf.pixel_storei || !rf.read_pixels) {
            egl_offscreen_destroy();
            if (error)
                *error = "the OpenGL context lacks a function needed to read the window back";
            return false;
        }
    }
    return true;
}

bool egl_offscreen_exists() { return context != EGL_NO_CONTEXT; }

bool egl_offscreen_make_current()
{
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, surface, surface, context);
}

void* egl_offscreen_get_proc_address(const char* name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

int egl_offscreen_width() { return surface_width; }
int egl_offscreen_height() { return surface_height; }

// Needs the context to be current on the calling thread. Without a context both sizes are 0, so
// the caller gets an empty vector.
void egl_offscreen_read(std::vector<uint32_t>& pixels)
{
    const size_t w = static_cast<size_t>(surface_width);
    const size_t h = static_cast<size_t>(surface_height);
    pixels.resize(w * h);
    if (context == EGL_NO_CONTEXT || pixels.empty())
        return;
    // Read the window itself, into client memory, whatever the plugin left bound.
    GLint read_framebuffer = 0, pack_buffer = 0, pack_alignment = 4;
    // The three settings changed below are saved here and put back after the read, since the
    // plugin goes on drawing with them.
    rf.get_integerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    rf.get_integerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    rf.get_integerv(GL_PACK_ALIGNMENT, &pack_alignment);
    rf.bind_framebuffer(GL_READ_FRAMEBUFFER, 0);
    // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer
    // instead of writing to read_rows.
    rf.bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
    // Rows of 4-byte pixels need no padding at this alignment. At 8, a width of 3 would turn 12
    // bytes into 16 and the rows would overrun read_rows.
    rf.pixel_storei(GL_PACK_ALIGNMENT, 4);
    read_rows.resize(w * h);
    rf.read_pixels(0, 0, surface_width, surface_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, read_rows.data());
    rf.pixel_storei(GL_PACK_ALIGNMENT, pack_alignment);
    rf.bind_buffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
    rf.bind_framebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
    // OpenGL's rows run bottom up; the words come out as 0xAARRGGBB.
    for (size_t y = 0; y < h; y++) {
        // With h = 480, output row 0 comes from source row 479 and row 479 from source row 0. The
        // mask then drops alpha: 0xff102030 becomes 0x00102030.
        const uint32_t* from = &read_rows[(h - 1 - y) * w];
        uint32_t* to = &pixels[y * w];
        for (size_t x = 0; x < w; x++)
            to[x] = from[x] & 0x00ffffffu;
    }
}

// A second call finds no display and merely resets the variables again.
void egl_offscreen_destroy()
{
    if (display != EGL_NO_DISPLAY) {
        // EGL puts off destroying a surface or context while it is current, so both are released
        // first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
        eglTerminate(display);
        eglReleaseThread();
    }
    display = EGL_NO_DISPLAY;
    config = nullptr;
    context = EGL_NO_CONTEXT;
    surface = EGL_NO_SURFACE;
    surface_width = 0;
    surface_height = 0;
    rf = read_functions{};
}

void egl_vidext_set_swap_hook(egl_swap_hook hook, void* user)
{
    swap_hook = hook;
    swap_hook_user = user;
}

egl_frame egl_vidext_last_frame() { return last_frame; }

const std::string& egl_vidext_last_error() { return last_error; }

// On failure the flag stays false, so init can be called again, and last_error holds the reason.
// Frame numbers restart at 1 with the next swap.
m64p_error egl_vidext_init()
{
    if (initialised)
        return M64ERR_ALREADY_INIT;
    if (!open_display(&last_error))
        return M64ERR_SYSTEM_FAIL;
    reset_attributes();
    last_error.clear();
    frame_pixels.clear();
    last_frame = egl_frame{};
    initialised = true;
    return M64ERR_SUCCESS;
}

// Both layers share the one context, so this also ends a context made directly through
// egl_offscreen_create.
m64p_error egl_vidext_quit()
{
    if (!initialised)
        return M64ERR_NOT_INIT;
    egl_offscreen_destroy();
    initialised = false;
    return M64ERR_SUCCESS;
}

m64p_error egl_vidext_list_modes(m64p_2d_size*, int* count)
{
    if (!count)
        return M64ERR_INPUT_ASSERT;
    *count = 0;
    return M64ERR_SUCCESS;
}

m64p_error egl_vidext_list_rates(m64p_2d_size, int* count, int*)
{
    if (!count)
        return M64ERR_INPUT_ASSERT;
    *count = 0;
    return M64ERR_SUCCESS;
}

// The attributes are read at this moment; changing them later has no effect while the context
// lives. The colour depth, mode and flags arguments are ignored.
m64p_error egl_vidext_set_video_mode(int width, int height, int, int, int)
{
    if (!initialised)
        return M64ERR_NOT_INIT;
    last_error.clear();
    return egl_offscreen_create(width, height, request_from_attributes(), &last_error) ? M64ERR_SUCCESS
                                                                                      : M64ERR_SYSTEM_FAIL;
}

m64p_error egl_vidext_set_video_mode_with_rate(int width, int height, int, int bits_per_pixel, int mode,
                                               int flags)
{
    return egl_vidext_set_video_mode(width, height, bits_per_pixel, mode, flags);
}

m64p_function egl_vidext_gl_get_proc_address(const char* name)
{
    if (!initialised || !name)
        return nullptr;
    return eglGetProcAddress(name);
}

// Values are stored unchecked, so an impossible one, such as an ES profile, shows up only when the
// mode is set.
m64p_error egl_vidext_gl_set_attribute(m64p_GLattr attribute, int value)
{
    if (!initialised)
        return M64ERR_NOT_INIT;
    if (!valid_attribute(attribute))
        return M64ERR_INPUT_INVALID;
    attributes[attribute] = value;
    return M64ERR_SUCCESS;
}

m64p_error egl_vidext_gl_get_attribute(m64p_GLattr attribute, int* value)
{
    if (!initialised)
        return M64ERR_NOT_INIT;
    if (!valid_attribute(attribute) || !value)
        return M64ERR_INPUT_INVALID;
    *value = attributes[attribute];
    return M64ERR_SUCCESS;
}

m64p_error egl_vidext_gl_swap_buffers()
{
    if (!initialised || !egl_offscreen_exists())
        return M64ERR_NOT_INIT;
    // The read-back comes before eglSwapBuffers because EGL by default leaves the back buffer
    // undefined after a swap.
    egl_offscreen_read(frame_pixels);
    last_frame.width = surface_width;
    last_frame.height = surface_height;
    // Taken anew at each swap, since a resize can make the vector move its storage.
    last_frame.pixels = frame_pixels.data();
    last_frame.number++;
    if (swap_hook)
        swap_hook(last_frame, swap_hook_user);
    eglSwapBuffers(display, surface);
    return M64ERR_SUCCESS;
}

m64p_error egl_vidext_set_caption(const char*) { return initialised ? M64ERR_SUCCESS : M64ERR_NOT_INIT; }

m64p_error egl_vidext_toggle_fullscreen() { return initialised ? M64ERR_SUCCESS : M64ERR_NOT_INIT; }

// Unlike the mode call this needs an existing context, so the request passed below is ignored and
// only the pbuffer is replaced.
m64p_error egl_vidext_resize_window(int width, int height)
{
    if (!initialised || !egl_offscreen_exists())
        return M64ERR_NOT_INIT;
    last_error.clear();
    return egl_offscreen_create(width, height, request_from_attributes(), &last_error) ? M64ERR_SUCCESS
                                                                                      : M64ERR_SYSTEM_FAIL;
}

uint32_t egl_vidext_gl_get_default_framebuffer() { return 0; }

m64p_video_extension_functions egl_vidext_functions()
{
    m64p_video_extension_functions f{};
    // Must equal the number of pointers assigned below, so change it when adding or removing an
    // entry.
    f.Functions = 14;
    f.VidExtFuncInit = egl_vidext_init;
    f.VidExtFuncQuit = egl_vidext_quit;
    f.VidExtFuncListModes = egl_vidext_list_modes;
    f.VidExtFuncListRates = egl_vidext_list_rates;
    f.VidExtFuncSetMode = egl_vidext_set_video_mode;
    f.VidExtFuncSetModeWithRate = egl_vidext_set_video_mode_with_rate;
    f.VidExtFuncGLGetProc = egl_vidext_gl_get_proc_address;
    f.VidExtFuncGLSetAttr = egl_vidext_gl_set_attribute;
    f.VidExtFuncGLGetAttr = egl_vidext_gl_get_attribute;
    f.VidExtFuncGLSwapBuf = egl_vidext_gl_swap_buffers;
    f.VidExtFuncSetCaption = egl_vidext_set_caption;
    f.VidExtFuncToggleFS = egl_vidext_toggle_fullscreen;
    f.VidExtFuncResizeWindow = egl_vidext_resize_window;
    f.VidExtFuncGLGetDefaultFramebuffer = egl_vidext_gl_get_default_framebuffer;
    return f;
}
