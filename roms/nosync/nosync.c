/* A "hello world" that never sends Sync_Full, the way many homebrew programs draw: every
   frame the CPU sends one command list that sets the colour image, scissor and modes,
   clears the screen, writes HELLO in block letters (fill rectangles), lays a translucent
   one-cycle bar over it and shows the frame counter in binary as one-cycle squares. The
   letters and the bar move with the frame counter; nothing else changes the picture.
   There is one framebuffer, so what the VI shows at a vertical interrupt is exactly what
   the frame's list drew. With no Sync_Full there is no DP interrupt: the program never
   waits for the RDP. rdp_run in rdp.c always ends its list with Sync_Full and waits, so
   this program writes its own lists with a few encoders of its own. */
#include "rdp.h"
#include "vi.h"

#define W 320
#define H 240
#define LIST_WORDS 512 /* two words a command; a frame uses fewer than 100 */

static uint32_t lists[2][LIST_WORDS] __attribute__((aligned(8)));
static volatile uint32_t* list;
static uint32_t length;

static void cmd(uint32_t w0, uint32_t w1)
{
    if (length + 2 > LIST_WORDS)
        return;
    list[length++] = w0;
    list[length++] = w1;
}

static void sync_pipe(void) { cmd(0x27000000, 0); }
static void set_color_image(uint32_t fb) { cmd(0x3F000000 | (FMT_RGBA << 21) | (SIZ_16 << 19) | (W - 1), fb); }
/* From the top left corner to (x1, y1), exclusive. */
static void set_scissor(uint32_t x1, uint32_t y1) { cmd(0x2D000000, ((x1 * 4) << 12) | (y1 * 4)); }
static void set_other_modes(uint32_t w0, uint32_t w1) { cmd(0x2F000000 | w0, w1); }
static void set_fill_color(uint32_t c) { cmd(0x37000000, c); }
static void set_prim_color(uint32_t rgba) { cmd(0x3A000000, rgba); }

/* Whole pixels; x1, y1 inclusive in fill mode (one-cycle mode leaves out the last line). */
static void rectangle(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    cmd(0x36000000 | ((x1 * 4) << 12) | (y1 * 4), ((x0 * 4) << 12) | (y0 * 4));
}

/* Both cycles pass the primitive colour and alpha: (0 - 0) * 0 + prim. */
static void combine_prim(void)
{
    cmd(0x3C000000 | (CC_ZERO_A << 20) | (CC_ZERO_C << 15) | (AC_ZERO << 12) | (AC_ZERO << 9) | (CC_ZERO_A << 5) |
            CC_ZERO_C,
        ((uint32_t)CC_ZERO_B << 28) | (CC_ZERO_B << 24) | (AC_ZERO << 21) | (AC_ZERO << 18) | (CC_PRIM << 15) |
            (AC_ZERO << 12) | (AC_PRIM << 9) | (CC_PRIM << 6) | (AC_ZERO << 3) | AC_PRIM);
}

/* Hands the list to the RDP and returns at once; the next frame writes the other list. */
static void submit(uint32_t index)
{
    DPC_START_REG = PHYS(lists[index]);
    DPC_END_REG = PHYS(lists[index]) + length * 4;
}

/* 3x5 letters, one row a byte, the leftmost column in bit 2. */
static const uint8_t letter_h[5] = {5, 5, 7, 5, 5};
static const uint8_t letter_e[5] = {7, 4, 6, 4, 7};
static const uint8_t letter_l[5] = {4, 4, 4, 4, 7};
static const uint8_t letter_o[5] = {7, 5, 5, 5, 7};
static const uint8_t* const hello[5] = {letter_h, letter_e, letter_l, letter_l, letter_o};
static const uint32_t letter_colours[5] = {
    FILL16(RGBA16(255, 96, 64, 1)),  FILL16(RGBA16(255, 224, 64, 1)), FILL16(RGBA16(96, 255, 96, 1)),
    FILL16(RGBA16(64, 192, 255, 1)), FILL16(RGBA16(224, 128, 255, 1)),
};

#define CELL 6

static void draw(uint32_t frame)
{
    list = (volatile uint32_t*)UNCACHED(lists[frame & 1]);
    length = 0;
    sync_pipe();
    set_color_image(FB0_ADDR);
    set_scissor(W, H);
    set_other_modes(OM_CYCLE_FILL, 0);
    set_fill_color(FILL16(RGBA16(16, 24, 56, 1)));
    rectangle(0, 0, W - 1, H - 1);

    /* HELLO moves right and down, running off the right edge into the scissor */
    uint32_t x = 8 + (frame * 23) % 232;
    uint32_t y = 24 + (frame * 3) % 150;
    for (uint32_t i = 0; i < 5; i++) {
        set_fill_color(letter_colours[i]);
        for (uint32_t row = 0; row < 5; row++)
            for (uint32_t col = 0; col < 3; col++)
                if (hello[i][row] & (4u >> col)) {
                    uint32_t cx = x + (i * 4 + col) * CELL, cy = y + row * CELL;
                    rectangle(cx, cy, cx + CELL - 2, cy + CELL - 2);
                }
    }

    /* a translucent bar over everything, moving up */
    sync_pipe();
    set_other_modes(OM_CYCLE_1 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE,
                    OM_FORCE_BLEND | OM_IMAGE_READ | OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_IN, 0) |
                        OM_BLEND(BL_IN, BL_IN, BL_MEM, BL_IN, 1));
    combine_prim();
    set_prim_color(RGBA32(255, 255, 255, 96));
    uint32_t bar = 200 - (frame * 16) % 200;
    rectangle(0, bar, W, bar + 24);

    /* the frame counter, bit 7 first: lit squares are set bits */
    sync_pipe();
    set_other_modes(OM_CYCLE_1 | OM_RGB_DITHER_NONE | OM_ALPHA_DITHER_NONE,
                    OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 0) | OM_BLEND(BL_IN, BL_IN, BL_IN, BL_IN, 1));
    for (uint32_t bit = 0; bit < 8; bit++) {
        set_prim_color((frame >> (7 - bit)) & 1 ? RGBA32(64, 255, 128, 255) : RGBA32(48, 48, 64, 255));
        rectangle(96 + bit * 16, 224, 96 + bit * 16 + 12, 236);
    }
    submit(frame & 1);
}

int main(void)
{
    DPC_STATUS_REG = 0x1; /* command lists come from RDRAM */
    vi_config vi = {VI_NTSC_320x240, VI_TYPE_16 | VI_AA_RESAMPLE_ONLY, W, 2};
    draw(0);
    vi_init(&vi, FB0_ADDR);
    for (uint32_t frame = 1;; frame++) {
        vi_wait_frame();
        draw(frame);
    }
}
