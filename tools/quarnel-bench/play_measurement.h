// Plays of a trace for the benchmark: timed plays (wall time, the CPU time of
// every thread, the time of each screen update, the renderers' pixel counts)
// and an untimed check play that keeps the final RDRAM and every picture.
#pragma once
#include "rdp/rdp_state.h"
#include "tools/quarnel-replay/trace_reader.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// One pass over a trace's records.
struct timed_pass {
    double wall_seconds = 0;
    double cpu_seconds = 0; // user and system time of the whole process (all threads) during the pass
    // Seconds spent in screen updates that showed a picture, by picture size.
    std::map<std::pair<int32_t, int32_t>, double> update_seconds;
    std::map<std::pair<int32_t, int32_t>, uint32_t> update_count;
};

// A play of `passes` passes over the trace in one open core: the first pass
// includes the core's start (its workers, their state and caches), the later
// ones run as a game's frames do once it is under way.
struct timed_play {
    double wall_seconds = 0; // of the whole play, the core's start and close included
    std::vector<timed_pass> passes;
    uint32_t pictures = 0;
    rdp_counters counters;  // what one pass drew (all workers)
    bool crashed = false;
};

struct checked_play {
    std::vector<uint8_t> rdram; // replay_options::dump_rdram
    uint64_t pictures_hash = 0; // over every picture, its size included
    uint32_t pictures = 0;
    rdp_counters counters;
    bool crashed = false;
};

timed_play play_timed(const dpt_trace& trace, uint32_t workers, uint32_t passes = 1);
checked_play play_checked(const dpt_trace& trace, uint32_t workers);

bool same_counters(const rdp_counters& a, const rdp_counters& b);
