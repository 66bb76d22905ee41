// Fuzz target: an arbitrary RDP command list, run through ProcessRDPList from
// RDRAM or DMEM with one worker and then with several, each followed by a
// screen update in every VI mode.
//
// Input: byte 0 flags (bit 0: list in DMEM; bits 2..1: colour image size;
// bit 3: 32-bit VI; bit 4: three workers instead of two), byte 1 the picture
// (bits 1..0: colour-image width; bits 3..2: VI anti-alias mode, 0 giving
// resampling only; bit 4: divot filter; bit 5: dither filter; bits 7..6:
// gamma and gamma dither), then the command words, big-endian.
//
// The preamble's scissor is a 64 x 32 canvas at the image's top left and the
// VI shows exactly that canvas: the filtered path through a 32 x 16 window at
// half scale, the unfiltered one pixel for pixel. So what the commands draw is what every screen update
// reads, at a small fraction of a full picture's cost (an instrumented pixel
// is expensive, and dearer still with several workers sharing the coverage
// counters). A list may set a wider scissor of its own; VI geometry itself is
// the business of fuzz_vi.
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
constexpr uint32_t canvas_width = 64, canvas_height = 32;

struct picture_choice {
    uint8_t fb_size;
    uint32_t width;
    bool vi32;
    uint32_t aa_mode;
    bool divot, dither_filter;
    uint32_t gamma; // VI_CONTROL bits 3..2
};

void run_once(fuzz_host& host, uint32_t workers, bool in_dmem, const picture_choice& pic,
              const std::vector<uint32_t>& body)
{
    core_config config{};
    config.num_workers = workers;
    host.start(config);
    const uint32_t width = pic.width;

    // A preamble so that drawing lands on memory the VI shows.
    std::vector<uint32_t> list = {
        0x3F000000 | (uint32_t(pic.fb_size & 3) << 19) | ((width - 1) & 0x3ff), color_image,
        0x3E000000, depth_image,
        0x2D000000, (canvas_width << 14) | (canvas_height << 2),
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

    // Half scale: 2 source pixels to one output pixel, each way.
    const uint32_t window_width = canvas_width / 2, window_lines = canvas_height / 2;
    host.vi[VI_CONTROL] = 0x3000 | (pic.aa_mode << 8) | (pic.vi32 ? 3 : 2) | (pic.divot ? 0x10 : 0) |
                          (pic.dither_filter ? 0x10000 : 0) | (pic.gamma << 2);
    host.vi[VI_ORIGIN] = color_image;
    host.vi[VI_WIDTH] = width;
    host.vi[VI_V_SYNC] = 525;
    host.vi[VI_H_START] = (108 << 16) | (108 + window_width);
    host.vi[VI_V_START] = (37 << 16) | (37 + 2 * window_lines);
    host.vi[VI_X_SCALE] = 0x800;
    host.vi[VI_Y_SCALE] = 0x800;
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
    picture_choice pic;
    pic.fb_size = (flags >> 1) & 3;
    pic.width = widths[data[1] & 3];
    pic.vi32 = flags & 8;
    pic.aa_mode = ((data[1] >> 2) & 3) ^ 2;
    pic.divot = data[1] & 0x10;
    pic.dither_filter = data[1] & 0x20;
    pic.gamma = data[1] >> 6;
    std::vector<uint32_t> body;
    for (size_t i = 2; i + 4 <= size && body.size() < max_list_words; i += 4)
        body.push_back((uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) | (uint32_t(data[i + 2]) << 8) |
                       data[i + 3]);
    bool in_dmem = flags & 1;
    run_once(host, 1, in_dmem, pic, body);
    run_once(host, 2 + ((flags >> 4) & 1), in_dmem, pic, body);
    return 0;
}
