/*
 * Computes texels from their position alone and writes them to RDRAM one 16-bit value at a time.
 * place_rgba16_texture picks a pattern function for each texel, and place_ia16_badge works out
 * intensity and alpha itself. The pattern functions use unsigned arithmetic and count on the image
 * sizes given with texture_pattern: within those, their subtractions stay above zero and the
 * channels fit 5 bits.
 */
#include "tools/quarnel-bench/scene_textures.h"

#include "tools/quarnel-bench/scene_recording.h"

#include <algorithm>

namespace {

// Odd rows are shifted by half a brick, so at y = 8 the mortar column falls at x = 7, where
// shifted is 15. A row spans at most three bricks, hence row * 3 gives each brick its own number
// for the colour.
uint32_t bricks(uint32_t x, uint32_t y)
{
    const uint32_t row = y / 8, shifted = x + (row & 1) * 8;
    if (y % 8 == 7 || shifted % 16 == 15)
        return rgba5551(20, 20, 19, 1); // mortar
    const uint32_t brick = row * 3 + shifted / 16;
    return rgba5551(18 + (brick * 5) % 9, 7 + (brick * 3) % 5 + (x + y) % 3, 5 + brick % 3, 1);
}

uint32_t floor_tiles(uint32_t x, uint32_t y)
{
    const uint32_t shade = (x + y) / 4;
    if (((x / 8) ^ (y / 8)) & 1)
        return rgba5551(26 - shade / 2, 24 - shade / 2, 18, 1);
    return rgba5551(6 + shade / 3, 10 + shade / 3, 14 + shade / 4, 1);
}

uint32_t stone(uint32_t x, uint32_t y)
{
    const uint32_t v = 10 + ((x * x + 3 * y * y + x * y) % 13);
    return rgba5551(v, v, v + 1, 1);
}

uint32_t water(uint32_t x, uint32_t y)
{
    // The crest, 2 texels in every 8, moves by 2 texels every four rows.
    const uint32_t wave = ((x + 2 * ((y / 4) % 4)) % 8) < 2 ? 6 : 0;
    return rgba5551(2 + wave, 8 + wave + y / 8, 22 + wave / 2, 1);
}

uint32_t sprite(uint32_t x, uint32_t y, uint32_t variant)
{
    // Doubling keeps the centre, 15.5, in whole numbers. At y = 15, x = 0 gives 961 + 1 = 962 and
    // is transparent, while x = 1 gives 842 and is rim.
    const int32_t dx = int32_t(x) * 2 - 31, dy = int32_t(y) * 2 - 31; // twice the distance from the centre
    const int32_t d2 = dx * dx + dy * dy;
    if (d2 > 30 * 30)
        return rgba5551(0, 0, 0, 0);
    const uint32_t rim = d2 > 24 * 24 ? 1 : 0;
    static const uint32_t colours[4][3] = {{31, 8, 4}, {6, 28, 8}, {8, 12, 31}, {30, 28, 6}};
    const uint32_t* c = colours[variant & 3];
    if (rim)
        return rgba5551(c[0] / 2, c[1] / 2, c[2] / 2, 1);
    const uint32_t light = (x + y) < 24 ? 4 : 0; // a highlight towards the upper left
    // Without the limit, 31 + 4 = 35 would be masked to 3 by rgba5551.
    return rgba5551(std::min(31u, c[0] + light), std::min(31u, c[1] + light), std::min(31u, c[2] + light), 1);
}

uint32_t background(uint32_t x, uint32_t y)
{
    // Rises from 0 to 40 and falls again every 80 columns. At x = 120 the ramp is 40, so the
    // ground starts at 140 + 20 + 12 = 172.
    const uint32_t ramp = x % 80 < 40 ? x % 80 : 80 - x % 80;
    const uint32_t hill = 140 + ramp / 2 + ((x / 80) % 3) * 12; // the first ground row
    if (y < hill)
        return rgba5551(8 + y / 20, 14 + y / 16, 31 - y / 16, 1); // sky
    return rgba5551(4 + (y - hill) / 12, 18 - (y - hill) / 10, 4 + (x / 16) % 4, 1);
}

} // namespace

void place_rgba16_texture(headless_host& host, uint32_t address, uint32_t width, uint32_t height,
                          texture_pattern pattern, uint32_t variant)
{
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint32_t texel = 0;
            switch (pattern) {
            case texture_pattern::bricks: texel = bricks(x, y); break;
            case texture_pattern::floor: texel = floor_tiles(x, y); break;
            case texture_pattern::stone: texel = stone(x, y); break;
            case texture_pattern::water: texel = water(x, y); break;
            case texture_pattern::sprite: texel = sprite(x, y, variant); break;
            case texture_pattern::background: texel = background(x, y); break;
            }
            scene_put16(host, address + (y * width + x) * 2, texel);
        }
}

void place_ia16_badge(headless_host& host, uint32_t address)
{
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 16; x++) {
            const int32_t dx = int32_t(x) * 2 - 15, dy = int32_t(y) * 2 - 15;
            const int32_t d2 = dx * dx + dy * dy; // 0 .. 450
            const uint32_t intensity = 255 - uint32_t(d2) * 255 / 450 / 2;
            // Past the radius the quotient exceeds 255 and the unsigned subtraction would wrap, so
            // those texels are set to 0 first.
            const uint32_t alpha = d2 >= 15 * 15 ? 0 : 255 - uint32_t(d2) * 255 / (15 * 15);
            scene_put16(host, address + (y * 16 + x) * 2, (intensity << 8) | alpha);
        }
}
