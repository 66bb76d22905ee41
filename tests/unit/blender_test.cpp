/*
 * Runs the RDP blender one pixel at a time and compares colours, derived flags and state changes
 * with worked values. The fixture gives each of its tests a fresh rdp_state; a test chooses the
 * blender inputs, fills registers and pixel colours, and then blends. The flags are derived from
 * the modes, so a test that writes selections or the cycle type directly must call
 * blender_derive_flags before it relies on them. Some calls also change the state for the next
 * pixel, which the two-cycle and alpha compare tests check. The last test feeds equal random
 * states to the scalar and the lanes templates and requires equal results.
 */
#include "rdp/pipeline/blender.h"

#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

// The channels are int32_t because the blenders write their results through int32_t references.
struct rgb {
    int32_t r, g, b;
    bool operator==(const rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

// Blender selector codes.
enum { c_pixel = 0, c_memory = 1, c_blend = 2, c_fog = 3 };
enum { a1_pixel = 0, a1_fog = 1, a1_shade = 2, a1_zero = 3 };
enum { a2_inverse = 0, a2_memory = 1, a2_one = 2, a2_zero = 3 };

class Blender : public ::testing::Test {
protected:
    // The divider table is shared by the whole suite, so one build is enough. BlenderLanes does
    // not use this fixture and builds the table itself.
    static void SetUpTestSuite() { blender_build_tables(); }
    void SetUp() override
    {
        st = std::make_unique<rdp_state>();
        st->modes = decode_other_modes(0, 0);
    }

    // Sets cycle k's four selections and re-derives inputs and flags.
    void select(int k, int32_t m1a, int32_t m1b, int32_t m2a, int32_t m2b)
    {
        // Only cycle k's fields change, while the flags of both cycles are derived again. Two
        // calls can therefore set up both cycles, but a later change of cycle_type needs another
        // blender_derive_flags.
        other_modes& m = st->modes;
        (k ? m.blend_m1a_1 : m.blend_m1a_0) = m1a;
        (k ? m.blend_m1b_1 : m.blend_m1b_0) = m1b;
        (k ? m.blend_m2a_1 : m.blend_m2a_0) = m2a;
        (k ? m.blend_m2b_1 : m.blend_m2b_0) = m2b;
        resolve_blender_inputs(*st);
        blender_derive_flags(*st);
    }

    rgb one_cycle(int32_t blend_en, uint32_t coverage_wrap)
    {
        // No test expects a negative channel, so one that the blender leaves unwritten shows up as
        // -1.
        rgb c{-1, -1, -1};
        blender_1cycle(*st, blend_en, coverage_wrap, c.r, c.g, c.b);
        return c;
    }
    rgb two_cycle(int32_t blend_en, uint32_t coverage_wrap)
    {
        rgb c{-1, -1, -1};
        blender_2cycle(*st, blend_en, coverage_wrap, c.r, c.g, c.b);
        return c;
    }

    std::unique_ptr<rdp_state> st;
};

TEST_F(Blender, DividerSpotValues)
{
    // The index holds the divisor above bit 11 and the dividend in the low 11 bits: 1976 / 8 = 247
    // and 255 / 1 = 255.
    EXPECT_EQ(blend_div_table[(8 << 11) | 1976], 247);
    EXPECT_EQ(blend_div_table[(1 << 11) | 255], 255);
}

TEST_F(Blender, OpaquePixelSkipsTheMix)
{
    select(0, c_pixel, a1_pixel, c_memory, a2_inverse);
    EXPECT_EQ(st->blend.opaque_shortcut0, 1);
    st->px.pixel_color = {255, 255, 255, 255};
    st->px.memory_color = {0, 0, 0, 0};
    // The pixel comes through at 255. Mixed with weight 31 it would drop to 247, as the next test
    // shows.
    EXPECT_EQ(one_cycle(1, 0), (rgb{255, 255, 255}));
}

// Shade alpha 255 against its inverse: weights 31 and 0, so white over black
// loses a little, through the divider and the force_blend shift alike.
TEST_F(Blender, FullWeightWithoutShortcut)
{
    select(0, c_pixel, a1_shade, c_memory, a2_inverse);
    EXPECT_EQ(st->blend.opaque_shortcut0, 0);
    st->px.pixel_color = {255, 255, 255, 255};
    st->px.shade_color.a = 255;
    st->px.memory_color = {0, 0, 0, 0};
    for (int32_t force : {0, 1}) {
        st->modes.force_blend = force;
        // The second weight is used as b + 1, here 1, but black adds nothing. The shift gives (31
        // * 255) >> 5 = 7905 >> 5 = 247; the divider takes 7905 >> 2 = 1976 over 8, which is the
        // 247 of the spot values.
        EXPECT_EQ(one_cycle(1, 0), (rgb{247, 247, 247})) << "force_blend " << force;
    }
}

TEST_F(Blender, HalfAlpha)
{
    // These are the selections that set the opaque shortcut, but with a pixel alpha of 128 the
    // colours are still mixed. The flag alone does not skip the mix.
    select(0, c_pixel, a1_pixel, c_memory, a2_inverse);
    st->px.pixel_color = {200, 200, 200, 128};
    st->px.memory_color = {100, 100, 100, 0xe0};
    for (int32_t force : {0, 1}) {
        st->modes.force_blend = force;
        // Alpha 128 gives a = 16 and its inverse gives b = 15, used as 16: (16 * 200 + 16 * 100)
        // >> 5 = 150. The memory alpha 0xe0 is not selected and must not matter.
        EXPECT_EQ(one_cycle(1, 0), (rgb{150, 150, 150})) << "force_blend " << force;
    }
}

// Weights that do not sum to 32 show the divider's normalisation.
TEST_F(Blender, DividerNormalisesTheWeights)
{
    select(0, c_pixel, a1_pixel, c_memory, a2_zero);
    st->px.pixel_color = {200, 100, 0, 128}; // a = 16, b + 1 = 1
    st->px.memory_color = {100, 100, 100, 0};
    st->modes.force_blend = 1;
    // The shift assumes weights that sum to 32, so 16 and 1 come out dark: 3300 >> 5 = 103, 1700
    // >> 5 = 53, 100 >> 5 = 3.
    EXPECT_EQ(one_cycle(1, 0), (rgb{103, 53, 3}));
    st->modes.force_blend = 0;
    rgb divided = one_cycle(1, 0); // (16 c1 + c2) / 4 over the divisor 5
    EXPECT_EQ(divided, (rgb{blend_div_table[(5 << 11) | 825], blend_div_table[(5 << 11) | 425],
                            blend_div_table[(5 << 11) | 25]}));
    // 825 over 5 is about 165, so a divider path that fell back to the shift would be caught here.
    EXPECT_NE(divided.r, 103);
}

TEST_F(Blender, UnmixedResults)
{
    select(0, c_blend, a1_pixel, c_fog, a2_inverse);
    st->regs.blend_color = {10, 20, 30, 0};
    st->regs.fog_color = {40, 50, 60, 0};
    st->px.pixel_color.a = 128;
    st->modes.color_on_cvg = 1;
    EXPECT_EQ(one_cycle(1, 0), (rgb{40, 50, 60})); // coverage does not wrap: the 2a colour
    EXPECT_EQ(one_cycle(0, 8), (rgb{10, 20, 30})); // blend_en clear: the 1a colour
    st->modes.color_on_cvg = 0;
    EXPECT_EQ(one_cycle(0, 0), (rgb{10, 20, 30}));
    // With color_on_cvg clear the wrap value no longer matters and blend_en alone decides. Pixel
    // alpha 128 gives two weights of 16: (16 * 10 + 16 * 40) / 32 = 25.
    EXPECT_EQ(one_cycle(1, 8), (rgb{25, 35, 45}));
}

// With the stored alpha as weight 2b the depth shifts scale the weights.
TEST_F(Blender, MemoryAlphaWeights)
{
    select(0, c_pixel, a1_pixel, c_memory, a2_memory);
    EXPECT_EQ(st->blend.memory_alpha_b0, 1);
    st->modes.force_blend = 1;
    st->px.pixel_color = {255, 255, 255, 255};
    st->px.memory_color = {0, 0, 0, 0xe0};
    // Only the first weight counts here because the memory colour is black: (28 * 255) >> 5 = 223,
    // and with a = 4 below, 1020 >> 5 = 31. The selected memory alpha also keeps the opaque pixel
    // from taking the shortcut.
    EXPECT_EQ(one_cycle(1, 0), (rgb{223, 223, 223})); // a = 31 & 0x3c = 28
    st->blend.shift_a = 2;
    EXPECT_EQ(one_cycle(1, 0), (rgb{31, 31, 31})); // a = 7 & 0x3c = 4
    st->px.pixel_color = {0, 0, 0, 255};
    st->px.memory_color = {64, 64, 64, 0};
    st->blend.shift_a = 0;
    st->blend.shift_b = 4;
    // The pixel is black, so the memory side stands alone: (4 * 64) >> 5 = 8. The low bits forced
    // on in b keep this weight above zero although the stored alpha is 0.
    EXPECT_EQ(one_cycle(1, 0), (rgb{8, 8, 8})); // b = (0 >> 4) | 3, b + 1 = 4
}

TEST_F(Blender, TwoCycleChainsThroughCycleZero)
{
    select(0, c_pixel, a1_pixel, c_memory, a2_zero); // cycle 0: never divided
    select(1, c_pixel, a1_pixel, c_memory, a2_inverse);
    st->modes.cycle_type = 1;
    // The depth shift flags depend on the cycle type, which changed after select() had derived
    // them.
    blender_derive_flags(*st);
    st->px.pixel_color = {200, 200, 200, 128};
    st->px.memory_color = {100, 100, 100, 0};   // left by the previous pixel
    st->px.pre_memory_color = {50, 50, 50, 0}; // this pixel's framebuffer colour
    // Cycle 0: (16 * 200 + 100) >> 5 = 103; cycle 1 passes the 1a colour (blend_en clear).
    EXPECT_EQ(two_cycle(0, 8), (rgb{103, 103, 103}));
    // Cycle 0 reads the old memory colour, and the pixel then moves pre_memory_color into
    // memory_color. A further blend needs memory_color set again to start from 100. The blended
    // colour keeps the pixel's own alpha of 128.
    EXPECT_EQ(st->px.memory_color.r, 50);
    EXPECT_EQ(st->px.blended_pixel_color.a, 128);
    // Cycle 1 mixes cycle 0's result with this pixel's memory colour.
    st->px.memory_color = {100, 100, 100, 0};
    EXPECT_EQ(two_cycle(1, 0), (rgb{76, 76, 76})); // (16 * 103 + 16 * 50) >> 5
    st->px.memory_color = {1, 2, 3, 4};
    // A rejected pixel still has to move its framebuffer colour into memory_color, because the
    // next pixel's cycle 0 reads it there.
    blender_2cycle_rejected(*st);
    EXPECT_EQ(st->px.memory_color.g, 50);
}

TEST_F(Blender, AlphaCompare)
{
    int32_t& seed = st->dither.random_seed;
    seed = 1;
    EXPECT_TRUE(alpha_compare(*st, 0)); // disabled
    st->modes.alpha_compare_en = 1;
    st->regs.blend_color.a = 40;
    EXPECT_TRUE(alpha_compare(*st, 40));
    EXPECT_FALSE(alpha_compare(*st, 39));
    // Comparing against the blend alpha uses no random number, so the seed must stay as it was.
    EXPECT_EQ(seed, 1);
    st->modes.dither_alpha_en = 1;
    // The dither threshold replaces the blend alpha, so alpha 40, which passed above, now fails.
    // The seed advances by one step whether the pixel passes or not; it is set back to 1 to get
    // threshold 41 again.
    EXPECT_FALSE(alpha_compare(*st, 40)); // threshold 41
    EXPECT_EQ(seed, 2745024);
    seed = 1;
    EXPECT_TRUE(alpha_compare(*st, 41));
    EXPECT_EQ(seed, 2745024);
}

TEST_F(Blender, CoverageTest)
{
    // Without antialiasing the last argument decides and the coverage count is ignored. With it
    // the count decides: 1 passes, 0 fails.
    EXPECT_TRUE(coverage_test(*st, 0, 1));
    EXPECT_FALSE(coverage_test(*st, 8, 0));
    st->modes.antialias_en = 1;
    EXPECT_TRUE(coverage_test(*st, 1, 0));
    EXPECT_FALSE(coverage_test(*st, 0, 1));
}

TEST_F(Blender, DerivedFlags)
{
    // A shortcut needs both m1b and m2b at 0 in its own cycle, whatever the cycle type. In
    // one-cycle mode depth_shift_now follows cycle 0's m2b and cycle 1 is ignored, as the last row
    // shows. In two-cycle mode cycle 0 sets depth_shift_prev and cycle 1 sets depth_shift_now.
    struct row {
        int32_t cycle_type, m1b_0, m2b_0, m1b_1, m2b_1;
        int32_t shortcut0, shortcut1, now, prev;
    } rows[] = {
        {0, 0, 0, 0, 0, 1, 1, 0, 0},
        {0, 0, 1, 0, 0, 0, 1, 1, 0},
        {1, 0, 1, 0, 0, 0, 1, 0, 1},
        {1, 2, 0, 0, 1, 0, 0, 1, 0},
        {0, 0, 0, 3, 1, 1, 0, 0, 0},
    };
    for (const row& r : rows) {
        st->modes.cycle_type = r.cycle_type;
        st->modes.blend_m1b_0 = r.m1b_0;
        st->modes.blend_m2b_0 = r.m2b_0;
        st->modes.blend_m1b_1 = r.m1b_1;
        st->modes.blend_m2b_1 = r.m2b_1;
        blender_derive_flags(*st);
        const blender_state& b = st->blend;
        EXPECT_EQ(b.opaque_shortcut0, r.shortcut0);
        EXPECT_EQ(b.opaque_shortcut1, r.shortcut1);
        EXPECT_EQ(b.memory_alpha_b0, r.m2b_0 == 1);
        EXPECT_EQ(b.memory_alpha_b1, r.m2b_1 == 1);
        EXPECT_EQ(b.depth_shift_now, r.now);
        EXPECT_EQ(b.depth_shift_prev, r.prev);
    }
}

TEST_F(Blender, SetupWithoutDepthTest)
{
    st->modes.cycle_type = 1;
    st->modes.blend_m2b_0 = a2_memory;
    st->modes.blend_m2b_1 = a2_memory;
    blender_derive_flags(*st);
    ASSERT_EQ(st->blend.depth_shift_now, 1);
    ASSERT_EQ(st->blend.depth_shift_prev, 1);
    // The expected shift is 15 - code limited to 4: code 10 would give 5 and is held at 4, code 12
    // gives 3, code 15 gives 0.
    struct row {
        uint32_t code;
        int32_t shift_b;
    } rows[] = {{0, 4}, {10, 4}, {11, 4}, {12, 3}, {15, 0}};
    for (const row& r : rows) {
        // 9 and 0 differ from the expected results, so a field that the setup does not write is
        // noticed.
        st->blend.shift_a = st->blend.prev_shift_a = 9;
        st->blend.prev_dz_mem = 0;
        int32_t blend_en;
        uint32_t wrap;
        blend_setup_no_depth(*st, r.code, 4, 3, blend_en, wrap);
        EXPECT_EQ(st->blend.shift_a, 0);
        EXPECT_EQ(st->blend.shift_b, r.shift_b) << r.code;
        EXPECT_EQ(st->blend.prev_shift_a, 0);
        EXPECT_EQ(st->blend.prev_shift_b, r.shift_b) << r.code;
        EXPECT_EQ(st->blend.prev_dz_mem, 15);
    }

    // wrap is bit 3 of the sum of both coverages: 4 + 3 = 7 gives 0, 4 + 4 = 8 gives 8. blend_en
    // is set by force_blend, or by antialiasing when the sum does not wrap.
    struct en_row {
        int32_t antialias_en, force_blend;
        uint32_t coverage, memory_coverage;
        int32_t blend_en;
        uint32_t wrap;
    } en_rows[] = {
        {1, 0, 4, 3, 1, 0},
        {1, 0, 4, 4, 0, 8},
        {1, 0, 8, 0, 0, 8},
        {0, 0, 4, 3, 0, 0},
        {0, 1, 8, 7, 1, 8},
    };
    for (const en_row& r : en_rows) {
        st->modes.antialias_en = r.antialias_en;
        st->modes.force_blend = r.force_blend;
        int32_t blend_en;
        uint32_t wrap;
        blend_setup_no_depth(*st, 0, r.coverage, r.memory_coverage, blend_en, wrap);
        EXPECT_EQ(blend_en, r.blend_en);
        EXPECT_EQ(wrap, r.wrap);
    }
}

// A state copied to another thread blends with its own values, not the source's.
TEST_F(Blender, ClonedStateReadsItsOwnValues)
{
    select(0, c_pixel, a1_pixel, c_memory, a2_inverse);
    st->modes.force_blend = 1;
    auto copy = std::make_unique<rdp_state>();
    // The copy gets its selections from the clone alone, since select() ran on the source. Inputs
    // still tied to the source would see its black pixel and not give 150.
    rdp_state_clone(*copy, *st);
    st->px.pixel_color = {0, 0, 0, 0};
    copy->px.pixel_color = {200, 200, 200, 128};
    copy->px.memory_color = {100, 100, 100, 0};
    rgb c{};
    blender_1cycle(*copy, 1, 0, c.r, c.g, c.b);
    EXPECT_EQ(c, (rgb{150, 150, 150}));
}

#if defined(__SSE2__)
// The lanes form of both blenders gives the scalar form's bits: random
// colours and weights under random blender words (every selection of each
// cycle's four inputs, the divider and the force_blend shift, colour on
// coverage), random depth shifts of the stored-alpha weights, an opaque pixel
// alpha one time in four, and every blend_en and coverage wrap.
TEST(BlenderLanes, MatchesTheScalarForm)
{
    blender_build_tables();
    std::mt19937 rng(20261225);
    auto byte = [&] { return static_cast<int32_t>(rng() & 0xff); };
    auto random_color = [&] { return color{byte(), byte(), byte(), byte()}; };
    auto scalar = std::make_unique<rdp_state>();
    auto lanes = std::make_unique<rdp_state>();
    for (int i = 0; i < 20000; i++) {
        const other_modes m = decode_other_modes(static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()));
        // The extra share of alpha 255 exercises the opaque shortcut, which a plain random byte
        // would reach once in 256 rounds.
        const color pixel = {byte(), byte(), byte(), (rng() & 3) == 0 ? 255 : byte()};
        const color memory = random_color(), pre_memory = random_color(), blend = random_color();
        const color fog = random_color(), blended = random_color();
        const int32_t shade_alpha = byte();
        // Shifts run from 0 to 4, the range that the setup test above shows for shift_b.
        const int32_t shifts[4] = {int32_t(rng() % 5), int32_t(rng() % 5), int32_t(rng() % 5), int32_t(rng() % 5)};
        // Both states get the same values, but inputs and flags are resolved for each one
        // separately.
        for (rdp_state* s : {scalar.get(), lanes.get()}) {
            s->modes = m;
            s->regs.blend_color = blend;
            s->regs.fog_color = fog;
            s->px.pixel_color = pixel;
            s->px.memory_color = memory;
            s->px.pre_memory_color = pre_memory;
            s->px.blended_pixel_color = blended;
            s->px.shade_color.a = shade_alpha;
            s->blend.shift_a = shifts[0];
            s->blend.shift_b = shifts[1];
            s->blend.prev_shift_a = shifts[2];
            s->blend.prev_shift_b = shifts[3];
            resolve_blender_inputs(*s);
            blender_derive_flags(*s);
        }
        const int32_t blend_en = static_cast<int32_t>(rng() & 1);
        const uint32_t coverage_wrap = rng() & 8;
        rgb want{}, got{};
        // Cycle type 1 takes the two-cycle form; the other decoded types run through the one-cycle
        // form.
        if (m.cycle_type == 1) {
            blender_2cycle<false>(*scalar, blend_en, coverage_wrap, want.r, want.g, want.b);
            blender_2cycle<true>(*lanes, blend_en, coverage_wrap, got.r, got.g, got.b);
        } else {
            blender_1cycle<false>(*scalar, blend_en, coverage_wrap, want.r, want.g, want.b);
            blender_1cycle<true>(*lanes, blend_en, coverage_wrap, got.r, got.g, got.b);
        }
        // The state left behind must agree as well as the returned colour, since a later pixel can
        // read the memory colour.
        const color& wb = scalar->px.blended_pixel_color;
        const color& gb = lanes->px.blended_pixel_color;
        ASSERT_EQ(got, want) << "round " << i << " cycle_type " << m.cycle_type << " force_blend " << m.force_blend;
        ASSERT_EQ((rgb{gb.r, gb.g, gb.b}), (rgb{wb.r, wb.g, wb.b})) << "round " << i;
        ASSERT_EQ(gb.a, wb.a) << "round " << i;
        ASSERT_EQ(lanes->px.memory_color.r, scalar->px.memory_color.r) << "round " << i;
        ASSERT_EQ(lanes->blend.inv_pixel_alpha, scalar->blend.inv_pixel_alpha) << "round " << i;
    }
}
#endif

} // namespace
