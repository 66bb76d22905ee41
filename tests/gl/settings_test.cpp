// The settings reader against the core's configuration: missing Video-General and
// Video-Quarnel settings are created with their defaults and help texts, and what the
// player chose reaches the presenter's window and picture (clamped with a warning).
#include "tests/gl/fake_config.h"
#include "tests/gl/presenter_fixture.h"

namespace {

using namespace presenter_fixture;

class Settings : public Presenter {
protected:
    void SetUp() override
    {
        Presenter::SetUp();
        fake_config() = fake_config_record{};
    }
};

TEST_F(Settings, MissingOnesAreCreatedWithTheirDefaultsAndHelpTexts)
{
    gl_presenter_configure(presenter_settings{.screen_width = 1, .keep_aspect = false});
    plugin_load_settings();

    struct expected {
        const char* section;
        const char* name;
        bool is_bool;
        int value;
    };
    const expected defaults[] = {
        {"Video-General", "Fullscreen", true, 0},     {"Video-General", "ScreenWidth", false, 640},
        {"Video-General", "ScreenHeight", false, 480}, {"Video-General", "VerticalSync", true, 0},
        {"Video-Quarnel", "NumWorkers", false, 0},    {"Video-Quarnel", "ViMode", false, 0},
        {"Video-Quarnel", "TvFading", true, 0},       {"Video-Quarnel", "Trace", true, 0},
        {"Video-Quarnel", "KeepAspect", true, 1},     {"Video-Quarnel", "IntegerScaling", true, 0},
        {"Video-Quarnel", "SmoothScaling", true, 0},  {"Video-Quarnel", "CropOverscan", false, 0},
        {"Video-Quarnel", "ViAntiAlias", true, 1},    {"Video-Quarnel", "ViDivot", true, 1},
        {"Video-Quarnel", "ViGammaDither", true, 1},
    };
    for (const expected& e : defaults) {
        SCOPED_TRACE(std::string(e.section) + "/" + e.name);
        const auto& section = fake_config().sections[e.section];
        auto it = section.find(e.name);
        ASSERT_NE(it, section.end());
        EXPECT_EQ(it->second.is_bool, e.is_bool);
        EXPECT_EQ(it->second.value, e.value);
        EXPECT_FALSE(it->second.help.empty());
    }
    EXPECT_EQ(fake_config().sections["Video-General"].size(), 4u);
    EXPECT_EQ(fake_config().sections["Video-Quarnel"].size(), 11u);
    EXPECT_EQ(fake_config().saved, (std::set<std::string>{"Video-General", "Video-Quarnel"}));
    EXPECT_TRUE(warning_lines.empty());

    // The default settings: a 640 x 480 window, the picture as it always was.
    const presenter_settings& s = gl_presenter_settings();
    EXPECT_EQ(s.screen_width, 640);
    EXPECT_EQ(s.screen_height, 480);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_FALSE(s.vertical_sync);
    EXPECT_TRUE(s.keep_aspect);
    EXPECT_FALSE(s.integer_scaling);
    EXPECT_FALSE(s.smooth_scaling);
    EXPECT_EQ(s.crop_overscan, 0);

    // Present settings are kept, and nothing is saved again.
    fake_config().saved.clear();
    fake_config().sections["Video-Quarnel"]["CropOverscan"].value = 12;
    plugin_load_settings();
    EXPECT_TRUE(fake_config().saved.empty());
    EXPECT_EQ(gl_presenter_settings().crop_overscan, 12);
}

// What the player chose opens the window and places the picture.
TEST_F(Settings, ChosenValuesReachTheWindowAndThePicture)
{
    auto& general = fake_config().sections["Video-General"];
    general["Fullscreen"] = {true, 0, "h"};
    general["ScreenWidth"] = {false, 800, "h"};
    general["ScreenHeight"] = {false, 480, "h"};
    general["VerticalSync"] = {true, 1, "h"};
    auto& own = fake_config().sections["Video-Quarnel"];
    own["KeepAspect"] = {true, 0, "h"};
    own["CropOverscan"] = {false, 100, "h"};
    plugin_load_settings();
    EXPECT_EQ(warning_lines, std::vector<std::string>{"setting CropOverscan = 100 is out of range 0..64, using 64"});

    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(std::vector<std::string>(fake_core().calls.end() - 2, fake_core().calls.end()),
              (std::vector<std::string>{"GL_SetAttribute 8 1", "SetVideoMode 800 480 0 2 1"}));
    const std::vector<uint32_t> picture = numbered_picture(640, 480);
    screen.screen_upload(picture.data(), 640, 480, 640, 480);
    const window_picture w = present_window();
    ASSERT_EQ(w.width, 800);
    // Stretched over the whole window, 64 texels cut from each edge.
    EXPECT_EQ(w.at(0, 0), picture[64 * 640 + 64] & 0x00ffffffu);
    EXPECT_EQ(w.at(799, 479), picture[(479 - 64) * 640 + 639 - 64] & 0x00ffffffu);
    screen.screen_close();
}

} // namespace
