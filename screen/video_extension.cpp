/*
 * Resolves the host's video functions by name with dlsym and returns them as a table of typed
 * pointers. The handle is checked first, then each needed name goes through require, which reports
 * a missing one by msg_error. Names the presenter does not use are looked up without a check.
 */
#include "screen/video_extension.h"

#include "plugin/messages.h"

#include <dlfcn.h>

namespace {

void* find_function(m64p_dynlib_handle core_library, const char* name)
{
    return dlsym(core_library, name);
}

template <typename function>
function require(m64p_dynlib_handle core_library, const char* name)
{
    void* symbol = find_function(core_library, name);
    if (!symbol)
        msg_error("screen: the core library has no video extension function %s", name);
    // dlsym gives an untyped pointer, so nothing checks this cast: each caller must pair the name
    // with its own ptr_ type.
    return reinterpret_cast<function>(symbol);
}

} // namespace

video_extension video_extension_find(m64p_dynlib_handle core_library)
{
    // A null handle would make dlsym search the whole process instead of the core.
    if (!core_library)
        msg_error("screen: no core library handle to find the video extension in");

    video_extension ext{};
    ext.init = require<ptr_VidExt_Init>(core_library, "VidExt_Init");
    ext.quit = require<ptr_VidExt_Quit>(core_library, "VidExt_Quit");
    // The result is dropped, so a core without this name is still accepted.
    find_function(core_library, "VidExt_ListFullscreenModes");
    ext.set_video_mode = require<ptr_VidExt_SetVideoMode>(core_library, "VidExt_SetVideoMode");
    find_function(core_library, "VidExt_SetCaption");
    ext.toggle_fullscreen = require<ptr_VidExt_ToggleFullScreen>(core_library, "VidExt_ToggleFullScreen");
    ext.resize_window = require<ptr_VidExt_ResizeWindow>(core_library, "VidExt_ResizeWindow");
    ext.gl_get_proc_address = require<ptr_VidExt_GL_GetProcAddress>(core_library, "VidExt_GL_GetProcAddress");
    ext.gl_set_attribute = require<ptr_VidExt_GL_SetAttribute>(core_library, "VidExt_GL_SetAttribute");
    find_function(core_library, "VidExt_GL_GetAttribute");
    ext.gl_swap_buffers = require<ptr_VidExt_GL_SwapBuffers>(core_library, "VidExt_GL_SwapBuffers");
    return ext;
}
