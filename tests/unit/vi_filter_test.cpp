// The VI filters: coverage anti-alias, dither restore, divot and interpolation,
// and the pixel fetch that runs the first two.
#include "vi_support.h"

#include "vi/vi_fetch.h"
#include "vi/vi_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t fb_origin = 0x200000;
constexpr uint32_t fb_width = 64;
constexpr uint32_t centre = 10 * fb_width + 20; // pixel index of the centre

// Neighbour offsets of the anti-alias filter, in its list order.
constexpr int32_t aa_order[6] = {-int32_t(fb_width) - 1, -int32_t(fb_width) + 1, -2, 2,
                                 int32_t(fb_width) - 1, int32_t(fb_width) + 1};

void put32(int32_t offset, uint32_t word) { rdram_write32((fb_origin >> 2) + centre + offset, word); }

// A fully covered 32-bit pixel with the given red (green and blue 0).
constexpr uint32_t covered_red(uint32_t r) { return (r << 24) | 0xe0; }

uint8_t aa32_red(uint8_t red, uint32_t coverage, std::initializer_list<int> neighbour_reds)
{
    int i = 0;
    for (int r : neighbour_reds) {
        put32(aa_order[i], r < 0 ? 0 : covered_red(static_cast<uint32_t>(r))); // -1: not covered
        i++;
    }
    vi_pixel px{red, 0, 0, static_cast<uint8_t>(coverage)};
    vi_aa_filter32(px, fb_origin, centre, fb_width, coverage, 0);
    return px.r;
}

} // namespace

class ViFilter : public testing::Test {
protected:
    void SetUp() override { h.start(1); }
    fake_host h;
};

TEST_F(ViFilter, AntiAliasListsFindTheSecondExtremes)
{
    struct row {
        uint8_t centre;
        uint32_t coverage;
        std::initializer_list<int> neighbours;
        uint8_t want;
    };
    const row rows[] = {
        {100, 0, {-1, -1, -1, -1, -1, -1}, 100},    // nothing covered around: unchanged
        {100, 0, {200, 50, -1, -1, -1, -1}, 100},   // pmax = pmin = 100
        {100, 0, {50, 200, -1, -1, -1, -1}, 100},   // the same in the other order
        {100, 0, {120, 130, 20, 10, -1, -1}, 48},   // pmax 120, pmin 20: 100 + ((-60 * 7 + 4) >> 3)
        {100, 0, {-1, 120, -1, 130, 20, 10}, 48},   // uncovered neighbours leave gaps only
        {100, 3, {116, 124, -1, -1, -1, -1}, 108},  // pmax + pmin - 2c = 16: + (16 * 4 + 4) >> 3
        {100, 7, {116, 124, -1, -1, -1, -1}, 100},  // coverage 7 weighs nothing
    };
    for (const row& r : rows)
        EXPECT_EQ(aa32_red(r.centre, r.coverage, r.neighbours), r.want) << int(r.centre) << " " << r.coverage;
}

TEST_F(ViFilter, AntiAlias16TakesOnlyNeighboursWithFullCoverage)
{
    const uint32_t c = (fb_origin >> 1) + centre;
    const uint16_t bright = rgba5551(31, 31, 31);
    // Upper left and upper right bright; the upper right lacks hidden bits.
    rdram_write16_hidden(c + aa_order[0], bright, 3);
    rdram_write16_hidden(c + aa_order[1], bright, 2);
    rdram_write16_hidden(c + aa_order[2], rgba5551(31, 31, 31, 0), 3); // no coverage bit
    rdram_write16_hidden(c + aa_order[3], rgba5551(0, 0, 0), 3);
    vi_pixel px{0x80, 0x80, 0x80, 0};
    vi_aa_filter16(px, fb_origin, centre, fb_width, 0, 0);
    // The list is 0x80, 0xf8, 0: pmax = pmin = 0x80.
    EXPECT_EQ(px.r, 0x80);
    rdram_write16_hidden(c + aa_order[3], rgba5551(31, 31, 31), 0);
    rdram_write16_hidden(c + aa_order[4], rgba5551(0, 0, 0), 3);
    rdram_write16_hidden(c + aa_order[5], rgba5551(16, 16, 16), 3);
    px = vi_pixel{0x80, 0x80, 0x80, 0};
    vi_aa_filter16(px, fb_origin, centre, fb_width, 0, 0);
    // The list is 0x80, 0xf8, 0, 0x80: pmax 0x80, pmin 0x80.
    EXPECT_EQ(px.r, 0x80);
    // On a repeated row the lower pair is c - 2 and c + 2 again (not covered / black).
    rdram_write16_hidden(c + aa_order[4], rgba5551(31, 31, 31), 3);
    rdram_write16_hidden(c + aa_order[5], rgba5551(31, 31, 31), 3);
    px = vi_pixel{0x80, 0x80, 0x80, 0};
    vi_aa_filter16(px, fb_origin, centre, fb_width, 0, 1);
    EXPECT_EQ(px.r, 0x80);
    px = vi_pixel{0x80, 0x80, 0x80, 0};
    vi_aa_filter16(px, fb_origin, centre, fb_width, 0, 0);
    // The list is 0x80, 0xf8, 0xf8, 0xf8: pmax 0xf8, pmin 0x80: 0x80 + ((0x78 * 7 + 4) >> 3).
    EXPECT_EQ(px.r, 0x80 + ((0x78 * 7 + 4) >> 3));
}

TEST_F(ViFilter, RestoreStepsTowardsEachNeighbour)
{
    const uint32_t c = (fb_origin >> 1) + centre;
    for (int32_t dy : {-1, 0, 1})
        for (int32_t dx : {-1, 0, 1})
            rdram_write16(c + dy * int32_t(fb_width) + dx, rgba5551(20, 16, 5));
    rdram_write16(c, rgba5551(16, 16, 16));
    vi_pixel px{0x80, 0x80, 0x80, 7};
    vi_restore_filter16(px, fb_origin, centre, fb_width, 0);
    EXPECT_EQ(px.r, 0x88); // eight brighter neighbours
    EXPECT_EQ(px.g, 0x80); // eight equal ones
    EXPECT_EQ(px.b, 0x78); // eight darker ones
}

TEST_F(ViFilter, RestoreOnARepeatedRowCountsItsOwnRowTwice)
{
    const uint32_t c = (fb_origin >> 1) + centre;
    for (int32_t dx : {-1, 0, 1}) {
        rdram_write16(c - fb_width + dx, rgba5551(16, 0, 0)); // equal: 0
        rdram_write16(c + fb_width + dx, rgba5551(31, 0, 0)); // brighter, unless replaced
    }
    rdram_write16(c - 1, rgba5551(20, 0, 0));
    rdram_write16(c + 1, rgba5551(20, 0, 0));
    rdram_write16(c, rgba5551(16, 0, 0));
    vi_pixel px{0x80, 0, 0, 7};
    vi_restore_filter16(px, fb_origin, centre, fb_width, 0);
    EXPECT_EQ(px.r, 0x85);
    px = vi_pixel{0x80, 0, 0, 7};
    vi_restore_filter16(px, fb_origin, centre, fb_width, 1);
    EXPECT_EQ(px.r, 0x84); // c - 1 and c + 1 twice, the centre itself adds 0
}

TEST_F(ViFilter, Restore32ReadsTheTopFiveBitsOfEachComponent)
{
    for (int32_t dy : {-1, 0, 1})
        for (int32_t dx : {-1, 0, 1})
            put32(dy * int32_t(fb_width) + dx, 0xa7'7f'00'00u); // red 5-bit 20, green 15, blue 0
    vi_pixel px{0x80, 0x80, 0x00, 7};
    vi_restore_filter32(px, fb_origin, centre, fb_width, 0);
    EXPECT_EQ(px.r, 0x88);
    EXPECT_EQ(px.g, 0x78);
    EXPECT_EQ(px.b, 0x00); // nothing darker than 0
}

TEST_F(ViFilter, DivotTakesTheMedianUnlessAllAreFullyCovered)
{
    vi_pixel left{10, 30, 0, 7}, mid{200, 20, 0, 3}, right{20, 10, 0, 7};
    vi_pixel out = vi_divot_filter(mid, left, right);
    EXPECT_EQ(out.r, 20);
    EXPECT_EQ(out.g, 20);
    EXPECT_EQ(out.cvg, 3);
    mid.cvg = 7;
    out = vi_divot_filter(mid, left, right);
    EXPECT_EQ(out.r, 200);
}

TEST_F(ViFilter, InterpolationLerpsWithRounding)
{
    vi_pixel black{0, 0, 0, 7}, white{255, 255, 255, 7};
    uint32_t r, g, b;
    vi_interpolate(black, white, black, white, 16, 0, r, g, b);
    EXPECT_EQ(r, 128u);
    vi_interpolate(black, black, white, white, 0, 16, r, g, b);
    EXPECT_EQ(g, 128u);
    vi_interpolate(white, black, white, black, 31, 0, r, g, b);
    EXPECT_EQ(b, 8u); // 255 + ((-255 * 31 + 16) >> 5), shifted arithmetically
    vi_interpolate(black, white, white, black, 16, 16, r, g, b);
    EXPECT_EQ(r, 128u); // both rows 128, then no change
}

TEST_F(ViFilter, FetchTakesCoverageFromHiddenBitsAndFiltersByIt)
{
    const uint32_t c = (fb_origin >> 1) + centre;
    for (int32_t dy : {-1, 0, 1})
        for (int32_t dx : {-2, -1, 0, 1, 2})
            rdram_write16_hidden(c + dy * int32_t(fb_width) + dx, rgba5551(20, 20, 20), 3);
    vi_pixel px;
    rdram_write16_hidden(c, rgba5551(16, 16, 16), 3);
    vi_fetch16(px, fb_origin, centre, fb_width, true, false, 0);
    EXPECT_EQ(px.cvg, 7);
    EXPECT_EQ(px.r, 0x80); // fully covered, no restore
    vi_fetch16(px, fb_origin, centre, fb_width, true, true, 0);
    EXPECT_EQ(px.r, 0x88); // restored
    rdram_write16_hidden(c, rgba5551(16, 16, 16), 1);
    vi_fetch16(px, fb_origin, centre, fb_width, true, true, 0);
    EXPECT_EQ(px.cvg, 5);
    EXPECT_EQ(px.r, 0x88); // six covered neighbours at 0xa0: pmax 0xa0, pmin 0x80, + (0x20 * 2 + 4) >> 3
    vi_fetch16(px, fb_origin, centre, fb_width, false, false, 0);
    EXPECT_EQ(px.cvg, 7); // coverage not fetched
    EXPECT_EQ(px.r, 0x80);
}

TEST_F(ViFilter, FetchPastTheEndOfRdramReadsBlackWithoutCoverage)
{
    vi_pixel px;
    vi_fetch16(px, 0, 0x400000, fb_width, true, false, 0); // halfword 0x400000: past 8 MiB
    EXPECT_EQ(px.cvg, 0);
    EXPECT_EQ(px.r, 0);
    rdram_write32(0, 0xffffffe0u);
    vi_fetch32(px, 0, 0x400000, fb_width, true, false, 0); // masks to word 0
    EXPECT_EQ(px.r, 0xff);
    EXPECT_EQ(px.cvg, 7);
}

// The restore filter of a whole run, of both sizes, is the per-pixel one on every pixel that
// needs it and leaves the others: random memory, every row-repeat state, runs that start at column -1
// (index 0xffffffff), that wrap at the top of the index space, and near the end
// of RDRAM; and with the rows that the runs before kept, among them shorter
// runs from the same start.
TEST_F(ViFilter, RestoreOfARunIsTheRestoreOfEachPixel)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (uint32_t w = 0; w < 0x200000; w++)
        rdram_write32(w, next() * 2654435761u);
    struct run_case {
        uint32_t origin, first, count, width;
    };
    const run_case cases[] = {
        {0x200000, 0, 30, 64},          {0x200000, 0, 64, 64},           {0x200000, 0xffffffffu, 66, 64},
        {0x200000, 640, 321, 320},
        {0x100000, 5, 1, 3},            {0x7ffc00, 100, 300, 320},       {0x200000, 0xfffff0u, 40, 64},
        {0x000000, 0, 200, 640},        {0x300002, 77, 500, 1024},       {0x100000, 3, 4096, 4096},
    };
    auto rows = std::make_unique<vi_restore_rows>();
    // 32-bit runs at twice the origin: the same pixel indices as the 16-bit run just before.
    for (const run_case& table_case : cases)
        for (uint32_t state = 0; state < 3; state++)
            for (const bool is32 : {false, true}) {
                run_case c = table_case;
                if (is32)
                    c.origin = (c.origin << 1) & 0xffffff;
                SCOPED_TRACE(::testing::Message() << (is32 ? "32-bit" : "16-bit") << " origin " << c.origin
                                                  << " first " << c.first << " count " << c.count << " width "
                                                  << c.width << " state " << state);
                auto restore_run = is32 ? vi_restore_run32 : vi_restore_run16;
                auto restore_each = is32 ? vi_restore_filter32 : vi_restore_filter16;
                std::vector<vi_pixel> run(c.count), each(c.count);
                std::vector<uint8_t> need(c.count);
                // The pixels to restore as fetched, the others anything (and left alone).
                for (uint32_t k = 0; k < c.count; k++) {
                    const uint32_t v = next();
                    need[k] = next() % 4 != 0;
                    if (!need[k])
                        run[k] = each[k] = vi_pixel{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
                    else if (is32)
                        vi_fetch<true, false>(run[k], c.origin, c.first + k, c.width, false, false, state);
                    else
                        vi_fetch<false, false>(run[k], c.origin, c.first + k, c.width, false, false, state);
                    each[k] = run[k];
                }
                std::vector<vi_pixel> kept_rows_run = run;
                restore_run(run.data(), need.data(), c.origin, c.first, c.count, c.width, state, nullptr);
                // With rows kept from the runs before (the same rows in other states,
                // the same indices in the other size, others not).
                restore_run(kept_rows_run.data(), need.data(), c.origin, c.first, c.count, c.width, state,
                            rows.get());
                for (uint32_t k = 0; k < c.count; k++)
                    if (need[k])
                        restore_each(each[k], c.origin, c.first + k, c.width, state);
                for (uint32_t k = 0; k < c.count; k++) {
                    ASSERT_EQ(run[k].r, each[k].r) << "pixel " << k;
                    ASSERT_EQ(run[k].g, each[k].g) << "pixel " << k;
                    ASSERT_EQ(run[k].b, each[k].b) << "pixel " << k;
                    ASSERT_EQ(run[k].cvg, each[k].cvg) << "pixel " << k;
                    ASSERT_EQ(kept_rows_run[k].r, each[k].r) << "pixel " << k;
                    ASSERT_EQ(kept_rows_run[k].g, each[k].g) << "pixel " << k;
                    ASSERT_EQ(kept_rows_run[k].b, each[k].b) << "pixel " << k;
                }
            }
}

// The bulk fetch of a row is the per-pixel fetch of each of its pixels, both sizes:
// random colours and hidden bits (so that many pixels are partly covered and
// go through the anti-alias filter), runs of either parity, at the end of
// RDRAM, past it and at the index space's wrap, with and without coverage.
TEST_F(ViFilter, FetchOfARunIsTheFetchOfEachPixel)
{
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (uint32_t hw = 0; hw < 0x400000; hw++)
        rdram_write16_hidden(hw, static_cast<uint16_t>(next()), static_cast<uint8_t>(next() % 5 == 0 ? next() & 3 : 3));
    struct run_case {
        uint32_t origin, first, count, width;
    };
    const run_case cases[] = {
        {0x200000, 0, 64, 64},   {0x200000, 1, 65, 64},         {0x200002, 640, 642, 640}, {0x100000, 5, 1, 3},
        {0x7ffc00, 100, 300, 320}, {0x7ffffe, 0, 3, 320},        {0x200000, 0xfffff0u, 40, 64},
        {0x7fe000, 0, 64, 64},     {0x7ff000, 0, 600, 64},       {0x7ff800, 0, 400, 320},
        {0x000000, 0xffffffffu, 8, 640},
    };
    for (const bool is32 : {false, true})
        for (const run_case& c : cases)
            for (uint32_t flags = 0; flags < 4; flags++)
                for (uint32_t state = 0; state < 3; state++) {
                    const bool coverage_aa = flags & 1, dither = flags & 2;
                    SCOPED_TRACE(::testing::Message() << (is32 ? "32-bit" : "16-bit") << " origin " << c.origin
                                                      << " first " << c.first << " count " << c.count << " aa "
                                                      << coverage_aa << " dither " << dither << " state " << state);
                    std::vector<vi_pixel> run(c.count), each(c.count);
                    std::vector<uint8_t> need(c.count);
                    (is32 ? vi_fetch_run32 : vi_fetch_run16)(run.data(), need.data(), c.origin, c.first, c.count,
                                                             c.width, coverage_aa, dither, state);
                    for (uint32_t k = 0; k < c.count; k++) {
                        if (is32)
                            vi_fetch<true, false>(each[k], c.origin, c.first + k, c.width, coverage_aa, dither,
                                                  state);
                        else
                            vi_fetch<false, false>(each[k], c.origin, c.first + k, c.width, coverage_aa, dither,
                                                   state);
                        ASSERT_EQ(run[k].r, each[k].r) << "pixel " << k;
                        ASSERT_EQ(run[k].g, each[k].g) << "pixel " << k;
                        ASSERT_EQ(run[k].b, each[k].b) << "pixel " << k;
                        ASSERT_EQ(run[k].cvg, each[k].cvg) << "pixel " << k;
                        ASSERT_EQ(need[k] != 0, dither && each[k].cvg == 7) << "pixel " << k;
                    }
                }
}
