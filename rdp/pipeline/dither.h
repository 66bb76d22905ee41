// Dither and noise: the random generator, the two 4x4 dither matrices, the
// per-pixel dither-value generators, the combiner's noise and the colour
// dither applied to the blender's output before the framebuffer write.
//
// Per pixel the span renderer calls, through the slots in st.dither:
//   st.dither.dither_values_fn(st, x, y, color_dither, alpha_dither)  before the combiner
//   st.dither.color_dither_fn(r, g, b, color_dither)                  after the blender
// with color_dither starting at 7 and alpha_dither at 0 for each call of the renderer.
#pragma once
#include "rdp/rdp_state.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Indexed by ((y & 3) << 2) | (x & 3).
inline constexpr int32_t dither_magic_square[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
inline constexpr int32_t dither_bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};

// Advances the worker's seed and returns 15 random bits (also drawn by the
// dithered alpha compare).
inline int32_t random_next(rdp_state& st)
{
    uint32_t seed = static_cast<uint32_t>(st.dither.random_seed) * 214013u + 2531011u;
    st.dither.random_seed = static_cast<int32_t>(seed);
    return static_cast<int32_t>((seed >> 16) & 0x7fff);
}

// The generators for the current st.pipe.dither_mode (rgb_dither_sel * 4 +
// alpha_dither_sel). with_noise first draws a new noise value; none leaves both
// values untouched. The slot holds the same generators, specialised for the
// mode in force (see dither_configure).
void dither_values_with_noise(rdp_state& st, int32_t x, int32_t y, int32_t& color_dither, int32_t& alpha_dither);
void dither_values_plain(rdp_state& st, int32_t x, int32_t y, int32_t& color_dither, int32_t& alpha_dither);
void dither_values_none(rdp_state& st, int32_t x, int32_t y, int32_t& color_dither, int32_t& alpha_dither);

// The generator for a dither mode (0..15), as the slot holds it: with noise when
// noise_needed, else none for mode 15, else plain.
dither_values_fn_t dither_values_select(bool noise_needed, int32_t dither_mode);

// Colour dither: a channel whose low three bits exceed the threshold rises to
// the next multiple of 8 (255 above 247). color_dither uses the value itself as
// the threshold of all three channels (rgb_dither_sel 0 and 1);
// color_dither_random takes bits 2..0, 5..3 and 8..6 of a random value for red,
// green and blue (rgb_dither_sel 2); color_dither_none leaves the channels
// (rgb_dither_sel 3).
void color_dither(int32_t& r, int32_t& g, int32_t& b, int32_t dither);
// One channel (0..255) of it.
constexpr int32_t color_dither_channel(int32_t v, int32_t threshold)
{
    if ((v & 7) > threshold)
        return v > 247 ? 255 : (v & 0xf8) + 8;
    return v;
}
// color_dither's work, for the renderers that expand it inline.
inline void color_dither_channels(int32_t& r, int32_t& g, int32_t& b, int32_t threshold)
{
    r = color_dither_channel(r, threshold);
    g = color_dither_channel(g, threshold);
    b = color_dither_channel(b, threshold);
}

// The top five bits of every dithered channel, for the renderers that write a
// 16-bit RGBA image: row threshold (0..7, the colour dither values by
// position), entry the channel (0..255).
inline constexpr std::array<uint8_t, 8 * 256> color_dither_top5_table = [] {
    std::array<uint8_t, 8 * 256> t{};
    for (int32_t i = 0; i < 8 * 256; i++)
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(color_dither_channel(i & 0xff, i >> 8) >> 3);
    return t;
}();
inline const uint8_t* color_dither_top5_row(int32_t threshold)
{
    return &color_dither_top5_table[static_cast<size_t>(threshold & 7) << 8];
}
void color_dither_random(int32_t& r, int32_t& g, int32_t& b, int32_t dither);
void color_dither_none(int32_t& r, int32_t& g, int32_t& b, int32_t dither);
color_dither_fn_t color_dither_select(int32_t rgb_dither_sel);

// Once per mode change (pipeline configuration): sets st.pipe.dither_mode from
// rgb_dither_sel and alpha_dither_sel, both slots, and (when the values depend
// on the position alone) the position tables st.pipe.color_dither_at and
// alpha_dither_at. noise_in_combiner: an
// evaluated combiner cycle reads noise (combiner_noise_in_use).
void dither_configure(rdp_state& st, bool noise_in_combiner);

// Render-state initialisation: seed 1, noise 0, the generator
// with noise and the colour dither in the slots.
void dither_state_init(rdp_state& st);
