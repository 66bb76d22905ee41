// A trace round trip: the demo recorded live through the host with --trace, replayed
// with quarnel-replay; the replay must draw the same framebuffer and show the same picture.
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened comes back empty, which the size checks in the test then catch.
std::vector<uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Scans the dump as pairs of name and hexadecimal value. A missing file or name gives 0, so a
// failed lookup of the width ends at the check for 320.
uint32_t vi_register(const fs::path& dump, const std::string& name)
{
    std::ifstream in(dump);
    std::string n, v;
    while (in >> n >> v)
        if (n == name)
            return static_cast<uint32_t>(std::stoul(v, nullptr, 16));
    return 0;
}

TEST(HostTrace, ReplayMatchesTheLiveRun)
{
    ASSERT_TRUE(fs::exists(own_rom_path("demo"))) << "the demo ROM was not built";
    ASSERT_TRUE(fs::exists(QUARNEL_REPLAY_PATH)) << QUARNEL_REPLAY_PATH << " was not built";
    scratch_dir dir;
    host_result live = run_host({own_rom_path("demo"), "--frames", "40", "--trace", "--dump-rdram",
                                 (dir / "live.bin").string(), "--dump-vi", (dir / "vi.txt").string()},
                                dir.path());
    ASSERT_EQ(live.exit_status, 0) << live.output;
    fs::path trace;
    // The host chooses the trace's file name, so it is found by its extension.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".dpt")
            trace = entry.path();
    ASSERT_FALSE(trace.empty()) << "no trace file was written";

    // The paths are put in single quotes so that the shell keeps one with spaces together as one
    // argument.
    std::string command = std::string("'") + QUARNEL_REPLAY_PATH + "' '" + trace.string() + "' --vi-mode 1 --frames '" +
                          (dir / "frames").string() + "' --dump-rdram '" + (dir / "replay.bin").string() +
                          "' --quiet > '" + (dir / "replay.log").string() + "' 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    // The masks keep the low 24 bits of the origin, used below as a byte offset into both dumps,
    // and the low 12 bits of the width.
    const uint32_t origin = vi_register(dir / "vi.txt", "VI_ORIGIN_REG") & 0xFFFFFF;
    const uint32_t width = vi_register(dir / "vi.txt", "VI_WIDTH_REG") & 0xFFF;
    ASSERT_EQ(width, 320u);
    // Two bytes a pixel: 153600 bytes.
    const size_t bytes = 320 * 240 * 2;
    std::vector<uint8_t> live_rdram = read_file(dir / "live.bin");
    std::vector<uint8_t> replay_rdram = read_file(dir / "replay.bin");
    ASSERT_GE(live_rdram.size(), origin + bytes);
    ASSERT_GE(replay_rdram.size(), origin + bytes);
    EXPECT_TRUE(std::equal(live_rdram.begin() + origin, live_rdram.begin() + origin + bytes,
                           replay_rdram.begin() + origin))
        << "the replay drew another framebuffer";

    // The replay's last picture, unfiltered, is the framebuffer the live run showed last.
    fs::path last;
    // Directory order is unspecified, so the greatest path is kept; the frame numbers are padded
    // with zeros, which makes the greatest name the latest frame.
    for (const auto& entry : fs::directory_iterator(dir / "frames"))
        if (entry.path().extension() == ".png" && (last.empty() || entry.path() > last))
            last = entry.path();
    ASSERT_FALSE(last.empty()) << "the replay wrote no pictures";
    rgb_picture picture;
    std::string error;
    ASSERT_TRUE(read_png(last.string(), picture, &error)) << error;
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    int64_t differing = 0;
    for (int i = 0; i < 320 * 240; i++) {
        // The dump is big-endian with five bits each of red, green and blue above one further bit.
        // For example 0xF801 gives 31, 0, 0, and its lowest bit is ignored. The PNG has eight bits
        // a channel, so just the top five of each are compared.
        uint32_t p = (live_rdram[origin + 2 * i] << 8) | live_rdram[origin + 2 * i + 1];
        const uint8_t* q = &picture.rgb[3 * i];
        if (((p >> 11) & 31) != (q[0] >> 3u) || ((p >> 6) & 31) != (q[1] >> 3u) || ((p >> 1) & 31) != (q[2] >> 3u))
            differing++;
    }
    EXPECT_EQ(differing, 0) << "pixels of " << last << " differ from the live framebuffer";
}

} // namespace
