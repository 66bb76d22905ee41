// quarnel-bench: the rendering benchmark. Records the workload traces with the
// project's own scenes (or takes them from a directory), plays each of them
// repeatedly at several worker counts and prints the fastest plays against the
// console's RDP time for the same pixels. With --soak, plays the heavy trace and
// the demo ROM for many frames each and checks that resident memory stays flat.
#include "tools/quarnel-bench/bench_run.h"
#include "tools/quarnel-bench/peak_memory.h"
#include "tools/quarnel-bench/play_measurement.h"
#include "tools/quarnel-bench/soak_run.h"
#include "tools/quarnel-bench/workloads.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The options --peak-rss, --solo-play, --soak-play, --frames and --rss-every are taken by main but
// not listed here.
const char* usage_text =
    "usage: quarnel-bench [--traces DIR] [--repeat K] [--passes P] [--workers LIST]\n"
    "       quarnel-bench --write-traces DIR\n"
    "       quarnel-bench --soak FRAMES --host QUARNEL-HOST --rom DEMO.z64 [--workers N] [--traces DIR]\n"
    "  --write-traces DIR  record heavy.dpt, fill_copy.dpt and vi.dpt into DIR and stop\n"
    "  --traces DIR        play the traces in DIR (default: record them into a temporary directory);\n"
    "                      demo.dpt comes from DIR when it is there, else from the repository\n"
    "  --repeat K          timed plays per workload and worker count (default 5)\n"
    "  --passes P          passes over the trace in each play, in one open core; the fastest pass after\n"
    "                      a play's first counts, and the fastest first pass is shown beside it (default 3)\n"
    "  --workers LIST      comma-separated worker counts (default 1,2,4,8; one count, default 8, for --soak)\n"
    "  --soak FRAMES       play the heavy trace (looped) and, through QUARNEL-HOST in the real core, the\n"
    "                      demo ROM for FRAMES frames each; fails when resident memory grows after the\n"
    "                      warm-up or anything is printed on stderr\n";

// Exits with 2, where a failed load or recording gives 1. std::exit does not destroy main's
// locals, so this may only be called before recorded_traces has made its directory.
[[noreturn]] void usage_error(const std::string& text)
{
    std::fprintf(stderr, "quarnel-bench: %s\n%s", text.c_str(), usage_text);
    std::exit(2);
}

// Accepts a decimal count from 1 to max. On failure out keeps its old value, so a default stays in
// place.
bool parse_count(const std::string& text, uint32_t max, uint32_t& out)
{
    // strtoull would accept a leading minus and wrap the value round, so a text such as "-1" is
    // turned away before the conversion.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // Overflow shows in errno and trailing text in *end: "10k" stops at the k. Text without digits
    // fails too, since nothing is consumed.
    if (errno != 0 || *end != '\0' || v == 0 || v > max)
        return false;
    out = uint32_t(v);
    return true;
}

// Keeps the order and any duplicates: "1,2,8" gives {1, 2, 8}. An empty item, as in "1,,2" or
// after a trailing comma, reaches parse_count as empty text and ends in usage_error.
std::vector<uint32_t> parse_workers(const std::string& text)
{
    std::vector<uint32_t> out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        uint32_t n = 0;
        // For the last item comma is npos; the huge length that results is cut by substr to the
        // end of the text.
        if (!parse_count(text.substr(start, comma - start), 1024, n))
            usage_error("--workers takes worker counts from 1 to 1024 separated by commas");
        out.push_back(n);
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

std::string self_path(const char* argv0)
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        return std::string(buffer, size_t(n));
    return fs::absolute(argv0).string();
}

// One play in this process, then its peak resident memory in KiB on stdout.
int peak_rss_play(const std::string& path, uint32_t workers)
{
    dpt_trace trace;
    dpt_error error;
    if (!dpt_load(path, trace, error)) {
        std::fprintf(stderr, "quarnel-bench: %s: %s\n", path.c_str(), error.message.c_str());
        return 1;
    }
    play_timed(trace, workers);
    // Standard output must hold this number alone: peak_resident_kib_of_play parses it from the
    // child's output. Errors go to stderr for that reason.
    std::printf("%llu\n", static_cast<unsigned long long>(peak_resident_kib()));
    return 0;
}

// Records the workload traces into a temporary directory that lives as long as it does.
struct recorded_traces {
    // Empty until mkdtemp succeeds, which tells the destructor whether there is a directory to
    // remove.
    std::string dir;
    bool record(std::string& error)
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable string.
        std::string dir_template = (fs::temp_directory_path() / "quarnel-bench-XXXXXX").string();
        if (!mkdtemp(dir_template.data())) {
            error = "cannot create a temporary directory";
            return false;
        }
        // Set before the traces are written, so that a recording that fails halfway is still
        // cleaned up.
        dir = dir_template;
        return write_workload_traces(dir, error);
    }
    ~recorded_traces()
    {
        // With an error_code remove_all reports failure without a filesystem exception, which must
        // not leave a destructor; the result is ignored.
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

} // namespace

// Reads every argument first and then picks one job. The single plays (--peak-rss, --solo-play,
// --soak-play) come first and return before anything is recorded, then --write-traces. Only the
// soak run and the benchmark go on to need a trace directory and the path of this program.
int main(int argc, char** argv)
{
    bench_settings settings;
    soak_settings soak;
    std::string write_dir, peak_trace, soak_trace, solo_trace;
    bool workers_given = false, soak_given = false, frames_given = false;
    // 0 means not given, since parse_count never yields it.
    uint32_t rss_every = 0;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // Advances i past the value, so the loop does not read it as an option. The next argument
        // is taken whatever it looks like, even if it starts with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--write-traces")
            write_dir = value();
        else if (a == "--traces")
            settings.traces_dir = value();
        else if (a == "--repeat") {
            if (!parse_count(value(), 1000000, settings.repeat))
                usage_error("--repeat takes a count of at least 1");
        } else if (a == "--passes") {
            if (!parse_count(value(), 1000000, settings.passes))
                usage_error("--passes takes a count of at least 1");
        } else if (a == "--workers") {
            settings.workers = parse_workers(value());
            workers_given = true;
        } else if (a == "--peak-rss")
            peak_trace = value();
        else if (a == "--soak") {
            if (!parse_count(value(), 100000000, soak.frames) || soak.frames < 20)
                usage_error("--soak takes a frame count of at least 20");
            soak_given = true;
        } else if (a == "--host")
            soak.host = value();
        else if (a == "--rom")
            soak.rom = value();
        else if (a == "--solo-play")
            solo_trace = value();
        else if (a == "--soak-play")
            soak_trace = value();
        else if (a == "--frames") {
            if (!parse_count(value(), 100000000, soak.frames))
                usage_error("--frames takes a count of at least 1");
            frames_given = true;
        } else if (a == "--rss-every") {
            if (!parse_count(value(), 100000000, rss_every))
                usage_error("--rss-every takes a count of at least 1");
        } else if (a == "-h" || a == "--help") {
            std::fputs(usage_text, stdout);
            return 0;
        } else
            usage_error("unknown argument " + a);
    }

    // Checked after the loop so that the options may come in any order.
    if (soak_given) {
        if (workers_given && settings.workers.size() != 1)
            usage_error("--soak takes one worker count");
        if (soak.host.empty() || soak.rom.empty())
            usage_error("--soak needs --host and --rom");
    }
    if (!peak_trace.empty()) {
        if (!workers_given || settings.workers.size() != 1)
            usage_error("--peak-rss takes one worker count");
        return peak_rss_play(peak_trace, settings.workers[0]);
    }
    if (!solo_trace.empty())
        return solo_play(solo_trace, settings.repeat, settings.passes);
    if (!soak_trace.empty()) {
        if (!workers_given || settings.workers.size() != 1 || !frames_given || rss_every == 0)
            usage_error("--soak-play takes --frames, one worker count and --rss-every");
        return soak_play(soak_trace, soak.frames, settings.workers[0], rss_every);
    }

    std::string error;
    if (!write_dir.empty()) {
        std::error_code ec;
        fs::create_directories(write_dir, ec);
        // When the directory could not be made, ec is tested first and no trace is written. The
        // joined message is a temporary that lives until fprintf has returned.
        if (ec || !write_workload_traces(write_dir, error)) {
            std::fprintf(stderr, "quarnel-bench: %s\n", ec ? (write_dir + ": " + ec.message()).c_str() : error.c_str());
            return 1;
        }
        return 0;
    }

    // Declared at this level so the directory outlasts the run below and goes when main returns.
    // With --traces nothing is recorded and the destructor has nothing to do.
    recorded_traces temporary;
    if (settings.traces_dir.empty()) {
        if (!temporary.record(error)) {
            std::fprintf(stderr, "quarnel-bench: %s\n", error.c_str());
            return 1;
        }
        settings.traces_dir = temporary.dir;
    }
    settings.self = self_path(argv[0]);
    if (soak_given) {
        // The settings' own worker list is for the benchmark, so without --workers the soak run
        // takes 8 and not that list's first entry.
        soak.workers = workers_given ? settings.workers[0] : 8;
        soak.heavy_trace = workload_trace_path(bench_workloads().front(), settings.traces_dir);
        soak.self = settings.self;
        return run_soak(soak);
    }
    return run_benchmark(settings);
}
