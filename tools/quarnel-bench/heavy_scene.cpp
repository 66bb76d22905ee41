#include "tools/quarnel-bench/bench_scenes.h"

#include "tools/quarnel-bench/command_list.h"
#include "tools/quarnel-bench/scene_parts.h"
#include "tools/quarnel-bench/scene_recording.h"
#include "tools/quarnel-bench/scene_textures.h"
#include "tools/quarnel-bench/vi_registers.h"
#include "tools/quarnel-replay/headless_host.h"

#include <cmath>

namespace {

using namespace combiner_input;

constexpr uint32_t width = 320, height = 240, frames = 10;
// The colour and depth images 1 MiB apart, where games often keep them.
constexpr uint32_t color_image = 0x100000, depth_image = 0x200000;
constexpr uint32_t tex_bricks = 0x300000, tex_floor = 0x300800, tex_stone = 0x301000, tex_water = 0x301800;
constexpr uint32_t tex_sprites = 0x302000; // four 32 x 32 sprites, 2 KiB apart
constexpr uint32_t tex_badge = 0x304000;   // 16 x 16 IA

int64_t fixed(double v) { return std::llround(v * 65536.0); }
attribute_plane plane(double at_origin, double dx, double dy) { return {fixed(at_origin), fixed(dx), fixed(dy)}; }

// Perspective-corrected bilinear texturing of RGB texels.
void bilinear_perspective(other_modes& m)
{
    m.persp_tex_en = 1;
    m.sample_type = 1;
    m.bi_lerp0 = 1;
    m.bi_lerp1 = 1;
}

// Blender cycle 0 or 1: P * A + M * B (selector codes as the mode word takes them).
void blend_cycle(other_modes& m, int cycle, int32_t p, int32_t a, int32_t mm, int32_t b)
{
    (cycle == 0 ? m.blend_m1a_0 : m.blend_m1a_1) = p;
    (cycle == 0 ? m.blend_m1b_0 : m.blend_m1b_1) = a;
    (cycle == 0 ? m.blend_m2a_0 : m.blend_m2a_1) = mm;
    (cycle == 0 ? m.blend_m2b_0 : m.blend_m2b_1) = b;
}
constexpr int32_t pixel = 0, memory = 1, fog_colour = 3;                        // P and M
constexpr int32_t pixel_alpha = 0, shade_alpha = 2;                             // A
constexpr int32_t one_minus_a = 0, memory_coverage = 1;                         // B

// An opaque surface anti-aliased against memory, depth tested and written:
// pixel * coverage + memory * memory coverage, on the edges only.
void aa_opaque_depth(other_modes& m, int cycle)
{
    blend_cycle(m, cycle, pixel, pixel_alpha, memory, memory_coverage);
    m.antialias_en = 1;
    m.image_read_en = 1;
    m.alpha_cvg_select = 1;
    m.z_compare_en = 1;
    m.z_update_en = 1;
}

constexpr combiner_cycle texel_times_shade = {texel0, rgb_sub_zero, shade, rgb_add_zero,
                                              texel0, alpha_zero,   shade, alpha_zero};
constexpr combiner_cycle texel_times_shade_shade_alpha = {texel0,     rgb_sub_zero, shade,      rgb_add_zero,
                                                          alpha_zero, alpha_zero,   alpha_zero, shade};
constexpr combiner_cycle pass_combined = {rgb_sub_zero, rgb_sub_zero, rgb_mul_zero, combined,
                                          alpha_zero,   alpha_zero,   alpha_zero,   combined};
constexpr combiner_cycle texel_times_primitive = {texel0, rgb_sub_zero, primitive, rgb_add_zero,
                                                  texel0, alpha_zero,   primitive, alpha_zero};

// cols x rows cells of cw x ch pixels from (x0, y0), two triangles each, the
// diagonal alternating from cell to cell. Positions in 16.16 pixels.
void triangle_grid(command_list& l, uint32_t code, int64_t x0, int64_t y0, int cols, int rows, int64_t cw,
                   int64_t ch, const triangle_attributes& attr)
{
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            const int64_t xa = x0 + c * cw, ya = y0 + r * ch, xb = xa + cw, yb = ya + ch;
            if ((r + c) & 1) {
                l.triangle(code, 0, {xa, xb, xb}, {ya, ya, yb}, attr);
                l.triangle(code, 0, {xa, xa, xb}, {ya, yb, yb}, attr);
            } else {
                l.triangle(code, 0, {xa, xb, xa}, {ya, ya, yb}, attr);
                l.triangle(code, 0, {xb, xb, xa}, {ya, yb, yb}, attr);
            }
        }
}

// The perspective of all layers: w falls towards the top of the screen.
triangle_attributes surface(double z_at_origin, double dzdx, double dzdy, double s_dx, double t_dy)
{
    triangle_attributes a;
    a.r = plane(60, 0.5, 0);
    a.g = plane(80, 0, 0.6);
    a.b = plane(200, -0.3, -0.2);
    a.a = plane(24, 0, 0.35); // the fog amount
    a.w = plane(0x4000, 0x10, 0x20);
    a.s = plane(0, s_dx, 8);
    a.t = plane(0, 8, t_dy);
    a.z = plane(z_at_origin, dzdx, dzdy);
    return a;
}

void draw_frame(command_list& l, uint32_t frame)
{
    const double f = frame;
    l.set_scissor(0, 0, width, height);

    // Clear the depth image, then the colour image.
    l.set_other_modes(exact_modes(3));
    l.set_color_image(0, 2, width, depth_image);
    l.set_fill_color(0xFFFCFFFC);
    l.fill_rectangle(0, 0, (width - 1) << 2, (height - 1) << 2);
    l.sync_pipe();
    l.set_color_image(0, 2, width, color_image);
    l.set_z_image(depth_image);
    l.set_fill_color(0x5B3F5B3F);
    l.fill_rectangle(0, 0, (width - 1) << 2, (height - 1) << 2);
    l.sync_pipe();

    // The opaque one-cycle layer over the whole screen.
    load_block_32x32(l, tex_bricks);
    render_tile_32x32(l, 0, true);
    other_modes m = exact_modes(0);
    bilinear_perspective(m);
    aa_opaque_depth(m, 0);
    aa_opaque_depth(m, 1);
    l.set_other_modes(m);
    l.set_combine(texel_times_shade, texel_times_shade);
    triangle_grid(l, 0x0F, fixed(-48 + f * 4.75), fixed(-48 + f * 2.5), 8, 6, fixed(48), fixed(48),
                  surface(0x6000, 2, 6, 32, 32));

    // Two layers of two-cycle triangles: texture times shade, then fog, then anti-aliasing.
    l.sync_pipe();
    other_modes m2 = exact_modes(1);
    bilinear_perspective(m2);
    blend_cycle(m2, 0, fog_colour, shade_alpha, pixel, one_minus_a);
    aa_opaque_depth(m2, 1);
    l.set_other_modes(m2);
    l.set_combine(texel_times_shade, pass_combined);
    l.set_fog_color(0xB4BED2FF);
    load_tile_32x32(l, tex_floor);
    render_tile_32x32(l, 0, true);
    render_tile_32x32(l, 1, true);
    triangle_grid(l, 0x0F, fixed(-10 + f * 2.5), fixed(40), 8, 4, fixed(40), fixed(40),
                  surface(0x5000, 1, 4, 40, 48));
    load_block_32x32(l, tex_stone);
    triangle_grid(l, 0x0F, fixed(60 + f * 4.75), fixed(70 - f * 1.25), 5, 4, fixed(40), fixed(32),
                  surface(0x4800, -1, 3, 48, 40));

    // The translucent one-cycle layer: blended with memory, depth tested, not written.
    l.sync_pipe();
    other_modes mx = exact_modes(0);
    bilinear_perspective(mx);
    blend_cycle(mx, 0, pixel, pixel_alpha, memory, one_minus_a);
    blend_cycle(mx, 1, pixel, pixel_alpha, memory, one_minus_a);
    mx.force_blend = 1;
    mx.image_read_en = 1;
    mx.antialias_en = 1;
    mx.z_compare_en = 1;
    mx.z_mode = 2;   // translucent
    mx.cvg_dest = 1; // wrap
    mx.color_on_cvg = 1;
    l.set_other_modes(mx);
    l.set_combine(texel_times_shade_shade_alpha, texel_times_shade_shade_alpha);
    load_tile_32x32(l, tex_water);
    render_tile_32x32(l, 0, true);
    triangle_attributes water = surface(0x3000, 0, 2, 32, 32);
    water.a = plane(120, 0.2, 0);
    triangle_grid(l, 0x0F, fixed(100 - f * 3.5), fixed(50 + f * 2), 4, 3, fixed(40), fixed(40), water);

    // Copy-mode sprites, each loaded before it is drawn.
    l.sync_pipe();
    other_modes mc = exact_modes(2);
    mc.alpha_compare_en = 1; // transparent texels are not written
    l.set_other_modes(mc);
    for (uint32_t i = 0; i < 20; i++) {
        const uint32_t x = (i * 97 + i * i * 13 + frame * 7) % (width - 32);
        const uint32_t y = (i * 59 + i * i * 5 + frame * 5) % (height - 32);
        load_tile_32x32(l, tex_sprites + (i % 4) * 2048);
        render_tile_32x32(l, 0, false);
        copy_sprite_32x32(l, x, y);
    }

    // One-cycle texture rectangles: a 16 x 16 IA badge, magnified twice, blended over the picture.
    l.sync_pipe();
    other_modes mt = exact_modes(0);
    mt.sample_type = 1;
    mt.bi_lerp0 = 1;
    mt.bi_lerp1 = 1;
    blend_cycle(mt, 0, pixel, pixel_alpha, memory, one_minus_a);
    blend_cycle(mt, 1, pixel, pixel_alpha, memory, one_minus_a);
    mt.force_blend = 1;
    mt.image_read_en = 1;
    l.set_other_modes(mt);
    l.set_combine(texel_times_primitive, texel_times_primitive);
    l.set_texture_image(3, 2, 16, tex_badge);
    tile_layout badge_load;
    badge_load.format = 3;
    badge_load.line = 4;
    l.set_tile(7, badge_load);
    l.sync_load();
    l.load_tile(7, 0, 0, 15 << 2, 15 << 2);
    l.sync_pipe();
    tile_layout badge = badge_load;
    badge.clamp_s = badge.clamp_t = 1;
    l.set_tile(0, badge);
    l.set_tile_size(0, 0, 0, 15 << 2, 15 << 2);
    for (uint32_t i = 0; i < 10; i++) {
        const uint32_t x = 8 + (i % 5) * 64 + frame, y = i < 5 ? 6 : 200;
        l.set_prim_color((255u << 24) | ((220 - i * 10) << 16) | ((120 + i * 12) << 8) | 200);
        l.texture_rectangle(0, x << 2, y << 2, (x + 32) << 2, (y + 32) << 2, 0, 0, 1 << 9, 1 << 9);
    }
    l.sync_full();
}

} // namespace

void heavy_scene(headless_host& host)
{
    place_rgba16_texture(host, tex_bricks, 32, 32, texture_pattern::bricks);
    place_rgba16_texture(host, tex_floor, 32, 32, texture_pattern::floor);
    place_rgba16_texture(host, tex_stone, 32, 32, texture_pattern::stone);
    place_rgba16_texture(host, tex_water, 32, 32, texture_pattern::water);
    for (uint32_t i = 0; i < 4; i++)
        place_rgba16_texture(host, tex_sprites + i * 2048, 32, 32, texture_pattern::sprite, i);
    place_ia16_badge(host, tex_badge);

    uint32_t vi[14] = {};
    vi_ntsc_320x240(vi, vi_control::filtered_16bit, color_image);
    for (uint32_t frame = 0; frame < frames; frame++) {
        command_list l;
        draw_frame(l, frame);
        scene_run(host, l);
        scene_show(host, vi);
    }
}
