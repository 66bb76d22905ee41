// The one- and two-cycle span renderers: the variant the configuration picks,
// and whole primitives drawn through the pixel pipeline into RDRAM.
#include "command_builder.h"
#include "fake_host.h"

#include "rdp/pipeline/depth.h"
#include "rdp/pipeline/span_renderers.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The images lie 0x80000 bytes apart, so none can run into the next: a 320 x 240 picture takes
// 0x25800 bytes at 16 bits a pixel and 0x4b000 at 32 bits.
constexpr uint32_t color_image = 0x100000;
constexpr uint32_t depth_image = 0x180000;
constexpr uint32_t texture_image = 0x200000;

using cmd::combine_fields;
using cmd::set_combine;

using cmd::set_texture_image;
using cmd::set_tile;

// Coordinates are in quarter texels and the high pair names the last texel loaded, not the one
// after it: 31 << 2 as sh loads 32 columns.
cmd::words load_tile(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    return cmd::tile_command(0x34, tile, sl, tl, sh, th);
}

cmd::words full_scissor() { return cmd::set_scissor({.xh = 0, .yh = 0, .xl = 320 << 2, .yl = 240 << 2}); }

// A parallelogram from x0 to x1 (pixels) over lines y0..y1, its left edge the
// major one, with shade red starting at r0 and rising by one per pixel.
cmd::words shaded_band(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t r0)
{
    cmd::triangle_fields t;
    t.code = 0x0c;
    t.flip = 1;
    t.yh = y0 << 2;
    // With the middle and the lowest y equal, the edge at xm bounds the band down its whole height
    // and the edge at xl gets no lines of its own. Heights are in quarter lines, while the x
    // values below are 16.16 fixed point.
    t.ym = y1 << 2;
    t.yl = y1 << 2;
    t.xh = x0 << 16;
    t.xm = x1 << 16;
    t.xl = x1 << 16;
    t.r = r0 << 16;
    t.drdx = 1 << 16;
    t.g = 40 << 16;
    t.b = 60 << 16;
    t.a = 255 << 16;
    return cmd::triangle(t);
}

// Selects the generic variants for a combiner and returns them.
std::pair<render_spans_fn_t, render_spans_fn_t> variants_for(const combine_fields& f)
{
    // No primitive is drawn here, and Set_Combine by itself only marks the configuration stale, so
    // it has to be derived by hand before the two pointers are read. They are returned by value,
    // which lets the host go at the end of the call.
    fake_host h;
    h.start(1);
    h.run_list(set_combine(f));
    rdp_state& st = rdp_current();
    derive_pipeline_state(st);
    return {st.pipe.generic_1cycle_fn, st.pipe.generic_2cycle_fn};
}

} // namespace

TEST(SpanRenderer, VariantFollowsWhatTheCombinerReads)
{
    struct row {
        const char* what;
        combine_fields f;
        render_spans_fn_t one, two;
    };
    // The default fields name no texture input in either cycle, as the first row of the table
    // expects. Each combiner below changes a single field of this one, so a different variant can
    // be put down to that field.
    combine_fields none;
    combine_fields lod_only = none;
    lod_only.rgb_c1 = 13; // lod_frac as the red multiplier
    combine_fields lod_alpha = none;
    lod_alpha.alpha_c1 = 0; // lod_frac as the alpha multiplier
    combine_fields tex1_c1 = none;
    tex1_c1.rgb_a1 = 2;
    combine_fields tex0_c1 = none;
    tex0_c1.alpha_d1 = 1;
    combine_fields tex1_c0 = none;
    tex1_c0.rgb_b0 = 2;
    combine_fields tex0_c0 = none;
    tex0_c0.rgb_c0 = 8; // texel 0 alpha as the red multiplier
    combine_fields lod_c0 = none;
    lod_c0.alpha_c0 = 0;
    // One-cycle mode runs the combiner with the cycle 1 fields, so the last three rows, which
    // touch cycle 0 alone, still expect the untextured one-cycle variant. Texel 0 read in cycle 1
    // needs one texel in one-cycle mode but two in two-cycle mode.
    const row rows[] = {
        {"nothing", none, render_spans_1cycle_no_texture, render_spans_2cycle_no_texture},
        {"lod_frac only", lod_only, render_spans_1cycle_one_texel, render_spans_2cycle_one_texel},
        {"lod_frac alpha", lod_alpha, render_spans_1cycle_one_texel, render_spans_2cycle_one_texel},
        {"texel 1 in cycle 1", tex1_c1, render_spans_1cycle_complete, render_spans_2cycle_complete},
        {"texel 0 in cycle 1", tex0_c1, render_spans_1cycle_one_texel, render_spans_2cycle_two_texels},
        {"texel 1 in cycle 0", tex1_c0, render_spans_1cycle_no_texture, render_spans_2cycle_two_texels},
        {"texel 0 in cycle 0", tex0_c0, render_spans_1cycle_no_texture, render_spans_2cycle_one_texel},
        {"lod_frac in cycle 0", lod_c0, render_spans_1cycle_no_texture, render_spans_2cycle_one_texel},
    };
    for (const row& r : rows) {
        // Every row gets a freshly started host, so no row can pass on the configuration left by
        // the one before.
        auto [one, two] = variants_for(r.f);
        EXPECT_EQ(one, r.one) << r.what;
        EXPECT_EQ(two, r.two) << r.what;
    }
}

TEST(SpanRenderer, ConfigurationIsDerivedForThePrimitiveItWasIssuedUnder)
{
    fake_host h;
    h.start(1);
    // The two combiners must lead to different variants for the test to mean anything: shade reads
    // no texture, while the other one reads texel 1 in cycle 1 and needs the complete renderer.
    combine_fields shade;
    shade.rgb_d1 = 4;
    shade.alpha_d1 = 4;
    combine_fields texel = shade;
    texel.rgb_a1 = 2;
    h.run_list(cmd::list({full_scissor(), set_combine(texel), shaded_band(0, 4, 0, 1, 0), set_combine(shade)}));
    // The primitive derived the configuration of the combiner before it; the
    // Set_Combine after it only marks the configuration stale.
    EXPECT_EQ(rdp_current().pipe.render_spans_1cycle_fn, render_spans_1cycle_complete);
    // The flag shows that the last Set_Combine did arrive; without this check, the expectation
    // above would also hold if the command had been dropped.
    EXPECT_EQ(rdp_current().regs.derived_stale, 1);
}

TEST(SpanRenderer, ShadeStartsAtTheUnclippedEdgeAndStepsPerPixel)
{
    fake_host h;
    h.start(1);
    combine_fields shade;
    shade.rgb_d1 = 4;
    shade.alpha_d1 = 4;
    cmd::mode_fields modes;
    // Selector 3 turns dithering off, so the stepped shade reaches memory unchanged and can be
    // compared exactly.
    modes.rgb_dither_sel = 3;
    modes.alpha_dither_sel = 3;
    h.run_list(cmd::list({
        cmd::set_color_image({.size = 3, .width = 320, .address = color_image}),
        cmd::set_scissor({.xh = 10 << 2, .yh = 0, .xl = 320 << 2, .yl = 240 << 2}),
        cmd::set_other_modes(modes),
        set_combine(shade),
        shaded_band(0, 100, 2, 8, 20),
        cmd::sync_full(),
    }));
    // A pixel of the 32-bit image is one word with red in its top byte, hence 4 bytes a pixel and
    // the shift by 24.
    auto red = [&](uint32_t x, uint32_t y) { return h.word(color_image + (y * 320 + x) * 4) >> 24; };
    // Clipped on its start side by 10 pixels: the first drawn pixel has stepped 10 times.
    EXPECT_EQ(red(10, 4), 30u);
    EXPECT_EQ(red(11, 4), 31u);
    // Red is 20 at x = 0 and rises by one a pixel, so x = 50 gives 20 + 50 = 70. Restarting the
    // shade at the scissor would give 60 instead.
    EXPECT_EQ(red(50, 4), 70u);
    EXPECT_EQ(red(9, 4), 0u); // left of the scissor
    // The shift drops the lowest byte and the mask drops red, leaving green above blue. Neither
    // has a slope along x, so both keep their starting values of 40 and 60.
    EXPECT_EQ(h.word(color_image + (4 * 320 + 50) * 4) >> 8 & 0xffff, (40u << 8) | 60u);
}

TEST(SpanRenderer, PointSampledTextureRectangleInOneCycleMode)
{
    fake_host h;
    h.start(1);
    // A 2 x 2 RGBA16 texture: red, green / blue, white (alpha bits set).
    const uint16_t texels[4] = {0xf801, 0x07c1, 0x003f, 0xffff};
    // Two 16-bit texels share a word, the left one in the upper half. The texture image is 2
    // texels wide, so the second row follows after 4 bytes.
    h.put_word(texture_image, (uint32_t(texels[0]) << 16) | texels[1]);
    h.put_word(texture_image + 4, (uint32_t(texels[2]) << 16) | texels[3]);
    combine_fields texel;
    texel.rgb_d1 = 1;
    texel.alpha_d1 = 1;
    cmd::mode_fields modes;
    modes.bi_lerp0 = 1; // colour texels, not YUV
    modes.rgb_dither_sel = 3;
    modes.alpha_dither_sel = 3;
    // The rectangle is 2 x 2 pixels and steps by 1 << 10, which is one texel a pixel in 5.10 fixed
    // point, so each texel lands on exactly one pixel. The tile's line of 1 is a 64-bit word, room
    // for four such texels.
    h.run_list(cmd::list({
        cmd::set_color_image({.size = 2, .width = 320, .address = color_image}),
        full_scissor(),
        cmd::set_other_modes(modes),
        set_combine(texel),
        set_texture_image(0, 2, 2, texture_image),
        set_tile({.format = 0, .size = 2, .line = 1, .tmem = 0, .tile = 0}),
        load_tile(0, 0, 0, 1 << 2, 1 << 2),
        cmd::texture_rectangle({.tile = 0, .xh = 10 << 2, .yh = 10 << 2, .xl = 12 << 2, .yl = 12 << 2, .s = 0,
                                .t = 0, .dsdx = 1 << 10, .dtdy = 1 << 10}),
        cmd::sync_full(),
    }));
    auto pixel = [&](uint32_t x, uint32_t y) { return h.halfword(color_image + (y * 320 + x) * 2); };
    // Colour bits 15..1 come from the texel; bit 0 holds coverage.
    EXPECT_EQ(pixel(10, 10) & 0xfffe, texels[0] & 0xfffe);
    EXPECT_EQ(pixel(11, 10) & 0xfffe, texels[1] & 0xfffe);
    EXPECT_EQ(pixel(10, 11) & 0xfffe, texels[2] & 0xfffe);
    EXPECT_EQ(pixel(11, 11) & 0xfffe, texels[3] & 0xfffe);
    // One-cycle rectangles leave out their right column and bottom row.
    EXPECT_EQ(pixel(12, 10), 0);
    EXPECT_EQ(pixel(10, 12), 0);
    EXPECT_EQ(pixel(9, 10), 0);
}

TEST(SpanRenderer, PrimitiveDepthGivesEveryPixelTheSameDepth)
{
    fake_host h;
    h.start(1);
    combine_fields shade;
    shade.rgb_d1 = 4;
    shade.alpha_d1 = 4;
    cmd::mode_fields modes;
    // Depth comes from Set_Prim_Depth instead of the triangle. The triangle still carries its own
    // z and nonzero slopes, so using them by mistake would give depths that differ from pixel to
    // pixel.
    modes.z_source_sel = 1;
    modes.z_update_en = 1;
    modes.z_compare_en = 1;
    modes.antialias_en = 1;
    cmd::triangle_fields t;
    t.code = 0x0d; // shaded, z-buffered
    t.flip = 1;
    t.yh = 3;        // starts a quarter line below line 0: partial coverage on the first line
    t.ym = 20 << 2;
    t.yl = 20 << 2;
    // The left edge starts at x = 5.375 and moves a quarter pixel a line, so it keeps crossing
    // pixels at different fractions. These partly covered pixels must hold the same depth as the
    // full ones.
    t.xh = (5 << 16) + 0x6000;
    t.dxhdy = 0x4000;
    t.xm = 40 << 16;
    t.xl = 40 << 16;
    t.a = 255 << 16;
    t.z = 0x12340000;
    t.dzdx = 0x00100000;
    t.dzde = 0x00200000;
    t.dzdy = 0x00030000;
    const uint32_t prim_z = 0x2345;
    // Clear the depth buffer to the farthest value first.
    std::vector<uint32_t> list = cmd::list({
        cmd::set_color_image({.size = 2, .width = 320, .address = depth_image}),
        full_scissor(),
        cmd::set_other_modes({.cycle_type = 3}),
        cmd::set_fill_color(0xfffcfffc),
        cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 60 << 2, .yl = 30 << 2}),
        cmd::set_color_image({.size = 2, .width = 320, .address = color_image}),
        cmd::set_mask_image(depth_image),
        cmd::set_other_modes(modes),
        set_combine(shade),
        cmd::set_prim_depth(prim_z, 1),
        cmd::triangle(t),
        cmd::sync_full(),
    });
    h.run_list(list);
    // The primitive depth becomes the upper half of a 16.16 value and is then cut to the 18 bits
    // that index the compression table: 0x2345 << 16 >> 13 is 0x11a28.
    const uint32_t sz = (prim_z << 16) >> 13 & 0x3ffff;
    // A depth halfword holds the compressed z in its upper 14 bits and the upper two bits of the
    // 4-bit compressed dz below them. The lower two bits of dz belong to the hidden bits, which
    // are not read here.
    const uint16_t expected = static_cast<uint16_t>(z_com_table[sz] | (dz_compress(1) >> 2));
    int written = 0;
    // The scan must stay inside the 60 x 30 pixels cleared above, because any value other than the
    // clear value counts as written.
    for (uint32_t y = 0; y < 30; y++)
        for (uint32_t x = 0; x < 60; x++) {
            uint16_t word = h.halfword(depth_image + (y * 320 + x) * 2);
            if (word != 0xfffc) {
                EXPECT_EQ(word, expected) << x << "," << y;
                written++;
            }
        }
    // Without a minimum count the loop would pass on an empty picture. The triangle covers about
    // 19 lines of roughly 30 to 35 pixels, so 300 leaves a wide margin.
    EXPECT_GT(written, 300);
}

namespace {

// A scene that runs every part of the pipeline without a random source:
// shaded, textured (filtered, perspective, mip-mapped), z-buffered and
// anti-aliased triangles in one- and two-cycle mode, blending and fog.
std::vector<uint32_t> deterministic_scene()
{
    std::vector<uint32_t> list;
    auto add = [&](const cmd::words& w) { list.insert(list.end(), w.begin(), w.end()); };
    // Fill rectangles write to the colour image, so the depth buffer is made the colour image for
    // the clear. The real colour image has to be set again before anything is drawn.
    add(cmd::set_color_image({.size = 2, .width = 320, .address = depth_image}));
    add(full_scissor());
    add(cmd::set_other_modes({.cycle_type = 3}));
    add(cmd::set_fill_color(0xfffcfffc));
    // In fill mode the right column and the bottom row are drawn too, so 319 and 239 cover the
    // whole 320 x 240 buffer.
    add(cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 319 << 2, .yl = 239 << 2}));
    add(cmd::set_color_image({.size = 2, .width = 320, .address = color_image}));
    add(cmd::set_mask_image(depth_image));
    add(set_texture_image(0, 2, 32, texture_image));
    // Tile 7 serves for the load alone. A line of 8 words is 64 bytes, one row of 32 texels, and
    // the drawing tiles below use the same line and start so that they read the same texels.
    add(set_tile({.format = 0, .size = 2, .line = 8, .tmem = 0, .tile = 7}));
    add(load_tile(7, 0, 0, 31 << 2, 31 << 2));
    add(set_tile({.format = 0, .size = 2, .line = 8, .tmem = 0, .tile = 0, .mask_t = 5, .mask_s = 5}));
    // This second view of the loaded texels halves the coordinates with a shift of 1 and mirrors
    // every 16 texels. It is also the next level for the mip-mapped triangles, which start at tile
    // 0.
    add(set_tile({.format = 0, .size = 2, .line = 8, .tmem = 0, .tile = 1, .mirror_t = 1, .mask_t = 4,
                  .shift_t = 1, .mirror_s = 1, .mask_s = 4, .shift_s = 1}));
    add(cmd::set_prim_color({.r = 200, .g = 100, .b = 50, .a = 160}, 0, 90));
    add(cmd::set_env_color({.r = 10, .g = 220, .b = 30, .a = 128}));
    add(cmd::set_fog_color({.r = 90, .g = 90, .b = 200, .a = 70}));
    add(cmd::set_blend_color({.r = 0, .g = 0, .b = 0, .a = 40}));

    for (int pass = 0; pass < 4; pass++) {
        cmd::mode_fields m;
        // Bit 0 of the pass picks two-cycle mode and bit 1 perspective with mip-mapping, so the
        // four passes go through each combination once.
        m.cycle_type = pass & 1;
        m.persp_tex_en = pass >= 2;
        m.tex_lod_en = pass >= 2; // mip-mapped in one- and two-cycle mode
        m.sample_type = 1;
        m.bi_lerp0 = 1;
        m.bi_lerp1 = 1;
        // Neither dither selector takes the value 2, which is noise and would make the pictures
        // differ between runs.
        m.rgb_dither_sel = pass & 1;
        m.alpha_dither_sel = pass == 1 ? 1 : 3;
        m.z_update_en = 1;
        m.z_compare_en = 1;
        m.antialias_en = 1;
        m.z_mode = pass == 2 ? 1 : 0;
        m.image_read_en = 1;
        m.cvg_dest = pass & 2 ? 1 : 0;
        // The last pass drops pixels whose alpha falls below the blend colour's alpha of 40.
        m.alpha_compare_en = pass == 3;
        // Two-cycle cycle 0 and the depth shifts of the previous pixel carry
        // from pixel to pixel; they stay out of the scene, whose lines are
        // drawn by different workers.
        if (m.cycle_type == 0) {
            // One-cycle mode takes its blender inputs from the first set: pixel colour against
            // memory colour, with different weights in passes 0 and 2.
            m.blend_m1a_0 = 0;
            m.blend_m1b_0 = pass == 2 ? 2 : 0;
            m.blend_m2a_0 = 1;
            m.blend_m2b_0 = pass == 2 ? 1 : 0;
        } else {
            // The first cycle mixes the pixel with the fog colour by the fog alpha, and the second
            // blends that result with memory.
            m.blend_m1a_0 = 0;
            m.blend_m1b_0 = 1;
            m.blend_m2a_0 = 3;
            m.blend_m2b_0 = 0;
            m.blend_m1a_1 = 0;
            m.blend_m1b_1 = 2;
            m.blend_m2a_1 = 1;
            m.blend_m2b_1 = pass == 3 ? 1 : 0;
        }
        m.force_blend = pass == 3;
        add(cmd::set_other_modes(m));
        combine_fields c;
        // Cycle 0 computes (texel 0 - shade) * lod_frac + shade for the colour, and texel 0 times
        // shade for the alpha.
        c.rgb_a0 = 1;
        c.rgb_b0 = 4;
        c.rgb_c0 = 13;
        c.rgb_d0 = 4;
        c.alpha_a0 = 1;
        c.alpha_b0 = 7;
        c.alpha_c0 = 4;
        c.alpha_d0 = 7;
        // The combined colour exists only after a first cycle, so the one-cycle passes use texel 1
        // here. That makes them read both texels.
        c.rgb_a1 = pass & 1 ? 0 : 2;
        c.rgb_b1 = 5;
        c.rgb_c1 = 11;
        c.rgb_d1 = 1;
        c.alpha_a1 = 1;
        c.alpha_b1 = 7;
        c.alpha_c1 = 4;
        c.alpha_d1 = 3;
        add(set_combine(c));
        for (int k = 0; k < 3; k++) {
            cmd::triangle_fields t;
            t.code = 0x0f;
            t.flip = (k + pass) & 1;
            t.tile = pass == 1 ? 1 : 0;
            t.max_level = 1;
            int32_t top = 8 + 50 * k + 3 * pass;
            t.yh = top * 4 + 1;
            t.ym = (top + 30) * 4 + 2;
            t.yl = (top + 70) * 4 + 3;
            int32_t cx = 60 + 60 * pass + 7 * k;
            t.xh = (cx << 16) + 0x8000 * k;
            t.xm = t.xh;
            // The lower edge starts about where the middle one ends: 1.6875 pixels a line over
            // 30.25 lines is about 51 pixels away from cx.
            t.xl = (t.flip ? cx + 50 : cx - 50) << 16;
            t.dxhdy = t.flip ? -0x4000 + 0x1000 * k : 0x6000;
            t.dxmdy = t.flip ? 0x1b000 : -0x1b000;
            t.dxldy = t.flip ? -0x13000 : 0x13000;
            t.r = (100 + 30 * k) << 16;
            t.g = 80 << 16;
            t.b = 30 << 16;
            t.a = 200 << 16;
            t.drdx = 0x18000;
            t.dgdx = -0x8000;
            t.dbdx = 0x20000;
            t.dadx = -0x10000;
            t.drde = -0x10000;
            t.dgde = 0x28000;
            t.dbde = 0x8000;
            t.dade = 0x4000;
            t.drdy = -0x12000;
            t.dgdy = 0x24000;
            t.dbdy = 0x6000;
            t.dady = 0x2000;
            t.s = (k * 40) << 16;
            t.t = 0;
            // w starts at its largest value and loses 16 a pixel and 64 a line. After 70 lines and
            // 60 pixels it is still 32767 - 4480 - 960 = 27327, so the perspective divide stays
            // clear of zero and negative w.
            t.w = 0x7fff0000;
            t.dsdx = 0x00400000;
            t.dtdx = 0x00080000;
            t.dwdx = -0x00100000;
            t.dsde = 0x00100000;
            t.dtde = 0x00500000;
            t.dwde = -0x00400000;
            t.dsdy = 0x000c0000;
            t.dtdy = 0x00500000;
            t.dwdy = -0x00380000;
            t.z = (0x100 + 0x80 * k + 0x40 * pass) << 16;
            t.dzdx = 0x00200000;
            t.dzde = 0x01000000;
            t.dzdy = 0x00f00000;
            add(cmd::triangle(t));
        }
        add(cmd::texture_rectangle({.tile = 0, .xh = uint32_t(200 + 10 * pass) << 2, .yh = uint32_t(150 + pass) << 2,
                                    .xl = uint32_t(260 + 10 * pass) << 2, .yl = uint32_t(190 + pass) << 2, .s = 3 << 5, .t = 0,
                                    .dsdx = 700, .dtdy = 1300}));
    }
    add(cmd::sync_full());
    return list;
}

void fill_texture(fake_host& h)
{
    for (uint32_t i = 0; i < 32 * 32 / 2; i++) {
        // The values depend on i alone, so every host gets the same texture. Unsigned wrap-around
        // keeps a within 16 bits: i = 1 gives 0x9e37 and 0x9e48, stored as 0x9e379e48.
        uint32_t a = (i * 2654435761u) >> 16, b = (i * 40503u + 17) & 0xffff;
        h.put_word(texture_image + i * 4, (a << 16) | b);
    }
}

} // namespace

TEST(SpanRendererWorkers, PictureIsTheSameWhateverTheWorkerCount)
{
    std::vector<uint32_t> reference;
    std::vector<uint8_t> reference_hidden;
    // The count of 1 must stay first, since its pass fills the reference the others are compared
    // with.
    for (uint32_t workers : {1u, 2u, 3u, 4u, 8u}) {
        fake_host h;
        fill_texture(h);
        h.start(workers);
        h.run_list(deterministic_scene(), 0x300000);
        // The hidden bits are reached through a global rather than the host, so they are copied
        // while this host is still alive.
        std::vector<uint8_t> hidden(g_rdram.rdram_hidden, g_rdram.rdram_hidden + 0x400000);
        if (workers == 1) {
            reference.assign(h.rdram.begin(), h.rdram.end());
            reference_hidden = hidden;
            // The scene really draws: many colour pixels and depth values changed.
            int drawn = 0;
            // Each word holds two pixels, so a count of words can only understate the pixels
            // drawn.
            for (uint32_t i = 0; i < 320 * 240 / 2; i++)
                drawn += h.word(color_image + i * 4) != 0;
            EXPECT_GT(drawn, 5000);
            continue;
        }
        EXPECT_TRUE(std::equal(h.rdram.begin(), h.rdram.end(), reference.begin(), reference.end())) << workers << " workers";
        EXPECT_TRUE(hidden == reference_hidden) << workers << " workers";
    }
}
