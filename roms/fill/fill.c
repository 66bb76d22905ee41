/* Fill mode at 16 or 32 bits per pixel: a colour ramp of fill rectangles, rectangles on
   odd quarter-pixel corners, a scissored rectangle, and one-cycle rectangles in the
   primitive colour beside them (one-cycle rectangles leave out their bottom line). */
#include "rdp.h"
#include "vi.h"

#if FB_BPP == 32
#define FB_SIZE SIZ_32
#define FILL(r, g, b) RGBA32(r, g, b, 255)
#define VI_TYPE VI_TYPE_32
#else
#define FB_SIZE SIZ_16
#define FILL(r, g, b) FILL16(RGBA16(r, g, b, 1))
#define VI_TYPE VI_TYPE_16
#endif

#define W 320
#define H 240

static void draw(uint32_t fb)
{
    rdp_begin();
    rdp_clear(fb, FB_SIZE, W, H, FILL(16, 24, 48));
    /* a ramp of 16 columns */
    for (uint32_t i = 0; i < 16; i++)
        {
            rdp_set_fill_color(FILL(i * 16, 255 - i * 16, (i * 40) & 255));
            rdp_fill(8 + i * 19, 8, 8 + i * 19 + 16, 60);
        }
    /* corners on quarter pixels: the fill covers the pixels its corners touch */
    for (uint32_t i = 0; i < 4; i++) {
        rdp_set_fill_color(FILL(255, 200 - i * 40, 64 * i));
        rdp_fill_rectangle(16 * 4 + i * 70 * 4 + i, 72 * 4 + i, 16 * 4 + i * 70 * 4 + 50 * 4 + 3 - i, 112 * 4 + 3 - i);
    }
    /* a rectangle cut by the scissor */
    rdp_set_scissor(40, 124, 200, 160);
    rdp_set_fill_color(FILL(255, 255, 255));
    rdp_fill(0, 100, 300, 180);
    rdp_set_scissor(0, 0, W, H);
    /* one-cycle rectangles: primitive colour through the combiner */
    rdp_sync_pipe();
    rdp_set_other_modes(OM_CYCLE_1 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE,
                        OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 0) | OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 1));
    cc_rgb prim = {CC_ZERO_A, CC_ZERO_B, CC_ZERO_C, CC_PRIM};
    cc_rgb one = {AC_ZERO, AC_ZERO, AC_ZERO, AC_ONE};
    rdp_set_combine(prim, one, prim, one);
    for (uint32_t i = 0; i < 6; i++) {
        rdp_set_prim_color(RGBA32(40 * i, 128, 255 - 40 * i, 255));
        rdp_fill(16 + i * 50, 176, 16 + i * 50 + 40, 226);
    }
    rdp_run();
}

int main(void)
{
    vi_config vi = {VI_NTSC_320x240, VI_TYPE | VI_AA_RESAMPLE_ONLY, W, FB_BPP / 8};
    draw(FB0_ADDR);
    vi_init(&vi, FB0_ADDR);
    for (;;)
        vi_swap(FB0_ADDR);
}
