// The resident memory of this process, as the kernel reports it in /proc/self/status.
#pragma once
#include <cstdint>

// The current resident set in KiB (VmRSS); 0 when it cannot be read.
uint64_t current_resident_kib();
// The peak resident set in KiB (VmHWM); 0 when it cannot be read.
uint64_t peak_resident_kib_from_proc();
