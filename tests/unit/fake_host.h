// A test fixture that plays the Mupen64Plus host: its own RDRAM (8 MiB of
// host-order words), DMEM, ROM header and registers, a CheckInterrupts that
// counts, and a screen interface that records what it is given.
#pragma once
#include "core/core_config.h"
#include "core/lifecycle.h"
#include "plugin/gfx_info.h"
#include "plugin/host_services.h"
#include "plugin/rdram.h"
#include "rdp/intake.h"
#include "screen/screen_interface.h"
#include "tools/common/host_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

struct recorded_screen {
    int opens = 0, closes = 0, presents = 0, uploads = 0;
    std::vector<uint32_t> last_picture;
    int32_t last_width = 0, last_height = 0, last_output_width = 0, last_output_height = 0;
};

class fake_host : public host_memory {
public:
    static inline int interrupts = 0;
    static inline recorded_screen screen_log;

    fake_host()
    {
        interrupts = 0;
        screen_log = recorded_screen{};
        plugin_gfx_info() = gfx_info([] { interrupts++; });
    }

    ~fake_host()
    {
        core_close();
        rdp_intake_reset();
        plugin_gfx_info() = GFX_INFO{};
    }

    static const screen_interface& recording_screen()
    {
        static const screen_interface s = {
            [] { screen_log.opens++; },
            [] { screen_log.presents++; },
            [](const uint32_t* p, int32_t w, int32_t h, int32_t ow, int32_t oh) {
                screen_log.uploads++;
                screen_log.last_picture.assign(p, p + static_cast<size_t>(w) * static_cast<size_t>(h));
                screen_log.last_width = w;
                screen_log.last_height = h;
                screen_log.last_output_width = ow;
                screen_log.last_output_height = oh;
            },
            [](bool) {},
            [] { return false; },
            [] { screen_log.closes++; },
        };
        return s;
    }

    // Starts the core as RomOpen does, with the given worker count and VI mode.
    void start(uint32_t num_workers = 1, int32_t vi_mode = 0)
    {
        core_config c{};
        c.num_workers = num_workers;
        c.vi_mode = vi_mode;
        core_init(c, &plugin_host_services(), &recording_screen());
    }

    // Starts the core as RomOpen does on fresh memory and registers, as a new host would.
    void start(const core_config& config)
    {
        zero_rdram();
        std::memset(dmem, 0, sizeof dmem);
        std::memset(dpc, 0, sizeof dpc);
        std::memset(vi, 0, sizeof vi);
        mi_intr = 0;
        core_init(config, &plugin_host_services(), &recording_screen());
    }
    // Closes the core as RomClosed does and forgets any command held in the intake.
    void stop()
    {
        core_close();
        rdp_intake_reset();
    }

    // Console word (big-endian value) at a byte address.
    void put_word(uint32_t byte_address, uint32_t value) { rdram[(byte_address >> 2) & 0x1fffff] = value; }
    uint32_t word(uint32_t byte_address) const { return rdram[(byte_address >> 2) & 0x1fffff]; }
    uint16_t halfword(uint32_t byte_address) const
    {
        return reinterpret_cast<const uint16_t*>(rdram.data())[((byte_address >> 1) ^ 1) & 0x3fffff];
    }
    uint8_t byte(uint32_t byte_address) const
    {
        return reinterpret_cast<const uint8_t*>(rdram.data())[(byte_address ^ 3) & 0x7fffff];
    }

    // Places the command words at a byte address in RDRAM and runs them as one list.
    void run_list(const std::vector<uint32_t>& words, uint32_t at = 0x100000)
    {
        for (size_t i = 0; i < words.size(); i++)
            put_word(at + static_cast<uint32_t>(i) * 4, words[i]);
        dpc[3] &= ~1u;
        dpc[2] = at;
        dpc[0] = at;
        dpc[1] = at + static_cast<uint32_t>(words.size()) * 4;
        rdp_process_list();
    }
};

// Appends the words of one command to a list.
inline void append(std::vector<uint32_t>& list, std::initializer_list<uint32_t> words)
{
    list.insert(list.end(), words.begin(), words.end());
}
