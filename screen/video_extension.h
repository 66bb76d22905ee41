// The host's video extension: the window, the OpenGL context and the buffer swap,
// found by name in the core library that the host handed to PluginStartup.
#pragma once
#include <mupen64plus/m64p_vidext.h>

// The eight functions the presenter calls.
struct video_extension {
    ptr_VidExt_Init init;
    ptr_VidExt_Quit quit;
    ptr_VidExt_SetVideoMode set_video_mode;
    ptr_VidExt_GL_GetProcAddress gl_get_proc_address;
    ptr_VidExt_GL_SetAttribute gl_set_attribute;
    ptr_VidExt_GL_SwapBuffers gl_swap_buffers;
    ptr_VidExt_ToggleFullScreen toggle_fullscreen;
    ptr_VidExt_ResizeWindow resize_window;
};

// Looks up all eleven video-extension names in the library; the three unused ones are
// dropped. A missing library handle or a missing used function ends the process
// through msg_error, naming what is missing.
video_extension video_extension_find(m64p_dynlib_handle core_library);
