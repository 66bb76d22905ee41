// quarnel-host's failures: one clear line and a non-zero exit status, and nothing
// left in the temporary directory whichever way it ends.
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// The scratch directory starts out empty and nothing writes absent.z64, so the path is well formed
// but names no file. Status 1 marks a run that failed, as opposed to 2 for a command line that was
// refused.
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
    // The file exists, is regular and holds 8192 bytes, so neither the not-found nor the
    // not-a-regular-file refusal applies and only its content can be the reason.
    std::ofstream(dir / "text.z64") << std::string(8192, 'x');
    host_result r = run_host({(dir / "text.z64").string()}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("quarnel-host: not an N64 ROM image"), std::string::npos) << r.output;
}

// A directory, a FIFO or a device as the ROM is refused at once, naming it.
TEST(HostFailures, RomThatIsNotARegularFile)
{
    scratch_dir dir;
    // No process ever opens the FIFO for writing. A host that opened it for reading in the
    // ordinary way would block, and run_host waits without a limit of its own, so the refusal has
    // to come before such an open.
    ASSERT_EQ(mkfifo((dir / "rom.fifo").c_str(), 0600), 0);
    const std::pair<std::string, const char*> cases[] = {
        {dir.path().string(), "a directory"},
        {(dir / "rom.fifo").string(), "a special file"},
        {"/dev/zero", "a special file"},
    };
    for (const auto& [rom, kind] : cases) {
        host_result r = run_host({rom}, dir.path());
        EXPECT_EQ(r.exit_status, 1) << rom;
        // The whole output is compared, not searched, so a second line or a stray warning fails
        // the case too.
        EXPECT_EQ(r.output, "quarnel-host: the ROM is not a regular file but " + std::string(kind) + ": " + rom + "\n");
    }
}

// Output paths are checked before anything is loaded (the missing video plugin is
// never reached); a write that fails at the end gives the system's reason.
TEST(HostFailures, OutputThatCannotBeWrittenIsNamedWithItsReason)
{
    scratch_dir dir;
    // The ROM is checked first, so that a ROM that was not built shows up as that and not as a
    // wrong message in the cases below.
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    // The parent directory is never made, so creating the file inside it fails with "No such file
    // or directory".
    const std::string absent = (dir / "absent" / "out").string();
    struct output_case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first three cases also name a plugin that does not exist: if the output path were
    // checked later, the plugin error would come out instead. /dev/full can be opened but every
    // write to it fails for lack of space, so the last three get through the early check and fail
    // only when the result is written.
    const output_case cases[] = {
        {{"--png", absent, "--gfx", (dir / "none.so").string()}, "cannot create " + absent + ": No such file or directory"},
        {{"--dump-rdram", absent, "--gfx", (dir / "none.so").string()},
         "cannot create " + absent + ": No such file or directory"},
        {{"--dump-vi", absent, "--gfx", (dir / "none.so").string()},
         "cannot create " + absent + ": No such file or directory"},
        {{"--png", "/dev/full"}, "cannot write /dev/full: No space left on device"},
        {{"--dump-rdram", "/dev/full"}, "cannot write /dev/full: No space left on device"},
        {{"--dump-vi", "/dev/full"}, "cannot write /dev/full: No space left on device"},
    };
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{own_rom_path("fill16"), "--frames", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        host_result r = run_host(args, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output, "quarnel-host: " + c.message + "\n");
        // The message after << is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(r.left_in_tmp.empty()) << r.left_in_tmp.front();
    }
    // The host must not make the missing parent directory itself to get its file written.
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

// A file that is not a plugin is named, by path or by bare name in the working directory.
TEST(HostFailures, FileThatIsNotAPlugin)
{
    scratch_dir dir;
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    std::ofstream(dir / "broken.so") << "not a library";
    // A real ROM serves as the second non-plugin: it is a valid file for the host, just not as a
    // plugin. Its bare name resolves because run_host makes this directory the working directory,
    // and the expected message still gives the full path.
    fs::copy_file(own_rom_path("fill16"), dir / "notarom.z64");
    struct plugin_case {
        std::vector<std::string> args;
        std::string message;
    };
    const plugin_case cases[] = {
        {{"--gfx", (dir / "broken.so").string()},
         "quarnel-host: cannot load the video plugin: " + (dir / "broken.so").string() +
             " is not a plugin (not a shared library)"},
        {{"--gfx", "notarom.z64"},
         "quarnel-host: cannot load the video plugin: " + (dir / "notarom.z64").string() +
             " is not a plugin (not a shared library)"},
        {{"--rsp", "broken.so"},
         "quarnel-host: cannot load the RSP plugin: " + (dir / "broken.so").string() +
             " is not a plugin (not a shared library)"},
    };
    for (const plugin_case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args{own_rom_path("fill16")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        host_result r = run_host(args, dir.path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_TRUE(r.left_in_tmp.empty()) << r.left_in_tmp.front();
    }
}

// A bare plugin name is found in the host's plugin directory, as the front end finds it.
TEST(HostPlugins, BareRspNameIsFoundInThePluginDirectory)
{
    ASSERT_TRUE(fs::exists(QUARNEL_RSP_LLE_PATH)) << "mupen64plus-rsp-z64 is not installed";
    scratch_dir dir;
    // Only the file name is passed, and the working directory holds no such file, so the run can
    // succeed only if the host looks in its plugin directory.
    host_result r = run_host({own_rom_path("fill16"), "--frames", "3", "--rsp",
                              fs::path(QUARNEL_RSP_LLE_PATH).filename().string()},
                             dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.output;

    host_result missing = run_host({own_rom_path("fill16"), "--rsp", "mupen64plus-rsp-absent.so"}, dir.path());
    EXPECT_EQ(missing.exit_status, 1);
    // The text is matched up to "looked in" because the directory that follows depends on the
    // installation.
    EXPECT_NE(missing.output.find("quarnel-host: RSP plugin not found: mupen64plus-rsp-absent.so (looked in "),
              std::string::npos)
        << missing.output;
}

// Failures after the temporary directory exists remove it too.
TEST(HostFailures, OutputThatCannotBeWrittenLeavesNothingBehind)
{
    scratch_dir dir;
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    host_result r =
        run_host({own_rom_path("fill16"), "--frames", "2", "--png", (dir / "absent" / "p.png").string()}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("quarnel-host: cannot create"), std::string::npos) << r.output;
    EXPECT_TRUE(r.left_in_tmp.empty()) << r.left_in_tmp.front();
}

// A terminating signal ends the run as that signal, with the temporary directory removed.
TEST(HostFailures, SignalLeavesNothingBehind)
{
    scratch_dir dir;
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        // A million frames keep the host busy until the signal arrives, and the 120 second timeout
        // ends it if the signal has no effect, so wait_host cannot hang for good.
        pid_t pid = start_host({own_rom_path("fill16"), "--frames", "1000000", "--timeout", "120"}, dir.path());
        ASSERT_GT(pid, 0);
        // Wait until the host has made its directory (bounded: it does so within its first steps).
        bool made = false;
        // At most 2000 waits of 5 ms, about 10 seconds in all. Signalling earlier could end the
        // host before it has anything to remove, and the test would then prove nothing.
        for (int i = 0; i < 2000 && !made; i++) {
            std::error_code ec;
            // On an error is_empty returns false, which would read as "made", so the error code is
            // tested as well, after the call has set it.
            made = !fs::is_empty(host_tmp_dir(dir.path()), ec) && !ec;
            if (!made)
                usleep(5000);
        }
        // This expectation does not stop the test: the child must still be signalled and waited
        // for below, or it would go on running after the test.
        EXPECT_TRUE(made);
        kill(pid, signal_number);
        host_result r = wait_host(pid, dir.path());
        // wait_host sets signal_number only for a process killed by a signal. A host that cleaned
        // up and then called exit would leave 0 here and fail.
        EXPECT_EQ(r.signal_number, signal_number) << r.output;
        EXPECT_TRUE(r.left_in_tmp.empty()) << r.left_in_tmp.front();
    }
}

TEST(HostFailures, Timeout)
{
    scratch_dir dir;
    ASSERT_TRUE(fs::exists(own_rom_path("fill16")));
    // A million frames cannot be done in two seconds, so the timeout is what ends the run.
    host_result r = run_host({own_rom_path("fill16"), "--frames", "1000000", "--timeout", "2"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("quarnel-host: timeout after 2 s"), std::string::npos) << r.output;
}

// Every invalid command-line value is refused with exit status 2, the reason and the usage.
TEST(HostFailures, InvalidCommandLineIsRefusedWithTheUsage)
{
    scratch_dir dir;
    struct usage_case {
        std::vector<std::string> args;
        const char* message;
    };
    // No rom.z64 exists in the scratch directory, so status 2 also shows that the arguments are
    // judged before the ROM is looked for. The numbers sit just past their limits where that
    // matters: 65 workers against 64, and a screenshot at frame 6 of 5.
    const usage_case cases[] = {
        {{"rom.z64", "--frobnicate"}, "quarnel-host: unknown option: --frobnicate"},
        {{"rom.z64", "--vi-mode", "7"}, "quarnel-host: --vi-mode needs a number from 0 to 3, not \"7\""},
        {{"rom.z64", "--workers", "65"}, "quarnel-host: --workers needs a number from 0 to 64, not \"65\""},
        {{"rom.z64", "--workers", "-1"}, "quarnel-host: --workers needs a number from 0 to 64, not \"-1\""},
        {{"rom.z64", "--frames", "x"}, "quarnel-host: --frames needs a number from 1 to 1000000, not \"x\""},
        {{"rom.z64", "--frames", "5", "--screenshot-at", "6"}, "quarnel-host: --screenshot-at is after the last frame"},
        {{"rom.z64", "--rss-every", "0"}, "quarnel-host: --rss-every needs a number from 1 to 1000000, not \"0\""},
        {{"rom.z64", "--set", "Video-Quarnel=1"}, "quarnel-host: --set needs Section[Name]=Value, not: Video-Quarnel=1"},
        {{"rom.z64", "--png"}, "quarnel-host: missing value for: --png"},
    };
    for (const usage_case& c : cases) {
        SCOPED_TRACE(c.message);
        host_result r = run_host(c.args, dir.path());
        EXPECT_EQ(r.exit_status, 2);
        // Searching backwards from position 0 can match only at the very start, so the reason has
        // to be the first thing printed, with the usage on a later line.
        EXPECT_EQ(r.output.rfind(c.message, 0), 0u) << r.output;
        EXPECT_NE(r.output.find("\nusage: quarnel-host ROM"), std::string::npos) << r.output;
    }
}

} // namespace
