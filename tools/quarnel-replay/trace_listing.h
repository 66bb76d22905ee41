// The listing of a trace: one line per record, numbered from 0 in file order,
// with its byte offset; commands by name with their fields decoded, RDRAM
// records by their address range, VI records by the registers they change.
#pragma once
#include "tools/quarnel-replay/trace_reader.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

// A command's name and fields ("Fill_Rectangle xh=0.00 yh=0.00 xl=319.00 yl=239.00").
std::string describe_command(const uint32_t* words, uint32_t word_count);

// Writes the lines of the records 0..last (all of them by default) to out as it
// reads them. The trace must have passed dpt_check.
void list_trace(const dpt_trace& trace, std::FILE* out, uint64_t last = std::numeric_limits<uint64_t>::max());
