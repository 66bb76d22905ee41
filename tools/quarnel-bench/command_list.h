// RDP command words for the benchmark scenes, built from named fields in RDRAM
// order. Coordinates go in as the hardware takes them: rectangles in 10.2
// quarter pixels, edges and attributes in 16.16.
#pragma once
#include "rdp/commands/render_state.h"

#include <cstdint>
#include <vector>

// One combiner cycle: (A - B) * C + D for the colour and for the alpha.
struct combiner_cycle {
    uint32_t rgb_a, rgb_b, rgb_c, rgb_d;
    uint32_t alpha_a, alpha_b, alpha_c, alpha_d;
};

// The texture layout of a tile (Set_Tile without its index).
struct tile_layout {
    uint32_t format = 0, size = 2; // RGBA, 16 bit
    uint32_t line = 0;             // 64-bit TMEM words per row
    uint32_t tmem = 0;             // 64-bit TMEM word address
    uint32_t palette = 0;
    uint32_t clamp_t = 0, mirror_t = 0, mask_t = 0, shift_t = 0;
    uint32_t clamp_s = 0, mirror_s = 0, mask_s = 0, shift_s = 0;
};

// A linear attribute over the screen: value(x, y) = at_origin + dx * x + dy * y,
// all in 16.16 with x and y in pixels.
struct attribute_plane {
    int64_t at_origin = 0, dx = 0, dy = 0;
    int64_t at(int64_t x16, int64_t y16) const { return at_origin + ((dx * x16) >> 16) + ((dy * y16) >> 16); }
};

// The attributes a triangle carries; which of them are sent depends on the command.
struct triangle_attributes {
    attribute_plane r, g, b, a;
    attribute_plane s, t, w; // s and t already multiplied by w for the perspective divide
    attribute_plane z;
};

class command_list {
public:
    std::vector<uint32_t> words;

    void sync_full() { two(0x29, 0, 0); }
    void sync_pipe() { two(0x27, 0, 0); }
    void sync_load() { two(0x26, 0, 0); }
    void sync_tile() { two(0x28, 0, 0); }

    // Scissor in whole pixels: [x0, x1) x [y0, y1).
    void set_scissor(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void set_color_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address);
    void set_z_image(uint32_t address) { two(0x3E, 0, address & 0xFFFFFF); }
    void set_fill_color(uint32_t c) { two(0x37, 0, c); }
    void set_fog_color(uint32_t rgba) { two(0x38, 0, rgba); }
    void set_blend_color(uint32_t rgba) { two(0x39, 0, rgba); }
    void set_prim_color(uint32_t rgba) { two(0x3A, 0, rgba); }
    void set_env_color(uint32_t rgba) { two(0x3B, 0, rgba); }
    // Every field of the mode word; fields left out of the initializer are zero.
    void set_other_modes(const other_modes& m);
    // Cycle 0 and cycle 1 (one-cycle mode runs cycle 1 only).
    void set_combine(const combiner_cycle& c0, const combiner_cycle& c1);

    void set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address);
    void set_tile(uint32_t index, const tile_layout& t);
    // Coordinates in 10.2.
    void set_tile_size(uint32_t index, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th);
    void load_tile(uint32_t index, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th);
    // texels: how many are loaded; dxt: the t step per 64-bit word (1.11).
    void load_block(uint32_t index, uint32_t texels, uint32_t dxt);

    // Corners in 10.2: (xh, yh) upper left, (xl, yl) lower right.
    void fill_rectangle(uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl);
    // s, t in s10.5 at the upper left, dsdx and dtdy in s5.10.
    void texture_rectangle(uint32_t tile, uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl, int32_t s, int32_t t,
                           int32_t dsdx, int32_t dtdy);

    // A triangle from three vertices in 16.16 pixels, with the attributes taken
    // from their planes. code is 0x08..0x0F (bit 2 shade, bit 1 texture, bit 0 depth).
    void triangle(uint32_t code, uint32_t tile, const int64_t (&x)[3], const int64_t (&y)[3],
                  const triangle_attributes& attr);

private:
    void two(uint32_t id, uint32_t w0, uint32_t w1)
    {
        words.push_back((id << 24) | w0);
        words.push_back(w1);
    }
};

// Combiner inputs by name (the selector codes of each slot).
namespace combiner_input {
constexpr uint32_t combined = 0, texel0 = 1, texel1 = 2, primitive = 3, shade = 4, environment = 5;
constexpr uint32_t rgb_sub_zero = 8, rgb_mul_zero = 16, rgb_add_zero = 7; // the zero codes of A/B, C and D
constexpr uint32_t alpha_zero = 7, alpha_one = 6;
} // namespace combiner_input
