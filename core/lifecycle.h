// Core control: start-up and shut-down of everything that renders, the full
// sync with its configuration changes, and the screen update.
#pragma once
#include "core/core_config.h"

struct host_services;
struct screen_interface;

// Behind RomOpen.
void core_init(const core_config& config, const host_services* services, const screen_interface* screen);
// Behind RomClosed.
void core_close();
// Takes over a pending configuration now (worker count, trace on or off, VI
// mode); only when nothing is in flight: at RomOpen and at Sync_Full.
void core_apply_pending_config();
// The Sync_Full handler (runs on the calling thread once the batch has drained).
void core_sync_full();
// Behind UpdateScreen.
void core_update_screen();
// Brings the calling thread's render state and the shared lookup tables to their start values.
void rdp_init(const core_config* config, const host_services* services);

// True between core_init and core_close.
bool core_is_open();
// The services and screen the core was started with (null while closed).
const host_services* core_services();
const screen_interface* core_screen();
