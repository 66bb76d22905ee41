// The tile descriptors: Set_Tile, Set_Tile_Size and the values derived from them.
#pragma once
#include <cstdint>

struct rdp_state;
struct tile;

// Recomputes clamp_on, the limited masks and the two fetch kinds of tile `index`.
void tile_derive(rdp_state& st, int32_t index);
// Stores sl, tl, sh, th and recomputes the two clamp differences (Set_Tile_Size and the loads).
void tile_set_size(tile& t, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th);
