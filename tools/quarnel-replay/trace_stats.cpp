/*
 * Counts commands as records are played and takes pixels, primitives and loads from the core's
 * running counters. A VI record ends a frame, whose share is the difference between the counters
 * now and at the previous VI record. end must run before write_totals, because it stores the
 * remainder after the last frame and the totals that are printed there.
 */
#include "tools/quarnel-replay/trace_stats.h"

#include "core/parallel.h"
#include "rdp/command_table.h"

namespace {

constexpr double rdp_clock_hz = 62.5e6;
constexpr double field_ms = 1000.0 / 60.0;

// a must be the later snapshot: the counts are subtracted field by field, so a new counter has to
// be added here as well.
rdp_counters difference(const rdp_counters& a, const rdp_counters& b)
{
    rdp_counters d;
    d.fill_pixels = a.fill_pixels - b.fill_pixels;
    d.copy_pixels = a.copy_pixels - b.copy_pixels;
    d.one_cycle_pixels = a.one_cycle_pixels - b.one_cycle_pixels;
    d.two_cycle_pixels = a.two_cycle_pixels - b.two_cycle_pixels;
    d.loads = a.loads - b.loads;
    d.load_bytes = a.load_bytes - b.load_bytes;
    for (int i = 0; i < 4; i++)
        d.primitives[i] = a.primitives[i] - b.primitives[i];
    return d;
}

// uint64_t is not the same type on every platform, and %llu needs exactly unsigned long long.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

} // namespace

double console_ms(const rdp_counters& c)
{
    // 320 x 240 = 76800 fill pixels take 19200 clocks, or 0.3072 ms; the same pixels in two-cycle
    // mode take 153600 clocks, or 2.4576 ms.
    const double clocks = static_cast<double>(c.fill_pixels) / 4 + static_cast<double>(c.copy_pixels) / 4 +
                          static_cast<double>(c.one_cycle_pixels) + 2 * static_cast<double>(c.two_cycle_pixels);
    return clocks / rdp_clock_hz * 1e3;
}

double field_share(double ms) { return ms / field_ms; }

rdp_counters current_counters() { return rdp_total_counters(worker_count.load(std::memory_order_relaxed)); }

void trace_stats::after_record(const dpt_record& record)
{
    if (record.tag == 'C') {
        const uint32_t id = rdp_command_id(dpt_le32(record.words));
        frame.commands[id]++;
        total.commands[id]++;
    } else if (record.tag == 'V') {
        frames++;
        // The frame gets its counters before it is written, and is emptied only afterwards.
        close_frame(current_counters());
        char label[32];
        std::snprintf(label, sizeof label, "frame %u", frames);
        write(label, frame);
        frame = tally{};
    }
}

void trace_stats::close_frame(const rdp_counters& now)
{
    // The difference must be taken before the old snapshot is overwritten.
    frame.counters = difference(now, at_last_frame);
    at_last_frame = now;
}

void trace_stats::end()
{
    const rdp_counters now = current_counters();
    close_frame(now);
    // Taken straight from the core, not summed over the frames.
    total.counters = now;
}

void trace_stats::write_totals()
{
    // Only commands decide whether there is a remainder to print; its counters alone do not.
    bool rest = false;
    for (uint64_t n : frame.commands)
        rest = rest || n != 0;
    if (rest)
        write("after the last frame", frame);
    write("total", total);
    const rdp_counters& c = total.counters;
    const double ms = console_ms(c);
    std::fprintf(out,
                 "stats: frames=%u fill=%llu copy=%llu one_cycle=%llu two_cycle=%llu loads=%llu load_bytes=%llu "
                 "console_ms=%.6f field_share=%.6f\n",
                 frames, ull(c.fill_pixels), ull(c.copy_pixels), ull(c.one_cycle_pixels), ull(c.two_cycle_pixels),
                 ull(c.loads), ull(c.load_bytes), ms, field_share(ms));
}

void trace_stats::write(const char* label, const tally& t)
{
    std::fprintf(out, "%s: commands:", label);
    // Listed in order of id, leaving out commands that did not occur.
    for (uint32_t id = 0; id < 64; id++)
        if (t.commands[id])
            std::fprintf(out, " %s=%llu", rdp_commands[id].name, ull(t.commands[id]));
    const rdp_counters& c = t.counters;
    // primitives[] is indexed by cycle type: one, two, copy, fill.
    std::fprintf(out, "\n%s: primitives: one_cycle=%llu two_cycle=%llu copy=%llu fill=%llu\n", label,
                 ull(c.primitives[0]), ull(c.primitives[1]), ull(c.primitives[2]), ull(c.primitives[3]));
    std::fprintf(out, "%s: pixels: fill=%llu copy=%llu one_cycle=%llu two_cycle=%llu\n", label, ull(c.fill_pixels),
                 ull(c.copy_pixels), ull(c.one_cycle_pixels), ull(c.two_cycle_pixels));
    std::fprintf(out, "%s: loads=%llu load_bytes=%llu\n", label, ull(c.loads), ull(c.load_bytes));
    const double ms = console_ms(c);
    std::fprintf(out, "%s: console time at least %.6f ms, %.2f%% of a 60 Hz field\n", label, ms,
                 100 * field_share(ms));
}
