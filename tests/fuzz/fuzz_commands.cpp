// Fuzz target: an arbitrary RDP command list, run through ProcessRDPList from
// RDRAM or DMEM with one worker and then with several, each followed by a
// screen update in every VI mode.
//
// Input: byte 0 flags (bit 0: list in DMEM; bits 2..1: colour image size;
// bit 3: 32-bit VI; bits 7..4: extra workers), byte 1 the colour-image width
// choice, then the command words, big-endian.
#include "fuzz_host.h"

#include "core/core_config.h"
#include "core/lifecycle.h"
#include "plugin/host_services.h"
#include "rdp/intake.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t color_image = 0x100000;
constexpr uint32_t depth_image = 0x200000;
constexpr uint32_t list_address = 0x300000;
constexpr size_t max_list_words = 8192;

void run_once(fuzz_host& host, uint32_t workers, bool in_dmem, uint8_t fb_size, uint32_t width, bool vi32,
              const std::vector<uint32_t>& body)
{
    core_config config{};
    config.num_workers = workers;
    host.clear_rdram(list_address + (max_list_words + 64) * 4);
    host.start(config);

    // A preamble so that drawing lands on memory the VI shows.
    std::vector<uint32_t> list = {
        0x3F000000 | (uint32_t(fb_size & 3) << 19) | ((width - 1) & 0x3ff), color_image,
        0x3E000000, depth_image,
        0x2D000000, (width << 14) | (240 << 2),
    };
    list.insert(list.end(), body.begin(), body.end());
    list.push_back(0x29000000); // Sync_Full
    list.push_back(0);

    fuzz_guard([&] {
        if (in_dmem) {
            size_t n = list.size() < 1024 ? list.size() : 1024;
            for (size_t i = 0; i < n; i++)
                host.dmem[i] = list[i];
            host.dpc[3] = 1;
            host.dpc[2] = host.dpc[0] = 0;
            host.dpc[1] = static_cast<uint32_t>(n * 4);
        } else {
            for (size_t i = 0; i < list.size(); i++)
                host.rdram[(list_address >> 2) + i] = list[i];
            host.dpc[3] = 0;
            host.dpc[2] = host.dpc[0] = list_address;
            host.dpc[1] = list_address + static_cast<uint32_t>(list.size() * 4);
        }
        rdp_process_list();
    });

    host.vi[VI_CONTROL] = vi32 ? 0x3203 : 0x3202;
    host.vi[VI_ORIGIN] = color_image;
    host.vi[VI_WIDTH] = width;
    host.vi[VI_V_SYNC] = 525;
    host.vi[VI_H_START] = (108 << 16) | 748;
    host.vi[VI_V_START] = (37 << 16) | 511;
    host.vi[VI_X_SCALE] = (width * 1024) / 640;
    host.vi[VI_Y_SCALE] = 0x400;
    for (int32_t mode = 0; mode < 4; mode++) {
        g_core_config.vi_mode = mode;
        fuzz_guard([] { core_update_screen(); });
    }
    host.stop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_install_message_hook();
    if (size < 2)
        return 0;
    fuzz_host& host = fuzz_host::instance();
    uint8_t flags = data[0];
    static const uint32_t widths[4] = {320, 640, 64, 1024};
    uint32_t width = widths[data[1] & 3];
    std::vector<uint32_t> body;
    for (size_t i = 2; i + 4 <= size && body.size() < max_list_words; i += 4)
        body.push_back((uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) | (uint32_t(data[i + 2]) << 8) |
                       data[i + 3]);
    bool in_dmem = flags & 1;
    uint8_t fb_size = (flags >> 1) & 3;
    bool vi32 = flags & 8;
    uint32_t extra = (flags >> 4) & 7;
    run_once(host, 1, in_dmem, fb_size, width, vi32, body);
    run_once(host, 2 + extra, in_dmem, fb_size, width, vi32, body);
    return 0;
}
