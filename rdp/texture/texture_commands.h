// The texture commands: texture image, tile descriptors and the three loads.
#pragma once
#include <cstdint>

struct rdp_state;

void set_texture_image(const uint32_t* w);
void set_tile(const uint32_t* w);
void set_tile_size(const uint32_t* w);
void load_block(const uint32_t* w);
// Load_Tile and Load_TLUT share one handler.
void load_tile(const uint32_t* w);

// Clears TMEM and the tiles and derives the tiles' values.
void texture_state_init(rdp_state& st);
// Builds the texture unit's shared tables; host thread, once.
void texture_build_tables();
