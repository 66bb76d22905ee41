// The one- and two-cycle span renderers, pixel by pixel: the shade sample point
// of partly covered pixels, the one-cycle prefetch chain on a one-pixel line,
// and the framebuffer colour a rejected two-cycle pixel hands to the next one.
#include "command_builder.h"
#include "fake_host.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t color_image = 0x200000;
constexpr uint32_t depth_image = 0x280000;
constexpr uint32_t texture_image = 0x300000;
constexpr uint32_t image_width = 64;
constexpr int32_t one = 0x10000; // 1.0 in 16.16

// Set_Combine with the cycle-1 RGB and alpha adders only (every other input zero).
cmd::words combine_adders(uint32_t rgb_d1, uint32_t alpha_d1, uint32_t rgb_c1 = 31)
{
    using cmd::bits;
    const uint32_t w0 = bits(15, 23, 20) | bits(31, 19, 15) | bits(7, 14, 12) | bits(7, 11, 9) | bits(15, 8, 5) |
                        bits(rgb_c1, 4, 0);
    const uint32_t w1 = bits(15, 31, 28) | bits(15, 27, 24) | bits(7, 23, 21) | bits(7, 20, 18) | bits(7, 17, 15) |
                        bits(7, 14, 12) | bits(7, 11, 9) | bits(rgb_d1, 8, 6) | bits(7, 5, 3) | bits(alpha_d1, 2, 0);
    return cmd::two(0x3c, w0, w1);
}

uint32_t rgb_at(const fake_host& h, uint32_t x, uint32_t y)
{
    return h.word(color_image + (y * image_width + x) * 4) >> 8;
}

TEST(SpanRendererPixel, PartlyCoveredPixelsTakeTheShadeAtTheirFirstCoveredSample)
{
    fake_host h;
    h.start(1);
    cmd::mode_fields modes;
    modes.antialias_en = 1;
    modes.rgb_dither_sel = 3;
    modes.alpha_dither_sel = 3;
    // Edges at x 10.0 and 20.0; the top a quarter line into line 0, so line 0
    // misses its first sub-line: mask 0x5f, 6 samples, first sample in column 1
    // of sub-line 1 (xoff 1, yoff 1). Line 1 is fully covered.
    cmd::triangle_fields t;
    t.code = 0x0c;
    t.flip = 1;
    t.yh = 1;
    t.ym = 4 << 2;
    t.yl = 4 << 2;
    t.xh = 10 * one;
    t.xm = 20 * one;
    t.xl = 20 * one;
    t.r = 100 * one;
    t.drdx = 4 * one; // corr_drdx 16
    t.drdy = 8 * one; // corr_drdy 32
    t.g = 50 * one;
    t.dgdx = -2 * one; // corr_dgdx -8
    t.b = 70 * one;
    t.a = 255 * one;
    h.run_list(cmd::list({
        cmd::set_color_image({.size = 3, .width = image_width, .address = color_image}),
        cmd::set_scissor({.xh = 0, .yh = 0, .xl = image_width << 2, .yl = 16 << 2}),
        cmd::set_other_modes(modes),
        combine_adders(4, 4),
        cmd::triangle(t),
        cmd::sync_full(),
    }));
    // Partial coverage: v = ((A >> 14) * 4 + xoff * dcx + yoff * dcy) >> 4.
    // Red at x 10: (1600 + 16 + 32) >> 4 = 103; at x 11: (1664 + 48) >> 4 = 107.
    // Green at x 10: (800 - 8) >> 4 = 49; at x 11: (768 - 8) >> 4 = 47.
    EXPECT_EQ(rgb_at(h, 10, 0), (103u << 16) | (49u << 8) | 70u);
    EXPECT_EQ(rgb_at(h, 11, 0), (107u << 16) | (47u << 8) | 70u);
    // Full coverage: the accumulators' integer parts.
    EXPECT_EQ(rgb_at(h, 10, 1), (100u << 16) | (50u << 8) | 70u);
    EXPECT_EQ(rgb_at(h, 11, 1), (104u << 16) | (48u << 8) | 70u);
}

TEST(SpanRendererPixel, OneCyclePrefetchOnAOnePixelLineReadsOneStepBeyondIt)
{
    fake_host h;
    h.start(1);
    // One row of three RGBA16 texels: opaque red, transparent green, opaque blue.
    h.put_word(texture_image, 0xf80107c0u);
    h.put_word(texture_image + 4, 0x003f0000u);
    cmd::mode_fields modes;
    modes.bi_lerp0 = 1; // colour texels, point sampled
    modes.rgb_dither_sel = 3;
    modes.alpha_dither_sel = 3;
    modes.alpha_compare_en = 1; // against blend_color.a 128: texel 0 must be opaque
    using cmd::bits;
    h.run_list(cmd::list({
        cmd::set_color_image({.size = 2, .width = image_width, .address = color_image}),
        cmd::set_scissor({.xh = 0, .yh = 0, .xl = image_width << 2, .yl = 16 << 2}),
        cmd::set_other_modes(modes),
        cmd::set_blend_color({.a = 128}),
        // Colour from texel 1, alpha from texel 0: the complete variant.
        combine_adders(2, 1),
        cmd::two(0x3d, bits(0, 23, 21) | bits(2, 20, 19) | bits(3, 9, 0), texture_image),
        cmd::two(0x35, bits(0, 23, 21) | bits(2, 20, 19) | bits(1, 17, 9), 0),
        cmd::two(0x34, 0, bits(3 << 2, 23, 12)),
        // Pixel 10 only (the right edge at 10.75), one texel per pixel from s 0.
        cmd::texture_rectangle({.xh = 10 << 2, .yh = 2 << 2, .xl = (10 << 2) + 3, .yl = 3 << 2, .s = 0, .t = 0,
                                .dsdx = 1 << 10, .dtdy = 1 << 10}),
        cmd::sync_full(),
    }));
    // Texel 0 (the pixel's own, opaque red) passes the alpha compare; texel 1,
    // from one step beyond the line, gives the colour (green).
    EXPECT_EQ(h.halfword(color_image + (2 * image_width + 10) * 2) & 0xfffe, 0x07c0);
    EXPECT_EQ(h.halfword(color_image + (2 * image_width + 11) * 2), 0);
    EXPECT_EQ(h.halfword(color_image + (2 * image_width + 9) * 2), 0);
}

TEST(SpanRendererPixel, RejectedTwoCyclePixelHandsItsFramebufferColourToTheNext)
{
    fake_host h;
    h.start(1);
    cmd::mode_fields modes;
    modes.cycle_type = 1;
    modes.rgb_dither_sel = 3;
    modes.alpha_dither_sel = 3;
    modes.z_compare_en = 1;
    modes.z_source_sel = 1;
    // Cycle 0 yields the memory colour unmixed (1a memory, weight 0; 2a memory,
    // weight 255); cycle 1, without blending, passes cycle 0's result on. Every
    // pixel thus writes the framebuffer colour that its predecessor read.
    modes.blend_m1a_0 = 1;
    modes.blend_m1b_0 = 3;
    modes.blend_m2a_0 = 1;
    modes.blend_m2b_0 = 2;
    h.run_list(cmd::list({
        cmd::set_color_image({.size = 2, .width = image_width, .address = depth_image}),
        cmd::set_scissor({.xh = 0, .yh = 0, .xl = image_width << 2, .yl = 16 << 2}),
        cmd::set_other_modes({.cycle_type = 3}),
        cmd::set_fill_color(0xfffcfffc),
        cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = (image_width - 1) << 2, .yl = 0}),
    }));
    // The depth at pixel 14 is nearest of all: the primitive fails the test there.
    h.put_word(depth_image + 28, 0x0000fffc);
    auto original = [](uint32_t x) { return ((0x10 + x) << 16) | ((0x80 + x) << 8) | (3 * x); };
    for (uint32_t x = 0; x < image_width; x++)
        h.put_word(color_image + x * 4, original(x) << 8);
    h.run_list(cmd::list({
        cmd::set_color_image({.size = 3, .width = image_width, .address = color_image}),
        cmd::set_mask_image(depth_image),
        cmd::set_other_modes(modes),
        cmd::set_prim_depth(0x1000, 0),
        cmd::fill_rectangle({.xh = 10 << 2, .yh = 0, .xl = 20 << 2, .yl = 1 << 2}),
        cmd::sync_full(),
    }));
    for (uint32_t x : {11u, 12u, 13u, 16u, 19u})
        EXPECT_EQ(rgb_at(h, x, 0), original(x - 1)) << "x " << x;
    EXPECT_EQ(rgb_at(h, 14, 0), original(14)); // rejected: left as it was
    EXPECT_EQ(rgb_at(h, 15, 0), original(14)); // sees the rejected pixel's colour
    EXPECT_EQ(rgb_at(h, 20, 0), original(20)); // no sample covered
}

} // namespace
