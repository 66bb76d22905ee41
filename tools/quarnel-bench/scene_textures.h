// Texel data of the benchmark scenes, written into RDRAM by the "CPU" before
// the scenes load it: 16-bit RGBA 5/5/5/1 images, and one 16-bit IA image.
#pragma once
#include <cstdint>

class headless_host;

// The patterns (all made from the texel's position, no random numbers).
enum class texture_pattern {
    bricks,     // 32 x 32: a brick wall
    floor,      // 32 x 32: checker tiles with a gradient
    stone,      // 32 x 32: grey stone
    water,      // 32 x 32: blue waves
    sprite,     // 32 x 32: a round sprite with transparent corners (variant 0..3: the colour)
    background, // 320 x 240: sky and hills
};

// Writes a width x height RGBA 5/5/5/1 image at a console byte address, rows packed.
void place_rgba16_texture(headless_host& host, uint32_t address, uint32_t width, uint32_t height,
                          texture_pattern pattern, uint32_t variant = 0);
// Writes a 16 x 16 IA 8/8 image: a bright disc fading out towards its edge.
void place_ia16_badge(headless_host& host, uint32_t address);

// A 5/5/5/1 texel from 5-bit channels and a 1-bit alpha.
constexpr uint32_t rgba5551(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return ((r & 31) << 11) | ((g & 31) << 6) | ((b & 31) << 1) | (a & 1);
}
