// quarnel-bench: the rendering benchmark. Records the workload traces with the
// project's own scenes (or takes them from a directory), plays each of them
// repeatedly at several worker counts and prints the fastest plays against the
// console's RDP time for the same pixels.
#include "tools/quarnel-bench/bench_run.h"
#include "tools/quarnel-bench/peak_memory.h"
#include "tools/quarnel-bench/play_measurement.h"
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

const char* usage_text =
    "usage: quarnel-bench [--traces DIR] [--repeat K] [--workers LIST]\n"
    "       quarnel-bench --write-traces DIR\n"
    "  --write-traces DIR  record heavy.dpt, fill_copy.dpt and vi.dpt into DIR and stop\n"
    "  --traces DIR        play the traces in DIR (default: record them into a temporary directory);\n"
    "                      demo.dpt comes from DIR when it is there, else from the repository\n"
    "  --repeat K          timed plays per workload and worker count, the fastest counts (default 5)\n"
    "  --workers LIST      comma-separated worker counts (default 1,2,4,8)\n";

[[noreturn]] void usage_error(const std::string& text)
{
    std::fprintf(stderr, "quarnel-bench: %s\n%s", text.c_str(), usage_text);
    std::exit(2);
}

bool parse_count(const std::string& text, uint32_t max, uint32_t& out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v == 0 || v > max)
        return false;
    out = uint32_t(v);
    return true;
}

std::vector<uint32_t> parse_workers(const std::string& text)
{
    std::vector<uint32_t> out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        uint32_t n = 0;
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
    std::printf("%llu\n", static_cast<unsigned long long>(peak_resident_kib()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench_settings settings;
    std::string write_dir, peak_trace;
    bool workers_given = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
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
        } else if (a == "--workers") {
            settings.workers = parse_workers(value());
            workers_given = true;
        } else if (a == "--peak-rss")
            peak_trace = value();
        else if (a == "-h" || a == "--help") {
            std::fputs(usage_text, stdout);
            return 0;
        } else
            usage_error("unknown argument " + a);
    }

    if (!peak_trace.empty()) {
        if (!workers_given || settings.workers.size() != 1)
            usage_error("--peak-rss takes one worker count");
        return peak_rss_play(peak_trace, settings.workers[0]);
    }

    std::string error;
    if (!write_dir.empty()) {
        std::error_code ec;
        fs::create_directories(write_dir, ec);
        if (ec || !write_workload_traces(write_dir, error)) {
            std::fprintf(stderr, "quarnel-bench: %s\n", ec ? (write_dir + ": " + ec.message()).c_str() : error.c_str());
            return 1;
        }
        return 0;
    }

    std::string temporary;
    if (settings.traces_dir.empty()) {
        std::string dir_template = (fs::temp_directory_path() / "quarnel-bench-XXXXXX").string();
        if (!mkdtemp(dir_template.data())) {
            std::fprintf(stderr, "quarnel-bench: cannot create a temporary directory\n");
            return 1;
        }
        temporary = settings.traces_dir = dir_template;
        if (!write_workload_traces(temporary, error)) {
            std::fprintf(stderr, "quarnel-bench: %s\n", error.c_str());
            std::error_code ec;
            fs::remove_all(temporary, ec);
            return 1;
        }
    }
    settings.self = self_path(argv[0]);
    const int status = run_benchmark(settings);
    if (!temporary.empty()) {
        std::error_code ec;
        fs::remove_all(temporary, ec);
    }
    return status;
}
