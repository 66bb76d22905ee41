// Every tool's command line: --help prints the usage on stdout and exits 0; an
// invalid value is refused with the reason and the usage on stderr and exit status 2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// exit_status keeps -1 when the temporary directory or the fork fails, or when a signal ends the
// tool. Neither test expects -1, so such a run fails.
struct tool_run {
    int exit_status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, just like a stream the tool left unused.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts the tool in a new, empty directory, so relative arguments such as rom.z64 name nothing
// that exists there. The two streams go to files rather than pipes, so the parent can wait first
// and read afterwards without a full pipe blocking the tool.
tool_run run_tool(const std::string& tool, const std::vector<std::string>& args)
{
    char dir_template[] = "/tmp/quarnel-tool-test.XXXXXX";
    tool_run r;
    if (!mkdtemp(dir_template))
        return r;
    const std::string dir = dir_template, out = dir + "/out", err = dir + "/err";
    // The child changes directory before execv, so a relative QUARNEL_TOOL_DIR would be looked up
    // in the temporary directory.
    std::vector<std::string> strings{std::string(QUARNEL_TOOL_DIR) + "/" + tool};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into these strings, so the vector must be complete before this loop and outlive
    // the execv.
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and buffered output inherited from the test process. 127
        // is neither 0 nor 2, so a tool that could not be started fails in both suites.
        if (o < 0 || e < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.exit_status = WEXITSTATUS(status);
    r.out = slurp(out);
    r.err = slurp(err);
    // rmdir removes an empty directory only, so both files go first.
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(dir.c_str());
    return r;
}

struct tool_case {
    const char* name;
    const char* tool;
    std::vector<std::string> args;
    const char* first_line; // of stderr; null for --help
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
// bytes.
void PrintTo(const tool_case& c, std::ostream* os) { *os << c.name; }

const tool_case help_cases[] = {
    {"host", "quarnel-host", {"--help"}, nullptr},
    {"replay", "quarnel-replay", {"--help"}, nullptr},
    {"make_sample", "quarnel-make-sample", {"--help"}, nullptr},
    {"plugin_info", "quarnel-plugin-info", {"--help"}, nullptr},
};

const tool_case refused_cases[] = {
    {"host_vi_mode", "quarnel-host", {"rom.z64", "--vi-mode", "7"},
     "quarnel-host: --vi-mode needs a number from 0 to 3, not \"7\""},
    {"host_workers", "quarnel-host", {"rom.z64", "--workers", "1024"},
     "quarnel-host: --workers needs a number from 0 to 64, not \"1024\""},
    {"replay_vi_mode", "quarnel-replay", {"t.dpt", "--vi-mode", "5"}, "quarnel-replay: --vi-mode takes 0, 1, 2 or 3"},
    {"replay_workers", "quarnel-replay", {"t.dpt", "--workers", "65"},
     "quarnel-replay: --workers takes a count from 0 to 64"},
    {"replay_workers_1024", "quarnel-replay", {"t.dpt", "--workers", "1024"},
     "quarnel-replay: --workers takes a count from 0 to 64"},
    {"make_sample_option", "quarnel-make-sample", {"--frobnicate"}, "quarnel-make-sample: unknown option --frobnicate"},
    {"make_sample_no_file", "quarnel-make-sample", {}, "quarnel-make-sample: no output file given"},
    {"plugin_info_option", "quarnel-plugin-info", {"--frobnicate"}, "quarnel-plugin-info: unknown option: --frobnicate"},
};

class ToolHelp : public testing::TestWithParam<tool_case> {};

TEST_P(ToolHelp, PrintsTheUsageAndExitsZero)
{
    const tool_case& c = GetParam();
    const tool_run r = run_tool(c.tool, c.args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // rfind from position 0 can match only at the start, so a result of 0 means that the output
    // begins with the usage line.
    EXPECT_EQ(r.out.rfind(std::string("usage: ") + c.tool, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolHelp, testing::ValuesIn(help_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class ToolRefuses : public testing::TestWithParam<tool_case> {};

TEST_P(ToolRefuses, InvalidValueWithExitTwoAndTheUsage)
{
    const tool_case& c = GetParam();
    const tool_run r = run_tool(c.tool, c.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    // The leading newline requires the usage to start a line of its own after the reason.
    EXPECT_NE(r.err.find(std::string("\nusage: ") + c.tool), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolRefuses, testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
