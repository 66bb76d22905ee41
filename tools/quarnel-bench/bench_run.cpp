#include "tools/quarnel-bench/bench_run.h"

#include "tools/quarnel-bench/peak_memory.h"
#include "tools/quarnel-bench/play_measurement.h"
#include "tools/quarnel-bench/workloads.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

// The console's RDP steps fill and copy pixels four per clock, one-cycle pixels
// one per clock and two-cycle pixels one per two clocks, at 62.5 MHz.
constexpr double rdp_clock_hz = 62.5e6;

double console_seconds(const rdp_counters& c)
{
    const double clocks = double(c.fill_pixels) / 4 + double(c.copy_pixels) / 4 + double(c.one_cycle_pixels) +
                          2 * double(c.two_cycle_pixels);
    return clocks / rdp_clock_hz;
}

uint32_t available_cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return uint32_t(CPU_COUNT(&set));
    return uint32_t(sysconf(_SC_NPROCESSORS_ONLN));
}

std::string rate(uint64_t pixels, double seconds)
{
    if (pixels == 0 || seconds <= 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(pixels) / seconds / 1e6);
    return text;
}

std::string describe(const rdp_counters& c)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "fill %llu, copy %llu, one-cycle %llu, two-cycle %llu, loads %llu (%llu bytes), primitives %llu/%llu/%llu/%llu",
                  (unsigned long long)c.fill_pixels, (unsigned long long)c.copy_pixels,
                  (unsigned long long)c.one_cycle_pixels, (unsigned long long)c.two_cycle_pixels,
                  (unsigned long long)c.loads, (unsigned long long)c.load_bytes,
                  (unsigned long long)c.primitives[0], (unsigned long long)c.primitives[1],
                  (unsigned long long)c.primitives[2], (unsigned long long)c.primitives[3]);
    return text;
}

struct worker_result {
    uint32_t workers = 0;
    timed_play fastest;
    bool have = false;
};

struct workload_outcome {
    bool exact = true;
    std::vector<std::string> notes; // what differs, and where
};

void print_table_head()
{
    std::printf("%-10s %7s %9s %9s %6s %9s %9s %9s %9s %9s %7s\n", "workload", "workers", "ms/frame", "CPU ms/f",
                "eff.", "fill", "copy", "1-cycle", "2-cycle", "console", "ratio");
    std::printf("%-10s %7s %9s %9s %6s %9s %9s %9s %9s %9s %7s\n", "", "", "", "", "", "Mpx/s", "Mpx/s", "Mpx/s",
                "Mpx/s", "ms/frame", "");
}

void print_row(const bench_workload& w, const worker_result& r, double one_worker_seconds, uint32_t frames)
{
    const timed_play& p = r.fastest;
    const double per_frame = frames ? 1000.0 / frames : 0;
    char efficiency[16] = "-";
    if (one_worker_seconds > 0)
        std::snprintf(efficiency, sizeof efficiency, "%.0f%%",
                      100.0 * one_worker_seconds / (double(r.workers) * p.wall_seconds));
    char console[32] = "-", ratio[32] = "-";
    if (!w.vi_only) {
        const double c = console_seconds(p.counters);
        std::snprintf(console, sizeof console, "%.3f", c * per_frame);
        if (c > 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", p.wall_seconds / c);
    }
    // (The few pixels that set up a VI-only workload's images say nothing about the renderers.)
    const double seconds = w.vi_only ? 0 : p.wall_seconds;
    std::printf("%-10s %7u %9.3f %9.3f %6s %9s %9s %9s %9s %9s %7s\n", w.name, r.workers, p.wall_seconds * per_frame,
                p.cpu_seconds * per_frame, efficiency, rate(p.counters.fill_pixels, seconds).c_str(),
                rate(p.counters.copy_pixels, seconds).c_str(), rate(p.counters.one_cycle_pixels, seconds).c_str(),
                rate(p.counters.two_cycle_pixels, seconds).c_str(), console, ratio);
}

} // namespace

int run_benchmark(const bench_settings& s)
{
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    std::printf("quarnel-bench: %s, %u CPUs, fastest of %u plays per workload and worker count\n", date,
                available_cpus(), s.repeat);
    std::printf("(CPU: user + system time of all threads; eff.: T1 / (N x TN); console: the RDP at 62.5 MHz,\n"
                " fill and copy 4 pixels per clock, one-cycle 1, two-cycle 1/2; ratio: our time / console time)\n\n");
    std::fflush(stdout);

    struct update_line {
        std::string workload;
        uint32_t workers;
        std::pair<int32_t, int32_t> size;
        uint32_t count;
        double seconds;
    };
    std::vector<update_line> updates;
    std::vector<std::pair<std::string, workload_outcome>> outcomes;
    int status = 0;
    print_table_head();

    for (const bench_workload& w : bench_workloads()) {
        const std::string path = workload_trace_path(w, s.traces_dir);
        dpt_trace trace;
        dpt_error error;
        if (!dpt_load(path, trace, error)) {
            std::printf("%-10s %s: %s (offset %llu)\n", w.name, path.c_str(), error.message.c_str(),
                        (unsigned long long)error.offset);
            status = 1;
            continue;
        }
        const uint32_t frames = uint32_t(trace.vi_records);
        workload_outcome outcome;

        // Untimed check plays: the final RDRAM and the pictures at every worker count.
        checked_play reference;
        for (size_t i = 0; i < s.workers.size(); i++) {
            checked_play c = play_checked(trace, s.workers[i]);
            if (i == 0) {
                reference = std::move(c);
                if (reference.crashed)
                    outcome.notes.push_back("the RDP hangs in this trace");
                continue;
            }
            const uint32_t n = s.workers[i];
            if (c.rdram != reference.rdram)
                outcome.notes.push_back("RDRAM differs at " + std::to_string(n) + " workers");
            if (c.pictures != reference.pictures || c.pictures_hash != reference.pictures_hash)
                outcome.notes.push_back("pictures differ at " + std::to_string(n) + " workers");
            if (c.rdram != reference.rdram || c.pictures != reference.pictures ||
                c.pictures_hash != reference.pictures_hash)
                outcome.exact = false;
        }

        // Timed plays, the worker counts taking turns so that drift in the machine hits them alike.
        std::vector<worker_result> results(s.workers.size());
        bool counts_warned = false;
        for (uint32_t rep = 0; rep < s.repeat; rep++)
            for (size_t i = 0; i < s.workers.size(); i++) {
                timed_play p = play_timed(trace, s.workers[i]);
                if (!same_counters(p.counters, reference.counters) && !counts_warned) {
                    std::printf("warning: %s: the counts at %u workers differ from those at %u:\n  %s\n  %s\n",
                                w.name, s.workers[i], s.workers[0], describe(p.counters).c_str(),
                                describe(reference.counters).c_str());
                    counts_warned = true;
                    status = 1;
                }
                worker_result& r = results[i];
                r.workers = s.workers[i];
                if (!r.have || p.wall_seconds < r.fastest.wall_seconds) {
                    r.fastest = std::move(p);
                    r.have = true;
                }
            }

        double one_worker = 0;
        for (const worker_result& r : results)
            if (r.workers == 1)
                one_worker = r.fastest.wall_seconds;
        for (const worker_result& r : results) {
            print_row(w, r, one_worker, frames);
            for (const auto& [size, seconds] : r.fastest.update_seconds)
                updates.push_back({w.name, r.workers, size, r.fastest.update_count.at(size), seconds});
        }
        std::fflush(stdout);
        if (!outcome.exact)
            status = 1;
        outcomes.emplace_back(w.name, std::move(outcome));
    }

    std::printf("\nscreen updates (in the fastest play), by the size of the picture the VI puts out:\n"
                "%-10s %7s %9s %8s %11s\n",
                "workload", "workers", "output", "pictures", "ms/picture");
    for (const update_line& u : updates) {
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", u.size.first, u.size.second);
        std::printf("%-10s %7u %9s %8u %11.3f\n", u.workload.c_str(), u.workers, size, u.count,
                    u.count ? u.seconds * 1000.0 / u.count : 0.0);
    }

    std::printf("\nsame final RDRAM and pictures at every worker count:\n");
    for (const auto& [name, outcome] : outcomes) {
        std::printf("  %-10s %s", name.c_str(), outcome.exact ? "exact" : "DIFFERS");
        for (const std::string& note : outcome.notes)
            std::printf(" (%s)", note.c_str());
        std::printf("\n");
    }

    std::printf("\npeak resident memory of one heavy play in a process of its own:\n");
    const std::string heavy = workload_trace_path(bench_workloads().front(), s.traces_dir);
    for (uint32_t n : s.workers) {
        const uint64_t kib = peak_resident_kib_of_play(s.self, heavy, n);
        if (kib)
            std::printf("  %2u workers: %7.1f MiB\n", n, double(kib) / 1024.0);
        else
            std::printf("  %2u workers: unknown\n", n);
    }
    std::printf("this process: %.1f MiB\n", double(peak_resident_kib()) / 1024.0);
    return status;
}
