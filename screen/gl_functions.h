// The OpenGL 3.3 core functions that the presenter obtains from the host's video
// extension (the shader program and its uniform, the vertex array object and the
// framebuffer binding). The texture, clear, viewport, read and draw calls come
// straight from the system's OpenGL library.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>
#include <mupen64plus/m64p_vidext.h>

struct gl_functions {
    PFNGLCREATEPROGRAMPROC create_program;
    PFNGLATTACHSHADERPROC attach_shader;
    PFNGLLINKPROGRAMPROC link_program;
    PFNGLGETPROGRAMIVPROC get_programiv;
    PFNGLDELETESHADERPROC delete_shader;
    PFNGLGETPROGRAMINFOLOGPROC get_program_info_log;
    PFNGLGETSHADERINFOLOGPROC get_shader_info_log;
    PFNGLCREATESHADERPROC create_shader;
    PFNGLCOMPILESHADERPROC compile_shader;
    PFNGLSHADERSOURCEPROC shader_source;
    PFNGLGETSHADERIVPROC get_shaderiv;
    PFNGLUSEPROGRAMPROC use_program;
    PFNGLGENVERTEXARRAYSPROC gen_vertex_arrays;
    PFNGLBINDVERTEXARRAYPROC bind_vertex_array;
    PFNGLDELETEVERTEXARRAYSPROC delete_vertex_arrays;
    PFNGLDELETEPROGRAMPROC delete_program;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLGETUNIFORMLOCATIONPROC get_uniform_location;
    PFNGLUNIFORM4FPROC uniform4f;
};

// Obtains the nineteen functions through the video extension's GetProcAddress, which
// needs the context to be current. A function the context does not offer ends the
// process through msg_error, naming it.
gl_functions gl_functions_find(ptr_VidExt_GL_GetProcAddress get_proc_address);
