// Set_Combine decoding, the selector tables, the power-on inputs, re-resolving
// after a copy between threads, and the queries of the pipeline configuration.
#include "combiner_fixture.h"

#include "fake_host.h"

#include <vector>

namespace {

// Adds a repeatable one-pixel experiment to the shared fixture: the tests pick one selector code,
// give each source a recognisable value, and read the combined colour to learn which source the
// code reached.
class CombinerSelect : public combiner_fixture {
protected:
    // Distinct values in every place a selector can designate.
    void load_sources()
    {
        // The evaluation writes its result to combined_color, so this has to be reloaded before
        // each run; otherwise code 0 would read the previous row's result.
        st.px.combined_color = {1, 2, 3, 4};
        st.px.texel0_color = {11, 12, 13, 14};
        st.px.texel1_color = {21, 22, 23, 24};
        st.regs.prim_color = {31, 32, 33, 34};
        st.px.shade_color = {41, 42, 43, 44};
        st.regs.env_color = {51, 52, 53, 54};
        st.regs.key_center = {61, 62, 63, 0};
        st.regs.key_scale = {71, 72, 73, 0};
        st.regs.k4 = 81;
        st.regs.k5 = 82;
        st.px.lod_frac = 91;
        st.regs.prim_lod_frac = 92;
        st.px.noise = 96;
    }
    // Evaluates one cycle over the distinct sources. The sub A and sub B tests
    // multiply by 255, held in K5 (RGB) or prim_lod_frac (alpha).
    color run(const cycle_codes& c, int32_t k5 = 82, int32_t prim_lod_frac = 92)
    {
        // The codes go into cycle 1, the cycle that one-cycle mode evaluates, with cycle 0 left at
        // zero.
        combine_1cycle(c);
        load_sources();
        // These overrides must follow load_sources, which has just set K5 to 82 and prim_lod_frac
        // to 92.
        st.regs.k5 = k5;
        st.regs.prim_lod_frac = static_cast<uint32_t>(prim_lod_frac);
        pixel_1cycle();
        // This is the value before the clamp to a pixel, so a selector that reads one can come
        // back as 256, not 255.
        return st.px.combined_color;
    }
};

// One table row: the code under test and the colour the whole evaluation should give, which is not
// always the raw source value.
struct selection {
    int32_t code;
    color expected; // r, g, b (rgb fields) or a (alpha fields), after the transfer below
};

// Alpha is only a filler here, since the RGB tests compare r, g and b alone.
constexpr color rgb3(int32_t r, int32_t g, int32_t b) { return {r, g, b, 0}; }

// Puts the code in sub A with sub B and the adder at zero and K5 as multiplier, so the result is v
// * 255 with 128 added, shifted down by 8. For noise, 96 * 255 + 128 = 24608, which gives 96; for
// one, 256 * 255 gives 255. Codes 8 and 15 are the two ends of the range that reads zero.
TEST_F(CombinerSelect, RgbSubA)
{
    const selection rows[] = {{0, rgb3(1, 2, 3)},    {1, rgb3(11, 12, 13)}, {2, rgb3(21, 22, 23)},
                              {3, rgb3(31, 32, 33)}, {4, rgb3(41, 42, 43)}, {5, rgb3(51, 52, 53)},
                              {6, rgb3(255, 255, 255)}, {7, rgb3(96, 96, 96)}, {8, rgb3(0, 0, 0)},
                              {15, rgb3(0, 0, 0)}};
    // v * 255 / 256, rounded: v itself below 128, 255 for one.
    for (const selection& s : rows) {
        SCOPED_TRACE(s.code);
        color c = run({s.code, 8, 15, 7, 7, 7, 7, 7}, 255);
        EXPECT_EQ(c.r, s.expected.r);
        EXPECT_EQ(c.g, s.expected.g);
        EXPECT_EQ(c.b, s.expected.b);
    }
}

// Sub A is zero here, so the product is negative, and the adder is one to bring the result back
// above zero. Texel 0 red gives -11 * 255 + 65536 + 128 = 62859, which shifts down to 245. Code 6
// reads the key centre and code 7 reads K4, unlike the same codes in sub A.
TEST_F(CombinerSelect, RgbSubB)
{
    // one - v * 255 / 256: 256 - v below 128.
    const selection rows[] = {{0, rgb3(255, 254, 253)}, {1, rgb3(245, 244, 243)}, {2, rgb3(235, 234, 233)},
                              {3, rgb3(225, 224, 223)}, {4, rgb3(215, 214, 213)}, {5, rgb3(205, 204, 203)},
                              {6, rgb3(195, 194, 193)}, {7, rgb3(175, 175, 175)}, {8, rgb3(256, 256, 256)},
                              {15, rgb3(256, 256, 256)}};
    for (const selection& s : rows) {
        SCOPED_TRACE(s.code);
        color c = run({8, s.code, 15, 6, 7, 7, 7, 7}, 255);
        EXPECT_EQ(c.r, s.expected.r);
        EXPECT_EQ(c.g, s.expected.g);
        EXPECT_EQ(c.b, s.expected.b);
    }
}

// With sub A at one and sub B at zero, 256 * m shifts back down to exactly m. Codes 7 to 12 select
// an alpha, so a single value must appear in all three channels: code 8 gives texel 0's alpha, 14,
// three times. K5 and prim_lod_frac keep their defaults so that codes 15 and 14 can be told apart.
TEST_F(CombinerSelect, RgbMultiplier)
{
    // one * m: the multiplier itself.
    const selection rows[] = {{0, rgb3(1, 2, 3)},     {1, rgb3(11, 12, 13)}, {2, rgb3(21, 22, 23)},
                              {3, rgb3(31, 32, 33)},  {4, rgb3(41, 42, 43)}, {5, rgb3(51, 52, 53)},
                              {6, rgb3(71, 72, 73)},  {7, rgb3(4, 4, 4)},    {8, rgb3(14, 14, 14)},
                              {9, rgb3(24, 24, 24)},  {10, rgb3(34, 34, 34)}, {11, rgb3(44, 44, 44)},
                              {12, rgb3(54, 54, 54)}, {13, rgb3(91, 91, 91)}, {14, rgb3(92, 92, 92)},
                              {15, rgb3(82, 82, 82)}, {16, rgb3(0, 0, 0)},   {31, rgb3(0, 0, 0)}};
    for (const selection& s : rows) {
        SCOPED_TRACE(s.code);
        color c = run({6, 8, s.code, 7, 7, 7, 7, 7});
        EXPECT_EQ(c.r, s.expected.r);
        EXPECT_EQ(c.g, s.expected.g);
        EXPECT_EQ(c.b, s.expected.b);
    }
}

TEST_F(CombinerSelect, RgbAdder)
{
    const selection rows[] = {{0, rgb3(1, 2, 3)},    {1, rgb3(11, 12, 13)}, {2, rgb3(21, 22, 23)},
                              {3, rgb3(31, 32, 33)}, {4, rgb3(41, 42, 43)}, {5, rgb3(51, 52, 53)},
                              {6, rgb3(256, 256, 256)}, {7, rgb3(0, 0, 0)}};
    for (const selection& s : rows) {
        SCOPED_TRACE(s.code);
        // Sub A, sub B and the multiplier are all zero, so only the adder reaches the result.
        color c = run({8, 8, 16, s.code, 7, 7, 7, 7});
        EXPECT_EQ(c.r, s.expected.r);
        EXPECT_EQ(c.g, s.expected.g);
        EXPECT_EQ(c.b, s.expected.b);
    }
}

TEST_F(CombinerSelect, AlphaInputs)
{
    // Sub A, sub B and the adder share one table: 0 combined, 1 texel 0, 2 texel 1,
    // 3 prim, 4 shade, 5 env, 6 one, 7 zero.
    struct row {
        // Each code is tried in three positions and has one expected result for each. Shade alpha,
        // 44, gives 44 through sub A, 256 - 44 = 212 through sub B and 44 through the adder.
        int32_t code, sub_a, sub_b, adder;
    } rows[] = {{0, 4, 252, 4},    {1, 14, 242, 14}, {2, 24, 232, 24}, {3, 34, 222, 34},
                {4, 44, 212, 44},  {5, 54, 202, 54}, {6, 255, 1, 256}, {7, 0, 256, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        // Alpha multiplier code 6 reads prim_lod_frac, which the last argument sets to 255 for
        // this run.
        EXPECT_EQ(run({8, 8, 16, 7, r.code, 7, 6, 7}, 82, 255).a, r.sub_a) << "v * 255";
        EXPECT_EQ(run({8, 8, 16, 7, 7, r.code, 6, 6}, 82, 255).a, r.sub_b) << "one - v * 255";
        EXPECT_EQ(run({8, 8, 16, 7, 7, 7, 7, r.code}).a, r.adder);
    }
}

TEST_F(CombinerSelect, AlphaMultiplier)
{
    // Indexed by code. The multiplier has its own table: code 0 is lod_frac (91), not combined
    // alpha, and code 6 is prim_lod_frac (92), not one.
    const int32_t expected[] = {91, 14, 24, 34, 44, 54, 92, 0};
    for (int32_t code = 0; code < 8; code++) {
        SCOPED_TRACE(code);
        EXPECT_EQ(run({8, 8, 16, 7, 6, 7, code, 7}).a, expected[code]);
    }
}

TEST_F(CombinerSelect, DecodesTheCommandWord)
{
    // Shade in both cycles, every other selector at its zero code.
    combiner_load_codes(st, 0xfcffffff, 0xfffe793c);
    // A reference into the state, so the second load further down is seen through m without
    // fetching it again.
    const combine_modes& m = st.comb.modes;
    const int32_t got[16] = {m.rgb_a0, m.rgb_b0, m.rgb_c0, m.rgb_d0, m.alpha_a0, m.alpha_b0, m.alpha_c0, m.alpha_d0,
                             m.rgb_a1, m.rgb_b1, m.rgb_c1, m.rgb_d1, m.alpha_a1, m.alpha_b1, m.alpha_c1, m.alpha_d1};
    // As an example, bits 17 to 15 of the second word are 100, so cycle 0's RGB adder is 4, shade.
    // Both cycles hold the same codes here, so this half cannot notice the cycles being swapped.
    const int32_t want[16] = {15, 15, 31, 4, 7, 7, 7, 4, 15, 15, 31, 4, 7, 7, 7, 4};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(got[i], want[i]) << "field " << i;

    // Every field at a distinct value that fills its width.
    combine({9, 10, 17, 3, 5, 4, 2, 1}, {14, 13, 30, 6, 3, 2, 5, 6});
    // The two cycles now differ, so a field read from the wrong cycle shows up as a mismatch.
    const int32_t got2[16] = {m.rgb_a0, m.rgb_b0, m.rgb_c0, m.rgb_d0, m.alpha_a0, m.alpha_b0, m.alpha_c0, m.alpha_d0,
                              m.rgb_a1, m.rgb_b1, m.rgb_c1, m.rgb_d1, m.alpha_a1, m.alpha_b1, m.alpha_c1, m.alpha_d1};
    const int32_t want2[16] = {9, 10, 17, 3, 5, 4, 2, 1, 14, 13, 30, 6, 3, 2, 5, 6};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(got2[i], want2[i]) << "field " << i;
}

TEST_F(CombinerSelect, PowerOnInputsReadOne)
{
    // The checks compare addresses, not values: an input that pointed at some other field holding
    // 256 would still fail.
    for (const combiner_inputs& in : st.comb.inputs) {
        for (int ch = 0; ch < 3; ch++) {
            EXPECT_EQ(in.rgb_a[ch], &one_color);
            EXPECT_EQ(in.rgb_b[ch], &one_color);
            EXPECT_EQ(in.rgb_c[ch], &one_color);
            EXPECT_EQ(in.rgb_d[ch], &one_color);
        }
        EXPECT_EQ(in.alpha_a, &one_color);
        EXPECT_EQ(in.alpha_c, &one_color);
    }
    // (256 - 256) * -256 + 256 * 256: 256, clamped to 255.
    pixel_1cycle();
    // The combined colour keeps the full 256, while the pixel colour beside it has been clamped.
    EXPECT_EQ(st.px.combined_color.r, 256);
    EXPECT_EQ(st.px.pixel_color.r, 255);
    EXPECT_EQ(st.px.pixel_color.a, 255);
}

// The resolved inputs are pointers into the fields of one state. A plain copy of them would leave
// the clone reading the source's colours, so the clone's pointers must lead to its own fields.
TEST_F(CombinerSelect, CloneResolvesAgainstTheCopy)
{
    auto copy_owner = std::make_unique<rdp_state>();
    rdp_state& copy = *copy_owner;

    // Before any Set_Combine the copy keeps the power-on inputs.
    rdp_state_clone(copy, st);
    // one_color lies outside both states, so the same address is right for the source and the
    // copy.
    EXPECT_EQ(copy.comb.inputs[1].rgb_a[0], &one_color);
    EXPECT_EQ(copy.comb.inputs[0].alpha_d, &one_color);

    // Cycle 1 mixes colours, a key register, the LOD fraction and the combined colour, so the
    // address checks below cover pointers into both px and regs.
    combine({1, 8, 16, 7, 7, 7, 7, 1}, {2, 6, 13, 0, 2, 7, 6, 0});
    rdp_state_clone(copy, st);
    const combiner_inputs& in = copy.comb.inputs[1];
    EXPECT_EQ(in.rgb_a[1], &copy.px.texel1_color.g);
    EXPECT_EQ(in.rgb_b[2], &copy.regs.key_center.b);
    EXPECT_EQ(in.rgb_c[0], &copy.px.lod_frac);
    EXPECT_EQ(in.rgb_d[0], &copy.px.combined_color.r);
    // The inputs are pointers to signed integers while the register is unsigned, so the cast is
    // needed to compare the two addresses.
    EXPECT_EQ(in.alpha_c, reinterpret_cast<const int32_t*>(&copy.regs.prim_lod_frac));
    EXPECT_EQ(copy.comb.inputs[0].rgb_a[0], &copy.px.texel0_color.r);

    // The copy evaluates its own values: cycle 0 passes texel 0's alpha, cycle 1
    // adds (texel 1 alpha) * prim_lod_frac to it.
    copy.px.texel0_color.a = 100;
    copy.px.next_texel_color.a = 0;
    // A zero multiplier removes cycle 1's product, so the 100 carried over from cycle 0 should
    // come out unchanged.
    copy.regs.prim_lod_frac = 0;
    // The source holds 0 where the copy holds 100, so a pointer still aimed at the source would
    // give 0.
    st.px.texel0_color.a = 0;
    st.px.combined_color.a = 0;
    int32_t coverage = 8, compare_alpha = 0;
    combiner_2cycle(copy, 0, coverage, compare_alpha);
    EXPECT_EQ(copy.px.combined_color.a, 100);
    EXPECT_EQ(st.px.combined_color.a, 0);
}

TEST_F(CombinerSelect, SetCombineRunsOnTheCallersState)
{
    fake_host h;
    h.start(1);
    // set_combine receives only the command words, so the state to check is the one rdp_current
    // returns here, not the fixture's st.
    rdp_state& cur = rdp_current();
    // Cleared first, so that the 1 checked below can only come from the command.
    cur.regs.derived_stale = 0;
    uint32_t w[2];
    encode_set_combine({1, 8, 16, 7, 7, 7, 7, 7}, {8, 8, 16, 4, 7, 7, 7, 4}, w);
    set_combine(w);
    EXPECT_EQ(cur.regs.derived_stale, 1);
    EXPECT_EQ(cur.comb.modes.rgb_a0, 1);
    EXPECT_EQ(cur.comb.inputs[1].rgb_d[2], &cur.px.shade_color.b);
}

// Codes for one cycle and the answers the four queries should give for it.
struct usage_row {
    cycle_codes codes;
    bool texel0, texel1, lod_frac, noise;
};

TEST_F(CombinerSelect, UsageQueries)
{
    // Use is judged by the selectors, not by the arithmetic: the second row picks texel 0 as sub B
    // under a zero multiplier and still counts as using it.
    const usage_row rows[] = {
        {{8, 8, 16, 4, 7, 7, 7, 4}, false, false, false, false},  // shade only
        {{8, 1, 16, 7, 7, 7, 7, 7}, true, false, false, false},   // texel 0 as sub B
        {{6, 8, 8, 7, 7, 7, 7, 7}, true, false, false, false},    // texel 0 alpha as the red multiplier
        {{8, 8, 16, 2, 7, 7, 7, 7}, false, true, false, false},   // texel 1 as adder
        {{8, 8, 16, 7, 2, 7, 7, 7}, false, true, false, false},   // texel 1 alpha as alpha sub A
        {{8, 8, 16, 7, 6, 7, 2, 7}, false, true, false, false},   // texel 1 alpha as alpha multiplier
        {{1, 8, 9, 7, 7, 7, 7, 7}, true, true, false, false},
        {{6, 8, 13, 7, 7, 7, 7, 7}, false, false, true, false},   // lod_frac as red multiplier
        {{8, 8, 16, 7, 6, 7, 0, 7}, false, false, true, false},   // lod_frac as alpha multiplier
        {{6, 8, 14, 7, 6, 7, 6, 7}, false, false, false, false},  // prim_lod_frac is no texture work
        {{7, 8, 16, 7, 7, 7, 7, 7}, false, false, false, true},
        {{8, 8, 16, 7, 7, 7, 7, 7}, false, false, false, false},
    };
    for (const usage_row& r : rows) {
        const cycle_codes& c = r.codes;
        SCOPED_TRACE(testing::Message() << c.rgb_a << " " << c.rgb_b << " " << c.rgb_c << " " << c.rgb_d << " / "
                                        << c.alpha_a << " " << c.alpha_b << " " << c.alpha_c << " " << c.alpha_d);
        // Each row is tried in both cycles, with the other cycle at zero.
        for (int32_t cycle = 0; cycle < 2; cycle++) {
            if (cycle == 0)
                combine(c, zero_cycle);
            else
                combine(zero_cycle, c);
            EXPECT_EQ(combiner_uses_texel0(st, cycle), r.texel0);
            EXPECT_EQ(combiner_uses_texel1(st, cycle), r.texel1);
            EXPECT_EQ(combiner_uses_lod_frac(st, cycle), r.lod_frac);
            EXPECT_EQ(combiner_uses_noise(st, cycle), r.noise);
            // The cycle left at zero must report no use at all, which catches a query that ignores
            // its cycle argument.
            EXPECT_FALSE(combiner_uses_texel0(st, 1 - cycle) || combiner_uses_texel1(st, 1 - cycle) ||
                         combiner_uses_lod_frac(st, 1 - cycle) || combiner_uses_noise(st, 1 - cycle));
        }
    }
}

TEST_F(CombinerSelect, NoiseInUseFollowsTheCycleType)
{
    // Type 0 counts noise only in cycle 1, type 1 counts it in either cycle, and types 2 and 3
    // ignore it even when both cycles select it.
    struct row {
        int32_t cycle_type;
        bool in_cycle0, in_cycle1, expected;
    } rows[] = {{0, true, false, false}, {0, false, true, true}, {1, true, false, true}, {1, false, true, true},
                {1, false, false, false}, {2, true, true, false}, {3, true, true, false}};
    const cycle_codes noisy = {7, 8, 16, 7, 7, 7, 7, 7};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cycle_type << " " << r.in_cycle0 << " " << r.in_cycle1);
        combine(r.in_cycle0 ? noisy : zero_cycle, r.in_cycle1 ? noisy : zero_cycle);
        st.modes.cycle_type = r.cycle_type;
        EXPECT_EQ(combiner_noise_in_use(st), r.expected);
    }
}

TEST(CombinerTables, SpotValues)
{
    // This test does not use the fixture, so it has to build the tables itself before reading
    // them.
    combiner_build_tables();
    struct row {
        // The rows sit on the edges of the 9-bit index. Up to 0x17f the value stays positive, and
        // anything above 255 clamps to 255. From 0x180 it wraps to negative, 384 - 512 = -128, and
        // clamps to 0.
        int32_t i, sext9, clamp9;
    } rows[] = {{0, 0, 0},       {0xff, 255, 255},   {0x100, 256, 255}, {0x17f, 383, 255},
                {0x180, -128, 0}, {0x1a0, -96, 0},   {0x1e0, -32, 0},   {0x1ff, -1, 0}};
    for (const row& r : rows) {
        EXPECT_EQ(sext9_table[r.i], r.sext9) << r.i;
        EXPECT_EQ(clamp9_table[r.i], r.clamp9) << r.i;
    }
}

} // namespace
