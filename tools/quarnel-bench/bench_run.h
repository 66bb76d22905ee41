// The benchmark run: every workload at every worker count, the fastest of the
// repeated plays, the tables, the exactness verdicts, the resident memory and
// how far the machine itself scales.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct bench_settings {
    std::string traces_dir;               // where the workloads' traces are
    uint32_t repeat = 5;                  // timed plays per workload and worker count
    uint32_t passes = 3;                  // passes over the trace in each play (one open core)
    std::vector<uint32_t> workers = {1, 2, 4, 8};
    std::string self;                     // this executable, run again to measure one play's memory
};

// Prints everything on stdout. 0 when every workload played the same at every
// worker count, 1 otherwise (or when a trace could not be read).
int run_benchmark(const bench_settings& settings);

// The fastest pass after the first of `repeat` plays of `passes` passes over
// the trace at one worker, in seconds on stdout (the machine-scaling
// measurement runs several of these at once).
int solo_play(const std::string& trace, uint32_t repeat, uint32_t passes);
