/*
 * Reads this process's peak resident memory, or starts a child for one play and reads the peak it
 * prints. The separate process keeps memory used by earlier work out of the figure.
 */
#include "tools/quarnel-bench/peak_memory.h"

#include "tools/common/process_memory.h"
#include "tools/quarnel-bench/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

uint64_t peak_resident_kib()
{
    if (const uint64_t kib = peak_resident_kib_from_proc())
        return kib;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in KiB already.
    return static_cast<uint64_t>(u.ru_maxrss);
}

uint64_t peak_resident_kib_of_play(const std::string& self, const std::string& trace, uint32_t workers)
{
    const child_result r = run_child({self, "--peak-rss", trace, "--workers", std::to_string(workers)});
    std::fputs(r.err.c_str(), stderr); // what the play said, as if it had run here
    if (!r.exited || r.status != 0)
        return 0;
    return std::strtoull(r.out.c_str(), nullptr, 10);
}
