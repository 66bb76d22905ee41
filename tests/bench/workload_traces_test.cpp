// The benchmark's recorded workloads: each scene's trace plays to the same
// RDRAM, pictures and pixel counts with one worker and with three, and draws the
// pixel classes it is meant to measure.
#include "tools/quarnel-bench/bench_scenes.h"
#include "tools/quarnel-bench/play_measurement.h"
#include "tools/quarnel-bench/scene_recording.h"
#include "tools/quarnel-replay/trace_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class workload_trace : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string t = (fs::temp_directory_path() / "quarnel-bench-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Records the scene and plays its trace with one worker and with three.
    void record_and_play(void (*scene)(headless_host&), const char* name, checked_play& one, checked_play& three)
    {
        const std::string path = (dir / name).string();
        std::string error;
        ASSERT_TRUE(record_scene_trace(path, scene, error)) << error;
        dpt_trace trace;
        dpt_error read_error;
        ASSERT_TRUE(dpt_load(path, trace, read_error)) << read_error.message;
        one = play_checked(trace, 1);
        three = play_checked(trace, 3);
        EXPECT_FALSE(one.crashed);
        EXPECT_FALSE(three.crashed);
        EXPECT_TRUE(one.rdram == three.rdram) << name << ": the final RDRAM differs between 1 and 3 workers";
        EXPECT_EQ(one.pictures, three.pictures);
        EXPECT_EQ(one.pictures_hash, three.pictures_hash) << name << ": the pictures differ between 1 and 3 workers";
        EXPECT_TRUE(same_counters(one.counters, three.counters)) << name << ": the counts differ";
    }
};

TEST_F(workload_trace, heavy_scene_plays_alike_and_draws_every_class)
{
    checked_play one, three;
    ASSERT_NO_FATAL_FAILURE(record_and_play(heavy_scene, "heavy.dpt", one, three));
    EXPECT_EQ(one.pictures, 10u);
    const rdp_counters& c = one.counters;
    // Per frame: the depth and the colour image filled (320 x 240 each), and
    // twenty 32 x 32 sprites, all on the screen.
    EXPECT_EQ(c.fill_pixels, 10u * 2 * 320 * 240);
    EXPECT_EQ(c.copy_pixels, 10u * 20 * 32 * 32);
    // The opaque layer covers the screen and the badges come on top of it; two-cycle layers cover less.
    EXPECT_GE(c.one_cycle_pixels, 10u * (320 * 240 + 10 * 32 * 32));
    EXPECT_GE(c.two_cycle_pixels, 10u * 320 * 160);
    EXPECT_GT(c.primitives[0], 0u);
    EXPECT_GT(c.primitives[1], 0u);
    EXPECT_GE(c.loads, 10u * 25); // four layers, twenty sprites, the badge
}

TEST_F(workload_trace, fill_copy_scene_draws_fills_and_copies_only)
{
    checked_play one, three;
    ASSERT_NO_FATAL_FAILURE(record_and_play(fill_copy_scene, "fill_copy.dpt", one, three));
    const rdp_counters& c = one.counters;
    // Per frame: the background copied whole, forty sprites.
    EXPECT_EQ(c.copy_pixels, 10u * (320 * 240 + 40 * 32 * 32));
    EXPECT_GE(c.fill_pixels, 10u * 320 * 240);
    EXPECT_EQ(c.one_cycle_pixels, 0u);
    EXPECT_EQ(c.two_cycle_pixels, 0u);
}

TEST_F(workload_trace, vi_scene_shows_both_picture_sizes)
{
    checked_play one, three;
    ASSERT_NO_FATAL_FAILURE(record_and_play(vi_scene, "vi.dpt", one, three));
    EXPECT_EQ(one.pictures, 20u);
    const rdp_counters& c = one.counters;
    EXPECT_GE(c.fill_pixels, 640u * 480 + 320 * 240); // the images, drawn once
    EXPECT_EQ(c.copy_pixels + c.one_cycle_pixels + c.two_cycle_pixels, 0u);
}

} // namespace
