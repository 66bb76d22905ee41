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

// The halfword of an RGBA 16-bit texel (integer, already wrapped coordinates),
// and its colour.
inline uint32_t texel_rgba16_raw(const texture_state& tx, const tile& tl, int32_t s, int32_t t)
{
    const int32_t tb = tl.line * (t & 0xff) + tl.tmem;
    return tmem_read16(tx, (uint32_t(tb * 4 + s) & 0x7ff) ^ (uint32_t(t & 1) << 1));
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
