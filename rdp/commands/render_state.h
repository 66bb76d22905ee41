// The render state that the thirteen state commands load: the mode word, key and
// conversion constants, scissor, primitive depth, colours and image descriptors.
#pragma once
#include "core/color.h"

#include <cstdint>

// Set_Other_Modes, decoded: every field holds the unsigned bit field it came from.
struct other_modes {
    int32_t cycle_type;      // w0 21..20: 0 one-cycle, 1 two-cycle, 2 copy, 3 fill
    int32_t persp_tex_en;    // w0 19
    int32_t detail_tex_en;   // w0 18
    int32_t sharpen_tex_en;  // w0 17
    int32_t tex_lod_en;      // w0 16
    int32_t en_tlut;         // w0 15
    int32_t tlut_type;       // w0 14
    int32_t sample_type;     // w0 13
    int32_t mid_texel;       // w0 12
    int32_t bi_lerp0;        // w0 11
    int32_t bi_lerp1;        // w0 10
    int32_t convert_one;     // w0 9
    int32_t key_en;          // w0 8
    int32_t rgb_dither_sel;  // w0 7..6
    int32_t alpha_dither_sel;// w0 5..4
    int32_t blend_m1a_0;     // w1 31..30
    int32_t blend_m1a_1;     // w1 29..28
    int32_t blend_m1b_0;     // w1 27..26
    int32_t blend_m1b_1;     // w1 25..24
    int32_t blend_m2a_0;     // w1 23..22
    int32_t blend_m2a_1;     // w1 21..20
    int32_t blend_m2b_0;     // w1 19..18
    int32_t blend_m2b_1;     // w1 17..16
    int32_t force_blend;     // w1 14
    int32_t alpha_cvg_select;// w1 13
    int32_t cvg_times_alpha; // w1 12
    int32_t z_mode;          // w1 11..10: 0 opaque, 1 interpenetrating, 2 transparent, 3 decal
    int32_t cvg_dest;        // w1 9..8: 0 clamp, 1 wrap, 2 zap, 3 save
    int32_t color_on_cvg;    // w1 7
    int32_t image_read_en;   // w1 6
    int32_t z_update_en;     // w1 5
    int32_t z_compare_en;    // w1 4
    int32_t antialias_en;    // w1 3
    int32_t z_source_sel;    // w1 2
    int32_t dither_alpha_en; // w1 1
    int32_t alpha_compare_en;// w1 0
};

// Decodes the 36 fields from the command's two words.
other_modes decode_other_modes(uint32_t w0, uint32_t w1);

struct render_regs {
    color key_width;   // r, g, b: 12 bits
    color key_center;  // r, g, b: 8 bits
    color key_scale;   // r, g, b: 8 bits
    int32_t k0 = 0, k1 = 0, k2 = 0, k3 = 0; // 2 * sext9(field) + 1
    int32_t k4 = 0, k5 = 0;                 // raw 9-bit fields
    // Scissor in 10.2 fixed point; the start values draw nothing until the first Set_Scissor.
    uint16_t scissor_xh = 0x2000, scissor_yh = 0x2000, scissor_xl = 0, scissor_yl = 0;
    uint32_t scissor_field = 0, scissor_keep_odd = 0;
    uint32_t prim_z = 0;        // depth in bits 30..16
    uint16_t prim_delta_z = 0;
    uint32_t fill_color = 0;
    color fog_color, blend_color, prim_color, env_color;
    uint32_t prim_lod_min = 0;  // 5 bits
    uint32_t prim_lod_frac = 0; // 8 bits
    uint32_t zb_address = 0;    // 24 bits
    uint32_t fb_format = 0, fb_size = 0, fb_width = 0, fb_address = 0;
    int32_t derived_stale = 0;  // the pipeline configuration must be derived before the next primitive
};
