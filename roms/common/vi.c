/*
 * Programs the video interface for one of three picture layouts and chooses which framebuffer is
 * shown. vi_init stores the configuration that later origin updates depend on, so it comes before
 * vi_show and vi_swap. An interlaced layout needs one of these two calls in each field, because
 * the row offset is worked out only when the origin is written.
 */
#include "vi.h"

static vi_config current;
static uint32_t shown_fb;

static void vi_update_origin(void)
{
    uint32_t origin = shown_fb;
    /* An interlaced picture shows the odd rows in the odd field. */
    if (current.layout == VI_NTSC_640x480i && (VI_REG(VI_V_CURRENT) & 1))
        origin += current.width * current.bytes_per_pixel;
    VI_REG(VI_ORIGIN) = origin;
}

void vi_init(const vi_config* config, uint32_t fb)
{
    current = *config;
    shown_fb = fb;
    /* Horizontal step in 2.10 fixed point for a 640-dot line: a width of 320 gives 0x200, half a
       pixel per dot. */
    uint32_t x_scale = (0x400u * config->width) / 640u;
    VI_REG(VI_CONTROL) = config->control | VI_PIXEL_ADVANCE;
    VI_REG(VI_WIDTH) = config->width;
    VI_REG(VI_INTR) = 2;
    VI_REG(VI_V_CURRENT) = 0;
    switch (config->layout) {
    case VI_NTSC_320x240:
        VI_REG(VI_TIMING) = 0x03E52239;
        VI_REG(VI_V_SYNC) = 0x20D;
        VI_REG(VI_H_SYNC) = 0x00000C15;
        VI_REG(VI_LEAP) = 0x0C150C15;
        /* Start in the upper half, end in the lower: 640 dots across and, below, 480 half-lines,
           or 240 lines. */
        VI_REG(VI_H_START) = (108u << 16) | 748u;
        VI_REG(VI_V_START) = (35u << 16) | 515u;
        VI_REG(VI_V_BURST) = 0x000E0204;
        VI_REG(VI_X_SCALE) = x_scale;
        VI_REG(VI_Y_SCALE) = 0x400;
        break;
    case VI_NTSC_640x480i:
        VI_REG(VI_CONTROL) = config->control | VI_PIXEL_ADVANCE | VI_SERRATE;
        VI_REG(VI_TIMING) = 0x03E52239;
        VI_REG(VI_V_SYNC) = 0x20C;
        VI_REG(VI_H_SYNC) = 0x00000C15;
        VI_REG(VI_LEAP) = 0x0C150C15;
        VI_REG(VI_H_START) = (108u << 16) | 748u;
        VI_REG(VI_V_START) = (35u << 16) | 515u;
        VI_REG(VI_V_BURST) = 0x000E0204;
        VI_REG(VI_X_SCALE) = x_scale;
        VI_REG(VI_Y_SCALE) = 0x800; /* two framebuffer rows per field line */
        break;
    case VI_PAL_320x288:
        VI_REG(VI_TIMING) = 0x0404233A;
        VI_REG(VI_V_SYNC) = 0x271;
        VI_REG(VI_H_SYNC) = 0x00150C69;
        VI_REG(VI_LEAP) = 0x0C6F0C6E;
        VI_REG(VI_H_START) = (128u << 16) | 768u;
        VI_REG(VI_V_START) = (45u << 16) | 621u;
        VI_REG(VI_V_BURST) = 0x0009026B;
        VI_REG(VI_X_SCALE) = x_scale;
        VI_REG(VI_Y_SCALE) = 0x400;
        break;
    }
    vi_update_origin();
}

/* Returns at once if an interrupt is already pending. */
void vi_wait_frame(void)
{
    while (!(MI_INTR_REG & MI_INTR_VI)) {
    }
    VI_REG(VI_V_CURRENT) = 0; /* acknowledges the interrupt */
}

void vi_show(uint32_t fb)
{
    shown_fb = fb;
    vi_update_origin();
}

/* Waiting first places the origin change just after the interrupt, not at an arbitrary point of
   the picture. */
void vi_swap(uint32_t fb)
{
    vi_wait_frame();
    vi_show(fb);
}
