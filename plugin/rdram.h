// RDRAM as the console sees it: bytes, 16-bit halfwords and 32-bit words in the
// console's big-endian numbering over the host's word-swapped storage, plus the
// two hidden bits that belong to every halfword.
//
// Every access masks its index to the 16 MiB console address space and tests it
// against the limit of the 8 MiB that exist: reads beyond the limit give 0,
// writes there are dropped.
#pragma once
#include <atomic>
#include <cstdint>

struct rdram_views {
    uint32_t* rdram_words = nullptr;     // word W at host index W
    uint16_t* rdram_halfwords = nullptr; // halfword H at host index H ^ 1
    uint8_t* rdram_bytes = nullptr;      // byte B at host index B ^ 3
    uint8_t* rdram_hidden = nullptr;     // hidden bits of halfword H at index H (no swap)
    uint32_t byte_limit = 0;             // S - 1
    uint32_t halfword_limit = 0;         // ((S - 1) >> 1) & 0xFFFFFF
    uint32_t word_limit = 0;             // ((S - 1) >> 2) & 0xFFFFFF
};

// The views in force; set by core start-up, read by every worker.
extern rdram_views g_rdram;

// Derives the views and limits from the host's RDRAM, hidden-bit buffer and size.
// A size of 0 leaves every access out of range.
void rdram_views_setup(uint32_t* rdram, uint8_t* hidden, uint32_t size);
void rdram_views_clear();

// Workers share RDRAM and the hidden bits without locks. Their scanlines are
// disjoint in the picture but not always in memory: a span's last pixel, read
// though not drawn, is the next line's first when the scissor ends at the
// image's width; an image narrower than the scissor, a depth image overlapping
// the colour image or a texture loaded from the image being drawn share words
// between the lines of different workers. So every access is a relaxed atomic
// one: such sharing sees whole values in some order, as the single RDP would in
// one of its orders, instead of being a data race. (A relaxed load or store is
// an ordinary one on the usual hosts.)
template <typename T>
inline T rdram_shared_load(const T& element)
{
    return std::atomic_ref<T>(const_cast<T&>(element)).load(std::memory_order_relaxed);
}
template <typename T>
inline void rdram_shared_store(T& element, T value)
{
    std::atomic_ref<T>(element).store(value, std::memory_order_relaxed);
}

constexpr uint32_t rdram_byte_mask = 0xFFFFFF;
constexpr uint32_t rdram_halfword_mask = 0x7FFFFF;
constexpr uint32_t rdram_word_mask = 0x3FFFFF;

inline uint32_t rdram_read32(uint32_t word_index)
{
    uint32_t i = word_index & rdram_word_mask;
    return (g_rdram.rdram_words && i <= g_rdram.word_limit) ? rdram_shared_load(g_rdram.rdram_words[i])
                                                            : 0;
}

inline void rdram_write32(uint32_t word_index, uint32_t value)
{
    uint32_t i = word_index & rdram_word_mask;
    if (g_rdram.rdram_words && i <= g_rdram.word_limit)
        rdram_shared_store(g_rdram.rdram_words[i], value);
}

inline uint16_t rdram_read16(uint32_t halfword_index)
{
    uint32_t i = halfword_index & rdram_halfword_mask;
    return (g_rdram.rdram_halfwords && i <= g_rdram.halfword_limit) ? rdram_shared_load(g_rdram.rdram_halfwords[i ^ 1])
                                                                    : 0;
}

inline void rdram_write16(uint32_t halfword_index, uint16_t value)
{
    uint32_t i = halfword_index & rdram_halfword_mask;
    if (g_rdram.rdram_halfwords && i <= g_rdram.halfword_limit)
        rdram_shared_store(g_rdram.rdram_halfwords[i ^ 1], value);
}

inline uint8_t rdram_read8(uint32_t byte_address)
{
    uint32_t i = byte_address & rdram_byte_mask;
    return (g_rdram.rdram_bytes && i <= g_rdram.byte_limit) ? rdram_shared_load(g_rdram.rdram_bytes[i ^ 3])
                                                            : 0;
}

inline void rdram_write8(uint32_t byte_address, uint8_t value)
{
    uint32_t i = byte_address & rdram_byte_mask;
    if (g_rdram.rdram_bytes && i <= g_rdram.byte_limit)
        rdram_shared_store(g_rdram.rdram_bytes[i ^ 3], value);
}

// Hidden bits of a halfword (0..3); 0 beyond the limit.
inline uint8_t rdram_read_hidden(uint32_t halfword_index)
{
    uint32_t i = halfword_index & rdram_halfword_mask;
    return (g_rdram.rdram_hidden && i <= g_rdram.halfword_limit) ? rdram_shared_load(g_rdram.rdram_hidden[i]) : 0;
}

inline void rdram_write_hidden(uint32_t halfword_index, uint8_t value)
{
    uint32_t i = halfword_index & rdram_halfword_mask;
    if (g_rdram.rdram_hidden && i <= g_rdram.halfword_limit)
        rdram_shared_store(g_rdram.rdram_hidden[i], value);
}

// A halfword and its hidden bits together (one limit test).
inline uint16_t rdram_read16_hidden(uint32_t halfword_index, uint8_t* hidden)
{
    uint32_t i = halfword_index & rdram_halfword_mask;
    if (g_rdram.rdram_halfwords && i <= g_rdram.halfword_limit) {
        *hidden = rdram_shared_load(g_rdram.rdram_hidden[i]);
        return rdram_shared_load(g_rdram.rdram_halfwords[i ^ 1]);
    }
    *hidden = 0;
    return 0;
}

inline void rdram_write16_hidden(uint32_t halfword_index, uint16_t value, uint8_t hidden)
{
    uint32_t i = halfword_index & rdram_halfword_mask;
    if (g_rdram.rdram_halfwords && i <= g_rdram.halfword_limit) {
        rdram_shared_store(g_rdram.rdram_halfwords[i ^ 1], value);
        rdram_shared_store(g_rdram.rdram_hidden[i], hidden);
    }
}

// The halfword accesses of the per-pixel stages, through one of two ways in:
// rdram_checked masks and tests every index as the functions above do;
// rdram_inside reads and writes straight, for a renderer that has found every
// index it can touch inside RDRAM (rdram_range_inside) before it started.
struct rdram_checked {
    uint16_t read16(uint32_t halfword_index) const { return rdram_read16(halfword_index); }
    uint16_t read16_hidden(uint32_t halfword_index, uint8_t* hidden) const
    {
        return rdram_read16_hidden(halfword_index, hidden);
    }
    void write16_hidden(uint32_t halfword_index, uint16_t value, uint8_t hidden) const
    {
        rdram_write16_hidden(halfword_index, value, hidden);
    }
};

struct rdram_inside {
    // The views as they were when the renderer started (a store of hidden bits
    // could otherwise be one into g_rdram, for all the compiler knows).
    uint16_t* halfwords = g_rdram.rdram_halfwords;
    uint8_t* hidden_bits = g_rdram.rdram_hidden;

    uint16_t read16(uint32_t i) const { return rdram_shared_load(halfwords[i ^ 1]); }
    uint16_t read16_hidden(uint32_t i, uint8_t* hidden) const
    {
        *hidden = rdram_shared_load(hidden_bits[i]);
        return rdram_shared_load(halfwords[i ^ 1]);
    }
    void write16_hidden(uint32_t i, uint16_t value, uint8_t hidden) const
    {
        rdram_shared_store(halfwords[i ^ 1], value);
        rdram_shared_store(hidden_bits[i], hidden);
    }
};

// Whether halfwords first..last (first <= last, before the mask) all lie in RDRAM.
inline bool rdram_range_inside(uint64_t first, uint64_t last)
{
    return g_rdram.rdram_halfwords && g_rdram.rdram_hidden && first <= last && last <= g_rdram.halfword_limit;
}
