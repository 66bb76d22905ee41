#include "rdp/raster/edge_walker.h"

#include "core/core_config.h"
#include "core/parallel.h"
#include "plugin/messages.h"
#include "rdp/pipeline/span_renderers.h"
#include "rdp/raster/copy_renderer.h"
#include "rdp/raster/draw_order.h"
#include "rdp/raster/fill_renderer.h"
#include "rdp/rdp_state.h"

#include <algorithm>

// All edge and attribute arithmetic is 32-bit two's complement: sums wrap, so
// they are done on uint32_t and read back as int32_t where the sign matters.

namespace {

constexpr int32_t sext(uint32_t v, int bits)
{
    return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits);
}
constexpr uint32_t asr(uint32_t v, int n) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> n); }

// A shade or texture value split over an integer word and a fraction word four
// words later: the high halves form one 16.16 value, the low halves another.
constexpr uint32_t high_halves(uint32_t integer, uint32_t fraction)
{
    return (integer & 0xffff0000u) | (fraction >> 16);
}
constexpr uint32_t low_halves(uint32_t integer, uint32_t fraction)
{
    return (integer << 16) | (fraction & 0xffffu);
}

enum attribute { attr_r, attr_g, attr_b, attr_a, attr_s, attr_t, attr_w, attr_z, attr_count };

// An edge x clipped against the horizontal scissor, in 1/8 pixel: bits 27..14 of
// the 16.16 value become a quarter-pixel position in bits 13..1, and bit 0 is a
// sticky bit set when any finer fraction bit is set.
struct clipped_x {
    int32_t value;
    bool over;
    bool under;
};

inline clipped_x clip_x(uint32_t x, int32_t left, int32_t right)
{
    const uint32_t sticky = (x & 0x3ffe) != 0 ? 1 : 0;
    clipped_x c;
    c.under = (x & (1u << 27)) || (!(x & (1u << 26)) && static_cast<int32_t>(((x >> 13) & 0x1ffe) | sticky) < left);
    c.value = c.under ? left : static_cast<int32_t>(((x >> 13) & 0x3ffe) | sticky);
    c.over = (c.value & 0x2000) || (c.value & 0x1fff) >= right;
    if (c.over)
        c.value = right;
    return c;
}

// Bits 27..14 of an edge x (the quarter-pixel position), signed.
inline int32_t quarter_x(uint32_t x) { return sext((x >> 14) & 0x3fff, 14); }

void dispatch_spans(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tilenum, int32_t flip)
{
    switch (st.modes.cycle_type) {
    case 0:
        st.pipe.render_spans_1cycle_fn(st, start_line, end_line, tilenum, flip);
        break;
    case 1:
        st.pipe.render_spans_2cycle_fn(st, start_line, end_line, tilenum, flip);
        break;
    case 2:
        render_spans_copy(st, start_line, end_line, tilenum, flip);
        break;
    case 3:
        render_spans_fill(st, start_line, end_line, flip);
        break;
    default:
        msg_error("cycle_type %d", st.modes.cycle_type);
    }
}

} // namespace

int32_t dz_slope_magnitude(int32_t v)
{
    const int32_t h = (v >> 16) & 0xffff;
    return (h & 0x8000) ? (~h) & 0x7fff : h;
}

int32_t normalize_dzpix(int32_t sum)
{
    if (sum & 0xc000)
        return 0x8000;
    if (sum == 0)
        return 1;
    if (sum == 1)
        return 3;
    for (int32_t bit = 1 << 13; bit >= 2; bit >>= 1)
        if (sum & bit)
            return bit << 1;
    msg_error("normalize_dzpix: invalid codepath taken");
}

void edge_walk(rdp_state& st, const edge_input& in)
{
    if (st.regs.derived_stale) {
        derive_pipeline_state(st);
        st.regs.derived_stale = 0;
    }

    // Decode.
    const uint32_t* w = in.w;
    const int32_t flip = (w[0] >> 23) & 1;
    st.raster.max_level = (w[0] >> 19) & 7;
    const int32_t tilenum = (w[0] >> 16) & 7;
    const int32_t yl = sext(w[0] & 0x3fff, 14);
    const int32_t ym = sext((w[1] >> 16) & 0x3fff, 14);
    const int32_t yh = sext(w[1] & 0x3fff, 14);

    uint32_t start[attr_count], dcdx[attr_count], dcde[attr_count], dcdy[attr_count];
    start[attr_r] = high_halves(w[8], w[12]);
    start[attr_g] = low_halves(w[8], w[12]);
    start[attr_b] = high_halves(w[9], w[13]);
    start[attr_a] = low_halves(w[9], w[13]);
    dcdx[attr_r] = high_halves(w[10], w[14]);
    dcdx[attr_g] = low_halves(w[10], w[14]);
    dcdx[attr_b] = high_halves(w[11], w[15]);
    dcdx[attr_a] = low_halves(w[11], w[15]);
    dcde[attr_r] = high_halves(w[16], w[20]);
    dcde[attr_g] = low_halves(w[16], w[20]);
    dcde[attr_b] = high_halves(w[17], w[21]);
    dcde[attr_a] = low_halves(w[17], w[21]);
    dcdy[attr_r] = high_halves(w[18], w[22]);
    dcdy[attr_g] = low_halves(w[18], w[22]);
    dcdy[attr_b] = high_halves(w[19], w[23]);
    dcdy[attr_a] = low_halves(w[19], w[23]);
    start[attr_s] = high_halves(w[24], w[28]);
    start[attr_t] = low_halves(w[24], w[28]);
    start[attr_w] = high_halves(w[25], w[29]);
    dcdx[attr_s] = high_halves(w[26], w[30]);
    dcdx[attr_t] = low_halves(w[26], w[30]);
    dcdx[attr_w] = high_halves(w[27], w[31]);
    dcde[attr_s] = high_halves(w[32], w[36]);
    dcde[attr_t] = low_halves(w[32], w[36]);
    dcde[attr_w] = high_halves(w[33], w[37]);
    dcdy[attr_s] = high_halves(w[34], w[38]);
    dcdy[attr_t] = low_halves(w[34], w[38]);
    dcdy[attr_w] = high_halves(w[35], w[39]);
    start[attr_z] = w[40];
    dcdx[attr_z] = w[41];
    dcde[attr_z] = w[42];
    dcdy[attr_z] = w[43];

    // Per-primitive derivatives.
    primitive_deltas& d = st.raster.deltas;
    d.drdx = static_cast<int32_t>(dcdx[attr_r] & ~0x1fu);
    d.dgdx = static_cast<int32_t>(dcdx[attr_g] & ~0x1fu);
    d.dbdx = static_cast<int32_t>(dcdx[attr_b] & ~0x1fu);
    d.dadx = static_cast<int32_t>(dcdx[attr_a] & ~0x1fu);
    d.dsdx = static_cast<int32_t>(dcdx[attr_s] & ~0x1fu);
    d.dtdx = static_cast<int32_t>(dcdx[attr_t] & ~0x1fu);
    d.dwdx = static_cast<int32_t>(dcdx[attr_w] & ~0x1fu);
    d.dzdx = static_cast<int32_t>(dcdx[attr_z]);
    d.corr_drdx = sext((dcdx[attr_r] >> 14) & 0x1fff, 13);
    d.corr_dgdx = sext((dcdx[attr_g] >> 14) & 0x1fff, 13);
    d.corr_dbdx = sext((dcdx[attr_b] >> 14) & 0x1fff, 13);
    d.corr_dadx = sext((dcdx[attr_a] >> 14) & 0x1fff, 13);
    d.corr_drdy = sext((dcdy[attr_r] >> 14) & 0x1fff, 13);
    d.corr_dgdy = sext((dcdy[attr_g] >> 14) & 0x1fff, 13);
    d.corr_dbdy = sext((dcdy[attr_b] >> 14) & 0x1fff, 13);
    d.corr_dady = sext((dcdy[attr_a] >> 14) & 0x1fff, 13);
    d.corr_dzdx = static_cast<int32_t>(dcdx[attr_z]) >> 10;
    d.corr_dzdy = static_cast<int32_t>(dcdy[attr_z]) >> 10;
    d.dsdy = static_cast<int32_t>(dcdy[attr_s] & ~0x7fffu);
    d.dtdy = static_cast<int32_t>(dcdy[attr_t] & ~0x7fffu);
    d.dwdy = static_cast<int32_t>(dcdy[attr_w] & ~0x7fffu);
    d.dzpix = normalize_dzpix(dz_slope_magnitude(static_cast<int32_t>(dcdx[attr_z])) +
                              dz_slope_magnitude(static_cast<int32_t>(dcdy[attr_z])));

    // Edge steppers: x in 16.16 as signed 28-bit, slopes per scanline as signed
    // 30-bit, stepped per sub-line (a quarter of the slope).
    uint32_t x_major = static_cast<uint32_t>(sext(w[4], 28)) & ~1u;
    const uint32_t dx_major = asr(static_cast<uint32_t>(sext(w[5], 30)), 2) & ~1u;
    uint32_t x_minor = static_cast<uint32_t>(sext(w[6], 28)) & ~1u;
    uint32_t dx_minor = asr(static_cast<uint32_t>(sext(w[7], 30)), 2) & ~1u;
    const uint32_t x_low = static_cast<uint32_t>(sext(w[2], 28)) & ~1u;
    const uint32_t dx_low = asr(static_cast<uint32_t>(sext(w[3], 30)), 2) & ~1u;

    // The attribute start values of a line are latched on its last sub-line when
    // the major edge leans towards the minor side (the sign of dxhdy equals flip),
    // else on its first; the late latch is corrected back by 3/4 of a line along
    // the major edge and 3/4 of a line up at constant x. Every latch is corrected
    // to the pixel's left edge by the x fraction of the major edge.
    const bool do_offset = static_cast<int32_t>((w[5] >> 31) & 1) == flip;
    const int32_t latch = do_offset ? 3 : 0;
    const bool copy_mode = st.modes.cycle_type == 2;
    uint32_t diff[attr_count], xcorr[attr_count];
    for (int c = 0; c < attr_count; c++) {
        diff[c] = 0;
        if (do_offset) {
            const uint32_t e = dcde[c] & ~0x1ffu;
            const uint32_t y = dcdy[c] & ~0x1ffu;
            diff[c] = e - asr(e, 2) - y + asr(y, 2);
        }
        xcorr[c] = copy_mode ? 0 : asr(dcdx[c], 8) & ~1u;
    }

    // Vertical clipping, in quarter lines.
    span* const spans = st.raster.span_table;
    const int32_t scissor_yh = st.regs.scissor_yh;
    const int32_t scissor_yl = st.regs.scissor_yl;
    int32_t ylc = yl;
    if (yl >= 0 && (yl >= 4096 || yl >= scissor_yl))
        ylc = scissor_yl;
    int32_t last = ylc | 3;
    if ((yl & ~3) > (ylc & ~3)) {
        last += 4; // the scissor cut the bottom: walk one more line, which comes out invalid
    } else if ((ylc >> 2) >= 0 && (ylc >> 2) <= span_table_lines - 2) {
        spans[(ylc >> 2) + 1].valid = 0;
        spans[(ylc >> 2) + 1].drawn = 0;
    }
    int32_t yhc;
    if (yh < 0)
        yhc = scissor_yh;
    else if (yh >= 4096)
        yhc = yh;
    else
        yhc = std::max(yh, scissor_yh);
    const int32_t left = st.regs.scissor_xh * 2;
    const int32_t right = st.regs.scissor_xl * 2;

    // The share of the lines that this worker draws.
    const bool every_line = g_core_config.num_workers == 1;
    const uint32_t workers = std::max<uint32_t>(worker_count.load(std::memory_order_relaxed), 1);
    const uint32_t own_id = st.worker_id;
    const bool field_only = st.regs.scissor_field != 0;
    const int32_t keep_odd = static_cast<int32_t>(st.regs.scissor_keep_odd);

    // The walk. Every line index that reaches a span is within 0..1023: the first
    // drawn sub-line yhc & ~3 is never negative, and sub-lines past line 1023 are
    // not walked.
    uint32_t acc[attr_count];
    for (int c = 0; c < attr_count; c++)
        acc[c] = start[c];
    const int32_t first_drawn = yhc & ~3;
    const int32_t k_end = std::min(last, span_table_lines * 4 - 1);
    bool all_invalid = true, all_over = true, all_under = true;
    int32_t end_track = 0, start_track = 0;

    for (int32_t k = yh & ~3; k <= k_end; k++) {
        const int32_t j = k & 3;
        const int32_t line = k >> 2;
        if (k == ym) {
            x_minor = x_low;
            dx_minor = dx_low;
        }
        if (k < first_drawn) {
            if (j == 3)
                for (int c = 0; c < attr_count; c++)
                    acc[c] += dcde[c];
        } else {
            span& sp = spans[line];
            bool invalid = k < yhc || k >= ylc;
            if (j == 0) {
                all_invalid = all_over = all_under = true;
                end_track = flip ? 0 : 0xfff;
                start_track = flip ? 0xfff : 0;
            }
            const clipped_x mj = clip_x(x_major, left, right);
            const clipped_x mn = clip_x(x_minor, left, right);
            sp.major_x[j] = mj.value & 0x1fff;
            sp.minor_x[j] = mn.value & 0x1fff;
            all_over = all_over && mj.over && mn.over;
            all_under = all_under && mj.under && mn.under;

            // The edges have crossed on this sub-line.
            const int32_t q_major = quarter_x(x_major), q_minor = quarter_x(x_minor);
            invalid = invalid || (flip ? q_minor < q_major : q_major < q_minor);
            sp.subline_invalid[j] = invalid;
            all_invalid = all_invalid && invalid;

            if (!invalid) {
                const int32_t pmaj = (mj.value >> 3) & 0xfff;
                const int32_t pmin = (mn.value >> 3) & 0xfff;
                if (flip) {
                    end_track = std::max(end_track, pmin);
                    start_track = std::min(start_track, pmaj);
                } else {
                    end_track = std::min(end_track, pmin);
                    start_track = std::max(start_track, pmaj);
                }
            }

            if (j == latch) {
                sp.xstart_unclipped = sext((x_major >> 16) & 0xfff, 12);
                const uint32_t xfrac = (x_major >> 8) & 0xff;
                int32_t* const out[attr_count] = {&sp.r, &sp.g, &sp.b, &sp.a, &sp.s, &sp.t, &sp.w, &sp.z};
                for (int c = 0; c < attr_count; c++)
                    *out[c] = static_cast<int32_t>(((acc[c] & ~0x1ffu) + diff[c] - xfrac * xcorr[c]) & ~0x3ffu);
            }
            if (j == 3) {
                sp.xend = end_track;
                sp.xstart = start_track;
                sp.drawn = !all_invalid && !all_over && !all_under && (!field_only || keep_odd == (line & 1));
                sp.valid = sp.drawn && (every_line || static_cast<uint32_t>(line) % workers == own_id);
                for (int c = 0; c < attr_count; c++)
                    acc[c] += dcde[c];
            }
        }
        x_minor += dx_minor;
        x_major += dx_major;
    }

    if (st.worker_id == 0)
        st.counters.primitives[st.modes.cycle_type & 3]++;
    const primitive_extent ext = draw_order_plan(st, yhc >> 2, ylc >> 2, flip);
    dispatch_spans(st, yhc >> 2, ylc >> 2, tilenum, flip);
    draw_order_finish(st, ext);
}
