#include "core/trace.h"

uint32_t trace_index = 0;

bool trace_is_open() { return false; }
void trace_open() {}
void trace_close() {}
void trace_write_command(const uint32_t*, uint32_t) {}
void trace_write_vi() {}
void trace_write_rdram(uint32_t, uint32_t) {}
