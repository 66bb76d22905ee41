// Resident memory: the process's peak, and the peak of a play in a process of
// its own (the benchmark runs itself with --peak-rss for that).
#pragma once
#include <cstdint>
#include <string>

// The peak resident set of this process in KiB (VmHWM; ru_maxrss where /proc is missing).
uint64_t peak_resident_kib();

// Runs `self --peak-rss TRACE --workers N` and returns the KiB it prints (0 on failure).
uint64_t peak_resident_kib_of_play(const std::string& self, const std::string& trace, uint32_t workers);
