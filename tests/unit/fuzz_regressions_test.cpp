// Inputs that the fuzz targets once crashed on (or hung, or drew a sanitizer
// report from), run through the same code path on the fake host: each must run
// clean and reach exactly the fatal messages it is listed with. And the seed
// corpora replayed through one worker and several (CI runs this suite under
// ThreadSanitizer).
#include "fatal_collector.h"
#include "fake_host.h"

#include "plugin/messages.h"
#include "tests/fuzz/fuzz_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path fuzz_dir = fs::path(__FILE__).parent_path().parent_path() / "fuzz";

// The fake host as the fuzz inputs expect it: fresh memory and registers at
// every start, and traces kept in a private directory.
class regression_host : public fake_host {
public:
    regression_host()
    {
        char pattern[] = "/tmp/quarnel-fuzz-regression-XXXXXX";
        if (mkdtemp(pattern))
            scratch = pattern;
    }
    ~regression_host()
    {
        std::error_code ec;
        if (!scratch.empty())
            fs::remove_all(scratch, ec);
    }

    void enter_trace_directory()
    {
        home = fs::current_path();
        fs::current_path(scratch);
    }
    void leave_trace_directory() { fs::current_path(home); }
    void remove_traces()
    {
        for (const auto& entry : fs::directory_iterator(scratch))
            fs::remove(entry.path());
    }

private:
    fs::path scratch, home;
};

enum class target { commands, vi };

void run_input(target t, const std::vector<uint8_t>& input, fatal_collector& guard)
{
    regression_host host;
    auto g = [&guard](auto&& fn) { return guard(fn); };
    if (t == target::commands)
        fuzz_input::run_commands(host, input.data(), input.size(), g);
    else
        fuzz_input::run_vi(host, input.data(), input.size(), g);
}

std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct regression {
    const char* name;
    target t;
    const char* hex;     // the input, or
    const char* file;    // a file under tests/fuzz/regressions/
    const char* fatal;   // the fatal message it reaches by design, or nullptr
};

void PrintTo(const regression& r, std::ostream* os) { *os << r.name; }

// Each entry names the fault the input found; the fix lies where that fault was.
const regression regressions[] = {
    // RDRAM shared between the lines of different workers (ThreadSanitizer): a
    // one-cycle rectangle up to the scissor's right edge in a 64-pixel image; the
    // span's last pixel, read though not drawn, is the next line's first.
    {"span_end_reads_the_next_line", target::commands,
     "00 02  2f0000f0 00000000  3cffffff fffcf279  3a000000 ffffffff  36100080 00000000", nullptr, nullptr},
    // The same with an image one pixel wide under the 64-pixel scissor: every
    // line's pixels overlap the next 63 lines'.
    {"image_narrower_than_scissor", target::commands, nullptr, "commands_image_narrower_than_scissor.bin",
     nullptr},
    // A VI_V_SYNC_REG beyond the television's lines is reported as fatal by design.
    {"vi_v_sync_too_big_is_fatal", target::vi,
     "00003202 00100000 00000140 00000002 00000000 03e52239 000003ff 00000c15"
     "0c150c15 006c02ec 00230203 000e0204 00000200 00000400 00",
     nullptr, "VI_V_SYNC_REG too big"},
};

// (Every input runs on one worker and on several, so the instantiation's name
// puts the suite into CI's ThreadSanitizer run as well.)
class FuzzRegression : public ::testing::TestWithParam<regression> {};

TEST_P(FuzzRegression, RunsClean)
{
    const regression& r = GetParam();
    std::vector<uint8_t> input = r.file ? read_file(fuzz_dir / "regressions" / r.file) : from_hex(r.hex);
    ASSERT_FALSE(input.empty()) << r.name;
    fatal_collector guard;
    run_input(r.t, input, guard);
    std::set<std::string> expected;
    if (r.fatal)
        expected.insert(r.fatal);
    EXPECT_EQ(guard.reached, expected) << r.name;
}

INSTANTIATE_TEST_SUITE_P(FuzzWorkers, FuzzRegression, ::testing::ValuesIn(regressions),
                         [](const ::testing::TestParamInfo<regression>& info) { return std::string(info.param.name); });

// A fatal texel fetch inside a batch (a tile of format 5, two workers): the
// batch is spent when its run raises, so that no later drain runs it again
// (the trace player's closing drain did, raising inside a destructor).
TEST(FuzzRegressionWorkers, BatchWhoseRunRaisedIsSpent)
{
    fatal_collector guard;
    regression_host host;
    core_config config{};
    config.num_workers = 2;
    host.start(config);
    const std::vector<uint32_t> list = {
        0x3F10003F, 0x00100000, // Set_Color_Image: 16-bit, 64 wide
        0x2D000000, 0x00100080, // Set_Scissor 64 x 32
        0x2F0000F0, 0x00000000, // Set_Other_Modes: one cycle, no dither
        0x3CFFFFFF, 0xFFFCF279, // Set_Combine: texel 0 in both cycles
        0x35B00800, 0x00000000, // Set_Tile 0: format 5, 16-bit
        0x32000000, 0x0003C01C, // Set_Tile_Size 16 x 8
        0x24080040, 0x00000000, 0x00000000, 0x04000400, // Texture_Rectangle 32 x 16
        0x29000000, 0x00000000, // Sync_Full drains the batch
    };
    guard([&] { host.run_list(list, 0x300000); });
    EXPECT_EQ(guard.reached, std::set<std::string>{"fetch_texel: unknown texture format 5, size 2, tilenum 0\n"});
    EXPECT_EQ(rdp_batch_count(), 0u);
    host.stop();
}

// The seed corpora through one worker and several: every input runs through
// the pool, so ThreadSanitizer sees the workers share RDRAM, the hidden bits
// and the VI picture as a game would make them. QUARNEL_FUZZ_CORPUS names
// another corpus root (e.g. the one a long fuzzing run grew in its build tree).
void replay_corpus(target t, const char* dir)
{
    const char* other = std::getenv("QUARNEL_FUZZ_CORPUS");
    const fs::path root = other && *other ? fs::path(other) : fuzz_dir / "corpus";
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(root / dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        fatal_collector guard;
        run_input(t, read_file(entry.path()), guard);
        n++;
    }
    EXPECT_GT(n, 0u);
}

TEST(FuzzCorpusWorkers, CommandListsRunCleanOnEveryWorkerCount) { replay_corpus(target::commands, "fuzz_commands"); }

TEST(FuzzCorpusWorkers, ViRegisterSetsRunCleanOnEveryWorkerCount) { replay_corpus(target::vi, "fuzz_vi"); }

} // namespace
