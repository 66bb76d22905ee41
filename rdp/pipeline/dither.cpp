/*
 * Produces each pixel's colour and alpha dither values and applies the colour one to the channels.
 * dither_configure turns the current modes into a combined mode number, two function pointers and,
 * when neither noise nor random colour is involved, a 4 x 4 table of ready values. The pointers
 * must be chosen anew when the modes change, since the selected instances have their mode built
 * in.
 */
#include "rdp/pipeline/dither.h"

namespace {

// One row of the dither table. rgb_dither_sel: 0 magic square, 1 Bayer, 2
// random, 3 none (7 never changes a channel). alpha_dither_sel: 0 the colour's
// pattern (magic square with random colour, Bayer with no colour dither), 1 its
// complement, 2 noise, 3 none.
inline void dither_row(rdp_state& st, int32_t mode, bool draw_noise, int32_t x, int32_t y, int32_t& color_dither,
                       int32_t& alpha_dither)
{
    // Drawn before the random colour dither below: both advance the same generator, so swapping
    // them would change both values. The three random bits land in bits 8..6, where alpha selector
    // 2 picks them up again.
    if (draw_noise)
        st.px.noise = ((random_next(st) & 7) << 6) | 0x20;
    const int32_t i = ((y & 3) << 2) | (x & 3);
    const int32_t rgb_sel = (mode >> 2) & 3;
    const int32_t pattern = (rgb_sel & 1) ? dither_bayer[i] : dither_magic_square[i];
    switch (rgb_sel) {
    case 0: color_dither = dither_magic_square[i]; break;
    case 1: color_dither = dither_bayer[i]; break;
    case 2: color_dither = random_next(st); break;
    default: color_dither = 7; break;
    }
    switch (mode & 3) {
    case 0: alpha_dither = pattern; break;
    case 1: alpha_dither = ~pattern & 7; break;
    case 2: alpha_dither = (st.px.noise >> 6) & 7; break;
    default: alpha_dither = 0; break;
    }
}

template <int32_t mode, bool draw_noise>
void dither_values_for(rdp_state& st, int32_t x, int32_t y, int32_t& color_dither, int32_t& alpha_dither)
{
    dither_row(st, mode, draw_noise, x, y, color_dither, alpha_dither);
}

template <bool draw_noise, int32_t... modes>
constexpr dither_values_fn_t instances[] = {dither_values_for<modes, draw_noise>...};

// The modes are listed in ascending order because the entry's index is the mode number itself.
template <bool draw_noise>
constexpr const dither_values_fn_t* table = instances<draw_noise, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

inline void dither_channel(int32_t& v, int32_t threshold)
{
    // Rounds up to the next multiple of 8 when the low three bits exceed the threshold: 77 (low
    // bits 5) becomes 80 with threshold 3 and stays 77 with 5. From 248 up the result would be
    // 256, hence 255.
    if ((v & 7) > threshold)
        v = v > 247 ? 255 : (v & 0xf8) + 8;
}

} // namespace

void dither_values_with_noise(rdp_state& st, int32_t x, int32_t y, int32_t& color_dither, int32_t& alpha_dither)
{
    dither_row(st, st.pipe.dither_mode, true, x, y, color_dither, alpha_dither);
}

void dither_values_plain(rdp_state& st, int32_t x, int32_t y, int32_t& color_dither, int32_t& alpha_dither)
{
    dither_row(st, st.pipe.dither_mode, false, x, y, color_dither, alpha_dither);
}

void dither_values_none(rdp_state&, int32_t, int32_t, int32_t&, int32_t&) {}

dither_values_fn_t dither_values_select(bool noise_needed, int32_t dither_mode)
{
    dither_mode &= 15;
    if (noise_needed)
        return table<true>[dither_mode];
    // Leaves both outputs as the caller set them. Mode 15 with noise needed must still go through
    // the table, or the noise would not be drawn.
    if (dither_mode == 15)
        return dither_values_none;
    return table<false>[dither_mode];
}

void color_dither(int32_t& r, int32_t& g, int32_t& b, int32_t dither) { color_dither_channels(r, g, b, dither); }

void color_dither_random(int32_t& r, int32_t& g, int32_t& b, int32_t dither)
{
    // One random number serves all three channels, three separate bits each.
    dither_channel(r, dither & 7);
    dither_channel(g, (dither >> 3) & 7);
    dither_channel(b, (dither >> 6) & 7);
}

void color_dither_none(int32_t&, int32_t&, int32_t&, int32_t) {}

color_dither_fn_t color_dither_select(int32_t rgb_dither_sel)
{
    switch (rgb_dither_sel & 3) {
    case 2: return color_dither_random;
    case 3: return color_dither_none;
    default: return color_dither;
    }
}

void dither_configure(rdp_state& st, bool noise_in_combiner)
{
    const int32_t rgb_sel = st.modes.rgb_dither_sel & 3;
    const int32_t alpha_sel = st.modes.alpha_dither_sel & 3;
    st.pipe.dither_mode = rgb_sel * 4 + alpha_sel;
    st.dither.color_dither_fn = color_dither_select(rgb_sel);
    const bool noise_needed = noise_in_combiner || alpha_sel == 2;
    st.dither.dither_values_fn = dither_values_select(noise_needed, st.pipe.dither_mode);
    st.pipe.dither_by_position = (!noise_needed && rgb_sel != 2) ? 1 : 0;
    for (int32_t i = 0; i < 16; i++) {
        int32_t color_value = 7, alpha_value = 0;
        // Index i is y * 4 + x, as in dither_row. No random number is consumed here, because
        // by-position modes exclude both random selectors.
        if (st.pipe.dither_by_position)
            dither_row(st, st.pipe.dither_mode, false, i & 3, i >> 2, color_value, alpha_value);
        st.pipe.color_dither_at[i] = color_value;
        st.pipe.alpha_dither_at[i] = alpha_value;
    }
}

void dither_state_init(rdp_state& st)
{
    st.dither.random_seed = 1;
    st.px.noise = 0;
    st.dither.dither_values_fn = dither_values_select(true, st.pipe.dither_mode);
    st.dither.color_dither_fn = color_dither;
}
