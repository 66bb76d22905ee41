// The presenter tests' fixture: the test executable plays the core library, the
// presenter draws into the headless EGL window, and every swap is read back.
#pragma once
#include "plugin/messages.h"
#include "plugin/plugin_state.h"
#include "screen/gl_presenter.h"
#include "screen/screen_interface.h"
#include "tests/gl/fake_core_library.h"
#include "tools/common/egl_vidext.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace presenter_fixture {

struct fatal_message {
    std::string text;
};

inline std::vector<std::string> debug_lines;
inline std::vector<std::string> warning_lines;

[[noreturn]] inline void throw_error(const char* text) { throw fatal_message{text}; }
inline void keep_warning(const char* text) { warning_lines.emplace_back(text); }
inline void keep_debug(const char* text) { debug_lines.emplace_back(text); }
inline const message_sink capturing_sink = {throw_error, keep_warning, keep_debug};

// The test executable itself is the "core library" that holds the video extension.
inline m64p_dynlib_handle executable_handle()
{
    static m64p_dynlib_handle handle = dlopen(nullptr, RTLD_NOW);
    return handle;
}

inline void use_core_library(m64p_dynlib_handle handle)
{
    plugin_shutdown();
    plugin_startup(handle);
}

// Picture words with every texel different; the top byte is junk the presenter must ignore.
inline std::vector<uint32_t> numbered_picture(int width, int height)
{
    std::vector<uint32_t> picture(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture[static_cast<size_t>(y * width + x)] = 0xa5000000u | static_cast<uint32_t>(x) << 12 |
                                                          static_cast<uint32_t>(y);
    return picture;
}

// The window as read back at a swap: width x height words 0x00RRGGBB, top row first.
struct window_picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

class Presenter : public ::testing::Test {
protected:
    const screen_interface& screen = plugin_screen_interface();
    const message_sink* previous_sink = nullptr;

    void SetUp() override
    {
        use_core_library(executable_handle());
        fake_core() = fake_core_record{};
        debug_lines.clear();
        warning_lines.clear();
        gl_presenter_configure(presenter_settings{});
        gl_presenter_set_render_callback(nullptr);
        previous_sink = msg_set_sink(&capturing_sink);
    }

    void TearDown() override
    {
        msg_set_sink(previous_sink);
        screen.screen_close(); // nothing when already closed
        if (egl_offscreen_exists())
            egl_vidext_quit();
        gl_presenter_configure(presenter_settings{});
        gl_presenter_set_render_callback(nullptr);
        use_core_library(executable_handle());
    }

    // Presents and returns the window as read back at the swap.
    window_picture present_window()
    {
        screen.screen_present();
        egl_frame frame = egl_vidext_last_frame();
        window_picture w;
        if (!frame.pixels)
            return w;
        w.width = frame.width;
        w.height = frame.height;
        w.pixels.assign(frame.pixels, frame.pixels + static_cast<size_t>(frame.width * frame.height));
        return w;
    }

    // Presents into the default 640 x 480 window and returns it, top row first.
    std::vector<uint32_t> present()
    {
        window_picture w = present_window();
        EXPECT_EQ(w.width, 640);
        EXPECT_EQ(w.height, 480);
        return w.pixels;
    }

    // Opens the screen; a fatal message fails the test with its text.
    void open()
    {
        try {
            screen.screen_open();
        } catch (const fatal_message& m) {
            FAIL() << "screen_open: " << m.text;
        }
    }
};

} // namespace presenter_fixture
