// The texture unit's shared lookup tables: the reciprocal table of the
// perspective divide, the LOD log2 table, the wrap masks and the 5-bit
// expansion. Built once on the host thread at start-up (texture_build_tables);
// workers only read them.
#pragma once
#include <cstdint>

// Entry for w & 0x7fff: (reciprocal << 4) | normalising shift.
extern int32_t tex_recip_table[32768];
// floor(log2 i) for i >= 2; 0 for 0 and 1.
extern int32_t lod_log2_table[256];
// (1 << min(k, 10)) - 1; entry 0 is 0x3ff (never used: no mask means no wrap).
extern int32_t mask_bits_table[16];
// A 5-bit colour component widened to 8 bits: (i << 3) | (i >> 2).
extern int32_t expand5_table[32];
// A 16-bit RGBA 5551 or IA 88 texel as four 16-bit lanes r, g, b, a (from the
// low lane up): the lanes of the high byte's table plus those of the low
// byte's (every component is a sum of the two bytes' parts).
extern uint64_t texel_lanes_rgba16_high[256], texel_lanes_rgba16_low[256];
extern uint64_t texel_lanes_ia16_high[256], texel_lanes_ia16_low[256];

// The divider's piecewise-linear reciprocal: base value and slope per 64th of the range.
extern const int32_t recip_base[64];
extern const int32_t recip_slope[64];
