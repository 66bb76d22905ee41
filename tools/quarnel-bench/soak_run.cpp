/*
 * Runs two long playbacks one after the other as child processes and judges each by its memory
 * samples and its stderr. run_soak builds the command lines; soak_child runs one, parses the rss
 * lines from its stdout and keeps its stderr. One of the children is this same executable, which
 * ends up in soak_play and prints those lines. The interval, the warm-up and the sampling in
 * soak_play must therefore agree: the judge needs a sample at exactly the last frame.
 */
#include "tools/quarnel-bench/soak_run.h"

#include "tools/common/process_memory.h"
#include "tools/quarnel-bench/child_process.h"
#include "tools/quarnel-bench/resident_samples.h"
#include "tools/quarnel-replay/replay_player.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct soak_outcome {
    std::string name;
    std::string failure; // why the run did not finish, when it did not
    resident_verdict verdict;
    std::vector<std::string> stderr_lines;
};

// A last line without a newline still counts, and so do empty lines: "a\n\nb" gives three. A
// newline at the very end adds no further line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The first reason found is kept as the failure. A child that is missing or ends badly has no
// samples parsed, so its verdict stays incomplete and the table shows dashes for it.
soak_outcome soak_child(const char* name, const std::vector<std::string>& argv, uint32_t frames)
{
    soak_outcome o;
    o.name = name;
    if (!fs::exists(argv[0])) {
        o.failure = "not run: " + argv[0] + " is missing";
        return o;
    }
    const child_result r = run_child(argv);
    o.stderr_lines = lines_of(r.err);
    std::vector<resident_sample> samples;
    std::string bad;
    if (!r.exited || r.status != 0)
        o.failure = "failed (" + describe_end(r) + ")";
    else if (!parse_resident_samples(r.out, samples, bad))
        o.failure = "unreadable sample: " + bad;
    o.verdict = judge_resident_samples(samples, soak_warm_up(frames), frames, soak_margin_kib);
    if (o.failure.empty() && !o.verdict.complete)
        o.failure = "incomplete samples";
    return o;
}

double mib(uint64_t kib) { return double(kib) / 1024.0; }

} // namespace

// 10000 frames give a sample every 500 and a warm-up of 1000. The minimum of 1 matters for short
// runs, because soak_play divides by the interval and quarnel-host refuses 0.
uint32_t soak_interval(uint32_t frames) { return frames >= 20 ? frames / 20 : 1; }

uint32_t soak_warm_up(uint32_t frames) { return 2 * soak_interval(frames); }

int run_soak(const soak_settings& s)
{
    const uint32_t every = soak_interval(s.frames);
    const std::string frames = std::to_string(s.frames), workers = std::to_string(s.workers),
                      interval = std::to_string(every);
    std::printf("soak: %u frames at %u workers per run, resident memory (VmRSS) every %u frames; the first %u\n"
                "frames are warm-up; a run passes when no later sample lies more than %.1f MiB above the first\n"
                "after the warm-up (start) and nothing is printed on stderr\n\n",
                s.frames, s.workers, every, soak_warm_up(s.frames), mib(soak_margin_kib));
    // The children run for a long time; without the flush this text could appear only after them.
    std::fflush(stdout);

    // The host's watchdog: the demo runs at a few hundred frames per second.
    const std::string timeout = std::to_string(120 + s.frames / 20);
    std::vector<soak_outcome> outcomes;
    outcomes.push_back(soak_child(
        "heavy", {s.self, "--soak-play", s.heavy_trace, "--frames", frames, "--workers", workers, "--rss-every", interval},
        s.frames));
    outcomes.push_back(soak_child("demo",
                                  {s.host, s.rom, "--frames", frames, "--workers", workers, "--rss-every", interval,
                                   "--timeout", timeout},
                                  s.frames));

    std::printf("%-6s %7s %10s %9s %9s %11s %7s  %s\n", "run", "frames", "start MiB", "last MiB", "max MiB",
                "growth MiB", "stderr", "verdict");
    int status = 0;
    for (const soak_outcome& o : outcomes) {
        const resident_verdict& v = o.verdict;
        const bool pass = o.failure.empty() && v.flat && o.stderr_lines.empty();
        // A failure hides the other reasons, since there is no full set of samples to judge.
        // Growth comes before stderr output, and the next step names both when both occurred.
        std::string verdict = pass ? "flat" : !o.failure.empty() ? o.failure : !v.flat ? "GROWS" : "PRINTED";
        if (o.failure.empty() && !v.flat && !o.stderr_lines.empty())
            verdict += ", PRINTED";
        if (v.complete)
            std::printf("%-6s %7u %10.1f %9.1f %9.1f %+11.1f %7zu  %s\n", o.name.c_str(), s.frames, mib(v.start_kib),
                        mib(v.last_kib), mib(v.max_kib), double(v.growth_kib) / 1024.0, o.stderr_lines.size(),
                        verdict.c_str());
        else
            std::printf("%-6s %7u %10s %9s %9s %11s %7zu  %s\n", o.name.c_str(), s.frames, "-", "-", "-", "-",
                        o.stderr_lines.size(), verdict.c_str());
        // One failed run fails the whole soak, but both are still run and listed.
        if (!pass)
            status = 1;
    }
    for (const soak_outcome& o : outcomes) {
        if (o.stderr_lines.empty())
            continue;
        std::printf("\n%s, on stderr:\n", o.name.c_str());
        constexpr size_t shown = 20;
        for (size_t i = 0; i < o.stderr_lines.size() && i < shown; i++)
            std::printf("  %s\n", o.stderr_lines[i].c_str());
        if (o.stderr_lines.size() > shown)
            std::printf("  ... and %zu more lines\n", o.stderr_lines.size() - shown);
    }
    return status;
}

int soak_play(const std::string& trace_path, uint32_t frames, uint32_t workers, uint32_t every)
{
    dpt_trace trace;
    dpt_error error;
    if (!dpt_load(trace_path, trace, error)) {
        std::fprintf(stderr, "quarnel-bench: %s: %s\n", trace_path.c_str(), error.message.c_str());
        return 1;
    }
    // The number of passes below is divided by this count.
    if (trace.vi_records == 0) {
        std::fprintf(stderr, "quarnel-bench: %s has no screen updates to count\n", trace_path.c_str());
        return 1;
    }
    replay_options options;
    options.num_workers = workers;
    // Rounded up to whole passes: 10000 frames of a trace with 300 updates need 34 passes, 10200
    // updates in all. The 200 beyond the limit are played but not sampled.
    options.passes = uint32_t((frames + trace.vi_records - 1) / trace.vi_records);
    uint32_t updates = 0;
    options.after_record = [&](const dpt_record& record, uint64_t, const headless_host&) {
        // The count goes up only for 'V' records, because the second test is not evaluated for
        // others.
        if (record.tag != 'V' || ++updates > frames)
            return;
        // The second condition gives the final sample when the interval does not divide the
        // frames: 45 frames at an interval of 2 are sampled at 44 and then at 45.
        if (updates % every == 0 || updates == frames) {
            std::printf("rss %u %llu\n", updates, static_cast<unsigned long long>(current_resident_kib()));
            std::fflush(stdout);
        }
    };
    const replay_result result = replay_play(trace, options);
    if (result.crashed) {
        std::fprintf(stderr, "quarnel-bench: the RDP hangs in %s\n", trace_path.c_str());
        return 1;
    }
    return 0;
}
