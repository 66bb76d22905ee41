// Shared fixture of the texture-unit and copy-mode tests: a started fake host
// (one worker, so the handlers run on the host thread's state), the texture
// commands built from fields, and big-endian access to RDRAM and TMEM.
#pragma once
#include "fake_host.h"

#include "plugin/messages.h"
#include "rdp/command_table.h"
#include "rdp/intake.h"
#include "rdp/rdp_state.h"
#include "rdp/texture/texture_commands.h"
#include "rdp/texture/texture_stage.h"
#include "rdp/texture/tmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <cstdio>
#include <string>

// Packs named fields into the two-word texture commands and gives tests access to RDRAM and TMEM.
// Each command helper builds its words and hands them to run, which looks the handler up in
// rdp_commands and calls it directly; tests then read or change the resulting state through st().
// SetUp has to come first, because it starts the host and installs a sink that turns fatal
// messages into exceptions. TearDown puts the former sink back.
struct tile_fields {
    uint32_t format = 0, size = 0, line = 0, tmem = 0, palette = 0;
    uint32_t clamp_t = 0, mirror_t = 0, mask_t = 0, shift_t = 0;
    uint32_t clamp_s = 0, mirror_s = 0, mask_s = 0, shift_s = 0;
};

// A fatal message becomes an exception carrying its text.
struct fatal_message : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class texture_fixture : public ::testing::Test {
protected:
    fake_host h;

    static const message_sink* throwing_sink()
    {
        // Static, so the pointer handed out stays valid after the return. Only the fatal entry
        // throws; the other two drop their text.
        static const message_sink s = {
            [](const char* text) -> void { throw fatal_message(text); },
            [](const char*) {},
            [](const char*) {},
        };
        return &s;
    }

    const message_sink* previous_sink = nullptr;

    void SetUp() override
    {
        // The host starts under the former sink, so a fatal message during start does not become a
        // fatal_message.
        h.start(1);
        previous_sink = msg_set_sink(throwing_sink());
    }
    void TearDown() override { msg_set_sink(previous_sink); }

    // One worker: the handlers run on the host thread, whose state this is.
    // (Taken without the thread-local lookup, which GCC 12 miscompiles under
    // -fsanitize=undefined in large test bodies.)
    rdp_state& st() { return rdp_host_state(); }

    void run(uint32_t w0, uint32_t w1)
    {
        // The opcode is the low six bits of the top byte. The array lives only for this call.
        const uint32_t w[2] = {w0, w1};
        rdp_commands[(w0 >> 24) & 0x3f].handler(w);
    }

    void set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address)
    {
        // The width is stored minus one in ten bits: 8 becomes 7, and 1024 becomes 0x3ff.
        run((0x3du << 24) | (format << 21) | (size << 19) | ((width - 1) & 0x3ff), address);
    }
    void set_tile(uint32_t index, const tile_fields& f)
    {
        // Fields are not masked, so a value too wide for its field spills into its neighbour. With
        // mirror_s = 1 and mask_s = 3 the low bits are 0x130.
        run((0x35u << 24) | (f.format << 21) | (f.size << 19) | (f.line << 9) | f.tmem,
            (index << 24) | (f.palette << 20) | (f.clamp_t << 19) | (f.mirror_t << 18) | (f.mask_t << 14) |
                (f.shift_t << 10) | (f.clamp_s << 9) | (f.mirror_s << 8) | (f.mask_s << 4) | f.shift_s);
    }
    void set_tile_size(uint32_t index, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
    {
        // Bounds carry two fraction bits and name the last texel: sh = 7 << 2 ends the tile at
        // texel 7.
        run((0x32u << 24) | (sl << 12) | tl, (index << 24) | (sh << 12) | th);
    }
    void load_block(uint32_t index, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t dxt)
    {
        run((0x33u << 24) | (sl << 12) | tl, (index << 24) | (sh << 12) | dxt);
    }
    void load_tile(uint32_t index, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
    {
        run((0x34u << 24) | (sl << 12) | tl, (index << 24) | (sh << 12) | th);
    }
    void load_tlut(uint32_t index, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
    {
        run((0x30u << 24) | (sl << 12) | tl, (index << 24) | (sh << 12) | th);
    }

    // RDRAM in the console's big-endian numbering.
    void put8(uint32_t address, uint32_t v)
    {
        // RDRAM is held as host-order words, so the byte index is flipped within its word: address
        // 5 lands at index 6.
        reinterpret_cast<uint8_t*>(h.rdram.data())[address ^ 3] = static_cast<uint8_t>(v);
    }
    void put16(uint32_t address, uint32_t v)
    {
        // Each byte is placed on its own, so the address need not be even.
        put8(address, v >> 8);
        put8(address + 1, v);
    }
    void put32(uint32_t address, uint32_t v) { h.put_word(address, v); }
    void put64(uint32_t address, uint64_t v)
    {
        put32(address, uint32_t(v >> 32));
        put32(address + 4, uint32_t(v));
    }

    uint32_t tmem16(uint32_t halfword) { return tmem_read16(st().tex, halfword); }
    uint64_t tmem64(uint32_t word) { return tmem_read64(st().tex, word); }
    void put_tmem16(uint32_t halfword, uint32_t v) { tmem_write16(st().tex, halfword, v); }
    void put_tmem8(uint32_t byte, uint32_t v)
    {
        // TMEM is written by halfword, so the other byte is read and kept. Even bytes are the high
        // half: byte 2048 is the top of halfword 1024.
        uint32_t h16 = tmem16(byte >> 1);
        h16 = (byte & 1) ? ((h16 & 0xff00) | (v & 0xff)) : ((h16 & 0x00ff) | ((v & 0xff) << 8));
        put_tmem16(byte >> 1, h16);
    }

    bool crashed() { return pipeline_crashed.load() != 0; }
};

inline bool same_color(const color& a, const color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

inline std::string show(const color& c)
{
    // Four 32-bit values take at most 11 characters each, 53 in all with punctuation and
    // terminator.
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", c.r, c.g, c.b, c.a);
    return text;
}

// A failure evaluates the first argument a second time for the message, so pass an expression
// without side effects.
#define EXPECT_COLOR(actual, er, eg, eb, ea)                                                                   \
    do {                                                                                                      \
        const color expected_color_{(er), (eg), (eb), (ea)};                                                  \
        EXPECT_TRUE(same_color((actual), expected_color_)) << show(actual) << " != " << show(expected_color_); \
    } while (0)
