// Pieces the benchmark scenes share: the mode word without the random source,
// and the loads of 32 x 32 16-bit textures into TMEM.
#pragma once
#include "tools/quarnel-bench/command_list.h"

#include <cstdint>

// A mode word of the cycle type (0 one-cycle, 1 two-cycle, 2 copy, 3 fill) with
// no RGB and no alpha dither; every other field zero.
other_modes exact_modes(int32_t cycle_type);

// A 32 x 32 RGBA 5/5/5/1 texture at a console address into TMEM 0, through tile 7.
void load_block_32x32(command_list& l, uint32_t address);
void load_tile_32x32(command_list& l, uint32_t address);
// Tile `index` draws what those loads put into TMEM, repeated or clamped.
void render_tile_32x32(command_list& l, uint32_t index, bool repeat);
// A copy-mode sprite at (x, y): the texture just loaded, one texel per pixel.
void copy_sprite_32x32(command_list& l, uint32_t x, uint32_t y);
