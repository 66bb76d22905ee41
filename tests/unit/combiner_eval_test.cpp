// The combiner's per-pixel evaluation: the equation, the 9-bit wrap, the
// chroma key, the pixel alpha stage and the two-cycle texel moves.
#include "combiner_fixture.h"

#include <cstring>

namespace {

// Selector codes used below.
constexpr int32_t A_COMBINED = 0, A_TEXEL0 = 1, A_TEXEL1 = 2, A_NOISE = 7, A_ZERO = 8;
// A code has a meaning only within its own selector: 6 is the key centre as sub B but the key
// scale as multiplier. Zero differs too: 8 for sub A and sub B, 16 for the multiplier, 7 for the
// adder and the alpha inputs.
constexpr int32_t B_ZERO = 8, B_TEXEL0 = 1, B_KEY_CENTER = 6;
constexpr int32_t C_COMBINED = 0, C_KEY_SCALE = 6, C_PRIM_ALPHA = 10, C_SHADE_ALPHA = 11, C_ZERO = 16;
constexpr int32_t D_COMBINED = 0, D_TEXEL1 = 2, D_ENV = 5, D_ZERO = 7;
constexpr int32_t AL_COMBINED = 0, AL_TEXEL0 = 1, AL_PRIM = 3, AL_SHADE = 4, AL_ENV = 5, AL_ZERO = 7;
constexpr int32_t AC_PRIM = 3, AC_ZERO = 7;

using Combiner = combiner_fixture;

TEST_F(Combiner, ResultWrapsAtNineBitsBeforeClamping)
{
    // (0 - B) * shade alpha 255: the 17-bit sum wraps, the 9-bit value decides the clamp.
    struct row {
        // For b = 200: (-200 * 255 + 128) >> 8 = -199, which is 313 in nine bits. From 256 to 383
        // a value clamps to 255, from 384 to 511 it clamps to 0. For b = 100 the result is -100,
        // or 412, and the pixel gets 0.
        int32_t b, combined, component;
    } rows[] = {{200, 313, 255}, {100, 412, 0}};
    combine_1cycle({A_ZERO, B_TEXEL0, C_SHADE_ALPHA, D_ZERO, AL_ZERO, AL_TEXEL0, AL_SHADE, AL_ZERO});
    for (const row& r : rows) {
        SCOPED_TRACE(r.b);
        set_rgb(st.px.texel0_color, r.b);
        // The alpha equation uses the same texel and shade inputs, so it must give the same 9-bit
        // value as the colour.
        st.px.texel0_color.a = r.b;
        st.px.shade_color.a = 255;
        pixel_1cycle();
        EXPECT_EQ(st.px.combined_color.r, r.combined);
        EXPECT_EQ(st.px.combined_color.b, r.combined);
        EXPECT_EQ(st.px.pixel_color.r, r.component);
        EXPECT_EQ(st.px.combined_color.a, r.combined);
    }
}

TEST_F(Combiner, TexelTimesPrimAlphaPlusEnv)
{
    combine_1cycle({A_TEXEL0, B_ZERO, C_PRIM_ALPHA, D_ENV, AL_TEXEL0, AL_ZERO, AC_PRIM, AL_ENV});
    st.px.texel0_color = {200, 200, 200, 200};
    st.regs.prim_color.a = 128;
    st.regs.env_color = {10, 10, 10, 10};
    pixel_1cycle();
    // (200 * 128 + 128) >> 8 = 100, plus 10 from the environment colour. The result is below 256,
    // so the pixel gets it unchanged, and the alpha equation follows the same path.
    EXPECT_EQ(st.px.combined_color.r, 110);
    EXPECT_EQ(st.px.pixel_color.g, 110);
    EXPECT_EQ(st.px.combined_color.a, 110);
    EXPECT_EQ(st.px.pixel_color.a, 110);
}

TEST_F(Combiner, CodesWithoutMeaningSelectZero)
{
    // Every other value a selector could reach is non-zero.
    st.px.combined_color = {40, 40, 40, 40};
    st.px.texel0_color = st.px.texel1_color = st.px.shade_color = {50, 50, 50, 50};
    st.regs.prim_color = {60, 60, 60, 128};
    st.regs.env_color = {70, 70, 70, 70};
    st.px.noise = 96;
    // The multiplier is 128, about one half, so a source of 40 picked by mistake would show as 20
    // in sub A. The adder is zero and cannot hide it.
    for (int32_t code = 8; code <= 15; code++) {
        SCOPED_TRACE(code);
        combine_1cycle({code, B_ZERO, C_PRIM_ALPHA, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_ZERO});
        pixel_1cycle();
        EXPECT_EQ(st.px.combined_color.r, 0) << "sub A";
        combine_1cycle({A_ZERO, code, C_PRIM_ALPHA, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_ZERO});
        pixel_1cycle();
        EXPECT_EQ(st.px.combined_color.r, 0) << "sub B";
    }
    // A zero multiplier removes the texel product and leaves the environment's 70. Another
    // multiplier source would add something to it.
    for (int32_t code = 16; code <= 31; code++) {
        SCOPED_TRACE(code);
        combine_1cycle({A_TEXEL0, B_ZERO, code, D_ENV, AL_ZERO, AL_ZERO, AC_ZERO, AL_ZERO});
        pixel_1cycle();
        EXPECT_EQ(st.px.combined_color.r, 70) << "multiplier";
    }
    // The remaining zero codes are checked together: a texel with a zero multiplier and zero adder
    // must leave nothing in colour or alpha.
    combine_1cycle({A_TEXEL0, B_ZERO, C_ZERO, D_ZERO, AL_TEXEL0, AL_ZERO, AC_ZERO, AL_ZERO});
    pixel_1cycle();
    EXPECT_EQ(st.px.combined_color.r, 0) << "adder";
    EXPECT_EQ(st.px.combined_color.a, 0) << "alpha";
}

TEST_F(Combiner, NoiseReadsThroughTheSignedTable)
{
    // 100 + noise / 2: the two top noise values count as -96 and -32.
    struct row {
        int32_t noise, combined;
    } rows[] = {{32, 116}, {96, 148}, {160, 180}, {224, 212}, {288, 244}, {352, 276}, {416, 52}, {480, 84}};
    combine_1cycle({A_NOISE, B_ZERO, C_PRIM_ALPHA, D_ENV, AL_ZERO, AL_ZERO, AC_ZERO, AL_ZERO});
    st.regs.prim_color.a = 128;
    set_rgb(st.regs.env_color, 100);
    for (const row& r : rows) {
        SCOPED_TRACE(r.noise);
        st.px.noise = r.noise;
        pixel_1cycle();
        EXPECT_EQ(st.px.combined_color.r, r.combined);
        EXPECT_EQ(st.px.combined_color.g, r.combined);
    }
}

TEST_F(Combiner, SignedMultiplier)
{
    // A multiplier is negative whenever bit 8 is set, unlike the adders' inputs:
    // 0x180 is -128 and 0x140 is -192 (where sub A would read +320).
    struct row {
        int32_t c, combined;
    } rows[] = {{0x180, 50}, {0x140, 25}, {0xff, 200}};
    combine_1cycle({A_TEXEL0, B_ZERO, C_SHADE_ALPHA, D_ENV, AL_ZERO, AL_ZERO, AC_ZERO, AL_ZERO});
    set_rgb(st.px.texel0_color, 100);
    set_rgb(st.regs.env_color, 100);
    for (const row& r : rows) {
        SCOPED_TRACE(r.c);
        st.px.shade_color.a = r.c;
        pixel_1cycle();
        EXPECT_EQ(st.px.combined_color.r, r.combined);
    }
}

TEST_F(Combiner, CombinedColourCarriesFromPixelToPixel)
{
    // combined * 0.5 + combined: each pixel reads what the previous one left.
    combine_1cycle({A_COMBINED, B_ZERO, C_PRIM_ALPHA, D_COMBINED, AL_COMBINED, AL_ZERO, AC_PRIM, AL_COMBINED});
    st.regs.prim_color.a = 128;
    // Only the first pixel gets a set value: (10 * 128 + 128) >> 8 = 5, plus 10 gives 15. The
    // second reads that 15: (15 * 128 + 128) >> 8 = 8, so 7.5 rounds up and the sum is 23. Nothing
    // may reset combined_color between the two calls.
    st.px.combined_color = {10, 10, 10, 10};
    pixel_1cycle();
    EXPECT_EQ(st.px.combined_color.r, 15);
    EXPECT_EQ(st.px.combined_color.a, 15);
    pixel_1cycle();
    EXPECT_EQ(st.px.combined_color.r, 23);
    EXPECT_EQ(st.px.combined_color.a, 23);
}

TEST_F(Combiner, InputsAreReadAtEvaluation)
{
    combine_1cycle({A_TEXEL0, B_ZERO, C_PRIM_ALPHA, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_ZERO});
    st.regs.prim_color.a = 255;
    set_rgb(st.px.texel0_color, 40);
    pixel_1cycle();
    EXPECT_EQ(st.px.pixel_color.r, 40);
    // The codes are not combined again, so the second pixel has to pick up the new values by
    // itself: (80 * 128 + 128) >> 8 = 40. An old texel alone would give 20, an old multiplier
    // alone 80.
    set_rgb(st.px.texel0_color, 80);
    st.regs.prim_color.a = 128;
    pixel_1cycle();
    EXPECT_EQ(st.px.pixel_color.r, 40);
}

TEST_F(Combiner, PixelAlphaStage)
{
    // cvg_times_alpha scales alpha by coverage into t = (alpha * coverage + 4) >> 3, and t >> 5
    // becomes the new coverage: 254 with 8 gives t = 254 and coverage 7. alpha_cvg_select then
    // takes t, or coverage * 32 when there is no scaling. Without alpha_cvg_select the pixel keeps
    // its own alpha plus dither, limited to 255.
    struct row {
        int32_t alpha, cvg_times_alpha, alpha_cvg_select, coverage, dither, out_alpha, out_coverage;
    } rows[] = {
        {255, 1, 1, 8, 0, 255, 8}, // 255 enters as 256: t = 256, limited to 255
        {255, 1, 0, 8, 0, 255, 8}, // 256 + 0 has bit 8
        {255, 0, 0, 8, 0, 255, 8},
        {255, 0, 0, 8, 7, 255, 8},
        {254, 1, 1, 8, 0, 254, 7}, // 254 stays: the coverage drops to 7
        {128, 1, 1, 5, 0, 80, 2},  // t = (128 * 5 + 4) >> 3
        {128, 0, 1, 5, 3, 160, 5}, // coverage * 32, no dither
        {128, 0, 1, 8, 0, 255, 8}, // 8 * 32 limited
        {100, 0, 0, 3, 6, 106, 3},
        {252, 0, 0, 3, 5, 255, 3}, // 257 has bit 8
    };
    // The alpha equation is the prim alpha as adder alone, so the row's alpha reaches the alpha
    // stage unchanged.
    combine_1cycle({A_ZERO, B_ZERO, C_ZERO, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_PRIM});
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.alpha << " cta " << r.cvg_times_alpha << " acs " << r.alpha_cvg_select
                                        << " cvg " << r.coverage << " dither " << r.dither);
        st.regs.prim_color.a = r.alpha;
        st.modes.cvg_times_alpha = r.cvg_times_alpha;
        st.modes.alpha_cvg_select = r.alpha_cvg_select;
        int32_t coverage = pixel_1cycle(r.dither, r.coverage);
        EXPECT_EQ(st.px.pixel_color.a, r.out_alpha);
        EXPECT_EQ(coverage, r.out_coverage);
    }
}

TEST_F(Combiner, ShadeAlphaDitherAfterTheCombinerHasReadIt)
{
    // The dithered shade alpha is limited to 255: 252 + 5 = 257 becomes 255, while 250 + 5 reaches
    // 255 exactly.
    struct row {
        int32_t shade_alpha, dither, after;
    } rows[] = {{100, 3, 103}, {250, 5, 255}, {252, 5, 255}, {0, 0, 0}};
    combine_1cycle({A_ZERO, B_ZERO, C_ZERO, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_SHADE});
    for (const row& r : rows) {
        SCOPED_TRACE(r.shade_alpha);
        // Has to be set for each row, because the pixel writes the dithered value back into
        // shade_color.
        st.px.shade_color.a = r.shade_alpha;
        pixel_1cycle(r.dither);
        EXPECT_EQ(st.px.combined_color.a, r.shade_alpha);
        EXPECT_EQ(st.px.shade_color.a, r.after);
    }
}

// Keyed combine: (texel0 - key centre) * key scale.
class CombinerKey : public combiner_fixture {
protected:
    void SetUp() override
    {
        // The base goes first, so that the key settings below are applied on top of the state it
        // prepares.
        combiner_fixture::SetUp();
        combine_1cycle({A_TEXEL0, B_KEY_CENTER, C_KEY_SCALE, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_PRIM});
        st.modes.key_en = 1;
        set_rgb(st.regs.key_center, 100);
        set_rgb(st.regs.key_scale, 128);
        // A width counts in steps of 16, so red allows a distance of 160, green 192 and blue 240.
        st.regs.key_width = {10, 12, 15, 0};
        st.regs.prim_color.a = 200;
    }
};

TEST_F(CombinerKey, KeyAlphaIsTheSmallestChannelDistance)
{
    // Each channel gives 16 * width minus the size of its rounded product, and the smallest of the
    // three is the key alpha, held at 0 or above. For green 98: -2 * 128 + 128 = -128, so green
    // gives 192 - 128 = 64, less than red's 160 and blue's 240.
    struct row {
        color texel;
        int32_t key_alpha;
    } rows[] = {
        {{99, 99, 99, 0}, 160},    // (-1) * 128 + 128 = 0 in every channel: 16 * width, red narrowest
        {{98, 99, 99, 0}, 32},     // red -128: 160 - 128
        {{101, 99, 99, 0}, 0},     // red +384: below 0
        {{99, 98, 99, 0}, 64},     // green -128: 192 - 128
        {{130, 130, 130, 0}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.texel.r << " " << r.texel.g << " " << r.texel.b);
        st.px.texel0_color = r.texel;
        pixel_1cycle(5);
        EXPECT_EQ(st.px.key_alpha, r.key_alpha);
        EXPECT_EQ(st.px.pixel_color.a, r.key_alpha) << "the key supplies the alpha, without dither";
    }
}

TEST_F(CombinerKey, WideKeyLimitsTo255)
{
    // 16 * 0xfff = 65520 at distance 0, far above what an alpha can hold.
    st.regs.key_width = {0xfff, 0xfff, 0xfff, 0};
    set_rgb(st.px.texel0_color, 99);
    pixel_1cycle();
    EXPECT_EQ(st.px.key_alpha, 255);
}

TEST_F(CombinerKey, ColourPassesTheKeyUnchanged)
{
    // With the key on, the pixel colour is sub A, here the texel, passed through the 9-bit clamp.
    // 0x12c is 300 and clamps to 255; 0x1a0 is 416 and counts as negative, so it becomes 0.
    st.px.texel0_color = {99, 0x12c, 0x1a0, 0};
    pixel_1cycle();
    EXPECT_EQ(st.px.pixel_color.r, 99);
    EXPECT_EQ(st.px.pixel_color.g, 255);
    EXPECT_EQ(st.px.pixel_color.b, 0);
    // The combined colour still holds the keyed equation's result.
    EXPECT_EQ(st.px.combined_color.r, 0);
}

TEST_F(CombinerKey, CoverageSelectionOverridesTheKey)
{
    st.modes.alpha_cvg_select = 1;
    set_rgb(st.px.texel0_color, 99);
    // The pixel alpha is the coverage, 4 * 32 = 128. The key alpha is still worked out as 160 but
    // does not reach the pixel.
    pixel_1cycle(0, 4);
    EXPECT_EQ(st.px.key_alpha, 160);
    EXPECT_EQ(st.px.pixel_color.a, 128);
}

TEST_F(Combiner, TwoCycleMovesTexelsBetweenCycles)
{
    // Cycle 0 passes texel 0's alpha; cycle 1 computes texel 0 * 0.5 + texel 1.
    combine({A_ZERO, B_ZERO, C_ZERO, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_TEXEL0},
            {A_TEXEL0, B_ZERO, C_PRIM_ALPHA, D_TEXEL1, AL_COMBINED, AL_ZERO, AC_ZERO, AL_COMBINED});
    // Each slot has its own value, so a result shows which slot it was read from. After cycle 0,
    // texel 1 moves into texel 0 and the next texel into texel 1; cycle 1's codes therefore see 20
    // and 30 where cycle 0 saw 10 and 20.
    st.px.texel0_color = {10, 10, 10, 11};
    st.px.texel1_color = {20, 20, 20, 21};
    st.px.next_texel_color = {30, 30, 30, 31};
    st.regs.prim_color.a = 128;
    int32_t coverage = 8, compare_alpha = -1;
    combiner_2cycle(st, 0, coverage, compare_alpha);
    EXPECT_EQ(st.px.pixel_color.r, 40); // 20 / 2 + 30
    EXPECT_EQ(st.px.combined_color.a, 11) << "cycle 1 reads cycle 0's alpha";
    // The moved texels stay in place after the pixel, so a caller must load texel 0 and texel 1
    // again before the next two-cycle pixel.
    EXPECT_EQ(st.px.texel0_color.r, 20);
    EXPECT_EQ(st.px.texel1_color.r, 30);
    EXPECT_EQ(compare_alpha, -1) << "not computed without alpha_compare_en";
}

TEST_F(Combiner, TwoCycleSecondCycleReadsTheFirst)
{
    combine({A_TEXEL0, B_ZERO, C_PRIM_ALPHA, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_ZERO},
            {A_ZERO, B_ZERO, C_ZERO, D_COMBINED, AL_ZERO, AL_ZERO, AC_ZERO, AL_COMBINED});
    st.px.texel0_color = {200, 100, 50, 0};
    st.regs.prim_color.a = 128;
    int32_t coverage = 8, compare_alpha = 0;
    combiner_2cycle(st, 0, coverage, compare_alpha);
    // Cycle 0 halves the texel: (200 * 128 + 128) >> 8 = 100, and 50 and 25 for the other
    // channels. Cycle 1 has nothing but the combined colour as its adder, so another result means
    // that it read an older one.
    EXPECT_EQ(st.px.pixel_color.r, 100);
    EXPECT_EQ(st.px.pixel_color.g, 50);
    EXPECT_EQ(st.px.pixel_color.b, 25);
}

TEST_F(Combiner, TwoCyclePassOfCombinedMatchesItsEvaluation)
{
    // A second cycle of D = COMBINED alone takes cycle 0's sums without reading
    // them back; with the flag cleared it is evaluated as any cycle. Both must
    // leave the same pixel, the chroma key (whose distances see the rounding
    // bits) and the alpha stage included.
    struct row {
        const char* what;
        cycle_codes c0, c1;
        bool passes;
    } rows[] = {
        {"pass", {A_TEXEL0, B_KEY_CENTER, C_SHADE_ALPHA, D_ENV, AL_TEXEL0, AL_ENV, AC_PRIM, AL_SHADE},
         {A_ZERO, B_ZERO, C_ZERO, D_COMBINED, AL_ZERO, AL_ZERO, AC_ZERO, AL_COMBINED}, true},
        {"pass, keyed sub A", {A_TEXEL0, B_ZERO, C_SHADE_ALPHA, D_ZERO, AL_TEXEL0, AL_ZERO, AC_PRIM, AL_ZERO},
         {A_COMBINED, B_TEXEL0, C_ZERO, D_COMBINED, AL_TEXEL0, AL_ZERO, AC_ZERO, AL_COMBINED}, true},
        {"alpha not passed", {A_TEXEL0, B_ZERO, C_SHADE_ALPHA, D_ZERO, AL_TEXEL0, AL_ZERO, AC_PRIM, AL_ZERO},
         {A_ZERO, B_ZERO, C_ZERO, D_COMBINED, AL_ZERO, AL_ZERO, AC_ZERO, AL_SHADE}, false},
        {"colour not passed", {A_TEXEL0, B_ZERO, C_SHADE_ALPHA, D_ZERO, AL_TEXEL0, AL_ZERO, AC_PRIM, AL_ZERO},
         {A_ZERO, B_ZERO, C_ZERO, D_ENV, AL_ZERO, AL_ZERO, AC_ZERO, AL_COMBINED}, false},
    };
    // Every other pixel takes small values, whose red sums fall inside the
    // key's red width (green and blue are never nearer).
    uint32_t seed = 7, mask = 0x1ff;
    // mask is captured by reference, so the loop below changes the range of the values by
    // assigning to it.
    auto next = [&seed, &mask] {
        seed = seed * 1664525u + 1013904223u;
        return int32_t((seed >> 8) & mask);
    };
    // Red allows a distance of 16 * 16 = 256, so small products can land inside it and give key
    // alphas between the limits. The other two widths are far too large to be the smallest.
    st.regs.key_width = {16, 4095, 4095, 0};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        combine(r.c0, r.c1);
        EXPECT_EQ(st.comb.inputs[1].passes_combined != 0, r.passes);
        for (int i = 0; i < 500; i++) {
            // Bit 2 of i picks small or full 9-bit values, bit 0 the key and bit 1 the coverage
            // selection, so eight rounds in a row cover the eight combinations.
            mask = (i & 4) ? 0xf : 0x1ff;
            for (color* c : {&st.px.texel0_color, &st.px.texel1_color, &st.px.next_texel_color, &st.px.shade_color,
                             &st.px.combined_color, &st.regs.prim_color, &st.regs.env_color, &st.regs.key_center,
                             &st.regs.key_scale})
                *c = {next(), next(), next(), next()};
            st.modes.key_en = i & 1;
            st.modes.alpha_cvg_select = (i >> 1) & 1;
            const int32_t dither = i & 7;
            // A two-cycle pixel moves its texels and overwrites the combined colour, so the second
            // run must start again from this copy.
            const pixel_values before = st.px;
            int32_t cov_fast = 1 + (i & 7), cmp_fast = 0;
            combiner_2cycle(st, dither, cov_fast, cmp_fast);
            const pixel_values fast = st.px;
            st.px = before;
            // Clearing the flag makes the same codes take the ordinary evaluation. It is put back
            // after the run, because combine() is not called again until the next row.
            st.comb.inputs[1].passes_combined = 0;
            int32_t cov_eval = 1 + (i & 7), cmp_eval = 0;
            combiner_2cycle(st, dither, cov_eval, cmp_eval);
            st.comb.inputs[1].passes_combined = r.passes;
            ASSERT_EQ(std::memcmp(&fast, &st.px, sizeof fast), 0) << i;
            ASSERT_EQ(cov_fast, cov_eval) << i;
        }
    }
}

TEST_F(Combiner, TwoCycleCompareAlpha)
{
    // The compare alpha comes from cycle 0 and goes through the alpha stage's rules: 100 + 3 = 103
    // with dither; 255 entering as 256 gives (256 * 4 + 4) >> 3 = 128 at coverage 4; coverage 5
    // alone gives 5 * 32 = 160. With the key on it is the key alpha, 160 for a texel of 99, and
    // takes no dither.
    struct row {
        int32_t alpha0, cvg_times_alpha, alpha_cvg_select, key_en, coverage, dither, compare_alpha;
    } rows[] = {
        {100, 0, 0, 0, 8, 3, 103}, {255, 0, 0, 0, 8, 3, 255}, {255, 1, 1, 0, 4, 0, 128},
        {255, 1, 1, 0, 8, 0, 255}, {100, 0, 1, 0, 5, 3, 160}, {100, 0, 0, 1, 8, 3, 160},
    };
    // Cycle 0: keyed texel colour, prim alpha; cycle 1 gives a different alpha.
    combine({A_TEXEL0, B_KEY_CENTER, C_KEY_SCALE, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_PRIM},
            {A_ZERO, B_ZERO, C_ZERO, D_ZERO, AL_ZERO, AL_ZERO, AC_ZERO, AL_ENV});
    set_rgb(st.regs.key_center, 100);
    set_rgb(st.regs.key_scale, 128);
    st.regs.key_width = {10, 12, 15, 0};
    // Cycle 1's alpha is 7, unlike the expected compare alphas, so taking the alpha from the wrong
    // cycle cannot pass.
    st.regs.env_color.a = 7;
    st.modes.alpha_compare_en = 1;
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.alpha0 << " cta " << r.cvg_times_alpha << " acs " << r.alpha_cvg_select
                                        << " key " << r.key_en);
        set_rgb(st.px.texel0_color, 99); // moved away by every two-cycle pixel
        st.regs.prim_color.a = r.alpha0;
        st.modes.cvg_times_alpha = r.cvg_times_alpha;
        st.modes.alpha_cvg_select = r.alpha_cvg_select;
        st.modes.key_en = r.key_en;
        int32_t coverage = r.coverage, compare_alpha = -1;
        combiner_2cycle(st, r.dither, coverage, compare_alpha);
        EXPECT_EQ(compare_alpha, r.compare_alpha);
        EXPECT_EQ(st.px.combined_color.a, 7);
    }
}

} // namespace

TEST_F(Combiner, ProductAndAdderFormsGiveTheGeneralSum)
{
    // Codes whose B and D (or C) are the constant zero take the shorter forms;
    // with the form forced back to general every value must come out the same,
    // 9-bit inputs included.
    struct row {
        const char* what;
        cycle_codes codes;
        int32_t rgb_form, alpha_form;
    } rows[] = {
        {"texel times shade alpha", {A_TEXEL0, B_ZERO, C_SHADE_ALPHA, D_ZERO, AL_TEXEL0, AL_ZERO, AC_PRIM, AL_ZERO},
         combiner_product, combiner_product},
        {"combined times combined", {A_COMBINED, B_ZERO, C_COMBINED, D_ZERO, AL_COMBINED, AL_ZERO, AC_PRIM, AL_ZERO},
         combiner_product, combiner_product},
        {"env alone", {A_TEXEL0, B_TEXEL0, C_ZERO, D_ENV, AL_TEXEL0, AL_TEXEL0, AC_ZERO, AL_ENV}, combiner_adder,
         combiner_adder},
        {"general", {A_TEXEL1, B_TEXEL0, C_PRIM_ALPHA, D_TEXEL1, AL_TEXEL0, AL_ENV, AC_PRIM, AL_SHADE},
         combiner_general, combiner_general},
    };
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int32_t((seed >> 8) & 0x1ff);
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        combine_1cycle(r.codes);
        // One-cycle codes land in the inputs of cycle 1, so that is the entry to look at after
        // combine_1cycle.
        const combiner_inputs& in = st.comb.inputs[1];
        EXPECT_EQ(in.rgb_form, r.rgb_form);
        EXPECT_EQ(in.alpha_form, r.alpha_form);
        // The copy keeps the same sources and changes only the two forms, so both evaluations read
        // the colours drawn in each round below.
        combiner_inputs general = in;
        general.rgb_form = general.alpha_form = combiner_general;
        for (int i = 0; i < 2000; i++) {
            for (color* c : {&st.px.texel0_color, &st.px.texel1_color, &st.px.shade_color, &st.px.combined_color,
                             &st.regs.prim_color, &st.regs.env_color})
                *c = {next(), next(), next(), next()};
            const combiner_result a = combiner_evaluate(in), b = combiner_evaluate(general);
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << i;
        }
    }
}

TEST_F(Combiner, LanesMatchTheScalarEvaluation)
{
    // The specialised renderers evaluate unkeyed cycles in SSE2 lanes
    // (combiner_1cycle<true>, combiner_2cycle<true>) against the scalar
    // evaluation and finish as reference: every code of every selector in
    // either cycle, the other selectors, the alpha stage's modes and every
    // input drawn at random; the inputs 9-bit, and every fourth set 24-bit,
    // whose bits above the ninth must not count.
    uint32_t seed = 2024;
    // Dropping four low bits leaves 28, enough for the largest range asked for, 1 << 24.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return int32_t((seed >> 4) % n);
    };
    // The number of codes per selector, in the field order of cycle_codes: sub A, sub B,
    // multiplier and adder for the colour, then the same four for the alpha.
    const int32_t code_count[8] = {16, 16, 32, 8, 8, 8, 8, 8};
    auto random_codes = [&](int32_t (&c)[8]) {
        for (int32_t k = 0; k < 8; k++)
            c[k] = next(uint32_t(code_count[k]));
    };
    auto codes_of = [](const int32_t (&c)[8]) { return cycle_codes{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]}; };
    // Runs the codes combined last through both forms, as one-cycle and as two-cycle pixels, on 24
    // sets of values. A failed ASSERT leaves only this lambda, so the loops that call it go on
    // with their next codes.
    auto compare = [&] {
        for (int32_t i = 0; i < 24; i++) {
            const uint32_t range = (i & 3) == 3 ? 1u << 24 : 1u << 9;
            for (color* c : {&st.px.texel0_color, &st.px.texel1_color, &st.px.next_texel_color, &st.px.shade_color,
                             &st.px.combined_color, &st.regs.prim_color, &st.regs.env_color, &st.regs.key_center,
                             &st.regs.key_scale})
                *c = {next(range), next(range), next(range), next(range)};
            st.px.noise = next(range);
            st.px.lod_frac = next(range);
            st.regs.k4 = next(range);
            st.regs.k5 = next(range);
            st.regs.prim_lod_frac = uint32_t(next(range));
            // Lanes cover unkeyed cycles, so the key stays off while the alpha stage's modes vary.
            st.modes.key_en = 0;
            st.modes.cvg_times_alpha = next(2);
            st.modes.alpha_cvg_select = next(2);
            st.modes.alpha_compare_en = next(2);
            const int32_t dither = next(8), coverage = 1 + next(8);
            const pixel_values before = st.px;
            for (int32_t cycles = 1; cycles <= 2; cycles++) {
                SCOPED_TRACE(testing::Message() << cycles << "-cycle, values " << i);
                // The compare alphas start at -1, so a form that writes one when the other leaves
                // it alone is also found.
                int32_t cov_lanes = coverage, cov_scalar = coverage, cmp_lanes = -1, cmp_scalar = -1;
                // Both forms must start from the same pixel, since a run overwrites the combined
                // colour and moves the texels.
                st.px = before;
                if (cycles == 1)
                    combiner_1cycle<true>(st, dither, cov_lanes);
                else
                    combiner_2cycle<true>(st, dither, cov_lanes, cmp_lanes);
                const pixel_values lanes = st.px;
                st.px = before;
                if (cycles == 1)
                    combiner_1cycle<false>(st, dither, cov_scalar);
                else
                    combiner_2cycle<false>(st, dither, cov_scalar, cmp_scalar);
                ASSERT_EQ(std::memcmp(&lanes, &st.px, sizeof lanes), 0);
                ASSERT_EQ(cov_lanes, cov_scalar);
                ASSERT_EQ(cmp_lanes, cmp_scalar);
            }
        }
    };
    {
        // Run before the first combine() of this test, so that the inputs as the fixture leaves
        // them are covered too.
        SCOPED_TRACE("power-on inputs");
        compare();
    }
    // Two-cycle pairs that random codes hardly make: cycle 1 passing the
    // combined colour on (after a lanes or a scalar cycle 0), and a lanes
    // cycle 0 before a scalar cycle 1.
    constexpr int32_t C_SHADE = 4, AC_SHADE = 4, B_K4 = 7;
    const cycle_codes texel_times_shade = {A_TEXEL0, B_ZERO, C_SHADE, D_ZERO, AL_TEXEL0, AL_ZERO, AC_SHADE, AL_ZERO};
    const cycle_codes passes = {A_ZERO, B_ZERO, C_ZERO, D_COMBINED, AL_ZERO, AL_ZERO, AC_ZERO, AL_COMBINED};
    // Noise in cycle 0 and K4 in cycle 1 are what force the scalar half of the second and third
    // pairs.
    const struct {
        const char* what;
        cycle_codes c0, c1;
    } pairs[] = {
        {"lanes, then the pass", texel_times_shade, passes},
        {"scalar, then the pass", {A_NOISE, B_ZERO, C_SHADE, D_ENV, AL_TEXEL0, AL_ZERO, AC_SHADE, AL_ZERO}, passes},
        {"lanes, then scalar", texel_times_shade, {A_TEXEL0, B_K4, C_SHADE, D_COMBINED, AL_ZERO, AL_ZERO, AC_ZERO, AL_PRIM}},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.what);
        combine(p.c0, p.c1);
        compare();
    }
    // Every 9-bit value as sub A and adder, against multipliers at the edges
    // of their sign, and as the adder alone: each wrap of sext9, of the
    // multiplier and of clamp9.
    st.modes.key_en = st.modes.cvg_times_alpha = st.modes.alpha_cvg_select = 0;
    // The first sweep uses a product plus an adder. The second has a zero multiplier, so the adder
    // alone passes through the wrap and the clamp.
    const cycle_codes sweeps[] = {{A_TEXEL0, B_ZERO, C_SHADE_ALPHA, D_ENV, AL_TEXEL0, AL_ZERO, AC_SHADE, AL_ENV},
                                  {A_TEXEL0, B_ZERO, C_ZERO, D_ENV, AL_TEXEL0, AL_ZERO, AC_ZERO, AL_ENV}};
    for (const cycle_codes& codes : sweeps) {
        combine_1cycle(codes);
        // Without this check a cycle that fell back to scalar would be compared with itself and
        // prove nothing about the lanes.
        ASSERT_TRUE(st.comb.inputs[1].lanes);
        for (int32_t v = 0; v < 512; v++) {
            // As 9-bit signed multipliers 0xff is 255, 0x100 is -256, 0x17f is -129, 0x180 is -128
            // and 0x1ff is -1, so both sides of the sign change are covered.
            for (int32_t m : {0, 1, 0x80, 0xff, 0x100, 0x17f, 0x180, 0x1ff}) {
                SCOPED_TRACE(testing::Message() << "C " << codes.rgb_c << " value " << v << " multiplier " << m);
                // Each channel holds a different rearrangement of 0 to 511, so the sweep over v
                // takes every channel through all 512 values while the lanes hold unequal numbers.
                // A mix-up between lanes would therefore show.
                st.px.texel0_color = {v, 511 - v, v ^ 0x100, v};
                st.px.shade_color = {0, 0, 0, m};
                st.regs.env_color = {511 - v, v, v ^ 0x80, (v * 7) & 0x1ff};
                const pixel_values before = st.px;
                int32_t cov_lanes = 8, cov_scalar = 8;
                combiner_1cycle<true>(st, 0, cov_lanes);
                const pixel_values lanes = st.px;
                st.px = before;
                combiner_1cycle<false>(st, 0, cov_scalar);
                ASSERT_EQ(std::memcmp(&lanes, &st.px, sizeof lanes), 0);
            }
        }
    }
    // Visits each code of each selector in both cycles. The other fifteen selectors are drawn at
    // random, because trying every combination would be far too many.
    for (int32_t field = 0; field < 8; field++) {
        for (int32_t code = 0; code < code_count[field]; code++) {
            for (int32_t cycle = 0; cycle < 2; cycle++) {
                SCOPED_TRACE(testing::Message() << "selector " << field << " code " << code << " cycle " << cycle);
                int32_t c[2][8];
                random_codes(c[0]);
                random_codes(c[1]);
                // Written after the random fill, which would otherwise overwrite the code under
                // test.
                c[cycle][field] = code;
                combine(codes_of(c[0]), codes_of(c[1]));
                // Noise as sub A and K4 as sub B keep a cycle scalar.
                for (int32_t k = 0; k < 2; k++)
                    EXPECT_EQ(st.comb.inputs[k].lanes, c[k][0] != 7 && c[k][1] != 7) << "cycle " << k;
                // The trace above names the selector, code and cycle, and the one inside compare()
                // adds the cycle count and value set, which together identify a mismatch.
                compare();
            }
        }
    }
}
