#include "rdp/raster/copy_renderer.h"

#include "plugin/rdram.h"
#include "rdp/intake.h"
#include "rdp/pipeline/dither.h"
#include "rdp/rdp_state.h"
#include "rdp/texture/tex_coords.h"
#include "rdp/texture/texel_fetch.h"
#include "rdp/texture/texture_tables.h"

namespace {

inline int32_t add32(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}

inline int32_t neg32(int32_t a)
{
    return int32_t(0u - uint32_t(a));
}

inline int32_t sext17(int32_t c)
{
    return ((c & 0x1ffff) ^ 0x10000) - 0x10000;
}

inline int32_t copy_lod_magnitude(int32_t a, int32_t b)
{
    int32_t d = sext17(b) - sext17(a);
    return d >= 0 ? d : (~d) & 0x1ffff;
}

// Copy mode's level-of-detail tile choice, from the next two steps' coordinates.
int32_t copy_lod_tile(const rdp_state& st, int32_t s, int32_t t, int32_t w, int32_t ds, int32_t dt, int32_t dw,
                      int32_t tilenum)
{
    const tex_divide_fn_t divide = st.tex.tex_divide_fn;
    int32_t s1 = add32(s, ds), t1 = add32(t, dt), w1 = add32(w, dw);
    tex_coords17 c1 = divide(s1 >> 16, t1 >> 16, w1 >> 16);
    tex_coords17 c2 = divide(add32(s1, ds) >> 16, add32(t1, dt) >> 16, add32(w1, dw) >> 16);
    const int32_t max_level = st.raster.max_level;
    int32_t level;
    bool magnified = false;
    bool overflow = ((c1.s | c1.t | c2.s | c2.t) & 0x60000) != 0;
    int32_t lod_c = 0;
    if (!overflow) {
        int32_t dx = copy_lod_magnitude(c1.s, c2.s), dy = copy_lod_magnitude(c1.t, c2.t);
        int32_t lod = dx > dy ? dx : dy;
        lod_c = (lod & 0x7fff) | ((lod & 0x1c000) ? 0x4000 : 0);
    }
    if (overflow || (lod_c & 0x4000)) {
        level = max_level;
    } else if (lod_c < 32) {
        level = 0;
        magnified = true;
    } else {
        int32_t l = lod_log2_table[(lod_c >> 5) & 0xff];
        level = (max_level != 0 && (lod_c & 0x6000) == 0 && l < max_level) ? l : max_level;
    }
    return (tilenum + level + ((st.modes.detail_tex_en && !magnified) ? 1 : 0)) & 7;
}

inline uint32_t rotr8(uint32_t v, int n)
{
    return ((v >> n) | (v << (8 - n))) & 0xff;
}

// Writes the first n bytes of q (most significant first) that the mask lets
// through, from addr on in steps of xinc, with the hidden bits of odd bytes.
void copy_bytes(uint64_t q, uint32_t mask, int32_t addr, int32_t xinc, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        if (!(mask & (0x80u >> i)))
            continue;
        const uint32_t a = uint32_t(addr + i * xinc) & rdram_byte_mask;
        const uint8_t byte = uint8_t(q >> (8 * (7 - i)));
        rdram_write8(a, byte);
        if (a & 1)
            rdram_write_hidden(a >> 1, (byte & 1) ? 3 : 0);
    }
}

// Stores the four 16-bit pixels of q (the first most significant) that the
// mask lets through at halfwords h0.. inside RDRAM, each with the hidden bits
// of its low byte.
inline void store_step16(uint64_t q, uint32_t mask, uint32_t h0)
{
    uint16_t* const halfwords = g_rdram.rdram_halfwords;
    uint8_t* const hidden = g_rdram.rdram_hidden;
    for (uint32_t k = 0; k < 4; k++) {
        if (!(mask & (0xc0u >> (2 * k))))
            continue;
        const uint16_t h = uint16_t(q >> (48 - 16 * k));
        rdram_shared_store(halfwords[(h0 + k) ^ 1], h);
        rdram_shared_store(hidden[h0 + k], uint8_t((h & 1) ? 3 : 0));
    }
}

} // namespace

void render_spans_copy(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tilenum, int32_t flip)
{
    const render_regs& regs = st.regs;
    const int32_t fb_size = int32_t(regs.fb_size);
    // Hardware quirk: copy mode into a 32-bit image hangs the RDP.
    if (fb_size == 3) {
        rdp_mark_crashed();
        return;
    }

    const primitive_deltas& pd = st.raster.deltas;
    const int32_t xinc = flip ? 1 : -1;
    const int32_t ds = flip ? pd.dsdx : neg32(pd.dsdx);
    const int32_t dt = flip ? pd.dtdx : neg32(pd.dtdx);
    const int32_t dw = flip ? pd.dwdx : neg32(pd.dwdx);
    const int32_t pixels_per_step = fb_size == 2 ? 4 : 8;
    const int32_t byte_step = flip ? 8 : -8;
    const int32_t bytes_per_pixel = fb_size == 2 ? 2 : 1;
    const int32_t fb_width = int32_t(regs.fb_width);
    const int32_t fb_address = int32_t(regs.fb_address);
    const tex_divide_fn_t divide = st.tex.tex_divide_fn;
    const bool lod_en = st.modes.tex_lod_en != 0;
    const bool alpha_compare = st.modes.alpha_compare_en != 0;
    const bool dither_alpha = st.modes.dither_alpha_en != 0;
    // The usual case, a 16-bit tile without LOD or perspective, has its fetch
    // expanded here; the plain divide and the saturation then leave the
    // coordinates' integer halfwords as they are.
    const copy16_fetch fetch16{st.tex, st.tex.tiles[tilenum & 7]};
    const bool plain16 = fb_size != 0 && !lod_en && divide == tex_divide_plain &&
                         copy16_fetch::applies(st.tex, st.modes.en_tlut, tilenum);

    if (start_line < 0)
        start_line = 0;
    if (end_line > span_table_lines - 1)
        end_line = span_table_lines - 1;

    for (int32_t y = start_line; y <= end_line; y++) {
        const span& sp = st.raster.span_table[y];
        if (!sp.valid)
            continue;
        int32_t p_start = y * fb_width + sp.xstart;
        int32_t p_end = y * fb_width + sp.xend;
        if (fb_size == 1 || fb_size == 2) {
            p_start = (p_start << fb_size) >> 1;
            p_end = (p_end << fb_size) >> 1;
        }
        int32_t addr = fb_address + p_start;
        const int32_t end_addr = fb_address + p_end;
        const int32_t length = flip ? sp.xend - sp.xstart : sp.xstart - sp.xend;
        if (length < 0)
            continue;
        st.counters.copy_pixels += static_cast<uint64_t>(length) + 1;

        int32_t s = sp.s, t = sp.t, w = sp.w;
        int32_t remaining = end_addr - addr + bytes_per_pixel;
        int32_t j = 0;
        if (plain16 && fb_size == 2 && flip && !alpha_compare && (addr & 1) == 0 && addr >= 0 &&
            g_rdram.rdram_halfwords && uint32_t(end_addr) + 1 <= g_rdram.byte_limit) {
            // The whole groups of a line drawn left to right inside RDRAM with
            // every pixel written: four halfwords each, with the hidden bits of
            // their low bytes.
            for (; j <= length && remaining >= 8; j += 4) {
                const copy_texels tx = fetch16.at(int16_t(s >> 16), int16_t(t >> 16));
                store_step16((uint64_t(tx.high) << 32) | tx.low, 0xff, uint32_t(addr) >> 1);
                s = add32(s, ds);
                t = add32(t, dt);
                w = add32(w, dw);
                addr += 8;
                remaining -= 8;
            }
        }
        for (; j <= length; j += pixels_per_step) {
            uint64_t q = 0;
            if (plain16) {
                const copy_texels tx = fetch16.at(int16_t(s >> 16), int16_t(t >> 16));
                q = (uint64_t(tx.high) << 32) | tx.low;
            } else {
                tex_coords17 c = divide(s >> 16, t >> 16, w >> 16);
                const int32_t ss = tex_coord_saturate(c.s), stc = tex_coord_saturate(c.t);
                const int32_t tile_used = lod_en ? copy_lod_tile(st, s, t, w, ds, dt, dw, tilenum) : tilenum;
                if (fb_size != 0) {
                    copy_texels tx = fetch_texels_copy(st, ss, stc, tile_used);
                    q = (uint64_t(tx.high) << 32) | tx.low;
                }
            }

            uint32_t mask = 0xff;
            if (alpha_compare) {
                if (fb_size == 2) {
                    mask = ((q >> 48) & 1 ? 0xc0 : 0) | ((q >> 32) & 1 ? 0x30 : 0) | ((q >> 16) & 1 ? 0x0c : 0) |
                           (q & 1 ? 0x03 : 0);
                } else if (fb_size == 1) {
                    uint32_t th = uint32_t(regs.blend_color.a) & 0xff;
                    uint32_t th1 = th, th2 = th, th3 = th;
                    if (dither_alpha) {
                        th = uint32_t(random_next(st)) & 0xff;
                        th1 = rotr8(th, 2);
                        th2 = rotr8(th, 4);
                        th3 = rotr8(th, 6);
                    }
                    // Hardware quirk: the thresholds test the bytes of the low word.
                    mask = (((q >> 24) & 0xff) >= th ? 0xc0 : 0) | (((q >> 16) & 0xff) >= th1 ? 0x30 : 0) |
                           (((q >> 8) & 0xff) >= th2 ? 0x0c : 0) | ((q & 0xff) >= th3 ? 0x03 : 0);
                } else {
                    mask = 0;
                }
            }

            int32_t n = flip ? remaining : addr - end_addr + bytes_per_pixel;
            if (n > 8)
                n = 8;
            if (fb_size == 2 && flip && n == 8 && (addr & 1) == 0 && addr >= 0 && g_rdram.rdram_halfwords &&
                uint32_t(addr) + 7 <= g_rdram.byte_limit) {
                // Four whole 16-bit pixels left to right inside RDRAM: each pair of
                // bytes is one halfword.
                store_step16(q, mask, uint32_t(addr) >> 1);
            } else {
                copy_bytes(q, mask, addr, xinc, n);
            }

            s = add32(s, ds);
            t = add32(t, dt);
            w = add32(w, dw);
            addr += byte_step;
            remaining -= 8;
        }
    }
}
