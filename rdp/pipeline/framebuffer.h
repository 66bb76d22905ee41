// Framebuffer pixel access: write, fill and read of the colour image for each of
// the four pixel sizes. The variant in use is chosen once per Set_Color_Image and
// kept in the framebuffer slots, so per-pixel code never branches on the size.
//
// Every operation takes the pixel index curpixel = y * fb_width + x, turns it into
// an element index of the matching RDRAM view and goes through that view's mask
// and limit: writes beyond RDRAM are dropped, reads there give 0 (hidden bits 0).
#pragma once
#include "rdp/pipeline/framebuffer_state.h"

#include <cstdint>

struct rdp_state;

// Puts the variants for st.regs.fb_size into the four framebuffer slots.
void framebuffer_select(rdp_state& st);

// The coverage value that a 16- or 32-bit write stores, by cvg_dest (0 clamp,
// 1 wrap, 2 zap, 3 save). coverage is the pixel's sample count (0..8),
// memory_coverage the stored 3-bit value read before.
int32_t fb_stored_coverage(int32_t cvg_dest, int32_t blend_en, int32_t coverage, int32_t memory_coverage);

// The members, one per pixel size (4, 8, 16 and 32 bits).
void fb_write_4(rdp_state& st, uint32_t curpixel, int32_t r, int32_t g, int32_t b, int32_t blend_en,
                uint32_t coverage, uint32_t memory_coverage);
void fb_write_8(rdp_state& st, uint32_t curpixel, int32_t r, int32_t g, int32_t b, int32_t blend_en,
                uint32_t coverage, uint32_t memory_coverage);
void fb_write_16(rdp_state& st, uint32_t curpixel, int32_t r, int32_t g, int32_t b, int32_t blend_en,
                 uint32_t coverage, uint32_t memory_coverage);
void fb_write_32(rdp_state& st, uint32_t curpixel, int32_t r, int32_t g, int32_t b, int32_t blend_en,
                 uint32_t coverage, uint32_t memory_coverage);

void fb_fill_4(rdp_state& st, uint32_t curpixel);
void fb_fill_8(rdp_state& st, uint32_t curpixel);
void fb_fill_16(rdp_state& st, uint32_t curpixel);
void fb_fill_32(rdp_state& st, uint32_t curpixel);
// A span of fill pixels, as fb_fill of each in turn (without a call per pixel).
void fb_fill_span_4(rdp_state& st, uint32_t curpixel, uint32_t count, uint32_t step);
void fb_fill_span_8(rdp_state& st, uint32_t curpixel, uint32_t count, uint32_t step);
void fb_fill_span_16(rdp_state& st, uint32_t curpixel, uint32_t count, uint32_t step);
void fb_fill_span_32(rdp_state& st, uint32_t curpixel, uint32_t count, uint32_t step);

void fb_read_4(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage);
void fb_read_8(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage);
void fb_read_16(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage);
void fb_read_32(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage);
void fb_read_pre_4(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage);
void fb_read_pre_8(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage);
void fb_read_pre_16(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage);
void fb_read_pre_32(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage);
