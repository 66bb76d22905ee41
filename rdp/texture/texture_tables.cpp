/*
 * Fills the texture unit's lookup tables in one pass. The reciprocal entries come from a
 * 64-segment linear approximation: the input is normalised, its upper bits pick a segment and the
 * lower ones interpolate inside it. texture_build_tables has to finish before any table but the
 * two constant ones is read, since the others hold zeros until then.
 */
#include "rdp/texture/texture_tables.h"

#include "rdp/texture/texture_commands.h"

int32_t tex_recip_table[32768];
int32_t lod_log2_table[256];
int32_t mask_bits_table[16];
int32_t expand5_table[32];
uint64_t texel_lanes_rgba16_high[256], texel_lanes_rgba16_low[256];
uint64_t texel_lanes_ia16_high[256], texel_lanes_ia16_low[256];

// Only the low ten bits count: less 1023 they give the change across a segment, so 3843 yields 771
// - 1023 = -252, the step from base 16384 to 16132.
const int32_t recip_slope[64] = {
    3843, 3851, 3857, 3865, 3872, 3877, 3885, 3890, 3895, 3901, 3906, 3911, 3916, 3920, 3925, 3929,
    3933, 3938, 3940, 3945, 3948, 3952, 3955, 3958, 3961, 3964, 3967, 3970, 3972, 3975, 3978, 3980,
    3982, 3985, 3987, 3989, 3991, 3993, 3995, 3997, 3999, 4001, 4003, 4004, 4006, 4008, 4009, 4010,
    4012, 4014, 4015, 4016, 4018, 4019, 4021, 4021, 4023, 4024, 4025, 4026, 4028, 4028, 4030, 4030,
};

const int32_t recip_base[64] = {
    16384, 16132, 15888, 15650, 15420, 15197, 14979, 14769, 14564, 14364, 14170, 13981, 13797,
    13618, 13443, 13273, 13107, 12945, 12788, 12633, 12483, 12336, 12193, 12053, 11916, 11782,
    11651, 11523, 11398, 11275, 11155, 11038, 10923, 10810, 10700, 10592, 10486, 10382, 10280,
    10180, 10082, 9986,  9892,  9800,  9709,  9620,  9533,  9447,  9362,  9279,  9198,  9118,
    9039,  8962,  8886,  8812,  8738,  8666,  8595,  8525,  8456,  8389,  8322,  8257,
};

namespace {

// Leading zeros of x within 15 bits (bit 14 downwards), at most 14.
int32_t recip_shift(int32_t x)
{
    // The limit of 14 ends the search for x = 0, which thus gets the same shift as x = 1.
    int32_t shift = 0;
    while (shift < 14 && !(x & (0x4000 >> shift)))
        shift++;
    return shift;
}

// Rounds toward minus infinity (the slope factor is never positive).
int32_t floor_div256(int32_t v)
{
    return v >> 8;
}

} // namespace

void texture_build_tables()
{
    for (int32_t x = 0; x < 32768; x++) {
        int32_t shift = recip_shift(x);
        // The mask drops the leading one, leaving six bits of segment and eight of position: x =
        // 0x4080 gives i = 0, f = 128 and 16384 - 126 = 16258.
        int32_t a = (x << shift) & 0x3fff;
        int32_t i = a >> 8;
        int32_t f = a & 0xff;
        int32_t rec = (recip_base[i] + floor_div256(((recip_slope[i] & 0x3ff) - 1023) * f)) & 0x7fff;
        tex_recip_table[x] = (rec << 4) | shift;
    }

    lod_log2_table[0] = lod_log2_table[1] = 0;
    for (int32_t i = 2; i < 256; i++) {
        int32_t l = 0;
        while ((i >> (l + 1)) != 0)
            l++;
        lod_log2_table[i] = l;
    }

    mask_bits_table[0] = 0x3ff;
    for (int32_t k = 1; k < 16; k++)
        mask_bits_table[k] = (1 << (k < 10 ? k : 10)) - 1;

    for (int32_t i = 0; i < 32; i++)
        expand5_table[i] = (i << 3) | (i >> 2);

    // RGBA 5551: the high byte holds red and green bits 4..2 (with them all of
    // green's low replica), the low byte green bits 1..0, blue and alpha.
    auto lanes = [](uint64_t r, uint64_t g, uint64_t b, uint64_t a) { return r | (g << 16) | (b << 32) | (a << 48); };
    for (uint32_t v = 0; v < 256; v++) {
        const uint32_t red = v >> 3, green_high = v & 7;
        // Green's two parts share no bits, so adding the lanes cannot carry: green 22 splits into
        // 5 and 2, giving 165 + 16 = 181, as expand5_table does.
        texel_lanes_rgba16_high[v] = lanes(uint64_t(expand5_table[red]), (green_high << 5) | green_high, 0, 0);
        const uint32_t green_low = v >> 6, blue = (v >> 1) & 31;
        texel_lanes_rgba16_low[v] = lanes(0, green_low << 3, uint64_t(expand5_table[blue]), (v & 1) ? 255 : 0);
        texel_lanes_ia16_high[v] = lanes(v, v, v, 0);
        texel_lanes_ia16_low[v] = lanes(0, 0, 0, v);
    }
}
