// The screenshot comparison of the homebrew ROM acceptance test, on small made-up framebuffers.
#include "krom_compare.h"

#include <gtest/gtest.h>

namespace {

constexpr int width = 4;
constexpr int height = 12;
constexpr uint32_t origin = 0x40;

// A 32-bit framebuffer whose row y is grey level 10 * (y + 1); the dump goes on past it with
// more rows of the same pattern, so reads beyond the framebuffer would find matching pixels.
std::vector<uint8_t> grey_rows_dump()
{
    std::vector<uint8_t> rdram(origin + width * (height + 8) * 4, 0);
    for (int y = 0; y < height + 8; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 4; c++)
                rdram[origin + (y * width + x) * 4 + c] = static_cast<uint8_t>(10 * (y + 1));
    return rdram;
}

// A screenshot whose row y shows framebuffer row source(y) (negative or past the bottom: white).
template <typename F> rgb_picture shot_of_rows(int rows, F source)
{
    rgb_picture p;
    p.width = width;
    p.height = rows;
    p.rgb.resize(static_cast<size_t>(width) * rows * 3);
    for (int y = 0; y < rows; y++) {
        int s = source(y);
        uint8_t v = s < 0 || s >= height ? 255 : static_cast<uint8_t>(10 * (s + 1));
        for (int i = 0; i < width * 3; i++)
            p.rgb[static_cast<size_t>(y) * width * 3 + i] = v;
    }
    return p;
}

TEST(KromCompare, SixteenBitPixelsCompareTheTopFiveBitsOfEachChannel)
{
    std::vector<uint8_t> rdram(8, 0);
    rdram[0] = 0xF8; // RGBA 5551: red 31, green 2, blue 0, alpha 0
    rdram[1] = 0x80;
    framebuffer_view fb{rdram, 0, 1, 1, 16};
    struct {
        uint8_t r, g, b;
        int64_t differences;
    } cases[] = {
        {255, 0x12, 0x07, 0}, // 31, 2, 0 expanded as (v << 3) | (v >> 2), then low bits varied
        {0xF8, 0x10, 0x00, 0},
        {0xF0, 0x10, 0x00, 1}, // red 30
        {0xF8, 0x08, 0x00, 1}, // green 1
    };
    for (const auto& c : cases) {
        rgb_picture shot{1, 1, {c.r, c.g, c.b}};
        EXPECT_EQ(compare_screenshot(fb, shot).exact_differences, c.differences) << int(c.r) << " " << int(c.g);
    }
}

TEST(KromCompare, RowsShiftedDownByTwoLeaveTheirTopRowsBeyondTheEdge)
{
    std::vector<uint8_t> rdram = grey_rows_dump();
    framebuffer_view fb{rdram, origin, width, height, 32};
    // Rows 0 and 1 show what lies above the framebuffer, every later row the row two above it.
    screenshot_comparison c = compare_screenshot(fb, shot_of_rows(height, [](int y) { return y - 2; }));
    EXPECT_EQ(c.pixels, width * height);
    EXPECT_EQ(c.exact_differences, width * height);
    EXPECT_EQ(c.row_differences, 0);
    EXPECT_EQ(c.beyond_edge, 2 * width);
}

TEST(KromCompare, RowsShiftedUpByTwoLeaveTheirBottomRowsBeyondTheEdge)
{
    std::vector<uint8_t> rdram = grey_rows_dump();
    framebuffer_view fb{rdram, origin, width, height, 32};
    // Rows past the framebuffer's height are not framebuffer rows, though the dump has data there.
    screenshot_comparison c = compare_screenshot(fb, shot_of_rows(height, [](int y) { return y + 2; }));
    EXPECT_EQ(c.row_differences, 0);
    EXPECT_EQ(c.beyond_edge, 2 * width);
}

TEST(KromCompare, OnlyTheTwoRowsAtEachEdgeMayLieBeyondIt)
{
    std::vector<uint8_t> rdram = grey_rows_dump();
    framebuffer_view fb{rdram, origin, width, height, 32};
    // Row 2 and row 9 (white) match no framebuffer row: they count as differences.
    screenshot_comparison c = compare_screenshot(fb, shot_of_rows(height, [](int y) {
        return y == 0 || y == 2 || y == 9 || y == 11 ? -1 : y;
    }));
    EXPECT_EQ(c.exact_differences, 4 * width);
    EXPECT_EQ(c.row_differences, 2 * width);
    EXPECT_EQ(c.beyond_edge, 2 * width);
}

TEST(KromCompare, RowsFurtherThanFourAwayDoNotMatch)
{
    std::vector<uint8_t> rdram = grey_rows_dump();
    framebuffer_view fb{rdram, origin, width, height, 32};
    struct {
        int shown;
        int64_t row_differences;
    } cases[] = {{1, 0}, {9, 0}, {10, width}, {0, width}};
    for (const auto& c : cases) {
        // Row 5 shows framebuffer row `shown`; every other row is in place.
        screenshot_comparison r =
            compare_screenshot(fb, shot_of_rows(height, [&](int y) { return y == 5 ? c.shown : y; }));
        EXPECT_EQ(r.row_differences, c.row_differences) << "row 5 showing row " << c.shown;
        EXPECT_EQ(r.beyond_edge, 0);
    }
}

TEST(KromCompare, ColumnsBeyondTheWidthDoNotWrapIntoTheNextRow)
{
    std::vector<uint8_t> rdram = grey_rows_dump();
    framebuffer_view fb{rdram, origin, width, height, 32};
    // A screenshot one column wider than the framebuffer, whose extra column shows what the
    // dump holds there: the first pixel of the next row. That column has no framebuffer pixels.
    rgb_picture shot;
    shot.width = width + 1;
    shot.height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x <= width; x++)
            for (int c = 0; c < 3; c++)
                shot.rgb.push_back(static_cast<uint8_t>(10 * (y + 1 + (x == width))));
    screenshot_comparison r = compare_screenshot(fb, shot);
    EXPECT_EQ(r.exact_differences, height);
    EXPECT_EQ(r.row_differences + r.beyond_edge, height);
}

} // namespace
