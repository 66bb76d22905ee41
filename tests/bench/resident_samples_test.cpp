// The soak run's reading of resident memory samples and its decision whether they stay flat.
#include "tools/quarnel-bench/resident_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(resident_samples, reads_the_sample_lines_among_others_and_refuses_a_broken_one)
{
    std::vector<resident_sample> samples;
    std::string bad;
    // The text ends without a newline, so the last sample must be read without one. The line
    // "something else" is skipped and is no error.
    ASSERT_TRUE(parse_resident_samples("rss 500 24100\nsomething else\nrss 1000 24164\nrss 1500 4294967296", samples,
                                       bad));
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[1].frame, 1000u);
    EXPECT_EQ(samples[1].kib, 24164u);
    // 4294967296 is 2^32, one more than 32 bits can hold, so sizes need a wider type.
    EXPECT_EQ(samples[2].kib, 4294967296u);

    // Each line starts with rss but breaks the form: no size, letters after the size, a signed
    // frame, a frame of 2^32 (refused although the same number is a valid size), and a doubled
    // space.
    for (const char* broken : {"rss 500", "rss 500 24x", "rss -5 100", "rss 4294967296 100", "rss 500  100"}) {
        samples.clear();
        bad.clear();
        EXPECT_FALSE(parse_resident_samples(std::string("rss 1 1\n") + broken + "\n", samples, bad)) << broken;
        EXPECT_EQ(bad, broken);
    }
}

TEST(resident_samples, flat_means_no_sample_after_the_warm_up_above_the_first_by_more_than_the_margin)
{
    // Warm-up 1000 frames, last frame 2500, margin 2048 KiB.
    struct case_ {
        const char* what;
        std::vector<resident_sample> samples;
        bool complete, flat;
        // start is the first sample from frame 1000 on, last the one at frame 2500 and max the
        // highest from start on; a value without a sample is 0.
        uint64_t start, last, max;
    };
    const std::vector<case_> cases = {
        {"steady", {{500, 100}, {1000, 20000}, {1500, 20000}, {2000, 20100}, {2500, 20000}}, true, true, 20000, 20000,
         20100},
        {"growth during the warm-up counts for nothing", {{500, 1000}, {1000, 20000}, {2500, 20000}}, true, true, 20000,
         20000, 20000},
        {"exactly the margin", {{1000, 20000}, {2500, 22048}}, true, true, 20000, 22048, 22048},
        {"one KiB over the margin at the end", {{1000, 20000}, {2000, 21000}, {2500, 22049}}, true, false, 20000, 22049,
         22049},
        {"a peak over the margin that falls back", {{1000, 20000}, {1500, 23000}, {2500, 20000}}, true, false, 20000,
         20000, 23000},
        {"shrinking is flat", {{1000, 20000}, {2500, 15000}}, true, true, 20000, 15000, 20000},
        {"the run ended early", {{1000, 20000}, {2000, 20000}}, false, false, 20000, 0, 20000},
        {"no sample after the warm-up", {{500, 20000}, {999, 20000}}, false, false, 0, 0, 0},
        {"no samples", {}, false, false, 0, 0, 0},
    };
    // The margin itself still passes: 22048 - 20000 = 2048 is flat, 2049 is not.
    for (const case_& c : cases) {
        const resident_verdict v = judge_resident_samples(c.samples, 1000, 2500, 2048);
        EXPECT_EQ(v.complete, c.complete) << c.what;
        EXPECT_EQ(v.flat, c.flat) << c.what;
        EXPECT_EQ(v.start_kib, c.start) << c.what;
        EXPECT_EQ(v.last_kib, c.last) << c.what;
        EXPECT_EQ(v.max_kib, c.max) << c.what;
        // Growth runs to the peak, not to the last sample: the peak of 23000 gives 3000 although
        // that run ends at 20000.
        EXPECT_EQ(v.growth_kib, int64_t(c.max) - int64_t(c.start)) << c.what;
    }
}

} // namespace
