// The project's own ROMs through the real host, against the frozen reference pictures in
// tests/reference (reviewed by eye once, then a regression check: exact match).
// QUARNEL_UPDATE_REFERENCES=1 in the environment writes the pictures as new references.
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One row of the table behind MatchesReference. `test` names the gtest case and this run's own
// output picture, while `reference` names the expected picture, and the two differ where several
// rows must agree: demo, demo_one_worker and demo_five_workers are all held against "demo", so a
// worker count that changes one pixel fails its row.
struct own_rom_case {
    const char* test;
    const char* rom;
    int frames;
    std::vector<std::string> args;
    const char* reference;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const own_rom_case& c, std::ostream* os) { *os << c.test; }

// Rows with a --vi-mode run a ROM again but have a reference of their own. When references are
// being updated, rows that share one each write it, so the last to run decides its content.
const own_rom_case own_rom_cases[] = {
    {"fill16", "fill16", 10, {}, "fill16"},
    {"fill32", "fill32", 10, {}, "fill32"},
    {"fill16_colour_image", "fill16", 10, {"--vi-mode", "1"}, "fill16_colour_image"},
    {"textures", "textures", 10, {}, "textures"},
    {"zbuffer", "zbuffer", 10, {}, "zbuffer"},
    {"zbuffer_depth_image", "zbuffer", 10, {"--vi-mode", "2"}, "zbuffer_depth_image"},
    {"zbuffer_coverage_image", "zbuffer", 10, {"--vi-mode", "3"}, "zbuffer_coverage_image"},
    {"vi_interlaced", "vi_interlaced", 11, {}, "vi_interlaced"},
    {"vi_pal", "vi_pal", 10, {}, "vi_pal"},
    {"vi_32bit", "vi_32bit", 10, {}, "vi_32bit"},
    {"demo", "demo", 100, {}, "demo"},
    {"demo_one_worker", "demo", 100, {"--workers", "1"}, "demo"},
    {"demo_five_workers", "demo", 100, {"--workers", "5"}, "demo"},
    // Never sends Sync_Full: what a frame's list drew shows at that frame's vertical
    // interrupt, whether the commands ran at once or waited in the workers' batch.
    {"nosync", "nosync", 10, {}, "nosync"},
    {"nosync_one_worker", "nosync", 10, {"--workers", "1"}, "nosync"},
};

// Runs the host in a fresh scratch directory and reads back the picture it wrote. The checks are
// EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value. After a
// failed run control therefore still returns to the caller, which has to test the picture's width
// before relying on it.
rgb_picture run_rom(const std::string& rom, int frames, const std::vector<std::string>& extra, std::string* log)
{
    scratch_dir dir;
    std::vector<std::string> args{own_rom_path(rom), "--frames", std::to_string(frames), "--png",
                                  (dir / "picture.png").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    host_result r = run_host(args, dir.path());
    // Handed out before the exit status is looked at, so the caller has the output of a failed run
    // too.
    if (log)
        *log = r.output;
    rgb_picture picture;
    std::string error;
    EXPECT_EQ(r.exit_status, 0) << r.output;
    if (r.exit_status == 0) {
        EXPECT_TRUE(read_png((dir / "picture.png").string(), picture, &error)) << error;
    }
    return picture;
}

class OwnRom : public testing::TestWithParam<own_rom_case> {};

TEST_P(OwnRom, MatchesReference)
{
    const own_rom_case& c = GetParam();
    ASSERT_TRUE(fs::exists(own_rom_path(c.rom)))
        << own_rom_path(c.rom) << " was not built (is mips-linux-gnu-gcc installed?)";
    rgb_picture actual = run_rom(c.rom, c.frames, c.args, nullptr);
    ASSERT_GT(actual.width, 0);
    // The picture is saved before it is compared, so a mismatch leaves it behind to look at. It is
    // named after the case, not the reference; otherwise rows that share a reference would
    // overwrite each other's output.
    fs::create_directories(QUARNEL_TEST_OUTPUT_DIR);
    std::string actual_path = std::string(QUARNEL_TEST_OUTPUT_DIR) + "/" + c.test + ".png";
    ASSERT_TRUE(write_png(actual_path, actual, nullptr));
    const char* update = std::getenv("QUARNEL_UPDATE_REFERENCES");
    // Just the first character counts: "1" and "10" both update, while "0", an empty value and an
    // unset variable all compare.
    if (update && *update == '1') {
        ASSERT_TRUE(write_png(reference_path(c.reference), actual, nullptr));
        return;
    }
    rgb_picture reference;
    std::string error;
    ASSERT_TRUE(read_png(reference_path(c.reference), reference, &error))
        << error << " (the picture of this run is " << actual_path << ")";
    EXPECT_EQ(count_differences(actual, reference), 0)
        << c.test << " differs from " << reference_path(c.reference) << "; this run's picture: " << actual_path;
}

// gtest builds the test names from this, so `test` must be unique within the table and hold
// nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Host, OwnRom, testing::ValuesIn(own_rom_cases),
                         [](const testing::TestParamInfo<own_rom_case>& info) { return std::string(info.param.test); });

// Compares two live runs with each other, so it needs no reference picture and still tells
// something while the references are being rewritten.
TEST(HostDemo, SameFrameWithOneAndSeveralWorkers)
{
    ASSERT_TRUE(fs::exists(own_rom_path("demo"))) << "the demo ROM was not built";
    rgb_picture one = run_rom("demo", 60, {"--workers", "1"}, nullptr);
    rgb_picture several = run_rom("demo", 60, {"--workers", "3"}, nullptr);
    ASSERT_GT(one.width, 0);
    EXPECT_EQ(count_differences(one, several), 0);
}

TEST(HostRun, ResidentMemoryIsPrintedEveryNFramesAndAtTheLast)
{
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    scratch_dir dir;
    host_result r = run_host({own_rom_path("fill16"), "--frames", "5", "--rss-every", "2"}, dir.path());
    ASSERT_EQ(r.exit_status, 0) << r.output;
    std::istringstream lines(r.output);
    std::string line;
    std::vector<int> frames;
    while (std::getline(lines, line)) {
        int frame = 0;
        unsigned long long kib = 0;
        // Both numbers must parse for a line to count, so the host's other output is passed over.
        if (std::sscanf(line.c_str(), "rss %d %llu", &frame, &kib) == 2) {
            frames.push_back(frame);
            EXPECT_GT(kib, 1024u) << line;
        }
    }
    // Of five frames, 2 and 4 are multiples of the interval; 5 is not, and is there because it is
    // the last.
    EXPECT_EQ(frames, (std::vector<int>{2, 4, 5})) << r.output;
}

TEST(HostSettings, OutOfRangeViModeIsClampedWithAWarning)
{
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    std::string log;
    rgb_picture clamped = run_rom("fill16", 5, {"--set", "Video-Quarnel[ViMode]=9"}, &log);
    EXPECT_NE(log.find("RDP: warning: setting ViMode = 9 is out of range 0..3, using 3"), std::string::npos) << log;
    // Mode 3 is the upper limit that 9 is clamped to. Equal pictures show that the clamped value
    // is really used, not just named in the warning.
    rgb_picture coverage = run_rom("fill16", 5, {"--vi-mode", "3"}, nullptr);
    ASSERT_GT(clamped.width, 0);
    EXPECT_EQ(count_differences(clamped, coverage), 0);
}

TEST(HostSettings, NegativeWorkerCountIsClampedWithAWarning)
{
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    std::string log;
    rgb_picture picture = run_rom("fill16", 5, {"--set", "Video-Quarnel[NumWorkers]=-2"}, &log);
    EXPECT_NE(log.find("RDP: warning: setting NumWorkers = -2 is out of range 0..64, using 0"), std::string::npos)
        << log;
    // The warning is the real check here; the picture only shows that the host still ran to its
    // end with the clamped count.
    EXPECT_GT(picture.width, 0);
}

// Out-of-range picture and window settings are clamped with the same warning.
TEST(HostSettings, OutOfRangePictureSettingsAreClampedWithAWarning)
{
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    struct clamp_case {
        const char* setting;
        const char* warning;
        // Cropping leaves the window at 640 x 480, so those rows expect the usual size. The two
        // screen settings change one side each: a width of 0 becomes 1, giving 1 x 480.
        int width, height; // of the window read back
    };
    const clamp_case cases[] = {
        {"Video-Quarnel[CropOverscan]=100", "setting CropOverscan = 100 is out of range 0..64, using 64", 640, 480},
        {"Video-Quarnel[CropOverscan]=-3", "setting CropOverscan = -3 is out of range 0..64, using 0", 640, 480},
        {"Video-General[ScreenWidth]=0", "setting ScreenWidth = 0 is out of range 1..16384, using 1", 1, 480},
        {"Video-General[ScreenHeight]=20000", "setting ScreenHeight = 20000 is out of range 1..16384, using 16384",
         640, 16384},
    };
    for (const clamp_case& c : cases) {
        // The checks inside run_rom do not know the setting, so this adds it to their failure
        // messages.
        SCOPED_TRACE(c.setting);
        std::string log;
        rgb_picture picture = run_rom("fill16", 2, {"--set", c.setting}, &log);
        EXPECT_NE(log.find(std::string("RDP: warning: ") + c.warning), std::string::npos) << log;
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
}

// Makes sure that --vi-mode has a visible effect on this ROM, which the comparison of clamped
// pictures above leans on.
TEST(HostSettings, ViModeChangesThePicture)
{
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    rgb_picture filtered = run_rom("fill16", 5, {}, nullptr);
    rgb_picture colour = run_rom("fill16", 5, {"--vi-mode", "1"}, nullptr);
    ASSERT_GT(filtered.width, 0);
    EXPECT_GT(count_differences(filtered, colour), 0);
}

} // namespace
