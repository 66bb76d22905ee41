// What a trace asks of the console, per frame and in total: commands by name,
// primitives by cycle type, the pixels the renderers stepped through, the
// texture loads, and the least time the console's RDP needs for those pixels.
#pragma once
#include "rdp/rdp_state.h"
#include "tools/quarnel-replay/trace_reader.h"

#include <cstdint>
#include <cstdio>

// Milliseconds the console's RDP needs at least for the pixels: fill and copy
// mode 4 pixels per clock, one-cycle 1, two-cycle 1/2, at 62.5 MHz.
double console_ms(const rdp_counters& c);
// The part of a 60 Hz field that those milliseconds take.
double field_share(double ms);

class trace_stats {
public:
    explicit trace_stats(std::FILE* out) : out(out) {}

    // After each record has been played: counts commands, and at a screen update
    // (which ran the whole batch first) writes the frame that it ends.
    void after_record(const dpt_record& record);
    // After the last record, with the batch drained and the core still open.
    void end();
    // Then: the commands after the last screen update (if any), the totals, and
    // last the machine-readable line.
    void write_totals();

private:
    struct tally {
        uint64_t commands[64] = {};
        rdp_counters counters;
    };
    std::FILE* out;
    tally frame, total;
    rdp_counters at_last_frame; // the core's counts at the last screen update
    uint32_t frames = 0;

    void close_frame(const rdp_counters& now);
    void write(const char* label, const tally& t);
};

// The core's counts so far, every worker's included (between batch runs only).
rdp_counters current_counters();
