// Texture memory, tiles and loads: the arrangement the loads leave in TMEM, the
// refused loads, the derived tile values, and load-then-fetch round trips.
#include "texture_support.h"

#include "rdp/texture/loads.h"
#include "rdp/texture/texel_fetch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TextureLoad = texture_fixture;

constexpr uint32_t image = 0x200000;

uint64_t swap_halves(uint64_t v)
{
    return (v << 32) | (v >> 32);
}

uint64_t pattern64(uint32_t k)
{
    return 0x0102030405060708ull * (k + 1) ^ (uint64_t(k) << 40);
}

TEST_F(TextureLoad, TileDerivedValues)
{
    // All-zero tiles after start-up.
    const tile& t0 = st().tex.tiles[0];
    EXPECT_EQ(t0.clamp_on_s, 1);
    EXPECT_EQ(t0.clamp_on_t, 1);
    EXPECT_EQ(t0.tlut_kind, 2);
    EXPECT_EQ(t0.fetch_kind, 0);

    set_tile(3, {.format = 3, .size = 1, .mask_t = 4, .mask_s = 12});
    const tile& t = st().tex.tiles[3];
    EXPECT_EQ(t.mask_s_limited, 10);
    EXPECT_EQ(t.mask_t_limited, 4);
    EXPECT_EQ(t.clamp_on_s, 0);
    EXPECT_EQ(t.clamp_on_t, 0);
    EXPECT_EQ(t.fetch_kind, 13);
    EXPECT_EQ(t.tlut_kind, 5);

    set_tile(3, {.format = 3, .size = 1, .clamp_t = 1, .mask_t = 4});
    EXPECT_EQ(t.clamp_on_s, 1); // no mask
    EXPECT_EQ(t.clamp_on_t, 1); // clamp bit

    // Set_Tile_Size keeps the Set_Tile values and sets the clamp differences.
    set_tile_size(3, 4 * 10, 4 * 2, 4 * 73, 4 * 1);
    EXPECT_EQ(t.clamp_diff_s, 63);
    EXPECT_EQ(t.clamp_diff_t, (1 - 2) & 0x3ff);
    EXPECT_EQ(t.mask_t_limited, 4);
    EXPECT_EQ(t.fetch_kind, 13);
}

TEST_F(TextureLoad, SetTextureImageFields)
{
    set_texture_image(3, 2, 320, 0x123456);
    EXPECT_EQ(st().tex.tex_image_format, 3);
    EXPECT_EQ(st().tex.tex_image_size, 2);
    EXPECT_EQ(st().tex.tex_image_width, 320);
    EXPECT_EQ(st().tex.tex_image_address, 0x123456);
}

TEST_F(TextureLoad, LoadBlockExchangesEveryOddWordWithDxt800)
{
    for (uint32_t k = 0; k < 64; k++)
        put64(image + 8 * k, pattern64(k));
    set_texture_image(0, 2, 1, image);
    set_tile(7, {.format = 0, .size = 2, .line = 0, .tmem = 100});
    load_block(7, 0, 0, 255, 0x800);
    EXPECT_FALSE(crashed());
    for (uint32_t k = 0; k < 64; k++) {
        uint64_t expected = (k & 1) ? swap_halves(pattern64(k)) : pattern64(k);
        EXPECT_EQ(tmem64(100 + k), expected) << k;
    }
    EXPECT_EQ(tmem64(99), 0u);
    EXPECT_EQ(tmem64(164), 0u);
    // The load's steps stay behind in the primitive state.
    EXPECT_EQ(st().raster.deltas.dsdx, 0x20 << 16);
    EXPECT_EQ(st().raster.deltas.dtdx, 0x800 << 8);
    EXPECT_EQ(st().raster.max_level, 0);
}

TEST_F(TextureLoad, LoadBlockWithDxtZeroKeepsEveryWord)
{
    for (uint32_t k = 0; k < 16; k++)
        put64(image + 8 * k, pattern64(k));
    set_texture_image(0, 2, 1, image);
    set_tile(0, {.format = 0, .size = 2, .line = 4});
    load_block(0, 0, 0, 63, 0);
    for (uint32_t k = 0; k < 16; k++)
        EXPECT_EQ(tmem64(k), pattern64(k)) << k;
}

TEST_F(TextureLoad, LoadTileOf32BitRgbaSplitsOverTheHalves)
{
    // A 4x2 image of 32-bit texels RRGGBBAA.
    for (uint32_t i = 0; i < 8; i++)
        put32(image + 4 * i, 0x10203040u + i * 0x01010101u);
    set_texture_image(0, 3, 4, image);
    set_tile(0, {.format = 0, .size = 3, .line = 1, .tmem = 16});
    load_tile(0, 0, 0, 3 << 2, 1 << 2);
    EXPECT_FALSE(crashed());
    // Row 0 at halfwords 64..67 (red-green) and 1088..1091 (blue-alpha).
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t v = 0x10203040u + i * 0x01010101u;
        EXPECT_EQ(tmem16(64 + i), v >> 16) << i;
        EXPECT_EQ(tmem16(1024 + 64 + i), v & 0xffff) << i;
    }
    // Row 1, with the odd-row exchange of the two texel pairs.
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t v = 0x10203040u + (4 + i) * 0x01010101u;
        EXPECT_EQ(tmem16(68 + (i ^ 2)), v >> 16) << i;
        EXPECT_EQ(tmem16(1024 + 68 + (i ^ 2)), v & 0xffff) << i;
    }
}

TEST_F(TextureLoad, LoadTlutRepeatsEachEntryFourTimes)
{
    for (uint32_t i = 0; i < 16; i++)
        put16(image + 2 * i, 0xa000 + i);
    set_texture_image(0, 2, 1, image);
    set_tile(0, {.format = 0, .size = 0, .tmem = 256});
    load_tlut(0, 0, 0, 15 << 2, 0);
    EXPECT_FALSE(crashed());
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(tmem64(256 + i), (0xa000ull + i) * 0x0001000100010001ull) << i;
    EXPECT_EQ(tmem64(272), 0u);
}

TEST_F(TextureLoad, RefusedLoads)
{
    for (uint32_t k = 0; k < 8; k++)
        put64(image + 8 * k, pattern64(k));
    set_tile(0, {.format = 0, .size = 2, .line = 1});

    // A palette over two rows.
    set_texture_image(0, 2, 16, image);
    load_tlut(0, 0, 0, 15 << 2, 1 << 2);
    EXPECT_TRUE(crashed());
    EXPECT_EQ(tmem64(0), 0u);
    pipeline_crashed.store(0);

    // A 4-bit image, with every load.
    set_texture_image(0, 0, 16, image);
    load_block(0, 0, 0, 15, 0x800);
    EXPECT_TRUE(crashed());
    pipeline_crashed.store(0);
    load_tile(0, 0, 0, 15 << 2, 0);
    EXPECT_TRUE(crashed());
    pipeline_crashed.store(0);
    load_tlut(0, 0, 0, 15 << 2, 0);
    EXPECT_TRUE(crashed());
    pipeline_crashed.store(0);
    for (uint32_t k = 0; k < 512; k++)
        ASSERT_EQ(tmem64(k), 0u) << k;

    // First row below the last: nothing written, no hang.
    set_texture_image(0, 2, 16, image);
    load_tile(0, 0, 2 << 2, 15 << 2, 1 << 2);
    EXPECT_FALSE(crashed());
    EXPECT_EQ(tmem64(0), 0u);
}

TEST_F(TextureLoad, LoadTileOnTheLastQuarterRowTakesXLastZero)
{
    for (uint32_t k = 0; k < 8; k++)
        put64(image + 8 * k, pattern64(k));
    set_texture_image(0, 2, 16, image);
    set_tile(0, {.format = 0, .size = 2, .line = 4});
    // tl = th = 3: one row whose length is (0 - 0 + 1) texels: one group.
    load_tile(0, 0, 3, 10 << 2, 3);
    EXPECT_EQ(tmem64(0), pattern64(0));
    EXPECT_EQ(tmem64(1), 0u);
    // The same row with th = 2 covers x 0..10: three groups.
    load_tile(0, 0, 0, 10 << 2, 2);
    EXPECT_EQ(tmem64(1), pattern64(1));
    EXPECT_EQ(tmem64(2), pattern64(2));
    EXPECT_EQ(tmem64(3), 0u);
}

TEST_F(TextureLoad, LoadBlockWithSl2048StartsBeforeTheImage)
{
    // x_first is -2048: the row starts 2048 texels (4096 bytes) before the image.
    for (uint32_t k = 0; k < 4; k++)
        put64(image - 4096 + 8 * k, pattern64(k));
    set_texture_image(0, 2, 1, image);
    set_tile(0, {.format = 0, .size = 2, .line = 0});
    // sh - sl + 1 = 8 texels: two groups.
    load_block(0, 2048, 0, 2048 + 7, 0);
    EXPECT_EQ(tmem64(0), pattern64(0));
    EXPECT_EQ(tmem64(1), pattern64(1));
    EXPECT_EQ(tmem64(2), 0u);
}

TEST_F(TextureLoad, ReadsPastTheEndOfRdramGiveZeros)
{
    // Pre-fill TMEM so that the zeros show.
    for (uint32_t h16 = 0; h16 < 2048; h16++)
        put_tmem16(h16, 0xffff);
    put64(fake_host::rdram_bytes - 8, 0x1122334455667788ull);
    set_texture_image(0, 2, 1, fake_host::rdram_bytes - 8);
    set_tile(0, {.format = 0, .size = 2, .line = 0});
    load_block(0, 0, 0, 7, 0);
    EXPECT_EQ(tmem64(0), 0x1122334455667788ull);
    EXPECT_EQ(tmem64(1), 0u);
    EXPECT_EQ(tmem64(2), 0xffffffffffffffffull);
}

TEST_F(TextureLoad, UnalignedImageAddressReadsTheBytesFromThere)
{
    for (uint32_t k = 0; k < 4; k++)
        put64(image + 8 * k, pattern64(k));
    set_texture_image(0, 2, 1, image + 2);
    set_tile(0, {.format = 0, .size = 2, .line = 0});
    load_block(0, 0, 0, 3, 0);
    EXPECT_EQ(tmem64(0), (pattern64(0) << 16) | (pattern64(1) >> 48));
}

TEST_F(TextureLoad, TmemSlotsOfAnOddRow)
{
    tile t{};
    t.format = 0;
    t.size = 2;
    t.line = 2;
    t.tmem = 5;
    tmem_slot_set s = tmem_slots(4, 1, t);
    // base 2 + 5 = 7, halfword 4 * 7 + 4 = 32; odd row: the halves exchanged.
    EXPECT_EQ(s.idx[0], 32);
    EXPECT_EQ(s.idx[1], 33);
    EXPECT_EQ(s.idx[2], 34);
    EXPECT_EQ(s.idx[3], 35);
    EXPECT_EQ(s.bit3_swap, 1);
    EXPECT_EQ(s.upper_half, 0);
    t.line = 0;
    t.tmem = 300;
    s = tmem_slots(0, 0, t);
    EXPECT_EQ(s.upper_half, 1);
    EXPECT_EQ(s.idx[0], 1200 - 1024);
}

// --- load then fetch every texel ---

// Expected colour of a texel from its raw bits, for the formats used below.
color expected_texel(uint32_t format, uint32_t size, uint32_t v, uint32_t palette = 0)
{
    auto e5 = [](uint32_t i) { return int32_t((i << 3) | (i >> 2)); };
    switch (format * 4 + size) {
    case 2: return {e5(v >> 11), e5((v >> 6) & 31), e5((v >> 1) & 31), (v & 1) ? 255 : 0};
    case 3: return {int32_t(v >> 24), int32_t((v >> 16) & 0xff), int32_t((v >> 8) & 0xff), int32_t(v & 0xff)};
    case 8: return {int32_t(palette << 4 | v), int32_t(palette << 4 | v), int32_t(palette << 4 | v),
                    int32_t(palette << 4 | v)};
    case 13: return {int32_t(v >> 4) * 17, int32_t(v >> 4) * 17, int32_t(v >> 4) * 17, int32_t(v & 15) * 17};
    case 14: return {int32_t(v >> 8), int32_t(v >> 8), int32_t(v >> 8), int32_t(v & 0xff)};
    case 16: return {int32_t(v) * 17, int32_t(v) * 17, int32_t(v) * 17, int32_t(v) * 17};
    case 17: return {int32_t(v), int32_t(v), int32_t(v), int32_t(v)};
    }
    return {-1, -1, -1, -1};
}

// Reads texel (s, t) of a raw image of the given size with w texels per row.
uint32_t raw_texel(const std::vector<uint8_t>& bytes, uint32_t size, uint32_t w, uint32_t s, uint32_t t)
{
    uint32_t bit = (t * w + s) << size << 2; // bit offset
    uint32_t b = bit >> 3;
    switch (size) {
    case 0: return (s & 1) ? bytes[b] & 15 : bytes[b] >> 4;
    case 1: return bytes[b];
    case 2: return uint32_t(bytes[b]) << 8 | bytes[b + 1];
    default:
        return uint32_t(bytes[b]) << 24 | uint32_t(bytes[b + 1]) << 16 | uint32_t(bytes[b + 2]) << 8 | bytes[b + 3];
    }
}

std::vector<uint8_t> random_bytes(uint32_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}

struct round_trip_case {
    const char* name;
    uint32_t format, size; // tile
    uint32_t width, height;
};

class TextureRoundTrip : public texture_fixture {
protected:
    void put_bytes(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        for (uint32_t i = 0; i < bytes.size(); i++)
            put8(address + i, bytes[i]);
    }

    void check_every_texel(const round_trip_case& c, const std::vector<uint8_t>& bytes, uint32_t tilenum)
    {
        const uint32_t palette = st().tex.tiles[tilenum].palette;
        for (uint32_t t = 0; t < c.height; t++)
            for (uint32_t s = 0; s < c.width; s++) {
                color out{};
                fetch_texel(st(), out, int32_t(s), int32_t(t), int32_t(tilenum));
                color e = expected_texel(c.format, c.size, raw_texel(bytes, c.size, c.width, s, t), palette);
                ASSERT_TRUE(same_color(out, e)) << "texel " << s << ", " << t << ": " << show(out) << " != " << show(e);
            }
    }
};

TEST_F(TextureRoundTrip, LoadTileThenFetchEveryTexel)
{
    const round_trip_case cases[] = {
        {"rgba16", 0, 2, 16, 6},
        {"ia16", 3, 2, 8, 5},
        {"rgba32", 0, 3, 8, 5},
        {"ia8", 3, 1, 16, 7},
        {"i8", 4, 1, 24, 4},
    };
    for (const round_trip_case& c : cases) {
        SCOPED_TRACE(c.name);
        texture_state_init(st());
        std::vector<uint8_t> bytes = random_bytes(((c.width * c.height) << c.size) >> 1, c.width * 31 + c.size);
        put_bytes(image, bytes);
        set_texture_image(0, c.size, c.width, image);
        // Line in 64-bit words per row (32-bit RGBA: per half).
        uint32_t line = c.size == 3 ? c.width / 4 : ((c.width << c.size) >> 1) / 8;
        set_tile(2, {.format = c.format, .size = c.size, .line = line, .tmem = 12});
        load_tile(2, 0, 0, (c.width - 1) << 2, (c.height - 1) << 2);
        ASSERT_FALSE(crashed());
        check_every_texel(c, bytes, 2);
    }
}

TEST_F(TextureRoundTrip, LoadTileOfASubRectangle)
{
    // A 6x3 rectangle from (5, 2) of a 16x8 16-bit image.
    std::vector<uint8_t> whole = random_bytes(16 * 8 * 2, 77);
    put_bytes(image, whole);
    set_texture_image(0, 2, 16, image);
    set_tile(1, {.format = 0, .size = 2, .line = 2});
    load_tile(1, 5 << 2, 2 << 2, 10 << 2, 4 << 2);
    for (uint32_t t = 0; t < 3; t++)
        for (uint32_t s = 0; s < 6; s++) {
            color out{};
            fetch_texel(st(), out, int32_t(s), int32_t(t), 1);
            color e = expected_texel(0, 2, raw_texel(whole, 2, 16, s + 5, t + 2));
            ASSERT_TRUE(same_color(out, e)) << s << ", " << t;
        }
}

TEST_F(TextureRoundTrip, LoadTileOfYuvTexels)
{
    // 8x3 texels, pairs U Y0 V Y1.
    const uint32_t w = 8, hgt = 3;
    std::vector<uint8_t> bytes = random_bytes(w * hgt * 2, 5);
    put_bytes(image, bytes);
    set_texture_image(1, 2, w, image);
    set_tile(0, {.format = 1, .size = 2, .line = w / 8});
    load_tile(0, 0, 0, (w - 1) << 2, (hgt - 1) << 2);
    for (uint32_t t = 0; t < hgt; t++)
        for (uint32_t s = 0; s < w; s++) {
            const uint8_t* pair = &bytes[(t * w + (s & ~1u)) * 2];
            int32_t y = pair[(s & 1) ? 3 : 1];
            color out{};
            fetch_texel(st(), out, int32_t(s), int32_t(t), 0);
            ASSERT_TRUE(same_color(out, color{pair[0] - 128, pair[2] - 128, y, y})) << s << ", " << t;
        }
}

TEST_F(TextureRoundTrip, LoadBlockThenFetchEveryTexel)
{
    // Load_Block copies a run of bytes; dxt = 2048 / words per row starts a new
    // (odd or even) row every row's worth of words.
    const round_trip_case cases[] = {
        {"rgba16", 0, 2, 8, 8},
        {"ia8", 3, 1, 16, 6},
        {"i4", 4, 0, 32, 5},
        {"ci4", 2, 0, 16, 8},
        {"ia16", 3, 2, 16, 3},
    };
    for (const round_trip_case& c : cases) {
        SCOPED_TRACE(c.name);
        texture_state_init(st());
        const uint32_t row_bytes = (c.width << c.size) >> 1;
        const uint32_t words_per_row = row_bytes / 8;
        std::vector<uint8_t> bytes = random_bytes(row_bytes * c.height, c.width + 3 * c.size);
        put_bytes(image, bytes);
        // The block is loaded as 16-bit texels (4-bit images cannot be loaded).
        set_texture_image(0, 2, 1, image);
        // The load tile has the load's texel size and line 0, as games set it;
        // the texture is drawn through a second tile.
        set_tile(7, {.format = c.format, .size = 2, .line = 0, .tmem = 40});
        set_tile(0, {.format = c.format, .size = c.size, .line = words_per_row, .tmem = 40, .palette = 6});
        const uint32_t texels16 = row_bytes * c.height / 2;
        load_block(7, 0, 0, texels16 - 1, 2048 / words_per_row);
        ASSERT_FALSE(crashed());
        check_every_texel(c, bytes, 0);
    }
}

TEST_F(TextureRoundTrip, LoadTlutThenFetchThroughThePalette)
{
    // 256 RGBA 16-bit entries, then an 8-bit colour-index image of 16x4.
    std::vector<uint8_t> palette = random_bytes(512, 9);
    put_bytes(image, palette);
    set_texture_image(0, 2, 1, image);
    set_tile(5, {.format = 0, .size = 0, .tmem = 256});
    load_tlut(5, 0, 0, 255 << 2, 0);
    ASSERT_FALSE(crashed());

    std::vector<uint8_t> indices = random_bytes(64, 10);
    put_bytes(image + 0x1000, indices);
    set_texture_image(2, 1, 16, image + 0x1000);
    set_tile(0, {.format = 2, .size = 1, .line = 2});
    load_tile(0, 0, 0, 15 << 2, 3 << 2);
    ASSERT_FALSE(crashed());

    for (uint32_t tlut_type = 0; tlut_type < 2; tlut_type++) {
        st().modes.tlut_type = int32_t(tlut_type);
        for (uint32_t t = 0; t < 4; t++)
            for (uint32_t s = 0; s < 16; s++) {
                uint32_t index = indices[t * 16 + s];
                uint32_t entry = uint32_t(palette[2 * index]) << 8 | palette[2 * index + 1];
                color e = expected_texel(tlut_type ? 3 : 0, 2, entry);
                color out{};
                fetch_texel_entlut(st(), out, int32_t(s), int32_t(t), 0);
                ASSERT_TRUE(same_color(out, e)) << s << ", " << t << ", tlut_type " << tlut_type;
            }
    }
}

// 16-bit texels loaded into a 16-bit tile by their direct path leave TMEM as
// the general path of every format does: random Load_Tile and Load_Block
// commands (tile start, line, width, dxt, unaligned images, odd rows, starts
// that are not whole TMEM words), random image bytes and TMEM before.
TEST_F(TextureLoad, DirectPathOf16BitTexelsAsTheGeneralOne)
{
    struct direct_after {
        ~direct_after() { load_rows_set_direct(true); }
    } restore;
    uint32_t state = 77;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 15);
    };
    for (uint32_t a = image; a < image + 0x20000; a += 4)
        put32(a, next());
    for (int32_t trial = 0; trial < 600; trial++) {
        const uint32_t width = 1 + next() % 300, address = image + (next() & 0xfff) * 2;
        const uint32_t sl = next() % 64, tl = next() % 64, sh = sl + next() % 512, th = tl + next() % 64;
        const tile_fields f{.format = next() % 2 ? 0u : 3u, .size = 2, .line = next() & 0x1ff, .tmem = next() & 0x1ff};
        const bool block = next() & 1;
        const uint32_t dxt = next() & 0xfff;
        uint16_t before[2048];
        for (uint16_t& v : before)
            v = uint16_t(next());
        uint16_t got[2][2048];
        for (int32_t direct = 0; direct < 2; direct++) {
            load_rows_set_direct(direct != 0);
            std::copy(before, before + 2048, st().tex.tmem);
            set_texture_image(0, 2, width, address);
            set_tile(0, f);
            if (block)
                load_block(0, sl, tl, std::min<uint32_t>(sh, 0xfff), dxt);
            else
                load_tile(0, sl, tl, std::min<uint32_t>(sh, 0xfff), std::min<uint32_t>(th, 0xfff));
            std::copy(st().tex.tmem, st().tex.tmem + 2048, got[direct]);
        }
        ASSERT_TRUE(std::equal(got[0], got[0] + 2048, got[1]))
            << "trial " << trial << (block ? ", Load_Block" : ", Load_Tile") << ", sl " << sl << ", tl " << tl;
    }
}

} // namespace
