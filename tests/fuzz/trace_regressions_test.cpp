// Trace files that fuzz_trace once crashed on, replayed the same way with the
// normal build: each must run clean and reach exactly the fatal messages it is
// listed with. And the seed traces replayed the same way.
#include "tests/fuzz/fuzz_trace_input.h"

#include "plugin/messages.h"

#include <gtest/gtest.h>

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

struct fatal_message : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fatal messages become exceptions for the length of a test; their texts are collected.
class fatal_collector {
public:
    fatal_collector() { previous = msg_set_sink(&sink); }
    ~fatal_collector() { msg_set_sink(previous); }

    template <typename F>
    bool operator()(F&& fn)
    {
        try {
            fn();
            return true;
        } catch (const fatal_message& m) {
            reached.insert(m.what());
            return false;
        }
    }

    std::set<std::string> reached;

private:
    static inline const message_sink sink = {
        [](const char* text) -> void { throw fatal_message(text); },
        [](const char*) {},
        [](const char*) {},
    };
    const message_sink* previous = nullptr;
};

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

} // namespace
