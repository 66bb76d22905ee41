// The OpenGL presenter in a real OpenGL 3.3 core context (Mesa llvmpipe, no display):
// what reaches the window is read back with glReadPixels at every buffer swap.
#include "tests/gl/presenter_fixture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace presenter_fixture;

TEST_F(Presenter, OpensA33CoreContextThroughTheVideoExtension)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // A 3.3 core profile, no swap interval, a resizable 640 x 480 window.
    const std::vector<std::string> opening = {"Init", "GL_SetAttribute 13 0", "GL_SetAttribute 11 3",
                                              "GL_SetAttribute 12 3", "GL_SetAttribute 8 0",
                                              "SetVideoMode 640 480 0 2 1"};
    EXPECT_EQ(fake_core().calls, opening);
    const std::vector<std::string> nineteen = {
        "glCreateProgram",     "glAttachShader",     "glLinkProgram",    "glGetProgramiv",
        "glDeleteShader",      "glGetProgramInfoLog", "glGetShaderInfoLog", "glCreateShader",
        "glCompileShader",     "glShaderSource",     "glGetShaderiv",    "glUseProgram",
        "glGenVertexArrays",   "glBindVertexArray",  "glDeleteVertexArrays", "glDeleteProgram",
        "glBindFramebuffer",   "glGetUniformLocation", "glUniform4f"};
    EXPECT_EQ(fake_core().gl_names, nineteen);

    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);

    screen.screen_close();
    EXPECT_EQ(fake_core().calls.back(), "Quit");
    EXPECT_FALSE(egl_offscreen_exists());
}

struct picture_case {
    int width, height;
};

void PrintTo(const picture_case& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class PresenterPicture : public Presenter, public ::testing::WithParamInterface<picture_case> {};

// Every window pixel shows the texel under its centre: a 320 x 240 picture covers the
// 640 x 480 viewport in 2 x 2 blocks, and the picture's first row is the window's top row.
// The output size (here a PAL one) changes nothing.
TEST_P(PresenterPicture, FillsTheViewportTopRowFirst)
{
    const picture_case c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<uint32_t> picture = numbered_picture(c.width, c.height);
    screen.screen_upload(picture.data(), c.width, c.height, 768, 576);
    const std::vector<uint32_t> window = present();
    ASSERT_EQ(window.size(), 640u * 480u);
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const uint32_t want = picture[static_cast<size_t>(y * c.height / 480 * c.width + x * c.width / 640)] &
                                  0x00ffffffu;
            const uint32_t got = window[static_cast<size_t>(y * 640 + x)];
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "window (" << x << ", " << y << "): got 0x" << std::hex << got << ", want 0x"
                              << want;
        }
    EXPECT_EQ(wrong, 0);
    screen.screen_close();
}

INSTANTIATE_TEST_SUITE_P(Sizes, PresenterPicture,
                         ::testing::Values(picture_case{640, 480}, picture_case{320, 240}, picture_case{640, 240},
                                           picture_case{160, 120}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The texture is defined anew (with one debug line) only when the size changes;
// a same-size upload replaces the contents in place. Closing forgets the size.
TEST_F(Presenter, ResizeMessageOncePerSizeChange)
{
    struct upload {
        int width, height;
        uint32_t color;
        const char* message; // null: no message
    };
    const upload uploads[] = {
        {640, 480, 0x102030, "screen: resized framebuffer texture: 640x480"},
        {640, 480, 0x405060, nullptr},
        {640, 240, 0x708090, "screen: resized framebuffer texture: 640x240"},
        {640, 480, 0xa0b0c0, "screen: resized framebuffer texture: 640x480"},
        {640, 240, 0xd0e0f0, "screen: resized framebuffer texture: 640x240"},
        {640, 240, 0x0f0e0d, nullptr},
        {320, 240, 0x332211, "screen: resized framebuffer texture: 320x240"},
    };
    ASSERT_NO_FATAL_FAILURE(open());
    for (const upload& u : uploads) {
        SCOPED_TRACE(std::to_string(u.width) + "x" + std::to_string(u.height));
        debug_lines.clear();
        std::vector<uint32_t> picture(static_cast<size_t>(u.width * u.height), u.color);
        screen.screen_upload(picture.data(), u.width, u.height, 640, 480);
        if (u.message)
            EXPECT_EQ(debug_lines, std::vector<std::string>{u.message});
        else
            EXPECT_TRUE(debug_lines.empty());
        const std::vector<uint32_t> window = present();
        ASSERT_FALSE(window.empty());
        EXPECT_EQ(window.front(), u.color);
        EXPECT_EQ(window.back(), u.color);
    }
    screen.screen_close();

    ASSERT_NO_FATAL_FAILURE(open());
    debug_lines.clear();
    std::vector<uint32_t> picture(320 * 240, 0);
    screen.screen_upload(picture.data(), 320, 240, 640, 480);
    EXPECT_EQ(debug_lines, std::vector<std::string>{"screen: resized framebuffer texture: 320x240"});
    screen.screen_close();
}

// ChangeWindow's request goes to the video extension's toggle, once per change of
// state; the picture stays as it was.
TEST_F(Presenter, FullscreenRequestTogglesThroughTheVideoExtension)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<uint32_t> picture = numbered_picture(320, 240);
    screen.screen_upload(picture.data(), 320, 240, 640, 480);
    const std::vector<uint32_t> before = present();
    EXPECT_FALSE(screen.screen_get_fullscreen());

    struct step {
        bool request;
        bool toggles;
    };
    for (const step s : {step{true, true}, step{true, false}, step{false, true}, step{false, false}}) {
        SCOPED_TRACE(s.request ? "to full screen" : "to a window");
        fake_core().calls.clear();
        screen.screen_set_fullscreen(s.request);
        EXPECT_EQ(fake_core().calls, s.toggles ? std::vector<std::string>{"ToggleFullScreen"}
                                               : std::vector<std::string>{});
        EXPECT_EQ(screen.screen_get_fullscreen(), s.request);
        EXPECT_EQ(present(), before);
    }
    screen.screen_close();
}

// A video-extension or GL function that cannot be found ends the process with a
// message naming it, before anything is called through it.
TEST_F(Presenter, MissingGlFunctionIsNamed)
{
    for (const char* name : {"glCreateShader", "glGenVertexArrays", "glDeleteProgram"}) {
        SCOPED_TRACE(name);
        fake_core() = fake_core_record{};
        fake_core().hidden_gl_names = {name};
        try {
            screen.screen_open();
            ADD_FAILURE() << "screen_open succeeded without " << name;
        } catch (const fatal_message& m) {
            EXPECT_EQ(m.text, std::string("screen: the OpenGL context offers no function ") + name);
        }
        EXPECT_EQ(fake_core().gl_names.back(), name);
        egl_vidext_quit();
    }
}

TEST_F(Presenter, MissingVideoExtensionIsNamed)
{
    // The C library is a loaded library without any video extension.
    m64p_dynlib_handle libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    use_core_library(libc);
    try {
        screen.screen_open();
        ADD_FAILURE() << "screen_open succeeded without a video extension";
    } catch (const fatal_message& m) {
        EXPECT_EQ(m.text, "screen: the core library has no video extension function VidExt_Init");
    }
    dlclose(libc);

    use_core_library(nullptr);
    try {
        screen.screen_open();
        ADD_FAILURE() << "screen_open succeeded without a core library";
    } catch (const fatal_message& m) {
        EXPECT_EQ(m.text, "screen: no core library handle to find the video extension in");
    }
    EXPECT_TRUE(fake_core().calls.empty());
}

} // namespace

int main(int argc, char** argv)
{
    // Mesa's software rasteriser, no shader cache in the user's home.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "true", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
