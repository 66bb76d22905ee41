// Dither and noise: the random generator, the dither values per mode, the
// colour dither and the choice of the generator slots.
#include "rdp/pipeline/dither.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

// Checks dither and noise against worked numbers: the random sequence, the colour and alpha dither
// values for each mode, the rounding of colours, and the functions placed in the slots. Tests that
// use this fixture start from a fresh state initialised to seed 1, so expected draws can be
// written as constants. The mode is rgb_dither_sel * 4 + alpha_dither_sel; some tests write it
// directly, while others set the two selectors and let dither_configure derive it and fill the
// slots. Random draws and noise live in the shared state, so the order of calls within a test
// matters.
class Dither : public ::testing::Test {
protected:
    std::unique_ptr<rdp_state> owner = std::make_unique<rdp_state>();
    // Bound to *owner, so it has to stay declared after owner: members are initialised in
    // declaration order.
    rdp_state& st = *owner;

    void SetUp() override { dither_state_init(st); }

    // Changes the selectors only; dither_mode and the slots follow once dither_configure runs.
    void set_sel(int32_t rgb_dither_sel, int32_t alpha_dither_sel)
    {
        st.modes.rgb_dither_sel = rgb_dither_sel;
        st.modes.alpha_dither_sel = alpha_dither_sel;
    }
};

// Seeds that the generator passes through from 1.
constexpr int32_t seed_after_1 = 2745024;
// As unsigned this is 0xc823f683. A random value is bits 30..16 of the new seed, here 0x4823 =
// 18467, so the sign bit never shows in the result.
constexpr int32_t seed_after_2 = -937167229;

TEST_F(Dither, RandomSequenceFromSeedOne)
{
    EXPECT_EQ(st.dither.random_seed, 1);
    EXPECT_EQ(random_next(st), 41);
    EXPECT_EQ(st.dither.random_seed, seed_after_1);
    EXPECT_EQ(random_next(st), 18467);
    EXPECT_EQ(st.dither.random_seed, seed_after_2);
    EXPECT_EQ(random_next(st), 6334);
}

// The product overflows 32 bits and keeps its low half: the new seed is 0x80235ac6, whose bits
// 30..16 are 0x23 = 35.
TEST_F(Dither, RandomWrapsInThirtyTwoBits)
{
    st.dither.random_seed = 0x7fffffff;
    EXPECT_EQ(random_next(st), 35);
    EXPECT_EQ(st.dither.random_seed, -2145166650);
}

// Mode 0 needs no random value for colour or alpha, yet the noise form still advances the seed by
// one draw.
TEST_F(Dither, NoiseFromTheFirstRandomValue)
{
    int32_t c = 7, a = 0;
    st.pipe.dither_mode = 0;
    dither_values_with_noise(st, 5, 2, c, a);
    EXPECT_EQ(st.px.noise, 96); // (41 & 7) << 6 | 32
    EXPECT_EQ(st.dither.random_seed, seed_after_1);
}

TEST_F(Dither, ValuesOfPixelFiveTwo)
{
    // Index 9: magic square 5, Bayer 7. From seed 1 the plain generator's random
    // value is 41; with noise, noise takes 41 (noise 96, N = 1) and R is 18467.
    struct row {
        // Alpha by mode & 3: 0 takes the matrix value, 1 its complement in three bits (5 gives 2,
        // 7 gives 0), 2 the noise number N, 3 zero.
        int32_t mode, plain_color, plain_alpha, noisy_color, noisy_alpha;
    } rows[] = {
        {0, 5, 5, 5, 5},          {1, 5, 2, 5, 2},          {2, 5, 0, 5, 1},          {3, 5, 0, 5, 0},
        {4, 7, 7, 7, 7},          {5, 7, 0, 7, 0},          {6, 7, 0, 7, 1},          {7, 7, 0, 7, 0},
        {8, 41, 5, 18467, 5},     {9, 41, 2, 18467, 2},     {10, 41, 0, 18467, 1},    {11, 41, 0, 18467, 0},
        {12, 7, 7, 7, 7},         {13, 7, 0, 7, 0},         {14, 7, 0, 7, 1},         {15, 7, 0, 7, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        st.pipe.dither_mode = r.mode;
        // -1 is no valid result, so an output left unwritten would fail the comparison.
        int32_t c = -1, a = -1;
        st.dither.random_seed = 1;
        st.px.noise = 0;
        dither_values_plain(st, 5, 2, c, a);
        EXPECT_EQ(c, r.plain_color);
        EXPECT_EQ(a, r.plain_alpha);
        EXPECT_EQ(st.px.noise, 0);
        // Only the random colour modes 8..11 draw here; the noise form below draws once more in
        // every mode.
        EXPECT_EQ(st.dither.random_seed, r.mode >= 8 && r.mode <= 11 ? seed_after_1 : 1);

        c = a = -1;
        st.dither.random_seed = 1;
        dither_values_with_noise(st, 5, 2, c, a);
        EXPECT_EQ(c, r.noisy_color);
        EXPECT_EQ(a, r.noisy_alpha);
        EXPECT_EQ(st.px.noise, 96);
        EXPECT_EQ(st.dither.random_seed, r.mode >= 8 && r.mode <= 11 ? seed_after_2 : seed_after_1);
    }
}

TEST_F(Dither, MatricesByRowAndColumn)
{
    // Row y & 3, column x & 3; coordinates wrap every four pixels.
    int32_t c = 0, a = 0;
    // Arguments are x, then y: (3, 1) reads row 1, column 3, and (7, 5) wraps to the same entry.
    st.pipe.dither_mode = 4; // Bayer for both
    dither_values_plain(st, 3, 1, c, a);
    EXPECT_EQ(c, 1);
    dither_values_plain(st, 7, 5, c, a);
    EXPECT_EQ(c, 1);
    dither_values_plain(st, 2, 3, c, a);
    EXPECT_EQ(c, 6);
    st.pipe.dither_mode = 0;
    dither_values_plain(st, 1, 0, c, a);
    EXPECT_EQ(c, 6);
    dither_values_plain(st, 0, 3, c, a);
    EXPECT_EQ(c, 7);
}

// Writes neither output and draws nothing, so the caller has to preset them.
TEST_F(Dither, NoneLeavesTheValues)
{
    int32_t c = 7, a = 0;
    st.pipe.dither_mode = 15;
    dither_values_none(st, 5, 2, c, a);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(st.dither.random_seed, 1);
}

// A channel whose low three bits exceed the threshold goes up to the next multiple of 8, capped at
// 255; otherwise it keeps its low bits. 0x2c has 4 > 3 and becomes 0x30, 0x2b has 3 and stays, and
// 250 would reach 256.
TEST(DitherColor, RaisesChannelsAboveTheThreshold)
{
    struct row {
        int32_t in, dither, out;
    } rows[] = {{0x2c, 3, 0x30}, {0x2b, 3, 0x2b}, {250, 0, 255}, {247, 0, 248}, {0x2f, 7, 0x2f}, {0, 0, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.in << " with " << r.dither);
        int32_t red = r.in, green = r.in, blue = r.in;
        color_dither(red, green, blue, r.dither);
        EXPECT_EQ(red, r.out);
        EXPECT_EQ(green, r.out);
        EXPECT_EQ(blue, r.out);
    }
}

// Each channel takes its own three bits of the random value: red 2..0, green 5..3, blue 8..6. An
// equal value is not raised, so blue 0x27 stays under threshold 7.
TEST(DitherColor, RandomThresholdsPerChannel)
{
    // 0x1d3: red 3, green 2, blue 7.
    struct row {
        int32_t r, g, b, out_r, out_g, out_b;
    } rows[] = {
        {0x24, 0x23, 0x27, 0x28, 0x28, 0x27},
        {0x23, 0x22, 0xff, 0x23, 0x22, 0xff},
    };
    for (const row& x : rows) {
        int32_t red = x.r, green = x.g, blue = x.b;
        color_dither_random(red, green, blue, 0x1d3);
        EXPECT_EQ(red, x.out_r);
        EXPECT_EQ(green, x.out_g);
        EXPECT_EQ(blue, x.out_b);
    }
}

TEST_F(Dither, ConfigureChoosesTheSlots)
{
    struct row {
        int32_t rgb_sel, alpha_sel;
        bool noise_in_combiner;
        dither_values_fn_t values; // nullptr: a specialised generator, checked by behaviour
        // True when the combiner uses noise or alpha_sel is 2.
        bool draws_noise;
        color_dither_fn_t color;
    } rows[] = {
        {3, 3, false, dither_values_none, false, color_dither_none},
        {3, 3, true, nullptr, true, color_dither_none},
        {3, 2, false, nullptr, true, color_dither_none},
        {0, 0, false, nullptr, false, color_dither},
        {1, 3, false, nullptr, false, color_dither},
        {2, 1, false, nullptr, false, color_dither_random},
        {2, 0, true, nullptr, true, color_dither_random},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rgb_sel << " " << r.alpha_sel << " " << r.noise_in_combiner);
        set_sel(r.rgb_sel, r.alpha_sel);
        dither_configure(st, r.noise_in_combiner);
        EXPECT_EQ(st.pipe.dither_mode, r.rgb_sel * 4 + r.alpha_sel);
        EXPECT_EQ(st.dither.color_dither_fn, r.color);
        if (r.values)
            EXPECT_EQ(st.dither.dither_values_fn, r.values);
        else
            EXPECT_NE(st.dither.dither_values_fn, dither_values_none);
        st.px.noise = 0;
        int32_t c = 7, a = 0;
        st.dither.dither_values_fn(st, 0, 0, c, a);
        // Drawn noise has bit 5 set, so it cannot be zero, and non-zero proves a draw.
        EXPECT_EQ(st.px.noise != 0, r.draws_noise);
    }
}

TEST_F(Dither, SlotGeneratorsMatchTheGeneralOnes)
{
    // The slot holds a generator specialised for its mode; it must behave like
    // the general generator for that mode at every matrix position.
    auto other_owner = std::make_unique<rdp_state>();
    // Its slots are not used, so mode, seed and noise are the only fields that need matching.
    rdp_state& other = *other_owner;
    for (int32_t mode = 0; mode < 16; mode++) {
        for (int with_noise = 0; with_noise < 2; with_noise++) {
            SCOPED_TRACE(testing::Message() << mode << " noise " << with_noise);
            st.pipe.dither_mode = other.pipe.dither_mode = mode;
            st.dither.random_seed = other.dither.random_seed = 12345;
            // 352 is 5 << 6 | 32, so a generator that reads earlier noise meets a non-zero number.
            st.px.noise = other.px.noise = 352;
            dither_values_fn_t slot = dither_values_select(with_noise != 0, mode);
            for (int32_t y = 0; y < 4; y++) {
                for (int32_t x = 0; x < 4; x++) {
                    // Both sides need the same presets, as dither_values_none leaves them in
                    // place.
                    int32_t c1 = 7, a1 = 0, c2 = 7, a2 = 0;
                    slot(st, x, y, c1, a1);
                    if (with_noise)
                        dither_values_with_noise(other, x, y, c2, a2);
                    else if (mode == 15)
                        dither_values_none(other, x, y, c2, a2);
                    else
                        dither_values_plain(other, x, y, c2, a2);
                    ASSERT_EQ(c1, c2);
                    ASSERT_EQ(a1, a2);
                    ASSERT_EQ(st.px.noise, other.px.noise);
                    // Seeds run on from pixel to pixel, so an extra or missing draw shows up here
                    // even when the values agree.
                    ASSERT_EQ(st.dither.random_seed, other.dither.random_seed);
                }
            }
        }
    }
}

TEST_F(Dither, InitialState)
{
    // Values unlike the initial ones, so the checks fail if the init skips a field.
    st.dither.random_seed = 99;
    st.px.noise = 160;
    dither_state_init(st);
    EXPECT_EQ(st.dither.random_seed, 1);
    EXPECT_EQ(st.px.noise, 0);
    EXPECT_EQ(st.dither.color_dither_fn, color_dither);
    EXPECT_EQ(st.dither.dither_values_fn, dither_values_select(true, st.pipe.dither_mode));
    // The seed is also 1 by default construction, before any init call.
    EXPECT_EQ(dither_state{}.random_seed, 1);
}

} // namespace
