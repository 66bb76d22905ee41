// Plays a checked "DPT1" trace back through the rendering core on a headless host.
#pragma once
#include "tools/quarnel-replay/trace_reader.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

class headless_host;

struct host_services;

struct replay_options {
    uint32_t num_workers = 0; // 0: one per hardware thread
    int32_t vi_mode = 0;      // 0 filtered, 1 colour, 2 depth, 3 coverage
    bool tv_fading = false;
    bool dump_rdram = false;  // fill replay_result::rdram_dump after the last record
    // When set, a fatal message raised while playing starts with this name and the
    // number and byte offset of the record being applied.
    std::string trace_name;
    // Every picture handed to screen_upload; frame numbers count from 1.
    std::function<void(const uint32_t* picture, int32_t width, int32_t height, uint32_t frame)> on_frame;
    // Called before every screen update with the number the next picture will get.
    std::function<void(uint32_t next_frame)> before_update;
    // Records are numbered from 0 in file order, whatever their kind (as the listing does);
    // playing stops once the record with this number has been applied.
    uint64_t stop_after = std::numeric_limits<uint64_t>::max();
    // Called after each record has been applied (a 'V' record: after its screen update);
    // batched commands may still be waiting (rdp_drain_batch runs them).
    std::function<void(const dpt_record& record, uint64_t index, const headless_host& host)> after_record;
    // The records are applied this many times over in file order, all in the one open
    // core (record numbers count on from one pass to the next).
    uint32_t passes = 1;
    // When set, called after the last record of each pass (numbered from 0; a pass that
    // stop_after cuts short included), once the batch has been drained, so that the
    // pass's drawing is done.
    std::function<void(uint32_t pass)> after_pass;
    // Called once after the last record, with the batch drained and the core still open.
    std::function<void(const headless_host& host)> at_end;
    // The host services the core is started with; null: the plugin's.
    const host_services* services = nullptr;
};

struct replay_result {
    uint32_t frames = 0;        // pictures handed to screen_upload
    uint64_t commands = 0;      // command records dispatched before the RDP hung (if it did)
    uint64_t rdram_records = 0; // 'R' records applied
    uint64_t vi_records = 0;    // screen updates run
    uint64_t interrupts = 0;    // CheckInterrupts calls (one per Sync_Full)
    bool crashed = false;       // the emulated RDP hung; later commands were not dispatched
    std::vector<uint8_t> rdram_dump; // console byte order, then the hidden bits (see headless_host)
};

// Starts a fresh core as RomOpen does, applies every record in file order and
// closes the core as RomClosed does. The trace must have passed dpt_check.
replay_result replay_play(const dpt_trace& trace, const replay_options& options);
