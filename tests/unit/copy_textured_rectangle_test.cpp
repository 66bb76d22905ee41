// Copy mode end to end: a command list loads a 2x2 texture and blits it with
// Texture_Rectangle into a 16-bit colour image, through intake, the worker
// batch, the edge walker and the copy renderer.
#include "command_builder.h"
#include "fake_host.h"

#include "plugin/rdram.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t texture_at = 0x200000;
constexpr uint32_t image_at = 0x300000;
constexpr uint32_t width = 32;

cmd::words set_texture_image(uint32_t size, uint32_t texels_per_row, uint32_t address)
{
    return cmd::two(0x3d, cmd::bits(size, 20, 19) | cmd::bits(texels_per_row - 1, 9, 0), address);
}
cmd::words set_tile(uint32_t tile, uint32_t format, uint32_t size, uint32_t line, uint32_t tmem)
{
    return cmd::two(0x35, cmd::bits(format, 23, 21) | cmd::bits(size, 20, 19) | cmd::bits(line, 17, 9) | tmem,
                    tile << 24);
}
cmd::words load_tile(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    return cmd::two(0x34, (sl << 12) | tl, (tile << 24) | (sh << 12) | th);
}

class CopyModeRectangle : public ::testing::TestWithParam<uint32_t> {
protected:
    fake_host h;

    uint32_t pixel(uint32_t x, uint32_t y) const { return h.halfword(image_at + 2 * (y * width + x)); }
    uint8_t hidden(uint32_t x, uint32_t y) const { return rdram_read_hidden((image_at >> 1) + y * width + x); }
};

TEST_P(CopyModeRectangle, TwoByTwoTextureLandsOnTheImage)
{
    h.start(GetParam());
    // Texels A B / C D, and what follows row 1 in RDRAM.
    const uint32_t a = 0xf801, b = 0x07c0, c = 0x003f, d = 0xffff;
    h.put_word(texture_at, a << 16 | b);
    h.put_word(texture_at + 4, c << 16 | d);
    h.put_word(texture_at + 8, 0x12345678);
    for (uint32_t i = 0; i < width * 10; i++)
        h.put_word(image_at + 4 * i, 0xeeeeeeee);

    const cmd::words list = cmd::list({
        cmd::set_color_image({.size = 2, .width = width, .address = image_at}),
        cmd::set_scissor({.xl = width << 2, .yl = 10 << 2}),
        cmd::set_other_modes({.cycle_type = 2}),
        set_texture_image(2, 2, texture_at),
        set_tile(0, 0, 2, 1, 0),
        load_tile(0, 0, 0, 1 << 2, 1 << 2),
        cmd::two(0x26, 0, 0), // Sync_Load
        // Pixels (10, 5) .. (11, 6); in copy mode both end pixels and the bottom line are drawn.
        cmd::texture_rectangle({.tile = 0, .xh = 10 << 2, .yh = 5 << 2, .xl = 11 << 2, .yl = 6 << 2,
                                .s = 0, .t = 0, .dsdx = 4 << 10, .dtdy = 1 << 10}),
        cmd::sync_full(),
    });
    h.run_list(list);
    ASSERT_EQ(pipeline_crashed.load(), 0);

    // Derived by hand: row 0 of TMEM holds A B C D; row 1 (odd, halves
    // exchanged) holds C D and the next two halfwords, which the fetch puts back
    // in order. Line 5 reads t = 0, line 6 t = 1.0; each line's single step
    // writes its first two texels.
    EXPECT_EQ(pixel(10, 5), a);
    EXPECT_EQ(pixel(11, 5), b);
    EXPECT_EQ(pixel(10, 6), c);
    EXPECT_EQ(pixel(11, 6), d);
    EXPECT_EQ(hidden(10, 5), 3); // bit 0 of each texel
    EXPECT_EQ(hidden(11, 5), 0);
    EXPECT_EQ(hidden(10, 6), 3);
    EXPECT_EQ(hidden(11, 6), 3);
    // Nothing around it.
    for (uint32_t x = 8; x < 14; x++) {
        EXPECT_EQ(pixel(x, 4), 0xeeeeu) << x;
        EXPECT_EQ(pixel(x, 7), 0xeeeeu) << x;
    }
    EXPECT_EQ(pixel(9, 5), 0xeeeeu);
    EXPECT_EQ(pixel(12, 5), 0xeeeeu);
    EXPECT_EQ(pixel(9, 6), 0xeeeeu);
    EXPECT_EQ(pixel(12, 6), 0xeeeeu);
}

INSTANTIATE_TEST_SUITE_P(Workers, CopyModeRectangle, ::testing::Values(1u, 3u));

} // namespace
