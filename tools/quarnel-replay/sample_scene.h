// A small scene drawn through the command intake with the trace recorder on: the
// source of the sample trace and of the record-and-replay tests.
#pragma once
#include <cstdint>

class headless_host;

struct sample_scene_layout {
    static constexpr uint32_t width = 320;
    static constexpr uint32_t height = 240;
    static constexpr uint32_t color_image = 0x100000; // RGBA 5/5/5/1
    static constexpr uint32_t depth_image = 0x140000;
    static constexpr uint32_t image_bytes = width * height * 2;
    static constexpr uint32_t texture = 0x300000;     // 16 x 16 RGBA 5/5/5/1, written by the "CPU"
    static constexpr uint32_t lists = 0x080000;       // where the command lists are placed
    static constexpr uint32_t frames = 2;
};

// Name the ROM header gives the trace file ("QUARNEL_SAMPLE_NNNN.dpt").
constexpr const char* sample_scene_rom_name = "QUARNEL_SAMPLE";

// Starts the core on the host (num_workers as given), switches tracing on at a
// Sync_Full, draws the frames with a screen update after each, switches tracing
// off again and leaves the core open, so that the caller can look at RDRAM.
// The trace file is written into the working directory.
void sample_scene_record(headless_host& host, uint32_t num_workers);
