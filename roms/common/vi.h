/* Video interface set-up and frame pacing. */
#ifndef QUARNEL_ROM_VI_H
#define QUARNEL_ROM_VI_H
#include "n64.h"

/* VI_CONTROL bits */
#define VI_TYPE_16 0x2u
#define VI_TYPE_32 0x3u
#define VI_GAMMA_DITHER 0x4u
#define VI_GAMMA 0x8u
#define VI_DIVOT 0x10u
#define VI_SERRATE 0x40u
#define VI_AA_RESAMPLE_ALWAYS 0x000u /* coverage fetched, anti-alias filter, interpolation */
#define VI_AA_RESAMPLE_NEEDED 0x100u
#define VI_AA_RESAMPLE_ONLY 0x200u   /* no coverage fetch, interpolation */
#define VI_AA_REPLICATE 0x300u       /* no coverage fetch, no interpolation */
#define VI_PIXEL_ADVANCE 0x3000u
#define VI_DITHER_FILTER 0x10000u

typedef enum {
    VI_NTSC_320x240,  /* progressive NTSC */
    VI_NTSC_640x480i, /* interlaced NTSC, the fields alternate between even and odd rows */
    VI_PAL_320x288,   /* progressive PAL */
} vi_layout;

typedef struct {
    vi_layout layout;
    uint32_t control; /* pixel type and filters (VI_TYPE_..., VI_AA_..., ...) */
    uint32_t width;   /* framebuffer width in pixels */
    uint32_t bytes_per_pixel;
} vi_config;

/* Programs every VI register for the layout and shows the framebuffer at fb (physical). */
void vi_init(const vi_config* config, uint32_t fb);
/* Waits for the next VI interrupt and clears it. */
void vi_wait_frame(void);
/* Changes the framebuffer shown from the next field on (applies the field offset when interlaced). */
void vi_show(uint32_t fb);
/* Waits for a VI interrupt, then shows fb. */
void vi_swap(uint32_t fb);
#endif
