// The RDP command table: one entry per command id (bits 29..24 of word 0).
#pragma once
#include <cstdint>

using rdp_handler = void (*)(const uint32_t* w);

struct rdp_command {
    rdp_handler handler;
    uint32_t length;   // bytes, a multiple of 8
    bool on_caller;    // run at once on the calling thread
    bool on_workers;   // append to the worker batch
    bool flush_first;  // drain the batch before anything else
    char name[32];
};

extern rdp_command rdp_commands[64];

inline uint32_t rdp_command_id(uint32_t w0) { return (w0 >> 24) & 0x3f; }
// Length of the command with this id, in 32-bit words.
inline uint32_t rdp_command_words(uint32_t id) { return rdp_commands[id & 0x3f].length / 4; }
