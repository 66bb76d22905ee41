#include "rdp/texture/texture_commands.h"

#include "rdp/rdp_state.h"

void set_texture_image(const uint32_t*) {}
void set_tile(const uint32_t*) {}
void set_tile_size(const uint32_t*) {}
void load_block(const uint32_t*) {}
void load_tile(const uint32_t*) {}
void texture_state_init(rdp_state&) {}
void texture_build_tables() {}
