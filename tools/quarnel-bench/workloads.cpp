/*
 * Ties each workload to its trace file and, where it has one, to the scene that records it; a null
 * scene is skipped when writing, and its trace is looked up instead.
 */
#include "tools/quarnel-bench/workloads.h"

#include "tools/quarnel-bench/bench_scenes.h"
#include "tools/quarnel-bench/scene_recording.h"

#include <filesystem>

namespace fs = std::filesystem;

const std::vector<bench_workload>& bench_workloads()
{
    static const std::vector<bench_workload> list = {
        {"heavy", "heavy.dpt", heavy_scene, false},
        {"demo", "demo.dpt", nullptr, false},
        {"fill_copy", "fill_copy.dpt", fill_copy_scene, false},
        {"vi", "vi.dpt", vi_scene, true},
    };
    return list;
}

bool write_workload_traces(const std::string& dir, std::string& error)
{
    // Stops at the first recording that fails, with its message in error; traces written before it
    // stay in dir.
    for (const bench_workload& w : bench_workloads())
        if (w.scene && !record_scene_trace((fs::path(dir) / w.file).string(), w.scene, error))
            return false;
    return true;
}

std::string workload_trace_path(const bench_workload& w, const std::string& dir)
{
    const fs::path in_dir = fs::path(dir) / w.file;
    // A scene's path is returned even if the file does not exist yet. Only a workload without a
    // scene falls back to the committed trace.
    if (w.scene || fs::exists(in_dir))
        return in_dir.string();
    return (fs::path(QUARNEL_COMMITTED_TRACES) / w.file).string();
}
