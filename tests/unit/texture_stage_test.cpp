// The texture stage: coordinate divide and saturation, the shared tables, the
// tile's shift, clamp, wrap and mirror, the three-point filter and the YUV
// conversion, and the level of detail.
#include "texture_support.h"

#include "rdp/texture/texture_stage.h"
#include "rdp/texture/texture_tables.h"

#include <gtest/gtest.h>

namespace {

// The shared tables, built as start-up builds them.
class TextureTables : public ::testing::Test {
protected:
    void SetUp() override { texture_build_tables(); }
};
using TextureCoords = TextureTables;

TEST_F(TextureTables, ReciprocalExamplesAndSmallTables)
{
    struct {
        int32_t x, rec, shift;
    } cases[] = {{0x4000, 16384, 0}, {0x7fff, 8192, 0}, {100, 10486, 8}, {0, 16384, 14}, {1, 16384, 14}};
    for (auto c : cases) {
        EXPECT_EQ(tex_recip_table[c.x] >> 4, c.rec) << c.x;
        EXPECT_EQ(tex_recip_table[c.x] & 0xf, c.shift) << c.x;
    }
    EXPECT_EQ(lod_log2_table[0], 0);
    EXPECT_EQ(lod_log2_table[1], 0);
    EXPECT_EQ(lod_log2_table[2], 1);
    EXPECT_EQ(lod_log2_table[3], 1);
    EXPECT_EQ(lod_log2_table[128], 7);
    EXPECT_EQ(lod_log2_table[255], 7);
    EXPECT_EQ(mask_bits_table[0], 0x3ff);
    EXPECT_EQ(mask_bits_table[3], 7);
    EXPECT_EQ(mask_bits_table[10], 0x3ff);
    EXPECT_EQ(mask_bits_table[12], 0x3ff);
    EXPECT_EQ(expand5_table[31], 255);
    EXPECT_EQ(expand5_table[1], 8);
}

TEST_F(TextureCoords, PlainDivide)
{
    tex_coords17 c = tex_divide_plain(0x8000, 0x7fff, 0);
    EXPECT_EQ(c.s, 0x18000);
    EXPECT_EQ(c.t, 0x7fff);
    EXPECT_EQ(tex_coord_saturate(c.s) & 0xffff, 0x8000);
    EXPECT_EQ(tex_coord_saturate(c.t), 0x7fff);
}

TEST_F(TextureCoords, PerspectiveDivide)
{
    // w = 0: shift 14, reciprocal 16384, both coordinates flagged above range.
    tex_coords17 c = tex_divide_persp(0, 0x40, 0);
    EXPECT_TRUE(c.s & 0x40000);
    EXPECT_TRUE(c.t & 0x40000);
    EXPECT_EQ(tex_coord_saturate(c.s), 0x7fff);
    EXPECT_EQ(tex_coord_saturate(c.t), 0x7fff);
    // Negative w is flagged too.
    EXPECT_TRUE(tex_divide_persp(5, 5, -3).s & 0x40000);

    // w = 0x7fff: reciprocal 8192, shift 0; s = 0x100 gives 0x200000 >> 13.
    c = tex_divide_persp(0x100, -0x100, 0x7fff);
    EXPECT_EQ(c.s, 0x100);
    EXPECT_EQ(c.t, (-0x100) & 0x1ffff);

    // A small w magnifies: s / w * 0x8000 overflows 16 bits and is flagged.
    c = tex_divide_persp(0x4000, -0x4000, 0x100);
    EXPECT_EQ(c.s & 0x60000, 0x40000);
    EXPECT_EQ(c.t & 0x60000, 0x20000);
    EXPECT_EQ(tex_coord_saturate(c.s), 0x7fff);
    EXPECT_EQ(tex_coord_saturate(c.t) & 0xffff, 0x8000);
}

TEST_F(TextureCoords, Saturation)
{
    EXPECT_EQ(tex_coord_saturate(0x40000 | 0x1234), 0x7fff);
    EXPECT_EQ(tex_coord_saturate(0x20000 | 0x1234) & 0xffff, 0x8000);
    EXPECT_EQ(tex_coord_saturate(0x08000), 0x7fff);          // bits 16..15 = 01
    EXPECT_EQ(tex_coord_saturate(0x10000) & 0xffff, 0x8000); // bits 16..15 = 10
    EXPECT_EQ(tex_coord_saturate(0x1ffff), -1);
    EXPECT_EQ(tex_coord_saturate(0x01234), 0x1234);
}

TEST_F(TextureCoords, TileShift)
{
    EXPECT_EQ(tex_shift_coord(96, 2), 24);
    EXPECT_EQ(tex_shift_coord(-64, 1), -32);
    EXPECT_EQ(tex_shift_coord(3, 11), 3 << 5);  // shift 11: left by 5
    EXPECT_EQ(tex_shift_coord(3, 15), 3 << 1);  // shift 15: left by 1
    EXPECT_EQ(tex_shift_coord(0x0800, 11), 0);  // within 16 bits
    EXPECT_EQ(tex_shift_coord(0x0400, 11), -0x8000);
}

// An 8-bit intensity tile whose texels hold 16 * t + s (16 texels per row).
class TextureCycle : public texture_fixture {
protected:
    void SetUp() override
    {
        texture_fixture::SetUp();
        for (uint32_t t = 0; t < 8; t++)
            for (uint32_t s = 0; s < 16; s++)
                put_tmem8(((t * 16 + s) ^ ((t & 1) << 2)), 16 * t + s);
        point_sampled();
    }

    void point_sampled()
    {
        st().modes.sample_type = 0;
        st().modes.bi_lerp0 = 1;
        st().modes.bi_lerp1 = 1;
        texture_select_modes(st());
    }

    void tile(const tile_fields& f, uint32_t sh = 15 << 2, uint32_t th = 7 << 2)
    {
        tile_fields g = f;
        g.format = 4;
        g.size = 1;
        g.line = 2;
        set_tile(0, g);
        set_tile_size(0, 0, 0, sh, th);
    }

    int32_t sample(int32_t s16, int32_t t16)
    {
        color out{};
        texture_cycle(st(), 0, out, out, s16, t16, 0);
        EXPECT_EQ(out.r, out.a);
        return out.r;
    }
};

TEST_F(TextureCycle, PointSampleReadsTheTexel)
{
    tile({});
    EXPECT_EQ(sample(3 * 32 + 31, 2 * 32 + 5), 35);
}

TEST_F(TextureCycle, ClampAtTheTileBounds)
{
    tile({.clamp_s = 1}, 7 << 2);
    EXPECT_EQ(sample(5 * 32, 0), 5);
    EXPECT_EQ(sample(7 * 32, 0), 7);   // at sh: clamp_diff_s
    EXPECT_EQ(sample(12 * 32, 0), 7);  // beyond sh
    EXPECT_EQ(sample(-20, 32), 16);    // below sl: 0
    // Without a mask clamping is on even with the clamp bit clear.
    tile({}, 3 << 2, 2 << 2);
    EXPECT_EQ(sample(9 * 32, 6 * 32), 2 * 16 + 3);
}

TEST_F(TextureCycle, MirroredMaskOfThreeBits)
{
    tile({.mirror_s = 1, .mask_s = 3});
    for (int32_t s = 0; s < 8; s++)
        EXPECT_EQ(sample(s * 32, 0), s) << s;
    for (int32_t s = 8; s < 16; s++)
        EXPECT_EQ(sample(s * 32, 0), 15 - s) << s;
    // Without mirror the texels repeat.
    tile({.mask_s = 3});
    EXPECT_EQ(sample(13 * 32, 0), 5);
}

TEST_F(TextureCycle, MasksStopAtTenBits)
{
    // s = -1019 texels: masked with 0x3ff it is texel 5.
    tile({.mask_s = 12});
    EXPECT_EQ(sample(-1019 * 32, 0), 5);
}

TEST_F(TextureCycle, ThreePointFilterAtTheTexelCentre)
{
    tile({});
    // T00 = 0, T10 = 40, T01 = 80, T11 = 200.
    put_tmem8(0, 0);
    put_tmem8(1, 40);
    put_tmem8(16 ^ 4, 80);
    put_tmem8(17 ^ 4, 200);
    st().modes.sample_type = 1;
    st().modes.bi_lerp0 = 1;
    texture_select_modes(st());
    // sfrac = tfrac = 16: the upper triangle from T11.
    EXPECT_EQ(sample(16, 16), 60);
    // The lower triangle below the diagonal.
    EXPECT_EQ(sample(8, 8), 30);
    // With mid_texel: the average of the four.
    st().modes.mid_texel = 1;
    EXPECT_EQ(sample(16, 16), 80);
    EXPECT_EQ(sample(8, 8), 30);
}

TEST_F(TextureCycle, YuvConversion)
{
    set_tile(1, {.format = 1, .size = 2, .line = 1});
    st().modes.bi_lerp0 = 0;
    st().modes.bi_lerp1 = 0;
    texture_select_modes(st());

    // K fields 0 (k = 1) and chroma 128: every component is Y.
    put_tmem16(0, 0x8080);
    put_tmem8(2048, 77);
    st().regs.k0 = st().regs.k1 = st().regs.k2 = st().regs.k3 = 1;
    color out{};
    texture_cycle(st(), 0, out, out, 0, 0, 1);
    EXPECT_COLOR(out, 77, 77, 77, 77);

    // Y 100, U -20, V 30.
    put_tmem16(0, 0x6c9e);
    put_tmem8(2048, 100);
    st().regs.k0 = 179;
    st().regs.k1 = -43;
    st().regs.k2 = -91;
    st().regs.k3 = 227;
    texture_cycle(st(), 0, out, out, 0, 0, 1);
    EXPECT_COLOR(out, 121, 93, 82, 100);

    // Cycle 1 with convert_one converts cycle 0's texel instead.
    st().modes.convert_one = 1;
    texture_select_modes(st());
    const color prev{-20, 30, 100, 100};
    color second{};
    texture_cycle(st(), 1, second, prev, 0x7fff, 0x7fff, 1);
    EXPECT_COLOR(second, 121, 93, 82, 100);
}

TEST_F(TextureCycle, ConvertOnePointSampleTakesThePreviousBlue)
{
    tile({});
    st().modes.convert_one = 1;
    texture_select_modes(st());
    const color prev{1, 2, 99, 4};
    color out{};
    texture_cycle(st(), 1, out, prev, 0, 0, 0);
    EXPECT_COLOR(out, 99, 99, 99, 99);
    // Cycle 0 is not affected.
    texture_cycle(st(), 0, out, prev, 32, 0, 0);
    EXPECT_COLOR(out, 1, 1, 1, 1);
}

// --- level of detail ---

class TextureLod : public texture_fixture {
protected:
    lod_choice resolve(int32_t lod, int32_t lodclamp = 0) { return lod_resolve(st(), lod, lodclamp); }
};

TEST_F(TextureLod, MagnificationAndTheFirstLevel)
{
    st().raster.max_level = 1;
    lod_choice c = resolve(31);
    EXPECT_EQ(c.magnify, 1);
    EXPECT_EQ(c.distant, 0);
    EXPECT_EQ(c.lod_frac, 0);
    c = resolve(32);
    EXPECT_EQ(c.magnify, 0);
    EXPECT_EQ(c.l_tile, 0);
    EXPECT_EQ(c.lod_frac, 0);
    c = resolve(48);
    EXPECT_EQ(c.lod_frac, 128);
    // Beyond the last level: distant.
    c = resolve(64);
    EXPECT_EQ(c.distant, 1);
    EXPECT_EQ(c.lod_frac, 0xff);
    EXPECT_EQ(c.l_tile, 1);
    // Out of range values and flagged samples.
    st().raster.max_level = 5;
    EXPECT_EQ(resolve(0x4000).lod_frac, 0xff);
    EXPECT_EQ(resolve(0x4000).l_tile, 5);
    EXPECT_EQ(resolve(40, 1).lod_frac, 0xff);
    EXPECT_EQ(resolve(0x2000).distant, 1);
    c = resolve(100);
    EXPECT_EQ(c.l_tile, 1);
    EXPECT_EQ(c.lod_frac, (800 >> 1) & 0xff);
}

TEST_F(TextureLod, SharpenDetailAndPrimLodMin)
{
    st().raster.max_level = 2;
    st().modes.sharpen_tex_en = 1;
    EXPECT_EQ(resolve(10).lod_frac, 0x100 | 80);
    st().modes.sharpen_tex_en = 0;
    st().modes.detail_tex_en = 1;
    EXPECT_EQ(resolve(10).lod_frac, 80);
    st().regs.prim_lod_min = 20;
    EXPECT_EQ(resolve(3).lod_frac, 160);
    // Magnified without sharpen or detail: 0, or 0xff when max_level is 0.
    st().modes.detail_tex_en = 0;
    EXPECT_EQ(resolve(3).lod_frac, 0);
    st().raster.max_level = 0;
    EXPECT_EQ(resolve(3).lod_frac, 0xff);
}

TEST_F(TextureLod, TileChoicesWithMaxLevelZero)
{
    st().modes.tex_lod_en = 1;
    st().raster.max_level = 0;
    const int32_t prim = 3;
    for (int32_t lod : {10, 100}) {
        SCOPED_TRACE(lod);
        lod_choice c = resolve(lod);
        EXPECT_EQ(c.distant, 1);
        EXPECT_EQ(c.l_tile, 0);
        int32_t tile = -1, tile1 = -1, tile2 = -1;
        st().modes.detail_tex_en = 0;
        lod_tile_1cycle(st(), c, prim, tile);
        EXPECT_EQ(tile, prim);
        lod_tiles_2cycle(st(), c, prim, tile1, tile2);
        EXPECT_EQ(tile1, prim);
        EXPECT_EQ(tile2, prim);
        st().modes.detail_tex_en = 1;
        lod_tile_1cycle(st(), c, prim, tile);
        EXPECT_EQ(tile, c.magnify ? prim : prim + 1);
    }
}

TEST_F(TextureLod, TileChoicesAcrossLevels)
{
    st().modes.tex_lod_en = 1;
    st().raster.max_level = 3;
    const lod_choice c = resolve(128); // level 2
    int32_t tile = 0, tile1 = 0, tile2 = 0;
    lod_tile_1cycle(st(), c, 6, tile);
    EXPECT_EQ(tile, 0); // (6 + 2) & 7
    lod_tiles_2cycle(st(), c, 1, tile1, tile2);
    EXPECT_EQ(tile1, 3);
    EXPECT_EQ(tile2, 4);
    st().modes.detail_tex_en = 1;
    lod_tiles_2cycle(st(), c, 1, tile1, tile2);
    EXPECT_EQ(tile1, 4);
    EXPECT_EQ(tile2, 5);
    // A magnified two-cycle LOD without sharpen draws both cycles from the first tile.
    st().modes.detail_tex_en = 0;
    lod_tiles_2cycle(st(), resolve(8), 1, tile1, tile2);
    EXPECT_EQ(tile1, 1);
    EXPECT_EQ(tile2, 1);
    st().modes.sharpen_tex_en = 1;
    lod_tiles_2cycle(st(), resolve(8), 1, tile1, tile2);
    EXPECT_EQ(tile2, 2);
    // Without tex_lod_en the caller's tiles stay.
    st().modes.tex_lod_en = 0;
    tile = 5;
    lod_tile_1cycle(st(), c, 1, tile);
    EXPECT_EQ(tile, 5);
}

// One-cycle positions: s steps by d per pixel; the level tells which samples were used.
class TextureLodPositions : public texture_fixture {
protected:
    void SetUp() override
    {
        texture_fixture::SetUp();
        st().modes.tex_lod_en = 1;
        st().raster.max_level = 7;
        st().pipe.lod_needed = 1;
    }
    static constexpr int32_t step = 48 << 16; // lod 48: level 0; twice that: level 1
    const tex_pos p{100 << 16, 0, 0};
    const tex_pos d{step, 0, 0};

    int32_t current(int32_t j, int32_t length, int32_t L, int32_t next_valid)
    {
        lod_line ln{length, L, next_valid, {0, 0, 0}};
        int32_t tile = -1, frac = -1;
        lod_1cycle_current(st(), p, d, j, ln, 0, tile, frac);
        return tile;
    }
    int32_t next(int32_t j, int32_t length, int32_t L, int32_t next_valid)
    {
        lod_line ln{length, L, next_valid, {0, 0, 0}};
        int32_t tile = -1, frac = -1;
        lod_1cycle_next(st(), p, d, j, ln, 0, tile, frac);
        return tile;
    }
};

TEST_F(TextureLodPositions, OneCycleCurrent)
{
    EXPECT_EQ(current(3, 20, 20, 1), 0);  // P + d, P + 2d
    EXPECT_EQ(current(19, 20, 20, 1), 1); // next-to-last of a long line: P + d, P - d
    EXPECT_EQ(current(19, 20, 20, 0), 0); // ... only when the next line is valid
    EXPECT_EQ(current(7, 7, 7, 1), 1);    // last pixel of a line of 7
    EXPECT_EQ(current(20, 20, 20, 1), 0); // last pixel: the next line's N, N + d
}

TEST_F(TextureLodPositions, OneCycleNext)
{
    EXPECT_EQ(next(0, 0, 0, 1), 0);    // a line of one pixel: Q + d, Q + 2d
    EXPECT_EQ(next(0, 0, 6, 1), 1);    // L = 6 at the last pixel: Q + d and P, two steps apart
    EXPECT_EQ(next(18, 20, 20, 1), 1); // j = length - 2 of a long line: Q + d and P
    EXPECT_EQ(next(6, 7, 7, 1), 1);    // j = length - 1 of a line of 7: Q + d and P
    EXPECT_EQ(next(19, 20, 20, 1), 0); // j = length - 1: the next line's N, N + d
    EXPECT_EQ(next(18, 20, 20, 0), 0);
}

TEST_F(TextureLodPositions, LastPixelMeasuresOnTheNextLine)
{
    // The next line's samples are divided with the coordinate divide: a next
    // line with w = 0 under perspective is out of range, hence distant.
    st().modes.persp_tex_en = 1;
    texture_select_modes(st());
    lod_line ln{20, 20, 1, {0, 0, 0}};
    int32_t tile = -1, frac = -1;
    st().raster.max_level = 4;
    lod_1cycle_current(st(), {0, 0, 0x7fff << 16}, {0, 0, 0}, 20, ln, 0, tile, frac);
    EXPECT_EQ(frac, 0xff);
    EXPECT_EQ(tile, 4);
    ln.next = {0, 0, 0x7fff << 16};
    lod_1cycle_current(st(), {0, 0, 0x7fff << 16}, {0, 0, 0}, 20, ln, 0, tile, frac);
    EXPECT_EQ(frac, 0);
    EXPECT_EQ(tile, 0);
}

TEST_F(TextureLodPositions, TwoCycleUsesTheLineBelow)
{
    st().raster.deltas.dsdy = 0;
    st().raster.deltas.dtdy = 100 << 16;
    int32_t tile1 = -1, tile2 = -1, frac = -1;
    lod_2cycle(st(), p, d, 2, tile1, tile2, frac);
    // max(48, 100) = 100: level 1.
    EXPECT_EQ(tile1, 3);
    EXPECT_EQ(tile2, 4);
    EXPECT_EQ(frac, (800 >> 1) & 0xff);
}

TEST_F(TextureLodPositions, NextLineInfoStopsAtTheTableEnd)
{
    st().raster.span_table[1023].drawn = 1;
    EXPECT_EQ(lod_line_info(st(), 1023, 5, 5).next_valid, 0);
    // The next line counts when any worker draws it, not only this one.
    st().raster.span_table[11].valid = 0;
    st().raster.span_table[11].drawn = 1;
    st().raster.span_table[11].s = 77;
    lod_line ln = lod_line_info(st(), 10, 5, 9);
    EXPECT_EQ(ln.next_valid, 1);
    EXPECT_EQ(ln.next.s, 77);
    EXPECT_EQ(ln.unclipped, 9);
}

} // namespace
