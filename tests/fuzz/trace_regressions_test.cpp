// Trace files that fuzz_trace once crashed on, replayed the same way with the
// normal build: each must run clean and reach exactly the fatal messages it is
// listed with. And the seed traces replayed the same way, and replayed with one
// worker and with several to the same RDRAM and hidden bits.
#include "tests/unit/fatal_collector.h"
#include "tests/fuzz/fuzz_inputs.h"
#include "tests/fuzz/fuzz_trace_input.h"

#include "plugin/messages.h"
#include "tools/quarnel-replay/headless_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path fuzz_dir = fs::path(__FILE__).parent_path();

std::vector<uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct trace_regression {
    const char* file;  // under tests/fuzz/regressions/
    const char* fatal; // the fatal message it reaches by design, or nullptr
};

void PrintTo(const trace_regression& r, std::ostream* os) { *os << r.file; }

const trace_regression regressions[] = {
    // A tile of format 5 drawn with two workers: the fatal texel fetch raised
    // inside a batch, and the player's closing drain ran that batch a second time
    // (raising again, inside the host's destructor).
    {"trace_fatal_inside_batch.dpt", "fetch_texel: unknown texture format 5, size 2, tilenum 0\n"},
};

class FuzzTraceRegression : public ::testing::TestWithParam<trace_regression> {};

TEST_P(FuzzTraceRegression, RunsClean)
{
    const trace_regression& r = GetParam();
    std::vector<uint8_t> input = read_file(fuzz_dir / "regressions" / r.file);
    ASSERT_FALSE(input.empty()) << r.file;
    fatal_collector guard;
    fuzz_input::run_trace(input.data(), input.size(), guard);
    std::set<std::string> expected;
    if (r.fatal)
        expected.insert(r.fatal);
    EXPECT_EQ(guard.reached, expected);
}

INSTANTIATE_TEST_SUITE_P(Files, FuzzTraceRegression, ::testing::ValuesIn(regressions),
                         [](const ::testing::TestParamInfo<trace_regression>& info) {
                             std::string name = fs::path(info.param.file).stem().string();
                             return name;
                         });

TEST(FuzzTraceCorpus, SeedTracesRunClean)
{
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(fuzz_dir / "corpus" / "fuzz_trace")) {
        SCOPED_TRACE(entry.path().filename().string());
        std::vector<uint8_t> input = read_file(entry.path());
        fatal_collector guard;
        fuzz_input::run_trace(input.data(), input.size(), guard);
        EXPECT_TRUE(guard.reached.empty());
        n++;
    }
    EXPECT_GT(n, 0u);
}

// Whether any command of the trace draws on the random source, whose results
// depend on the worker count.
bool trace_uses_random_source(const dpt_trace& trace)
{
    dpt_reader reader(trace.bytes.data(), trace.bytes.size());
    dpt_error error;
    if (!reader.read_header(error))
        return false;
    dpt_record record;
    uint32_t words[44];
    while (reader.next(record, error) == dpt_reader::status::record) {
        if (record.tag != 'C')
            continue;
        for (uint32_t i = 0; i < 44; i++)
            words[i] = i < record.word_count ? dpt_le32(record.words + i * 4) : 0;
        if (fuzz_input::command_uses_random_source(words))
            return true;
    }
    return false;
}

// Equal, or the first differing byte of two replay dumps (console bytes, then
// one byte of hidden bits per halfword) and how many differ.
::testing::AssertionResult same_replay_dump(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "dump sizes " << expected.size() << " and " << actual.size();
    size_t first = expected.size(), n = 0;
    for (size_t i = 0; i < expected.size(); i++)
        if (expected[i] != actual[i] && n++ == 0)
            first = i;
    if (n == 0)
        return ::testing::AssertionSuccess();
    char where[128];
    if (first < headless_host::rdram_bytes)
        std::snprintf(where, sizeof where, "RDRAM byte 0x%06zx: expected 0x%02x, found 0x%02x", first,
                      expected[first], actual[first]);
    else
        std::snprintf(where, sizeof where, "hidden bits of the halfword at 0x%06zx: expected %u, found %u",
                      (first - headless_host::rdram_bytes) * 2, expected[first], actual[first]);
    return ::testing::AssertionFailure() << "first difference at " << where << "; " << n
                                         << " bytes of the dump differ";
}

// The seed traces and the sample scene, replayed with two, three and four
// workers, leave the memory that one worker leaves (traces that draw on the
// random source are left out).
TEST(FuzzTraceCorpusWorkers, ReplaysLeaveTheOneWorkerDump)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fuzz_dir / "corpus" / "fuzz_trace"))
        files.push_back(entry.path());
    files.push_back(fuzz_dir.parent_path().parent_path() / "samples" / "sample_scene.dpt");
    size_t compared = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        dpt_trace trace;
        dpt_error error;
        ASSERT_TRUE(dpt_check(read_file(file), trace, error)) << name << ": " << error.message;
        if (trace_uses_random_source(trace))
            continue;
        auto replay = [&trace](uint32_t workers, fatal_collector& guard) {
            replay_options options;
            options.num_workers = workers;
            options.dump_rdram = true;
            replay_result result;
            guard([&] { result = replay_play(trace, options); });
            return result;
        };
        fatal_collector single_guard;
        const replay_result single = replay(1, single_guard);
        ASSERT_EQ(single.rdram_dump.size(), size_t(rdram_dump_bytes)) << name;
        for (uint32_t workers : {2u, 3u, 4u}) {
            fatal_collector guard;
            const replay_result many = replay(workers, guard);
            EXPECT_EQ(guard.reached, single_guard.reached) << name << ": " << workers << " workers against one";
            EXPECT_EQ(many.frames, single.frames) << name << ": " << workers << " workers against one";
            EXPECT_TRUE(same_replay_dump(single.rdram_dump, many.rdram_dump))
                << name << ": " << workers << " workers against one (expected: the one-worker dump)";
        }
        compared++;
    }
    EXPECT_GE(compared, 3u);
}

} // namespace
