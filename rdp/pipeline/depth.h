// Depth: the compressed depth format in RDRAM, the per-pixel depth, the depth
// test in its four modes and the depth write.
//
// The depth buffer holds one halfword per pixel: a 14-bit floating-point depth
// (3-bit exponent, 11-bit mantissa) in bits 15..2 and a 4-bit depth-slope code
// whose bits 3..2 sit in bits 1..0 of the halfword and bits 1..0 in the
// halfword's hidden bits. Inside the pipeline depths are unsigned 18-bit numbers
// (0x3ffff farthest).
//
// The per-pixel stages are inline so that the span renderers run them without a
// call per stage. Per renderer call: depth_setup (or depth_use_slope). Per pixel: z_at_pixel, then
// z_compare (when z_compare_en; blend_setup_no_depth otherwise), and after the
// colour write z_store (when z_update_en). Coverage lives in coverage.h.
#pragma once
#include "plugin/rdram.h"
#include "rdp/pipeline/pixel_modes.h"
#include "rdp/rdp_state.h"

#include <cstdint>

// 18-bit depth -> stored halfword with the slope bits clear.
extern uint16_t z_com_table[0x40000];
// Stored 14-bit depth (halfword >> 2) -> 18-bit depth.
extern uint32_t z_decompress_table[0x4000];
// i -> the largest power of two not above i (0 -> 0).
extern uint16_t dz_compare_table[0x10000];

// Builds z_com_table; an impossible exponent class is fatal.
void z_build_com_table();
// Builds the three depth tables and the coverage lookup; host thread, once.
void depth_build_tables();

// The 4-bit code of a 16-bit depth slope: the bit number of a power of two
// (3, the walker's smallest non-power slope, encodes as 1).
constexpr uint32_t dz_compress(uint32_t v)
{
    return (v & 0xff00 ? 8u : 0u) | (v & 0xf0f0 ? 4u : 0u) | (v & 0xcccc ? 2u : 0u) | (v & 0xaaaa ? 1u : 0u);
}

// Makes dzpix the slope of the depth tests to come: its code, and the tables
// the depth test takes from it (kept while the slope stays the same).
void depth_build_slope_tables(depth_state& d);
inline void depth_use_slope(depth_state& d, uint32_t dzpix)
{
    d.dzpix = dzpix;
    d.dz_pix_enc = dz_compress(dzpix);
    if (d.slope_tables_for != dzpix)
        depth_build_slope_tables(d);
}

// Start of a span-renderer call: chooses the slope and the depth source. With
// z_source_sel the whole primitive takes prim_z and prim_delta_z, and the sample
// corrections of depth are cleared until the next edge walk.
inline void depth_setup(rdp_state& st)
{
    if (st.modes.z_source_sel) {
        depth_use_slope(st.depth, st.regs.prim_delta_z);
        st.raster.deltas.corr_dzdx = 0;
        st.raster.deltas.corr_dzdy = 0;
    } else {
        depth_use_slope(st.depth, static_cast<uint32_t>(st.raster.deltas.dzpix) & 0xffff);
    }
}

// The line's starting depth accumulator (16.16): prim_z or the span's z.
inline int32_t depth_line_start(const rdp_state& st, const span& sp)
{
    return st.modes.z_source_sel ? static_cast<int32_t>(st.regs.prim_z) : sp.z;
}

// The depth accumulator's step per pixel in drawing direction xinc (+1 / -1).
inline int32_t depth_step(const rdp_state& st, int32_t xinc)
{
    // Negated through unsigned arithmetic: the slope may be the most negative value.
    return st.modes.z_source_sel ? 0
                                 : static_cast<int32_t>(static_cast<uint32_t>(st.raster.deltas.dzdx) *
                                                        static_cast<uint32_t>(xinc));
}

// The pixel's 18-bit depth from the 16.16 accumulator. A partly covered pixel
// takes its depth at the first covered sample (xoff, yoff in quarter pixels).
// Overflow saturates to 0x3ffff, a negative result gives 0.
inline uint32_t z_at_pixel(const rdp_state& st, int32_t z_acc, uint32_t coverage, uint32_t xoff, uint32_t yoff)
{
    int32_t z22 = (z_acc >> 10) & 0x3fffff;
    int32_t v;
    if (coverage == 8)
        v = z22 >> 3;
    else
        v = (z22 * 4 + static_cast<int32_t>(xoff) * st.raster.deltas.corr_dzdx +
             static_cast<int32_t>(yoff) * st.raster.deltas.corr_dzdy) >> 5;
    // Bits 18..17 of v: 2 saturates, 3 gives 0, 0 and 1 keep the low 18 bits.
    const uint32_t u = static_cast<uint32_t>(v);
    const uint32_t saturated = ((u >> 17) & 1) - 1; // all ones for 2, 0 for 3
    return ((u & 0x40000) ? saturated : u) & 0x3ffff;
}

// The depth test of the pixel at depth-buffer element zindex with depth sz,
// against the slope of depth_use_slope; coverage may be replaced
// (interpenetrating mode); blend_en and coverage_wrap are delivered for the
// blender, and the blender's weight shifts are updated whatever the outcome.
// Returns whether the pixel passes. memory is the way into RDRAM (rdram.h), for
// this stage and z_store; modes are the renderer's modes (pixel_modes.h), read
// once per call rather than from the state at every pixel.
template <typename Memory = rdram_checked, typename Modes = pixel_modes_of_call>
inline bool z_compare(rdp_state& st, uint32_t zindex, uint32_t sz, uint32_t& coverage, uint32_t memory_coverage,
                      int32_t& blend_en, uint32_t& coverage_wrap, Memory memory, const Modes& modes)
{
    uint8_t hidden;
    uint32_t w = memory.read16_hidden(zindex, &hidden);
    uint32_t zmem = z_decompress_table[w >> 2];
    uint32_t dz_mem = ((w & 3) << 2) | (hidden & 3);

    const depth_state& d = st.depth;
    blender_state& bl = st.blend;
    if (modes.depth_shift_now) {
        bl.shift_a = d.weight_shifts[dz_mem][0];
        bl.shift_b = d.weight_shifts[dz_mem][1];
    }
    if (modes.depth_shift_prev) {
        const uint32_t prev = static_cast<uint32_t>(bl.prev_dz_mem) & 15;
        bl.prev_shift_a = d.weight_shifts[prev][0];
        bl.prev_shift_b = d.weight_shifts[prev][1];
    }
    bl.prev_dz_mem = static_cast<int32_t>(dz_mem);

    // The compare slope, 8 x the larger of the primitive's and the stored one
    // (see depth_build_slope_tables). The stored code 15 gives 8 x 0x8000,
    // beyond any two depths apart, so such a pixel is always farther and nearer.
    uint32_t d8 = d.compare_slope8[((w >> 9) & 0x70) | dz_mem];
    bool farther = sz + d8 >= zmem;
    bool nearer = static_cast<int32_t>(sz - d8) <= static_cast<int32_t>(zmem);
    bool infront = sz < zmem;
    bool far_max = zmem == 0x3ffff;

    coverage_wrap = (coverage + memory_coverage) & 8;
    blend_en = (modes.force_blend || (!coverage_wrap && modes.antialias_en && farther)) ? 1 : 0;

    // (Combined without branches: which of infront and nearer decides follows
    // the coverage, which no predictor guesses at the edges.)
    const bool wrapped = coverage_wrap != 0;
    const bool opaque_pass = far_max | (wrapped & infront) | (!wrapped & nearer);
    switch (modes.z_mode) {
    case 0: // opaque
        return opaque_pass;
    case 1: // interpenetrating
        if (infront && farther && coverage_wrap) {
            uint32_t k = dz_compress(d8 >> 3);
            coverage = ((((zmem >> k) - (sz >> k)) & 0xf) * coverage >> 3) & 0xf;
            return true;
        }
        return opaque_pass;
    case 2: // transparent
        return infront || far_max;
    default: // decal
        return farther && nearer && !far_max;
    }
}

// z_compare with the modes read from the state.
template <typename Memory = rdram_checked, typename Modes = pixel_modes_of_call>
inline bool z_compare(rdp_state& st, uint32_t zindex, uint32_t sz, uint32_t& coverage, uint32_t memory_coverage,
                      int32_t& blend_en, uint32_t& coverage_wrap, Memory memory = {})
{
    return z_compare<Memory, Modes>(st, zindex, sz, coverage, memory_coverage, blend_en, coverage_wrap, memory,
                                    Modes{st});
}

// The depth write at element zindex: depth sz with the primitive's own slope
// code dz_pix_enc (never the code found in memory). Dropped beyond RDRAM.
template <typename Memory = rdram_checked>
inline void z_store(uint32_t zindex, uint32_t sz, uint32_t dz_pix_enc, Memory memory = {})
{
    memory.write16_hidden(zindex, static_cast<uint16_t>(z_com_table[sz & 0x3ffff] | ((dz_pix_enc >> 2) & 3)),
                          static_cast<uint8_t>(dz_pix_enc & 3));
}
