// Level of detail: measured from the divided coordinates of neighbouring
// positions, it picks the tile (with tex_lod_en) and the LOD fraction that the
// combiner can read. Three measurements exist: one-cycle for the pixel itself,
// one-cycle for the prefetched next pixel, and two-cycle; lod_resolve turns
// their value into magnification, level and fraction.
#pragma once
#include "rdp/rdp_state.h"
#include "rdp/texture/tex_coords.h"
#include "rdp/texture/texture_tables.h"

#include <cstdint>

// A texture position: the renderer's s, t, w accumulators (16.16).
struct tex_pos {
    int32_t s, t, w;
};

inline tex_pos tex_pos_add(tex_pos p, tex_pos d)
{
    return {int32_t(uint32_t(p.s) + uint32_t(d.s)), int32_t(uint32_t(p.t) + uint32_t(d.t)),
            int32_t(uint32_t(p.w) + uint32_t(d.w))};
}

inline tex_pos tex_pos_sub(tex_pos p, tex_pos d)
{
    return {int32_t(uint32_t(p.s) - uint32_t(d.s)), int32_t(uint32_t(p.t) - uint32_t(d.t)),
            int32_t(uint32_t(p.w) - uint32_t(d.w))};
}

// Divides a position with the divide chosen for the modes (integer parts of s, t, w).
inline tex_coords17 tex_divide(const rdp_state& st, tex_pos p)
{
    return st.tex.tex_divide_fn(p.s >> 16, p.t >> 16, p.w >> 16);
}

// What the one-cycle LOD needs to know about the line: the index of its last
// pixel, its unclipped length and the next line's span record.
struct lod_line {
    int32_t length;     // index of the line's last pixel
    int32_t unclipped;  // L: length + the scissor difference
    // The next line is drawn (by any worker; 0 past the table's end). Taking the
    // line's validity for this worker alone would make the LOD at the ends of
    // lines depend on the worker count.
    int32_t next_valid;
    tex_pos next;       // the next line's s, t, w
};

inline lod_line lod_line_info(const rdp_state& st, int32_t y, int32_t length, int32_t unclipped_length)
{
    lod_line l{length, unclipped_length, 0, {0, 0, 0}};
    if (y >= -1 && y < 1023) {
        const span& n = st.raster.span_table[y + 1];
        l.next_valid = n.drawn;
        l.next = {n.s, n.t, n.w};
    }
    return l;
}

// A raw LOD value and whether a sample taking part was out of range.
struct lod_value {
    int32_t lod;      // 15 bits; bit 14 set for anything at or beyond 0x4000
    int32_t lodclamp;
};

inline int32_t lod_sext17(int32_t c)
{
    return ((c & 0x1ffff) ^ 0x10000) - 0x10000;
}

// Magnitude of the difference of two divided samples.
inline int32_t lod_magnitude(int32_t a, int32_t b)
{
    int32_t d = lod_sext17(b) - lod_sext17(a);
    return d >= 0 ? d : (-d - 1) & 0x1ffff;
}

inline int32_t lod_15bit(int32_t v)
{
    if (v < 0)
        v = 0;
    return (v & 0x7fff) | ((v & 0x1c000) ? 0x4000 : 0);
}

inline int32_t lod_out_of_range(tex_coords17 c)
{
    return ((c.s | c.t) & 0x60000) != 0;
}

// The LOD of two positions A and B: the larger coordinate difference.
inline lod_value lod_of_pair(const rdp_state& st, tex_pos pa, tex_pos pb)
{
    tex_coords17 a = tex_divide(st, pa), b = tex_divide(st, pb);
    int32_t ds = lod_magnitude(a.s, b.s), dt = lod_magnitude(a.t, b.t);
    return {lod_15bit(ds > dt ? ds : dt), lod_out_of_range(a) | lod_out_of_range(b)};
}

// The outcome of lod_resolve's first three steps.
struct lod_choice {
    int32_t magnify;
    int32_t distant;
    int32_t l_tile;   // level above the primitive's tile (max_level when distant)
    int32_t lod_frac; // 0..255, plus 0x100 for a sharpened magnification
};

inline lod_choice lod_resolve(const rdp_state& st, int32_t lod, int32_t lodclamp)
{
    const other_modes& m = st.modes;
    const int32_t max_level = st.raster.max_level;
    const bool sharpen_or_detail = m.sharpen_tex_en || m.detail_tex_en;
    lod_choice c{0, 1, 0, 0xff};
    if ((lod & 0x4000) || lodclamp) {
        // Out of range: the most distant level.
    } else {
        if (lod < int32_t(st.regs.prim_lod_min))
            lod = int32_t(st.regs.prim_lod_min);
        if (lod < 32) {
            c.magnify = 1;
            c.l_tile = 0;
            c.distant = max_level == 0;
            if (!sharpen_or_detail)
                c.lod_frac = c.distant ? 0xff : 0;
            else
                c.lod_frac = (lod << 3) + (m.sharpen_tex_en ? 0x100 : 0);
        } else {
            c.magnify = 0;
            c.l_tile = lod_log2_table[(lod >> 5) & 0xff];
            c.distant = max_level == 0 || (lod & 0x6000) != 0 || c.l_tile >= max_level;
            c.lod_frac = (c.distant && !sharpen_or_detail) ? 0xff : ((lod << 3) >> c.l_tile) & 0xff;
        }
    }
    if (c.distant)
        c.l_tile = max_level;
    return c;
}

// Tile choice with tex_lod_en, one-cycle.
inline void lod_tile_1cycle(const rdp_state& st, const lod_choice& c, int32_t prim_tile, int32_t& tile)
{
    if (!st.modes.tex_lod_en)
        return;
    tile = (prim_tile + c.l_tile + ((st.modes.detail_tex_en && !c.magnify) ? 1 : 0)) & 7;
}

// Tile choice with tex_lod_en, two-cycle.
inline void lod_tiles_2cycle(const rdp_state& st, const lod_choice& c, int32_t prim_tile, int32_t& tile1,
                             int32_t& tile2)
{
    const other_modes& m = st.modes;
    if (!m.tex_lod_en)
        return;
    const int32_t base = prim_tile + c.l_tile;
    if (!m.detail_tex_en) {
        tile1 = base & 7;
        tile2 = (c.distant || (c.magnify && !m.sharpen_tex_en)) ? tile1 : (tile1 + 1) & 7;
    } else {
        tile1 = (base + (c.magnify ? 0 : 1)) & 7;
        tile2 = (!c.distant && !c.magnify) ? (base + 2) & 7 : (base + 1) & 7;
    }
}

// One-cycle LOD of pixel P (index j of the line), measured at later positions;
// d is the renderer's per-pixel step. Writes the fraction and, with
// tex_lod_en, the tile.
inline void lod_1cycle_current(const rdp_state& st, tex_pos p, tex_pos d, int32_t j, const lod_line& ln,
                               int32_t prim_tile, int32_t& tile, int32_t& lod_frac)
{
    tex_pos a, b;
    if (ln.next_valid && j == ln.length && ln.unclipped > 7) {
        a = ln.next;
        b = tex_pos_add(ln.next, d);
    } else if (ln.next_valid &&
               ((j == ln.length - 1 && ln.unclipped > 7) || (j == ln.length && ln.unclipped == 7))) {
        a = tex_pos_add(p, d);
        b = tex_pos_sub(p, d);
    } else {
        a = tex_pos_add(p, d);
        b = tex_pos_add(a, d);
    }
    lod_value v = lod_of_pair(st, a, b);
    lod_choice c = lod_resolve(st, v.lod, v.lodclamp);
    lod_frac = c.lod_frac;
    lod_tile_1cycle(st, c, prim_tile, tile);
}

// One-cycle LOD of the next pixel Q = P + d, for the prefetch of the complete
// variant; p and j are those of the current pixel P.
inline void lod_1cycle_next(const rdp_state& st, tex_pos p, tex_pos d, int32_t j, const lod_line& ln,
                            int32_t prim_tile, int32_t& tile, int32_t& lod_frac)
{
    const tex_pos q = tex_pos_add(p, d);
    const int32_t L = ln.unclipped;
    tex_pos a, b;
    if (ln.next_valid && j == ln.length && L > 7) {
        a = tex_pos_add(ln.next, d);
        b = tex_pos_add(a, d);
    } else if (ln.next_valid && j == ln.length && L == 7) {
        a = ln.next;
        b = tex_pos_add(ln.next, d);
    } else if (ln.next_valid && j == ln.length && L == 6) {
        a = tex_pos_add(q, d);
        b = p;
    } else if (ln.next_valid && j == ln.length - 1 && L > 7) {
        a = ln.next;
        b = tex_pos_add(ln.next, d);
    } else if (ln.next_valid && ((j == ln.length - 2 && L > 7) || (j == ln.length - 1 && L == 7))) {
        a = tex_pos_add(q, d);
        b = p;
    } else {
        a = tex_pos_add(q, d);
        b = tex_pos_add(a, d);
    }
    lod_value v = lod_of_pair(st, a, b);
    lod_choice c = lod_resolve(st, v.lod, v.lodclamp);
    lod_frac = c.lod_frac;
    lod_tile_1cycle(st, c, prim_tile, tile);
}

// Two-cycle LOD at P: from P, its successor P + d and its neighbour one line
// down (the primitive's dsdy, dtdy, dwdy). Writes the fraction and, with
// tex_lod_en, both tiles.
inline void lod_2cycle(const rdp_state& st, tex_pos p, tex_pos d, int32_t prim_tile, int32_t& tile1,
                       int32_t& tile2, int32_t& lod_frac)
{
    const primitive_deltas& pd = st.raster.deltas;
    tex_coords17 c0 = tex_divide(st, p);
    tex_coords17 cx = tex_divide(st, tex_pos_add(p, d));
    tex_coords17 cy = tex_divide(st, tex_pos_add(p, {pd.dsdy, pd.dtdy, pd.dwdy}));
    int32_t m = lod_magnitude(c0.s, cx.s);
    int32_t v = lod_magnitude(c0.t, cx.t);
    if (v > m)
        m = v;
    v = lod_magnitude(c0.s, cy.s);
    if (v > m)
        m = v;
    v = lod_magnitude(c0.t, cy.t);
    if (v > m)
        m = v;
    const int32_t lodclamp = lod_out_of_range(c0) | lod_out_of_range(cx) | lod_out_of_range(cy);
    lod_choice c = lod_resolve(st, lod_15bit(m), lodclamp);
    lod_frac = c.lod_frac;
    lod_tiles_2cycle(st, c, prim_tile, tile1, tile2);
}
