/*
 * Looks up one field of /proc/self/status per call, reading the file afresh so that the figure is
 * current.
 */
#include "tools/common/process_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The value of one "Name:   N kB" line of /proc/self/status.
uint64_t status_kib(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    const size_t length = std::strlen(field);
    char line[256];
    uint64_t kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = std::strtoull(line + length + 1, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kib;
}

} // namespace

uint64_t current_resident_kib() { return status_kib("VmRSS"); }

uint64_t peak_resident_kib_from_proc() { return status_kib("VmHWM"); }
