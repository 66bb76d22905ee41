// Texel fetch: the expansion rule of every format and size, the palette index
// rules, the odd-row exchange, the row base, the fatal formats and the
// copy-mode 64-bit fetch.
#include "texture_support.h"

#include "rdp/texture/texel_fetch.h"
#include "rdp/texture/texture_filter.h"

#include <gtest/gtest.h>

namespace {

using TextureFetch = texture_fixture;

// One texel placed in TMEM (a halfword, or a byte when byte_at >= 0) and its colour.
struct direct_case {
    const char* name;
    uint32_t format, size;
    // An index in halfwords from the start of TMEM; -1 means that the case places no halfword.
    int32_t half_at;
    uint32_t half;
    int32_t byte_at;
    uint32_t byte;
    int32_t s;
    color expected;
};

TEST_F(TextureFetch, DirectRules)
{
    // Narrow channels widen by repeating their bits: intensity 001 of ia4 becomes 00100100, which
    // is 36, and nibble 7 becomes 0x77, which is 119. Chroma is stored with an offset of 0x80, so
    // 0x90 gives 16. The low bit of a 16-bit texel alone decides alpha, as the i16 and ci16 rows
    // show with 0x1235 and 0x1234.
    const direct_case cases[] = {
        {"rgba16 white", 0, 2, 0, 0xffff, -1, 0, 0, {255, 255, 255, 255}},
        {"rgba16 alpha bit", 0, 2, 0, 0x0001, -1, 0, 0, {0, 0, 0, 255}},
        {"rgba16 red", 0, 2, 0, 0xf800, -1, 0, 0, {255, 0, 0, 0}},
        {"rgba16 second texel", 0, 2, 1, 0x07c0, -1, 0, 1, {0, 255, 0, 0}},
        {"ia4 0xf", 3, 0, -1, 0, 0, 0xf3, 0, {255, 255, 255, 255}},
        {"ia4 0x3", 3, 0, -1, 0, 0, 0xf3, 1, {36, 36, 36, 255}},
        {"ia4 0xe", 3, 0, -1, 0, 0, 0xe0, 0, {255, 255, 255, 0}},
        {"ia8 0x5a", 3, 1, -1, 0, 0, 0x5a, 0, {0x55, 0x55, 0x55, 0xaa}},
        {"ia16", 3, 2, 0, 0xab40, -1, 0, 0, {0xab, 0xab, 0xab, 0x40}},
        {"i4 low nibble", 4, 0, -1, 0, 0, 0x37, 1, {119, 119, 119, 119}},
        {"rgba4 high nibble", 0, 0, -1, 0, 0, 0x37, 0, {51, 51, 51, 51}},
        {"i8", 4, 1, -1, 0, 3, 0x42, 3, {0x42, 0x42, 0x42, 0x42}},
        {"ci8 direct", 2, 1, -1, 0, 0, 0x99, 0, {0x99, 0x99, 0x99, 0x99}},
        {"i16", 4, 2, 0, 0x1235, -1, 0, 0, {0x12, 0x35, 0x12, 255}},
        {"ci16", 2, 2, 0, 0x1234, -1, 0, 0, {0x12, 0x34, 0x12, 0}},
        {"yuv8", 1, 1, -1, 0, 0, 0x90, 0, {16, 16, 0x90, 0x90}},
    };
    for (const direct_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the tile and the texel are set up, since it would otherwise undo
        // them.
        texture_state_init(st());
        set_tile(0, {.format = c.format, .size = c.size, .line = 1});
        if (c.half_at >= 0)
            put_tmem16(uint32_t(c.half_at), c.half);
        if (c.byte_at >= 0)
            put_tmem8(uint32_t(c.byte_at), c.byte);
        color out{};
        fetch_texel(st(), out, c.s, 0, 0);
        EXPECT_COLOR(out, c.expected.r, c.expected.g, c.expected.b, c.expected.a);
    }
}

TEST_F(TextureFetch, Ci4DirectGivesPaletteAndNibble)
{
    set_tile(0, {.format = 2, .size = 0, .line = 1, .palette = 3});
    // Texel 0 is the upper nibble of the byte. With palette 3 above it, the result is 3 << 4 | 0xa
    // = 0x3a in all four channels.
    put_tmem8(0, 0xa0);
    color out{};
    fetch_texel(st(), out, 0, 0, 0);
    EXPECT_COLOR(out, 0x3a, 0x3a, 0x3a, 0x3a);
}

TEST_F(TextureFetch, Rgba32ReadsBothHalves)
{
    set_tile(0, {.format = 0, .size = 3, .line = 1, .tmem = 2});
    // Texel 1 of row 0: halfword 4 * 2 + 1 below, 1024 above.
    put_tmem16(9, 0x1234);
    // Blue and alpha lie 1024 halfwords above red and green, so a 32-bit texel takes the same
    // offset in both halves of TMEM.
    put_tmem16(1024 + 9, 0x5678);
    color out{};
    fetch_texel(st(), out, 1, 0, 0);
    EXPECT_COLOR(out, 0x12, 0x34, 0x56, 0x78);
}

TEST_F(TextureFetch, Yuv16SplitsChromaAndLuma)
{
    set_tile(0, {.format = 1, .size = 2, .line = 1});
    // Both texels share this chroma pair. Taking off 0x80 gives 0x90 - 0x80 = 16 and 0x70 - 0x80 =
    // -16, so the colour channels must be able to hold negative values.
    put_tmem16(0, 0x9070); // U, V of texels 0 and 1
    put_tmem8(2048, 200);  // Y of texel 0
    put_tmem8(2049, 10);   // Y of texel 1
    color out{};
    fetch_texel(st(), out, 0, 0, 0);
    EXPECT_COLOR(out, 16, -16, 200, 200);
    fetch_texel(st(), out, 1, 0, 0);
    EXPECT_COLOR(out, 16, -16, 10, 10);
}

TEST_F(TextureFetch, OddRowReadsTheOtherHalfAndOnlyLowEightBitsOfT)
{
    set_tile(0, {.format = 0, .size = 2, .line = 1});
    // A line of 1 is four halfwords, so row 1 starts at halfword 4. The exchange swaps the two
    // 32-bit halves of each 64-bit word on odd rows, which moves texel 0 to halfword 6. The two
    // places hold different colours to tell the cases apart.
    put_tmem16(4, 0xf800);     // row 1 texel 0 without the exchange
    put_tmem16(6, 0x07c0);     // row 1 texel 0 as the odd-row exchange places it
    put_tmem16(0, 0x003e);     // row 0 texel 0
    color out{};
    fetch_texel(st(), out, 0, 1, 0);
    EXPECT_COLOR(out, 0, 255, 0, 0);
    // 257 & 0xff is 1, so this is row 1 again, exchange included; 256 below wraps to row 0 in the
    // same way.
    fetch_texel(st(), out, 0, 257, 0);
    EXPECT_COLOR(out, 0, 255, 0, 0);
    fetch_texel(st(), out, 0, 256, 0);
    EXPECT_COLOR(out, 0, 0, 255, 0);
    fetch_texel(st(), out, 0, 0, 0);
    EXPECT_COLOR(out, 0, 0, 255, 0);
}

TEST_F(TextureFetch, QuadroMatchesFourSingleFetches)
{
    set_tile(0, {.format = 3, .size = 1, .line = 1});
    // These 32 bytes fill four rows. The largest value is 31 * 7 + 3 = 220, so no two bytes are
    // equal and a texel taken from the wrong place shows up.
    for (uint32_t b = 0; b < 32; b++)
        put_tmem8(b, b * 7 + 3);
    color q[4], single{};
    fetch_texel_quadro(st(), q[0], q[1], q[2], q[3], 2, 3, 0, 1, 0);
    // The four results come in the order left and right of the first row, then left and right of
    // the second. Row 1 brings the odd-row exchange into the comparison.
    const int32_t pos[4][2] = {{2, 0}, {3, 0}, {2, 1}, {3, 1}};
    for (int i = 0; i < 4; i++) {
        fetch_texel(st(), single, pos[i][0], pos[i][1], 0);
        EXPECT_TRUE(same_color(q[i], single)) << i;
    }
}

struct palette_case {
    const char* name;
    uint32_t format, size, palette;
    int32_t half_at;
    uint32_t half;
    int32_t byte_at;
    uint32_t byte;
    int32_t s;
    // The palette entry the texel must select.
    uint32_t index;
};

TEST_F(TextureFetch, PaletteIndexRules)
{
    // 4-bit texels put the tile's palette above their nibble, 8-bit texels are the index
    // themselves, and 16- and 32-bit ones use their upper byte. The tile's palette matters for the
    // 4-bit sizes: palette 5 with nibble 5 gives 0x55.
    const palette_case cases[] = {
        {"ci8 0x10", 2, 1, 0, -1, 0, 0, 0x10, 0, 0x10},
        {"ci4 palette 3", 2, 0, 3, -1, 0, 0, 0x5a, 1, 0x3a},
        {"i4 palette 5", 4, 0, 5, -1, 0, 0, 0x5a, 0, 0x55},
        {"yuv4 nibble from the 8-bit address", 1, 0, 2, -1, 0, 1, 0x0c, 1, 0x2c},
        {"ia8", 3, 1, 0, -1, 0, 2, 0xc4, 2, 0xc4},
        {"ci16 high byte", 2, 2, 0, 1, 0x8812, -1, 0, 1, 0x88},
        {"ia32 high byte", 3, 3, 0, 0, 0x7701, -1, 0, 0, 0x77},
        {"yuv16 byte", 1, 2, 0, -1, 0, 3, 0xe1, 3, 0xe1},
    };
    st().modes.en_tlut = 1;
    for (const palette_case& c : cases) {
        SCOPED_TRACE(c.name);
        texture_state_init(st());
        set_tile(0, {.format = c.format, .size = c.size, .line = 1, .palette = c.palette});
        if (c.half_at >= 0)
            put_tmem16(uint32_t(c.half_at), c.half);
        if (c.byte_at >= 0)
            put_tmem8(uint32_t(c.byte_at), c.byte);
        // The palette fills the upper half of TMEM, four halfwords to an entry. Just the first of
        // the four is written, so the expected colour depends on both the index and the copy being
        // right. The largest index, 0xe1, lands on halfword 1924 of 2048.
        put_tmem16(1024 + 4 * c.index, 0x07c1);
        color out{};
        st().modes.tlut_type = 0;
        fetch_texel_entlut(st(), out, c.s, 0, 0);
        EXPECT_COLOR(out, 0, 255, 0, 255);
        // The same entry is now read as intensity and alpha: 0x07c1 was full green with alpha set,
        // and becomes intensity 0x07 with alpha 0xc1.
        st().modes.tlut_type = 1;
        fetch_texel_entlut(st(), out, c.s, 0, 0);
        EXPECT_COLOR(out, 0x07, 0x07, 0x07, 0xc1);
    }
}

TEST_F(TextureFetch, UnknownFormatsAreFatal)
{
    // Tile 2 is used so that the tile number in the message cannot be confused with a default of
    // 0.
    set_tile(2, {.format = 5, .size = 1, .line = 1});
    color a{}, b{}, c{}, d{};
    try {
        fetch_texel_quadro(st(), a, b, c, d, 0, 1, 0, 1, 2);
        FAIL() << "no fatal error";
    } catch (const fatal_message& e) {
        // The whole text is compared, with its final line break. Each function puts its own name
        // in front, so the two messages differ only there.
        EXPECT_STREQ(e.what(), "fetch_texel_quadro: unknown texture format 5, size 1, tilenum 2\n");
    }
    try {
        fetch_texel(st(), a, 0, 0, 2);
        FAIL() << "no fatal error";
    } catch (const fatal_message& e) {
        EXPECT_STREQ(e.what(), "fetch_texel: unknown texture format 5, size 1, tilenum 2\n");
    }
}

TEST_F(TextureFetch, CopyFetchOfFourRgba16Texels)
{
    set_tile(0, {.format = 0, .size = 2, .line = 1, .tmem = 8});
    const uint32_t texels[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    // Tile starts count 64-bit words, so a start of 8 is halfword 32.
    for (uint32_t i = 0; i < 4; i++)
        put_tmem16(32 + i, texels[i]);
    copy_texels q = fetch_texels_copy(st(), 0, 0, 0);
    EXPECT_EQ(q.high, 0x11112222u);
    EXPECT_EQ(q.low, 0x33334444u);
}

TEST_F(TextureFetch, CopyFetchOddRowAndUpperHalf)
{
    // Row 1 of a 16-bit tile: the exchanged halves are read back in order.
    set_tile(0, {.format = 0, .size = 2, .line = 1});
    // Row 1 starts at halfword 4, and the exchange places its first two texels at 6 and 7 and its
    // last two at 4 and 5.
    put_tmem16(6, 0xaaaa);
    put_tmem16(7, 0xbbbb);
    put_tmem16(4, 0xcccc);
    put_tmem16(5, 0xdddd);
    copy_texels q = fetch_texels_copy(st(), 0, 32, 0); // t = 1.0 in s10.5
    EXPECT_EQ(q.high, 0xaaaabbbbu);
    EXPECT_EQ(q.low, 0xccccddddu);

    // A tile in the upper half reads the upper-half halfwords.
    set_tile(1, {.format = 0, .size = 2, .line = 1, .tmem = 256});
    for (uint32_t i = 0; i < 4; i++)
        put_tmem16(1024 + i, 0x0100 + i);
    q = fetch_texels_copy(st(), 0, 0, 1);
    EXPECT_EQ(q.high, 0x01000101u);
    EXPECT_EQ(q.low, 0x01020103u);
}

TEST_F(TextureFetch, CopyFetchOfEightBitTexels)
{
    set_tile(0, {.format = 4, .size = 1, .line = 1});
    for (uint32_t b = 0; b < 8; b++)
        put_tmem8(b, 0x10 + b);
    copy_texels q = fetch_texels_copy(st(), 0, 0, 0);
    EXPECT_EQ(q.high, 0x10111213u);
    // The lower word repeats texels 2 and 3 twice instead of going on to 0x14.
    EXPECT_EQ(q.low, 0x12131213u);

    // IA 8-bit: the intensity nibble widened.
    set_tile(0, {.format = 3, .size = 1, .line = 1});
    q = fetch_texels_copy(st(), 0, 0, 0);
    // The bytes 0x10 to 0x13 are still in TMEM. They differ in their alpha nibble alone, so the
    // four intensities all come out as 0x11.
    EXPECT_EQ(q.high, 0x11111111u);
}

TEST_F(TextureFetch, CopyFetchThroughThePalette)
{
    set_tile(0, {.format = 2, .size = 1, .line = 1});
    put_tmem16(0, 0x0102);
    put_tmem16(1, 0x0304);
    // Each halfword names its entry and its copy, so the result shows where every texel was read:
    // entry 2, copy 1 holds 0x0210.
    for (uint32_t i = 1; i <= 4; i++)
        for (uint32_t k = 0; k < 4; k++)
            put_tmem16(1024 + 4 * i + k, (i << 8) | (k << 4));
    st().modes.en_tlut = 1;
    copy_texels q = fetch_texels_copy(st(), 0, 0, 0);
    // Texel k reads copy k of its entry.
    EXPECT_EQ(q.high, 0x01000210u);
    EXPECT_EQ(q.low, 0x03200430u);
}

// The copy renderer's expanded fetch of 16-bit tiles against the general one:
// random tile settings (line, start, shifts either way, masks, mirrors, tile
// origin), random TMEM and coordinates, formats other than YUV.
TEST_F(TextureFetch, CopyFetchOf16BitTilesExpandedAsInGeneral)
{
    uint32_t state = 99;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, and the settings below use
        // just those, so higher bits are mixed in. The fixed seed makes a failing trial
        // repeatable.
        return state ^ (state >> 15);
    };
    for (uint32_t h = 0; h < 2048; h++)
        put_tmem16(h, next() & 0xffff);
    static constexpr uint32_t formats[] = {0, 2, 3, 4, 5};
    for (int32_t trial = 0; trial < 2000; trial++) {
        const uint32_t index = next() & 7;
        set_tile(index, {.format = formats[next() % 5], .size = 2, .line = next() & 0x1ff, .tmem = next() & 0x1ff,
                         .mirror_t = next() & 1, .mask_t = next() % 11, .shift_t = next() & 15,
                         .mirror_s = next() & 1, .mask_s = next() % 11, .shift_s = next() & 15});
        set_tile_size(index, next() & 0xfff, next() & 0xfff, next() & 0xfff, next() & 0xfff);
        ASSERT_TRUE(copy16_fetch::applies(st().tex, 0, int32_t(index)));
        const copy16_fetch fetch{st().tex, st().tex.tiles[index]};
        for (int32_t k = 0; k < 8; k++) {
            // The cast gives the full signed 16-bit range, so negative coordinates are tried as
            // well.
            const int32_t s = int16_t(next()), t = int16_t(next());
            const copy_texels want = fetch_texels_copy(st(), s, t, int32_t(index));
            const copy_texels got = fetch.at(s, t);
            ASSERT_EQ(got.high, want.high) << "trial " << trial << ", s " << s << ", t " << t;
            ASSERT_EQ(got.low, want.low) << "trial " << trial << ", s " << s << ", t " << t;
        }
    }
    // Not this fetch: through the palette, YUV, other sizes.
    set_tile(0, {.format = 0, .size = 2});
    // Each of these three checks breaks one condition of an otherwise fitting tile: the palette is
    // on, the format is YUV, or the size is 8 bits.
    EXPECT_FALSE(copy16_fetch::applies(st().tex, 1, 0));
    set_tile(0, {.format = 1, .size = 2});
    EXPECT_FALSE(copy16_fetch::applies(st().tex, 0, 0));
    set_tile(0, {.format = 0, .size = 1});
    EXPECT_FALSE(copy16_fetch::applies(st().tex, 0, 0));
}

} // namespace

TEST_F(TextureFetch, LaneTablesGiveTheColourOfEvery16BitTexel)
{
    // There are just 65536 texel values, so all are checked instead of a sample.
    for (uint32_t h = 0; h < 0x10000; h++) {
        const color rgba = texel_from_rgba16(h);
        const color lanes = color_of_lanes(rgba16_lane_tables.lanes(h));
        ASSERT_TRUE(lanes.r == rgba.r && lanes.g == rgba.g && lanes.b == rgba.b && lanes.a == rgba.a) << h;
        // An IA texel has its intensity in the upper byte, which goes to red, green and blue
        // alike, and its alpha in the lower one.
        const int32_t i = int32_t(h >> 8);
        const color ia = color_of_lanes(ia16_lane_tables.lanes(h));
        ASSERT_TRUE(ia.r == i && ia.g == i && ia.b == i && ia.a == int32_t(h & 0xff)) << h;
    }
}
