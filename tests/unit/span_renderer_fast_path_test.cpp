// The specialised span renderers against the generic variants: random
// triangles drawn under a table of modes, once through the renderer the
// configuration puts in the slots and once through the generic variant, must
// leave the same colour and depth images, hidden bits included.
#include "command_builder.h"
#include "fake_host.h"

#include "plugin/rdram.h"
#include "rdp/pipeline/span_renderers.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws the same random scene twice, once with the renderer chosen by derive_pipeline_state and
// once with the generic one forced into its slot, and compares what is left in memory. A scene
// consists of random images, hidden bits, TMEM and colours, followed by 12 triangles under one
// mode. Both runs start from a new fake_host and the same seed, so the renderer is the only
// intended difference. Each case also says whether a specialised renderer should be picked, and
// draw() checks that, since otherwise the generic variant could be compared with itself unnoticed.
constexpr uint32_t image_width = 64, image_lines = 48;
// Two bytes per pixel, for the colour and the depth image alike: 64 * 48 * 2 = 6144.
constexpr uint32_t image_bytes = image_width * image_lines * 2;

// Where the images lie: well inside RDRAM; the depth image at its very end,
// where the lines' reach (every column up to 1023) passes it and the
// renderers take the way into RDRAM that tests every index; and the depth
// image's second half beyond RDRAM (8 MiB), where writes are dropped and
// reads give 0.
struct layout {
    uint32_t color_image, depth_image;
};
constexpr uint32_t rdram_end = 0x800000;
// In the last layout the depth image starts 3072 bytes before the end, so its first 24 lines lie
// in RDRAM and the other 24 beyond it.
constexpr layout layouts[] = {
    {0x100000, 0x140000}, {0x100000, rdram_end - image_bytes}, {0x100000, rdram_end - image_bytes / 2}};

struct lcg {
    uint32_t state;
    uint32_t next()
    {
        // Wraps modulo 2^32; the shift on return mixes higher bits into the weak low ones that
        // range() depends on.
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 15);
    }
    // Both ends are included. hi - lo + 1 must stay positive in 32 bits; the widest range used
    // here, -0x4000000 to 0x4000000, has 2^27 + 1 values.
    int32_t range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

struct mode_case {
    const char* what;
    cmd::mode_fields modes;
    cmd::combine_fields combine;
    cmd::tile_fields tile;
    // Passed as the colour image's format; the pixel size stays at 16 bits in every case, which
    // image_bytes relies on.
    uint32_t fb_format;
    bool specialised; // the configuration picks a specialised renderer
};

// What a draw leaves: both images and their hidden bits.
struct images {
    std::vector<uint16_t> halfwords;
    std::vector<uint8_t> hidden;
    // Memberwise comparison covers the hidden bits too, so a difference only there also fails.
    bool operator==(const images&) const = default;
};

images snapshot(const fake_host& h, const layout& at)
{
    images out;
    // Addresses from rdram_end on are left out, as there is no memory to read. In the last layout
    // the depth image thus gives 1536 halfwords instead of 3072.
    for (uint32_t base : {at.color_image, at.depth_image})
        for (uint32_t a = base; a < base + image_bytes && a < rdram_end; a += 2) {
            out.halfwords.push_back(h.halfword(a));
            // There is one hidden entry per halfword, hence the byte address divided by two.
            out.hidden.push_back(g_rdram.rdram_hidden[a >> 1]);
        }
    return out;
}

cmd::words random_triangle(lcg& r)
{
    cmd::triangle_fields t;
    // Shade, texture and depth coefficients are all sent, so one kind of triangle serves every
    // mode, the untextured ones included.
    t.code = 0x0f;
    t.flip = r.next() & 1;
    t.yh = r.range(-8, 30 * 4);
    t.ym = t.yh + r.range(0, 24 * 4);
    t.yl = t.ym + r.range(0, 24 * 4);
    t.xh = r.range(-8, 60) << 16 | (r.next() & 0xffff);
    // The middle edge may start left of the major edge, and flip is chosen independently, so
    // crossed and empty spans occur as well as ordinary ones.
    t.xm = t.xh + (r.range(-10, 40) << 16);
    t.xl = t.xm + (r.range(-20, 20) << 16);
    t.dxhdy = r.range(-3 << 16, 3 << 16);
    t.dxmdy = r.range(-3 << 16, 3 << 16);
    t.dxldy = r.range(-3 << 16, 3 << 16);
    int32_t* starts[] = {&t.r, &t.g, &t.b, &t.a};
    int32_t* steps[] = {&t.drdx, &t.dgdx, &t.dbdx, &t.dadx, &t.drde, &t.dgde, &t.dbde, &t.dade,
                        &t.drdy, &t.dgdy, &t.dbdy, &t.dady};
    // Start colours lie from -20 to 280, outside 0..255 on both sides, so that clamping is
    // exercised too.
    for (int32_t* v : starts)
        *v = r.range(-20, 280) << 16;
    for (int32_t* v : steps)
        *v = r.range(-8 << 16, 8 << 16);
    // W starts positive, at most 0x7fff0000, so the shift does not reach the sign bit.
    t.w = r.range(0x1000, 0x7fff) << 16;
    t.dwdx = r.range(-0x200000, 0x200000);
    t.dwde = r.range(-0x200000, 0x200000);
    // For w, s, t and z the y derivative equals the one along the edge; the colours have separate
    // random values for the two.
    t.dwdy = t.dwde;
    t.s = r.range(-512, 4096) << 16;
    t.t = r.range(-512, 4096) << 16;
    t.dsdx = r.range(-64 << 16, 64 << 16);
    t.dtdx = r.range(-64 << 16, 64 << 16);
    t.dsde = r.range(-64 << 16, 64 << 16);
    t.dtde = r.range(-64 << 16, 64 << 16);
    t.dsdy = t.dsde;
    t.dtdy = t.dtde;
    t.z = static_cast<int32_t>(r.next() & 0x7fffffff);
    t.dzdx = r.range(-0x4000000, 0x4000000);
    t.dzde = r.range(-0x4000000, 0x4000000);
    t.dzdy = t.dzde;
    return cmd::triangle(t);
}

// Draws the case's triangles on random images and TMEM (the same for the same
// seed), through the generic variants when asked to.
images draw(const mode_case& c, const layout& at, uint32_t seed, bool generic)
{
    fake_host h;
    h.start(1);
    // Every random value of a draw comes from this one generator, and none is taken depending on
    // the generic flag. A call to next() in only one of the two runs would shift all later values
    // and make the comparison meaningless.
    lcg r{seed};
    for (uint32_t base : {at.color_image, at.depth_image})
        for (uint32_t a = base; a < base + image_bytes && a < rdram_end; a += 4)
            h.put_word(a, r.next());
    // Hidden bits are two per halfword, hence the mask with 3. They start out random so that a
    // renderer that wrongly leaves or changes them is noticed.
    for (uint32_t base : {at.color_image, at.depth_image})
        for (uint32_t a = base; a < base + image_bytes && a < rdram_end; a += 2)
            g_rdram.rdram_hidden[a >> 1] = static_cast<uint8_t>(r.next() & 3);
    rdp_state& st = rdp_current();
    // Random TMEM supplies the texels and, in the palette cases, the palette entries.
    for (uint16_t& v : st.tex.tmem)
        v = static_cast<uint16_t>(r.next());

    // A copy, because the case is const; tile 0 is also the one whose bounds the tile command
    // below sets.
    cmd::tile_fields tile = c.tile;
    tile.tile = 0;
    auto colour = [&r] {
        return cmd::rgba_fields{r.next() & 0xff, r.next() & 0xff, r.next() & 0xff, r.next() & 0xff};
    };
    // The scissor keeps drawing within the 64 x 48 pixels that snapshot() covers. The tile's lower
    // bounds are at most 0x3f and its upper bounds at least 0x40, so the tile is never inverted.
    h.run_list(cmd::list({
        cmd::set_scissor({.xh = 0, .yh = 0, .xl = image_width << 2, .yl = image_lines << 2}),
        cmd::set_color_image({.format = c.fb_format, .size = 2, .width = image_width, .address = at.color_image}),
        cmd::set_mask_image(at.depth_image),
        cmd::set_tile(tile),
        cmd::tile_command(0x32, 0, r.next() & 0x3f, r.next() & 0x3f, (r.next() & 0x7f) + 0x40,
                          (r.next() & 0x7f) + 0x40),
        cmd::set_other_modes(c.modes),
        cmd::set_combine(c.combine),
        cmd::set_fog_color(colour()),
        cmd::set_blend_color(colour()),
        cmd::set_prim_color(colour()),
        cmd::set_env_color(colour()),
        cmd::set_prim_depth(r.next() & 0x7fff, r.next() & 0xffff),
    }));
    // Taken after the set-up commands, so any later difference comes from the triangles.
    const images before = snapshot(h, at);
    for (int i = 0; i < 12; i++) {
        const cmd::words tri = random_triangle(r);
        // Deriving again for each triangle puts the configuration's choice back into the slot.
        // Without it, the generic run would find its own replacement there from the second
        // triangle on, and the check below would fail for specialised cases.
        derive_pipeline_state(st);
        // With the stale flag cleared, run_list has no cause to derive the state again, which
        // would overwrite a generic renderer placed in the slot.
        st.regs.derived_stale = 0;
        const bool two = c.modes.cycle_type == 1;
        const render_spans_fn_t in_use = two ? st.pipe.render_spans_2cycle_fn : st.pipe.render_spans_1cycle_fn;
        const render_spans_fn_t fallback = two ? st.pipe.generic_2cycle_fn : st.pipe.generic_1cycle_fn;
        EXPECT_EQ(in_use != fallback, c.specialised) << c.what;
        // The conditional yields the slot itself, not a copy, so the assignment replaces the
        // renderer that the next run_list uses.
        if (generic)
            (two ? st.pipe.render_spans_2cycle_fn : st.pipe.render_spans_1cycle_fn) = fallback;
        h.run_list(tri);
    }
    images after = snapshot(h, at);
    // Two runs that draw nothing would agree trivially, so each must change at least one halfword
    // or hidden entry.
    EXPECT_FALSE(after == before) << c.what << ": nothing drawn";
    return after;
}

// The common base for most cases. The blender inputs are set alike for both cycles, so it serves
// one-cycle and two-cycle modes.
cmd::mode_fields aa_opaque_depth(int32_t cycle_type)
{
    cmd::mode_fields m;
    m.cycle_type = cycle_type;
    m.rgb_dither_sel = 3;
    m.alpha_dither_sel = 3;
    m.antialias_en = 1;
    m.image_read_en = 1;
    m.alpha_cvg_select = 1;
    m.z_compare_en = 1;
    m.z_update_en = 1;
    m.blend_m1a_0 = m.blend_m1a_1 = 0; // pixel * pixel alpha
    m.blend_m2a_0 = m.blend_m2a_1 = 1; // memory * memory coverage
    m.blend_m2b_0 = m.blend_m2b_1 = 1;
    return m;
}

// Takes the modes by value, so a caller can derive several variants from one base.
cmd::mode_fields bilinear(cmd::mode_fields m, int32_t persp)
{
    m.persp_tex_en = persp;
    m.sample_type = 1;
    m.bi_lerp0 = m.bi_lerp1 = 1;
    return m;
}

// The combiner computes (a - b) * c + d; here a is the texel, c the shade, and b and d select
// zero, leaving texel * shade. RGB and alpha number their inputs differently, which is why zero is
// 8 for the RGB b input but 7 for the alpha one.
cmd::combine_fields texel_times_shade()
{
    cmd::combine_fields f;
    f.rgb_a0 = f.rgb_a1 = 1;
    f.rgb_b0 = f.rgb_b1 = 8;
    f.rgb_c0 = f.rgb_c1 = 4;
    f.rgb_d0 = f.rgb_d1 = 7;
    f.alpha_a0 = f.alpha_a1 = 1;
    f.alpha_b0 = f.alpha_b1 = 7;
    f.alpha_c0 = f.alpha_c1 = 4;
    f.alpha_d0 = f.alpha_d1 = 7;
    return f;
}

std::vector<mode_case> mode_cases()
{
    const cmd::combine_fields tex_shade = texel_times_shade();
    // The second cycle becomes (0 - 0) * 0 + combined, which hands the first cycle's result on
    // unchanged.
    cmd::combine_fields tex_then_pass = tex_shade;
    tex_then_pass.rgb_a1 = tex_then_pass.rgb_b1 = 8;
    tex_then_pass.rgb_c1 = 16;
    tex_then_pass.rgb_d1 = 0;
    tex_then_pass.alpha_a1 = tex_then_pass.alpha_b1 = tex_then_pass.alpha_c1 = 7;
    tex_then_pass.alpha_d1 = 0;
    cmd::combine_fields shade_only;
    shade_only.rgb_d0 = shade_only.rgb_d1 = 4;
    shade_only.alpha_d0 = shade_only.alpha_d1 = 4;

    const cmd::tile_fields rgba16{.format = 0, .size = 2, .line = 8};
    // Mask 3 wraps s within 8 texels and mask 4 wraps t within 16. Shift 1 halves t, while shift
    // 12 multiplies s by 16, since values above 10 shift left by 16 minus the value.
    const cmd::tile_fields rgba16_wrapped{.format = 0, .size = 2, .line = 4, .tmem = 40, .clamp_t = 1,
                                          .mirror_t = 1, .mask_t = 4, .shift_t = 1, .mirror_s = 1, .mask_s = 3,
                                          .shift_s = 12};
    const cmd::tile_fields ia16{.format = 3, .size = 2, .line = 8};
    // Line lengths count 64-bit words: 4 words of 8-bit texels make 32 texels a line, as do 8
    // words at 16 bits and 2 words at 4 bits.
    const cmd::tile_fields ci8{.format = 2, .size = 1, .line = 4};
    const cmd::tile_fields ci4{.format = 2, .size = 0, .line = 2, .palette = 5, .mirror_t = 1, .mask_t = 5,
                               .clamp_s = 1};

    std::vector<mode_case> cases;
    cases.push_back({"1-cycle perspective bilinear, anti-aliased, depth", bilinear(aa_opaque_depth(0), 1), tex_shade,
                     rgba16, 0, true});
    // Only the first cycle's blender inputs are replaced, so the second still blends with memory
    // as in aa_opaque_depth.
    cmd::mode_fields fog = bilinear(aa_opaque_depth(1), 1);
    fog.blend_m1a_0 = 3; // fog colour * shade alpha + pixel * (1 - a)
    fog.blend_m1b_0 = 2;
    fog.blend_m2a_0 = 0;
    fog.blend_m2b_0 = 0;
    cases.push_back({"2-cycle texel times shade, then fog", fog, tex_then_pass, rgba16, 0, true});
    // Depth is compared but no depth update is requested here, unlike in the cases built on
    // aa_opaque_depth.
    cmd::mode_fields translucent = bilinear(cmd::mode_fields{}, 1);
    translucent.blend_m2a_0 = translucent.blend_m2a_1 = 1;
    translucent.force_blend = translucent.image_read_en = translucent.antialias_en = 1;
    translucent.z_compare_en = 1;
    translucent.z_mode = 2;
    translucent.cvg_dest = 1;
    translucent.color_on_cvg = 1;
    cases.push_back({"1-cycle translucent, magic square dither", translucent, tex_shade, rgba16, 0, true});
    cmd::mode_fields plain = bilinear(cmd::mode_fields{}, 0);
    plain.mid_texel = 1;
    plain.rgb_dither_sel = 1;
    plain.alpha_dither_sel = 1;
    plain.cvg_times_alpha = 1;
    plain.alpha_compare_en = 1;
    cases.push_back({"1-cycle plain, mid-texel, wrapped tile, Bayer dither", plain, tex_shade, rgba16_wrapped, 0, true});
    cases.push_back({"1-cycle untextured, anti-aliased, opaque depth", aa_opaque_depth(0), shade_only, rgba16, 0, true});
    cmd::mode_fields decal = aa_opaque_depth(0);
    decal.z_mode = 3;
    // The depth then comes from set_prim_depth and not from the triangle's z coefficients.
    decal.z_source_sel = 1;
    decal.rgb_dither_sel = 0;
    decal.alpha_dither_sel = 3;
    cases.push_back({"1-cycle untextured, decal depth from the primitive", decal, shade_only, rgba16, 0, true});
    cmd::mode_fields inter = aa_opaque_depth(1);
    inter.z_mode = 1;
    inter.cvg_dest = 2;
    inter.alpha_compare_en = 1;
    // The alpha threshold is random here, so the images agree only if both renderers see the same
    // threshold at each pixel.
    inter.dither_alpha_en = 1;
    cases.push_back({"2-cycle untextured, interpenetrating, random alpha compare, intensity image", inter, shade_only,
                     rgba16, 4, true});
    cases.push_back({"1-cycle IA 16-bit tile", bilinear(aa_opaque_depth(0), 1), tex_shade, ia16, 0, true});
    // Leaves sample_type alone, so texels are point sampled; the case still expects a specialised
    // span renderer.
    cmd::mode_fields point = aa_opaque_depth(0);
    point.bi_lerp0 = point.bi_lerp1 = 1;
    cases.push_back({"1-cycle point sampled: texture through the generic stage", point, tex_shade, rgba16, 0, true});
    cmd::mode_fields saved = bilinear(aa_opaque_depth(0), 0);
    saved.cvg_dest = 3;
    cases.push_back({"1-cycle coverage saved", saved, tex_shade, rgba16, 0, true});
    // Differs from the previous case only in key_en, which pins that chroma keying alone sends the
    // configuration to the generic renderer.
    cmd::mode_fields keyed = saved;
    keyed.key_en = 1;
    cases.push_back({"1-cycle chroma key: generic", keyed, tex_shade, rgba16, 0, false});
    cmd::mode_fields keyed_fog = fog;
    keyed_fog.key_en = 1;
    cases.push_back({"2-cycle chroma key, then fog: generic", keyed_fog, tex_then_pass, rgba16, 0, false});
    cmd::mode_fields palette = bilinear(aa_opaque_depth(1), 1);
    palette.en_tlut = 1;
    cases.push_back({"2-cycle 8-bit palette texels", palette, tex_then_pass, ci8, 0, true});
    cmd::mode_fields ia_palette = bilinear(aa_opaque_depth(0), 0);
    ia_palette.en_tlut = 1;
    ia_palette.tlut_type = 1;
    ia_palette.mid_texel = 1;
    cases.push_back({"1-cycle 4-bit palette texels, IA entries, mid-texel", ia_palette, tex_shade, ci4, 0, true});
    cmd::mode_fields random_dither = bilinear(aa_opaque_depth(0), 1);
    // Again one changed field against the first case: random colour dither must select the generic
    // renderer.
    random_dither.rgb_dither_sel = 2;
    cases.push_back({"1-cycle random colour dither: generic", random_dither, tex_shade, rgba16, 0, false});
    return cases;
}

} // namespace

TEST(SpanRendererSpecialised, DrawsWhatTheGenericVariantDraws)
{
    // Three layouts, 15 cases and three seeds give 135 pairs of draws. For the cases marked
    // generic both runs use the same renderer, so there the comparison only shows that a draw is
    // repeatable.
    for (const layout& at : layouts)
        for (const mode_case& c : mode_cases())
            for (uint32_t seed : {1u, 2u, 3u}) {
                const images fast = draw(c, at, seed * 7919u, false);
                const images generic = draw(c, at, seed * 7919u, true);
                EXPECT_TRUE(fast == generic) << c.what << ", depth image at " << at.depth_image << ", seed " << seed;
            }
}
