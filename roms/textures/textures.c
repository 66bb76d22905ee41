/* Texture formats: one textured rectangle per format (RGBA16, RGBA32, CI4 and CI8 with
   palettes, IA4, IA8, IA16, I4, I8) drawn twice magnified with point sampling, then
   bilinear filtering, a mirrored and wrapped tile, and a flipped rectangle. */
#include "patterns.h"
#include "rdp.h"
#include "vi.h"

#define W 320
#define H 240
#define T 32

static uint16_t tex_rgba16[T * T] __attribute__((aligned(8)));
static uint32_t tex_rgba32[16 * 16] __attribute__((aligned(8)));
static uint8_t tex_ci4[T * T / 2] __attribute__((aligned(8)));
static uint8_t tex_ci8[T * T] __attribute__((aligned(8)));
static uint16_t palette16[16] __attribute__((aligned(8)));
static uint16_t palette256[256] __attribute__((aligned(8)));
static uint8_t tex_ia4[T * T / 2] __attribute__((aligned(8)));
static uint8_t tex_ia8[T * T] __attribute__((aligned(8)));
static uint8_t tex_ia16[T * T * 2] __attribute__((aligned(8)));
static uint8_t tex_i4[T * T / 2] __attribute__((aligned(8)));
static uint8_t tex_i8[T * T] __attribute__((aligned(8)));

static void modes(uint32_t extra)
{
    rdp_sync_pipe();
    rdp_set_other_modes(OM_CYCLE_1 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE | OM_BI_LERP0 | OM_BI_LERP1 | extra,
                        OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 0) | OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 1));
}

/* A rectangle of w x h pixels at (x, y) showing the texture at `scale` pixels per texel (1 or 2). */
static void rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t scale, int32_t s, int32_t t)
{
    int32_t step = 0x400 / (int32_t)scale;
    rdp_texture_rectangle(0, x * 4, y * 4, (x + w) * 4, (y + h) * 4, s, t, step, step);
}

static void draw(uint32_t fb)
{
    rdp_begin();
    rdp_clear(fb, SIZ_16, W, H, FILL16(RGBA16(40, 40, 56, 1)));
    cc_rgb tex = {CC_ZERO_A, CC_ZERO_B, CC_ZERO_C, CC_TEX0};
    cc_rgb tex_a = {AC_ZERO, AC_ZERO, AC_ZERO, AC_TEX0};
    rdp_set_combine(tex, tex_a, tex, tex_a);

    const uint32_t x0 = 8, y0 = 8, step = 76;
    modes(0);
    rdp_load_texture(0, FMT_RGBA, SIZ_16, T, T, PHYS(tex_rgba16), 0, 0, 0, 0);
    rect(x0, y0, 64, 64, 2, 0, 0);
    rdp_load_texture(0, FMT_RGBA, SIZ_32, 16, 16, PHYS(tex_rgba32), 0, 0, 0, 0);
    rect(x0 + step, y0, 64, 64, 4 / 2, 0, 0); /* 16 texels over 32 pixels, then clamped */
    modes(OM_TLUT);
    rdp_load_palette(PHYS(palette16), 0, 16);
    rdp_load_texture(0, FMT_CI, SIZ_4, T, T, PHYS(tex_ci4), 0, 0, 0, 0);
    rect(x0 + 2 * step, y0, 64, 64, 2, 0, 0);
    rdp_load_palette(PHYS(palette256), 0, 256);
    rdp_load_texture(0, FMT_CI, SIZ_8, T, T, PHYS(tex_ci8), 0, 0, 0, 0);
    rect(x0 + 3 * step, y0, 64, 64, 2, 0, 0);

    modes(0);
    rdp_load_texture(0, FMT_IA, SIZ_4, T, T, PHYS(tex_ia4), 0, 0, 0, 0);
    rect(x0, y0 + step, 64, 64, 2, 0, 0);
    rdp_load_texture(0, FMT_IA, SIZ_8, T, T, PHYS(tex_ia8), 0, 0, 0, 0);
    rect(x0 + step, y0 + step, 64, 64, 2, 0, 0);
    rdp_load_texture(0, FMT_IA, SIZ_16, T, T, PHYS(tex_ia16), 0, 0, 0, 0);
    rect(x0 + 2 * step, y0 + step, 64, 64, 2, 0, 0);
    rdp_load_texture(0, FMT_I, SIZ_4, T, T, PHYS(tex_i4), 0, 0, 0, 0);
    rect(x0 + 3 * step, y0 + step, 30, 64, 2, 0, 0);
    rdp_load_texture(0, FMT_I, SIZ_8, T, T, PHYS(tex_i8), 0, 0, 0, 0);
    rect(x0 + 3 * step + 34, y0 + step, 30, 64, 2, 0, 0);

    /* bilinear filtering of the RGBA16 texture at 4x */
    modes(OM_BILERP);
    rdp_load_texture(0, FMT_RGBA, SIZ_16, T, T, PHYS(tex_rgba16), 0, 0, TX_MASK(5), TX_MASK(5));
    rdp_texture_rectangle(0, x0 * 4, (y0 + 2 * step) * 4, (x0 + 64) * 4, (y0 + 2 * step + 64) * 4, 0, 0, 0x100, 0x100);
    /* mirrored in s, wrapped in t, point sampled, shifted start */
    modes(0);
    rdp_load_texture(0, FMT_RGBA, SIZ_16, T, T, PHYS(tex_rgba16), 0, 0, TX_MASK(5) | TX_MIRROR, TX_MASK(5));
    rdp_texture_rectangle(0, (x0 + step) * 4, (y0 + 2 * step) * 4, (x0 + step + 64) * 4, (y0 + 2 * step + 64) * 4,
                          8 << 5, 20 << 5, 0x600, 0x600);
    /* the flipped rectangle swaps s and t */
    rdp_texture_rectangle_flip(0, (x0 + 2 * step) * 4, (y0 + 2 * step) * 4, (x0 + 2 * step + 64) * 4,
                               (y0 + 2 * step + 64) * 4, 0, 0, 0x200, 0x200);
    /* the CI4 texture with a second palette set (palette 1 of the tile) */
    modes(OM_TLUT);
    rdp_load_palette(PHYS(palette256) + 64 * 2, 16, 16);
    rdp_load_texture(0, FMT_CI, SIZ_4, T, T, PHYS(tex_ci4), 0, 1, 0, 0);
    rect(x0 + 3 * step, y0 + 2 * step, 64, 64, 2, 0, 0);
    rdp_run();
}

int main(void)
{
    pattern_rgba16(tex_rgba16, T, T, 4);
    pattern_rgba32(tex_rgba32, 16, 16);
    pattern_ci(tex_ci4, T, T, 4);
    pattern_ci(tex_ci8, T, T, 8);
    pattern_palette(palette16, 16);
    pattern_palette(palette256, 256);
    pattern_ia(tex_ia4, T, T, 4);
    pattern_ia(tex_ia8, T, T, 8);
    pattern_ia(tex_ia16, T, T, 16);
    pattern_i(tex_i4, T, T, 4);
    pattern_i(tex_i8, T, T, 8);
    vi_config vi = {VI_NTSC_320x240, VI_TYPE_16 | VI_AA_RESAMPLE_ONLY, W, 2};
    draw(FB0_ADDR);
    vi_init(&vi, FB0_ADDR);
    for (;;)
        vi_swap(FB0_ADDR);
}
