/* RDP command lists built in RDRAM and run through the DP command registers. */
#ifndef QUARNEL_ROM_RDP_H
#define QUARNEL_ROM_RDP_H
#include "n64.h"

/* Image formats and sizes */
#define FMT_RGBA 0
#define FMT_YUV 1
#define FMT_CI 2
#define FMT_IA 3
#define FMT_I 4
#define SIZ_4 0
#define SIZ_8 1
#define SIZ_16 2
#define SIZ_32 3

/* Set_Other_Modes, first word */
#define OM_CYCLE_1 (0u << 20)
#define OM_CYCLE_2 (1u << 20)
#define OM_CYCLE_COPY (2u << 20)
#define OM_CYCLE_FILL (3u << 20)
#define OM_PERSP (1u << 19)
#define OM_TEX_LOD (1u << 16)
#define OM_TLUT (1u << 15)
#define OM_TLUT_IA (1u << 14)
#define OM_BILERP (1u << 13) /* sample_type: bilinear */
#define OM_MID_TEXEL (1u << 12)
#define OM_BI_LERP0 (1u << 11) /* without both: the texture unit converts YUV texels */
#define OM_BI_LERP1 (1u << 10)
#define OM_KEY (1u << 8)
#define OM_RGB_DITHER_SQUARE (0u << 6)
#define OM_RGB_DITHER_BAYER (1u << 6)
#define OM_RGB_DITHER_NONE (3u << 6)
#define OM_ALPHA_DITHER_NONE (3u << 4)
/* Set_Other_Modes, second word */
#define OM_BLEND(m1a, m1b, m2a, m2b, c)                                                                       \
    ((((uint32_t)(m1a)) << (30 - 2 * (c))) | (((uint32_t)(m1b)) << (26 - 2 * (c))) |                          \
     (((uint32_t)(m2a)) << (22 - 2 * (c))) | (((uint32_t)(m2b)) << (18 - 2 * (c))))
#define BL_IN 0     /* m1a/m2a: pixel colour; m1b: pixel alpha; m2b: 1 - m1b */
#define BL_MEM 1    /* m1a/m2a: memory colour; m1b: fog alpha; m2b: memory coverage */
#define BL_BLEND 2  /* m1a/m2a: blend colour; m1b: shade alpha; m2b: one */
#define BL_FOG 3    /* m1a/m2a: fog colour; m1b/m2b: zero */
#define OM_FORCE_BLEND (1u << 14)
#define OM_ALPHA_CVG_SEL (1u << 13)
#define OM_CVG_X_ALPHA (1u << 12)
#define OM_Z_OPAQUE (0u << 10)
#define OM_Z_INTER (1u << 10)
#define OM_Z_XLU (2u << 10)
#define OM_Z_DECAL (3u << 10)
#define OM_CVG_CLAMP (0u << 8)
#define OM_CVG_WRAP (1u << 8)
#define OM_CVG_ZAP (2u << 8)
#define OM_CVG_SAVE (3u << 8)
#define OM_COLOR_ON_CVG (1u << 7)
#define OM_IMAGE_READ (1u << 6)
#define OM_Z_UPDATE (1u << 5)
#define OM_Z_COMPARE (1u << 4)
#define OM_AA (1u << 3)
#define OM_Z_PRIM (1u << 2)
#define OM_ALPHA_COMPARE (1u << 0)

/* Combiner inputs (the codes the selectors share) */
#define CC_COMBINED 0
#define CC_TEX0 1
#define CC_TEX1 2
#define CC_PRIM 3
#define CC_SHADE 4
#define CC_ENV 5
#define CC_ONE 6 /* A, D */
#define CC_NOISE 7 /* A */
#define CC_ZERO_A 8
#define CC_ZERO_B 8
#define CC_COMBINED_ALPHA 7 /* C */
#define CC_TEX0_ALPHA 8     /* C */
#define CC_PRIM_ALPHA 10    /* C */
#define CC_SHADE_ALPHA 11   /* C */
#define CC_ENV_ALPHA 12     /* C */
#define CC_ZERO_C 16
#define CC_ZERO_D 7
#define AC_COMBINED 0
#define AC_TEX0 1
#define AC_TEX1 2
#define AC_PRIM 3
#define AC_SHADE 4
#define AC_ENV 5
#define AC_ONE 6
#define AC_ZERO 7

typedef struct {
    uint8_t a, b, c, d;
} cc_rgb;

/* Starts a new command list. */
void rdp_begin(void);
/* Appends one 64-bit command. */
void rdp_cmd(uint32_t w0, uint32_t w1);
/* Ends the list with Sync_Full, runs it and waits for the DP interrupt. */
void rdp_run(void);

void rdp_sync_pipe(void);
void rdp_sync_load(void);
void rdp_sync_tile(void);
void rdp_set_color_image(uint32_t format, uint32_t size, uint32_t width, uint32_t addr);
void rdp_set_mask_image(uint32_t addr);
/* Scissor in whole pixels: x0, y0 inclusive, x1, y1 exclusive. */
void rdp_set_scissor(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
void rdp_set_other_modes(uint32_t w0, uint32_t w1);
/* Both combiner cycles: rgb and alpha inputs (A, B, C, D) per cycle. */
void rdp_set_combine(cc_rgb rgb0, cc_rgb alpha0, cc_rgb rgb1, cc_rgb alpha1);
void rdp_set_fill_color(uint32_t c);
void rdp_set_prim_color(uint32_t rgba);
void rdp_set_env_color(uint32_t rgba);
void rdp_set_blend_color(uint32_t rgba);
void rdp_set_fog_color(uint32_t rgba);
void rdp_set_prim_depth(uint32_t z, uint32_t dz);
/* Rectangle corners in 10.2 fixed point (quarter pixels). */
void rdp_fill_rectangle(uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl);
/* Fill mode: whole pixels, x1/y1 inclusive. */
void rdp_fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
/* s, t: s10.5; dsdx, dtdy: s5.10. Corners in 10.2. */
void rdp_texture_rectangle(uint32_t tile, uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl, int32_t s, int32_t t,
                           int32_t dsdx, int32_t dtdy);
void rdp_texture_rectangle_flip(uint32_t tile, uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl, int32_t s,
                                int32_t t, int32_t dsdx, int32_t dtdy);

void rdp_set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t addr);
/* mask/shift/clamp/mirror per axis: bits 3..0 shift, 7..4 mask, 8 mirror, 9 clamp. */
void rdp_set_tile(uint32_t tile, uint32_t format, uint32_t size, uint32_t line, uint32_t tmem, uint32_t palette,
                  uint32_t s_flags, uint32_t t_flags);
#define TX_CLAMP 0x200u
#define TX_MIRROR 0x100u
#define TX_MASK(n) ((uint32_t)(n) << 4)
#define TX_SHIFT(n) ((uint32_t)(n))
void rdp_set_tile_size(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th);
void rdp_load_tile(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th);
void rdp_load_block(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t dxt);
void rdp_load_tlut(uint32_t tile, uint32_t first, uint32_t last);

/* Loads a width x height texture at addr into TMEM at tmem (64-bit words) with Load_Block
   and describes it as render tile `tile` with the given wrap flags. */
void rdp_load_texture(uint32_t tile, uint32_t format, uint32_t size, uint32_t width, uint32_t height, uint32_t addr,
                      uint32_t tmem, uint32_t palette, uint32_t s_flags, uint32_t t_flags);
/* Loads count 16-bit palette entries at addr into the upper TMEM half from entry `first`. */
void rdp_load_palette(uint32_t addr, uint32_t first, uint32_t count);

/* A triangle vertex: x, y in quarter pixels; colour 0..255; z 0..0x7fff; s, t in texels * 32. */
typedef struct {
    int32_t x, y;
    int32_t r, g, b, a;
    int32_t z;
    int32_t s, t;
} rdp_vertex;
#define TRI_SHADE 4u
#define TRI_TEXTURE 2u
#define TRI_Z 1u
/* Computes the edge and attribute coefficients and appends the triangle command. */
void rdp_triangle(const rdp_vertex* v0, const rdp_vertex* v1, const rdp_vertex* v2, uint32_t kind, uint32_t tile);

/* Pixel packing */
#define RGBA16(r, g, b, a) ((uint16_t)((((r) >> 3) << 11) | (((g) >> 3) << 6) | (((b) >> 3) << 1) | ((a) ? 1 : 0)))
#define RGBA32(r, g, b, a) (((uint32_t)(r) << 24) | ((uint32_t)(g) << 16) | ((uint32_t)(b) << 8) | (uint32_t)(a))
#define FILL16(c) (((uint32_t)(c) << 16) | (uint32_t)(c))

/* Clears a 16- or 32-bit image (and, given a z address, the depth buffer) in fill mode. */
void rdp_clear(uint32_t fb, uint32_t size, uint32_t width, uint32_t height, uint32_t fill_color);
void rdp_clear_depth(uint32_t zbuf, uint32_t width, uint32_t height);
#endif
