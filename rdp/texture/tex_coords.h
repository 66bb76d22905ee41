// Texture coordinates: the divide of the interpolated s, t by w (perspective or
// plain) and the saturation of the divided values to signed 16-bit s10.5.
#pragma once
#include "rdp/texture/texture_state.h"
#include "rdp/texture/texture_tables.h"

#include <cstdint>

// Perspective divide. s, t, w are used as signed 16-bit numbers. The result
// carries 0x20000 when a coordinate fell below the range and 0x40000 when it
// rose above it (always, for w <= 0).
inline tex_coords17 tex_divide_persp(int32_t s, int32_t t, int32_t w)
{
    s = int16_t(s);
    t = int16_t(t);
    w = int16_t(w);
    const int32_t w_nonpositive = w <= 0;
    const int32_t e = tex_recip_table[w & 0x7fff];
    const int32_t shift = e & 0xf;
    const int32_t rec = e >> 4;
    const int32_t m = int32_t(uint32_t(-(0x20000000 >> shift)) & 0x3fffffff);
    int32_t ps = s * rec, pt = t * rec;
    const int32_t os = ps & m, ot = pt & m;
    int32_t rs, rt;
    if (shift == 14) {
        rs = 2 * ps;
        rt = 2 * pt;
    } else {
        ps >>= 13 - shift;
        pt >>= 13 - shift;
        rs = ps;
        rt = pt;
    }
    int32_t flag_s = 0, flag_t = 0;
    if (os != 0 && os != m)
        flag_s = (ps & 0x20000000) ? 0x20000 : 0x40000;
    if (ot != 0 && ot != m)
        flag_t = (pt & 0x20000000) ? 0x20000 : 0x40000;
    if (w_nonpositive) {
        flag_s |= 0x40000;
        flag_t |= 0x40000;
    }
    return {(rs & 0x1ffff) | flag_s, (rt & 0x1ffff) | flag_t};
}

// Plain (affine) divide: the signed 16-bit values as 17-bit coordinates, no flags.
inline tex_coords17 tex_divide_plain(int32_t s, int32_t t, int32_t)
{
    return {int32_t(int16_t(s)) & 0x1ffff, int32_t(int16_t(t)) & 0x1ffff};
}

// A divided coordinate to signed 16-bit s10.5: out-of-range flags and values
// outside 16 bits saturate to 0x7fff or 0x8000 (-32768).
inline int32_t tex_coord_saturate(int32_t c)
{
    if (c & 0x40000)
        return 0x7fff;
    if (c & 0x20000)
        return -0x8000;
    switch ((c >> 15) & 3) {
    case 1:
        return 0x7fff;
    case 2:
        return -0x8000;
    default:
        return int16_t(c & 0xffff);
    }
}
