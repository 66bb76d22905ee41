/*
 * Fills the table of OpenGL entry points by asking the host for each one by its exact name and
 * casting the untyped address it returns to that function's own pointer type. The lookups all pass
 * through one template, so a missing name is reported in one place. The finished table is returned
 * by value for the caller to keep.
 */
#include "screen/gl_functions.h"

#include "plugin/messages.h"

namespace {

// The pointer type cannot be deduced from the arguments, so each call names it. Nothing checks
// that type against the string, so the two must be changed together.
template <typename function>
function require(ptr_VidExt_GL_GetProcAddress get_proc_address, const char* name)
{
    m64p_function address = get_proc_address(name);
    if (!address)
        msg_error("screen: the OpenGL context offers no function %s", name);
    // The host returns one generic function pointer type; calling through it is valid only after
    // the cast to the real signature.
    return reinterpret_cast<function>(address);
}

} // namespace

gl_functions gl_functions_find(ptr_VidExt_GL_GetProcAddress get_proc_address)
{
    const auto gpa = get_proc_address;
    gl_functions gl{};
    gl.create_program = require<PFNGLCREATEPROGRAMPROC>(gpa, "glCreateProgram");
    gl.attach_shader = require<PFNGLATTACHSHADERPROC>(gpa, "glAttachShader");
    gl.link_program = require<PFNGLLINKPROGRAMPROC>(gpa, "glLinkProgram");
    gl.get_programiv = require<PFNGLGETPROGRAMIVPROC>(gpa, "glGetProgramiv");
    gl.delete_shader = require<PFNGLDELETESHADERPROC>(gpa, "glDeleteShader");
    gl.get_program_info_log = require<PFNGLGETPROGRAMINFOLOGPROC>(gpa, "glGetProgramInfoLog");
    gl.get_shader_info_log = require<PFNGLGETSHADERINFOLOGPROC>(gpa, "glGetShaderInfoLog");
    gl.create_shader = require<PFNGLCREATESHADERPROC>(gpa, "glCreateShader");
    gl.compile_shader = require<PFNGLCOMPILESHADERPROC>(gpa, "glCompileShader");
    gl.shader_source = require<PFNGLSHADERSOURCEPROC>(gpa, "glShaderSource");
    gl.get_shaderiv = require<PFNGLGETSHADERIVPROC>(gpa, "glGetShaderiv");
    gl.use_program = require<PFNGLUSEPROGRAMPROC>(gpa, "glUseProgram");
    gl.gen_vertex_arrays = require<PFNGLGENVERTEXARRAYSPROC>(gpa, "glGenVertexArrays");
    gl.bind_vertex_array = require<PFNGLBINDVERTEXARRAYPROC>(gpa, "glBindVertexArray");
    gl.delete_vertex_arrays = require<PFNGLDELETEVERTEXARRAYSPROC>(gpa, "glDeleteVertexArrays");
    gl.delete_program = require<PFNGLDELETEPROGRAMPROC>(gpa, "glDeleteProgram");
    gl.bind_framebuffer = require<PFNGLBINDFRAMEBUFFERPROC>(gpa, "glBindFramebuffer");
    gl.get_uniform_location = require<PFNGLGETUNIFORMLOCATIONPROC>(gpa, "glGetUniformLocation");
    gl.uniform4f = require<PFNGLUNIFORM4FPROC>(gpa, "glUniform4f");
    return gl;
}
