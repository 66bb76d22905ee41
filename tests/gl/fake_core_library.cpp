/*
 * Entry points write their name, with any numeric arguments, into one shared record, then forward
 * to the matching egl_vidext function and return its result. Logging comes first, so a failing
 * call still appears in the list. GL name lookups go to a list of their own, which keeps the call
 * sequence free of them.
 */
#include "tests/gl/fake_core_library.h"

#include "tools/common/egl_vidext.h"

#define M64P_CORE_PROTOTYPES
#include <mupen64plus/m64p_vidext.h>

#include <gtest/gtest.h>

fake_core_record& fake_core()
{
    // Built on first use and kept until exit; tests reset it by assigning a fresh record, so
    // references stay valid.
    static fake_core_record record;
    return record;
}

namespace {

void log_call(const std::string& call) { fake_core().calls.push_back(call); }

// Adds a non-fatal test failure carrying the EGL error text, and passes the result on so the
// caller's own error handling still runs.
m64p_error checked(m64p_error result, const char* what)
{
    if (result != M64ERR_SUCCESS)
        ADD_FAILURE() << what << " failed: " << egl_vidext_last_error();
    return result;
}

} // namespace

EXPORT m64p_error CALL VidExt_Init(void)
{
    log_call("Init");
    return checked(egl_vidext_init(), "VidExt_Init");
}

EXPORT m64p_error CALL VidExt_Quit(void)
{
    log_call("Quit");
    return egl_vidext_quit();
}

EXPORT m64p_error CALL VidExt_ListFullscreenModes(m64p_2d_size* sizes, int* count)
{
    log_call("ListFullscreenModes");
    return egl_vidext_list_modes(sizes, count);
}

EXPORT m64p_error CALL VidExt_SetVideoMode(int width, int height, int bits, m64p_video_mode mode,
                                           m64p_video_flags flags)
{
    // Tests compare the whole string, so argument order and single spaces matter; enums print as
    // numbers, as in "SetVideoMode 800 600 0 3 1" for full screen.
    log_call("SetVideoMode " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(bits) +
             " " + std::to_string(mode) + " " + std::to_string(flags));
    return checked(egl_vidext_set_video_mode(width, height, bits, mode, flags), "VidExt_SetVideoMode");
}

EXPORT m64p_error CALL VidExt_SetCaption(const char* title)
{
    log_call("SetCaption");
    return egl_vidext_set_caption(title);
}

EXPORT m64p_error CALL VidExt_ToggleFullScreen(void)
{
    log_call("ToggleFullScreen");
    return egl_vidext_toggle_fullscreen();
}

EXPORT m64p_error CALL VidExt_ResizeWindow(int width, int height)
{
    log_call("ResizeWindow " + std::to_string(width) + " " + std::to_string(height));
    return egl_vidext_resize_window(width, height);
}

EXPORT m64p_function CALL VidExt_GL_GetProcAddress(const char* name)
{
    // Recorded before the hidden check, so a refused name is still the last entry.
    fake_core().gl_names.push_back(name);
    if (fake_core().hidden_gl_names.count(name))
        return nullptr;
    return egl_vidext_gl_get_proc_address(name);
}

EXPORT m64p_error CALL VidExt_GL_SetAttribute(m64p_GLattr attribute, int value)
{
    log_call("GL_SetAttribute " + std::to_string(attribute) + " " + std::to_string(value));
    return egl_vidext_gl_set_attribute(attribute, value);
}

EXPORT m64p_error CALL VidExt_GL_GetAttribute(m64p_GLattr attribute, int* value)
{
    log_call("GL_GetAttribute " + std::to_string(attribute));
    return egl_vidext_gl_get_attribute(attribute, value);
}

EXPORT m64p_error CALL VidExt_GL_SwapBuffers(void)
{
    // Render callback tests count this exact string: during frame 3's callback the count is still
    // 2.
    log_call("GL_SwapBuffers");
    return egl_vidext_gl_swap_buffers();
}
