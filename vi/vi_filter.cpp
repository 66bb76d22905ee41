#include "vi/vi_filter.h"

#include "plugin/rdram.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int8_t vi_restore_sign[1024];

void vi_copy_halfwords(uint16_t* __restrict out, uint32_t start, uint32_t count)
{
    // Halfword 2W is the high half of word W. Plain loads: nothing writes RDRAM
    // while the VI reads it, the batch having been drawn first.
    const uint32_t* __restrict words = g_rdram.rdram_words;
    uint32_t t = 0;
    if ((start & 1) && count > 0) {
        out[0] = static_cast<uint16_t>(words[start >> 1]);
        t = 1;
    }
    const uint32_t* __restrict from = words + ((start + t) >> 1);
    const uint32_t pairs = (count - t) / 2;
    uint16_t* __restrict to = out + t;
    uint32_t j = 0;
#if defined(__SSE2__)
    // Four words at a time: each word's two halves change places.
    for (; j + 4 <= pairs; j += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * j),
                         _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xb1), 0xb1));
    }
#endif
    for (; j < pairs; j++) {
        const uint32_t w = from[j];
        to[2 * j] = static_cast<uint16_t>(w >> 16);
        to[2 * j + 1] = static_cast<uint16_t>(w);
    }
    if ((count - t) & 1)
        out[count - 1] = static_cast<uint16_t>(from[pairs] >> 16);
}

void vi_filter_build_tables()
{
    for (int h = 0; h < 32; h++)
        for (int l = 0; l < 32; l++)
            vi_restore_sign[32 * h + l] = static_cast<int8_t>(l > h ? 1 : (l < h ? -1 : 0));
}

namespace {

// The six neighbours the anti-alias filter looks at, in its order: upper left,
// upper right, two to the left, two to the right, lower left, lower right.
// Hardware quirk: on a repeated row the lower pair is the centre's row again.
inline void aa_neighbours(uint32_t c, uint32_t w, uint32_t row_repeat_state, uint32_t out[6])
{
    out[0] = c - w - 1;
    out[1] = c - w + 1;
    out[2] = c - 2;
    out[3] = c + 2;
    if (row_repeat_state == 1) {
        out[4] = c - 2;
        out[5] = c + 2;
    } else {
        out[4] = c + w - 1;
        out[5] = c + w + 1;
    }
}

// The "second extreme" search of the anti-alias filter over one component:
// v[0] is the centre, n is 1..7.
inline void aa_extremes(const uint32_t* v, int n, uint32_t& pmax, uint32_t& pmin)
{
    int posmax = 0, posmin = 0;
    pmax = pmin = v[0];
    for (int i = 1; i < n; i++) {
        if (v[i] > v[posmax]) {
            pmax = v[posmax];
            posmax = i;
        } else if (v[i] < v[posmin]) {
            pmin = v[posmin];
            posmin = i;
        }
    }
    if (pmax != v[posmax])
        for (int i = posmax + 1; i < n; i++)
            if (v[i] > pmax)
                pmax = v[i];
    if (pmin != v[posmin])
        for (int i = posmin + 1; i < n; i++)
            if (v[i] < pmin)
                pmin = v[i];
}

inline uint8_t aa_blend(uint32_t c, uint32_t pmax, uint32_t pmin, uint32_t coverage)
{
    int32_t ic = static_cast<int32_t>(c);
    int32_t d = static_cast<int32_t>(pmax + pmin) - 2 * ic;
    return static_cast<uint8_t>((ic + ((d * static_cast<int32_t>(7 - coverage) + 4) >> 3)) & 0xff);
}

inline void aa_finish(vi_pixel& px, const uint32_t (&r)[7], const uint32_t (&g)[7], const uint32_t (&b)[7], int n,
                      uint32_t coverage)
{
    uint32_t pmax, pmin;
    aa_extremes(r, n, pmax, pmin);
    px.r = aa_blend(px.r, pmax, pmin, coverage);
    aa_extremes(g, n, pmax, pmin);
    px.g = aa_blend(px.g, pmax, pmin, coverage);
    aa_extremes(b, n, pmax, pmin);
    px.b = aa_blend(px.b, pmax, pmin, coverage);
}

} // namespace

void vi_aa_filter16(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, uint32_t coverage,
                    uint32_t row_repeat_state)
{
    uint32_t c = (index & 0xffffff) + (origin >> 1);
    uint32_t nb[6];
    aa_neighbours(c, width & 0xffffff, row_repeat_state, nb);
    uint32_t r[7] = {px.r}, g[7] = {px.g}, b[7] = {px.b};
    int n = 1;
    for (uint32_t a : nb) {
        uint8_t hidden;
        uint32_t p = rdram_read16_hidden(a & rdram_halfword_mask, &hidden);
        if (hidden == 3 && (p & 1)) {
            r[n] = (p >> 8) & 0xf8;
            g[n] = (p >> 3) & 0xf8;
            b[n] = (p & 0x3e) << 2;
            n++;
        }
    }
    aa_finish(px, r, g, b, n, coverage);
}

namespace {

// The pixel at index a of a row as r, g, b in the low bytes of a word, and
// whether the anti-alias filter takes it (fully covered).
struct aa_sample {
    uint32_t rgb;
    bool taken;
};

inline aa_sample aa_sample16(uint32_t a)
{
    const uint32_t p = g_rdram.rdram_halfwords[a ^ 1];
    // (Without a branch: where edges cross, the coverages follow no pattern.)
    return {((p >> 8) & 0xf8) | ((p << 5) & 0xf800) | ((p & 0x3e) << 18),
            static_cast<bool>((g_rdram.rdram_hidden[a] == 3) & p)};
}

inline aa_sample aa_sample32(uint32_t a)
{
    const uint32_t p = g_rdram.rdram_words[a];
    return {(p >> 24) | ((p >> 8) & 0xff00) | ((p << 8) & 0xff0000), (p & 0xe0) == 0xe0};
}

#if defined(__SSE2__)
// aa_extremes without branches, on r, g and b at once as the low bytes of a
// vector, over the centre and the six neighbours, of which those not taken
// stand as copies of the centre. The search finds the largest value when the
// centre is one, else the largest after one instance of the maximum is taken
// out (the second of the two largest of the multiset), and the same for the
// smallest. Copies of the centre change neither: the centre is never above the
// second largest unless it is the largest. (Plain loads: nothing writes RDRAM
// while the VI reads it.)
template <aa_sample (*sample)(uint32_t)>
void aa_filter_inside(vi_pixel& px, uint32_t c, uint32_t width, uint32_t coverage, uint32_t row_repeat_state)
{
    uint32_t nb[6];
    aa_neighbours(c, width, row_repeat_state, nb);
    const uint32_t centre_rgb = uint32_t{px.r} | (uint32_t{px.g} << 8) | (uint32_t{px.b} << 16);
    const __m128i centre = _mm_cvtsi32_si128(static_cast<int>(centre_rgb));
    __m128i max1 = centre, max2 = _mm_setzero_si128(), min1 = centre, min2 = _mm_set1_epi8(-1);
    for (uint32_t a : nb) {
        const aa_sample n = sample(a);
        const uint32_t taken = n.taken ? ~0u : 0u;
        const __m128i v = _mm_cvtsi32_si128(static_cast<int>((n.rgb & taken) | (centre_rgb & ~taken)));
        max2 = _mm_max_epu8(max2, _mm_min_epu8(max1, v));
        max1 = _mm_max_epu8(max1, v);
        min2 = _mm_min_epu8(min2, _mm_max_epu8(min1, v));
        min1 = _mm_min_epu8(min1, v);
    }
    const __m128i is_max = _mm_cmpeq_epi8(centre, max1), is_min = _mm_cmpeq_epi8(centre, min1);
    const uint32_t pmax = static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_or_si128(_mm_and_si128(is_max, max1), _mm_andnot_si128(is_max, max2))));
    const uint32_t pmin = static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_or_si128(_mm_and_si128(is_min, min1), _mm_andnot_si128(is_min, min2))));
    px.r = aa_blend(px.r, pmax & 0xff, pmin & 0xff, coverage);
    px.g = aa_blend(px.g, (pmax >> 8) & 0xff, (pmin >> 8) & 0xff, coverage);
    px.b = aa_blend(px.b, (pmax >> 16) & 0xff, (pmin >> 16) & 0xff, coverage);
}
#endif

} // namespace

void vi_aa_filter16_inside(vi_pixel& px, uint32_t c, uint32_t width, uint32_t coverage, uint32_t row_repeat_state)
{
#if defined(__SSE2__)
    aa_filter_inside<aa_sample16>(px, c, width, coverage, row_repeat_state);
#else
    vi_aa_filter16(px, (c & 0x7fffff) << 1, 0, width, coverage, row_repeat_state);
#endif
}

void vi_aa_filter32_inside(vi_pixel& px, uint32_t c, uint32_t width, uint32_t coverage, uint32_t row_repeat_state)
{
#if defined(__SSE2__)
    aa_filter_inside<aa_sample32>(px, c, width, coverage, row_repeat_state);
#else
    vi_aa_filter32(px, (c & 0x3fffff) << 2, 0, width, coverage, row_repeat_state);
#endif
}

void vi_aa_filter32(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, uint32_t coverage,
                    uint32_t row_repeat_state)
{
    uint32_t c = (index & 0xffffff) + (origin >> 2);
    uint32_t nb[6];
    aa_neighbours(c, width & 0xffffff, row_repeat_state, nb);
    uint32_t r[7] = {px.r}, g[7] = {px.g}, b[7] = {px.b};
    int n = 1;
    for (uint32_t a : nb) {
        uint32_t p = rdram_read32(a & rdram_word_mask);
        if ((p & 0xe0) == 0xe0) {
            r[n] = p >> 24;
            g[n] = (p >> 16) & 0xff;
            b[n] = (p >> 8) & 0xff;
            n++;
        }
    }
    aa_finish(px, r, g, b, n, coverage);
}

namespace {

// The restore filter's eight neighbours: the row above, the row below (on a
// repeated row the centre's own row stands in for it), left and right.
inline void restore_neighbours(uint32_t c, uint32_t w, uint32_t row_repeat_state, uint32_t out[8])
{
    out[0] = c - w - 1;
    out[1] = c - w;
    out[2] = c - w + 1;
    uint32_t below = row_repeat_state == 1 ? c : c + w;
    out[3] = below - 1;
    out[4] = below;
    out[5] = below + 1;
    out[6] = c - 1;
    out[7] = c + 1;
}

// Steps each 8-bit component one towards every neighbour's 5-bit value.
inline void restore_apply(vi_pixel& px, const uint32_t (&nr)[8], const uint32_t (&ng)[8], const uint32_t (&nb)[8])
{
    const int8_t* sr = &vi_restore_sign[(px.r >> 3) << 5];
    const int8_t* sg = &vi_restore_sign[(px.g >> 3) << 5];
    const int8_t* sb = &vi_restore_sign[(px.b >> 3) << 5];
    int32_t r = px.r, g = px.g, b = px.b;
    for (int i = 0; i < 8; i++) {
        r += sr[nr[i]];
        g += sg[ng[i]];
        b += sb[nb[i]];
    }
    px.r = static_cast<uint8_t>(r);
    px.g = static_cast<uint8_t>(g);
    px.b = static_cast<uint8_t>(b);
}

} // namespace

void vi_restore_filter16(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, uint32_t row_repeat_state)
{
    uint32_t c = (index & 0xffffff) + (origin >> 1);
    uint32_t at[8];
    restore_neighbours(c, width & 0xffffff, row_repeat_state, at);
    uint32_t nr[8], ng[8], nb[8];
    for (int i = 0; i < 8; i++) {
        uint32_t p = rdram_read16(at[i] & rdram_halfword_mask);
        nr[i] = p >> 11;
        ng[i] = (p >> 6) & 31;
        nb[i] = (p >> 1) & 31;
    }
    restore_apply(px, nr, ng, nb);
}

namespace {

// Row of count pixels from start (masked per pixel) as 5-bit r, g, b planes.
template <bool is32>
void restore_planes(uint8_t (&plane)[3][vi_restore_rows::longest], uint32_t start, uint32_t count)
{
    uint8_t* __restrict red = plane[0];
    uint8_t* __restrict green = plane[1];
    uint8_t* __restrict blue = plane[2];
    uint32_t t = 0;
    if constexpr (is32) {
        // Plain loads: nothing writes RDRAM while the VI reads it.
        const bool inside = g_rdram.rdram_words && start + count - 1 <= g_rdram.word_limit;
        const uint32_t* const words = g_rdram.rdram_words;
#if defined(__SSE2__)
        if (inside) {
            // Sixteen pixels at a time, each channel's four vectors of words packed to bytes.
            const __m128i five = _mm_set1_epi32(31);
            auto channel = [&](const __m128i (&v)[4], int shift) {
                const __m128i s = _mm_cvtsi32_si128(shift);
                const __m128i lo = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(v[0], s), five),
                                                   _mm_and_si128(_mm_srl_epi32(v[1], s), five));
                const __m128i hi = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(v[2], s), five),
                                                   _mm_and_si128(_mm_srl_epi32(v[3], s), five));
                return _mm_packus_epi16(lo, hi);
            };
            for (; t + 16 <= count; t += 16) {
                const __m128i v[4] = {
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + start + t)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + start + t + 4)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + start + t + 8)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + start + t + 12))};
                _mm_storeu_si128(reinterpret_cast<__m128i*>(red + t), channel(v, 27));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(green + t), channel(v, 19));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + t), channel(v, 11));
            }
        }
#endif
        for (; t < count; t++) {
            const uint32_t v = inside ? words[start + t] : rdram_read32((start + t) & rdram_word_mask);
            red[t] = static_cast<uint8_t>(v >> 27);
            green[t] = static_cast<uint8_t>((v >> 19) & 31);
            blue[t] = static_cast<uint8_t>((v >> 11) & 31);
        }
    } else {
        uint16_t row[vi_restore_rows::longest];
        if (g_rdram.rdram_words && start + count - 1 <= g_rdram.halfword_limit) {
            vi_copy_halfwords(row, start, count);
        } else {
            for (uint32_t k = 0; k < count; k++)
                row[k] = rdram_read16((start + k) & rdram_halfword_mask);
        }
#if defined(__SSE2__)
        const __m128i five = _mm_set1_epi16(31);
        for (; t + 16 <= count; t += 16) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + t));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + t + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(red + t),
                             _mm_packus_epi16(_mm_srli_epi16(lo, 11), _mm_srli_epi16(hi, 11)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(green + t),
                             _mm_packus_epi16(_mm_and_si128(_mm_srli_epi16(lo, 6), five),
                                              _mm_and_si128(_mm_srli_epi16(hi, 6), five)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + t),
                             _mm_packus_epi16(_mm_and_si128(_mm_srli_epi16(lo, 1), five),
                                              _mm_and_si128(_mm_srli_epi16(hi, 1), five)));
        }
#endif
        for (; t < count; t++) {
            const uint16_t v = row[t];
            red[t] = static_cast<uint8_t>(v >> 11);
            green[t] = static_cast<uint8_t>((v >> 6) & 31);
            blue[t] = static_cast<uint8_t>((v >> 1) & 31);
        }
    }
}

template <bool is32>
void restore_run(vi_pixel* px, const uint8_t* need, uint32_t origin, uint32_t first, uint32_t count, uint32_t width,
                 uint32_t row_repeat_state, vi_restore_rows* reuse)
{
    constexpr uint32_t most = 4096;
    constexpr uint32_t mask = is32 ? rdram_word_mask : rdram_halfword_mask;
    // Rows of both sizes are kept apart.
    constexpr uint32_t size_key = is32 ? 0x80000000u : 0u;
    // A run that wraps at the top of the index space, or a long one, pixel by pixel.
    if (count > most || (first & 0xffffff) + count > 0x1000000) {
        for (uint32_t k = 0; k < count; k++)
            if (need[k]) {
                if constexpr (is32)
                    vi_restore_filter32(px[k], origin, first + k, width, row_repeat_state);
                else
                    vi_restore_filter16(px[k], origin, first + k, width, row_repeat_state);
            }
        return;
    }
    // Pixel k's neighbours are those of restore_neighbours with c = c0 + k: the
    // rows above, below and its own, each read once from one left of the run to
    // one right of it, as a plane of 5-bit values per channel.
    const uint32_t c0 = (first & 0xffffff) + (origin >> (is32 ? 2 : 1)), w = width & 0xffffff;
    const uint32_t below0 = row_repeat_state == 1 ? c0 : c0 + w;
    const uint32_t row_start[3] = {(c0 - w - 1) & mask, (c0 - 1) & mask, (below0 - 1) & mask};
    const uint32_t length = count + 2;
    uint8_t own_planes[3][3][vi_restore_rows::longest];
    const uint8_t (*plane[3])[vi_restore_rows::longest];
    for (int rw = 0; rw < 3; rw++) {
        if (!reuse) {
            restore_planes<is32>(own_planes[rw], row_start[rw], length);
            plane[rw] = own_planes[rw];
            continue;
        }
        vi_restore_rows::row* found = nullptr;
        vi_restore_rows::row* oldest = &reuse->kept[0];
        for (vi_restore_rows::row& r : reuse->kept) {
            if (r.length == length && r.start == (row_start[rw] | size_key))
                found = &r;
            if (r.used < oldest->used)
                oldest = &r;
        }
        if (!found) {
            // Not one of the rows this run has taken already.
            bool taken = false;
            for (int e = 0; e < rw; e++)
                taken |= plane[e] == oldest->plane;
            found = taken ? nullptr : oldest;
            if (!found) {
                restore_planes<is32>(own_planes[rw], row_start[rw], length);
                plane[rw] = own_planes[rw];
                continue;
            }
            restore_planes<is32>(found->plane, row_start[rw], length);
            found->start = row_start[rw] | size_key;
            found->length = length;
        }
        found->used = ++reuse->clock;
        plane[rw] = found->plane;
    }
    // The centre of pixel k is the middle row's pixel k + 1: the pixels to
    // restore are as fetched. Per channel, the sum of the eight signs of
    // (neighbour - centre), sixteen pixels at a time, then each component plus
    // its step, wrapping within its byte. The pixels are handled as words (r in
    // the low byte).
    static_assert(sizeof(vi_pixel) == 4 && std::endian::native == std::endian::little);
    uint32_t k = 0;
#if defined(__SSE2__)
    // A block of sixteen from k on reads plane bytes k .. k + 17, within the run's length.
    const __m128i zero = _mm_setzero_si128();
    auto signs = [&](int ch, uint32_t at) {
        const uint8_t* up = plane[0][ch] + at;
        const uint8_t* mid = plane[1][ch] + at;
        const uint8_t* down = plane[2][ch] + at;
        auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        // n - c + 128 clamped to 127 .. 129 is 128 plus the sign of n - c; the
        // eight of them sum to the step plus 8 * 128, 0 in a byte.
        const __m128i lifted = _mm_sub_epi8(_mm_set1_epi8(-128), load(mid + 1)); // 128 - c
        const __m128i low = _mm_set1_epi8(127), high = _mm_set1_epi8(-127);      // 127 and 129
        __m128i sum = zero;
        for (const uint8_t* n : {up, up + 1, up + 2, down, down + 1, down + 2, mid, mid + 2})
            sum = _mm_add_epi8(sum, _mm_min_epu8(_mm_max_epu8(_mm_add_epi8(load(n), lifted), low), high));
        return sum;
    };
    // Sixteen pixels from at on, of which those in done are left alone.
    auto block = [&](uint32_t at, __m128i done) {
        const __m128i keep =
            _mm_or_si128(done, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(need + at)), zero));
        const __m128i r = _mm_andnot_si128(keep, signs(0, at)), g = _mm_andnot_si128(keep, signs(1, at)),
                      b = _mm_andnot_si128(keep, signs(2, at));
        // Interleaved as r, g, b, 0 per pixel.
        const __m128i rg_lo = _mm_unpacklo_epi8(r, g), rg_hi = _mm_unpackhi_epi8(r, g);
        const __m128i b0_lo = _mm_unpacklo_epi8(b, zero), b0_hi = _mm_unpackhi_epi8(b, zero);
        const __m128i add[4] = {_mm_unpacklo_epi16(rg_lo, b0_lo), _mm_unpackhi_epi16(rg_lo, b0_lo),
                                _mm_unpacklo_epi16(rg_hi, b0_hi), _mm_unpackhi_epi16(rg_hi, b0_hi)};
        for (int q = 0; q < 4; q++) {
            __m128i* p = reinterpret_cast<__m128i*>(px + at + 4 * q);
            _mm_storeu_si128(p, _mm_add_epi8(_mm_loadu_si128(p), add[q]));
        }
    };
    for (; k + 16 <= count; k += 16)
        block(k, zero);
    // The last few as part of the sixteen that end the run.
    if (k < count && count >= 16) {
        const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        block(count - 16, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(k - (count - 16))), lane));
        k = count;
    }
#endif
    for (; k < count; k++) {
        if (!need[k])
            continue;
        int8_t step[3];
        for (int ch = 0; ch < 3; ch++) {
            const uint8_t* up = plane[0][ch] + k;
            const uint8_t* mid = plane[1][ch] + k;
            const uint8_t* down = plane[2][ch] + k;
            const uint8_t n[8] = {up[0], up[1], up[2], down[0], down[1], down[2], mid[0], mid[2]};
            const uint8_t c = mid[1];
            int8_t sum = 0;
            for (const uint8_t v : n)
                sum = static_cast<int8_t>(sum + (v > c) - (v < c));
            step[ch] = sum;
        }
        px[k].r = static_cast<uint8_t>(px[k].r + step[0]);
        px[k].g = static_cast<uint8_t>(px[k].g + step[1]);
        px[k].b = static_cast<uint8_t>(px[k].b + step[2]);
    }
}

} // namespace

void vi_restore_run16(vi_pixel* px, const uint8_t* need, uint32_t origin, uint32_t first, uint32_t count,
                      uint32_t width, uint32_t row_repeat_state, vi_restore_rows* reuse)
{
    restore_run<false>(px, need, origin, first, count, width, row_repeat_state, reuse);
}

void vi_restore_run32(vi_pixel* px, const uint8_t* need, uint32_t origin, uint32_t first, uint32_t count,
                      uint32_t width, uint32_t row_repeat_state, vi_restore_rows* reuse)
{
    restore_run<true>(px, need, origin, first, count, width, row_repeat_state, reuse);
}

void vi_restore_filter32(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, uint32_t row_repeat_state)
{
    uint32_t c = (index & 0xffffff) + (origin >> 2);
    uint32_t at[8];
    restore_neighbours(c, width & 0xffffff, row_repeat_state, at);
    uint32_t nr[8], ng[8], nb[8];
    for (int i = 0; i < 8; i++) {
        uint32_t p = rdram_read32(at[i] & rdram_word_mask);
        nr[i] = p >> 27;
        ng[i] = (p >> 19) & 31;
        nb[i] = (p >> 11) & 31;
    }
    restore_apply(px, nr, ng, nb);
}
