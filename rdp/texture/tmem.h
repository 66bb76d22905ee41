// Texture memory access. TMEM is 4096 bytes addressed the way the console
// addresses it, big-endian: halfword h is bytes 2h (more significant) and 2h + 1,
// the lower half is halfwords 0..1023 and the upper half 1024..2047. Like RDRAM it
// is held as 32-bit words in host order, so big-endian halfword h lies at host
// halfword h ^ 1 and byte b at host byte b ^ 3. Every index is masked into TMEM.
#pragma once
#include "rdp/texture/texture_state.h"

#include <bit>
#include <cstdint>

// The host-order mapping below assumes a little-endian host, as the RDRAM views do.
static_assert(std::endian::native == std::endian::little);

constexpr int32_t tmem_bytes = 4096;
constexpr int32_t tmem_halfwords = 2048;

inline uint32_t tmem_read16(const texture_state& tx, uint32_t halfword)
{
    return tx.tmem[(halfword ^ 1) & 0x7ff];
}

inline void tmem_write16(texture_state& tx, uint32_t halfword, uint32_t value)
{
    const uint32_t at = (halfword ^ 1) & 0x7ff;
    tx.tmem[at] = static_cast<uint16_t>(value);
    tx.tmem_written |= uint64_t(1) << (at >> 5);
    tx.tmem_lanes_stale |= uint64_t(1) << (at >> 5);
}

inline uint32_t tmem_read8(const texture_state& tx, uint32_t byte)
{
    return reinterpret_cast<const uint8_t*>(tx.tmem)[(byte ^ 3) & 0xfff];
}

// The 64-bit TMEM word w (0..511), big-endian: halfword 4w in bits 63..48.
inline uint64_t tmem_read64(const texture_state& tx, uint32_t word)
{
    uint32_t h = (word & 0x1ff) * 4;
    return (uint64_t(tmem_read16(tx, h)) << 48) | (uint64_t(tmem_read16(tx, h + 1)) << 32) |
           (uint64_t(tmem_read16(tx, h + 2)) << 16) | uint64_t(tmem_read16(tx, h + 3));
}
