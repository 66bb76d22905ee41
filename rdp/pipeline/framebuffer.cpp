#include "rdp/pipeline/framebuffer.h"

#include "plugin/rdram.h"
#include "rdp/intake.h"
#include "rdp/rdp_state.h"

#include <cstdint>

namespace {

// Element indices of the pixel in each view, masked to the 16 MiB space.
inline uint32_t byte_index(const rdp_state& st, uint32_t curpixel)
{
    return (st.regs.fb_address + curpixel) & rdram_byte_mask;
}
inline uint32_t halfword_index(const rdp_state& st, uint32_t curpixel)
{
    return fb_halfword_index(st.regs.fb_address, curpixel);
}
inline uint32_t word_index(const rdp_state& st, uint32_t curpixel)
{
    return ((st.regs.fb_address >> 2) + curpixel) & rdram_word_mask;
}

inline bool byte_exists(uint32_t i) { return g_rdram.rdram_bytes && i <= g_rdram.byte_limit; }
inline bool word_exists(uint32_t i) { return g_rdram.rdram_words && i <= g_rdram.word_limit; }

// An 8-bit pixel; the odd (low) byte of a halfword also sets that halfword's
// hidden bits from the byte's bit 0, an even byte leaves them alone.
inline void store_byte_pixel(uint32_t i, uint8_t v)
{
    if (!byte_exists(i))
        return;
    rdram_write8(i, v);
    if (i & 1)
        rdram_write_hidden(i >> 1, (v & 1) ? 3 : 0);
}

// A 32-bit pixel and the hidden bits of its two halfwords.
inline void store_word_pixel(uint32_t i, uint32_t v, uint8_t hidden_hi, uint8_t hidden_lo)
{
    if (!word_exists(i))
        return;
    rdram_write32(i, v);
    rdram_write_hidden(2 * i, hidden_hi);
    rdram_write_hidden(2 * i + 1, hidden_lo);
}

// A 4-bit image is not drawable: reads give black with full coverage.
template <color pixel_values::*dest>
void read_4(rdp_state& st, uint32_t, uint32_t* memory_coverage)
{
    color& c = st.px.*dest;
    c.r = c.g = c.b = 0;
    c.a = 0xe0;
    *memory_coverage = 7;
}

// 8-bit pixels carry no coverage: full coverage whatever image_read_en says.
template <color pixel_values::*dest>
void read_8(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage)
{
    int32_t v = rdram_read8(byte_index(st, curpixel));
    color& c = st.px.*dest;
    c.r = c.g = c.b = v;
    c.a = 0xe0;
    *memory_coverage = 7;
}

template <color pixel_values::*dest>
void read_16(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage)
{
    fb_read16_pixel(halfword_index(st, curpixel), st.regs.fb_format, st.modes.image_read_en, st.px.*dest,
                    *memory_coverage);
}

// 32-bit pixels: RGB 888 with the coverage in bits 7..5; the format is not consulted.
template <color pixel_values::*dest>
void read_32(rdp_state& st, uint32_t curpixel, uint32_t* memory_coverage)
{
    uint32_t w = rdram_read32(word_index(st, curpixel));
    color& c = st.px.*dest;
    c.r = w >> 24;
    c.g = (w >> 16) & 0xff;
    c.b = (w >> 8) & 0xff;
    if (st.modes.image_read_en) {
        *memory_coverage = (w >> 5) & 7;
        c.a = w & 0xe0;
    } else {
        *memory_coverage = 7;
        c.a = 0xe0;
    }
}

struct framebuffer_members {
    fb_write_fn_t write;
    fb_fill_fn_t fill;
    fb_fill_span_fn_t fill_span;
    fb_read_fn_t read;
    fb_read_fn_t read_pre;
};

constexpr framebuffer_members members_by_size[4] = {
    {fb_write_4, fb_fill_4, fb_fill_span_4, fb_read_4, fb_read_pre_4},
    {fb_write_8, fb_fill_8, fb_fill_span_8, fb_read_8, fb_read_pre_8},
    {fb_write_16, fb_fill_16, fb_fill_span_16, fb_read_16, fb_read_pre_16},
    {fb_write_32, fb_fill_32, fb_fill_span_32, fb_read_32, fb_read_pre_32},
};

} // namespace

void framebuffer_select(rdp_state& st)
{
    const framebuffer_members& m = members_by_size[st.regs.fb_size & 3];
    st.fb.fb_write_fn = m.write;
    st.fb.fb_fill_fn = m.fill;
    st.fb.fb_fill_span_fn = m.fill_span;
    st.fb.fb_read_fn = m.read;
    st.fb.fb_read_pre_fn = m.read_pre;
}

void fb_write_4(rdp_state& st, uint32_t curpixel, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t)
{
    rdram_write8(byte_index(st, curpixel), 0);
}

void fb_write_8(rdp_state& st, uint32_t curpixel, int32_t r, int32_t, int32_t, int32_t, uint32_t, uint32_t)
{
    store_byte_pixel(byte_index(st, curpixel), static_cast<uint8_t>(r));
}

void fb_write_16(rdp_state& st, uint32_t curpixel, int32_t r, int32_t g, int32_t b, int32_t blend_en,
                 uint32_t coverage, uint32_t memory_coverage)
{
    uint32_t c = static_cast<uint32_t>(fb_stored_coverage(st.modes.cvg_dest, blend_en, static_cast<int32_t>(coverage),
                                                          static_cast<int32_t>(memory_coverage)));
    fb_write16_pixel(halfword_index(st, curpixel), st.regs.fb_format, r, g, b, c);
}

void fb_write_32(rdp_state& st, uint32_t curpixel, int32_t r, int32_t g, int32_t b, int32_t blend_en,
                 uint32_t coverage, uint32_t memory_coverage)
{
    uint32_t c = static_cast<uint32_t>(fb_stored_coverage(st.modes.cvg_dest, blend_en, static_cast<int32_t>(coverage),
                                                          static_cast<int32_t>(memory_coverage)));
    uint32_t ur = static_cast<uint32_t>(r), ug = static_cast<uint32_t>(g), ub = static_cast<uint32_t>(b);
    store_word_pixel(word_index(st, curpixel), (ur << 24) | (ug << 16) | (ub << 8) | (c << 5), (ug & 1) ? 3 : 0, 0);
}

void fb_fill_4(rdp_state&, uint32_t)
{
    // Hardware quirk: a fill into a 4-bit image hangs the RDP.
    rdp_mark_crashed();
}

namespace {

inline void fill_8(const rdp_state& st, uint32_t curpixel)
{
    // Byte a & 3 of the big-endian fill word.
    uint32_t a = st.regs.fb_address + curpixel;
    store_byte_pixel(a & rdram_byte_mask, static_cast<uint8_t>(st.regs.fill_color >> (8 * (3 - (a & 3)))));
}

inline void fill_16(const rdp_state& st, uint32_t curpixel)
{
    // Even halfwords take the high half of the fill word, odd ones the low half.
    uint32_t i = (st.regs.fb_address >> 1) + curpixel;
    uint16_t v = static_cast<uint16_t>((i & 1) ? st.regs.fill_color : (st.regs.fill_color >> 16));
    rdram_write16_hidden(i & rdram_halfword_mask, v, (v & 1) ? 3 : 0);
}

inline void fill_32(const rdp_state& st, uint32_t curpixel)
{
    uint32_t f = st.regs.fill_color;
    store_word_pixel(word_index(st, curpixel), f, (f & 0x10000) ? 3 : 0, (f & 1) ? 3 : 0);
}

template <void (*fill)(const rdp_state&, uint32_t)>
inline void fill_span(const rdp_state& st, uint32_t curpixel, uint32_t count, uint32_t step)
{
    for (uint32_t i = 0; i < count; i++, curpixel += step)
        fill(st, curpixel);
}

} // namespace

void fb_fill_8(rdp_state& st, uint32_t curpixel) { fill_8(st, curpixel); }
void fb_fill_16(rdp_state& st, uint32_t curpixel) { fill_16(st, curpixel); }
void fb_fill_32(rdp_state& st, uint32_t curpixel) { fill_32(st, curpixel); }

void fb_fill_span_4(rdp_state& st, uint32_t, uint32_t count, uint32_t)
{
    if (count != 0)
        fb_fill_4(st, 0);
}
void fb_fill_span_8(rdp_state& st, uint32_t p, uint32_t count, uint32_t step) { fill_span<fill_8>(st, p, count, step); }
void fb_fill_span_16(rdp_state& st, uint32_t p, uint32_t count, uint32_t step)
{
    // A span that lies inside RDRAM without wrapping: the views and both halves
    // of the fill word are taken once, not per pixel.
    const uint32_t start = (st.regs.fb_address >> 1) + p;
    const uint32_t lowest = step == 1 ? start : start - (count - 1);
    const uint32_t highest = step == 1 ? start + (count - 1) : start;
    if (count == 0 || !g_rdram.rdram_halfwords || lowest > highest || highest > g_rdram.halfword_limit ||
        highest > rdram_halfword_mask) {
        fill_span<fill_16>(st, p, count, step);
        return;
    }
    uint16_t* const halfwords = g_rdram.rdram_halfwords;
    uint32_t* const words = g_rdram.rdram_words;
    uint8_t* const hidden = g_rdram.rdram_hidden;
    const uint32_t fill = st.regs.fill_color;
    const uint16_t value[2] = {static_cast<uint16_t>(fill >> 16), static_cast<uint16_t>(fill)};
    const uint8_t bits[2] = {static_cast<uint8_t>((value[0] & 1) ? 3 : 0), static_cast<uint8_t>((value[1] & 1) ? 3 : 0)};
    // Every pixel takes the half of the fill word its parity picks, whichever
    // way the span runs: the whole words between the ends are the fill word.
    uint32_t i = lowest;
    if (i & 1) {
        rdram_shared_store(halfwords[i ^ 1], value[1]);
        i++;
    }
    // Whole words up to a doubleword, doublewords (where the memory the views
    // share is 8-byte aligned), then the words and the halfword left.
    const bool wide = (reinterpret_cast<uintptr_t>(words) & 7) == 0 && (reinterpret_cast<uintptr_t>(hidden) & 3) == 0;
    for (; (i & 3) != 0 && i + 1 <= highest; i += 2)
        rdram_shared_store(words[i >> 1], fill);
    uint64_t* const doublewords = reinterpret_cast<uint64_t*>(words);
    const uint64_t fill2 = uint64_t(fill) | (uint64_t(fill) << 32);
    for (; wide && i + 3 <= highest; i += 4)
        rdram_shared_store(doublewords[i >> 2], fill2);
    for (; i + 1 <= highest; i += 2)
        rdram_shared_store(words[i >> 1], fill);
    if (i == highest)
        rdram_shared_store(halfwords[i ^ 1], value[0]);
    // The hidden bits likewise, four at a time in between.
    uint32_t h = lowest;
    for (; (h & 3) != 0 && h <= highest; h++)
        rdram_shared_store(hidden[h], bits[h & 1]);
    uint32_t* const hidden4 = reinterpret_cast<uint32_t*>(hidden);
    const uint32_t bits4 = (uint32_t(bits[0]) | (uint32_t(bits[1]) << 8)) * 0x10001u;
    for (; wide && h + 3 <= highest; h += 4)
        rdram_shared_store(hidden4[h >> 2], bits4);
    for (; h <= highest; h++)
        rdram_shared_store(hidden[h], bits[h & 1]);
}
void fb_fill_span_32(rdp_state& st, uint32_t p, uint32_t count, uint32_t step) { fill_span<fill_32>(st, p, count, step); }

void fb_read_4(rdp_state& st, uint32_t p, uint32_t* m) { read_4<&pixel_values::memory_color>(st, p, m); }
void fb_read_8(rdp_state& st, uint32_t p, uint32_t* m) { read_8<&pixel_values::memory_color>(st, p, m); }
void fb_read_16(rdp_state& st, uint32_t p, uint32_t* m) { read_16<&pixel_values::memory_color>(st, p, m); }
void fb_read_32(rdp_state& st, uint32_t p, uint32_t* m) { read_32<&pixel_values::memory_color>(st, p, m); }
void fb_read_pre_4(rdp_state& st, uint32_t p, uint32_t* m) { read_4<&pixel_values::pre_memory_color>(st, p, m); }
void fb_read_pre_8(rdp_state& st, uint32_t p, uint32_t* m) { read_8<&pixel_values::pre_memory_color>(st, p, m); }
void fb_read_pre_16(rdp_state& st, uint32_t p, uint32_t* m) { read_16<&pixel_values::pre_memory_color>(st, p, m); }
void fb_read_pre_32(rdp_state& st, uint32_t p, uint32_t* m) { read_32<&pixel_values::pre_memory_color>(st, p, m); }
