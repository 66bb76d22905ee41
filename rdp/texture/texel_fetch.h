// Texel fetch: turns texels held in TMEM into colours, by format and size, with
// or without the palette (TLUT) lookup in the upper half of TMEM. The format
// dispatch is one switch on the tile's precomputed fetch_kind or tlut_kind.
//
// Texel colours have r, g, b, a in 0..255, except YUV texels: r and g carry the
// chroma U - 128 and V - 128, b and a the luma Y.
#pragma once
#include "core/color.h"
#include "rdp/texture/texture_state.h"
#include "rdp/texture/texture_tables.h"
#include "rdp/texture/tmem.h"

#include <cstdint>

struct rdp_state;

namespace texel_addressing {

// The row of a fetch: its base in 64-bit words (only the low 8 bits of t take
// part) and the odd-row exchange of the 32-bit halves made at load time.
struct texel_row {
    int32_t tb;
    uint32_t xor_byte, xor_half;
};

inline texel_row row_of(const tile& tl, int32_t t)
{
    return {tl.line * (t & 0xff) + tl.tmem, uint32_t(t & 1) << 2, uint32_t(t & 1) << 1};
}

inline uint32_t byte4_address(const texel_row& r, int32_t s, uint32_t mask)
{
    return (uint32_t((r.tb * 16 + s) >> 1) & mask) ^ r.xor_byte;
}
inline uint32_t byte8_address(const texel_row& r, int32_t s, uint32_t mask)
{
    return (uint32_t(r.tb * 8 + s) & mask) ^ r.xor_byte;
}
inline uint32_t half16_address(const texel_row& r, int32_t s, uint32_t mask)
{
    return (uint32_t(r.tb * 4 + s) & mask) ^ r.xor_half;
}
inline uint32_t nibble_of(uint32_t byte, int32_t s)
{
    return (s & 1) ? (byte & 0xf) : (byte >> 4);
}

} // namespace texel_addressing

// The halfword of an RGBA 16-bit texel (integer, already wrapped coordinates),
// and its colour.
inline uint32_t texel_rgba16_raw(const texture_state& tx, const tile& tl, int32_t s, int32_t t)
{
    using namespace texel_addressing;
    return tmem_read16(tx, half16_address(row_of(tl, t), s, 0x7ff));
}

// The texels whose colour is one 16-bit value (RGBA 5551 or IA 88): what the
// specialised texture cycle reads, chosen per primitive from the tile and the
// palette mode.
enum class texel_source {
    rgba16,      // direct RGBA 16-bit (fetch_kind 2)
    ia16,        // direct IA 16-bit (fetch_kind 14)
    palette4,    // 4-bit indices through the palette (tlut_kind 0..2)
    palette8,    // 8-bit indices through the palette (tlut_kind 4..7, 11, 15)
};

// The 16-bit value of the texel at (s, t): the texel itself, or its palette
// entry (the first of the entry's four copies, at halfword 1024 + 4 * index).
template <texel_source Src>
inline uint32_t texel_value16(const texture_state& tx, const tile& tl, int32_t s, int32_t t)
{
    using namespace texel_addressing;
    const texel_row r = row_of(tl, t);
    if constexpr (Src == texel_source::rgba16 || Src == texel_source::ia16) {
        return tmem_read16(tx, half16_address(r, s, 0x7ff));
    } else {
        uint32_t index;
        if constexpr (Src == texel_source::palette4)
            index = (uint32_t(tl.palette) << 4) | nibble_of(tmem_read8(tx, byte4_address(r, s, 0x7ff)), s);
        else
            index = tmem_read8(tx, byte8_address(r, s, 0x7ff));
        return tmem_read16(tx, 1024 + 4 * (index & 0xff));
    }
}

inline color texel_from_rgba16(uint32_t h)
{
    return {expand5_table[h >> 11], expand5_table[(h >> 6) & 31], expand5_table[(h >> 1) & 31],
            (h & 1) ? 255 : 0};
}

// One texel at integer texel coordinates (s, t) of a tile; coordinates are
// already shifted, clamped, masked and mirrored. Formats 5..7 are fatal.
void fetch_texel(const rdp_state& st, color& out, int32_t s, int32_t t, int32_t tilenum);
// One texel through the palette (RGBA 16-bit entries, or IA entries with tlut_type).
void fetch_texel_entlut(const rdp_state& st, color& out, int32_t s, int32_t t, int32_t tilenum);
// The 2x2 block (s0, t0), (s1, t0), (s0, t1), (s1, t1), each exactly as the single fetch.
void fetch_texel_quadro(const rdp_state& st, color& texel_00, color& texel_10, color& texel_01, color& texel_11,
                        int32_t s0, int32_t s1, int32_t t0, int32_t t1, int32_t tilenum);
void fetch_texel_entlut_quadro(const rdp_state& st, color& texel_00, color& texel_10, color& texel_01,
                               color& texel_11, int32_t s0, int32_t s1, int32_t t0, int32_t t1, int32_t tilenum);

// Copy mode: four consecutive texels packed into 64 bits (16-bit texels: four
// halfwords; smaller sizes: four bytes in the high word). s and t are the
// saturated outputs of the coordinate divide; the fetch does its own shifting
// and masking (no clamping).
struct copy_texels {
    uint32_t high, low;
};
copy_texels fetch_texels_copy(const rdp_state& st, int32_t s, int32_t t, int32_t tilenum);

namespace copy_fetch_detail {

// The texture stage's coordinate shift: right by shift below 11, else left by
// 16 - shift within 16 bits.
inline int32_t shift_coord(int32_t c, int32_t shift)
{
    c = int16_t(c);
    return shift < 11 ? (c >> shift) : int32_t(int16_t(uint32_t(c) << (16 - shift)));
}

inline int32_t wrap_copy(int32_t v, int32_t mask, int32_t mirror, int32_t mask_limited)
{
    if (mirror)
        v ^= -((v >> mask_limited) & 1);
    return v & mask_bits_table[mask];
}

// The four texel columns and the row of a copy fetch at s, t: shifted, taken
// from the tile's origin and wrapped by its masks (no clamping).
struct copy_position {
    int32_t columns[4];
    int32_t row;
};
inline copy_position copy_position_of(const tile& tl, int32_t s, int32_t t)
{
    const int32_t S = int16_t((shift_coord(s, tl.shift_s) - 8 * tl.sl) >> 5);
    copy_position p = {{S, S + 1, S + 2, S + 3}, int16_t((shift_coord(t, tl.shift_t) - 8 * tl.tl) >> 5)};
    if (tl.mask_s)
        for (int32_t& v : p.columns)
            v = wrap_copy(v, tl.mask_s, tl.mirror_s, tl.mask_s_limited);
    if (tl.mask_t)
        p.row = wrap_copy(p.row, tl.mask_t, tl.mirror_t, tl.mask_t_limited);
    return p;
}

} // namespace copy_fetch_detail

// fetch_texels_copy of a 16-bit tile read without the palette (not YUV), the
// copy renderer's usual case, with the tile's settings taken once. There a
// texel's TMEM nibble address is 4 * column + 16 * row start (odd rows with
// bit 3 flipped), so its halfword is column + 4 * row start (bit 1 flipped),
// within the 2048 halfwords; in host order bit 0 flips too.
struct copy16_fetch {
    const texture_state& tx;
    const tile& tl;

    // Whether the fetch of tile tilenum in these modes is this one.
    static bool applies(const texture_state& tx, int32_t en_tlut, int32_t tilenum)
    {
        const tile& t = tx.tiles[tilenum & 7];
        return !en_tlut && t.size == 2 && t.format != 1;
    }

    copy_texels at(int32_t s, int32_t t) const
    {
        const copy_fetch_detail::copy_position p = copy_fetch_detail::copy_position_of(tl, s, t);
        const int32_t* const sk = p.columns;
        const int32_t T = p.row;
        const int32_t row = 4 * (((tl.line * T) & 0x1ff) + tl.tmem);
        const int32_t flip = (T & 1) ? 3 : 1;
        auto texel = [&](int32_t column) { return uint32_t(tx.tmem[((column + row) ^ flip) & 0x7ff]); };
        return {(texel(sk[0]) << 16) | texel(sk[1]), (texel(sk[2]) << 16) | texel(sk[3])};
    }
};
