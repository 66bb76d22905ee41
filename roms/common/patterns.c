/*
 * Fills caller-supplied buffers with computed textures: gradients, checkers, rings and a hue
 * palette. The generators write through an uncached alias of the destination, so the texels are in
 * RDRAM without a cache write-back. Gradients divide by w - 1 and h - 1 to reach the end of the
 * ramp on the last texel, so those sizes must be at least 2.
 */
#include "patterns.h"
#include "rdp.h"

void pattern_rgba16(uint16_t* dst, uint32_t w, uint32_t h, uint32_t cell)
{
    volatile uint16_t* p = (volatile uint16_t*)UNCACHED(dst);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint32_t r = x * 255 / (w - 1), g = y * 255 / (h - 1), b = 255 - (r + g) / 2;
            /* The parities of the cell column and cell row differ on alternate squares; cell must
               not be zero. */
            if (((x / cell) ^ (y / cell)) & 1) {
                r /= 2;
                g /= 2;
                b /= 2;
            }
            p[y * w + x] = RGBA16(r, g, b, 1);
        }
}

void pattern_rgba32(uint32_t* dst, uint32_t w, uint32_t h)
{
    volatile uint32_t* p = (volatile uint32_t*)UNCACHED(dst);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            p[y * w + x] = RGBA32(255 - y * 255 / (h - 1), x * 255 / (w - 1), 128 + ((x ^ y) & 7) * 16,
                                  255 - x * 200 / (w - 1));
}

/* Squared distance from the centre in half-texel units. Doubling the coordinates keeps it
   symmetric for even sizes: with w = 32, x = 0 gives -31 and x = 31 gives +31. */
static uint32_t ring(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    int32_t dx = (int32_t)(2 * x + 1) - (int32_t)w, dy = (int32_t)(2 * y + 1) - (int32_t)h;
    return (uint32_t)(dx * dx + dy * dy);
}

void pattern_ci(uint8_t* dst, uint32_t w, uint32_t h, uint32_t bits)
{
    volatile uint8_t* p = (volatile uint8_t*)UNCACHED(dst);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint32_t index = bits == 4 ? (ring(x, y, w, h) / 40) & 15 : (ring(x, y, w, h) / 6 + x) & 255;
            /* For 4 bits the even texel overwrites the whole byte and the odd one then merges into
               the low nibble, so x must ascend and w must be even. */
            if (bits == 8)
                p[y * w + x] = (uint8_t)index;
            else if (x & 1)
                p[(y * w + x) / 2] = (uint8_t)((p[(y * w + x) / 2] & 0xF0) | index);
            else
                p[(y * w + x) / 2] = (uint8_t)(index << 4);
        }
}

void pattern_palette(uint16_t* dst, uint32_t n)
{
    volatile uint16_t* p = (volatile uint16_t*)UNCACHED(dst);
    for (uint32_t i = 0; i < n; i++) {
        /* phase runs over 0..767, 256 steps per leg: red to green, green to blue, blue to red.
           With n = 16, entry 8 has phase 384 and gives r = 0, g = 127, b = 128. */
        uint32_t phase = i * 768 / n, r, g, b;
        if (phase < 256) {
            r = 255 - phase;
            g = phase;
            b = 0;
        } else if (phase < 512) {
            r = 0;
            g = 511 - phase;
            b = phase - 256;
        } else {
            r = phase - 512;
            g = 0;
            b = 767 - phase;
        }
        /* Each eighth entry is transparent. */
        p[i] = RGBA16(r, g, b, (i & 7) != 7);
    }
}

void pattern_i(uint8_t* dst, uint32_t w, uint32_t h, uint32_t bits)
{
    volatile uint8_t* p = (volatile uint8_t*)UNCACHED(dst);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            /* The sum wraps: 255 + 64 becomes 63. */
            uint32_t v = ((x * 255 / (w - 1)) + (((x / 4) ^ (y / 4)) & 1) * 64) & 255;
            if (bits == 8)
                p[y * w + x] = (uint8_t)v;
            else if (x & 1)
                p[(y * w + x) / 2] = (uint8_t)((p[(y * w + x) / 2] & 0xF0) | (v >> 4));
            else
                p[(y * w + x) / 2] = (uint8_t)(v & 0xF0);
        }
}

void pattern_ia(uint8_t* dst, uint32_t w, uint32_t h, uint32_t bits)
{
    volatile uint8_t* p = (volatile uint8_t*)UNCACHED(dst);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            /* ring stays below w * w + h * h, so i never goes negative. */
            uint32_t i = 255 - (ring(x, y, w, h) * 255) / (w * w + h * h);
            uint32_t a = ((x / 4 + y / 4) & 1) ? 255 : 96;
            if (bits == 16) {
                p[2 * (y * w + x)] = (uint8_t)i;
                p[2 * (y * w + x) + 1] = (uint8_t)(255 - y * 255 / (h - 1));
            } else if (bits == 8) {
                p[y * w + x] = (uint8_t)((i & 0xF0) | (a >> 4));
            } else {
                /* Three bits of intensity above one bit of alpha; the alpha of 96 becomes 0 here
                   but 6 in the 8-bit format. */
                uint32_t v = ((i >> 5) << 1) | (a > 128 ? 1 : 0);
                if (x & 1)
                    p[(y * w + x) / 2] = (uint8_t)((p[(y * w + x) / 2] & 0xF0) | v);
                else
                    p[(y * w + x) / 2] = (uint8_t)(v << 4);
            }
        }
}
