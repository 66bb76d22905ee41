// The host services: the ten plain operations through which the core and the
// video interface reach the host's memory, registers, interrupt line and ROM name.
#pragma once
#include <cstdint>

// Indices into the array that dp_register_view returns.
enum dp_register_index : int {
    DPC_START = 0, DPC_END, DPC_CURRENT, DPC_STATUS, DPC_CLOCK, DPC_BUFBUSY, DPC_PIPEBUSY, DPC_TMEM,
    DP_REGISTER_COUNT
};

// Indices into the array that vi_register_view returns (the host calls the first one VI_STATUS_REG).
enum vi_register_index : int {
    VI_CONTROL = 0, VI_ORIGIN, VI_WIDTH, VI_INTR, VI_V_CURRENT_LINE, VI_TIMING, VI_V_SYNC, VI_H_SYNC,
    VI_LEAP, VI_H_START, VI_V_START, VI_V_BURST, VI_X_SCALE, VI_Y_SCALE,
    VI_REGISTER_COUNT
};

struct host_services {
    // Sets the RDRAM size to 8 MiB and allocates the hidden-bit buffer (every byte 3).
    void (*services_init)();
    // ORs the DP interrupt bit (0x20) into MI_INTR_REG, then calls the host's CheckInterrupts.
    void (*raise_dp_interrupt)();
    // The eight DP register pointers, DPC_START_REG .. DPC_TMEM_REG.
    uint32_t* const* (*dp_register_view)();
    // The fourteen VI register pointers, VI_STATUS_REG .. VI_Y_SCALE_REG.
    uint32_t* const* (*vi_register_view)();
    // Host RDRAM: 32-bit words in host byte order.
    uint32_t* (*rdram_base)();
    // The hidden-bit buffer: one byte (0..3) per RDRAM halfword; null before services_init.
    uint8_t* (*rdram_hidden_base)();
    // 0x800000 once services_init has run, 0 before.
    uint32_t (*rdram_size)();
    // RSP data memory: 1024 host-order words.
    uint32_t* (*dmem_base)();
    // Writes a file-name-safe ROM name; returns its length (0 when size < 21).
    uint32_t (*rom_name)(char* buffer, uint32_t size);
    // Frees the hidden-bit buffer.
    void (*services_close)();
};

// The plugin layer's own host services, backed by the copied GFX_INFO record.
const host_services& plugin_host_services();

// Layout of the ROM header the host hands over. Mupen64Plus keeps the ROM, and so
// the header, as host-order 32-bit words like RDRAM: header byte A lies at host
// byte A XOR 3 (checked against the real core: read as plain bytes the name
// comes out scrambled in groups of four). A host that passes plain bytes can say so.
enum class header_layout { plain_bytes, host_words };
void plugin_set_header_layout(header_layout layout);

// rom_name over an arbitrary header (used by the plugin layer and by tests).
uint32_t rom_name_from_header(const uint8_t* header, header_layout layout, char* buffer, uint32_t size);
