/*
 * Builds and plays ten frames that use only fill rectangles and copy-mode texture rectangles.
 * fill_copy_scene puts the background and four sprites in memory once, then records, runs and
 * shows a new command list per frame. draw_frame repaints the whole picture each time, so no frame
 * depends on the pixels of the one before, and it syncs the pipe before each later change of mode.
 */
#include "tools/quarnel-bench/bench_scenes.h"

#include "tools/quarnel-bench/command_list.h"
#include "tools/quarnel-bench/scene_parts.h"
#include "tools/quarnel-bench/scene_recording.h"
#include "tools/quarnel-bench/scene_textures.h"
#include "tools/quarnel-bench/vi_registers.h"
#include "tools/quarnel-replay/headless_host.h"

namespace {

constexpr uint32_t width = 320, height = 240, frames = 10;
constexpr uint32_t color_image = 0x100000;
constexpr uint32_t background_image = 0x300000; // 320 x 240, 16-bit
constexpr uint32_t tex_sprites = 0x340000;      // four 32 x 32 sprites, 2 KiB apart
constexpr uint32_t strip_rows = 6;              // 320 x 6 texels: as much of a row as TMEM holds

// Copies the background in strips, one Load_Tile each.
void copy_background(command_list& l)
{
    l.set_texture_image(0, 2, width, background_image);
    tile_layout t;
    // Counted in 64-bit words: 320 * 2 / 8 = 80 a row. Six rows take 480 of TMEM's 512 words; a
    // seventh would need 560.
    t.line = width * 2 / 8;
    for (uint32_t y = 0; y < height; y += strip_rows) {
        // Inclusive. 240 divides by 6 exactly, so the fortieth strip ends on row 239.
        const uint32_t last = y + strip_rows - 1;
        l.set_tile(7, t);
        l.sync_load();
        l.load_tile(7, 0, y << 2, (width - 1) << 2, last << 2);
        l.sync_pipe();
        l.set_tile(0, t);
        l.set_tile_size(0, 0, y << 2, (width - 1) << 2, last << 2);
        // Texture t is y in 10.5 fixed point. The s step is 4.0 because copy mode moves four
        // texels a clock; the t step is 1.0.
        l.texture_rectangle(0, 0, y << 2, (width - 1) << 2, last << 2, 0, int32_t(y << 5), 4 << 10, 1 << 10);
    }
}

uint32_t fill_colour(uint32_t i)
{
    // Each component lands in 4 to 31, which fits five bits: i = 1 gives 11, 15, 9.
    const uint32_t c = rgba5551(4 + (i * 7) % 28, 4 + (i * 11) % 28, 4 + (i * 5) % 28, 1);
    // Fill mode writes 16-bit pixels in pairs, so both halves hold the same colour.
    return (c << 16) | c;
}

void draw_frame(command_list& l, uint32_t frame)
{
    l.set_scissor(0, 0, width, height);
    l.set_color_image(0, 2, width, color_image);
    l.set_other_modes(exact_modes(3));
    l.set_fill_color(0x00010001);
    l.fill_rectangle(0, 0, (width - 1) << 2, (height - 1) << 2);
    l.sync_pipe();

    other_modes copy = exact_modes(2);
    l.set_other_modes(copy);
    copy_background(l);

    // Boxes of every size.
    l.sync_pipe();
    l.set_other_modes(exact_modes(3));
    for (uint32_t i = 0; i < 30; i++) {
        const uint32_t w = 8 + (i * 13) % 57, h = 6 + (i * 7) % 41;
        // The modulus keeps the box inside the picture. Box 1 of frame 0 is 21 x 13 at (29, 17),
        // so it covers columns 29 to 49.
        const uint32_t x = (i * 29 + frame * 3) % (width - w), y = (i * 17 + frame * 2) % (height - h);
        l.set_fill_color(fill_colour(i + frame));
        l.fill_rectangle(x << 2, y << 2, (x + w - 1) << 2, (y + h - 1) << 2);
    }

    // Sprites, each loaded before it is drawn; transparent texels are skipped.
    l.sync_pipe();
    copy.alpha_compare_en = 1;
    l.set_other_modes(copy);
    for (uint32_t i = 0; i < 40; i++) {
        const uint32_t x = (i * 97 + i * i * 13 + frame * 9) % (width - 32);
        const uint32_t y = (i * 59 + i * i * 5 + frame * 4) % (height - 32);
        load_tile_32x32(l, tex_sprites + (i % 4) * 2048);
        render_tile_32x32(l, 0, false);
        copy_sprite_32x32(l, x, y);
    }

    // Bars over the top and the bottom.
    l.sync_pipe();
    l.set_other_modes(exact_modes(3));
    l.set_fill_color(0x00010001);
    l.fill_rectangle(0, 0, (width - 1) << 2, 15 << 2);
    l.fill_rectangle(0, (height - 16) << 2, (width - 1) << 2, (height - 1) << 2);
    l.sync_full();
}

} // namespace

void fill_copy_scene(headless_host& host)
{
    place_rgba16_texture(host, background_image, width, height, texture_pattern::background);
    for (uint32_t i = 0; i < 4; i++)
        place_rgba16_texture(host, tex_sprites + i * 2048, 32, 32, texture_pattern::sprite, i);

    uint32_t vi[14] = {};
    vi_ntsc_320x240(vi, vi_control::blank, color_image);
    for (uint32_t frame = 0; frame < frames; frame++) {
        command_list l;
        draw_frame(l, frame);
        scene_run(host, l);
        scene_show(host, vi);
    }
}
