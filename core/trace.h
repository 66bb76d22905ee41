// The trace recorder: writes the dispatched commands, the RDRAM data that texture
// loads read and the VI registers of every screen update into a "DPT1" file.
#pragma once
#include <cstdint>

struct host_services;

bool trace_is_open();
// Opens a new trace file (free-name search from trace_index); tracing stays off when it cannot be created.
void trace_open(const host_services* services);
void trace_close();
// A command record of n words.
void trace_write_command(const uint32_t* words, uint32_t n);
// A VI record of the fourteen VI registers.
void trace_write_vi(const host_services* services);
// An RDRAM record for the words a texture load reads, written only where they changed.
void trace_write_rdram(uint32_t word_index, uint32_t word_count);
// The number from which the next file-name search starts (0 after RomOpen).
extern uint32_t trace_index;
