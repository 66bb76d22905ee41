/*
 * Builds the RDP commands that put a 32 x 32 16-bit texture into TMEM and draw it: a load through
 * tile 7, then a render tile or a copy-mode rectangle that reads the same texels.
 */
#include "tools/quarnel-bench/scene_parts.h"

other_modes exact_modes(int32_t cycle_type)
{
    other_modes m{};
    m.cycle_type = cycle_type;
    m.rgb_dither_sel = 3;
    m.alpha_dither_sel = 3;
    return m;
}

void load_block_32x32(command_list& l, uint32_t address)
{
    l.set_texture_image(0, 2, 1, address);
    l.set_tile(7, tile_layout{});
    l.sync_load();
    l.load_block(7, 32 * 32, 2048 / 8); // dxt: 8 TMEM words per row
    l.sync_pipe();
}

void load_tile_32x32(command_list& l, uint32_t address)
{
    l.set_texture_image(0, 2, 32, address);
    tile_layout t;
    // 32 texels of 2 bytes are 64 bytes a row, which makes 8 TMEM words of 64 bits.
    t.line = 8;
    l.set_tile(7, t);
    l.sync_load();
    l.load_tile(7, 0, 0, 31 << 2, 31 << 2);
    l.sync_pipe();
}

void render_tile_32x32(command_list& l, uint32_t index, bool repeat)
{
    tile_layout t;
    t.line = 8;
    if (repeat) {
        // A mask of 5 bits wraps the coordinate at 2^5 = 32 texels.
        t.mask_s = t.mask_t = 5;
    } else {
        t.clamp_s = t.clamp_t = 1;
    }
    l.set_tile(index, t);
    l.set_tile_size(index, 0, 0, 31 << 2, 31 << 2);
}

void copy_sprite_32x32(command_list& l, uint32_t x, uint32_t y)
{
    // Copy mode takes four texels per step in s and draws both last columns and rows.
    l.texture_rectangle(0, x << 2, y << 2, (x + 31) << 2, (y + 31) << 2, 0, 0, 4 << 10, 1 << 10);
}
