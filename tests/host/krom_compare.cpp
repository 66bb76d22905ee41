/*
 * Compares a screenshot with a framebuffer pixel by pixel, first at the same place and then in
 * nearby rows of the same column. Each read goes through the bounds-checked pixel lookup, so a
 * position outside the framebuffer or the dump simply does not match.
 */
#include "krom_compare.h"

namespace {

constexpr int row_window = 4; // screenshot rows may come from framebuffer rows this far away
constexpr int edge_shift = 2; // screenshot rows are shifted by up to this many at the edges

bool same_pixel(const framebuffer_view& fb, int x, int y, const uint8_t* shot)
{
    uint8_t p[3];
    if (!fb.pixel(x, y, p))
        return false;
    for (int c = 0; c < 3; c++) {
        // At 16 bits the screenshot is cut to five bits like the framebuffer: 0x12 and 0x10 both
        // become 2.
        uint8_t s = fb.bpp == 32 ? shot[c] : static_cast<uint8_t>(shot[c] >> 3);
        if (p[c] != s)
            return false;
    }
    return true;
}

} // namespace

bool framebuffer_view::pixel(int x, int y, uint8_t out[3]) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    size_t index = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    if (bpp == 32) {
        size_t a = origin + index * 4;
        if (a + 4 > rdram.size())
            return false;
        out[0] = rdram[a];
        out[1] = rdram[a + 1];
        out[2] = rdram[a + 2];
    } else {
        size_t a = origin + index * 2;
        if (a + 2 > rdram.size())
            return false;
        // The high byte comes first: F8 80 gives 0xF880, which is red 31, green 2, blue 0.
        uint32_t p = (rdram[a] << 8) | rdram[a + 1];
        out[0] = static_cast<uint8_t>((p >> 11) & 31);
        out[1] = static_cast<uint8_t>((p >> 6) & 31);
        out[2] = static_cast<uint8_t>((p >> 1) & 31);
    }
    return true;
}

screenshot_comparison compare_screenshot(const framebuffer_view& fb, const rgb_picture& shot)
{
    screenshot_comparison r;
    r.pixels = static_cast<int64_t>(shot.width) * shot.height;
    for (int y = 0; y < shot.height; y++) {
        // With a height of 12 these are rows 0, 1, 10 and 11; screenshot rows from 12 on are not
        // edge rows.
        bool at_edge = y < edge_shift || (y >= fb.height - edge_shift && y < fb.height);
        for (int x = 0; x < shot.width; x++) {
            const uint8_t* s = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
            if (same_pixel(fb, x, y, s))
                continue;
            r.exact_differences++;
            bool near = false;
            for (int d = -row_window; d <= row_window && !near; d++)
                near = d != 0 && same_pixel(fb, x, y + d, s);
            if (near)
                continue;
            if (at_edge)
                r.beyond_edge++;
            else
                r.row_differences++;
        }
    }
    return r;
}
