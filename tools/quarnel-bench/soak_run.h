// The soak run: the heavy trace, played over and over in one open core, and the
// demo ROM in the real Mupen64Plus core through quarnel-host, each for many frames
// at one worker count, with the resident memory sampled as they go. Each runs in a
// process of its own, so that its memory and its stderr are its own.
#pragma once
#include <cstdint>
#include <string>

struct soak_settings {
    uint32_t frames = 10000;
    uint32_t workers = 8;
    std::string heavy_trace; // the heavy workload's trace
    std::string self;        // this executable, run again with --soak-play
    std::string host;        // quarnel-host (the plugin beside it)
    std::string rom;         // the demo ROM
};

// Resident memory is sampled every soak_interval(frames) frames; samples before
// soak_warm_up(frames) are the warm-up. A run passes when no later sample is more
// than soak_margin_kib above the first one after the warm-up and nothing came on stderr.
uint32_t soak_interval(uint32_t frames);
uint32_t soak_warm_up(uint32_t frames);
constexpr uint64_t soak_margin_kib = 2048;

// Prints the table on stdout; 0 when both runs passed, 1 otherwise.
int run_soak(const soak_settings& settings);

// quarnel-bench --soak-play: plays the trace in one open core until `frames`
// screen updates are done, printing "rss FRAME KIB" every `every` updates and at
// the last. 1 when the trace cannot be read or the RDP hangs in it.
int soak_play(const std::string& trace_path, uint32_t frames, uint32_t workers, uint32_t every);
