// Texture unit state: the 4 KB texture memory (TMEM), the eight tile
// descriptors with their derived values, the texture image in RDRAM and the
// texture stage's mode-derived choices. Every worker holds its own copy.
#pragma once
#include "core/color.h"

#include <cstdint>

// A tile: a view of TMEM with a format, a pitch, clamping, mirroring, masking and shifting.
struct tile {
    // Set_Tile fields.
    int32_t format;   // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I (5..7 have no texel rule)
    int32_t size;     // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    int32_t line;     // row pitch in 64-bit TMEM words
    int32_t tmem;     // start in 64-bit TMEM words
    int32_t palette;  // palette number of 4-bit colour-index texels
    int32_t clamp_t, mirror_t, mask_t, shift_t;
    int32_t clamp_s, mirror_s, mask_s, shift_s;
    // Set_Tile_Size and the loads: 12-bit values, 10.2 fixed point (Load_Block:
    // integer sl, row tl and dxt in th).
    uint16_t sl, tl, sh, th;
    // Derived values, so that the per-pixel stages never recompute them.
    int32_t clamp_diff_s, clamp_diff_t; // ((sh >> 2) - (sl >> 2)) & 0x3ff, likewise for t
    int32_t clamp_on_s, clamp_on_t;     // clamp bit set, or no mask
    int32_t mask_s_limited, mask_t_limited; // masks stop at 10 bits
    int32_t fetch_kind;                 // format * 4 + size: the direct texel rule
    int32_t tlut_kind;                  // size * 4 + ((format - 2) & 3): the palette index rule
};

// The divided texture coordinates: 17-bit values with 5 fraction bits in bits
// 16..0, plus 0x20000 (below range) and 0x40000 (above range).
struct tex_coords17 {
    int32_t s, t;
};

// The coordinate divide: takes the integer parts of s, t, w (used as signed 16-bit numbers).
using tex_divide_fn_t = tex_coords17 (*)(int32_t s, int32_t t, int32_t w);

// What one texture cycle does after the coordinate work, chosen at mode change.
enum tex_cycle_kind : int32_t {
    tex_cycle_bilerp = 0,         // filtered: three-point filter or mid-texel average
    tex_cycle_bilerp_convert = 1, // filtered, cycle 1 with convert_one: filter weights from the previous texel
    tex_cycle_yuv = 2,            // bi_lerp clear: one texel through the YUV conversion
    tex_cycle_yuv_prev = 3,       // bi_lerp clear, cycle 1 with convert_one: the previous texel converted
    tex_cycle_point = 4,          // point sampled, bi_lerp set: the texel as fetched
    tex_cycle_point_prev = 5,     // point sampled, cycle 1 with convert_one: the previous texel's b
};

struct texture_state {
    // TMEM, big-endian addressed over host-order 32-bit words: halfword h at host
    // halfword h ^ 1, byte b at host byte b ^ 3 (see tmem.h).
    alignas(8) uint16_t tmem[2048];
    // The 64-byte blocks of TMEM (bit b: host halfwords 32b..32b+31) that the
    // load under way has written (loads clear it when they start).
    uint64_t tmem_written = 0;
    tile tiles[8];

    // Set_Texture_Image.
    int32_t tex_image_format;
    int32_t tex_image_size;
    int32_t tex_image_width;   // texels per row, 1..1024
    int32_t tex_image_address; // 24-bit RDRAM byte address

    // Mode-derived choices of the texture stage (texture_select_modes).
    tex_divide_fn_t tex_divide_fn;
    int32_t cycle_kind[2];     // tex_cycle_kind of cycle 0 and cycle 1
    int32_t use_tlut;          // en_tlut: fetch through the palette

    // The blocks of TMEM (as tmem_written) written since the texel run last
    // brought tmem_lanes up to date: every TMEM writer sets them.
    mutable uint64_t tmem_lanes_stale = ~0ull;
    // TMEM's halfwords as the texel filter's lanes (texel_lane_tables), in
    // TMEM's host order: [0] RGBA 5551, [1] IA 88, what the texel run's AVX2
    // form reads; lanes_pending[k] the blocks of tmem_lanes[k] still to be made
    // from TMEM. The run makes them as it needs them (texel_run_make_lanes).
    mutable uint64_t lanes_pending[2] = {~0ull, ~0ull};
    alignas(64) mutable uint64_t tmem_lanes[2][2048];
};
