/*
 * Gives the core its access to the host by wrapping the GFX_INFO copy in a table of plain
 * functions. InitiateGFX fills the copy through plugin_gfx_info, and the table's functions look
 * their pointers up in it at each call. The hidden-bit buffer is the one piece of memory owned
 * here: it exists between services_init and services_close, and the reported RDRAM size follows
 * it. ROM names are made from the header by a separate function that needs none of this state.
 */
#include "plugin/host_services.h"

#include "plugin/gfx_info.h"
#include "plugin/messages.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace {

// aligned_alloc wants a size that is a multiple of the alignment; 8 MiB is four times this.
constexpr size_t hidden_alignment = size_t(2) << 20;

GFX_INFO gfx_copy{};
uint8_t* hidden_bits = nullptr;
uint32_t hidden_size = 0;
header_layout layout_of_header = header_layout::host_words;

uint32_t* dp_regs[DP_REGISTER_COUNT];
uint32_t* vi_regs[VI_REGISTER_COUNT];

void services_init()
{
    constexpr uint32_t size = 0x800000;
    // A repeated init replaces the old buffer instead of leaking it; freeing null is harmless.
    std::free(hidden_bits);
    // On a 2 MiB boundary, in huge pages where the system gives them: the
    // renderers walk it alongside RDRAM, and in small pages at whatever address
    // the allocation landed on, the same play took up to 1.8 times as long.
    hidden_bits = static_cast<uint8_t*>(std::aligned_alloc(hidden_alignment, size));
    if (hidden_bits)
        madvise(hidden_bits, size, MADV_HUGEPAGE);
    // The size is zeroed before reporting because a sink's error may leave by throwing, and
    // rdram_size must not then promise memory.
    if (!hidden_bits) {
        hidden_size = 0;
        msg_error("services_init: cannot allocate the %u-byte hidden-bit buffer", size);
    }
    std::memset(hidden_bits, 3, size);
    hidden_size = size;
}

void raise_dp_interrupt()
{
    // The bit is set before the callback, so that the host's check finds it pending.
    if (gfx_copy.MI_INTR_REG)
        *gfx_copy.MI_INTR_REG |= 0x20;
    if (gfx_copy.CheckInterrupts)
        gfx_copy.CheckInterrupts();
}

uint32_t* const* dp_register_view()
{
    // The order must match dp_register_index. Callers get the same static array each time,
    // refreshed from the copy.
    uint32_t* regs[DP_REGISTER_COUNT] = {
        gfx_copy.DPC_START_REG, gfx_copy.DPC_END_REG, gfx_copy.DPC_CURRENT_REG, gfx_copy.DPC_STATUS_REG,
        gfx_copy.DPC_CLOCK_REG, gfx_copy.DPC_BUFBUSY_REG, gfx_copy.DPC_PIPEBUSY_REG, gfx_copy.DPC_TMEM_REG};
    std::memcpy(dp_regs, regs, sizeof regs);
    return dp_regs;
}

uint32_t* const* vi_register_view()
{
    uint32_t* regs[VI_REGISTER_COUNT] = {
        gfx_copy.VI_STATUS_REG, gfx_copy.VI_ORIGIN_REG, gfx_copy.VI_WIDTH_REG, gfx_copy.VI_INTR_REG,
        gfx_copy.VI_V_CURRENT_LINE_REG, gfx_copy.VI_TIMING_REG, gfx_copy.VI_V_SYNC_REG, gfx_copy.VI_H_SYNC_REG,
        gfx_copy.VI_LEAP_REG, gfx_copy.VI_H_START_REG, gfx_copy.VI_V_START_REG, gfx_copy.VI_V_BURST_REG,
        gfx_copy.VI_X_SCALE_REG, gfx_copy.VI_Y_SCALE_REG};
    std::memcpy(vi_regs, regs, sizeof regs);
    return vi_regs;
}

uint32_t* rdram_base() { return reinterpret_cast<uint32_t*>(gfx_copy.RDRAM); }
uint8_t* rdram_hidden_base() { return hidden_bits; }
uint32_t rdram_size() { return hidden_size; }
uint32_t* dmem_base() { return reinterpret_cast<uint32_t*>(gfx_copy.DMEM); }

uint32_t rom_name(char* buffer, uint32_t size)
{
    if (!gfx_copy.HEADER)
        return 0;
    return rom_name_from_header(gfx_copy.HEADER, layout_of_header, buffer, size);
}

// Pointers taken earlier from rdram_hidden_base dangle after this. Clearing both variables makes a
// second close harmless.
void services_close()
{
    std::free(hidden_bits);
    hidden_bits = nullptr;
    hidden_size = 0;
}

// Filled by position, so the order must follow the struct; several members share a type, and
// swapping those would still compile.
const host_services services_table = {
    services_init, raise_dp_interrupt, dp_register_view, vi_register_view, rdram_base,
    rdram_hidden_base, rdram_size, dmem_base, rom_name, services_close};

// Path separators are among the characters refused, so a name cannot lead a trace file into
// another directory.
bool name_char_allowed(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

} // namespace

GFX_INFO& plugin_gfx_info() { return gfx_copy; }

const host_services& plugin_host_services() { return services_table; }

void plugin_set_header_layout(header_layout layout) { layout_of_header = layout; }

uint32_t rom_name_from_header(const uint8_t* header, header_layout layout, char* buffer, uint32_t size)
{
    // Room for 20 name characters and the terminating zero.
    if (size < 21)
        return 0;
    auto header_byte = [&](uint32_t offset) -> uint8_t {
        // With host_words, offset 32 is read from byte 35 and 33 from byte 34.
        return header[layout == header_layout::host_words ? (offset ^ 3) : offset];
    };
    for (uint32_t i = 0; i < 20; i++) {
        uint8_t c = header_byte(32 + i);
        buffer[i] = name_char_allowed(c) ? static_cast<char>(c) : ' ';
    }
    buffer[20] = 0;
    uint32_t n = 20;
    // Only trailing blanks go: "AB CD" followed by 15 blanks gives length 5, its inner blank kept.
    // Zero padding was turned into blanks above, so it is trimmed too.
    while (n > 0 && buffer[n - 1] == ' ')
        buffer[--n] = 0;
    if (n != 0)
        return n;
    // Empty or all-blank name: fall back to the four-character game code (not trimmed).
    for (uint32_t i = 0; i < 4; i++) {
        uint8_t c = header_byte(59 + i);
        buffer[i] = name_char_allowed(c) ? static_cast<char>(c) : ' ';
    }
    buffer[4] = 0;
    return 4;
}
