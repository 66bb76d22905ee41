// The framebuffer access slots, chosen once per Set_Color_Image by pixel size.
#pragma once
#include <cstdint>

struct rdp_state;

using fb_write_fn_t = void (*)(rdp_state& st, uint32_t curpixel, int32_t r, int32_t g, int32_t b, int32_t blend_en,
                               uint32_t coverage, uint32_t memory_coverage);
using fb_fill_fn_t = void (*)(rdp_state& st, uint32_t curpixel);
// Fills count pixels from curpixel on, stepping by step (1, or ~0 leftwards).
using fb_fill_span_fn_t = void (*)(rdp_state& st, uint32_t curpixel, uint32_t count, uint32_t step);
// Reads one pixel into memory_color (fb_read) or pre_memory_color (fb_read_pre) and its stored coverage.
using fb_read_fn_t = void (*)(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage);

struct framebuffer_state {
    fb_write_fn_t fb_write_fn = nullptr;
    fb_fill_fn_t fb_fill_fn = nullptr;
    fb_fill_span_fn_t fb_fill_span_fn = nullptr;
    fb_read_fn_t fb_read_fn = nullptr;
    fb_read_fn_t fb_read_pre_fn = nullptr;
};
