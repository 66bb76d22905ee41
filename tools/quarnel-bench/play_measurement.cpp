/*
 * Plays traces through replay_play and collects results in its callbacks. play_timed splits the
 * time by pass: before_update stamps the start of an update, on_frame books it under the current
 * pass, and after_pass closes that pass and opens the next. play_checked takes no times but hashes
 * the pictures and keeps the memory dump. Both read the counters only after replay_play has
 * returned.
 */
#include "tools/quarnel-bench/play_measurement.h"

#include "tools/quarnel-replay/replay_player.h"

#include <chrono>
#include <sys/resource.h>

namespace {

using clock_type = std::chrono::steady_clock;

double process_cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec) +
           (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) * 1e-6;
}

// FNV-1a, 64 bits.
void hash_bytes(uint64_t& h, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
}

} // namespace

timed_play play_timed(const dpt_trace& trace, uint32_t workers, uint32_t passes)
{
    timed_play out;
    // passes must be at least 1: the callbacks index this vector and the counters are divided by
    // it at the end.
    out.passes.resize(passes);
    replay_options options;
    options.num_workers = workers;
    options.passes = passes;
    uint32_t pass = 0;
    clock_type::time_point update_start, pass_start;
    double pass_cpu_start = 0;
    options.before_update = [&](uint32_t) { update_start = clock_type::now(); };
    options.on_frame = [&](const uint32_t*, int32_t width, int32_t height, uint32_t) {
        const auto key = std::make_pair(width, height);
        // An update that shows no picture never gets here; its start time is simply overwritten by
        // the next update.
        out.passes[pass].update_seconds[key] += std::chrono::duration<double>(clock_type::now() - update_start).count();
        out.passes[pass].update_count[key]++;
    };
    options.after_pass = [&](uint32_t p) {
        // Both clocks are read before the results are stored and again afterwards, so this
        // bookkeeping is charged to neither pass.
        const clock_type::time_point now = clock_type::now();
        const double cpu = process_cpu_seconds();
        out.passes[p].wall_seconds = std::chrono::duration<double>(now - pass_start).count();
        out.passes[p].cpu_seconds = cpu - pass_cpu_start;
        // The next pass starts here (the first one when the play does).
        pass_start = clock_type::now();
        pass_cpu_start = process_cpu_seconds();
        // Stays on the last index after the final pass, so a picture arriving later still has a
        // valid slot: with three passes, 0, 1, 2, 2.
        pass = p + 1 < passes ? p + 1 : p;
    };

    pass_cpu_start = process_cpu_seconds();
    const clock_type::time_point start = pass_start = clock_type::now();
    const replay_result result = replay_play(trace, options);
    out.wall_seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    out.pictures = result.frames;
    out.crashed = result.crashed;
    // The core moves every worker's counts into the host thread's state when it
    // closes; every pass draws the same.
    out.counters = rdp_host_state().counters;
    // The counts are sums over the whole play: 300 loads in three passes become 100.
    for (uint64_t* c : {&out.counters.fill_pixels, &out.counters.copy_pixels, &out.counters.one_cycle_pixels,
                        &out.counters.two_cycle_pixels, &out.counters.loads, &out.counters.load_bytes,
                        &out.counters.primitives[0], &out.counters.primitives[1], &out.counters.primitives[2],
                        &out.counters.primitives[3]})
        *c /= passes;
    return out;
}

checked_play play_checked(const dpt_trace& trace, uint32_t workers)
{
    checked_play out;
    out.pictures_hash = 0xCBF29CE484222325ull;
    replay_options options;
    options.num_workers = workers;
    options.dump_rdram = true;
    options.on_frame = [&](const uint32_t* picture, int32_t width, int32_t height, uint32_t) {
        // Hashing the size first tells apart pictures with equal bytes but different shapes, such
        // as 320 x 240 and 240 x 320.
        const int32_t size[2] = {width, height};
        hash_bytes(out.pictures_hash, size, sizeof size);
        // Four bytes per pixel; widening before the multiplication keeps the product out of 32-bit
        // arithmetic.
        hash_bytes(out.pictures_hash, picture, size_t(width) * size_t(height) * 4);
        out.pictures++;
    };
    replay_result result = replay_play(trace, options);
    out.rdram = std::move(result.rdram_dump);
    out.crashed = result.crashed;
    out.counters = rdp_host_state().counters;
    return out;
}

bool same_counters(const rdp_counters& a, const rdp_counters& b)
{
    bool same = a.fill_pixels == b.fill_pixels && a.copy_pixels == b.copy_pixels &&
                a.one_cycle_pixels == b.one_cycle_pixels && a.two_cycle_pixels == b.two_cycle_pixels &&
                a.loads == b.loads && a.load_bytes == b.load_bytes;
    for (int i = 0; i < 4; i++)
        same = same && a.primitives[i] == b.primitives[i];
    return same;
}
