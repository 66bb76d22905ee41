// Framebuffer pixel access: write, fill and read of the colour image for each of
// the four pixel sizes. The variant in use is chosen once per Set_Color_Image and
// kept in the framebuffer slots, so per-pixel code never branches on the size.
//
// Every operation takes the pixel index curpixel = y * fb_width + x, turns it into
// an element index of the matching RDRAM view and goes through that view's mask
// and limit: writes beyond RDRAM are dropped, reads there give 0 (hidden bits 0).
#pragma once
#include "core/color.h"
#include "plugin/rdram.h"
#include "rdp/pipeline/framebuffer_state.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct rdp_state;

// Puts the variants for st.regs.fb_size into the four framebuffer slots.
void framebuffer_select(rdp_state& st);

// The coverage value that a 16- or 32-bit write stores, by cvg_dest (0 clamp,
// 1 wrap, 2 zap, 3 save). coverage is the pixel's sample count (0..8),
// memory_coverage the stored 3-bit value read before.
constexpr int32_t fb_stored_coverage(int32_t cvg_dest, int32_t blend_en, int32_t coverage, int32_t memory_coverage)
{
    switch (cvg_dest & 3) {
    case 0: { // clamp: an overflow into bit 3 (or an empty pixel's -1) saturates
        int32_t c = blend_en ? coverage + memory_coverage : coverage - 1;
        return (c & 8) ? 7 : (c & 7);
    }
    case 1: // wrap
        return (coverage + memory_coverage) & 7;
    case 2: // zap
        return 7;
    default: // save
        return memory_coverage;
    }
}

// fb_stored_coverage of every case, for the renderers that look it up: row
// cvg_dest (256 entries) at index blend_en << 7 | coverage << 3 | memory_coverage,
// for blend_en 0 or 1, coverage 0..15 (the interpenetrating depth test may give
// up to 15) and memory_coverage 0..7 (hidden bits hold 0..3).
inline constexpr std::array<uint8_t, 1024> fb_stored_coverage_table = [] {
    std::array<uint8_t, 1024> t{};
    for (int32_t i = 0; i < 1024; i++)
        t[static_cast<size_t>(i)] =
            static_cast<uint8_t>(fb_stored_coverage(i >> 8, (i >> 7) & 1, (i >> 3) & 15, i & 7));
    return t;
}();

inline const uint8_t* fb_stored_coverage_row(int32_t cvg_dest)
{
    return &fb_stored_coverage_table[static_cast<size_t>(cvg_dest & 3) << 8];
}

inline uint32_t fb_stored_coverage_in(const uint8_t* row, int32_t blend_en, uint32_t coverage,
                                      uint32_t memory_coverage)
{
    // (The three fields do not overlap, so adding them gives the index; the
    // sums take fewer instructions than the shifts and ors.)
    return row[(((static_cast<uint32_t>(blend_en) << 4) + coverage) << 3) + memory_coverage];
}

// A 16-bit pixel, as the members for 16-bit images read and write it; the
// span renderers' 16-bit path expands these inline instead of calling the slots.
// Reads: RGBA 5551 with the low two coverage bits hidden, or (non-zero format)
// 8-bit intensity with the coverage in bits 7..5. Colour channels are not
// bit-replicated: 0x1f reads back as 0xf8. memory is the way into RDRAM (rdram.h).
// Lanes: an RGBA pixel is taken apart in SSE2 lanes (the specialised
// renderers); the same bits as the scalar form.
template <bool Lanes = false, typename Memory = rdram_checked>
inline void fb_read16_pixel(uint32_t halfword, uint32_t fb_format, int32_t image_read_en, color& c,
                            uint32_t& memory_coverage, Memory memory = {})
{
    uint32_t w;
    uint32_t m;
    if (image_read_en) {
        uint8_t h;
        w = memory.read16_hidden(halfword, &h);
        m = fb_format == 0 ? (((w & 1) << 2) | h) : ((w >> 5) & 7);
    } else {
        w = memory.read16(halfword);
        m = 7;
    }
    memory_coverage = m;
#if defined(__SSE2__)
    if constexpr (Lanes) {
        if (fb_format == 0) {
            // The halfword in each 32-bit lane's low half (the high halves 0):
            // r = w >> 8 and g = w >> 3 are the high halves of w * 256 and
            // w * 8192, b = w << 2 the low half of w * 4, each & 0xf8; the
            // coverage goes into lane 3.
            const __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(w)), 0);
            const __m128i shifted = _mm_or_si128(_mm_mulhi_epu16(v, _mm_setr_epi16(256, 0, 8192, 0, 0, 0, 0, 0)),
                                                 _mm_mullo_epi16(v, _mm_setr_epi16(0, 0, 0, 0, 4, 0, 0, 0)));
            const __m128i channels = _mm_insert_epi16(_mm_and_si128(shifted, _mm_setr_epi32(0xf8, 0xf8, 0xf8, 0)),
                                                      static_cast<int>(m << 5), 6);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&c), channels);
            return;
        }
    }
#endif
    if (fb_format == 0) {
        c.r = (w >> 8) & 0xf8;
        c.g = (w >> 3) & 0xf8;
        c.b = (w & 0x3e) << 2;
    } else {
        c.r = c.g = c.b = static_cast<int32_t>(w >> 8);
    }
    c.a = static_cast<int32_t>(m << 5);
}

// The RGBA 5551 write from the channels' top five bits and the coverage. (With
// channels of five bits and coverage 0..7 the fields do not overlap, so they
// are summed into place, which takes fewer instructions than ors.)
template <typename Memory = rdram_checked>
inline void fb_write16_rgba_top5(uint32_t halfword, uint32_t r5, uint32_t g5, uint32_t b5, uint32_t stored_coverage,
                                 Memory memory = {})
{
    const uint32_t c = stored_coverage;
    memory.write16_hidden(halfword, static_cast<uint16_t>((((((r5 << 5) + g5) << 5) + b5) << 1) + (c >> 2)),
                          static_cast<uint8_t>(c & 3));
}

template <typename Memory = rdram_checked>
inline void fb_write16_pixel(uint32_t halfword, uint32_t fb_format, int32_t r, int32_t g, int32_t b,
                             uint32_t stored_coverage, Memory memory = {})
{
    const uint32_t ur = static_cast<uint32_t>(r), ug = static_cast<uint32_t>(g), ub = static_cast<uint32_t>(b);
    if (fb_format == 0)
        fb_write16_rgba_top5(halfword, ur >> 3, ug >> 3, ub >> 3, stored_coverage, memory);
    else
        memory.write16_hidden(halfword, static_cast<uint16_t>((ur << 8) | (stored_coverage << 5)), 0);
}

// The halfword index of pixel curpixel of the image at fb_address.
inline uint32_t fb_halfword_index(uint32_t fb_address, uint32_t curpixel)
{
    return ((fb_address >> 1) + curpixel) & rdram_halfword_mask;
}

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
