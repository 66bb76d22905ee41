// The core's configuration record and the front ends' way of changing it.
#pragma once
#include <cstdint>

struct core_config {
    uint32_t num_workers = 0; // 0: one per hardware thread; 1: no pool; N: N workers
    bool tv_fading = false;   // line fading of the filtered video path
    bool trace_enabled = false;
    int32_t vi_mode = 0;      // 0 filtered, 1 colour, 2 depth, 3 coverage
    // The filtered path's filters that a player may switch off; while on, the VI
    // registers decide as on the console.
    bool vi_anti_alias = true;   // the coverage (edge) anti-alias filter
    bool vi_divot = true;        // the divot filter
    bool vi_gamma_dither = true; // the gamma dither
};

// The configuration in force (written at RomOpen and at Sync_Full only).
extern core_config g_core_config;

// Fills pending_config; the core takes it over at the next Sync_Full.
void core_set_pending_config(const core_config& config);
// True while a pending configuration waits for a Sync_Full.
bool core_has_pending_config();
