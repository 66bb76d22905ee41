// Host services: rom_name, the DP interrupt, and the RDRAM views' masks and limits.
#include "fake_host.h"

#include "plugin/host_services.h"
#include "plugin/rdram.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the rom_name table. A name shorter than 20 characters is filled up with pad, so a row
// can end in plain spaces or in bytes that rom_name_from_header does not allow. The rows run once
// per header layout and must give the same text and length both times.
struct name_case {
    const char* name;       // 20 bytes at offset 32 (padded with the pad byte)
    uint8_t pad;
    const char* game_code;  // 4 bytes at offset 59
    std::string expected;
    uint32_t length;
};

// Stores one header byte at its console offset. In the host_words layout the XOR with 3 mirrors
// the byte within its 32-bit word, so offset 32 lands at index 35 and offset 59 at index 56.
void place(uint8_t* header, header_layout layout, uint32_t offset, uint8_t value)
{
    header[layout == header_layout::host_words ? (offset ^ 3) : offset] = value;
}

} // namespace

TEST(HostServices, RomNameCases)
{
    const name_case cases[] = {
        {"SUPER GAME", ' ', "NSGE", "SUPER GAME", 10},
        {"A", ' ', "NXXE", "A", 1},
        {"ABCDEFGHIJKLMNOPQRST", ' ', "NXXE", "ABCDEFGHIJKLMNOPQRST", 20},
        {"", ' ', "NZLE", "NZLE", 4},              // all spaces: the game code
        {"", 0x80, "NZLE", "NZLE", 4},             // all non-allowed bytes
        {"a+b", ' ', "NXXE", "a b", 3},             // disallowed characters become spaces
        {"", ' ', "\x01\x02\x03\x04", "    ", 4},    // unusable game code: four spaces, not trimmed
        {"x_y-z.9", 0xff, "NXXE", "x_y-z.9", 7},
    };
    for (header_layout layout : {header_layout::plain_bytes, header_layout::host_words}) {
        for (const name_case& c : cases) {
            uint8_t header[64] = {};
            std::string n = c.name;
            // Bytes past the end of the name take the pad; a name of 20 characters leaves no room
            // for it.
            for (uint32_t i = 0; i < 20; i++)
                place(header, layout, 32 + i, i < n.size() ? static_cast<uint8_t>(n[i]) : c.pad);
            for (uint32_t i = 0; i < 4; i++)
                place(header, layout, 59 + i, static_cast<uint8_t>(c.game_code[i]));
            char buffer[32];
            // The buffer starts full of 'Z' so that a missing terminator shows up as extra letters
            // in the string comparison below.
            std::memset(buffer, 'Z', sizeof buffer);
            uint32_t len = rom_name_from_header(header, layout, buffer, sizeof buffer);
            EXPECT_EQ(len, c.length) << c.name;
            EXPECT_EQ(std::string(buffer), c.expected) << c.name;
        }
    }
}

// The buffer must hold 20 name characters and a terminator even when the name is short: with 20
// bytes the call returns 0 and leaves the buffer alone, with 21 it returns the trimmed four-letter
// name.
TEST(HostServices, RomNameNeedsTwentyOneBytes)
{
    uint8_t header[64] = {};
    std::memcpy(header + 32, "GAME", 4);
    char buffer[32];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(rom_name_from_header(header, header_layout::plain_bytes, buffer, 20), 0u);
    EXPECT_EQ(buffer[0], 'Z');
    EXPECT_EQ(rom_name_from_header(header, header_layout::plain_bytes, buffer, 21), 4u);
    EXPECT_STREQ(buffer, "GAME");
}

TEST(HostServices, RaiseDpInterruptKeepsOtherBits)
{
    fake_host h;
    h.mi_intr = 0x15;
    plugin_host_services().raise_dp_interrupt();
    // 0x15 with bit 0x20 added gives 0x35, so the bits that were already set survive.
    EXPECT_EQ(h.mi_intr, 0x35u);
    EXPECT_EQ(fake_host::interrupts, 1);
}

TEST(HostServices, ServicesInitFillsHiddenBitsWithThree)
{
    fake_host h;
    const host_services& hs = plugin_host_services();
    // Until the host starts there is no RDRAM to describe: the size is 0 and the hidden base is
    // null.
    EXPECT_EQ(hs.rdram_size(), 0u);
    EXPECT_EQ(hs.rdram_hidden_base(), nullptr);
    h.start(1);
    EXPECT_EQ(hs.rdram_size(), 0x800000u);
    const uint8_t* hidden = hs.rdram_hidden_base();
    ASSERT_NE(hidden, nullptr);
    // An odd step samples the whole 8 MiB at shifting offsets without testing all bytes; the
    // assertion stops at the first wrong one.
    for (uint32_t i = 0; i < 0x800000; i += 4099)
        ASSERT_EQ(hidden[i], 3) << i;
    // Hidden bits are indexed by halfword here, so 0x3fffff belongs to the last 16-bit pixel of 8
    // MiB.
    EXPECT_EQ(rdram_read_hidden(0x3fffff), 3);
}

// The read and write helpers take element indexes, not byte addresses, so index 1 of the 16-bit
// view is console address 2.
TEST(RdramViews, WordSwappedElementsAndLimits)
{
    fake_host h;
    h.start(1);
    h.rdram[0] = 0x11223344;
    EXPECT_EQ(rdram_read16(0), 0x1122);        // console address 0: bits 31..16 of host word 0
    EXPECT_EQ(rdram_read16(1), 0x3344);        // console address 2
    EXPECT_EQ(rdram_read8(0), 0x11);
    EXPECT_EQ(rdram_read8(3), 0x44);
    EXPECT_EQ(rdram_read32(0x1000000 >> 2), 0x11223344u); // 16 MiB wraps to word 0

    // The limits are the highest valid indexes, not counts: 0x800000 bytes give 0x7FFFFF for
    // bytes, half as many elements for halfwords and a quarter for words, less one in each case.
    EXPECT_EQ(g_rdram.byte_limit, 0x7FFFFFu);
    EXPECT_EQ(g_rdram.halfword_limit, 0x3FFFFFu);
    EXPECT_EQ(g_rdram.word_limit, 0x1FFFFFu);

    // A 16-bit pixel just past 8 MiB: nothing changes, reads give 0.
    uint32_t h_index = 0x800000 >> 1;
    rdram_write16_hidden(h_index, 0xffff, 2);
    // Starting from 9 proves that the read stores a 0 here rather than leaving the variable
    // untouched.
    uint8_t hidden = 9;
    EXPECT_EQ(rdram_read16_hidden(h_index, &hidden), 0);
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(rdram_read_hidden(h_index), 0);
    rdram_write32(0x800000 >> 2, 1);
    rdram_write8(0x800000, 1);
    EXPECT_EQ(rdram_read32(0x800000 >> 2), 0u);
    EXPECT_EQ(rdram_read8(0x800000), 0);

    // The last valid elements.
    rdram_write16(0x3FFFFF, 0xabcd);
    EXPECT_EQ(rdram_read16(0x3FFFFF), 0xabcd);
    // Halfword 0x3FFFFF sits at byte address 0x7FFFFE, which checks the view against the fake
    // host's own addressing.
    EXPECT_EQ(h.halfword(0x7FFFFE), 0xabcd);
    rdram_write8(0x7FFFFF, 0x5a);
    EXPECT_EQ(h.byte(0x7FFFFF), 0x5a);
}
