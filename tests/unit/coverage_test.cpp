#include "rdp/pipeline/coverage.h"

#include "rdp/pipeline/depth.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

class Coverage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { depth_build_tables(); }
    void SetUp() override { st = std::make_unique<rdp_state>(); }

    std::unique_ptr<rdp_state> st;
};

// The mask of pixel p from the sample rule: column c of sub-line j is covered
// when lx <= 8p + 2c < rx (columns 0, 2 on even sub-lines, 1, 3 on odd ones).
uint8_t expected_mask(const int32_t (&lx)[4], const int32_t (&rx)[4], const int32_t (&invalid)[4], int32_t p)
{
    static constexpr int bit_of[4][4] = {{7, -1, 5, -1}, {-1, 6, -1, 4}, {3, -1, 1, -1}, {-1, 2, -1, 0}};
    uint8_t m = 0;
    for (int j = 0; j < 4; j++) {
        if (invalid[j])
            continue;
        for (int c = 0; c < 4; c++) {
            int32_t pos = 8 * p + 2 * c;
            if (bit_of[j][c] >= 0 && lx[j] <= pos && pos < rx[j])
                m |= static_cast<uint8_t>(1 << bit_of[j][c]);
        }
    }
    return m;
}

TEST_F(Coverage, LookupEntries)
{
    struct row {
        uint32_t mask;
        coverage_entry e;
    } rows[] = {
        {0xff, {8, 1, 0, 0}},
        {0x00, {0, 0, 0, 0}},
        {0x05, {2, 0, 1, 3}}, // sub-line 3 only: columns 1 and 3
        {0x50, {2, 0, 1, 1}}, // sub-line 1 only
        {0x11, {2, 0, 3, 1}}, // column 3 of the odd sub-lines
        {0x2a, {3, 0, 2, 0}},
        {0x80, {1, 1, 0, 0}},
    };
    // The renderers' constant for a fully covered pixel is the table's entry.
    EXPECT_EQ(full_coverage_entry.count, coverage_lut[0xff].count);
    EXPECT_EQ(full_coverage_entry.top_left, coverage_lut[0xff].top_left);
    EXPECT_EQ(full_coverage_entry.xoff, coverage_lut[0xff].xoff);
    EXPECT_EQ(full_coverage_entry.yoff, coverage_lut[0xff].yoff);
    for (const row& r : rows) {
        const coverage_entry& e = coverage_lut[r.mask];
        EXPECT_EQ(e.count, r.e.count) << std::hex << r.mask;
        EXPECT_EQ(e.top_left, r.e.top_left) << std::hex << r.mask;
        EXPECT_EQ(e.xoff, r.e.xoff) << std::hex << r.mask;
        EXPECT_EQ(e.yoff, r.e.yoff) << std::hex << r.mask;
    }
}

// Left edge at x fraction 5/8 of pixel 10 on every sub-line, right edge inside
// pixel 14 at 4/8: the left pixel keeps column 3 of the odd sub-lines only.
TEST_F(Coverage, LeftEdgeAtFiveEighths)
{
    span& sp = st->raster.span_table[7];
    sp.xstart = 10;
    sp.xend = 14;
    for (int j = 0; j < 4; j++) {
        sp.major_x[j] = 8 * 10 + 5;
        sp.minor_x[j] = 8 * 14 + 4;
    }
    compute_coverage(*st, 7, 1);
    const uint8_t* buf = st->depth.coverage_buffer;
    EXPECT_EQ(buf[10], 0x11);
    EXPECT_EQ(buf[11], 0xff);
    EXPECT_EQ(buf[13], 0xff);
    EXPECT_EQ(buf[14], 0xcc); // columns 0 and 1
    EXPECT_EQ(buf[9], 0x00);  // outside the line: untouched
    EXPECT_EQ(buf[15], 0x00);
}

// Random edges in both drawing directions against the sample rule (and the
// fully covered run against it too), with the
// line's pixel range as the walker derives it from the valid sub-lines.
TEST_F(Coverage, MasksFollowTheSampleRule)
{
    std::mt19937 rng(1234);
    int32_t runs_seen = 0;
    for (int round = 0; round < 2000; round++) {
        int32_t flip = round & 1;
        int32_t lx[4], rx[4], invalid[4];
        int32_t lo = 0xfff, hi = -1;
        for (int j = 0; j < 4; j++) {
            int32_t a = static_cast<int32_t>(rng() % 200) + 40;
            int32_t w = static_cast<int32_t>(rng() % (round < 1000 ? 12 : 60));
            lx[j] = a;
            rx[j] = a + w;
            invalid[j] = (rng() % 6) == 0;
            if (!invalid[j]) {
                lo = std::min(lo, lx[j] >> 3);
                hi = std::max(hi, rx[j] >> 3);
            }
        }
        if (hi < lo)
            continue;
        span& sp = st->raster.span_table[3];
        sp.xstart = flip ? lo : hi;
        sp.xend = flip ? hi : lo;
        for (int j = 0; j < 4; j++) {
            (flip ? sp.major_x : sp.minor_x)[j] = lx[j];
            (flip ? sp.minor_x : sp.major_x)[j] = rx[j];
            sp.subline_invalid[j] = invalid[j];
        }
        const coverage_full_run full = compute_coverage(*st, 3, flip);
        for (int32_t p = lo; p <= hi; p++)
            ASSERT_EQ(st->depth.coverage_buffer[p], expected_mask(lx, rx, invalid, p))
                << "round " << round << " pixel " << p;
        // The fully covered run lies in the line and holds whole masks only.
        if (full.lo <= full.hi) {
            ASSERT_GE(full.lo, lo) << "round " << round;
            ASSERT_LE(full.hi, hi) << "round " << round;
            runs_seen++;
        }
        for (int32_t p = full.lo; p <= full.hi; p++)
            ASSERT_EQ(expected_mask(lx, rx, invalid, p), 0xff) << "round " << round << " pixel " << p;
    }
    EXPECT_GT(runs_seen, 0);
}

TEST_F(Coverage, EmptyLineBuildsNothing)
{
    span& sp = st->raster.span_table[0];
    sp.xstart = 20;
    sp.xend = 19;
    compute_coverage(*st, 0, 1);
    for (uint8_t m : st->depth.coverage_buffer)
        ASSERT_EQ(m, 0);
}

} // namespace
