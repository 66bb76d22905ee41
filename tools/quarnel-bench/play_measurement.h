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

struct timed_play {
    double wall_seconds = 0;
    double cpu_seconds = 0; // user and system time of the whole process (all threads) during the play
    uint32_t pictures = 0;
    // Seconds spent in screen updates that showed a picture, by picture size.
    std::map<std::pair<int32_t, int32_t>, double> update_seconds;
    std::map<std::pair<int32_t, int32_t>, uint32_t> update_count;
    rdp_counters counters;  // everything the play drew (all workers)
    bool crashed = false;
};

struct checked_play {
    std::vector<uint8_t> rdram; // replay_options::dump_rdram
    uint64_t pictures_hash = 0; // over every picture, its size included
    uint32_t pictures = 0;
    rdp_counters counters;
    bool crashed = false;
};

timed_play play_timed(const dpt_trace& trace, uint32_t workers);
checked_play play_checked(const dpt_trace& trace, uint32_t workers);

bool same_counters(const rdp_counters& a, const rdp_counters& b);
