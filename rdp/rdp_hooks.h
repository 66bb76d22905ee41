// What the command processor needs from the layer that starts it: the host
// services, the full-sync handler and the trace recorder's two record writers.
// Core control fills the record at start-up and whenever tracing starts or
// stops, so that the command processor never reaches up into core control.
#pragma once
#include <cstdint>

struct host_services;

struct rdp_hooks {
    // The host's memory and registers; null while the core is closed.
    const host_services* services = nullptr;
    // The Sync_Full handler, run on the calling thread once the batch has drained.
    void (*sync_full)() = nullptr;
    // Command records of dispatched commands; null while no trace is recorded.
    void (*trace_command)(const uint32_t* words, uint32_t n) = nullptr;
    // RDRAM records for the words a texture load reads; null while no trace is recorded.
    void (*trace_rdram)(uint32_t word_index, uint32_t word_count) = nullptr;
};

extern rdp_hooks g_rdp_hooks;
