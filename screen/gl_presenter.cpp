#include "screen/gl_presenter.h"

#include "plugin/messages.h"
#include "plugin/plugin_state.h"
#include "screen/gl_functions.h"
#include "screen/screen_interface.h"
#include "screen/video_extension.h"

namespace {

// One triangle made from the vertex number alone: vertices 0, 1, 2 get uv (0, 0),
// (2, 0), (0, 2) and cover the whole viewport, uv (0, 0) at its top-left corner, so
// the picture's first row is shown at the top.
const char* const vertex_shader_source =
    "#version 330 core\n"
    "out vec2 uv;\n"
    "void main(void) {\n"
    "    uv = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
    "    gl_Position = vec4(uv * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);\n"
    "}\n";

const char* const fragment_shader_source =
    "#version 330 core\n"
    "in vec2 uv;\n"
    "layout(location = 0) out vec4 color;\n"
    "uniform sampler2D tex0;\n"
    "void main(void) {\n"
    "    color = texture(tex0, uv);\n"
    "}\n";

constexpr int window_width = 640;
constexpr int window_height = 480;
constexpr int info_log_size = 4096;

video_extension vidext{};
gl_functions gl{};
GLuint program = 0;
GLuint vertex_array = 0;
GLuint texture = 0;
GLsizei texture_width = 0;
GLsizei texture_height = 0;
bool is_open = false;

GLuint compile_shader(GLenum type, const char* source, const char* label)
{
    GLuint shader = gl.create_shader(type);
    gl.shader_source(shader, 1, &source, nullptr);
    gl.compile_shader(shader);
    GLint status = GL_FALSE;
    gl.get_shaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        char log[info_log_size] = {};
        gl.get_shader_info_log(shader, info_log_size, nullptr, log);
        msg_error("%s shader error: %s\n", label, log);
    }
    return shader;
}

void screen_open()
{
    vidext = video_extension_find(plugin_core_library());
    vidext.init();
    vidext.gl_set_attribute(M64P_GL_CONTEXT_PROFILE_MASK, M64P_GL_CONTEXT_PROFILE_CORE);
    vidext.gl_set_attribute(M64P_GL_CONTEXT_MAJOR_VERSION, 3);
    vidext.gl_set_attribute(M64P_GL_CONTEXT_MINOR_VERSION, 3);
    vidext.set_video_mode(window_width, window_height, 0, M64VIDEO_WINDOWED, M64VIDEOFLAG_SUPPORT_RESIZING);
    gl = gl_functions_find(vidext.gl_get_proc_address);

    GLuint vertex_shader = compile_shader(GL_VERTEX_SHADER, vertex_shader_source, "Vert");
    GLuint fragment_shader = compile_shader(GL_FRAGMENT_SHADER, fragment_shader_source, "Frag");
    program = gl.create_program();
    gl.attach_shader(program, vertex_shader);
    gl.attach_shader(program, fragment_shader);
    gl.link_program(program);
    GLint status = GL_FALSE;
    gl.get_programiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        char log[info_log_size] = {};
        gl.get_program_info_log(program, info_log_size, nullptr, log);
        msg_error("Shader link error: %s\n", log);
    }
    gl.delete_shader(fragment_shader);
    gl.delete_shader(vertex_shader);

    // Program, vertex array (no buffers) and texture stay bound while the screen is open;
    // the sampler tex0 keeps its default unit 0 and the wrap modes keep their defaults.
    gl.use_program(program);
    gl.gen_vertex_arrays(1, &vertex_array);
    gl.bind_vertex_array(vertex_array);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    is_open = true;
}

// The picture's words 0x00RRGGBB are BGRA bytes in UNSIGNED_INT_8_8_8_8_REV order,
// so they go to the texture without conversion.
void screen_upload(const uint32_t* picture, int32_t width, int32_t height, int32_t, int32_t)
{
    if (!is_open)
        return;
    if (width == texture_width && height == texture_height) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, picture);
        return;
    }
    texture_width = width;
    texture_height = height;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, picture);
    msg_debug("screen: resized framebuffer texture: %dx%d", width, height);
}

void screen_present()
{
    if (!is_open)
        return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, window_width, window_height);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    vidext.gl_swap_buffers();
}

// The window stays as it is.
void screen_set_fullscreen(bool) {}

bool screen_get_fullscreen() { return false; }

void screen_close()
{
    if (!is_open)
        return;
    is_open = false;
    texture_width = 0;
    texture_height = 0;
    glDeleteTextures(1, &texture);
    gl.delete_vertex_arrays(1, &vertex_array);
    gl.delete_program(program);
    texture = 0;
    vertex_array = 0;
    program = 0;
    vidext.quit();
}

const screen_interface presenter = {screen_open,           screen_present,        screen_upload,
                                    screen_set_fullscreen, screen_get_fullscreen, screen_close};

} // namespace

const screen_interface& gl_presenter() { return presenter; }

const screen_interface& plugin_screen_interface() { return presenter; }
