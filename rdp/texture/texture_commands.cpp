/*
 * Decodes the texture image command into the texture state, resolves the mode bits into a divide
 * function and a kind per cycle, and resets TMEM and tiles.
 */
#include "rdp/texture/texture_commands.h"

#include "rdp/rdp_state.h"
#include "rdp/texture/texture_stage.h"
#include "rdp/texture/tiles.h"

void set_texture_image(const uint32_t* w)
{
    texture_state& tx = rdp_current().tex;
    tx.tex_image_format = (w[0] >> 21) & 7;
    tx.tex_image_size = (w[0] >> 19) & 3;
    // The field holds the width less one, so 319 gives 320.
    tx.tex_image_width = int32_t(w[0] & 0x3ff) + 1;
    tx.tex_image_address = int32_t(w[1] & 0xffffff);
}

// Must run again after these mode bits change, since texture_cycle branches on the stored kind.
void texture_select_modes(rdp_state& st)
{
    const other_modes& m = st.modes;
    texture_state& tx = st.tex;
    tx.tex_divide_fn = m.persp_tex_en ? tex_divide_persp : tex_divide_plain;
    tx.use_tlut = m.en_tlut ? 1 : 0;
    for (int32_t cycle = 0; cycle < 2; cycle++) {
        const bool bi_lerp = cycle == 0 ? m.bi_lerp0 : m.bi_lerp1;
        // Cycle 0 has no earlier texel to take.
        const bool from_prev = cycle == 1 && m.convert_one;
        int32_t kind;
        if (!bi_lerp)
            kind = from_prev ? tex_cycle_yuv_prev : tex_cycle_yuv;
        else if (m.sample_type)
            kind = from_prev ? tex_cycle_bilerp_convert : tex_cycle_bilerp;
        else
            kind = from_prev ? tex_cycle_point_prev : tex_cycle_point;
        tx.cycle_kind[cycle] = kind;
    }
}

void texture_state_init(rdp_state& st)
{
    texture_state& tx = st.tex;
    for (uint16_t& h : tx.tmem)
        h = 0;
    // All bits set, so run8 remakes its lanes from the cleared TMEM before reading them.
    tx.tmem_lanes_stale = ~0ull;
    for (int32_t i = 0; i < 8; i++) {
        tx.tiles[i] = tile{};
        tile_derive(st, i);
    }
    tx.tex_image_format = tx.tex_image_size = tx.tex_image_address = 0;
    tx.tex_image_width = 0;
    // Reads st.modes, which must be set by now.
    texture_select_modes(st);
}
