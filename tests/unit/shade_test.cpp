// The shade of four components at once against one component after another:
// random accumulators and corrections (including results beyond 0..255 on
// either side, where the 9-bit bus saturates or wraps), every coverage mask,
// and accumulators stepped along a line.
#include "rdp/pipeline/coverage.h"
#include "rdp/pipeline/depth.h"
#include "rdp/pipeline/shade.h"

#include <gtest/gtest.h>

namespace {

// Checks that shade_quad, which steps and corrects four colour components together, gives the same
// values as shade_at_pixel applied to each component alone. Each trial draws random corrections,
// steps and start values from a fixed seed, then walks 24 pixels. The test keeps its own
// accumulators beside those inside shade_quad, and both must advance once per pixel, after the
// comparison. The coverage and combiner tables have to be built before the first lookup.
struct lcg {
    uint32_t state;
    uint32_t next()
    {
        // The low bits of such a generator repeat after short periods, and range() takes a
        // remainder that depends on them, so the shift folds higher bits in.
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 13);
    }
    // Both ends are included: range(8, 26) takes next() % 19 and adds 8.
    int32_t range(int32_t lo, int32_t hi) { return lo + int32_t(next() % uint32_t(hi - lo + 1)); }
};

TEST(Shade, FourComponentsAsOneAfterAnother)
{
    depth_build_tables();
    combiner_build_tables();
    lcg r{7};
    for (int32_t trial = 0; trial < 400; trial++) {
        primitive_deltas pd{};
        // Corrections are 13-bit signed; derivatives small or large.
        int32_t* corrections[8] = {&pd.corr_drdx, &pd.corr_dgdx, &pd.corr_dbdx, &pd.corr_dadx,
                                   &pd.corr_drdy, &pd.corr_dgdy, &pd.corr_dbdy, &pd.corr_dady};
        for (int32_t* c : corrections)
            *c = r.range(-0x1000, 0xfff);
        // Choosing the bit count first makes small steps as likely as large ones, from at most 256
        // up to at most 1 << 26 in size.
        const int32_t bits = r.range(8, 26);
        int32_t step[4], acc[4];
        for (int32_t c = 0; c < 4; c++) {
            step[c] = r.range(-(1 << bits), 1 << bits);
            acc[c] = int32_t(r.next());
        }
        shade_quad shade(pd, step[0], step[1], step[2], step[3]);
        shade.start(acc[0], acc[1], acc[2], acc[3]);
        for (int32_t px = 0; px < 24; px++) {
            // The first two pixels of each trial pin the extremes, no coverage and full coverage;
            // the others take random masks.
            const uint32_t mask = px < 2 ? (px ? 0xffu : 0u) : r.next() & 0xff;
            const coverage_entry& ce = coverage_lut[mask];
            color got{};
            shade.at(ce, got);
            const int32_t dcx[4] = {pd.corr_drdx, pd.corr_dgdx, pd.corr_dbdx, pd.corr_dadx};
            const int32_t dcy[4] = {pd.corr_drdy, pd.corr_dgdy, pd.corr_dbdy, pd.corr_dady};
            const int32_t want[4] = {
                shade_at_pixel(acc[0], ce.count, ce.xoff, ce.yoff, dcx[0], dcy[0]),
                shade_at_pixel(acc[1], ce.count, ce.xoff, ce.yoff, dcx[1], dcy[1]),
                shade_at_pixel(acc[2], ce.count, ce.xoff, ce.yoff, dcx[2], dcy[2]),
                shade_at_pixel(acc[3], ce.count, ce.xoff, ce.yoff, dcx[3], dcy[3]),
            };
            ASSERT_EQ(got.r, want[0]) << "trial " << trial << ", pixel " << px << ", mask " << mask;
            ASSERT_EQ(got.g, want[1]) << "trial " << trial << ", pixel " << px << ", mask " << mask;
            ASSERT_EQ(got.b, want[2]) << "trial " << trial << ", pixel " << px << ", mask " << mask;
            ASSERT_EQ(got.a, want[3]) << "trial " << trial << ", pixel " << px << ", mask " << mask;
            shade.next();
            // The addition is unsigned because the accumulators start anywhere in 32 bits and may
            // wrap, which would be undefined in signed arithmetic.
            for (int32_t c = 0; c < 4; c++)
                acc[c] = int32_t(uint32_t(acc[c]) + uint32_t(step[c]));
        }
    }
}

} // namespace
