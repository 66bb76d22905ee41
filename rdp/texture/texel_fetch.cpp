/*
 * Reads texels out of TMEM and returns them as colours, or in copy mode as packed bits. The colour
 * fetches pick a tile with the low three bits of tilenum and switch once on its fetch_kind or
 * tlut_kind to a template whose rule is fixed at compile time. The quad forms run the same
 * per-texel template four times, so they agree with the single fetches. Palette fetches take two
 * steps: an index from the lower half of TMEM, then an entry from the upper half. The copy fetch
 * goes its own way: it works from the tile's format and size and models reads through four 16-bit
 * banks.
 */
#include "rdp/texture/texel_fetch.h"

#include "plugin/messages.h"
#include "rdp/rdp_state.h"
#include "rdp/texture/texture_tables.h"
#include "rdp/texture/tmem.h"

namespace {

using namespace texel_addressing;

inline color grey(int32_t v)
{
    return {v, v, v, v};
}

inline color from_rgba16(uint32_t h) { return texel_from_rgba16(h); }

inline color from_ia16(uint32_t h)
{
    int32_t i = int32_t(h >> 8);
    return {i, i, i, int32_t(h & 0xff)};
}

inline int32_t ia4_intensity(uint32_t n)
{
    // The top three bits are the intensity, repeated to fill eight bits so that 0 stays 0 and 7
    // becomes 255. For n = 0xb, i is 5 and the result is 160 | 20 | 2 = 182.
    int32_t i = int32_t(n >> 1) & 7;
    return (i << 5) | (i << 2) | (i >> 1);
}

// The direct texel rules, grouped.
enum direct_rule {
    rule_i4,     // RGBA 4-bit, I 4-bit
    rule_i8,     // RGBA 8-bit, CI 8-bit, I 8-bit
    rule_rgba16,
    rule_rgba32,
    rule_yuv_small, // YUV 4- and 8-bit
    rule_yuv,       // YUV 16- and 32-bit
    rule_ci4,
    rule_ia4,
    rule_ia8,
    rule_ia16,
    rule_h16, // CI 16/32-bit, IA 32-bit, I 16/32-bit
};

template <direct_rule R>
inline color direct_texel(const texture_state& tx, const tile& tl, int32_t s, int32_t t)
{
    const texel_row r = row_of(tl, t);
    if constexpr (R == rule_i4) {
        // Multiplying by 17 repeats the nibble in both halves of the byte: 0xa gives 0xaa, and 0xf
        // reaches the full 255.
        return grey(int32_t(nibble_of(tmem_read8(tx, byte4_address(r, s, 0xfff)), s)) * 17);
    } else if constexpr (R == rule_i8) {
        return grey(int32_t(tmem_read8(tx, byte8_address(r, s, 0xfff))));
    } else if constexpr (R == rule_rgba16) {
        return from_rgba16(texel_rgba16_raw(tx, tl, s, t));
    } else if constexpr (R == rule_rgba32) {
        // A 32-bit texel is split over TMEM: red and green lie in the lower half, blue and alpha
        // 1024 halfwords further on. The 0x3ff mask keeps i below 1024, so that the second read
        // stays inside the 2048 halfwords.
        uint32_t i = half16_address(r, s, 0x3ff);
        uint32_t lo = tmem_read16(tx, i), hi = tmem_read16(tx, i + 1024);
        return {int32_t(lo >> 8), int32_t(lo & 0xff), int32_t(hi >> 8), int32_t(hi & 0xff)};
    } else if constexpr (R == rule_yuv_small) {
        int32_t v = int32_t(tmem_read8(tx, byte8_address(r, s, 0x7ff)));
        return {v - 128, v - 128, v, v};
    } else if constexpr (R == rule_yuv) {
        // Luma has one byte per column in the upper 2048 bytes, while chroma comes from the lower
        // half.
        int32_t y = int32_t(tmem_read8(tx, byte8_address(r, s, 0x7ff) + 2048));
        // Two neighbouring columns share one chroma halfword, because the shift drops the low bit
        // of s: columns 6 and 7 both read halfword 3 of the row.
        uint32_t uv = tmem_read16(tx, (uint32_t((r.tb * 8 + s) >> 1) & 0x3ff) ^ r.xor_half);
        return {int32_t(uv >> 8) - 128, int32_t(uv & 0xff) - 128, y, y};
    } else if constexpr (R == rule_ci4) {
        // No palette lookup happens here; the index itself becomes the grey level. Palette 3 with
        // nibble 5 gives 0x35, that is 53.
        return grey((tl.palette << 4) | int32_t(nibble_of(tmem_read8(tx, byte4_address(r, s, 0xfff)), s)));
    } else if constexpr (R == rule_ia4) {
        uint32_t n = nibble_of(tmem_read8(tx, byte4_address(r, s, 0xfff)), s);
        int32_t i = ia4_intensity(n);
        return {i, i, i, (n & 1) ? 255 : 0};
    } else if constexpr (R == rule_ia8) {
        uint32_t b = tmem_read8(tx, byte8_address(r, s, 0xfff));
        int32_t i = int32_t(b >> 4) * 17;
        return {i, i, i, int32_t(b & 0xf) * 17};
    } else if constexpr (R == rule_ia16) {
        return from_ia16(tmem_read16(tx, half16_address(r, s, 0x7ff)));
    } else {
        uint32_t h = tmem_read16(tx, half16_address(r, s, 0x7ff));
        // Bit 0 of the halfword serves twice, as the low bit of green and as the alpha switch.
        return {int32_t(h >> 8), int32_t(h & 0xff), int32_t(h >> 8), (h & 1) ? 255 : 0};
    }
}

template <direct_rule R>
inline void direct_quad(const texture_state& tx, const tile& tl, color& c00, color& c10, color& c01, color& c11,
                        int32_t s0, int32_t s1, int32_t t0, int32_t t1)
{
    c00 = direct_texel<R>(tx, tl, s0, t0);
    c10 = direct_texel<R>(tx, tl, s1, t0);
    c01 = direct_texel<R>(tx, tl, s0, t1);
    c11 = direct_texel<R>(tx, tl, s1, t1);
}

// The palette index rules, grouped.
enum index_rule {
    index_nibble4, // 4-bit CI, IA, I
    index_nibble8, // 4-bit of formats 1 and 5: the nibble from the 8-bit address
    index_byte8,   // 8-bit of every format; 16/32-bit of formats 1 and 5
    index_high16,  // 16/32-bit CI, IA, I: the high byte of the halfword
};

template <index_rule R>
inline uint32_t palette_index(const texture_state& tx, const tile& tl, int32_t s, int32_t t)
{
    // The masks below are half as wide as those in direct_texel, so indices come from the lower
    // half of TMEM alone and never from the entries stored above it.
    const texel_row r = row_of(tl, t);
    if constexpr (R == index_nibble4)
        return (uint32_t(tl.palette) << 4) | nibble_of(tmem_read8(tx, byte4_address(r, s, 0x7ff)), s);
    else if constexpr (R == index_nibble8)
        return (uint32_t(tl.palette) << 4) | nibble_of(tmem_read8(tx, byte8_address(r, s, 0x7ff)), s);
    else if constexpr (R == index_byte8)
        return tmem_read8(tx, byte8_address(r, s, 0x7ff));
    else
        return tmem_read16(tx, half16_address(r, s, 0x3ff)) >> 8;
}

// Entry e is the first of the four copies at halfword 1024 + 4 * index.
inline color palette_entry(const texture_state& tx, int32_t ia_palette, uint32_t index)
{
    // Masking the index to eight bits keeps the highest entry at halfword 1024 + 4 * 255 = 2044,
    // inside TMEM.
    uint32_t e = tmem_read16(tx, 1024 + 4 * (index & 0xff));
    return ia_palette ? from_ia16(e) : from_rgba16(e);
}

template <index_rule R>
inline void palette_quad(const texture_state& tx, int32_t ia, const tile& tl, color& c00, color& c10, color& c01,
                         color& c11, int32_t s0, int32_t s1, int32_t t0, int32_t t1)
{
    c00 = palette_entry(tx, ia, palette_index<R>(tx, tl, s0, t0));
    c10 = palette_entry(tx, ia, palette_index<R>(tx, tl, s1, t0));
    c01 = palette_entry(tx, ia, palette_index<R>(tx, tl, s0, t1));
    c11 = palette_entry(tx, ia, palette_index<R>(tx, tl, s1, t1));
}

// The [[noreturn]] promise rests on msg_error not coming back; the callers have no path that sets
// their outputs after this call.
[[noreturn]] void unknown_format(bool quadro, const tile& tl, int32_t tilenum)
{
    if (quadro)
        msg_error("fetch_texel_quadro: unknown texture format %d, size %d, tilenum %d\n", tl.format, tl.size, tilenum);
    msg_error("fetch_texel: unknown texture format %d, size %d, tilenum %d\n", tl.format, tl.size, tilenum);
}

} // namespace

void fetch_texel(const rdp_state& st, color& out, int32_t s, int32_t t, int32_t tilenum)
{
    const texture_state& tx = st.tex;
    const tile& tl = tx.tiles[tilenum & 7];
    // The case numbers follow format * 4 + size: IA 8-bit is format 3, size 1, hence 13. Kinds 0
    // to 19 are all covered, and anything else ends in unknown_format. A regrouping here must be
    // made in fetch_texel_quadro as well, or single and quad fetches would differ.
    switch (tl.fetch_kind) {
    case 0: case 16: out = direct_texel<rule_i4>(tx, tl, s, t); break;
    case 1: case 9: case 17: out = direct_texel<rule_i8>(tx, tl, s, t); break;
    case 2: out = direct_texel<rule_rgba16>(tx, tl, s, t); break;
    case 3: out = direct_texel<rule_rgba32>(tx, tl, s, t); break;
    case 4: case 5: out = direct_texel<rule_yuv_small>(tx, tl, s, t); break;
    case 6: case 7: out = direct_texel<rule_yuv>(tx, tl, s, t); break;
    case 8: out = direct_texel<rule_ci4>(tx, tl, s, t); break;
    case 12: out = direct_texel<rule_ia4>(tx, tl, s, t); break;
    case 13: out = direct_texel<rule_ia8>(tx, tl, s, t); break;
    case 14: out = direct_texel<rule_ia16>(tx, tl, s, t); break;
    case 10: case 11: case 15: case 18: case 19: out = direct_texel<rule_h16>(tx, tl, s, t); break;
    default: unknown_format(false, tl, tilenum & 7);
    }
}

void fetch_texel_quadro(const rdp_state& st, color& c00, color& c10, color& c01, color& c11, int32_t s0, int32_t s1,
                        int32_t t0, int32_t t1, int32_t tilenum)
{
    const texture_state& tx = st.tex;
    const tile& tl = tx.tiles[tilenum & 7];
    switch (tl.fetch_kind) {
    case 0: case 16: direct_quad<rule_i4>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 1: case 9: case 17: direct_quad<rule_i8>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 2: direct_quad<rule_rgba16>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 3: direct_quad<rule_rgba32>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 4: case 5: direct_quad<rule_yuv_small>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 6: case 7: direct_quad<rule_yuv>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 8: direct_quad<rule_ci4>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 12: direct_quad<rule_ia4>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 13: direct_quad<rule_ia8>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 14: direct_quad<rule_ia16>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 10: case 11: case 15: case 18: case 19:
        direct_quad<rule_h16>(tx, tl, c00, c10, c01, c11, s0, s1, t0, t1);
        break;
    default: unknown_format(true, tl, tilenum & 7);
    }
}

void fetch_texel_entlut(const rdp_state& st, color& out, int32_t s, int32_t t, int32_t tilenum)
{
    const texture_state& tx = st.tex;
    const tile& tl = tx.tiles[tilenum & 7];
    const int32_t ia = st.modes.tlut_type;
    uint32_t index;
    switch (tl.tlut_kind) {
    case 0: case 1: case 2: index = palette_index<index_nibble4>(tx, tl, s, t); break;
    case 3: index = palette_index<index_nibble8>(tx, tl, s, t); break;
    case 4: case 5: case 6: case 7: case 11: case 15: index = palette_index<index_byte8>(tx, tl, s, t); break;
    // Taking every remaining kind here means index is set on each path; unlike the direct fetches,
    // the palette ones have no fatal case.
    default: index = palette_index<index_high16>(tx, tl, s, t); break;
    }
    out = palette_entry(tx, ia, index);
}

void fetch_texel_entlut_quadro(const rdp_state& st, color& c00, color& c10, color& c01, color& c11, int32_t s0,
                               int32_t s1, int32_t t0, int32_t t1, int32_t tilenum)
{
    const texture_state& tx = st.tex;
    const tile& tl = tx.tiles[tilenum & 7];
    const int32_t ia = st.modes.tlut_type;
    switch (tl.tlut_kind) {
    case 0: case 1: case 2: palette_quad<index_nibble4>(tx, ia, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 3: palette_quad<index_nibble8>(tx, ia, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    case 4: case 5: case 6: case 7: case 11: case 15:
        palette_quad<index_byte8>(tx, ia, tl, c00, c10, c01, c11, s0, s1, t0, t1);
        break;
    default: palette_quad<index_high16>(tx, ia, tl, c00, c10, c01, c11, s0, s1, t0, t1); break;
    }
}

copy_texels fetch_texels_copy(const rdp_state& st, int32_t s, int32_t t, int32_t tilenum)
{
    using namespace copy_fetch_detail;
    const texture_state& tx = st.tex;
    const tile& tl = tx.tiles[tilenum & 7];
    const int32_t en_tlut = st.modes.en_tlut;
    // With the palette on, what gets packed are 16-bit entries whatever the tile's own size, so
    // the output is laid out as for 16-bit texels. Addressing and index extraction below still use
    // tl.size.
    const int32_t size = en_tlut ? 2 : tl.size;
    const int32_t format = en_tlut ? (st.modes.tlut_type ? 3 : 0) : tl.format;

    const copy_position position = copy_position_of(tl, s, t);
    int32_t sk[4] = {position.columns[0], position.columns[1], position.columns[2], position.columns[3]};
    const int32_t T = position.row;

    // Nibble addresses within TMEM, by the tile's own size and format.
    const int32_t yuv = tl.format == 1;
    // Nibbles per column: 1 for 4-bit texels, 2 for 8-bit and for YUV of any size, 4 for the rest.
    // A 32-bit texel also counts 4, as it takes one halfword in each half of TMEM.
    const int32_t scale = (tl.size == 1 || yuv) ? 2 : (tl.size >= 2 ? 4 : 1);
    for (int32_t& v : sk)
        v = (v * scale) & 0x1fff;
    // Row start in nibbles, 16 to a 64-bit word. The row offset wraps at 512 words before tmem is
    // added; the sums below then wrap at 13 bits, the 8192 nibbles of TMEM.
    const int32_t B = 16 * (((tl.line * T) & 0x1ff) + tl.tmem);
    // Entries 0, 2, 3 and 5 are the four columns. Entries 1 and 4 stand in for 2 and 5 in the
    // lower-half reads, and differ from them only for YUV.
    uint32_t a[6];
    a[0] = uint32_t(sk[0] + B) & 0x1fff;
    a[2] = uint32_t(sk[1] + B) & 0x1fff;
    a[3] = uint32_t(sk[2] + B) & 0x1fff;
    a[5] = uint32_t(sk[3] + B) & 0x1fff;
    if (yuv) {
        // For YUV the second address moves twice the column distance. With columns 0 to 3 and B =
        // 0, sk is 0, 2, 4, 6, so a[1] is 4 where a[2] is 2, and a[4] is 4 - 0 + 6 = 10.
        a[1] = uint32_t(int32_t(a[0]) + 2 * (sk[1] - sk[0])) & 0x1fff;
        a[4] = uint32_t(int32_t(a[1]) - sk[0] + sk[3]) & 0x1fff;
    } else {
        a[1] = a[2];
        a[4] = a[5];
    }
    // Odd rows have the 32-bit halves of each 64-bit word exchanged. Bit 3 of a nibble address is
    // the same exchange as xor_byte and xor_half make in the other fetches, and it must be done
    // before the addresses are split up.
    if (T & 1)
        for (uint32_t& v : a)
            v ^= 8;
    uint32_t hk[6], pk[6], wk[6];
    for (int k = 0; k < 6; k++) {
        // Splits each address into the half of TMEM, the bank (which halfword of the 64-bit word)
        // and the halfword within the half. Address 0x1236 gives half 1, bank 1 and halfword 0x8d.
        hk[k] = (a[k] >> 12) & 1;
        pk[k] = (a[k] & 0xf) >> 2;
        wk[k] = (a[k] >> 2) & 0x3ff;
    }

    // A 16-bit tile (no palette, not YUV): a texel's bank is the low two bits of
    // its column, and the four columns (consecutive, or wrapped or mirrored by
    // the mask) are either equal or apart in those bits. So every bank's slot is
    // the word of each texel in it, and each texel is read where it lies.
    if (size == 2 && !en_tlut && !yuv) {
        auto texel = [&](int k) { return tmem_read16(tx, (hk[k] << 10) + wk[k]); };
        return {(texel(0) << 16) | texel(2), (texel(3) << 16) | texel(5)};
    }

    // The four TMEM banks: slot N is addressed by the first texel that falls into bank N.
    auto bank_slots = [&](const int (&order)[4], uint32_t (&slot)[4]) {
        bool taken[4] = {false, false, false, false};
        for (int n = 0; n < 4; n++)
            slot[n] = 0;
        // The first texel in order claims a bank, and a later one in the same bank gets the first
        // one's halfword even if its own address differs. The order lists therefore affect the
        // result. Unclaimed banks keep slot 0; they are read too, but no texel picks their value.
        for (int k : order)
            if (!taken[pk[k]]) {
                taken[pk[k]] = true;
                slot[pk[k]] = wk[k];
            }
    };

    static constexpr int low_order[4] = {0, 1, 3, 4};
    uint32_t lslot[4];
    bank_slots(low_order, lslot);
    uint32_t lread[4];
    for (int n = 0; n < 4; n++)
        lread[n] = tmem_read16(tx, lslot[n]);
    uint32_t lo[4];
    for (int k = 0; k < 4; k++)
        lo[k] = lread[pk[low_order[k]]];

    uint32_t v[4];
    if (en_tlut) {
        for (int k = 0; k < 4; k++) {
            uint32_t ak = a[low_order[k]];
            uint32_t index;
            if (tl.size == 0)
                index = (uint32_t(tl.palette) << 4) | ((lo[k] >> (12 - 4 * (ak & 3))) & 0xf);
            else
                index = (ak & 2) ? (lo[k] & 0xff) : (lo[k] >> 8);
            // Each of the four texels reads its own copy of the entry, whereas palette_entry takes
            // the first. Palette 2 with nibble 7 is index 39, so texel 1 reads halfword 1024 + 156
            // + 1 = 1181.
            v[k] = tmem_read16(tx, 1024 + 4 * index + uint32_t(k));
        }
    } else if (yuv || (tl.format == 0 && tl.size == 3)) {
        for (int k = 0; k < 4; k++)
            v[k] = lo[k];
    } else {
        static constexpr int up_order[4] = {0, 2, 3, 5};
        uint32_t uslot[4];
        bank_slots(up_order, uslot);
        uint32_t uread[4];
        for (int n = 0; n < 4; n++)
            uread[n] = tmem_read16(tx, 1024 + uslot[n]);
        for (int k = 0; k < 4; k++)
            v[k] = hk[low_order[k]] ? uread[pk[up_order[k]]] : lo[k];
    }

    copy_texels out;
    // This is filled for every size; for sizes other than 2 it holds the whole halfwords that the
    // last two texels were taken from, and the packed bytes go in high.
    out.low = (v[2] << 16) | v[3];
    if (size == 2) {
        out.high = (v[0] << 16) | v[1];
        return out;
    }
    uint32_t c[4];
    for (int k = 0; k < 4; k++) {
        uint32_t q = a[low_order[k]] & 3;
        uint32_t h = v[k];
        if (size == 1) {
            uint32_t b = (q & 2) ? (h & 0xff) : (h >> 8);
            // IA 8-bit keeps only its intensity nibble, widened to a byte, and drops alpha: 0xa7
            // becomes 0xaa.
            c[k] = format == 3 ? (b >> 4) * 17 : b;
        } else if (size == 3) {
            c[k] = h >> 8;
        } else {
            uint32_t n = (h >> (12 - 4 * q)) & 0xf;
            if (format == 2)
                c[k] = ((uint32_t(tl.palette) << 4) | n) & 0xff;
            else if (format == 3)
                c[k] = uint32_t(ia4_intensity(n));
            else
                c[k] = n * 17;
        }
    }
    out.high = (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
    return out;
}
