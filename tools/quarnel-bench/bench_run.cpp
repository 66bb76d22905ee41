/*
 * Plays each workload's trace at the requested worker counts, checks that the results agree and
 * prints timings beside an estimate of the console's own RDP time. For a workload, untimed checked
 * plays come first: the one at the first worker count is the reference for the other checked plays
 * and for the counters of the timed ones. Timed plays are then folded into one worker_result per
 * worker count, which gives the table row, while screen-update lines and verdicts are held back
 * until the table is complete. Child processes replay the first workload for the closing memory
 * and scaling figures; solo_play prints the single number that solo_plays_at_once parses.
 */
#include "tools/quarnel-bench/bench_run.h"

#include "tools/quarnel-bench/peak_memory.h"
#include "tools/quarnel-bench/play_measurement.h"
#include "tools/quarnel-bench/workloads.h"

#include "tools/quarnel-bench/child_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The console's RDP steps fill and copy pixels four per clock, one-cycle pixels
// one per clock and two-cycle pixels one per two clocks, at 62.5 MHz.
constexpr double rdp_clock_hz = 62.5e6;

// Only pixels count here; loads and primitives add no time. A 320 x 240 screen of 76800 one-cycle
// pixels takes 76800 clocks, about 1.229 ms, and the same area filled takes 19200 clocks, about
// 0.307 ms.
double console_seconds(const rdp_counters& c)
{
    const double clocks = double(c.fill_pixels) / 4 + double(c.copy_pixels) / 4 + double(c.one_cycle_pixels) +
                          2 * double(c.two_cycle_pixels);
    return clocks / rdp_clock_hz;
}

// Counts the CPUs in the calling thread's affinity mask, so a run confined to 4 of 16 CPUs reports
// 4.
uint32_t available_cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return uint32_t(CPU_COUNT(&set));
    // The fallback counts the processors online and takes no account of an affinity limit.
    return uint32_t(sysconf(_SC_NPROCESSORS_ONLN));
}

// Gives millions of pixels per second, so 76800 pixels in 1 ms read 76.8. A dash stands for no
// pixels of that kind or for no usable time; print_row passes zero seconds to get the dash on
// purpose.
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

// The passes after the first of one open core run as a game's frames do once
// it is under way; the first one also starts the core (its workers, their
// state and caches).
struct worker_result {
    uint32_t workers = 0;
    timed_pass fastest;      // the fastest pass after the first (the first when a play has one)
    double first_pass = 0;   // the fastest first pass
    rdp_counters counters;   // what a pass drew
    // Tells whether fastest holds a measured pass yet, so that its initial value is not compared
    // with real times.
    bool have = false;

    // Folds one play into the running minima. The play must have at least one pass, since
    // passes[0] is read without a check. For a first play with passes of 5, 3 and 4 ms, first_pass
    // becomes 5 ms and fastest the 3 ms pass.
    void take(const timed_play& p)
    {
        const size_t later = p.passes.size() > 1 ? 1 : 0;
        for (size_t i = later; i < p.passes.size(); i++)
            if (!have || p.passes[i].wall_seconds < fastest.wall_seconds) {
                // The whole pass is copied, so the CPU time and screen-update times reported later
                // belong to the same pass as the wall time.
                fastest = p.passes[i];
                have = true;
            }
        // Zero means that no first pass has been taken yet.
        if (first_pass == 0 || p.passes[0].wall_seconds < first_pass)
            first_pass = p.passes[0].wall_seconds;
        counters = p.counters;
    }
};

// The fastest pass after the first of `repeat` plays of `passes` passes.
double fastest_later_pass(const dpt_trace& trace, uint32_t workers, uint32_t repeat, uint32_t passes)
{
    worker_result r;
    for (uint32_t i = 0; i < repeat; i++)
        r.take(play_timed(trace, workers, passes));
    return r.fastest.wall_seconds;
}

struct workload_outcome {
    // Cleared only by a difference in RDRAM or pictures; a hang in the trace adds a note but
    // leaves this true.
    bool exact = true;
    std::vector<std::string> notes; // what differs, and where
};

void print_table_head()
{
    // The thirteen column widths must stay the same as in the second heading line and in
    // print_row, or the table falls out of line.
    std::printf("%-10s %7s %9s %9s %6s %9s %9s %9s %9s %9s %7s %9s %6s\n", "workload", "workers", "ms/frame",
                "CPU ms/f", "eff.", "fill", "copy", "1-cycle", "2-cycle", "console", "ratio", "1st pass", "eff.");
    std::printf("%-10s %7s %9s %9s %6s %9s %9s %9s %9s %9s %7s %9s %6s\n", "", "", "", "", "", "Mpx/s", "Mpx/s",
                "Mpx/s", "Mpx/s", "ms/frame", "", "ms/frame", "");
}

// The share of perfect scaling reached: with 8 ms at one worker and 2.5 ms at four, 8 / (4 x 2.5)
// gives 80%. A missing one-worker time is passed as 0 and gives a dash.
std::string efficiency(double one_worker_seconds, uint32_t workers, double seconds)
{
    if (one_worker_seconds <= 0 || seconds <= 0)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", 100.0 * one_worker_seconds / (double(workers) * seconds));
    return text;
}

// one_worker may be null when the run has no one-worker entry; both efficiency columns then show a
// dash. With no frames, per_frame is 0 and the per-frame columns read zero instead of dividing by
// zero.
void print_row(const bench_workload& w, const worker_result& r, const worker_result* one_worker, uint32_t frames)
{
    const timed_pass& p = r.fastest;
    const double per_frame = frames ? 1000.0 / frames : 0;
    char console[32] = "-", ratio[32] = "-";
    if (!w.vi_only) {
        const double c = console_seconds(r.counters);
        std::snprintf(console, sizeof console, "%.3f", c * per_frame);
        // Both times cover a whole pass, so the frame count cancels out: 2 ms against 4 ms of
        // console time gives 0.50, and a value below 1 is faster than the console. If nothing was
        // drawn, c is 0 and the dash stays.
        if (c > 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", p.wall_seconds / c);
    }
    // (The few pixels that set up a VI-only workload's images say nothing about the renderers.)
    const double seconds = w.vi_only ? 0 : p.wall_seconds;
    std::printf("%-10s %7u %9.3f %9.3f %6s %9s %9s %9s %9s %9s %7s %9.3f %6s\n", w.name, r.workers,
                p.wall_seconds * per_frame, p.cpu_seconds * per_frame,
                efficiency(one_worker ? one_worker->fastest.wall_seconds : 0, r.workers, p.wall_seconds).c_str(),
                rate(r.counters.fill_pixels, seconds).c_str(), rate(r.counters.copy_pixels, seconds).c_str(),
                rate(r.counters.one_cycle_pixels, seconds).c_str(), rate(r.counters.two_cycle_pixels, seconds).c_str(),
                console, ratio, r.first_pass * per_frame,
                efficiency(one_worker ? one_worker->first_pass : 0, r.workers, r.first_pass).c_str());
}

// The fastest pass after the first of `repeat` one-worker plays of trace in
// each of `count` processes of their own, all started at once; 0 for a
// process that failed.
std::vector<double> solo_plays_at_once(const bench_settings& s, const std::string& trace, uint32_t count)
{
    // Sized before the threads start, so each one writes its own element without a lock and the
    // storage does not move under them.
    std::vector<double> seconds(count, 0.0);
    std::vector<std::thread> starters;
    for (uint32_t i = 0; i < count; i++)
        starters.emplace_back([&, i] {
            // run_child blocks until its child ends, so each child needs a thread here for the
            // plays to overlap. The same repeat and passes are handed on, which keeps the times
            // comparable with the table's.
            const child_result r = run_child({s.self, "--solo-play", trace, "--repeat", std::to_string(s.repeat), "--passes",
                                                 std::to_string(s.passes)});
            if (r.exited && r.status == 0)
                seconds[i] = std::strtod(r.out.c_str(), nullptr);
            else
                std::fprintf(stderr, "quarnel-bench: a one-worker play in a process of its own failed (%s)\n%s",
                             describe_end(r).c_str(), r.err.c_str());
        });
    // The threads hold references to seconds and to the parameters, so they have to finish before
    // this function returns.
    for (std::thread& t : starters)
        t.join();
    return seconds;
}

// How far this machine itself lets N workers go: N independent one-worker
// plays at once, each against one alone. With the lines shared by the speed
// each worker shows, N workers can at best do together what the N plays do
// together, so the pool's efficiency is bounded by the mean of T1 / Ti.
void print_machine_scaling(const bench_settings& s, const std::string& heavy,
                           const std::map<uint32_t, double>& pool_efficiency)
{
    std::printf("\nthe machine's own scaling: N one-worker heavy plays at once, each in a process of its own\n"
                "(bound: the mean of T1 / Ti, the most N workers can reach here; T1: the fastest of such plays\n"
                " alone, one before each N)\n"
                "%7s %9s %9s %9s %9s %11s\n",
                "plays", "T1 ms/f", "mean Ti", "slowest", "bound", "pool eff.");
    dpt_trace trace;
    dpt_error error;
    // The trace is loaded here only for its frame count. If that fails or there are no frames, the
    // divisor is 1 and the columns show milliseconds per pass.
    const double frames = dpt_load(heavy, trace, error) && trace.vi_records ? double(trace.vi_records) : 1.0;
    // One play alone before each count, the fastest of them so far counting:
    // one measurement alone can fall on a busy moment of the machine.
    double alone = 0;
    for (uint32_t n : s.workers) {
        if (n < 2)
            continue;
        const double a = solo_plays_at_once(s, heavy, 1)[0];
        // A failed play comes back as 0 and must not become the minimum.
        if (a > 0 && (alone == 0 || a < alone))
            alone = a;
        // Without any successful play alone there is no T1 to divide by, so the table ends here.
        if (alone == 0)
            return;
        const std::vector<double> t = solo_plays_at_once(s, heavy, n);
        double sum = 0, ratio_sum = 0, slowest = 0;
        bool all = true;
        for (double ti : t) {
            all = all && ti > 0;
            sum += ti;
            // With T1 = 10 ms and two plays at 10 and 12.5 ms, the ratios are 1 and 0.8 and the
            // bound is 90%.
            ratio_sum += ti > 0 ? alone / ti : 0;
            slowest = std::max(slowest, ti);
        }
        // One failed play drops the row: the means divide by n, and the remaining plays did not
        // put the load of n on the machine.
        if (!all)
            continue;
        char pool[16] = "-";
        // No entry exists when the run had no one-worker result to compute the pool's efficiency
        // from; the dash then stays.
        if (auto it = pool_efficiency.find(n); it != pool_efficiency.end())
            std::snprintf(pool, sizeof pool, "%.0f%%", 100.0 * it->second);
        std::printf("%7u %9.3f %9.3f %9.3f %8.0f%% %11s\n", n, alone * 1000.0 / frames, sum / n * 1000.0 / frames,
                    slowest * 1000.0 / frames, 100.0 * ratio_sum / n, pool);
    }
}

} // namespace

int solo_play(const std::string& path, uint32_t repeat, uint32_t passes)
{
    dpt_trace trace;
    dpt_error error;
    if (!dpt_load(path, trace, error)) {
        // Errors go to stderr because the parent process parses stdout as a number.
        std::fprintf(stderr, "quarnel-bench: %s: %s\n", path.c_str(), error.message.c_str());
        return 1;
    }
    // Nine decimals keep the time to the nanosecond; the reader uses strtod, which stops at the
    // newline.
    std::printf("%.9f\n", fastest_later_pass(trace, 1, repeat, passes));
    return 0;
}

int run_benchmark(const bench_settings& s)
{
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    std::printf("quarnel-bench: %s, %u CPUs, %u plays of %u passes per workload and worker count\n", date,
                available_cpus(), s.repeat, s.passes);
    std::printf("(the fastest pass after a play's first, in one open core as a running game's frames are;\n"
                " 1st pass: the fastest first pass, which also starts the core and its workers;\n"
                " CPU: user + system time of all threads; eff.: T1 / (N x TN); console: the RDP at 62.5 MHz,\n"
                " fill and copy 4 pixels per clock, one-cycle 1, two-cycle 1/2; ratio: our time / console time)\n\n");
    // Brings the heading out before the long plays, even when stdout is a file or a pipe and is
    // buffered in blocks.
    std::fflush(stdout);

    struct update_line {
        std::string workload;
        uint32_t workers;
        std::pair<int32_t, int32_t> size;
        uint32_t count;
        double seconds;
    };
    // Gathered during the workload loop and printed after it, so that these lines do not break up
    // the main table.
    std::vector<update_line> updates;
    std::vector<std::pair<std::string, workload_outcome>> outcomes;
    int status = 0;
    std::map<uint32_t, double> heavy_efficiency; // by worker count
    print_table_head();

    for (const bench_workload& w : bench_workloads()) {
        const std::string path = workload_trace_path(w, s.traces_dir);
        dpt_trace trace;
        dpt_error error;
        // An unreadable trace costs only its own row: the run goes on with status 1, and the
        // workload is absent from the verdicts at the end.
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
        // The first entry of s.workers is the reference whatever its value, so the verdict means
        // agreement with that entry, not with one worker as such. A hang is noted for the
        // reference play only.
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
            // Any of the three differences clears exact; the notes above only say which kind it
            // was and at how many workers.
            if (c.rdram != reference.rdram || c.pictures != reference.pictures ||
                c.pictures_hash != reference.pictures_hash)
                outcome.exact = false;
        }

        // Timed plays, the worker counts taking turns so that drift in the machine hits them alike.
        std::vector<worker_result> results(s.workers.size());
        bool counts_warned = false;
        // With counts 1, 2, 4 and 8 the order is 1, 2, 4, 8, 1, 2, 4, 8 and so on, not all repeats
        // of one count in a row.
        for (uint32_t rep = 0; rep < s.repeat; rep++)
            for (size_t i = 0; i < s.workers.size(); i++) {
                const timed_play p = play_timed(trace, s.workers[i], s.passes);
                // Differing counters mean that the timed play did not do the same work as the
                // reference, which makes its times hard to compare. The warning appears once per
                // workload and sets the status, but the play still enters the results.
                if (!same_counters(p.counters, reference.counters) && !counts_warned) {
                    std::printf("warning: %s: the counts at %u workers differ from those at %u:\n  %s\n  %s\n",
                                w.name, s.workers[i], s.workers[0], describe(p.counters).c_str(),
                                describe(reference.counters).c_str());
                    counts_warned = true;
                    status = 1;
                }
                results[i].workers = s.workers[i];
                results[i].take(p);
            }

        // Points into results, which must not be resized while the rows below are printed.
        const worker_result* one_worker = nullptr;
        for (const worker_result& r : results)
            if (r.workers == 1)
                one_worker = &r;
        for (const worker_result& r : results) {
            print_row(w, r, one_worker, frames);
            // The first workload is recognised by its address, so bench_workloads has to return a
            // reference to the same container on each call. The values kept here are fractions;
            // print_machine_scaling turns them into percent.
            if (&w == &bench_workloads().front() && one_worker)
                heavy_efficiency[r.workers] =
                    one_worker->fastest.wall_seconds / (double(r.workers) * r.fastest.wall_seconds);
            // update_seconds and update_count are expected to share their keys; at throws if a
            // size has a time but no count.
            for (const auto& [size, seconds] : r.fastest.update_seconds)
                updates.push_back({w.name, r.workers, size, r.fastest.update_count.at(size), seconds});
        }
        std::fflush(stdout);
        if (!outcome.exact)
            status = 1;
        outcomes.emplace_back(w.name, std::move(outcome));
    }

    std::printf("\nscreen updates (in the fastest pass), by the size of the picture the VI puts out:\n"
                "%-10s %7s %9s %8s %11s\n",
                "workload", "workers", "output", "pictures", "ms/picture");
    for (const update_line& u : updates) {
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", u.size.first, u.size.second);
        // The seconds are the total for one picture size, so they are divided by the count: 0.004
        // s over 10 pictures gives 0.400 ms each.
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
    // A peak only ever rises within a process, so a play measured in this one would be hidden by
    // the larger plays before it. Hence a new process for each worker count; a result of 0 is
    // shown as unknown.
    for (uint32_t n : s.workers) {
        const uint64_t kib = peak_resident_kib_of_play(s.self, heavy, n);
        if (kib)
            std::printf("  %2u workers: %7.1f MiB\n", n, double(kib) / 1024.0);
        else
            std::printf("  %2u workers: unknown\n", n);
    }
    // Taken after the whole table, so this covers the largest moment of the checked and timed
    // plays in this process.
    std::printf("this process: %.1f MiB\n", double(peak_resident_kib()) / 1024.0);
    // Has to follow the workload loop, which fills heavy_efficiency.
    print_machine_scaling(s, heavy, heavy_efficiency);
    return status;
}
