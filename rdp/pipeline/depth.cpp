#include "rdp/pipeline/depth.h"

#include "plugin/messages.h"
#include "rdp/pipeline/coverage.h"

#include <algorithm>

uint16_t z_com_table[0x40000];
uint32_t z_decompress_table[0x4000];
uint16_t dz_compare_table[0x10000];

void z_build_com_table()
{
    // The exponent counts the leading ones of the depth's top seven bits; the
    // mantissa keeps the 11 bits after them and the zero that ends them.
    for (uint32_t z = 0; z < 0x40000; z++) {
        uint32_t k = (z >> 11) & 0x7f;
        uint32_t v;
        if (k < 64)
            v = (z >> 4) & 0x1ffc;
        else if (k < 96)
            v = ((z >> 3) & 0x1ffc) | 0x2000;
        else if (k < 112)
            v = ((z >> 2) & 0x1ffc) | 0x4000;
        else if (k < 120)
            v = ((z >> 1) & 0x1ffc) | 0x6000;
        else if (k < 124)
            v = (z & 0x1ffc) | 0x8000;
        else if (k < 126)
            v = ((z & 0xffe) << 1) | 0xa000;
        else if (k == 126)
            v = ((z & 0x7ff) << 2) | 0xc000;
        else if (k == 127)
            v = ((z & 0x7ff) << 2) | 0xe000;
        else
            msg_error("z_build_com_table failed");
        z_com_table[z] = static_cast<uint16_t>(v);
    }
}

namespace {

void build_decompress_table()
{
    static constexpr uint32_t shift[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    static constexpr uint32_t add[8] = {0, 0x20000, 0x30000, 0x38000, 0x3c000, 0x3e000, 0x3f000, 0x3f800};
    for (uint32_t i = 0; i < 0x4000; i++) {
        uint32_t e = i >> 11;
        uint32_t mantissa = i & 0x7ff;
        z_decompress_table[i] = ((mantissa << shift[e]) + add[e]) & 0x3ffff;
    }
}

void build_dz_compare_table()
{
    dz_compare_table[0] = 0;
    uint32_t power = 1;
    for (uint32_t i = 1; i < 0x10000; i++) {
        if ((power << 1) <= i)
            power <<= 1;
        dz_compare_table[i] = static_cast<uint16_t>(power);
    }
}

} // namespace

// The stored slope is 1 << code. A depth stored with a small exponent (0..2)
// is coarse, so its slope is doubled and raised to at least 16 >> exponent,
// and the widest one (code 15) becomes 0xffff. The compare slope is the
// largest power of two not above (primitive slope | stored slope). Built
// after depth_build_tables.
void depth_build_slope_tables(depth_state& d)
{
    const int32_t enc = static_cast<int32_t>(d.dz_pix_enc);
    for (uint32_t exponent = 0; exponent < 8; exponent++) {
        for (uint32_t code = 0; code < 16; code++) {
            uint32_t dzmem = 1u << code;
            if (exponent < 3) {
                if (dzmem == 0x8000)
                    dzmem = 0xffff;
                else
                    dzmem = std::max(dzmem << 1, 16u >> exponent);
            }
            d.compare_slope8[(exponent << 4) | code] = uint32_t(dz_compare_table[(d.dzpix | dzmem) & 0xffff]) << 3;
        }
    }
    for (int32_t code = 0; code < 16; code++) {
        d.weight_shifts[code][0] = std::clamp(enc - code, 0, 4);
        d.weight_shifts[code][1] = std::clamp(code - enc, 0, 4);
    }
    d.slope_tables_for = d.dzpix;
}

void depth_build_tables()
{
    z_build_com_table();
    build_decompress_table();
    build_dz_compare_table();
    coverage_build_lut();
}
