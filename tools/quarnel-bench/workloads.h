// The benchmark's workloads: the scenes recorded as traces by the project's own
// code, and the demo ROM's committed trace.
#pragma once
#include <string>
#include <vector>

class headless_host;

struct bench_workload {
    const char* name;                    // as the table shows it
    const char* file;                    // the trace's file name
    void (*scene)(headless_host& host);  // records the trace; null for a committed trace
    bool vi_only;                        // no drawing to compare with the console's RDP
};

// heavy, demo, fill_copy, vi, in the table's order.
const std::vector<bench_workload>& bench_workloads();

// Records the trace of every workload that has a scene into dir (which must exist).
bool write_workload_traces(const std::string& dir, std::string& error);

// Where a workload's trace is: dir/file, or for the demo without one in dir the committed trace.
std::string workload_trace_path(const bench_workload& w, const std::string& dir);
