// The core's own screenshots (M64CMD_TAKE_NEXT_SCREENSHOT, as the front end's
// screenshot key sends it), taken through the plugin's render callback and
// ReadScreen2, against the picture quarnel-host reads back at the same swap.
#include "host_test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct screenshot_case {
    const char* name;
    const char* rom;
    int frame;
    std::vector<std::string> args;
    int window_width; // the shown picture is 640 x 480, centred in the window
};

void PrintTo(const screenshot_case& c, std::ostream* os) { *os << c.name; }

const screenshot_case screenshot_cases[] = {
    {"last_frame", "fill16", 10, {}, 640},
    {"first_frame", "demo", 1, {}, 640},
    {"demo", "demo", 40, {}, 640},
    // The core's on-screen display cannot run in a core-profile context; nothing else changes.
    {"with_the_core_osd_on", "demo", 40, {"--osd"}, 640},
    {"letterboxed_window", "vi_pal", 10, {"--set", "Video-General[ScreenWidth]=800"}, 800},
};

class CoreScreenshot : public testing::TestWithParam<screenshot_case> {};

TEST_P(CoreScreenshot, IsThePictureShown)
{
    const screenshot_case& c = GetParam();
    ASSERT_TRUE(fs::exists(own_rom_path(c.rom))) << own_rom_path(c.rom);
    scratch_dir dir;
    std::vector<std::string> args{own_rom_path(c.rom), "--frames", std::to_string(c.frame), "--png",
                                  (dir / "window.png").string(), "--screenshot-at", std::to_string(c.frame)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    host_result r = run_host(args, dir.path());
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_TRUE(r.left_in_tmp.empty());

    std::vector<fs::path> screenshots;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".png" && e.path().filename() != "window.png")
            screenshots.push_back(e.path());
    ASSERT_EQ(screenshots.size(), 1u) << r.output;

    rgb_picture window, screenshot;
    std::string error;
    ASSERT_TRUE(read_png((dir / "window.png").string(), window, &error)) << error;
    ASSERT_TRUE(read_png(screenshots[0].string(), screenshot, &error)) << error;
    ASSERT_EQ(window.width, c.window_width);
    ASSERT_EQ(window.height, 480);

    // The window's 640 x 480 picture part, without the bars.
    rgb_picture shown;
    shown.width = 640;
    shown.height = 480;
    const int left = (c.window_width - 640) / 2;
    for (int y = 0; y < 480; y++) {
        const auto row = window.rgb.begin() + (static_cast<ptrdiff_t>(y) * window.width + left) * 3;
        shown.rgb.insert(shown.rgb.end(), row, row + 640 * 3);
    }
    EXPECT_EQ(count_differences(screenshot, shown), 0);
    if (left > 0) {
        EXPECT_EQ(window.rgb[0], 0);
        EXPECT_EQ(window.rgb[window.rgb.size() - 1], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, CoreScreenshot, testing::ValuesIn(screenshot_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
