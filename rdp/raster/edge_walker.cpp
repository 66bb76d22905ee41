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
#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Everything a walk needs, decoded once per primitive. The walk visits sub-lines
// k = k0, k0 + 1, ... (quarter lines); its running sums are exact 32-bit wrapping
// additions, so the state at any sub-line is its start plus a multiple of the step.
struct walk_setup {
    int32_t flip, tilenum;
    int32_t k0;               // first sub-line walked: yh & ~3
    int32_t ym;               // the sub-line where the minor edge turns into the low edge
    int32_t yhc, ylc;         // y clipped by the scissor, in quarter lines
    int32_t first_drawn;      // first sub-line that reaches a span: yhc & ~3
    int32_t k_end;            // last sub-line walked
    int32_t left, right;      // the horizontal scissor, 1/8 pixel
    int32_t latch;            // the sub-line on which the attributes are latched
    bool field_only;
    int32_t keep_odd;
    int32_t cleared_line;     // the line below the last one, marked not drawn when the walk stops short of it (-1: none)
    uint32_t x_major, dx_major, x_minor, dx_minor, x_low, dx_low; // at k0, per sub-line
    uint32_t start[attr_count], dcde[attr_count], diff[attr_count], xcorr[attr_count];
};

void walk_setup_decode(rdp_state& st, const edge_input& in, walk_setup& p)
{
    // Decode.
    const uint32_t* w = in.w;
    p.flip = (w[0] >> 23) & 1;
    st.raster.max_level = (w[0] >> 19) & 7;
    p.tilenum = (w[0] >> 16) & 7;
    const int32_t yl = sext(w[0] & 0x3fff, 14);
    const int32_t ym = sext((w[1] >> 16) & 0x3fff, 14);
    const int32_t yh = sext(w[1] & 0x3fff, 14);

    uint32_t* const start = p.start;
    uint32_t* const dcde = p.dcde;
    uint32_t dcdx[attr_count], dcdy[attr_count];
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
    p.x_major = static_cast<uint32_t>(sext(w[4], 28)) & ~1u;
    p.dx_major = asr(static_cast<uint32_t>(sext(w[5], 30)), 2) & ~1u;
    p.x_minor = static_cast<uint32_t>(sext(w[6], 28)) & ~1u;
    p.dx_minor = asr(static_cast<uint32_t>(sext(w[7], 30)), 2) & ~1u;
    p.x_low = static_cast<uint32_t>(sext(w[2], 28)) & ~1u;
    p.dx_low = asr(static_cast<uint32_t>(sext(w[3], 30)), 2) & ~1u;

    // The attribute start values of a line are latched on its last sub-line when
    // the major edge leans towards the minor side (the sign of dxhdy equals flip),
    // else on its first; the late latch is corrected back by 3/4 of a line along
    // the major edge and 3/4 of a line up at constant x. Every latch is corrected
    // to the pixel's left edge by the x fraction of the major edge.
    const bool do_offset = static_cast<int32_t>((w[5] >> 31) & 1) == p.flip;
    p.latch = do_offset ? 3 : 0;
    const bool copy_mode = st.modes.cycle_type == 2;
    for (int c = 0; c < attr_count; c++) {
        p.diff[c] = 0;
        if (do_offset) {
            const uint32_t e = dcde[c] & ~0x1ffu;
            const uint32_t y = dcdy[c] & ~0x1ffu;
            p.diff[c] = e - asr(e, 2) - y + asr(y, 2);
        }
        p.xcorr[c] = copy_mode ? 0 : asr(dcdx[c], 8) & ~1u;
    }

    // Vertical clipping, in quarter lines.
    const int32_t scissor_yh = st.regs.scissor_yh;
    const int32_t scissor_yl = st.regs.scissor_yl;
    int32_t ylc = yl;
    if (yl >= 0 && (yl >= 4096 || yl >= scissor_yl))
        ylc = scissor_yl;
    int32_t last = ylc | 3;
    if ((yl & ~3) > (ylc & ~3)) {
        last += 4; // the scissor cut the bottom: walk one more line, which comes out invalid
        p.cleared_line = -1;
    } else {
        p.cleared_line = (ylc >> 2) >= 0 && (ylc >> 2) <= span_table_lines - 2 ? (ylc >> 2) + 1 : -1;
    }
    int32_t yhc;
    if (yh < 0)
        yhc = scissor_yh;
    else if (yh >= 4096)
        yhc = yh;
    else
        yhc = std::max(yh, scissor_yh);
    p.left = st.regs.scissor_xh * 2;
    p.right = st.regs.scissor_xl * 2;
    p.field_only = st.regs.scissor_field != 0;
    p.keep_odd = static_cast<int32_t>(st.regs.scissor_keep_odd);

    // Every line index that reaches a span is within 0..1023: the first drawn
    // sub-line yhc & ~3 is never negative, and sub-lines past line 1023 are not walked.
    p.k0 = yh & ~3;
    p.ym = ym;
    p.yhc = yhc;
    p.ylc = ylc;
    p.first_drawn = yhc & ~3;
    p.k_end = std::min(last, span_table_lines * 4 - 1);
}

// An edge as a function of the sub-line: x(k) = x + (k - k_base) * dx, wrapping.
struct edge_line {
    uint32_t x, dx;
    int32_t k_base;
    uint32_t at(int32_t k) const { return x + static_cast<uint32_t>(k - k_base) * dx; }
    // The same without wrapping; where it lies within the signed 28-bit range
    // at two sub-lines, it does at every sub-line between them, and there the
    // walk's value read as signed 28-bit (all that clipping and the crossing
    // test look at) equals it.
    int64_t exact(int32_t k) const
    {
        return int64_t(static_cast<int32_t>(x)) + int64_t(k - k_base) * int64_t(static_cast<int32_t>(dx));
    }
};

edge_line major_edge(const walk_setup& p) { return {p.x_major, p.dx_major, p.k0}; }
edge_line high_edge(const walk_setup& p) { return {p.x_minor, p.dx_minor, p.k0}; }
edge_line low_edge(const walk_setup& p) { return {p.x_low, p.dx_low, p.ym}; }

struct line_ends {
    int32_t drawn, xstart, xend;
};

// The span's start values, latched with the major edge at x_major: the
// unclipped start and the attribute sums at the line, corrected to the pixel's
// left edge by the x fraction.
inline void latch_attributes(const walk_setup& p, int32_t line, uint32_t x_major, span& sp)
{
    sp.xstart_unclipped = sext((x_major >> 16) & 0xfff, 12);
    const uint32_t xfrac = (x_major >> 8) & 0xff;
    const uint32_t lines = static_cast<uint32_t>(line - (p.k0 >> 2));
    int32_t* const out[attr_count] = {&sp.r, &sp.g, &sp.b, &sp.a, &sp.s, &sp.t, &sp.w, &sp.z};
    for (int c = 0; c < attr_count; c++) {
        const uint32_t acc = p.start[c] + lines * p.dcde[c];
        *out[c] = static_cast<int32_t>(((acc & ~0x1ffu) + p.diff[c] - xfrac * p.xcorr[c]) & ~0x3ffu);
    }
}

// Whether lines are walked four sub-lines at once (tests turn it off to
// compare with the walk of one sub-line after another).
std::atomic<bool> walk_lanes{true};

#if defined(__SSE2__)
namespace lanes {

inline __m128i splat(int32_t v) { return _mm_set1_epi32(v); }
inline __m128i select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i set_bit(__m128i x, int32_t bit)
{
    return _mm_xor_si128(_mm_cmpeq_epi32(_mm_and_si128(x, splat(bit)), _mm_setzero_si128()), splat(-1));
}

// clip_x of four edge positions: the clipped values and the over and under masks.
struct clipped4 {
    __m128i value, over, under;
};
inline clipped4 clip_x4(__m128i x, __m128i left, __m128i right)
{
    const __m128i sticky =
        _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(x, splat(0x3ffe)), _mm_setzero_si128()), splat(1));
    const __m128i x13 = _mm_srli_epi32(x, 13);
    const __m128i below = _mm_cmplt_epi32(_mm_or_si128(_mm_and_si128(x13, splat(0x1ffe)), sticky), left);
    clipped4 c;
    c.under = _mm_or_si128(set_bit(x, 1 << 27), _mm_andnot_si128(set_bit(x, 1 << 26), below));
    const __m128i value = select(c.under, left, _mm_or_si128(_mm_and_si128(x13, splat(0x3ffe)), sticky));
    const __m128i beyond = _mm_xor_si128(_mm_cmplt_epi32(_mm_and_si128(value, splat(0x1fff)), right), splat(-1));
    c.over = _mm_or_si128(set_bit(value, 0x2000), beyond);
    c.value = select(c.over, right, value);
    return c;
}

// quarter_x of four positions.
inline __m128i quarter_x4(__m128i x) { return _mm_srai_epi32(_mm_slli_epi32(x, 4), 18); }

// The largest and the smallest of four lanes that hold 0..0xfff.
inline int32_t largest4(__m128i v)
{
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}
inline int32_t smallest4(__m128i v)
{
    // (Lanes move whole, so the low halves meet only low halves.)
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v) & 0xffff;
}

inline bool all_lanes(__m128i mask) { return _mm_movemask_epi8(mask) == 0xffff; }

} // namespace lanes

// walk_line over the four sub-lines of a line whose minor edge does not turn
// within it: x_major and x_minor at its first sub-line, dx_minor the minor
// edge's step there, each sub-line a lane.
template <bool Full>
line_ends walk_line_lanes(const walk_setup& p, int32_t line, uint32_t x_major, uint32_t x_minor, uint32_t dx_minor,
                          span& sp)
{
    using namespace lanes;
    const int32_t k = line * 4;
    const __m128i j = _mm_setr_epi32(0, 1, 2, 3);
    const uint32_t dmaj = p.dx_major;
    const __m128i xm = _mm_add_epi32(splat(int32_t(x_major)),
                                     _mm_setr_epi32(0, int32_t(dmaj), int32_t(2 * dmaj), int32_t(3 * dmaj)));
    const __m128i xn = _mm_add_epi32(splat(int32_t(x_minor)), _mm_setr_epi32(0, int32_t(dx_minor), int32_t(2 * dx_minor),
                                                                             int32_t(3 * dx_minor)));
    const __m128i left = splat(p.left), right = splat(p.right);
    const clipped4 mj = clip_x4(xm, left, right), mn = clip_x4(xn, left, right);
    const __m128i kj = _mm_add_epi32(splat(k), j);
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(kj, splat(p.yhc)),
                                         _mm_xor_si128(_mm_cmplt_epi32(kj, splat(p.ylc)), splat(-1)));
    const __m128i qm = quarter_x4(xm), qn = quarter_x4(xn);
    const __m128i crossed = p.flip ? _mm_cmplt_epi32(qn, qm) : _mm_cmplt_epi32(qm, qn);
    const __m128i invalid = _mm_or_si128(outside, crossed);
    const __m128i pmaj = _mm_and_si128(_mm_srli_epi32(mj.value, 3), splat(0xfff));
    const __m128i pmin = _mm_and_si128(_mm_srli_epi32(mn.value, 3), splat(0xfff));
    // Invalid sub-lines leave the tracks at their starting values (0 for the
    // largest, 0xfff for the smallest).
    line_ends e;
    if (p.flip) {
        e.xend = largest4(_mm_andnot_si128(invalid, pmin));
        e.xstart = smallest4(select(invalid, splat(0xfff), pmaj));
    } else {
        e.xend = smallest4(select(invalid, splat(0xfff), pmin));
        e.xstart = largest4(_mm_andnot_si128(invalid, pmaj));
    }
    const bool all_invalid = all_lanes(invalid);
    const bool all_over = all_lanes(_mm_and_si128(mj.over, mn.over));
    const bool all_under = all_lanes(_mm_and_si128(mj.under, mn.under));
    e.drawn = !all_invalid && !all_over && !all_under && (!p.field_only || p.keep_odd == (line & 1));
    if constexpr (Full) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sp.major_x), _mm_and_si128(mj.value, splat(0x1fff)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sp.minor_x), _mm_and_si128(mn.value, splat(0x1fff)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sp.subline_invalid), _mm_and_si128(invalid, splat(1)));
        latch_attributes(p, line, x_major + uint32_t(p.latch) * dmaj, sp);
        sp.xend = e.xend;
        sp.xstart = e.xstart;
        sp.drawn = e.drawn;
        sp.valid = e.drawn;
    }
    return e;
}
#endif

// One line of the walk, from the edge positions and sums that the walk has
// reached at its first sub-line; with Full, its whole span record. The line's
// first sub-line is at or after the first drawn one.
template <bool Full>
line_ends walk_line(const walk_setup& p, int32_t line, span& sp)
{
    const int32_t flip = p.flip;
    const int32_t k = line * 4;
    uint32_t x_major = major_edge(p).at(k);
    const bool low = p.ym >= p.k0 && p.ym < k;
    uint32_t x_minor = low ? low_edge(p).at(k) : high_edge(p).at(k);
    uint32_t dx_minor = low ? p.dx_low : p.dx_minor;
#if defined(__SSE2__)
    // Unless the minor edge turns after the line's first sub-line, its four
    // sub-lines at once.
    if ((p.ym <= k || p.ym > k + 3) && walk_lanes.load(std::memory_order_relaxed)) {
        const bool turns = p.ym == k;
        return walk_line_lanes<Full>(p, line, x_major, turns ? p.x_low : x_minor, turns ? p.dx_low : dx_minor, sp);
    }
#endif
    bool all_invalid = true, all_over = true, all_under = true;
    int32_t end_track = flip ? 0 : 0xfff;
    int32_t start_track = flip ? 0xfff : 0;
    for (int32_t j = 0; j < 4; j++) {
        const int32_t kj = k + j;
        if (kj == p.ym) {
            x_minor = p.x_low;
            dx_minor = p.dx_low;
        }
        bool invalid = kj < p.yhc || kj >= p.ylc;
        const clipped_x mj = clip_x(x_major, p.left, p.right);
        const clipped_x mn = clip_x(x_minor, p.left, p.right);
        all_over = all_over && mj.over && mn.over;
        all_under = all_under && mj.under && mn.under;
        const int32_t q_major = quarter_x(x_major), q_minor = quarter_x(x_minor);
        invalid = invalid || (flip ? q_minor < q_major : q_major < q_minor);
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
        if constexpr (Full) {
            sp.major_x[j] = mj.value & 0x1fff;
            sp.minor_x[j] = mn.value & 0x1fff;
            sp.subline_invalid[j] = invalid;
            if (j == p.latch)
                latch_attributes(p, line, x_major, sp);
        }
        x_minor += dx_minor;
        x_major += p.dx_major;
    }
    line_ends e;
    e.xend = end_track;
    e.xstart = start_track;
    e.drawn = !all_invalid && !all_over && !all_under && (!p.field_only || p.keep_odd == (line & 1));
    if constexpr (Full) {
        sp.xend = e.xend;
        sp.xstart = e.xstart;
        sp.drawn = e.drawn;
        sp.valid = e.drawn;
    }
    return e;
}

// The walk of every line in turn, filling every walked line's span; each line
// is valid when drawn and (with workers sharing lines) this worker's. (The
// sums at a line are its start plus a multiple of the steps, as stepping
// sub-line after sub-line makes them.)
void walk_every_line(rdp_state& st, const walk_setup& p, bool every_line, uint32_t workers)
{
    span* const spans = st.raster.span_table;
    if (p.cleared_line >= 0)
        spans[p.cleared_line].valid = spans[p.cleared_line].drawn = 0;
    const uint32_t own_id = st.worker_id;
    for (int32_t line = p.first_drawn >> 2; line <= p.k_end >> 2; line++) {
        span& sp = spans[line];
        walk_line<true>(p, line, sp);
        sp.valid = sp.drawn && (every_line || line_owner(line, workers) == own_id);
    }
}

void extent_add_walked_line(primitive_extent& ext, const walk_setup& p, int32_t line)
{
    span scratch;
    const line_ends e = walk_line<false>(p, line, scratch);
    extent_add_line(ext, line, e.drawn, e.xstart, e.xend, p.flip);
}

constexpr int64_t x_range = int64_t(1) << 27;

inline bool in_x_range(int64_t v) { return v >= -x_range && v < x_range; }

inline int32_t pixel_of(const clipped_x& c) { return (c.value >> 3) & 0xfff; }

// An extent whose last line came from a run of lines: its xend is not known yet.
constexpr int32_t last_x_unknown = -1;

// Adds lines a..b to the extent, where every sub-line lies within the y scissor
// and steps the same two edges. Where the left and right edge (as drawn) are in
// range and in order at both ends, clipping and the crossing test are monotonic
// along the lines: either no line is drawn, or every line (of the kept field)
// is, with its ends between the edges' ends.
void extent_add_segment(primitive_extent& ext, const walk_setup& p, const edge_line& major, const edge_line& minor,
                        int32_t a, int32_t b)
{
    if (a > b)
        return;
    if (b - a >= 3) {
        const edge_line& le = p.flip ? major : minor;
        const edge_line& re = p.flip ? minor : major;
        const int32_t ka = 4 * a, kb = 4 * b + 3;
        const int64_t la = le.exact(ka), lb = le.exact(kb), ra = re.exact(ka), rb = re.exact(kb);
        if (in_x_range(la) && in_x_range(lb) && in_x_range(ra) && in_x_range(rb)) {
            // Crossed by a quarter pixel or more on every sub-line.
            if (la - ra >= (1 << 14) && lb - rb >= (1 << 14))
                return;
            if (ra >= la && rb >= lb) {
                const clipped_x cla = clip_x(le.at(ka), p.left, p.right), clb = clip_x(le.at(kb), p.left, p.right);
                const clipped_x cra = clip_x(re.at(ka), p.left, p.right), crb = clip_x(re.at(kb), p.left, p.right);
                if ((cla.over && clb.over) || (cra.under && crb.under))
                    return; // every line beyond the scissor
                if (!cla.over && !clb.over && !cra.under && !crb.under) {
                    int32_t fa = a, fb = b;
                    if (p.field_only) {
                        fa += (fa & 1) != p.keep_odd;
                        fb -= (fb & 1) != p.keep_odd;
                    }
                    const int32_t kfa = 4 * fa, kfb = 4 * fb + 3;
                    const int32_t lo = std::min(pixel_of(clip_x(le.at(kfa), p.left, p.right)),
                                                pixel_of(clip_x(le.at(kfb), p.left, p.right)));
                    const int32_t hi = std::max(pixel_of(clip_x(re.at(kfa), p.left, p.right)),
                                                pixel_of(clip_x(re.at(kfb), p.left, p.right)));
                    if (ext.first_line < 0) {
                        ext.first_line = fa;
                        ext.x_min = lo;
                        ext.x_max = hi;
                    } else {
                        ext.x_min = std::min(ext.x_min, lo);
                        ext.x_max = std::max(ext.x_max, hi);
                    }
                    ext.last_line = fb;
                    ext.last_x = last_x_unknown; // taken from a walk of the line at the end
                    return;
                }
            }
            const int32_t mid = a + (b - a) / 2;
            extent_add_segment(ext, p, major, minor, a, mid);
            extent_add_segment(ext, p, major, minor, mid + 1, b);
            return;
        }
    }
    for (int32_t line = a; line <= b; line++)
        extent_add_walked_line(ext, p, line);
}

// The extent over lines yhc >> 2 .. ylc >> 2 that walking every line would give.
primitive_extent walk_extent(const walk_setup& p)
{
    primitive_extent ext;
    const int32_t first = std::max(p.yhc >> 2, 0), last = std::min(p.ylc >> 2, span_table_lines - 1);
    if (first > last)
        return ext;
    // The top line may begin above the scissor, the bottom line reaches below it.
    const int32_t a = 4 * first < p.yhc ? first + 1 : first;
    const int32_t b = last - 1;
    if (a > first)
        extent_add_walked_line(ext, p, first);
    if (p.ym < p.k0) {
        extent_add_segment(ext, p, major_edge(p), high_edge(p), a, b);
    } else {
        // Lines wholly on the high edge, the line where it turns, lines wholly on the low edge.
        extent_add_segment(ext, p, major_edge(p), high_edge(p), a, std::min(b, (p.ym - 4) >> 2));
        if ((p.ym & 3) != 0 && (p.ym >> 2) >= a && (p.ym >> 2) <= b)
            extent_add_walked_line(ext, p, p.ym >> 2);
        extent_add_segment(ext, p, major_edge(p), low_edge(p), std::max(a, (p.ym + 3) >> 2), b);
    }
    if (last >= a)
        extent_add_walked_line(ext, p, last);
    if (ext.first_line >= 0 && ext.last_x == last_x_unknown) {
        span scratch;
        ext.last_x = walk_line<false>(p, ext.last_line, scratch).xend;
    }
    return ext;
}

// The lines a worker draws, walked straight from the primitive's start: in line
// order worker 0 takes every line and the others none; else each worker its
// share, and in one-cycle mode the line after each of its lines as well (the
// level of detail at a line's end reads it), which it does not draw. The other
// walked lines are marked not drawn on this worker.
bool walk_own_lines(rdp_state& st, const walk_setup& p, bool in_order, uint32_t workers)
{
    span* const spans = st.raster.span_table;
    if (p.cleared_line >= 0)
        spans[p.cleared_line].valid = spans[p.cleared_line].drawn = 0;
    if (p.first_drawn > p.k_end)
        return false;
    const int32_t first = p.first_drawn >> 2, last = p.k_end >> 2;
    const uint32_t id = st.worker_id;
    if (in_order && id == 0) {
        for (int32_t line = first; line <= last; line++)
            walk_line<true>(p, line, spans[line]);
        return true;
    }
    if (in_order) {
        for (int32_t line = first; line <= last; line++)
            spans[line].valid = spans[line].drawn = 0;
        return false;
    }
    const bool next_line = st.modes.cycle_type == 0;
    bool previous_own = false, any_valid = false;
    for (int32_t line = first; line <= last; line++) {
        const bool own = line_owner(line, workers) == id;
        if (own) {
            any_valid = walk_line<true>(p, line, spans[line]).drawn || any_valid;
        } else if (next_line && previous_own) {
            walk_line<true>(p, line, spans[line]);
            spans[line].valid = 0;
        } else {
            spans[line].valid = spans[line].drawn = 0;
        }
        previous_own = own;
    }
    return any_valid;
}

// Fill modes that hang the RDP decide at the first line stepped through, which
// every worker must know as a single worker would: they walk every line.
bool walk_needs_every_line(const rdp_state& st)
{
    const other_modes& m = st.modes;
    return m.cycle_type == 3 && (m.image_read_en || m.z_compare_en || (m.z_update_en && !m.z_source_sel));
}

} // namespace

void edge_walk_set_lanes(bool on) { walk_lanes.store(on, std::memory_order_relaxed); }

primitive_extent edge_walk_extent(rdp_state& st, const edge_input& in)
{
    walk_setup p;
    walk_setup_decode(st, in, p);
    return walk_extent(p);
}

void edge_walk(rdp_state& st, const edge_input& in)
{
    if (st.regs.derived_stale) {
        derive_pipeline_state(st);
        st.regs.derived_stale = 0;
    }
    walk_setup p;
    walk_setup_decode(st, in, p);
    if (st.worker_id == 0)
        st.counters.primitives[st.modes.cycle_type & 3]++;

    const int32_t start_line = p.yhc >> 2, end_line = p.ylc >> 2;
    const uint32_t workers = std::max<uint32_t>(worker_count.load(std::memory_order_relaxed), 1);
    primitive_extent ext;
    if (!draw_order_shared()) {
        walk_every_line(st, p, true, 1);
        ext = draw_order_plan(st, ext);
    } else if (walk_needs_every_line(st)) {
        walk_every_line(st, p, false, workers);
        ext = draw_order_plan(st, extent_of_spans(st, start_line, end_line, p.flip));
        if (ext.in_order) {
            span* const spans = st.raster.span_table;
            const int32_t own = st.worker_id == 0 ? 1 : 0;
            for (int32_t y = std::max(start_line, 0); y <= std::min(end_line, span_table_lines - 1); y++)
                spans[y].valid = spans[y].drawn & own;
        }
    } else {
        ext = draw_order_plan(st, walk_extent(p));
        // A renderer with none of this worker's lines to draw does nothing, but
        // for a fill into a 4-bit image and a copy into a 32-bit one, which hang the RDP.
        const uint32_t cycle_type = st.modes.cycle_type, fb_size = st.regs.fb_size;
        const bool hangs = (cycle_type == 3 && fb_size == 0) || (cycle_type == 2 && fb_size == 3);
        if (!walk_own_lines(st, p, ext.in_order, workers) && !hangs) {
            draw_order_finish(st, ext);
            return;
        }
    }
    dispatch_spans(st, start_line, end_line, p.tilenum, p.flip);
    draw_order_finish(st, ext);
}
