// Recording a benchmark scene as a "DPT1" trace: the scene draws through the
// command intake of a headless host with the core's trace recorder on, the way
// a game runs with tracing switched on.
#pragma once
#include "tools/quarnel-bench/command_list.h"

#include <cstdint>
#include <string>

class headless_host;

// Where every scene puts its command lists (below the images, which start at 1 MiB).
constexpr uint32_t scene_list_address = 0x010000;
constexpr uint32_t scene_list_bytes = 0x0F0000;

// Runs the scene on a fresh one-worker host with tracing on and writes the trace
// to path. The recording runs in a child process of its own: the recorder
// remembers for the life of a process which RDRAM words it has written and
// writes only changed ones, so a trace recorded after another in the same
// process would lack data that the earlier one carried. False with a message
// when the trace could not be made.
bool record_scene_trace(const std::string& path, void (*scene)(headless_host& host), std::string& error);

// For the scenes: runs a list (placed at scene_list_address) to its end.
void scene_run(headless_host& host, const command_list& list);
// Writes a 16-bit value at a console byte address of RDRAM (the "CPU" placing texels).
void scene_put16(headless_host& host, uint32_t address, uint32_t value);
// Sets the VI registers and runs a screen update (the trace gets its VI record).
void scene_show(headless_host& host, const uint32_t (&vi_registers)[14]);
