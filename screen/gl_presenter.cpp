/*
 * Shows the emulated picture in the host's window by drawing one textured triangle with OpenGL
 * 3.3. Opening creates the context through the video extension, then the shader program, vertex
 * array and texture; after that an upload copies a picture into the texture, and a present works
 * out its place in the window, draws it and swaps buffers. The state lives in file-level variables
 * shared by the screen_interface table and the free functions, with is_open guarding the calls
 * that need a context. Settings are stored separately and should be configured before opening,
 * since the window size and context attributes are read only then.
 */
#include "screen/gl_presenter.h"

#include "plugin/messages.h"
#include "plugin/plugin_state.h"
#include "screen/gl_functions.h"
#include "screen/picture_layout.h"
#include "screen/screen_interface.h"
#include "screen/video_extension.h"

namespace {

// One triangle made from the vertex number alone: vertices 0, 1, 2 get uv (0, 0),
// (2, 0), (0, 2) and cover the whole viewport, uv (0, 0) at its top-left corner, so
// the picture's first row is shown at the top.
// The texture coordinates are then moved into the part of the picture that is shown:
// crop.xy is its top-left corner, crop.zw its size (0, 0, 1, 1 for the whole picture,
// which leaves uv exactly as it was).
const char* const vertex_shader_source =
    "#version 330 core\n"
    "out vec2 uv;\n"
    "uniform vec4 crop;\n"
    "void main(void) {\n"
    "    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
    "    uv = crop.xy + corner * crop.zw;\n"
    "    gl_Position = vec4(corner * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);\n"
    "}\n";

const char* const fragment_shader_source =
    "#version 330 core\n"
    "in vec2 uv;\n"
    "layout(location = 0) out vec4 color;\n"
    "uniform sampler2D tex0;\n"
    "void main(void) {\n"
    "    color = texture(tex0, uv);\n"
    "}\n";

// The log buffers of this size are zeroed before use, so a driver that writes no log yields an
// empty message.
constexpr int info_log_size = 4096;

video_extension vidext{};
// Holds null pointers until screen_open fills it, so calls through it must stay behind is_open.
gl_functions gl{};
GLuint program = 0;
GLuint vertex_array = 0;
GLuint texture = 0;
// OpenGL silently ignores uniform writes to location -1.
GLint crop_location = -1;
// Size of the texture's current storage. Zero after opening, so the first real picture allocates
// storage instead of updating it.
GLsizei texture_width = 0;
GLsizei texture_height = 0;
bool is_open = false;
presenter_settings settings{};
int window_width = 640;
int window_height = 480;
bool fullscreen = false;
void (*render_callback)(int) = nullptr;
picture_layout layout{};

// Returns a shader object that the caller must delete. The log is fetched only when compilation
// did not succeed.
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

// The order matters: the context attributes must be set before set_video_mode creates the context,
// and the function lookup and all OpenGL calls need that context to be current.
void screen_open()
{
    vidext = video_extension_find(plugin_core_library());
    vidext.init();
    vidext.gl_set_attribute(M64P_GL_CONTEXT_PROFILE_MASK, M64P_GL_CONTEXT_PROFILE_CORE);
    vidext.gl_set_attribute(M64P_GL_CONTEXT_MAJOR_VERSION, 3);
    vidext.gl_set_attribute(M64P_GL_CONTEXT_MINOR_VERSION, 3);
    vidext.gl_set_attribute(M64P_GL_SWAP_CONTROL, settings.vertical_sync ? 1 : 0);
    window_width = settings.screen_width;
    window_height = settings.screen_height;
    fullscreen = settings.fullscreen;
    vidext.set_video_mode(window_width, window_height, 0, fullscreen ? M64VIDEO_FULLSCREEN : M64VIDEO_WINDOWED,
                          M64VIDEOFLAG_SUPPORT_RESIZING);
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
    // A shader attached to a program is only marked for deletion here; OpenGL frees it when the
    // program itself is deleted.
    gl.delete_shader(fragment_shader);
    gl.delete_shader(vertex_shader);

    // Program, vertex array (no buffers) and texture stay bound while the screen is open;
    // the sampler tex0 keeps its default unit 0.
    gl.use_program(program);
    crop_location = gl.get_uniform_location(program, "crop");
    // glUniform4f writes to the program in use, so this has to follow use_program.
    gl.uniform4f(crop_location, 0.0f, 0.0f, 1.0f, 1.0f);
    // The core profile refuses to draw without a bound vertex array object, even though the vertex
    // shader reads no attributes.
    gl.gen_vertex_arrays(1, &vertex_array);
    gl.bind_vertex_array(vertex_array);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minification filter expects mipmaps; with only level 0 uploaded, the texture
    // would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Linear filtering at the picture's edges must not reach round to the other edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    is_open = true;
}

// What the presenter relies on, set again at every frame: the host's render callback
// may have drawn with state of its own.
void restore_state()
{
    gl.use_program(program);
    gl.bind_vertex_array(vertex_array);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    // Alignment 4 and row length 0 describe tightly packed rows of 32-bit pixels, the form in
    // which screen_upload passes the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// The picture's words 0x00RRGGBB are BGRA bytes in UNSIGNED_INT_8_8_8_8_REV order,
// so they go to the texture without conversion.
void screen_upload(const uint32_t* picture, int32_t width, int32_t height, int32_t, int32_t)
{
    if (!is_open)
        return;
    restore_state();
    // An unchanged size reuses the existing storage; any other size reallocates it below.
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
    restore_state();
    // Worked out anew at each frame, so changed settings or a new window size take effect at the
    // next present. The result is kept for gl_presenter_read_screen.
    layout = picture_layout_for(window_width, window_height, texture_width, texture_height, settings);
    // Linear only where the picture is scaled up (the minification filter stays nearest).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, settings.smooth_scaling ? GL_LINEAR : GL_NEAREST);
    glViewport(0, 0, window_width, window_height);
    // Clears the whole window, including any area the picture leaves free. The scissor test would
    // limit this, which is why restore_state turns it off first.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const window_rect& shown = layout.shown;
    glViewport(shown.x, shown.y, shown.width, shown.height);
    if (layout.cut_x == 0 && layout.cut_y == 0) {
        gl.uniform4f(crop_location, 0.0f, 0.0f, 1.0f, 1.0f);
    } else {
        // The cuts are in texture pixels and are taken from both sides. With a 640x480 texture,
        // cut_x 0 and cut_y 60, crop becomes (0, 0.125, 1, 0.75): 60 / 480 and (480 - 120) / 480.
        const float w = static_cast<float>(texture_width), h = static_cast<float>(texture_height);
        gl.uniform4f(crop_location, static_cast<float>(layout.cut_x) / w, static_cast<float>(layout.cut_y) / h,
                     static_cast<float>(texture_width - 2 * layout.cut_x) / w,
                     static_cast<float>(texture_height - 2 * layout.cut_y) / h);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Runs before the swap, so whatever the callback draws appears on top of this same frame.
    if (render_callback)
        render_callback(1);
    vidext.gl_swap_buffers();
}

// The extension offers only a toggle, so a request for the current state must return early or it
// would switch the wrong way. The flag changes only after the toggle succeeds.
void screen_set_fullscreen(bool on)
{
    if (!is_open || on == fullscreen || !vidext.toggle_fullscreen)
        return;
    if (vidext.toggle_fullscreen() == M64ERR_SUCCESS)
        fullscreen = on;
    else
        msg_warning("screen: the video extension cannot switch %s full screen", on ? "to" : "out of");
}

bool screen_get_fullscreen() { return is_open && fullscreen; }

// The OpenGL objects are deleted before quit, while their context still exists. Resetting the
// texture size makes the next opening allocate new storage, and a second close does nothing.
void screen_close()
{
    if (!is_open)
        return;
    is_open = false;
    texture_width = 0;
    texture_height = 0;
    layout = picture_layout{};
    glDeleteTextures(1, &texture);
    gl.delete_vertex_arrays(1, &vertex_array);
    gl.delete_program(program);
    texture = 0;
    vertex_array = 0;
    program = 0;
    vidext.quit();
}

// The entries are matched by position, so their order must follow the fields of screen_interface.
const screen_interface presenter = {screen_open,           screen_present,        screen_upload,
                                    screen_set_fullscreen, screen_get_fullscreen, screen_close};

} // namespace

const screen_interface& gl_presenter() { return presenter; }

// Copies the settings. The window size, full screen and vertical sync wait for the next
// screen_open, while smooth scaling and the layout follow at the next present.
void gl_presenter_configure(const presenter_settings& s) { settings = s; }

const presenter_settings& gl_presenter_settings() { return settings; }

void gl_presenter_set_render_callback(void (*callback)(int)) { render_callback = callback; }

// Ignored while closed or in full screen. If the extension has no resize_window, the new size is
// simply adopted; if the call fails, the old size stays.
void gl_presenter_resize(int width, int height)
{
    if (width <= 0 || height <= 0 || !is_open || fullscreen)
        return;
    if (width == window_width && height == window_height)
        return;
    if (vidext.resize_window && vidext.resize_window(width, height) != M64ERR_SUCCESS) {
        msg_warning("screen: the video extension cannot resize the window to %dx%d", width, height);
        return;
    }
    window_width = width;
    window_height = height;
    msg_debug("screen: window resized to %dx%d", width, height);
}

// With a null dest it only reports the size, so a caller can ask first and allocate width * height
// * 3 bytes. Only the picture's rectangle is read, and glReadPixels delivers the bottom row first.
void gl_presenter_read_screen(void* dest, int* width, int* height, int front)
{
    if (!is_open) {
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        return;
    }
    // Before the first frame the picture would be shown over the whole window.
    if (layout.shown.width <= 0)
        layout = picture_layout_for(window_width, window_height, texture_width, texture_height, settings);
    const window_rect& s = layout.shown;
    if (width)
        *width = s.width;
    if (height)
        *height = s.height;
    if (!dest)
        return;
    GLint read_framebuffer = 0, read_buffer = 0, pack_alignment = 4, pack_row_length = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &pack_row_length);
    // The read buffer is a setting of the bound framebuffer, so the window's framebuffer must be
    // bound before it is queried, changed or put back.
    gl.bind_framebuffer(GL_READ_FRAMEBUFFER, 0);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    // Discards older errors so that the check after glReadBuffer sees only its own. The limit of
    // 16 keeps the loop finite if errors keep coming.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
    glReadBuffer(front ? GL_FRONT : GL_BACK);
    if (glGetError() != GL_NO_ERROR) // a single-buffered window has only its back buffer
        glReadBuffer(GL_BACK);
    // Rows are packed without padding: 321 pixels take 963 bytes, where alignment 4 would give 964
    // and overrun a buffer of the reported size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(s.x, s.y, s.width, s.height, GL_RGB, GL_UNSIGNED_BYTE, dest);
    glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, pack_row_length);
    // Restored while framebuffer 0 is still bound; after the next line it would alter the host's
    // framebuffer instead.
    glReadBuffer(static_cast<GLenum>(read_buffer));
    gl.bind_framebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
}

// Returns the same table as gl_presenter, so both share one state.
const screen_interface& plugin_screen_interface() { return presenter; }
