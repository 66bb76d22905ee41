// The texture stage of the one- and two-cycle span renderers: for a position it
// divides s, t, w into texel coordinates, saturates them, computes the level of
// detail when the pipeline needs it (tile choice and lod_frac), and runs the
// texture cycles into the texel slots the renderer names.
//
// The span renderers call these per pixel with their s, t, w accumulators and
// their per-pixel step d = (dsdx, dtdx, dwdx) * xinc. The mode-dependent
// choices (divide, what each cycle does, palette or direct fetch) are made by
// texture_select_modes, which the pipeline configuration runs at every mode
// change.
#pragma once
#include "rdp/rdp_state.h"
#include "rdp/texture/tex_coords.h"
#include "rdp/texture/texel_fetch.h"
#include "rdp/texture/texture_filter.h"
#include "rdp/texture/texture_lod.h"

#include <cstdint>

// Chooses tex_divide_fn by persp_tex_en, each cycle's kind by sample_type,
// bi_lerp0/1 and convert_one, and the palette fetch by en_tlut.
void texture_select_modes(rdp_state& st);

// The saturated s10.5 coordinates of a position.
struct tex_coords16 {
    int32_t s, t;
};

inline tex_coords16 tex_stage_coords(const rdp_state& st, tex_pos p)
{
    tex_coords17 c = tex_divide(st, p);
    return {tex_coord_saturate(c.s), tex_coord_saturate(c.t)};
}

// One-cycle stage at pixel P (index j): cycle 0 into out, with the LOD measured
// for P. tile is the renderer's tile variable (start: the primitive's tile).
inline void tex_stage_1cycle(rdp_state& st, tex_pos p, tex_pos d, int32_t j, const lod_line& ln,
                             int32_t prim_tile, int32_t& tile, int32_t& lod_frac, color& out)
{
    tex_coords16 c = tex_stage_coords(st, p);
    if (st.pipe.lod_needed)
        lod_1cycle_current(st, p, d, j, ln, prim_tile, tile, lod_frac);
    texture_cycle(st, 0, out, out, c.s, c.t, tile);
}

// One-cycle prefetch for the next pixel Q = P + d (P, j those of the current
// pixel): cycle 0 at Q into out, with Q's own LOD; its fraction goes to lod_frac
// (the renderer holds it back until it moves on to Q).
inline void tex_stage_1cycle_next(rdp_state& st, tex_pos p, tex_pos d, int32_t j, const lod_line& ln,
                                  int32_t prim_tile, int32_t& tile, int32_t& lod_frac, color& out)
{
    tex_coords16 c = tex_stage_coords(st, tex_pos_add(p, d));
    if (st.pipe.lod_needed)
        lod_1cycle_next(st, p, d, j, ln, prim_tile, tile, lod_frac);
    texture_cycle(st, 0, out, out, c.s, c.t, tile);
}

// Two-cycle stage at position P: the LOD (when needed) from P, P + d and P + dy,
// then cycle 0 with tile1 into out0 and, unless one_texel, cycle 1 with tile2
// into out1 (prev = the new out0).
template <bool one_texel = false>
inline void tex_stage_2cycle(rdp_state& st, tex_pos p, tex_pos d, int32_t prim_tile, int32_t& tile1,
                             int32_t& tile2, int32_t& lod_frac, color& out0, color& out1)
{
    tex_coords16 c = tex_stage_coords(st, p);
    if (st.pipe.lod_needed)
        lod_2cycle(st, p, d, prim_tile, tile1, tile2, lod_frac);
    texture_cycle(st, 0, out0, out0, c.s, c.t, tile1);
    if constexpr (!one_texel)
        texture_cycle(st, 1, out1, out0, c.s, c.t, tile2);
}
