// The picture options in the presenter's output: where the picture lands in windows
// of several shapes (KeepAspect, IntegerScaling, CropOverscan) and how it is sampled
// (SmoothScaling).
#include "tests/gl/presenter_fixture.h"

#include <set>

namespace {

using namespace presenter_fixture;

struct placement_case {
    const char* name;
    int window_width, window_height;
    int picture_width, picture_height;
    presenter_settings options;
    // The shown rectangle, top-left corner first, and the texels cut from each edge.
    int x, y, width, height;
    int cut_x, cut_y;
};

void PrintTo(const placement_case& c, std::ostream* os) { *os << c.name; }

presenter_settings options(bool keep_aspect, bool integer_scaling, int crop)
{
    presenter_settings s;
    s.keep_aspect = keep_aspect;
    s.integer_scaling = integer_scaling;
    s.crop_overscan = crop;
    return s;
}

const placement_case placement_cases[] = {
    {"default", 640, 480, 320, 240, presenter_settings{}, 0, 0, 640, 480, 0, 0},
    {"keep_aspect_wide_window", 800, 480, 640, 240, options(true, false, 0), 80, 0, 640, 480, 0, 0},
    {"stretched_wide_window", 800, 480, 640, 240, options(false, false, 0), 0, 0, 800, 480, 0, 0},
    {"keep_aspect_tall_window", 640, 600, 320, 240, options(true, false, 0), 0, 60, 640, 480, 0, 0},
    {"keep_aspect_pal_field", 768, 576, 640, 288, options(true, false, 0), 0, 0, 768, 576, 0, 0},
    {"integer_three_times", 1000, 800, 320, 240, options(true, true, 0), 20, 40, 960, 720, 0, 0},
    {"integer_field_lines", 700, 500, 640, 240, options(true, true, 0), 30, 10, 640, 480, 0, 0},
    {"integer_stretched", 700, 500, 320, 240, options(false, true, 0), 30, 10, 640, 480, 0, 0},
    // No whole multiple fits: the 4:3 fit.
    {"integer_window_too_small", 300, 200, 640, 480, options(true, true, 0), 16, 0, 267, 200, 0, 0},
    // 32 raster pixels: 32 columns and 16 rows of a field; the rest keeps its shape.
    {"crop_field", 640, 480, 640, 240, options(true, false, 32), 0, 9, 640, 462, 32, 16},
    {"crop_stretched", 800, 600, 640, 480, options(false, false, 8), 0, 0, 800, 600, 8, 8},
    {"crop_integer", 1000, 800, 320, 240, options(true, true, 64), 116, 136, 768, 528, 32, 32},
};

class PictureOptions : public Presenter, public ::testing::WithParamInterface<placement_case> {};

// Inside the shown rectangle every window pixel shows a texel of the cropped picture,
// its corners the cropped corners, every column and row of it when scaled up; the
// bars around it are black.
TEST_P(PictureOptions, PlacesThePicture)
{
    const placement_case& c = GetParam();
    presenter_settings s = c.options;
    s.screen_width = c.window_width;
    s.screen_height = c.window_height;
    gl_presenter_configure(s);
    ASSERT_NO_FATAL_FAILURE(open());
    const std::vector<uint32_t> picture = numbered_picture(c.picture_width, c.picture_height);
    screen.screen_upload(picture.data(), c.picture_width, c.picture_height, 640, 480);
    const window_picture w = present_window();
    ASSERT_EQ(w.width, c.window_width);
    ASSERT_EQ(w.height, c.window_height);

    const int shown_columns = c.picture_width - 2 * c.cut_x, shown_rows = c.picture_height - 2 * c.cut_y;
    const bool scaled_up = c.width >= shown_columns && c.height >= shown_rows;
    auto texel = [&](int x, int y) { return picture[static_cast<size_t>(y * c.picture_width + x)] & 0x00ffffffu; };
    if (scaled_up) {
        EXPECT_EQ(w.at(c.x, c.y), texel(c.cut_x, c.cut_y));
        EXPECT_EQ(w.at(c.x + c.width - 1, c.y + c.height - 1),
                  texel(c.picture_width - 1 - c.cut_x, c.picture_height - 1 - c.cut_y));
    }

    int wrong = 0;
    std::set<uint32_t> columns, rows;
    for (int y = 0; y < w.height; y++)
        for (int x = 0; x < w.width; x++) {
            const uint32_t p = w.at(x, y);
            const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
            const uint32_t tx = (p >> 12) & 0xfff, ty = p & 0xfff;
            bool ok = !inside ? p == 0
                              : tx >= static_cast<uint32_t>(c.cut_x) &&
                                    tx < static_cast<uint32_t>(c.picture_width - c.cut_x) &&
                                    ty >= static_cast<uint32_t>(c.cut_y) &&
                                    ty < static_cast<uint32_t>(c.picture_height - c.cut_y);
            if (inside) {
                columns.insert(tx);
                rows.insert(ty);
            }
            if (!ok && wrong++ < 5)
                ADD_FAILURE() << "window (" << x << ", " << y << "): 0x" << std::hex << p;
        }
    EXPECT_EQ(wrong, 0);
    if (scaled_up) {
        EXPECT_EQ(columns.size(), static_cast<size_t>(shown_columns));
        EXPECT_EQ(rows.size(), static_cast<size_t>(shown_rows));
    }

    int width = 0, height = 0;
    gl_presenter_read_screen(nullptr, &width, &height, 0);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    screen.screen_close();
}

INSTANTIATE_TEST_SUITE_P(Windows, PictureOptions, ::testing::ValuesIn(placement_cases),
                         [](const auto& info) { return std::string(info.param.name); });

std::set<uint32_t> colours(const window_picture& w) { return std::set<uint32_t>(w.pixels.begin(), w.pixels.end()); }

// Linear filtering blends neighbouring texels where the picture is scaled up, and
// changes nothing where a texel meets a pixel or the picture is scaled down.
TEST_F(Presenter, SmoothScalingFiltersOnlyWhenScaledUp)
{
    struct smooth_case {
        const char* name;
        int window_width, window_height, picture_width, picture_height;
        bool smooth;
        bool blends;
    };
    const smooth_case cases[] = {
        {"nearest scaled up", 640, 480, 320, 240, false, false},
        {"smooth scaled up", 640, 480, 320, 240, true, true},
        {"smooth one to one", 640, 480, 640, 480, true, false},
        {"smooth scaled down", 320, 240, 640, 480, true, false},
    };
    for (const smooth_case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter_settings s;
        s.screen_width = c.window_width;
        s.screen_height = c.window_height;
        s.smooth_scaling = c.smooth;
        gl_presenter_configure(s);
        ASSERT_NO_FATAL_FAILURE(open());
        // Columns alternately black and near white.
        std::vector<uint32_t> picture(static_cast<size_t>(c.picture_width * c.picture_height));
        for (size_t i = 0; i < picture.size(); i++)
            picture[i] = (i % static_cast<size_t>(c.picture_width)) % 2 ? 0xf0f0f0u : 0u;
        screen.screen_upload(picture.data(), c.picture_width, c.picture_height, 640, 480);
        const window_picture w = present_window();
        const std::set<uint32_t> seen = colours(w);
        const std::set<uint32_t> texels = {0u, 0xf0f0f0u};
        if (c.blends) {
            // Every pixel between the edge columns lies between a black and a white column.
            for (int x = 1; x + 1 < w.width; x++)
                ASSERT_EQ(texels.count(w.at(x, 100)), 0u) << "column " << x;
            // The edges blend with themselves, never with the opposite edge.
            EXPECT_EQ(w.at(0, 100), 0u);
            EXPECT_EQ(w.at(w.width - 1, 100), 0xf0f0f0u);
        } else {
            EXPECT_EQ(seen, texels);
        }
        if (c.picture_width == c.window_width) {
            for (int x = 0; x < w.width; x++)
                ASSERT_EQ(w.at(x, 7), picture[static_cast<size_t>(x)]) << "column " << x;
        }
        screen.screen_close();
    }
}

} // namespace
