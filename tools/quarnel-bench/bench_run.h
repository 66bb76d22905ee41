// The benchmark run: every workload at every worker count, the fastest of the
// repeated plays, the tables, the exactness verdicts and the resident memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct bench_settings {
    std::string traces_dir;               // where the workloads' traces are
    uint32_t repeat = 5;                  // timed plays per workload and worker count
    std::vector<uint32_t> workers = {1, 2, 4, 8};
    std::string self;                     // this executable, run again to measure one play's memory
};

// Prints everything on stdout. 0 when every workload played the same at every
// worker count, 1 otherwise (or when a trace could not be read).
int run_benchmark(const bench_settings& settings);
