/*
 * Precomputes, for every 8-bit coverage mask, the sample count, the top-left sample and the first
 * covered sample, by spreading the mask over a 4 x 4 grid and scanning that.
 */
#include "rdp/pipeline/coverage.h"

#include <bit>

coverage_entry coverage_lut[256];

void coverage_build_lut()
{
    static constexpr uint8_t first_row[16] = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};
    static constexpr uint8_t first_column[16] = {0, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t m = 0; m < 256; m++) {
        // The samples on the full 4 x 4 grid: nibble 3 is sub-line 0, nibble bit 3 column 0.
        uint32_t m16 = ((m & 0xa0) << 8) | ((m & 0x5a) << 4) | (m & 0x05);
        uint32_t rows = 0;
        for (uint32_t row = 0; row < 4; row++)
            if ((m16 >> (12 - 4 * row)) & 0xf)
                rows |= 1u << row;
        // Topmost covered sub-line, then its leftmost column: mask 0x12 spreads to 0x0120, rows is
        // 6, so yoff is 1 and xoff 3.
        uint32_t yoff = first_row[rows];
        uint32_t nib = (m16 >> (12 - 4 * yoff)) & 0xf;
        coverage_entry& e = coverage_lut[m];
        e.count = static_cast<uint8_t>(std::popcount(m));
        e.top_left = static_cast<uint8_t>((m >> 7) & 1);
        e.xoff = first_column[nib];
        e.yoff = static_cast<uint8_t>(yoff);
    }
}
