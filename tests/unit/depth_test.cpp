#include "rdp/pipeline/depth.h"

#include "plugin/rdram.h"
#include "rdp/pipeline/blender.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t ram_size = 0x10000; // 64 KiB of RDRAM: halfword limit 0x7fff

class Depth : public ::testing::Test {
protected:
    static void SetUpTestSuite() { depth_build_tables(); }

    void SetUp() override
    {
        rdram_views_setup(ram.data(), hidden.data(), ram_size);
        st = std::make_unique<rdp_state>();
        st->modes = decode_other_modes(0, 0);
    }
    void TearDown() override { rdram_views_clear(); }

    // Stores depth z with slope code c at element i and returns i.
    uint32_t put(uint32_t i, uint32_t z, uint32_t c)
    {
        z_store(i, z, c);
        return i;
    }

    // Runs the depth test with the primitive's slope dzpix.
    bool test(uint32_t zindex, uint32_t sz, uint32_t dzpix, uint32_t& coverage, uint32_t memory_coverage)
    {
        depth_use_slope(st->depth, dzpix);
        return z_compare(*st, zindex, sz, coverage, memory_coverage, blend_en, coverage_wrap);
    }

    std::vector<uint32_t> ram = std::vector<uint32_t>(ram_size / 4, 0);
    std::vector<uint8_t> hidden = std::vector<uint8_t>(ram_size / 2, 0);
    std::unique_ptr<rdp_state> st;
    int32_t blend_en = -1;
    uint32_t coverage_wrap = 99;
};

TEST_F(Depth, TableSpotValues)
{
    EXPECT_EQ(z_com_table[0], 0);
    EXPECT_EQ(z_com_table[0x1ffff], 0x1ffc);
    EXPECT_EQ(z_com_table[0x20000], 0x2000);
    EXPECT_EQ(z_com_table[0x3ffff], 0xfffc);
    EXPECT_EQ(z_decompress_table[0x3fff], 0x3ffffu);
    EXPECT_EQ(z_decompress_table[0], 0u);
    EXPECT_EQ(z_decompress_table[z_com_table[0x1ffff] >> 2], 0x1ffc0u);
}

// Every 18-bit depth survives compression with only the bits below the kept
// 11-bit mantissa lost: the exponent is the number of leading ones (at most 7)
// of the top seven bits, and exponent e drops 6 - e low bits (none from 6 on).
TEST_F(Depth, CompressionThereAndBack)
{
    for (uint32_t z = 0; z < 0x40000; z++) {
        uint32_t e = 0;
        while (e < 7 && ((z >> (17 - e)) & 1))
            e++;
        uint32_t dropped = e < 6 ? 6 - e : 0;
        uint32_t word = z_com_table[z];
        ASSERT_EQ(word >> 13, e) << std::hex << z;
        ASSERT_EQ(word & 3, 0u) << std::hex << z;
        ASSERT_EQ(z_decompress_table[word >> 2], z & ~((1u << dropped) - 1)) << std::hex << z;
    }
}

TEST_F(Depth, SlopeCodesAndCompareTable)
{
    EXPECT_EQ(dz_compress(1), 0u);
    EXPECT_EQ(dz_compress(2), 1u);
    EXPECT_EQ(dz_compress(3), 1u);
    EXPECT_EQ(dz_compress(0x100), 8u);
    EXPECT_EQ(dz_compress(0x8000), 15u);
    EXPECT_EQ(dz_compare_table[0], 0);
    EXPECT_EQ(dz_compare_table[1], 1);
    EXPECT_EQ(dz_compare_table[3], 2);
    EXPECT_EQ(dz_compare_table[0x1234], 0x1000);
    EXPECT_EQ(dz_compare_table[0xffff], 0x8000);
}

TEST_F(Depth, DepthAtPixel)
{
    st->raster.deltas.corr_dzdx = 8;
    st->raster.deltas.corr_dzdy = 16;
    struct row {
        int32_t z_acc;
        uint32_t coverage, xoff, yoff, sz;
    } rows[] = {
        {0x1000 << 13, 8, 3, 3, 0x1000},             // full coverage: no sample offset
        {0x1000 << 13, 5, 1, 2, 0x1001},             // (0x20000 + 8 + 32) >> 5
        {0x1000 << 13, 5, 0, 0, 0x1000},
        {static_cast<int32_t>(0x80000000), 8, 0, 0, 0x3ffff}, // bit 18 alone: overflow saturates
        {-1024, 8, 0, 0, 0},                         // negative: bits 18 and 17 set
    };
    for (const row& r : rows)
        EXPECT_EQ(z_at_pixel(*st, r.z_acc, r.coverage, r.xoff, r.yoff), r.sz) << std::hex << r.z_acc;

    st->raster.deltas.corr_dzdx = -64;
    EXPECT_EQ(z_at_pixel(*st, 0, 7, 1, 0), 0u); // (0 - 64) >> 5 = -2
    st->raster.deltas.corr_dzdx = 0x10000;
    EXPECT_EQ(z_at_pixel(*st, 0x7fffffff, 7, 3, 0), 0x3ffffu);
}

TEST_F(Depth, SetupTakesDepthFromPrimitive)
{
    primitive_deltas& d = st->raster.deltas;
    d.dzpix = 0x40;
    d.dzdx = 0x2000;
    d.corr_dzdx = 100;
    d.corr_dzdy = -100;
    st->regs.prim_z = 0x12340000;
    st->regs.prim_delta_z = 0x100;
    span sp{};
    sp.z = 0x5550000;

    depth_setup(*st);
    EXPECT_EQ(st->depth.dzpix, 0x40u);
    EXPECT_EQ(st->depth.dz_pix_enc, 6u);
    EXPECT_EQ(depth_line_start(*st, sp), sp.z);
    EXPECT_EQ(depth_step(*st, -1), -0x2000);
    EXPECT_EQ(d.corr_dzdx, 100);

    st->modes.z_source_sel = 1;
    depth_setup(*st);
    EXPECT_EQ(st->depth.dzpix, 0x100u);
    EXPECT_EQ(st->depth.dz_pix_enc, 8u);
    EXPECT_EQ(depth_line_start(*st, sp), 0x12340000);
    EXPECT_EQ(depth_step(*st, 1), 0);
    // No sample offset moves the depth any more.
    EXPECT_EQ(z_at_pixel(*st, 0x12340000, 3, 3, 3), z_at_pixel(*st, 0x12340000, 8, 0, 0));
    EXPECT_EQ(z_at_pixel(*st, 0x12340000, 8, 0, 0), 0x12340000u >> 13);
}

TEST_F(Depth, StoreWritesCodeIntoWordAndHiddenBits)
{
    z_store(0x123, 0x3ffff, 15);
    uint8_t h = 0;
    EXPECT_EQ(rdram_read16_hidden(0x123, &h), 0xffff);
    EXPECT_EQ(h, 3);
    z_store(0x124, 0x20000, 6); // code 0b0110: bits 3..2 in the word, 1..0 hidden
    EXPECT_EQ(rdram_read16_hidden(0x124, &h), 0x2001);
    EXPECT_EQ(h, 2);
    z_store(0x10000, 0x3ffff, 15); // beyond RDRAM: dropped
    EXPECT_EQ(rdram_read16(0x10000), 0);
}

// Stored depth 0x3c400 (exponent 4, exact) with slope code 2 against a
// primitive slope of 4: the compare slope is 4, so depths within 32 of the
// stored one count as equal. Coverage 4 wraps over memory coverage 4, not 0.
TEST_F(Depth, FourModes)
{
    constexpr uint32_t Z = 0x3c400;
    const uint32_t at = put(0x40, Z, 2);
    const uint32_t far = put(0x41, 0x3ffff, 2);
    struct row {
        int32_t z_mode;
        uint32_t zindex, sz, memory_coverage;
        bool pass;
    } rows[] = {
        {0, far, 0x3ffff, 4, true}, // opaque against the far plane always passes
        {0, far, 0x3ffff, 0, true},
        {0, at, Z + 32, 0, true},   // no wrap: nearer within the slope
        {0, at, Z + 33, 0, false},
        {0, at, Z - 1, 4, true},    // wrap: strictly in front only
        {0, at, Z, 4, false},
        {2, at, Z - 1, 0, true},    // transparent: strictly in front
        {2, at, Z, 0, false},
        {2, at, Z, 4, false},
        {2, far, 0x3ffff, 0, true},
        {3, at, Z + 32, 0, true},   // decal: within the slope on either side
        {3, at, Z - 32, 4, true},
        {3, at, Z - 33, 0, false},
        {3, at, Z + 33, 0, false},
        {3, far, 0x3ffff, 0, false}, // never against the far plane
        {1, at, Z + 32, 0, true},    // interpenetrating without wrap: as opaque
        {1, at, Z + 33, 0, false},
        {1, at, Z + 1, 4, false},    // wrap but behind: as opaque
        {1, at, Z - 33, 4, true},    // wrap, in front beyond the slope: as opaque, coverage kept
        {1, far, 0x3ffff, 0, true},
    };
    for (const row& r : rows) {
        st->modes.z_mode = r.z_mode;
        uint32_t coverage = 4;
        EXPECT_EQ(test(r.zindex, r.sz, 4, coverage, r.memory_coverage), r.pass)
            << "z_mode " << r.z_mode << " sz " << std::hex << r.sz;
        EXPECT_EQ(coverage, 4u);
        EXPECT_EQ(coverage_wrap, r.memory_coverage ? 8u : 0u);
    }
}

TEST_F(Depth, InterpenetratingCoverageIsTheDepthDifference)
{
    constexpr uint32_t Z = 0x3c400;
    const uint32_t at = put(0x40, Z, 2);
    st->modes.z_mode = 1;
    uint32_t coverage = 8;
    // Full coverage always wraps; three slope units (4 each) in front, within the slope.
    EXPECT_TRUE(test(at, Z - 12, 4, coverage, 0));
    EXPECT_EQ(coverage_wrap, 8u);
    EXPECT_EQ(coverage, 3u);
}

TEST_F(Depth, CoarseStoredDepthsWidenTheSlope)
{
    st->modes.z_mode = 3;
    // Exponent 0 and code 0: the stored slope becomes max(2, 16) = 16, so 128 apart still matches.
    const uint32_t coarse = put(0x50, 0x1000, 0);
    uint32_t coverage = 4;
    EXPECT_TRUE(test(coarse, 0x1000 + 128, 1, coverage, 0));
    EXPECT_FALSE(test(coarse, 0x1000 + 129, 1, coverage, 0));
    // Exponent 1 and code 3: 2 * 8 = 16 beats 16 >> 1.
    const uint32_t wider = put(0x53, 0x24000, 3);
    EXPECT_TRUE(test(wider, 0x24000 + 128, 1, coverage, 0));
    EXPECT_FALSE(test(wider, 0x24000 + 129, 1, coverage, 0));
    // Exponent 0..2 with code 15: always farther (and nearer), whatever the depths.
    st->modes.antialias_en = 1;
    for (uint32_t z : {0x100u, 0x24000u, 0x31000u}) {
        const uint32_t forced = put(0x51, z, 15);
        EXPECT_TRUE(test(forced, 0, 1, coverage, 0)) << std::hex << z;
        EXPECT_EQ(blend_en, 1);
        EXPECT_TRUE(test(forced, 0x3fff0, 0x4000, coverage, 0)) << std::hex << z;
    }
}

TEST_F(Depth, BlendEnable)
{
    const uint32_t at = put(0x40, 0x3c400, 2);
    struct row {
        int32_t antialias_en, force_blend;
        uint32_t coverage, memory_coverage, sz;
        int32_t blend_en;
    } rows[] = {
        {1, 0, 4, 0, 0x3c400, 1},
        {1, 0, 4, 3, 0x3c400, 1},
        {1, 0, 4, 4, 0x3c400, 0},      // coverage wraps
        {1, 0, 8, 0, 0x3c400, 0},      // full coverage always wraps
        {1, 0, 4, 0, 0x3c400 - 33, 0}, // not farther
        {0, 0, 4, 0, 0x3c400, 0},
        {0, 1, 8, 7, 0x3c400 - 33, 1},
    };
    for (const row& r : rows) {
        st->modes.antialias_en = r.antialias_en;
        st->modes.force_blend = r.force_blend;
        uint32_t coverage = r.coverage;
        test(at, r.sz, 4, coverage, r.memory_coverage);
        EXPECT_EQ(blend_en, r.blend_en) << r.coverage << " " << r.memory_coverage;
    }
}

TEST_F(Depth, WeightShiftsFollowStoredSlope)
{
    st->blend.depth_shift_now = 1;
    st->blend.depth_shift_prev = 1;
    const uint32_t a = put(0x60, 0x3c400, 5);
    const uint32_t b = put(0x61, 0x3c400, 9);
    uint32_t coverage = 8;
    st->modes.z_mode = 2;
    test(a, 0x3ffff, 4, coverage, 0); // fails, shifts still move; pixel code 2
    EXPECT_EQ(st->blend.shift_a, 0);
    EXPECT_EQ(st->blend.shift_b, 3);
    EXPECT_EQ(st->blend.prev_shift_a, 2); // against the initial prev_dz_mem 0
    EXPECT_EQ(st->blend.prev_shift_b, 0);
    EXPECT_EQ(st->blend.prev_dz_mem, 5);
    test(b, 0, 0x8000, coverage, 0); // pixel code 15
    EXPECT_EQ(st->blend.shift_a, 4);
    EXPECT_EQ(st->blend.shift_b, 0);
    EXPECT_EQ(st->blend.prev_shift_a, 4);
    EXPECT_EQ(st->blend.prev_dz_mem, 9);
}

TEST_F(Depth, ReadBeyondRdramSeesZero)
{
    st->modes.z_mode = 2;
    st->blend.depth_shift_now = 1;
    uint32_t coverage = 8;
    EXPECT_FALSE(test(0x10000, 0, 1, coverage, 0)); // zmem 0: nothing is in front
    EXPECT_EQ(st->blend.prev_dz_mem, 0);
}

} // namespace
