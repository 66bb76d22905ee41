// What every host expects of a video plugin's window: the Video-General window
// settings, the render callback before each swap, the shown picture read back for
// screenshots, and a window the window manager resizes.
#include "tests/gl/presenter_fixture.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

using namespace presenter_fixture;

struct window_case {
    const char* name;
    int width, height;
    bool fullscreen, vertical_sync;
    std::vector<std::string> opening_tail; // the last two calls of the opening
};

void PrintTo(const window_case& c, std::ostream* os) { *os << c.name; }

class PresenterWindow : public Presenter, public ::testing::WithParamInterface<window_case> {};

TEST_P(PresenterWindow, OpensTheWindowTheSettingsAskFor)
{
    const window_case& c = GetParam();
    presenter_settings s;
    s.screen_width = c.width;
    s.screen_height = c.height;
    s.fullscreen = c.fullscreen;
    s.vertical_sync = c.vertical_sync;
    gl_presenter_configure(s);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_GE(fake_core().calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(fake_core().calls.end() - 2, fake_core().calls.end()), c.opening_tail);
    EXPECT_EQ(screen.screen_get_fullscreen(), c.fullscreen);

    // A 320 x 240 picture fills a 4:3 window of any size.
    const std::vector<uint32_t> picture(320 * 240, 0x123456);
    screen.screen_upload(picture.data(), 320, 240, 640, 480);
    window_picture w = present_window();
    EXPECT_EQ(w.width, c.width);
    EXPECT_EQ(w.height, c.height);
    EXPECT_EQ(w.at(0, 0), 0x123456u);
    EXPECT_EQ(w.at(c.width - 1, c.height - 1), 0x123456u);
}

INSTANTIATE_TEST_SUITE_P(Settings, PresenterWindow,
                         ::testing::Values(window_case{"windowed_640x480", 640, 480, false, false,
                                                       {"GL_SetAttribute 8 0", "SetVideoMode 640 480 0 2 1"}},
                                           window_case{"fullscreen_800x600_vsync", 800, 600, true, true,
                                                       {"GL_SetAttribute 8 1", "SetVideoMode 800 600 0 3 1"}},
                                           window_case{"windowed_320x240_vsync", 320, 240, false, true,
                                                       {"GL_SetAttribute 8 1", "SetVideoMode 320 240 0 2 1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bottom-up RGB rows glReadPixels gives, from a window read back top row first.
std::vector<uint8_t> bottom_up_rgb(const window_picture& w, int x0, int y0, int width, int height)
{
    std::vector<uint8_t> rgb;
    for (int y = y0 + height - 1; y >= y0; y--)
        for (int x = x0; x < x0 + width; x++) {
            const uint32_t p = w.at(x, y);
            rgb.push_back(static_cast<uint8_t>(p >> 16));
            rgb.push_back(static_cast<uint8_t>(p >> 8));
            rgb.push_back(static_cast<uint8_t>(p));
        }
    return rgb;
}

// The callback's view of each frame.
struct callback_record {
    int calls = 0;
    int last_argument = -1;
    size_t swaps_before = 0; // video-extension swaps already made when it ran
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // the screen as read in the callback
    bool scramble = false;    // leave GL state of its own behind, as an on-screen display would
};
callback_record record;

size_t swap_count()
{
    size_t n = 0;
    for (const std::string& c : fake_core().calls)
        n += c == "GL_SwapBuffers";
    return n;
}

void recording_callback(int argument)
{
    record.calls++;
    record.last_argument = argument;
    record.swaps_before = swap_count();
    gl_presenter_read_screen(nullptr, &record.width, &record.height, 0);
    record.rgb.assign(static_cast<size_t>(record.width) * static_cast<size_t>(record.height) * 3, 0);
    gl_presenter_read_screen(record.rgb.data(), &record.width, &record.height, 0);
    if (record.scramble) {
        auto use_program = reinterpret_cast<PFNGLUSEPROGRAMPROC>(egl_vidext_gl_get_proc_address("glUseProgram"));
        auto bind_vertex_array =
            reinterpret_cast<PFNGLBINDVERTEXARRAYPROC>(egl_vidext_gl_get_proc_address("glBindVertexArray"));
        use_program(0);
        bind_vertex_array(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ZERO, GL_ONE);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glViewport(0, 0, 10, 10);
        glClearColor(1, 0, 0, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
    }
}

// Once per presented frame, after the picture is drawn and before the swap, with the
// context current: what the callback reads is what the swap then shows. State the
// callback leaves behind changes nothing in the next frames.
TEST_F(Presenter, RenderCallbackRunsBeforeEachSwapWithThePictureDrawn)
{
    record = callback_record{};
    gl_presenter_set_render_callback(recording_callback);
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<uint32_t> first = numbered_picture(320, 240);
    std::vector<uint32_t> second = numbered_picture(640, 240);
    for (uint32_t& p : second)
        p ^= 0x00ff00ffu;

    screen.screen_upload(first.data(), 320, 240, 640, 480);
    const window_picture clean = present_window();
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.last_argument, 1);
    EXPECT_EQ(record.swaps_before, 0u);
    ASSERT_EQ(record.width, 640);
    ASSERT_EQ(record.height, 480);
    EXPECT_EQ(record.rgb, bottom_up_rgb(clean, 0, 0, 640, 480));

    record.scramble = true;
    for (int frame = 2; frame <= 4; frame++) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const bool use_second = frame == 3;
        if (use_second)
            screen.screen_upload(second.data(), 640, 240, 640, 480);
        else
            screen.screen_upload(first.data(), 320, 240, 640, 480);
        const window_picture w = present_window();
        EXPECT_EQ(record.calls, frame);
        EXPECT_EQ(record.swaps_before, static_cast<size_t>(frame - 1));
        EXPECT_EQ(record.rgb, bottom_up_rgb(w, 0, 0, 640, 480));
        if (!use_second)
            EXPECT_EQ(w.pixels, clean.pixels);
        else
            EXPECT_EQ(w.at(639, 479), second.back() & 0x00ffffffu);
    }
    screen.screen_close();
}

// ReadScreen2 reports and reads the picture as shown: in a wider window only the 4:3
// part between the bars.
TEST_F(Presenter, ReadScreenGivesTheShownPictureBottomRowFirst)
{
    presenter_settings s;
    s.screen_width = 800;
    s.screen_height = 480;
    gl_presenter_configure(s);
    record = callback_record{};
    gl_presenter_set_render_callback(recording_callback);
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<uint32_t> picture = numbered_picture(640, 240);
    screen.screen_upload(picture.data(), 640, 240, 640, 480);
    const window_picture w = present_window();
    ASSERT_EQ(record.width, 640);
    ASSERT_EQ(record.height, 480);
    EXPECT_EQ(record.rgb, bottom_up_rgb(w, 80, 0, 640, 480));
    // The last bytes are the top row's right end: texel (639, 0).
    const uint32_t top_right = picture[639] & 0x00ffffffu;
    EXPECT_EQ(record.rgb[record.rgb.size() - 3], static_cast<uint8_t>(top_right >> 16));
    EXPECT_EQ(record.rgb[record.rgb.size() - 1], static_cast<uint8_t>(top_right));

    // Outside the callback the back buffer is gone after the swap; the size still holds.
    int width = 0, height = 0;
    gl_presenter_read_screen(nullptr, &width, &height, 1);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    screen.screen_close();

    gl_presenter_read_screen(nullptr, &width, &height, 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

// A resize from the window manager makes the window that size; the picture is placed
// anew (4:3 between bars, or stretched), and no message but the debug line appears.
TEST_F(Presenter, ResizedWindowKeepsThePictureCorrect)
{
    for (const bool keep_aspect : {true, false}) {
        SCOPED_TRACE(keep_aspect ? "keeping the aspect" : "stretched");
        fake_core() = fake_core_record{};
        presenter_settings s;
        s.keep_aspect = keep_aspect;
        gl_presenter_configure(s);
        ASSERT_NO_FATAL_FAILURE(open());
        const std::vector<uint32_t> picture = numbered_picture(320, 240);
        screen.screen_upload(picture.data(), 320, 240, 640, 480);
        present_window();

        fake_core().calls.clear();
        gl_presenter_resize(1000, 500);
        EXPECT_EQ(fake_core().calls, std::vector<std::string>{"ResizeWindow 1000 500"});
        const window_picture w = present_window();
        ASSERT_EQ(w.width, 1000);
        ASSERT_EQ(w.height, 500);
        // 4:3 of 500 rows is 667 columns, centred from column 166.
        const int left = keep_aspect ? 166 : 0, right = keep_aspect ? 166 + 667 - 1 : 999;
        EXPECT_EQ(w.at(left, 0), picture[0] & 0x00ffffffu);
        EXPECT_EQ(w.at(right, 499), picture.back() & 0x00ffffffu);
        if (keep_aspect) {
            EXPECT_EQ(w.at(left - 1, 250), 0u);
            EXPECT_EQ(w.at(right + 1, 250), 0u);
        }
        EXPECT_TRUE(warning_lines.empty());

        int width = 0, height = 0;
        gl_presenter_read_screen(nullptr, &width, &height, 0);
        EXPECT_EQ(width, right - left + 1);
        EXPECT_EQ(height, 500);
        screen.screen_close();
    }
}

} // namespace
