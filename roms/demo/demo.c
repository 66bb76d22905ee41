/* The demo: one animated scene of what the plugin draws, double-buffered at 320x240.
   - Gouraud-shaded, z-buffered triangles with anti-aliased edges (one-cycle mode) that
     turn through each other;
   - textured rectangles: RGBA16, CI4 with a palette, IA8 blended by its alpha;
   - a two-cycle triangle fogged by its shade alpha and then blended over the scene;
   - a copy-mode blit of the RGBA16 texture;
   shown with the VI's anti-alias and divot filters. No random dither anywhere, so every
   frame is the same whatever the number of rendering threads. */
#include "patterns.h"
#include "rdp.h"
#include "vi.h"

#define W 320
#define H 240
#define T 32

static uint16_t tex_rgba16[T * T] __attribute__((aligned(8)));
static uint8_t tex_ci4[T * T / 2] __attribute__((aligned(8)));
static uint16_t palette16[16] __attribute__((aligned(8)));
static uint8_t tex_ia8[T * T] __attribute__((aligned(8)));

static const cc_rgb cc_shade = {CC_ZERO_A, CC_ZERO_B, CC_ZERO_C, CC_SHADE};
static const cc_rgb ac_shade = {AC_ZERO, AC_ZERO, AC_ZERO, AC_SHADE};
static const cc_rgb cc_tex = {CC_ZERO_A, CC_ZERO_B, CC_ZERO_C, CC_TEX0};
static const cc_rgb ac_tex = {AC_ZERO, AC_ZERO, AC_ZERO, AC_TEX0};
static const cc_rgb cc_combined = {CC_ZERO_A, CC_ZERO_B, CC_ZERO_C, CC_COMBINED};
static const cc_rgb ac_prim = {AC_ZERO, AC_ZERO, AC_ZERO, AC_PRIM};

static rdp_vertex vtx(int32_t x4, int32_t y4, uint32_t rgba, int32_t z)
{
    rdp_vertex v = {x4, y4, (int32_t)(rgba >> 24), (int32_t)(rgba >> 16) & 255, (int32_t)(rgba >> 8) & 255,
                    (int32_t)rgba & 255, z, 0, 0};
    return v;
}

/* A triangle turning about (cx, cy) with radius r (pixels), tilted in depth. */
static void spinning_triangle(uint32_t angle, int32_t cx, int32_t cy, int32_t r, const uint32_t rgba[3], int32_t z0,
                              int32_t dz)
{
    rdp_vertex v[3];
    for (int i = 0; i < 3; i++) {
        uint32_t a = angle + (uint32_t)i * 85;
        int32_t x = cx * 4 + (cos256(a) * r * 4) / 256;
        int32_t y = cy * 4 + (sin256(a) * r * 4) / 256;
        v[i] = vtx(x, y, rgba[i], z0 + (i - 1) * dz);
    }
    rdp_triangle(&v[0], &v[1], &v[2], TRI_SHADE | TRI_Z, 0);
}

static void one_cycle(uint32_t w0, uint32_t w1)
{
    rdp_sync_pipe();
    rdp_set_other_modes(OM_CYCLE_1 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE | OM_BI_LERP0 | OM_BI_LERP1 | w0, w1);
}

static void draw(uint32_t fb, uint32_t frame)
{
    rdp_begin();
    rdp_clear_depth(ZBUF_ADDR, W, H);
    rdp_clear(fb, SIZ_16, W, H, FILL16(RGBA16(16, 20, 40, 1)));
    /* a floor band in fill mode */
    rdp_set_fill_color(FILL16(RGBA16(40, 48, 72, 1)));
    rdp_fill(0, 176, W - 1, H - 1);
    rdp_set_mask_image(ZBUF_ADDR);

    /* shaded, z-buffered, anti-aliased triangles */
    one_cycle(0, OM_AA | OM_Z_COMPARE | OM_Z_UPDATE | OM_IMAGE_READ | OM_CVG_CLAMP | OM_Z_OPAQUE | OM_ALPHA_CVG_SEL |
                     OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_MEM, 0) | OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_MEM, 1));
    rdp_set_combine(cc_shade, ac_shade, cc_shade, ac_shade);
    static const uint32_t warm[3] = {0xFF4020FF, 0xFFD040FF, 0xC02080FF};
    static const uint32_t cool[3] = {0x20FF80FF, 0x2060FFFF, 0x80F0F0FF};
    static const uint32_t grey[3] = {0xF0F0F0FF, 0x606060FF, 0xA0A0C0FF};
    spinning_triangle(frame * 2, 100, 100, 70, warm, 0x3000, 0x1800);
    spinning_triangle(128 - frame * 3, 130, 110, 64, cool, 0x3000, -0x1400);
    spinning_triangle(frame * 5 + 40, 70, 130, 36, grey, 0x2000, 0x0800);

    /* textured rectangles */
    one_cycle(0, OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 0) | OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 1));
    rdp_set_combine(cc_tex, ac_tex, cc_tex, ac_tex);
    rdp_load_texture(0, FMT_RGBA, SIZ_16, T, T, PHYS(tex_rgba16), 0, 0, TX_MASK(5), TX_MASK(5));
    rdp_texture_rectangle(0, 212 * 4, 12 * 4, 260 * 4, 60 * 4, (int32_t)(frame & 31) << 5, 0, 0x2AB, 0x2AB);
    one_cycle(OM_TLUT, OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 0) | OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 1));
    rdp_load_palette(PHYS(palette16), 0, 16);
    rdp_load_texture(0, FMT_CI, SIZ_4, T, T, PHYS(tex_ci4), 0, 0, 0, 0);
    rdp_texture_rectangle(0, 264 * 4, 12 * 4, 312 * 4, 60 * 4, 0, 0, 0x2AB, 0x2AB);
    one_cycle(0, OM_FORCE_BLEND | OM_IMAGE_READ | OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_IN, 0) |
                     OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_IN, 1));
    rdp_load_texture(0, FMT_IA, SIZ_8, T, T, PHYS(tex_ia8), 0, 0, 0, 0);
    rdp_texture_rectangle(0, 212 * 4, 68 * 4, 312 * 4, 118 * 4, 0, 0, 0x147, 0x147);

    /* two-cycle: fog by shade alpha in the first blender cycle, then translucent over the scene */
    rdp_sync_pipe();
    rdp_set_other_modes(OM_CYCLE_2 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE,
                        OM_FORCE_BLEND | OM_IMAGE_READ | OM_BLEND(BL_FOG, BL_BLEND, BL_IN, BL_IN, 0) |
                            OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_IN, 1));
    rdp_set_fog_color(RGBA32(255, 255, 255, 255));
    rdp_set_prim_color(RGBA32(0, 0, 0, 176));
    rdp_set_combine(cc_shade, ac_shade, cc_combined, ac_prim);
    int32_t sway = sin256(frame * 4) * 24 / 256;
    rdp_vertex f0 = vtx((150 + sway) * 4, 150 * 4, 0x4080FF00, 0);
    rdp_vertex f1 = vtx((310 + sway) * 4, 130 * 4, 0x40FF8080, 0);
    rdp_vertex f2 = vtx((250 + sway) * 4, 232 * 4, 0xFF4040FF, 0);
    rdp_triangle(&f0, &f1, &f2, TRI_SHADE, 0);

    /* copy-mode blit of the RGBA16 texture, four pixels per step */
    rdp_sync_pipe();
    rdp_set_other_modes(OM_CYCLE_COPY, 0);
    rdp_load_texture(0, FMT_RGBA, SIZ_16, T, T, PHYS(tex_rgba16), 0, 0, 0, 0);
    uint32_t bx = 16 + (frame * 2) % 96;
    rdp_texture_rectangle(0, bx * 4, 196 * 4, (bx + T - 1) * 4, (196 + T - 1) * 4, 0, 0, 4 << 10, 1 << 10);
    rdp_run();
}

int main(void)
{
    pattern_rgba16(tex_rgba16, T, T, 4);
    pattern_ci(tex_ci4, T, T, 4);
    pattern_palette(palette16, 16);
    pattern_ia(tex_ia8, T, T, 8);
    vi_config vi = {VI_NTSC_320x240, VI_TYPE_16 | VI_AA_RESAMPLE_ALWAYS | VI_DIVOT, W, 2};
    const uint32_t fbs[2] = {FB0_ADDR, FB1_ADDR};
    draw(fbs[0], 0);
    vi_init(&vi, fbs[0]);
    for (uint32_t frame = 1;; frame++) {
        uint32_t fb = fbs[frame & 1];
        draw(fb, frame);
        vi_swap(fb);
    }
}
