// Comparing a framebuffer cut out of an RDRAM dump with a published screenshot of it.
#pragma once
#include "png_file.h"

#include <cstdint>
#include <vector>

// The colour image the VI shows: `width` pixels per row from `origin` (a byte address in the
// dump, console byte order), `height` rows, 16-bit RGBA 5551 or 32-bit RGBA 8888.
struct framebuffer_view {
    const std::vector<uint8_t>& rdram;
    uint32_t origin = 0;
    int width = 0;
    int height = 0;
    int bpp = 16;

    // Pixel (x, y) at the comparison precision (the top five bits of each channel at 16 bits,
    // all eight at 32); false outside the framebuffer or the dump.
    bool pixel(int x, int y, uint8_t out[3]) const;
};

struct screenshot_comparison {
    int64_t pixels = 0;             // pixels of the screenshot
    int64_t exact_differences = 0;  // pixels that differ from the framebuffer pixel at the same place
    int64_t row_differences = 0;    // of those, pixels no framebuffer row up to 4 above or below matches
    int64_t beyond_edge = 0;        // unmatched pixels of rows a shift of 1 or 2 takes beyond the framebuffer
};

// Screenshot pixel against framebuffer pixels in the same column. A screenshot whose rows are
// shifted by 1 or 2 (or stretched by about 1 %) shows at its top or bottom edge rows that lie
// beyond the framebuffer: an unmatched pixel of a row within 2 of the framebuffer's top or
// bottom edge is counted as beyond the edge, not as a difference after row alignment.
screenshot_comparison compare_screenshot(const framebuffer_view& fb, const rgb_picture& shot);
