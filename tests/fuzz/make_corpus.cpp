// Writes the seed corpora of the fuzz targets: small valid command lists of
// every command kind (fuzz_commands), the VI register sets the project's own
// test ROMs leave behind with a small framebuffer (fuzz_vi), and short traces
// recorded by the core's own trace recorder (fuzz_trace).
//
// usage: make_corpus DIR   (writes DIR/fuzz_commands, DIR/fuzz_vi, DIR/fuzz_trace)
#include "tests/fuzz/fuzz_inputs.h"
#include "tests/unit/command_builder.h"

#include "core/core_config.h"
#include "core/lifecycle.h"
#include "plugin/host_services.h"
#include "tools/quarnel-replay/headless_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using cmd::bits;
using cmd::words;

// ---- Commands that the shared builder does not cover -----------------------

// Set_Combine from the sixteen selector codes (suffix 0: cycle 0).
struct combine_fields {
    // By default the A, B and C inputs select zero and D the primitive colour (code 3), so an
    // untouched cycle gives (0 - 0) * 0 + prim. A caller names only the selectors that differ.
    uint32_t rgb_a0 = 15, rgb_b0 = 15, rgb_c0 = 31, rgb_d0 = 3;
    uint32_t alpha_a0 = 7, alpha_b0 = 7, alpha_c0 = 7, alpha_d0 = 3;
    uint32_t rgb_a1 = 15, rgb_b1 = 15, rgb_c1 = 31, rgb_d1 = 3;
    uint32_t alpha_a1 = 7, alpha_b1 = 7, alpha_c1 = 7, alpha_d1 = 3;
};
words set_combine(const combine_fields& f)
{
    // The fields of the two cycles are interleaved across both words. With the defaults each field
    // of w0 is all ones, giving 0xffffff, and w1 becomes 0xfffdf6fb. RGB A sits in bits 23..20 and
    // 8..5 of w0, the places where command_uses_random_source looks for the noise code 7.
    uint32_t w0 = bits(f.rgb_a0, 23, 20) | bits(f.rgb_c0, 19, 15) | bits(f.alpha_a0, 14, 12) |
                  bits(f.alpha_c0, 11, 9) | bits(f.rgb_a1, 8, 5) | bits(f.rgb_c1, 4, 0);
    uint32_t w1 = bits(f.rgb_b0, 31, 28) | bits(f.rgb_b1, 27, 24) | bits(f.alpha_a1, 23, 21) |
                  bits(f.alpha_c1, 20, 18) | bits(f.rgb_d0, 17, 15) | bits(f.alpha_b0, 14, 12) |
                  bits(f.alpha_d0, 11, 9) | bits(f.rgb_d1, 8, 6) | bits(f.alpha_b1, 5, 3) | bits(f.alpha_d1, 2, 0);
    return cmd::two(0x3c, w0, w1);
}
// Both cycles pass their D inputs (codes as in combine_fields); one-cycle mode uses the second.
words combine_pass(uint32_t rgb_d, uint32_t alpha_d)
{
    return set_combine({.rgb_d0 = rgb_d, .alpha_d0 = alpha_d, .rgb_d1 = rgb_d, .alpha_d1 = alpha_d});
}
// (texel 0 - env) * shade + prim in colour, texel 0 alpha times shade alpha: every input in use.
words combine_busy()
{
    // The second cycle starts from the first one's result (code 0): (combined - texel 1) * texel 0
    // alpha + combined in colour, with the primitive LOD fraction as the multiplier in alpha. It
    // therefore needs two-cycle mode and a second tile to have its full effect.
    return set_combine({.rgb_a0 = 1, .rgb_b0 = 5, .rgb_c0 = 4, .rgb_d0 = 3, .alpha_a0 = 1, .alpha_b0 = 7,
                        .alpha_c0 = 4, .alpha_d0 = 7, .rgb_a1 = 0, .rgb_b1 = 2, .rgb_c1 = 8, .rgb_d1 = 0,
                        .alpha_a1 = 0, .alpha_b1 = 2, .alpha_c1 = 6, .alpha_d1 = 0});
}

words set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address)
{
    // The width field holds the width less one, so 16 is stored as 15. A width of 0 would wrap
    // around, so callers pass 1 to 1024.
    return cmd::two(0x3d, bits(format, 23, 21) | bits(size, 20, 19) | bits(width - 1, 9, 0), bits(address, 23, 0));
}

// line and tmem count 64-bit TMEM words: a row of sixteen 16-bit texels is 32 bytes, so line is 4.
// size is a code, from 0 for 4-bit to 3 for 32-bit texels. mask_s and mask_t are powers of two (4
// repeats every 16 texels), and 0 turns wrapping off.
struct tile_fields {
    uint32_t format = 0, size = 2, line = 2, tmem = 0, tile = 0, palette = 0;
    uint32_t clamp_t = 0, mirror_t = 0, mask_t = 0, shift_t = 0, clamp_s = 0, mirror_s = 0, mask_s = 0, shift_s = 0;
};
words set_tile(const tile_fields& f)
{
    return cmd::two(0x35, bits(f.format, 23, 21) | bits(f.size, 20, 19) | bits(f.line, 17, 9) | bits(f.tmem, 8, 0),
                    bits(f.tile, 26, 24) | bits(f.palette, 23, 20) | bits(f.clamp_t, 19, 19) |
                        bits(f.mirror_t, 18, 18) | bits(f.mask_t, 17, 14) | bits(f.shift_t, 13, 10) |
                        bits(f.clamp_s, 9, 9) | bits(f.mirror_s, 8, 8) | bits(f.mask_s, 7, 4) |
                        bits(f.shift_s, 3, 0));
}
// Set_Tile_Size, Load_Tile and Load_TLUT share a layout (10.2 corners); Load_Block's last field is dxt.
words tile_command(uint32_t code, uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    // The first corner goes into word 0 and the second, with the tile number, into word 1. Corners
    // are inclusive, so a 16 x 8 tile ends at q(15), q(7), which is 60 and 28.
    return cmd::two(code, bits(sl, 23, 12) | bits(tl, 11, 0), bits(tile, 26, 24) | bits(sh, 23, 12) | bits(th, 11, 0));
}
words set_tile_size(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    return tile_command(0x32, tile, sl, tl, sh, th);
}
words load_tile(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    return tile_command(0x34, tile, sl, tl, sh, th);
}
words load_tlut(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    return tile_command(0x30, tile, sl, tl, sh, th);
}
// Unlike the other loads, sh is a plain texel index here and is not passed through q(). dxt is the
// fraction of a row that each 64-bit word advances, in units of 1/2048.
words load_block(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t dxt)
{
    return tile_command(0x33, tile, sl, tl, sh, dxt);
}
// On the hardware these make later commands wait for earlier ones that still use TMEM, the
// pipeline state or a tile descriptor. The texture lists here keep that order: Sync_Load before a
// load, Sync_Tile before the tile is set up for drawing.
words sync_load() { return cmd::two(0x26, 0, 0); }
words sync_pipe() { return cmd::two(0x27, 0, 0); }
words sync_tile() { return cmd::two(0x28, 0, 0); }

constexpr int32_t one = 1 << 16; // 1.0 in 16.16
// Two fraction bits, so whole pixels only: q(15) is 60.
constexpr uint32_t q(uint32_t pixels) { return pixels << 2; } // 10.2 and 11.2

// ---- fuzz_commands ---------------------------------------------------------
// The target puts a colour image at 0x100000, a depth image at 0x200000 and the
// list itself at 0x300000 (so texture loads from there read the list's words),
// with a 64 x 32 scissor; fuzz_inputs.h describes the two header bytes.

constexpr uint32_t list_address = fuzz_input::list_address;

// Selector 3 turns both dithers off, so a list built on this mode draws on the random source only
// if a seed changes the dither or compare fields or selects the combiner's noise input.
cmd::mode_fields one_cycle() { return {.rgb_dither_sel = 3, .alpha_dither_sel = 3}; }
cmd::mode_fields two_cycle()
{
    cmd::mode_fields m = one_cycle();
    m.cycle_type = 1;
    return m;
}

// A right-major triangle over most of the canvas; code 0x08..0x0f picks the blocks.
words canvas_triangle(uint32_t code, uint32_t tile = 0)
{
    cmd::triangle_fields f;
    f.code = code;
    f.flip = 1;
    f.tile = tile;
    f.yh = q(1);
    f.ym = q(12);
    f.yl = q(30);
    f.xh = 4 * one;
    f.dxhdy = one / 4;
    f.xm = 8 * one;
    f.dxmdy = 4 * one;
    f.xl = 52 * one;
    f.dxldy = -2 * one;
    f.r = 200 * one;
    f.g = 40 * one;
    f.b = 90 * one;
    f.a = 255 * one;
    f.drdx = -3 * one;
    f.dgdx = 4 * one;
    f.dbde = one / 2;
    f.dadx = -one;
    f.drde = one;
    f.s = 0;
    f.t = 0;
    // The largest whole value a signed 16.16 number holds. It drops by 16 a pixel, about 720 over
    // the widest line, so w stays well above zero for the perspective division.
    f.w = 0x7fff0000;
    f.dsdx = one / 2;
    f.dtde = one / 2;
    f.dwdx = -0x100000;
    // Depth grows to the right and downwards, from 256 at the top to about 2400 at the right-hand
    // corner, so a depth-tested triangle is not flat.
    f.z = 0x100 * one;
    f.dzdx = 0x20 * one;
    f.dzde = 0x40 * one;
    return cmd::triangle(f);
}

// Loads a 16 x 8 RGBA16 texture from the list area into TMEM and makes tile 0 draw it.
words texture_16x8(const tile_fields& render = {})
{
    // Tile 7 only describes the load: 16-bit texels, 4 TMEM words a row. render says how the
    // drawing reads those bytes, so a caller can view them in another format or size, and the tile
    // size goes to whichever tile render names. The texels are the list's own words, preamble
    // first, so this needs a seed whose list runs from RDRAM, not DMEM.
    return cmd::list({set_texture_image(0, 2, 16, list_address), set_tile({.line = 4, .tile = 7}), sync_load(),
                      load_tile(7, 0, 0, q(15), q(7)), sync_tile(), set_tile(render),
                      set_tile_size(render.tile, 0, 0, q(15), q(7))});
}

// One input of fuzz_commands. decode_commands takes the two header bytes apart again. The name
// becomes the file name, so it has to be unique or a later seed overwrites an earlier one.
struct seed {
    const char* name;
    uint8_t flags;   // byte 0
    uint8_t picture; // byte 1
    // The body only: assemble_list puts the image and scissor preamble in front and a Sync_Full
    // behind when the input is run.
    words list;
};

std::vector<seed> command_seeds()
{
    using namespace cmd;
    std::vector<seed> s;
    // Cycle type 3 is fill mode, which writes the fill register straight to the image: two 16-bit
    // pixels in one word, here 0xf801 twice. The same list is reused below with other image sizes,
    // where the word splits into pixels differently.
    const words fill_mode = set_other_modes({.cycle_type = 3});
    const words fill_rect = list({fill_mode, set_fill_color(0xf801f801), fill_rectangle({.xh = q(2), .yh = q(2),
                                                                                         .xl = q(40), .yl = q(20)})});
    s.push_back({"fill_rectangle", 0x00, 0x00, fill_rect});
    s.push_back({"fill_rectangle_dmem", 0x01, 0x00, fill_rect});
    // Flags 0x02 give pixel size 1 (8-bit) and 0x0e size 3 (32-bit) together with the 32-bit VI.
    // Picture 0x01 picks a width of 640, 0x02 a width of 64.
    s.push_back({"fill_rectangle_8bit", 0x02, 0x01, fill_rect});
    s.push_back({"fill_rectangle_32bit", 0x0e, 0x02, fill_rect});
    // Flag 0x10 adds one to the worker count, so fuzz_commands runs this with two workers; picture
    // 0x03 picks the 1024-pixel width.
    s.push_back({"fill_rectangle_3workers", 0x10, 0x03, fill_rect});

    // Picture 0x08 holds 2 in the anti-alias bits, which decode_commands XORs with 2 to get mode
    // 0.
    s.push_back({"one_cycle_rectangle", 0x00, 0x08,
                 list({set_other_modes(one_cycle()), combine_pass(3, 3), set_prim_color({.r = 30, .g = 200, .b = 90, .a = 255}),
                       fill_rectangle({.xh = q(3), .yh = q(1), .xl = q(50), .yl = q(25)})})});
    s.push_back({"fill_triangle", 0x00, 0x00,
                 list({set_other_modes(one_cycle()), combine_pass(3, 3),
                       set_prim_color({.r = 250, .g = 250, .b = 10, .a = 255}), canvas_triangle(0x08)})});
    {
        mode_fields m = one_cycle();
        m.z_compare_en = 1;
        m.z_update_en = 1;
        // Takes depth from the Set_Prim_Depth value instead of the triangle's own z. Code 0x09
        // still carries a depth block, which the intake must step over to find the next command.
        m.z_source_sel = 1;
        s.push_back({"fill_zbuffer_triangle_prim_depth", 0x00, 0x00,
                     list({set_other_modes(m), combine_pass(3, 3), set_prim_depth(0x1234, 0x10),
                           set_prim_color({.r = 9, .g = 99, .b = 199, .a = 128}), canvas_triangle(0x09)})});
    }
    s.push_back({"shade_triangle", 0x00, 0x10, list({set_other_modes(one_cycle()), combine_pass(4, 4), canvas_triangle(0x0c)})});
    {
        // The triangle is drawn twice so that the second pass is tested against the depth and
        // blended with the coverage that the first one left.
        mode_fields m = one_cycle();
        m.z_compare_en = 1;
        m.z_update_en = 1;
        m.antialias_en = 1;
        m.z_mode = 1; // interpenetrating
        m.cvg_dest = 1;
        m.image_read_en = 1;
        s.push_back({"shade_zbuffer_triangle_twice", 0x10, 0x08,
                     list({set_other_modes(m), combine_pass(4, 4), canvas_triangle(0x0d), canvas_triangle(0x0d)})});
    }
    {
        mode_fields m = one_cycle();
        m.bi_lerp0 = 1;
        // dsdx and dtdy are in 5.10, so 1 << 9 is half a texel a pixel: the 32 x 16 rectangle
        // covers the 16 x 8 texture exactly once.
        const words textured = list({set_other_modes(m), texture_16x8(), combine_pass(1, 1),
                                     texture_rectangle({.xh = q(4), .yh = q(4), .xl = q(36), .yl = q(20), .s = 0,
                                                        .t = 0, .dsdx = 1 << 9, .dtdy = 1 << 9})});
        s.push_back({"texture_rectangle", 0x00, 0x00, textured});
        s.push_back({"texture_rectangle_traced", 0x20, 0x00, textured});
        // s and t are in 10.5, so s starts at -40 / 32 = -1.25 texels, left of the texture, while
        // t steps backwards and soon goes negative. This takes the mirror, clamp and mask steps
        // through coordinates below zero.
        s.push_back({"texture_rectangle_flip_mirror", 0x00, 0x20,
                     list({set_other_modes(m), texture_16x8({.mask_t = 3, .clamp_s = 1, .mirror_s = 1, .mask_s = 4}),
                           combine_pass(1, 1),
                           texture_rectangle({.xh = q(0), .yh = q(0), .xl = q(60), .yl = q(30), .s = -40, .t = 8,
                                              .dsdx = 1 << 10, .dtdy = -(1 << 10), .flip = true})})});
    }
    {
        mode_fields m{.cycle_type = 2}; // copy
        // Copy mode moves four 16-bit pixels at a time, so dsdx is 4.0 for a one-to-one copy. The
        // right and bottom edges are inclusive here: 8 to 23 is 16 pixels.
        s.push_back({"copy_mode_rectangle", 0x00, 0x00,
                     list({set_other_modes(m), texture_16x8(),
                           texture_rectangle({.xh = q(8), .yh = q(8), .xl = q(23), .yl = q(15), .dsdx = 4 << 10,
                                              .dtdy = 1 << 10})})});
        m.alpha_compare_en = 1;
        s.push_back({"copy_mode_rectangle_alpha_compare_32bit", 0x0e, 0x00,
                     list({set_other_modes(m), texture_16x8({.size = 3, .line = 8}),
                           texture_rectangle({.xh = q(0), .yh = q(0), .xl = q(31), .yl = q(15), .dsdx = 4 << 10,
                                              .dtdy = 1 << 10})})});
    }
    {
        mode_fields m = two_cycle();
        m.persp_tex_en = 1;
        m.sample_type = 1;
        m.tex_lod_en = 1;
        m.mid_texel = 1;
        // Load_Block takes texels 0 to 255, that is 256 * 2 = 512 bytes or 64 TMEM words. A dxt of
        // 0x100 is 256 / 2048, so the row counter advances every eighth word. Tiles 0 and 1 are
        // then two levels of detail, the second half the size of the first each way.
        words loads = list({set_texture_image(0, 2, 64, list_address), set_tile({.size = 2, .tile = 7}), sync_load(),
                            load_block(7, 0, 0, 255, 0x100), sync_tile(),
                            set_tile({.size = 2, .line = 4, .tile = 0, .mask_t = 3, .mask_s = 4}),
                            set_tile({.size = 2, .line = 2, .tmem = 0x80, .tile = 1, .mask_t = 2, .mask_s = 3}),
                            set_tile_size(0, 0, 0, q(15), q(7)), set_tile_size(1, 0, 0, q(7), q(3))});
        s.push_back({"load_block_texture_triangle_lod_traced", 0x20, 0x00,
                     list({set_other_modes(m), loads, combine_busy(),
                           set_env_color({.r = 10, .g = 20, .b = 30, .a = 40}), set_prim_color({.r = 1, .g = 2, .b = 3, .a = 4}, 2, 128),
                           canvas_triangle(0x0a), canvas_triangle(0x0e)})});
        // The same loads and mode carry on, now with detail texturing and depth. Codes 0x0b and
        // 0x0f are the two triangles above with a depth block added.
        m.detail_tex_en = 1;
        m.sharpen_tex_en = 0;
        m.z_compare_en = 1;
        m.z_update_en = 1;
        s.push_back({"texture_zbuffer_triangles_detail", 0x10, 0x30,
                     list({set_other_modes(m), loads, combine_busy(), canvas_triangle(0x0b), canvas_triangle(0x0f)})});
    }
    {
        mode_fields m = one_cycle();
        m.en_tlut = 1;
        m.tlut_type = 0;
        // The palette has to lie in the upper half of TMEM, which starts at word 0x100; the texels
        // stay in the lower half. q(15) loads sixteen entries.
        words tlut = list({set_texture_image(0, 2, 16, list_address), set_tile({.tmem = 0x100, .tile = 6}), sync_load(),
                           load_tlut(6, 0, 0, q(15), 0), sync_tile()});
        // The sixteen palette entries take 32 bytes at list_address, so the indices are read from
        // 64 bytes on, clear of them. A row of sixteen 8-bit texels is 2 TMEM words.
        words ci = list({set_texture_image(2, 1, 16, list_address + 64), set_tile({.format = 2, .size = 1, .line = 2, .tile = 7}),
                         sync_load(), load_tile(7, 0, 0, q(15), q(7)), sync_tile(),
                         set_tile({.format = 2, .size = 1, .line = 2, .tile = 0}), set_tile_size(0, 0, 0, q(15), q(7))});
        s.push_back({"load_tlut_ci8_rectangle", 0x00, 0x00,
                     list({set_other_modes(m), tlut, ci, combine_pass(1, 1),
                           texture_rectangle({.xh = q(0), .yh = q(0), .xl = q(32), .yl = q(16), .dsdx = 1 << 10,
                                              .dtdy = 1 << 10})})});
        // The same palette words are now read as IA16 instead of RGBA16.
        m.tlut_type = 1;
        // A 4-bit texel gives the low half of the palette index and the tile's palette the high
        // half: with palette 3, texel 5 looks up entry 3 * 16 + 5 = 53.
        words ci4 = list({set_texture_image(2, 0, 32, list_address), set_tile({.format = 2, .size = 0, .line = 2, .tile = 7}),
                          sync_load(), load_tile(7, 0, 0, q(31), q(7)), sync_tile(),
                          set_tile({.format = 2, .size = 0, .line = 2, .tile = 0, .palette = 3}),
                          set_tile_size(0, 0, 0, q(31), q(7))});
        s.push_back({"load_tlut_ci4_ia16_rectangle", 0x00, 0x00,
                     list({set_other_modes(m), tlut, ci4, combine_pass(1, 1),
                           texture_rectangle({.xh = q(0), .yh = q(0), .xl = q(32), .yl = q(16), .dsdx = 1 << 10,
                                              .dtdy = 1 << 10})})});
    }
    {
        // YUV texels through the convert and key stages.
        mode_fields m = two_cycle();
        // The conversion factors below are 9-bit two's complement, so k1 = 0x1d4 is 468 - 512 =
        // -44 and k2 = 0x1ea is -22. The combiner's B and C codes of 6 select the key centre and
        // key scale, which is why the key registers are set before the rectangle.
        m.key_en = 1;
        m.convert_one = 1;
        m.bi_lerp1 = 1;
        s.push_back({"yuv_convert_key", 0x00, 0x00,
                     list({set_other_modes(m), texture_16x8({.format = 1}), set_convert({.k0 = 175, .k1 = 0x1d4, .k2 = 0x1ea, .k3 = 222, .k4 = 114, .k5 = 42}),
                           set_key_gb({.width_g = 0x100, .width_b = 0x80, .center_g = 50, .scale_g = 4, .center_b = 60, .scale_b = 8}),
                           set_key_r({.width_r = 0x200, .center_r = 70, .scale_r = 16}),
                           set_combine({.rgb_a0 = 1, .rgb_b0 = 6, .rgb_c0 = 6, .rgb_d0 = 1, .alpha_a0 = 7, .alpha_b0 = 7,
                                        .alpha_c0 = 7, .alpha_d0 = 1, .rgb_a1 = 0, .rgb_b1 = 15, .rgb_c1 = 6, .rgb_d1 = 0,
                                        .alpha_a1 = 7, .alpha_b1 = 7, .alpha_c1 = 7, .alpha_d1 = 0}),
                           texture_rectangle({.xh = q(0), .yh = q(0), .xl = q(40), .yl = q(24), .dsdx = 1 << 9,
                                              .dtdy = 1 << 9})})});
    }
    {
        // The blender with fog, blend colour, memory colour and coverage.
        mode_fields m = two_cycle();
        m.force_blend = 1;
        m.image_read_en = 1;
        m.antialias_en = 1;
        m.cvg_times_alpha = 1;
        m.alpha_cvg_select = 1;
        m.color_on_cvg = 1;
        m.cvg_dest = 2;
        m.blend_m1a_0 = 3; // fog colour
        m.blend_m1b_0 = 2; // shade alpha
        m.blend_m2a_0 = 1; // memory colour
        // Code 0 is one minus the first factor, so the first cycle gives fog * shade alpha +
        // memory * (1 - shade alpha).
        m.blend_m2b_0 = 0;
        m.blend_m1a_1 = 2; // blend colour
        m.blend_m1b_1 = 1; // fog alpha
        // Code 0 is the first cycle's result in the second cycle, and the factor code 2 below is
        // one: blend colour * fog alpha + first result.
        m.blend_m2a_1 = 0;
        m.blend_m2b_1 = 2;
        m.rgb_dither_sel = 0;
        m.alpha_dither_sel = 1;
        m.dither_alpha_en = 1;
        // The fill comes first so that the memory colour the blender reads is 0x5555 and not zero.
        // Its inclusive corner (63, 31) is the last pixel of the canvas.
        s.push_back({"blender_fog_memory_coverage", 0x00, 0x98,
                     list({set_other_modes({.cycle_type = 3}), set_fill_color(0x55555555),
                           fill_rectangle({.xl = q(63), .yl = q(31)}), set_other_modes(m), combine_pass(4, 4),
                           set_fog_color({.r = 128, .g = 128, .b = 255, .a = 100}),
                           set_blend_color({.r = 255, .g = 0, .b = 0, .a = 50}), canvas_triangle(0x0c)})});
        // The mode of the previous seed is changed in place, so the blender inputs stay as they
        // were. Alpha dither 2 is noise, a random source, which remove_random_source turns into 3
        // when fuzz_workers takes this input.
        m.rgb_dither_sel = 1;
        m.alpha_dither_sel = 2;
        m.cvg_dest = 3;
        m.z_compare_en = 1;
        m.z_mode = 3; // decal
        s.push_back({"blender_decal_32bit", 0x0e, 0xc8,
                     list({set_other_modes(m), combine_pass(4, 4), canvas_triangle(0x0d), canvas_triangle(0x0d)})});
    }
    {
        // Scissor with field and odd-line selection, image changes and the sync commands inside a list.
        words l = list({no_op(), set_scissor({.xh = q(1), .yh = q(1), .xl = q(60), .yl = q(30), .field = 1,
                                              .keep_odd = 1}),
                        set_other_modes({.cycle_type = 3}), set_fill_color(0xffffffff),
                        fill_rectangle({.xl = q(63), .yl = q(31)}), sync_pipe(), sync_tile(), sync_load(),
                        sync_full(), set_color_image({.size = 2, .width = 64, .address = 0x100800}),
                        set_mask_image(0x200800), set_scissor({.xl = q(64), .yl = q(32)}),
                        set_fill_color(0x07c107c1), fill_rectangle({.xh = q(10), .yh = q(10), .xl = q(20), .yl = q(20)})});
        s.push_back({"scissor_field_syncs_image_change", 0x00, 0x00, l});
        // Flags 0x11 mean DMEM and two workers. With the 64-pixel width, a row is 128 bytes, so
        // the second image at 0x100800 begins at row 16 of the first, and its rectangle from row
        // 10 shows up from row 26 of the picture.
        s.push_back({"scissor_field_syncs_image_change_dmem", 0x11, 0x02, l});
    }
    {
        // An undefined command id, and a triangle whose words run past the end of the list.
        words l = list({two(0x01, 0, 0), two(0x31, 0, 0), set_other_modes(one_cycle()), combine_pass(4, 4)});
        // A shaded triangle is 8 edge words and 16 shade words. Only 10 of the 24 are kept, and
        // the two Sync_Full words appended by assemble_list are taken as triangle data as well, so
        // the command stays incomplete. The run then depends on rdp_drain_batch in run_list_once.
        words t = canvas_triangle(0x0c);
        l.insert(l.end(), t.begin(), t.begin() + 10);
        s.push_back({"unknown_id_and_cut_triangle", 0x00, 0x00, l});
    }
    return s;
}

// The reverse of decode_commands: flags, picture, then each word with its high byte first, so
// 0x29000000 becomes 29 00 00 00. Both sides must change together.
std::vector<uint8_t> command_input(const seed& s)
{
    std::vector<uint8_t> out = {s.flags, s.picture};
    for (uint32_t w : s.list)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(w >> shift));
    return out;
}

// ---- fuzz_vi ---------------------------------------------------------------

// VI_STATUS_REG .. VI_Y_SCALE_REG as the own test ROMs leave them after ten
// frames (quarnel-host ROM --frames 10 --dump-vi FILE).
struct vi_set {
    // Goes into the file name of the seed.
    const char* rom;
    uint32_t regs[14];
};
// main picks entries 1 and 4 by index for its extra seeds, so adding or moving a set before them
// changes what those files hold. run_vi narrows the windows: 0x006c02ec is 108 to 748 and becomes
// 108 to 172, and 0x00230203 is 35 to 515 and becomes 35 to 99.
const vi_set vi_sets[] = {
    {"demo", {0x00003012, 0x00230000, 0x140, 2, 0, 0x03e52239, 0x20d, 0x0c15, 0x0c150c15, 0x006c02ec, 0x00230203,
              0x000e0204, 0x200, 0x400}},
    {"fill16", {0x00003202, 0x00100000, 0x140, 2, 0, 0x03e52239, 0x20d, 0x0c15, 0x0c150c15, 0x006c02ec,
                0x00230203, 0x000e0204, 0x200, 0x400}},
    {"fill32", {0x00003203, 0x00100000, 0x140, 2, 0, 0x03e52239, 0x20d, 0x0c15, 0x0c150c15, 0x006c02ec,
                0x00230203, 0x000e0204, 0x200, 0x400}},
    {"vi_32bit", {0x0000320b, 0x00100000, 0x140, 2, 0, 0x03e52239, 0x20d, 0x0c15, 0x0c150c15, 0x006c02ec,
                  0x00230203, 0x000e0204, 0x200, 0x400}},
    {"vi_interlaced", {0x0000324a, 0x00100500, 0x280, 2, 1, 0x03e52239, 0x20c, 0x0c15, 0x0c150c15, 0x006c02ec,
                       0x00230203, 0x000e0204, 0x400, 0x800}},
    {"vi_pal", {0x00003202, 0x00100000, 0x140, 2, 0, 0x0404233a, 0x271, 0x00150c69, 0x0c6f0c6e, 0x00800300,
                0x002d026d, 0x0009026b, 0x200, 0x400}},
};

// Two framebuffer rows of 16-bit pixels: a colour ramp whose low bits and the
// hidden bits (all 3) give partial and full coverage in turn.
std::vector<uint8_t> small_framebuffer(uint32_t bytes)
{
    // Starts zeroed; with an odd size the last byte stays zero, because the loop writes whole
    // pixels only.
    std::vector<uint8_t> fb(bytes);
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        // Bit 0 changes every 8 bytes, that is every four pixels. With the hidden bits at 3 the
        // coverage value is 3 or 7. At i = 8 the pixel is 296 | 1 = 0x0129, stored high byte first
        // as the console does.
        uint32_t p = ((i * 37) & 0xfffe) | ((i >> 3) & 1);
        fb[i] = static_cast<uint8_t>(p >> 8);
        fb[i + 1] = static_cast<uint8_t>(p);
    }
    return fb;
}

// The layout must match run_vi: 56 register bytes, the flags at offset 56, the framebuffer from
// offset 57. With 1280 framebuffer bytes an input is 1337 bytes long.
std::vector<uint8_t> vi_input(const vi_set& v, uint8_t flags, uint32_t fb_bytes)
{
    std::vector<uint8_t> out;
    for (uint32_t r : v.regs)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(r >> shift));
    out.push_back(flags);
    std::vector<uint8_t> fb = small_framebuffer(fb_bytes);
    out.insert(out.end(), fb.begin(), fb.end());
    return out;
}

// ---- fuzz_trace ------------------------------------------------------------

constexpr uint32_t trace_color_image = 0x100000;
// The 64 x 32 images take 4096 bytes each, so the colour, depth, texture and list areas lie far
// apart and no drawing runs into another area.
constexpr uint32_t trace_depth_image = 0x140000;
constexpr uint32_t trace_texture = 0x200000;
constexpr uint32_t trace_lists = 0x080000;

// Copies the words as they are, in host order, and passes the length in words. Every list goes to
// the same address, so it replaces the one before, and it must stay under 0x80000 bytes or it
// would reach the colour image.
void run_list(headless_host& host, const words& l)
{
    std::memcpy(&host.rdram[trace_lists / 4], l.data(), l.size() * 4);
    host.run_list(trace_lists, static_cast<uint32_t>(l.size()));
}

// A 64 x 32 picture of the colour image at the top left of the screen, half scale.
void small_picture(headless_host& host)
{
    // The window is 32 pixels by 32 half-lines, which is 16 lines. The scales of 0x800 are 2.0 in
    // 2.10, so it shows 64 x 32 source pixels.
    const uint32_t regs[14] = {0x00003202, trace_color_image, 64, 2, 0, 0x03e52239, 0x20d, 0x0c15, 0x0c150c15,
                               (108u << 16) | (108 + 32), (37u << 16) | (37 + 32), 0x000e0204, 0x800, 0x800};
    std::memcpy(host.vi, regs, sizeof regs);
}

// Unlike a fuzz_commands body, a recorded list gets nothing added, so the first frame has to set
// the images and scissor itself and each frame brings its own Sync_Full.
words trace_preamble()
{
    using namespace cmd;
    return list({set_color_image({.size = 2, .width = 64, .address = trace_color_image}),
                 set_mask_image(trace_depth_image), set_scissor({.xl = q(64), .yl = q(32)})});
}

// Each trace: the scene's lists and the frames after which the screen is updated.
struct trace_seed {
    const char* name;
    // Each entry is one list followed by one screen update. RDP state carries over from one frame
    // to the next.
    std::vector<words> frames;
};

std::vector<trace_seed> trace_seeds()
{
    using namespace cmd;
    std::vector<trace_seed> t;
    t.push_back({"fill_one_frame",
                 {list({trace_preamble(), set_other_modes({.cycle_type = 3}), set_fill_color(0xf801f801),
                        fill_rectangle({.xh = q(4), .yh = q(4), .xl = q(40), .yl = q(20)}), sync_full()})}});
    {
        mode_fields m = one_cycle();
        m.bi_lerp0 = 1;
        words tex = list({set_texture_image(0, 2, 16, trace_texture), set_tile({.line = 4, .tile = 7}), sync_load(),
                          load_tile(7, 0, 0, q(15), q(7)), sync_tile(), set_tile({.line = 4}),
                          set_tile_size(0, 0, 0, q(15), q(7))});
        // The second frame leaves out the preamble and draws with the images and scissor set by
        // the first, so the order of the frames matters. It switches to copy mode, again with 4.0
        // texels a step and inclusive edges.
        t.push_back({"texture_two_frames",
                     {list({trace_preamble(), set_other_modes(m), tex, combine_pass(1, 1),
                            texture_rectangle({.xh = q(0), .yh = q(0), .xl = q(32), .yl = q(16), .dsdx = 1 << 10,
                                               .dtdy = 1 << 10}),
                            sync_full()}),
                      list({set_other_modes({.cycle_type = 2}), tex,
                            texture_rectangle({.xh = q(16), .yh = q(8), .xl = q(31), .yl = q(15), .dsdx = 4 << 10,
                                               .dtdy = 1 << 10}),
                            sync_full()})}});
    }
    {
        mode_fields m = one_cycle();
        m.z_compare_en = 1;
        m.z_update_en = 1;
        t.push_back({"shaded_triangles",
                     {list({trace_preamble(), set_other_modes({.cycle_type = 3}), set_fill_color(0xfffcfffc),
                            fill_rectangle({.xl = q(63), .yl = q(31)}), set_color_image({.size = 2, .width = 64,
                                                                                         .address = trace_color_image}),
                            set_other_modes(m), combine_pass(4, 4), canvas_triangle(0x0d), sync_full()})}});
    }
    return t;
}

// Records one trace in a child process (the recorder's RDRAM shadow lives as
// long as the process, and every seed must carry its own texture data) and
// moves it to out.
bool record_trace(const trace_seed& seed, const fs::path& out)
{
    // Named after this process, so two runs at the same time do not share it. All seeds of one run
    // use the same path in turn, and it is removed at the end so that the search for a .dpt file
    // below cannot find the previous seed's trace.
    fs::path scratch = fs::temp_directory_path() / ("quarnel-corpus-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    // The child also keeps its chdir to itself, so a relative output path still holds in the
    // parent. It leaves with _exit, which does not flush the stdio buffers copied from the parent;
    // otherwise the seed counts already printed could appear twice when the output goes to a file.
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (chdir(scratch.c_str()) != 0)
            _exit(1);
        headless_host host;
        // The loop stops at the terminating zero without writing it. Byte 32, the start of the
        // name in a ROM header, lands at index 35.
        const char name[] = "QUARNEL_FUZZ_SEED";
        for (uint32_t i = 0; name[i] != 0; i++) // the header in host-order words: byte A at A ^ 3
            host.header[(32 + i) ^ 3] = static_cast<uint8_t>(name[i]);
        // Word 1 is 0x08421085: a texel with 1 in each colour channel and alpha 0, then one with 2
        // in each and alpha 1. Larger products wrap in unsigned arithmetic, and the shift and the
        // mask keep each texel to its own half.
        for (uint32_t i = 0; i < 16 * 8; i++) // a 16 x 8 RGBA16 ramp, two texels a word
            host.rdram[trace_texture / 4 + i] = ((i * 0x0842u) << 16) | ((i * 0x1084u + 1) & 0xffff);
        core_config config{};
        config.num_workers = 1;
        host.start(config);
        // A pending configuration is taken over at a Sync_Full. The list of just that command
        // therefore switches the recorder on before the first frame, so that the frame is recorded
        // from its first command.
        core_config traced = config;
        traced.trace_enabled = true;
        core_set_pending_config(traced);
        run_list(host, cmd::sync_full());
        small_picture(host);
        for (const words& frame : seed.frames) {
            run_list(host, frame);
            core_update_screen();
        }
        // The same step in reverse: the untraced configuration is applied at a Sync_Full after the
        // last screen update, so recording ends before the core is stopped.
        core_set_pending_config(config);
        run_list(host, cmd::sync_full());
        host.stop();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal fails the first test, one that could not enter the directory the
    // second.
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    fs::path recorded;
    for (const auto& e : fs::directory_iterator(scratch))
        if (e.path().extension() == ".dpt")
            recorded = e.path();
    // A copy also works when the temporary directory is on another file system, where a rename
    // would fail.
    if (ok && !recorded.empty())
        fs::copy_file(recorded, out, fs::copy_options::overwrite_existing);
    fs::remove_all(scratch);
    return ok && !recorded.empty();
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open also ends up here, since writing to it leaves it in the failed
    // state. The program ends at once and files already written stay.
    if (!f) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    // Directories that exist already are accepted, so a second run into the same DIR overwrites
    // the seeds of the same name and leaves other files alone.
    for (const char* d : {"fuzz_commands", "fuzz_vi", "fuzz_trace"})
        fs::create_directories(root / d);

    size_t n = 0;
    for (const seed& s : command_seeds()) {
        write_file(root / "fuzz_commands" / (std::string(s.name) + ".bin"), command_input(s));
        n++;
    }
    std::printf("fuzz_commands: %zu seeds\n", n);

    n = 0;
    for (const vi_set& v : vi_sets) {
        // Flags 0 mean no trace, one worker and VI mode 0. 1280 bytes are two rows at a width of
        // 320 16-bit pixels.
        write_file(root / "fuzz_vi" / (std::string(v.rom) + ".bin"), vi_input(v, 0x00, 1280));
        n++;
    }
    // Tracing on with two workers, and three workers, on two of the sets.
    write_file(root / "fuzz_vi" / "fill16_traced_2workers.bin", vi_input(vi_sets[1], 0x03, 640));
    // Bits 2..1 index run_vi's table of worker counts: 0x04 gives index 2, which is three workers,
    // and 0x03 above gives tracing and index 1, two workers.
    write_file(root / "fuzz_vi" / "vi_interlaced_3workers.bin", vi_input(vi_sets[4], 0x04, 1280));
    // The 2 stands for the two extra files written just above, which the loop does not count.
    std::printf("fuzz_vi: %zu seeds\n", n + 2);

    n = 0;
    for (const trace_seed& t : trace_seeds()) {
        // The first recording that fails ends the run with status 1; seeds written before it are
        // kept.
        if (!record_trace(t, root / "fuzz_trace" / (std::string(t.name) + ".dpt"))) {
            std::fprintf(stderr, "make_corpus: recording %s failed\n", t.name);
            return 1;
        }
        n++;
    }
    std::printf("fuzz_trace: %zu seeds\n", n);
    return 0;
}
