#include "rdp/texture/loads.h"

#include "plugin/rdram.h"
#include "rdp/intake.h"
#include "rdp/rdp_hooks.h"
#include "rdp/raster/draw_order.h"
#include "rdp/rdp_state.h"
#include "rdp/texture/texture_commands.h"
#include "rdp/texture/shared_loads.h"
#include "rdp/texture/tiles.h"
#include "rdp/texture/tmem.h"

#include <atomic>
#include <cstring>

namespace {

enum dest_class { dest_general, dest_rgba32, dest_yuv };

dest_class destination_class(const tile& t)
{
    if (t.format == 1)
        return dest_yuv;
    if (t.format == 0 && t.size == 3)
        return dest_rgba32;
    return dest_general;
}

int32_t sext12(int32_t v)
{
    return (v & 0x800) ? (v & 0xfff) - 0x1000 : (v & 0xfff);
}

// The 8 bytes at a byte address (the first most significant), from the four
// RDRAM words around it; words past the end of RDRAM read as 0.
uint64_t read_group(int32_t address)
{
    uint32_t w = static_cast<uint32_t>(address >> 2) & ~1u;
    uint64_t hi, lo;
    if (g_rdram.rdram_words && w <= g_rdram.word_limit && g_rdram.word_limit - w >= 3) {
        // All four inside RDRAM (the limit lies below the mask): no test per word.
        const uint32_t* const words = g_rdram.rdram_words + w;
        hi = (uint64_t(rdram_shared_load(words[0])) << 32) | rdram_shared_load(words[1]);
        lo = (uint64_t(rdram_shared_load(words[2])) << 32) | rdram_shared_load(words[3]);
    } else {
        hi = (uint64_t(rdram_read32(w)) << 32) | rdram_read32(w + 1);
        lo = (uint64_t(rdram_read32(w + 2)) << 32) | rdram_read32(w + 3);
    }
    uint32_t off = static_cast<uint32_t>(address) & 7;
    return off ? (hi << (8 * off)) | (lo >> (64 - 8 * off)) : hi;
}

// Records for the trace the RDRAM words that a row's groups read: every group
// takes the 8 bytes from its address on, so the words from the row's first byte
// to the last group's eighth byte. (The row's length in texels is not a word
// count: it falls short where a group reaches past the row's last texel, and
// for 8- and 16-bit texels it overshoots, so that a row near the end of RDRAM
// would be refused as a whole.) Words past the end of RDRAM read as 0 and are
// left out; a range that runs past the top of the address space continues at
// word 0, as the reads do.
void trace_row(int32_t address, int32_t length, int32_t texels_per_group, int32_t bytes_per_group)
{
    if (length <= 0)
        return;
    const int32_t groups = (length + texels_per_group - 1) / texels_per_group;
    const int32_t last_byte = address + (groups - 1) * bytes_per_group + 7;
    uint32_t first = uint32_t(address >> 2) & rdram_word_mask;
    uint32_t count = uint32_t((last_byte >> 2) - (address >> 2)) + 1;
    while (count != 0) {
        const uint32_t room = rdram_word_mask + 1 - first;
        const uint32_t chunk = count < room ? count : room;
        if (first <= g_rdram.word_limit) {
            const uint32_t inside = g_rdram.word_limit - first + 1;
            g_rdp_hooks.trace_rdram(first, chunk < inside ? chunk : inside);
        }
        first = (first + chunk) & rdram_word_mask;
        count -= chunk;
    }
}

void write_group(texture_state& tx, dest_class cls, const tmem_slot_set& sl, int32_t st, uint64_t q)
{
    uint32_t q3 = uint32_t(q >> 48) & 0xffff, q2 = uint32_t(q >> 32) & 0xffff;
    uint32_t q1 = uint32_t(q >> 16) & 0xffff, q0 = uint32_t(q) & 0xffff;
    switch (cls) {
    case dest_general: {
        uint32_t base = sl.upper_half ? 1024 : 0;
        bool odd = st & 1;
        tmem_write16(tx, base + sl.idx[0], odd ? q1 : q3);
        tmem_write16(tx, base + sl.idx[1], odd ? q0 : q2);
        tmem_write16(tx, base + sl.idx[2], odd ? q3 : q1);
        tmem_write16(tx, base + sl.idx[3], odd ? q2 : q0);
        break;
    }
    case dest_rgba32: {
        // Red-green halves below, blue-alpha halves at the same index above.
        uint32_t p = sl.bit3_swap ? sl.idx[2] : sl.idx[0];
        uint32_t r = sl.bit3_swap ? sl.idx[3] : sl.idx[1];
        tmem_write16(tx, p, q3);
        tmem_write16(tx, r, q1);
        tmem_write16(tx, 1024 + p, q2);
        tmem_write16(tx, 1024 + r, q0);
        break;
    }
    case dest_yuv: {
        // Per texel pair U, Y0, V, Y1: chroma below, the two lumas above.
        uint32_t m[8];
        for (int i = 0; i < 8; i++)
            m[i] = uint32_t(q >> (56 - 8 * i)) & 0xff;
        uint32_t p = sl.bit3_swap ? sl.idx[2] : sl.idx[0];
        uint32_t r = sl.bit3_swap ? sl.idx[3] : sl.idx[1];
        tmem_write16(tx, p, m[0] << 8 | m[2]);
        tmem_write16(tx, r, m[4] << 8 | m[6]);
        tmem_write16(tx, 1024 + p, m[1] << 8 | m[3]);
        tmem_write16(tx, 1024 + r, m[5] << 8 | m[7]);
        break;
    }
    }
}

} // namespace

namespace {

// The first of a group's four TMEM halfwords (bit 1 cleared) from its
// halfword h within the row st of tile t.
inline int32_t group_start(int32_t h, int32_t st, const tile& t)
{
    const int32_t base = ((t.line * st) & 0x1ff) + t.tmem;
    return ((h & 0x7ff) + 4 * base) & 0x7fd;
}

inline tmem_slot_set slots_of(int32_t ss, int32_t st, const tile& t)
{
    tmem_slot_set r;
    int32_t h;
    if (t.size == 1 || t.format == 1)
        h = ss >> 1;
    else if (t.size == 0)
        h = ss >> 2;
    else
        h = ss;
    h &= 0x7ff;
    r.bit3_swap = ((h >> 1) ^ st) & 1;
    const int32_t a = group_start(h, st, t);
    r.upper_half = a >> 10;
    int32_t v[4] = {a, a + 1, a + 2, (a + 3) & 0x7ff};
    if (st & 1)
        for (int32_t& x : v)
            x ^= 2;
    for (int n = 0; n < 4; n++)
        r.idx[n] = 0;
    // Each of the four consecutive values lands in the slot of its two low bits;
    // visiting them in reverse makes the first match win.
    for (int k = 3; k >= 0; k--)
        r.idx[v[k] & 3] = v[k] & 0x3ff;
    return r;
}

} // namespace

tmem_slot_set tmem_slots(int32_t ss, int32_t st, const tile& t) { return slots_of(ss, st, t); }

load_params load_setup(rdp_state& st, load_kind kind, int32_t tile_index)
{
    const tile& t = st.tex.tiles[tile_index & 7];
    const int32_t size = st.tex.tex_image_size;
    load_params p{};
    p.tlut = kind == load_kind_tlut;
    p.s_start = uint32_t(8 * t.sl) << 16;
    p.t_start = uint32_t(8 * t.tl) << 16;
    if (kind == load_kind_block) {
        int32_t row = t.tl & 0x3ff;
        p.first_row = p.last_row = row;
        p.y_top = row * 4;
        p.y_bottom = row * 4 + 3;
        p.x_first = sext12(t.sl);
        p.x_last = t.sh;
        p.t_row_step = 0;
        p.ds = uint32_t(0x80 >> size) << 16;
        p.dt = uint32_t(t.th) << 8; // dxt
        p.shift = 3;
    } else {
        p.first_row = t.tl >> 2;
        p.last_row = t.th >> 2;
        p.y_top = t.tl;
        p.y_bottom = t.th | 3;
        p.x_first = t.sl >> 2;
        p.x_last = t.sh >> 2;
        p.t_row_step = uint32_t(32) << 16;
        p.ds = uint32_t(0x200 >> size) << 16;
        p.dt = 0;
        p.shift = kind == load_kind_tlut ? 3 : 5;
    }
    // The load walks its rows like a primitive and leaves its steps behind.
    st.raster.deltas.dsdx = int32_t(p.ds);
    st.raster.deltas.dtdx = int32_t(p.dt);
    st.raster.deltas.dwdx = 0;
    st.raster.max_level = 0;
    return p;
}

namespace {

// Texels and bytes per group of a load from an image of texel size `size`.
int32_t group_bytes(const load_params& p, int32_t size) { return (p.tlut && size == 2) ? 2 : 8; }
int32_t group_texels(const load_params& p, int32_t size) { return size == 1 ? 8 : size == 2 ? (p.tlut ? 1 : 4) : 2; }

// The texels a load copies from row r: none when no quarter row of it lies in
// the load's range.
int32_t row_length(const load_params& p, int32_t r)
{
    bool has_quarter = false;
    for (int32_t k = 4 * r; k < 4 * r + 4; k++)
        if (p.y_top <= k && k < p.y_bottom)
            has_quarter = true;
    const int32_t x_last = has_quarter ? p.x_last : 0;
    return (x_last - p.x_first + 1) & 0xfff;
}

uint64_t row_bytes(int32_t length, int32_t texels_per_group, int32_t bytes_per_group)
{
    return static_cast<uint64_t>((length + texels_per_group - 1) / texels_per_group - 1) * bytes_per_group + 8;
}

// The bytes a load reads, as load_rows counts them (worker 0 counts).
void count_load_bytes(rdp_state& st, const load_params& p)
{
    const int32_t size = st.tex.tex_image_size;
    for (int32_t r = p.first_row; r <= p.last_row; r++) {
        const int32_t length = row_length(p, r);
        if (length > 0)
            st.counters.load_bytes += row_bytes(length, group_texels(p, size), group_bytes(p, size));
    }
}

} // namespace

namespace {

// Whether 16-bit texels loaded into a 16-bit tile take their direct path.
std::atomic<bool> direct16{true};

// A group of four 16-bit texels into a 16-bit tile (not YUV) that starts a
// TMEM word, as slots_of and write_group place it: the word's four halfwords
// are texels 0..3 in an even row, and 2, 3, 0, 1 in an odd one (bit 1 of the
// halfword flipped). (16-bit loads step S by whole words from the tile's start,
// so their groups always start one.) Returns false, with nothing written, for
// a group that does not.
inline bool write_word16(texture_state& tx, const tile& t, int32_t ss, int32_t stc, uint64_t q)
{
    const uint32_t a = uint32_t(group_start(ss, stc, t));
    if (a & 3)
        return false;
    // In host order the halfwords are texels 1, 0, 3, 2, or in an odd row 3, 2, 1, 0.
    const uint64_t word = (stc & 1) ? q : (q << 32) | (q >> 32);
    std::memcpy(&tx.tmem[a], &word, sizeof word);
    tx.tmem_written |= uint64_t(1) << (a >> 5);
    tx.tmem_lanes_stale |= uint64_t(1) << (a >> 5);
    return true;
}

} // namespace

void load_rows_set_direct(bool on) { direct16.store(on, std::memory_order_relaxed); }

void load_rows(rdp_state& st, const load_params& p, int32_t tile_index)
{
    texture_state& tx = st.tex;
    const tile& t = tx.tiles[tile_index & 7];
    const int32_t size = tx.tex_image_size;
    const dest_class cls = destination_class(t);
    const bool texels16 = !p.tlut && size == 2 && t.size == 2 && cls == dest_general &&
                          direct16.load(std::memory_order_relaxed);
    const int32_t bytes_per_group = group_bytes(p, size);
    const int32_t texels_per_group = group_texels(p, size);
    const bool tracing = g_rdp_hooks.trace_rdram != nullptr;
    const int32_t tl8 = 8 * t.tl, sl8 = 8 * t.sl;

    uint32_t row_t = p.t_start;
    for (int32_t r = p.first_row; r <= p.last_row; r++, row_t += p.t_row_step) {
        const int32_t length = row_length(p, r);
        int32_t address = tx.tex_image_address + (((tx.tex_image_width * r + p.x_first) << size) >> 1);
        if (tracing)
            trace_row(address, length, texels_per_group, bytes_per_group);
        if (length > 0 && st.worker_id == 0)
            st.counters.load_bytes += row_bytes(length, texels_per_group, bytes_per_group);

        uint32_t s = p.s_start, tt = row_t;
        for (int32_t j = 0; j < length; j += texels_per_group) {
            int32_t ss = (int32_t(int16_t(s >> 16)) - sl8) >> p.shift;
            int32_t stc = (int32_t(int16_t(tt >> 16)) - tl8) >> p.shift;
            uint64_t q = read_group(address);
            if (!texels16 || !write_word16(tx, t, ss, stc, q)) {
                if (p.tlut && !(address & 1))
                    q = (q >> 48) * 0x0001000100010001ull;
                write_group(tx, cls, slots_of(ss, stc, t), stc, q);
            }
            s = (s + p.ds) & ~31u;
            tt = (tt + p.dt) & ~31u;
            address += bytes_per_group;
        }
    }
}

namespace {

void run_load(const uint32_t* w, load_kind kind)
{
    rdp_state& st = rdp_current();
    int32_t tile_index = (w[1] >> 24) & 7;
    tile& t = st.tex.tiles[tile_index];
    // Load_Block's dxt sits where the others carry th.
    tile_set_size(t, (w[0] >> 12) & 0xfff, w[0] & 0xfff, (w[1] >> 12) & 0xfff, w[1] & 0xfff);

    load_params p = load_setup(st, kind, tile_index);
    // Hardware quirk: a palette load over more than one row, or any load from a
    // 4-bit image, hangs the RDP.
    if (p.tlut && p.last_row > p.first_row) {
        rdp_mark_crashed();
        return;
    }
    if (st.tex.tex_image_size == 0) {
        rdp_mark_crashed();
        return;
    }
    if (p.first_row > p.last_row)
        return;
    {
        // The bytes the rows read (every row at most 4095 texels of whole groups):
        // drawn since the workers last met, they must be complete first.
        const int32_t size = st.tex.tex_image_size;
        const int64_t bytes_per_group = (p.tlut && size == 2) ? 2 : 8;
        const int64_t texels_per_group = size == 1 ? 8 : size == 2 ? (p.tlut ? 1 : 4) : 2;
        const int64_t row_bytes = (4095 + texels_per_group - 1) / texels_per_group * bytes_per_group + 8;
        auto row_address = [&](int32_t r) {
            return int64_t(st.tex.tex_image_address) +
                   ((int64_t(st.tex.tex_image_width) * r + p.x_first) << size >> 1);
        };
        const int64_t lo = row_address(p.first_row), hi = row_address(p.last_row) + row_bytes;
        // (A range below address 0 wraps to the top: it stands for the whole space.)
        draw_order_before_load(st, lo < 0 ? 0 : uint64_t(lo), lo < 0 ? ~0ull : uint64_t(hi));
    }
    if (st.worker_id == 0)
        st.counters.loads++;
    const uint64_t key = shared_load_key();
    if (shared_load_take(st, key)) {
        if (st.worker_id == 0)
            count_load_bytes(st, p);
        return;
    }
    st.tex.tmem_written = 0;
    load_rows(st, p, tile_index);
    shared_load_offer(st, key);
}

} // namespace

void load_block(const uint32_t* w)
{
    run_load(w, load_kind_block);
}

void load_tile(const uint32_t* w)
{
    uint32_t command = (w[0] >> 24) & 0x3f;
    run_load(w, command == 0x30 ? load_kind_tlut : load_kind_tile);
}
