/* Depth and coverage: Gouraud-shaded triangles that pass through each other, drawn with
   depth compare and update and anti-aliased edges in one-cycle mode; a rectangle at a
   constant primitive depth that is cut by the nearer triangles; a transparent-mode
   triangle blended over the others. The VI's anti-alias filter smooths the edges. */
#include "rdp.h"
#include "vi.h"

#define W 320
#define H 240

static rdp_vertex vtx(int32_t x, int32_t y, uint32_t rgb, int32_t z)
{
    rdp_vertex v = {x * 4, y * 4, (int32_t)(rgb >> 16) & 255, (int32_t)(rgb >> 8) & 255, (int32_t)rgb & 255, 255, z, 0, 0};
    return v;
}

static const uint32_t aa_opaque = OM_AA | OM_Z_COMPARE | OM_Z_UPDATE | OM_IMAGE_READ | OM_CVG_CLAMP | OM_Z_OPAQUE |
                                  OM_ALPHA_CVG_SEL | OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_MEM, 0) |
                                  OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_MEM, 1);

static void draw(uint32_t fb)
{
    rdp_begin();
    rdp_clear_depth(ZBUF_ADDR, W, H);
    rdp_clear(fb, SIZ_16, W, H, FILL16(RGBA16(24, 32, 40, 1)));
    rdp_set_mask_image(ZBUF_ADDR);
    rdp_sync_pipe();
    rdp_set_other_modes(OM_CYCLE_1 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE, aa_opaque);
    cc_rgb shade = {CC_ZERO_A, CC_ZERO_B, CC_ZERO_C, CC_SHADE};
    cc_rgb shade_a = {AC_ZERO, AC_ZERO, AC_ZERO, AC_SHADE};
    rdp_set_combine(shade, shade_a, shade, shade_a);

    /* three triangles, each tilted in depth so that it pierces the next */
    rdp_vertex a0 = vtx(30, 30, 0xFF4020, 0x1000), a1 = vtx(250, 60, 0xFFC040, 0x6000), a2 = vtx(60, 200, 0xC02080, 0x3000);
    rdp_vertex b0 = vtx(280, 20, 0x20FF60, 0x6800), b1 = vtx(200, 220, 0x40A0FF, 0x0800), b2 = vtx(40, 110, 0x10C0C0, 0x4000);
    rdp_vertex c0 = vtx(160, 10, 0x8040FF, 0x2000), c1 = vtx(300, 180, 0xF0F0F0, 0x2000), c2 = vtx(120, 230, 0x4040A0, 0x7000);
    rdp_triangle(&a0, &a1, &a2, TRI_SHADE | TRI_Z, 0);
    rdp_triangle(&b0, &b1, &b2, TRI_SHADE | TRI_Z, 0);
    rdp_triangle(&c0, &c1, &c2, TRI_SHADE | TRI_Z, 0);

    /* a rectangle at primitive depth 0x3800 behind the nearer parts */
    rdp_sync_pipe();
    rdp_set_other_modes(OM_CYCLE_1 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE,
                        OM_Z_COMPARE | OM_Z_UPDATE | OM_Z_PRIM | OM_Z_OPAQUE | OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 0) |
                            OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 1));
    cc_rgb prim = {CC_ZERO_A, CC_ZERO_B, CC_ZERO_C, CC_PRIM};
    cc_rgb one = {AC_ZERO, AC_ZERO, AC_ZERO, AC_ONE};
    rdp_set_combine(prim, one, prim, one);
    rdp_set_prim_color(RGBA32(255, 255, 0, 255));
    rdp_set_prim_depth(0x3800, 0);
    rdp_fill(100, 90, 220, 150);

    /* a transparent-mode triangle, half covering, blended by the primitive alpha */
    rdp_sync_pipe();
    rdp_set_other_modes(OM_CYCLE_1 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE,
                        OM_AA | OM_Z_COMPARE | OM_Z_XLU | OM_IMAGE_READ | OM_CVG_WRAP | OM_FORCE_BLEND |
                            OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_IN, 0) | OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_IN, 1));
    cc_rgb shade2 = {CC_ZERO_A, CC_ZERO_B, CC_ZERO_C, CC_SHADE};
    cc_rgb prim_a = {AC_ZERO, AC_ZERO, AC_ZERO, AC_PRIM};
    rdp_set_combine(shade2, prim_a, shade2, prim_a);
    rdp_set_prim_color(RGBA32(0, 0, 0, 128));
    rdp_vertex d0 = vtx(10, 160, 0xFFFFFF, 0x0400), d1 = vtx(170, 120, 0x00FFFF, 0x0400), d2 = vtx(150, 235, 0xFF00FF, 0x0400);
    rdp_triangle(&d0, &d1, &d2, TRI_SHADE | TRI_Z, 0);
    rdp_run();
}

int main(void)
{
    vi_config vi = {VI_NTSC_320x240, VI_TYPE_16 | VI_AA_RESAMPLE_ALWAYS | VI_DIVOT, W, 2};
    draw(FB0_ADDR);
    vi_init(&vi, FB0_ADDR);
    for (;;)
        vi_swap(FB0_ADDR);
}
