// quarnel-host's failures: one clear line and a non-zero exit status.
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(HostFailures, MissingRom)
{
    scratch_dir dir;
    host_result r = run_host({(dir / "absent.z64").string()}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("quarnel-host: ROM not found"), std::string::npos) << r.output;
}

TEST(HostFailures, NotAnN64Image)
{
    scratch_dir dir;
    std::ofstream(dir / "text.z64") << std::string(8192, 'x');
    host_result r = run_host({(dir / "text.z64").string()}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("quarnel-host: not an N64 ROM image"), std::string::npos) << r.output;
}

TEST(HostFailures, PluginThatDoesNotLoad)
{
    scratch_dir dir;
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    std::ofstream(dir / "broken.so") << "not a library";
    host_result r = run_host({own_rom_path("fill16"), "--gfx", (dir / "broken.so").string()}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("quarnel-host: cannot load the video plugin"), std::string::npos) << r.output;
}

TEST(HostFailures, Timeout)
{
    scratch_dir dir;
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    host_result r = run_host({own_rom_path("fill16"), "--frames", "1000000", "--timeout", "2"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("quarnel-host: timeout after 2 s"), std::string::npos) << r.output;
}

TEST(HostFailures, UnknownOption)
{
    scratch_dir dir;
    host_result r = run_host({"rom.z64", "--frobnicate"}, dir.path());
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.output.find("quarnel-host: unknown option: --frobnicate"), std::string::npos) << r.output;
}

} // namespace
