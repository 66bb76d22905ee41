/* Procedural test textures, written through uncached pointers. */
#ifndef QUARNEL_ROM_PATTERNS_H
#define QUARNEL_ROM_PATTERNS_H
#include "n64.h"

/* w x h RGBA 5551: a colour gradient with a checker of darker squares of `cell` texels. */
void pattern_rgba16(uint16_t* dst, uint32_t w, uint32_t h, uint32_t cell);
/* w x h RGBA 8888: a gradient with alpha falling from left to right. */
void pattern_rgba32(uint32_t* dst, uint32_t w, uint32_t h);
/* w x h colour indices of `bits` (4 or 8) bits: rings around the centre. */
void pattern_ci(uint8_t* dst, uint32_t w, uint32_t h, uint32_t bits);
/* A palette of n RGBA 5551 entries running through the hues. */
void pattern_palette(uint16_t* dst, uint32_t n);
/* Intensity (and alpha) textures: bits 4, 8 (I), 4, 8, 16 (IA). */
void pattern_i(uint8_t* dst, uint32_t w, uint32_t h, uint32_t bits);
void pattern_ia(uint8_t* dst, uint32_t w, uint32_t h, uint32_t bits);
#endif
