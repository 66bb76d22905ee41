// A host without an emulator: its own RDRAM, DMEM, ROM header and registers
// behind the plugin's GFX_INFO record, a CheckInterrupts that counts, and a
// screen that hands every uploaded picture to a callback instead of a window.
// Only one exists at a time (the core is process-wide).
#pragma once
#include "core/core_config.h"
#include "plugin/gfx_info.h"
#include "tools/common/host_memory.h"

#include <cstdint>
#include <functional>
#include <vector>

struct host_services;
struct screen_interface;

class headless_host : public host_memory {
public:
    uint64_t interrupts = 0;
    uint32_t uploads = 0;
    // Called for every picture handed to screen_upload (width x height words 0x00RRGGBB).
    std::function<void(const uint32_t* picture, int32_t width, int32_t height)> on_upload;

    // Puts this host's memory and registers into the plugin's GFX_INFO (the previous record is kept).
    headless_host();
    // Closes the core if it is still open and gives back the previous GFX_INFO.
    ~headless_host();
    headless_host(const headless_host&) = delete;
    headless_host& operator=(const headless_host&) = delete;

    // Starts the core as RomOpen does, with this host's screen and the plugin's
    // host services (or others, such as ones with a reusable hidden-bit buffer).
    void start(const core_config& config, const host_services* services = nullptr);
    // Closes the core as RomClosed does.
    void stop();

    // Runs the words at a byte address of RDRAM as one command list (the words must be in place).
    void run_list(uint32_t byte_address, uint32_t word_count);

    // RDRAM in console byte order (file offset A = console byte A), then one byte
    // of hidden bits per halfword: 8 MiB + 4 MiB. Only while the core is open.
    std::vector<uint8_t> dump_rdram() const;

    static const screen_interface& screen();

private:
    GFX_INFO previous{};
};

// Size of a dump_rdram result.
constexpr uint32_t rdram_dump_bytes = headless_host::rdram_bytes + headless_host::rdram_bytes / 2;
