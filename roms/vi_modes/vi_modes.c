/* VI modes: one picture shown through the interlaced NTSC layout (640x480 16-bit), the
   PAL layout (320x288 16-bit) or a 32-bit framebuffer with gamma (320x240), chosen at
   build time by VI_VARIANT. The picture: shaded triangles over a fill-mode grid of one-
   pixel lines, so that scaling, fields and precision show. */
#include "rdp.h"
#include "vi.h"

#define VARIANT_INTERLACED 1
#define VARIANT_PAL 2
#define VARIANT_32BIT 3

#if VI_VARIANT == VARIANT_INTERLACED
#define W 640
#define H 480
#define FB_SIZE SIZ_16
#define LAYOUT VI_NTSC_640x480i
#define CONTROL (VI_TYPE_16 | VI_AA_RESAMPLE_ONLY | VI_GAMMA)
#elif VI_VARIANT == VARIANT_PAL
#define W 320
#define H 288
#define FB_SIZE SIZ_16
#define LAYOUT VI_PAL_320x288
#define CONTROL (VI_TYPE_16 | VI_AA_RESAMPLE_ONLY)
#else
#define W 320
#define H 240
#define FB_SIZE SIZ_32
#define LAYOUT VI_NTSC_320x240
#define CONTROL (VI_TYPE_32 | VI_AA_RESAMPLE_ONLY | VI_GAMMA)
#endif

#if FB_SIZE == SIZ_32
#define FILL(r, g, b) RGBA32(r, g, b, 255)
#else
#define FILL(r, g, b) FILL16(RGBA16(r, g, b, 1))
#endif

static rdp_vertex vtx(int32_t x, int32_t y, uint32_t rgb)
{
    rdp_vertex v = {x * 4, y * 4, (int32_t)(rgb >> 16) & 255, (int32_t)(rgb >> 8) & 255, (int32_t)rgb & 255, 255, 0, 0, 0};
    return v;
}

static void draw(uint32_t fb)
{
    rdp_begin();
    rdp_clear(fb, FB_SIZE, W, H, FILL(0, 0, 0));
    rdp_set_fill_color(FILL(80, 80, 80));
    for (uint32_t x = 0; x < W; x += 16)
        rdp_fill(x, 0, x, H - 1);
    rdp_set_fill_color(FILL(120, 120, 40));
    for (uint32_t y = 0; y < H; y += 8)
        rdp_fill(0, y, W - 1, y);
    rdp_set_fill_color(FILL(255, 255, 255));
    rdp_fill(0, 0, W - 1, 0);
    rdp_fill(0, H - 1, W - 1, H - 1);
    rdp_fill(0, 0, 0, H - 1);
    rdp_fill(W - 1, 0, W - 1, H - 1);

    rdp_sync_pipe();
    rdp_set_other_modes(OM_CYCLE_1 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE,
                        OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 0) | OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 1));
    cc_rgb shade = {CC_ZERO_A, CC_ZERO_B, CC_ZERO_C, CC_SHADE};
    cc_rgb one = {AC_ZERO, AC_ZERO, AC_ZERO, AC_ONE};
    rdp_set_combine(shade, one, shade, one);
    rdp_vertex a = vtx(W / 10, H / 8, 0xFF0000), b = vtx(W * 6 / 10, H / 2, 0x00FF00), c = vtx(W / 5, H * 7 / 8, 0x0000FF);
    rdp_triangle(&a, &b, &c, TRI_SHADE, 0);
    rdp_vertex d = vtx(W * 9 / 10, H / 10, 0x000000), e = vtx(W * 19 / 20, H * 9 / 10, 0xFFFFFF),
               f = vtx(W / 2, H * 4 / 5, 0x808080);
    rdp_triangle(&d, &e, &f, TRI_SHADE, 0);
    rdp_run();
}

int main(void)
{
    vi_config vi = {LAYOUT, CONTROL, W, FB_SIZE == SIZ_32 ? 4 : 2};
    draw(FB0_ADDR);
    vi_init(&vi, FB0_ADDR);
    for (;;)
        vi_swap(FB0_ADDR);
}
