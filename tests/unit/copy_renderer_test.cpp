// The copy-mode span renderer on hand-made spans: 64-bit steps, the partial
// last step, the alpha-compare write masks, 4- and 32-bit images, the leftward
// direction and the level-of-detail tile choice.
#include "texture_support.h"

#include "plugin/rdram.h"
#include "rdp/raster/copy_renderer.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t fb = 0x300000;
constexpr uint32_t fb_width = 32;

class CopyRenderer : public texture_fixture {
protected:
    void SetUp() override
    {
        texture_fixture::SetUp();
        image(2);
        // Tile 0: 16-bit RGBA, 8 texels per row.
        set_tile(0, {.format = 0, .size = 2, .line = 2});
        st().raster.deltas.dsdx = 128 << 16; // four texels per step
        st().raster.deltas.dtdx = 0;
        st().raster.deltas.dwdx = 0;
    }

    void image(uint32_t size)
    {
        st().regs.fb_size = size;
        st().regs.fb_width = fb_width;
        st().regs.fb_address = fb;
    }

    void line(int32_t y, int32_t xstart, int32_t xend, int32_t s = 0, int32_t t = 0)
    {
        span& sp = st().raster.span_table[y];
        sp = span{};
        sp.xstart = xstart;
        sp.xend = xend;
        sp.valid = 1;
        sp.s = s;
        sp.t = t;
        sp.w = 0;
    }

    void fill_image(uint8_t v)
    {
        for (uint32_t b = 0; b < fb_width * 8 * 2; b++)
            put8(fb + b, v);
    }

    uint32_t pixel16(uint32_t x, uint32_t y) { return h.halfword(fb + 2 * (y * fb_width + x)); }
    uint32_t byte_at(uint32_t a) { return h.byte(a); }
};

TEST_F(CopyRenderer, SixteenBitLineWithAPartialLastStep)
{
    fill_image(0xee);
    for (uint32_t i = 0; i < 8; i++)
        put_tmem16(i, 0x1001 + i * 0x0110);
    line(2, 3, 8); // six pixels
    render_spans_copy(st(), 2, 2, 0, 1);
    for (uint32_t x = 3; x <= 8; x++)
        EXPECT_EQ(pixel16(x, 2), 0x1001 + (x - 3) * 0x0110) << x;
    EXPECT_EQ(pixel16(2, 2), 0xeeeeu);
    EXPECT_EQ(pixel16(9, 2), 0xeeeeu);
    EXPECT_EQ(pixel16(3, 1), 0xeeeeu);
    // The hidden bits follow bit 0 of each pixel's low byte (whole steps and the partial last one).
    for (uint32_t x = 3; x <= 8; x++)
        EXPECT_EQ(rdram_read_hidden((fb >> 1) + 2 * fb_width + x), 3) << x;
    EXPECT_FALSE(crashed());
}

TEST_F(CopyRenderer, InvalidAndEmptyLinesDrawNothing)
{
    fill_image(0xee);
    put_tmem16(0, 0x1234);
    line(1, 3, 8);
    st().raster.span_table[1].valid = 0;
    line(2, 8, 3); // negative length rightwards
    render_spans_copy(st(), 1, 2, 0, 1);
    for (uint32_t x = 0; x < fb_width; x++) {
        EXPECT_EQ(pixel16(x, 1), 0xeeeeu);
        EXPECT_EQ(pixel16(x, 2), 0xeeeeu);
    }
}

TEST_F(CopyRenderer, SixteenBitAlphaCompareKeepsTransparentPixels)
{
    fill_image(0xee);
    const uint32_t texels[4] = {0x1235, 0x4444, 0x5679, 0x8888}; // alpha bits 1, 0, 1, 0
    for (uint32_t i = 0; i < 4; i++)
        put_tmem16(i, texels[i]);
    st().modes.alpha_compare_en = 1;
    line(0, 0, 3);
    render_spans_copy(st(), 0, 0, 0, 1);
    EXPECT_EQ(pixel16(0, 0), 0x1235u);
    EXPECT_EQ(pixel16(1, 0), 0xeeeeu);
    EXPECT_EQ(pixel16(2, 0), 0x5679u);
    EXPECT_EQ(pixel16(3, 0), 0xeeeeu);
}

// I8 texels 0x11, 0x22, t2, t3, ...: an 8-bit copy step writes the four
// texels, then the halfword of texels 2 and 3 twice; the alpha thresholds test
// the bytes of that low word.
class CopyRenderer8 : public CopyRenderer {
protected:
    void SetUp() override
    {
        CopyRenderer::SetUp();
        image(1);
        set_tile(0, {.format = 4, .size = 1, .line = 2});
        st().raster.deltas.dsdx = 0;
        fill_image(0xee);
    }
    void texels(uint32_t t2, uint32_t t3)
    {
        const uint32_t v[8] = {0x11, 0x22, t2, t3, 0x55, 0x66, 0x77, 0x88};
        for (uint32_t i = 0; i < 8; i++)
            put_tmem8(i, v[i]);
    }
};

TEST_F(CopyRenderer8, WithoutAlphaCompare)
{
    texels(0x33, 0x44);
    line(0, 0, 7);
    render_spans_copy(st(), 0, 0, 0, 1);
    const uint32_t expected[8] = {0x11, 0x22, 0x33, 0x44, 0x33, 0x44, 0x33, 0x44};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(byte_at(fb + i), expected[i]) << i;
    EXPECT_EQ(byte_at(fb + 8), 0xeeu);
}

TEST_F(CopyRenderer8, AlphaCompareAgainstBlendAlpha)
{
    texels(0x90, 0x10);
    st().modes.alpha_compare_en = 1;
    st().regs.blend_color.a = 0x80;
    line(0, 0, 7);
    render_spans_copy(st(), 0, 0, 0, 1);
    // Pairs 0..1 and 4..5 by bits 31..24 and 15..8 (0x90); pairs 2..3 and 6..7 by 0x10.
    const uint32_t expected[8] = {0x11, 0x22, 0xee, 0xee, 0x90, 0x10, 0xee, 0xee};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(byte_at(fb + i), expected[i]) << i;
}

TEST_F(CopyRenderer8, DitheredAlphaCompareDrawsOneRandomThresholdPerStep)
{
    // From seed 1 the first threshold is 41; rotated: 74, 146, 164.
    texels(50, 100);
    st().modes.alpha_compare_en = 1;
    st().modes.dither_alpha_en = 1;
    line(0, 0, 7);
    render_spans_copy(st(), 0, 0, 0, 1);
    const uint32_t expected[8] = {0x11, 0x22, 50, 100, 0xee, 0xee, 0xee, 0xee};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(byte_at(fb + i), expected[i]) << i;
    EXPECT_EQ(st().dither.random_seed, 2745024);
    // A line of two steps draws two more values.
    auto lcg = [](uint32_t seed) { return seed * 214013u + 2531011u; };
    line(1, 0, 15);
    render_spans_copy(st(), 1, 1, 0, 1);
    EXPECT_EQ(uint32_t(st().dither.random_seed), lcg(lcg(2745024u)));
}

TEST_F(CopyRenderer, FourBitImage)
{
    image(0);
    fill_image(0xee);
    line(0, 2, 11); // ten pixels, one byte each
    render_spans_copy(st(), 0, 0, 0, 1);
    for (uint32_t i = 2; i <= 11; i++)
        EXPECT_EQ(byte_at(fb + i), 0u) << i;
    EXPECT_EQ(byte_at(fb + 1), 0xeeu);
    EXPECT_EQ(byte_at(fb + 12), 0xeeu);

    // With alpha compare nothing is written.
    fill_image(0xee);
    st().modes.alpha_compare_en = 1;
    render_spans_copy(st(), 0, 0, 0, 1);
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(byte_at(fb + i), 0xeeu) << i;
}

TEST_F(CopyRenderer, ThirtyTwoBitImageHangs)
{
    image(3);
    fill_image(0xee);
    put_tmem16(0, 0x1234);
    line(0, 0, 3);
    render_spans_copy(st(), 0, 0, 0, 1);
    EXPECT_TRUE(crashed());
    EXPECT_EQ(pixel16(0, 0), 0xeeeeu);
}

TEST_F(CopyRenderer, LeftwardLinesWriteAtDecreasingAddresses)
{
    fill_image(0xee);
    const uint32_t texels[4] = {0x0102, 0x0304, 0x0506, 0x0708};
    for (uint32_t i = 0; i < 4; i++)
        put_tmem16(i, texels[i]);
    st().raster.deltas.dsdx = 0;
    line(1, 8, 3); // from x 8 leftwards to x 3
    render_spans_copy(st(), 1, 1, 0, 0);
    const uint32_t a8 = fb + 2 * (fb_width + 8);
    // Each step: the most significant byte at the step's address, then downwards.
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(byte_at(a8 - i), i + 1) << i;
    // The second step starts 8 bytes lower and ends at the line's end pixel plus one byte.
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(byte_at(a8 - 8 - i), i + 1) << i;
    EXPECT_EQ(byte_at(a8 - 12), 0xeeu);
    EXPECT_EQ(byte_at(a8 + 1), 0xeeu);
}

TEST_F(CopyRenderer, LevelOfDetailChoosesTheTile)
{
    fill_image(0xee);
    // Tile 0 holds 0x1111, tile 2 (level 2) 0x2222, tile 3 0x3333.
    set_tile(2, {.format = 0, .size = 2, .line = 2, .tmem = 100});
    set_tile(3, {.format = 0, .size = 2, .line = 2, .tmem = 200});
    for (uint32_t i = 0; i < 8; i++) {
        put_tmem16(i, 0x1111);
        put_tmem16(400 + i, 0x2222);
        put_tmem16(800 + i, 0x3333);
    }
    st().modes.tex_lod_en = 1;
    st().raster.max_level = 3;
    line(0, 0, 3);
    // Four texels per step: lod 128, level 2.
    render_spans_copy(st(), 0, 0, 0, 1);
    EXPECT_EQ(pixel16(0, 0), 0x2222u);
    // With detail the level moves up by one.
    st().modes.detail_tex_en = 1;
    render_spans_copy(st(), 0, 0, 0, 1);
    EXPECT_EQ(pixel16(0, 0), 0x3333u);
    // Magnified (lod below 32): level 0, no detail step.
    st().raster.deltas.dsdx = 16 << 16;
    render_spans_copy(st(), 0, 0, 0, 1);
    EXPECT_EQ(pixel16(0, 0), 0x1111u);
    // Beyond max_level: the last level.
    st().modes.detail_tex_en = 0;
    st().raster.max_level = 2;
    st().raster.deltas.dsdx = 128 << 16;
    render_spans_copy(st(), 0, 0, 0, 1);
    EXPECT_EQ(pixel16(0, 0), 0x2222u);
}

TEST_F(CopyRenderer, SpansReachingPastRdramWriteOnlyInside)
{
    st().regs.fb_address = fake_host::rdram_bytes - 4;
    st().regs.fb_width = 8;
    for (uint32_t i = 0; i < 4; i++)
        put_tmem16(i, 0xabc0 + i);
    line(0, 0, 3);
    render_spans_copy(st(), 0, 0, 0, 1);
    EXPECT_EQ(h.halfword(fake_host::rdram_bytes - 4), 0xabc0u);
    EXPECT_EQ(h.halfword(fake_host::rdram_bytes - 2), 0xabc1u);
    EXPECT_EQ(h.word(0), 0u);
}

} // namespace
