// The load machinery: Load_Block, Load_Tile and Load_TLUT copy texels from the
// texture image in RDRAM into TMEM, in the arrangement the texel fetch reads:
// odd rows with the 32-bit halves of every 64-bit word exchanged, 32-bit RGBA
// texels split over the two TMEM halves, YUV texels split into chroma and luma,
// palette entries repeated four times.
#pragma once
#include <cstdint>

struct rdp_state;
struct tile;

enum load_kind : int32_t {
    load_kind_block,
    load_kind_tile,
    load_kind_tlut,
};

// The rows, x range and S/T walk of one load.
struct load_params {
    int32_t first_row, last_row;
    int32_t y_top, y_bottom; // quarter-row range: a row's x_last counts only if one of its quarter rows lies in it
    int32_t x_first, x_last;
    uint32_t s_start;        // S at every row start; upper 16 bits: coordinate with 5 fraction bits
    uint32_t t_start;        // T at the first row
    uint32_t t_row_step;     // T added per further row
    uint32_t ds, dt;         // steps of S and T per group of texels
    int32_t shift;           // turns S and T into TMEM coordinates
    int32_t tlut;
};

// The four halfword slots of one group, and where they lie.
struct tmem_slot_set {
    int32_t idx[4];     // halfword indices within a half (0..1023)
    int32_t bit3_swap;  // the group starts in the odd 32-bit half
    int32_t upper_half; // the slots are in the upper half
};

tmem_slot_set tmem_slots(int32_t ss, int32_t st, const tile& t);

// Derives the load parameters from the tile's freshly stored sl, tl, sh, th and
// leaves the load's steps in the primitive deltas (max_level 0).
load_params load_setup(rdp_state& st, load_kind kind, int32_t tile_index);
// Copies the rows of a load into TMEM.
void load_rows(rdp_state& st, const load_params& p, int32_t tile_index);
// Whether 16-bit texels loaded into a 16-bit tile take their direct path (the
// default) or the general one of every format; the same TMEM either way (for
// tests, which compare the two).
void load_rows_set_direct(bool on);
