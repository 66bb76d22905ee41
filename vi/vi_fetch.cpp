/*
 * Reads framebuffer pixels for the video interface, one at a time or as a run along a row. The
 * single fetches finish a pixel completely, while a run stops before the dither restore filter and
 * marks in need the pixels still waiting for it. A run first splits colours and coverages in bulk,
 * then lists the partly covered pixels and filters just those. Runs that don't suit the bulk reads
 * fall back to the single-pixel code, which gives the same result.
 */
#include "vi/vi_fetch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void vi_fetch16(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, bool coverage_aa,
                bool dither_filter_enable, uint32_t row_repeat_state)
{
    vi_fetch<false>(px, origin, index, width, coverage_aa, dither_filter_enable, row_repeat_state);
}

void vi_fetch32(vi_pixel& px, uint32_t origin, uint32_t index, uint32_t width, bool coverage_aa,
                bool dither_filter_enable, uint32_t row_repeat_state)
{
    vi_fetch<true>(px, origin, index, width, coverage_aa, dither_filter_enable, row_repeat_state);
}

namespace {

template <bool is32>
void fetch_run(vi_pixel* px, uint8_t* need, uint32_t origin, uint32_t first, uint32_t count, uint32_t width,
               bool coverage_aa, bool dither_filter_enable, uint32_t row_repeat_state)
{
    constexpr uint32_t most = 4096;
    constexpr uint32_t shift = is32 ? 2 : 1;
    const uint32_t limit = is32 ? g_rdram.word_limit : g_rdram.halfword_limit;
    // Index of the first pixel within RDRAM. Only the start is masked, so the bulk path may be
    // taken only when the whole run stays at or below the limit.
    const uint32_t start = ((origin >> shift) + first) & (is32 ? rdram_word_mask : rdram_halfword_mask);
    // A run that leaves RDRAM or wraps, or a long one, pixel by pixel.
    if (count > most || !g_rdram.rdram_words || start + count - 1 > limit) {
        for (uint32_t k = 0; k < count; k++) {
            // The false argument switches the restore filter off, so fully covered pixels come out
            // as fetched, as on the bulk path.
            vi_fetch<is32, false>(px[k], origin, first + k, width, coverage_aa, dither_filter_enable,
                                  row_repeat_state);
            need[k] = dither_filter_enable && px[k].cvg == 7;
        }
        return;
    }
    // The colours and coverages in one pass without branches, then the anti-alias
    // filter of the partly covered pixels, listed on the way. (Plain loads:
    // nothing writes RDRAM while the VI reads it, the batch having been drawn first.)
    static_assert(sizeof(vi_pixel) == 4 && std::endian::native == std::endian::little);
    // Coverages are kept in a byte array of their own so that the search for partly covered pixels
    // can compare sixteen at once.
    uint8_t coverage[most];
    // The 32-bit pixels are read where they lie, the 16-bit ones copied out of
    // the swapped halfwords first.
    const uint32_t* words = nullptr;
    const uint8_t* hidden = nullptr;
    uint16_t colour[is32 ? 1 : most];
    if constexpr (is32) {
        words = g_rdram.rdram_words + start;
    } else {
        hidden = g_rdram.rdram_hidden + start;
        vi_copy_halfwords(colour, start, count);
    }
    // The coverage choice arrives as a type, so each of the two versions is compiled without that
    // test inside its loops.
    auto split = [&](auto with_coverage) {
        uint32_t k = 0;
#if defined(__SSE2__)
        if constexpr (!is32) {
            // Eight 16-bit pixels at once, as the loop below splits each.
            const __m128i zero = _mm_setzero_si128();
            const __m128i seven = _mm_set1_epi8(7), need_bit = _mm_set1_epi8(dither_filter_enable ? 1 : 0);
            for (; k + 8 <= count; k += 8) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + k));
                // Without coverage every pixel counts as fully covered, which is 7. Otherwise the
                // colour's lowest bit becomes bit 2 and the hidden bits fill the rest: 1 and
                // hidden 2 give 6.
                __m128i cvg16 = _mm_set1_epi16(7);
                if constexpr (with_coverage)
                    cvg16 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(c, _mm_set1_epi16(1)), 2),
                                         _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(hidden + k)), zero));
                // r and g, and b and the coverage, as the halves of each pixel's word.
                const __m128i top5 = _mm_set1_epi16(0xf8);
                // Each 5-bit component goes to the top of its byte. Pixel 0x0843 has red, green
                // and blue all 1, so rg is 0x0808, and with coverage 7 bc is 0x0708.
                const __m128i rg = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(c, 8), top5),
                                                _mm_and_si128(_mm_slli_epi16(c, 5), _mm_set1_epi16(static_cast<short>(0xf800))));
                const __m128i bc = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(c, 2), top5), _mm_slli_epi16(cvg16, 8));
                // Interleaving puts rg in the low half of each word and bc in the high half, so
                // the example is stored as 0x07080808: r, g, b, coverage in memory order.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(px + k), _mm_unpacklo_epi16(rg, bc));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(px + k + 4), _mm_unpackhi_epi16(rg, bc));
                const __m128i cvg8 = _mm_packus_epi16(cvg16, cvg16);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(coverage + k), cvg8);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(need + k),
                                 _mm_and_si128(_mm_cmpeq_epi8(cvg8, seven), need_bit));
            }
        }
#endif
        for (; k < count; k++) {
            uint32_t rgb, cvg;
            if constexpr (is32) {
                const uint32_t p = words[k];
                // Reverses the byte order of the colours: 0x11223344 gives 0x332211, with red
                // lowest. Its coverage is the top three bits of the low byte, here 2.
                rgb = (p >> 24) | ((p >> 8) & 0xff00) | ((p << 8) & 0xff0000);
                cvg = with_coverage ? (p >> 5) & 7 : 7;
            } else {
                const uint32_t p = colour[k];
                // Same layout as the vector code: red to bits 3..7, green to 11..15, blue to
                // 19..23.
                rgb = ((p >> 8) & 0xf8) | ((p << 5) & 0xf800) | ((p & 0x3e) << 18);
                cvg = with_coverage ? ((p & 1) << 2) | hidden[k] : 7;
            }
            const uint32_t word = rgb | (cvg << 24);
            std::memcpy(&px[k], &word, 4);
            coverage[k] = static_cast<uint8_t>(cvg);
            need[k] = static_cast<uint8_t>(dither_filter_enable && cvg == 7);
        }
    };
    if (coverage_aa)
        split(std::true_type{});
    else
        split(std::false_type{});
    // Every coverage was set to 7, so there is nothing for the anti-alias filter to do.
    if (!coverage_aa)
        return;
    uint16_t partly[most];
    uint32_t partly_count = 0;
    uint32_t k = 0;
#if defined(__SSE2__)
    // Sixteen coverages at a time: the partly covered ones by their bits.
    const __m128i seven = _mm_set1_epi8(7);
    for (; k + 16 <= count; k += 16) {
        // The comparison sets a bit for each full coverage, and inverting leaves the partial ones.
        // Coverages 7, 3, 7, 5 followed by sevens give binary 1010, so k + 1 and k + 3 are listed.
        uint32_t partial = ~static_cast<uint32_t>(_mm_movemask_epi8(
                               _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + k)), seven))) &
                           0xffffu;
        // Each step clears the lowest set bit, which keeps the list in ascending order.
        for (; partial != 0; partial &= partial - 1)
            partly[partly_count++] = static_cast<uint16_t>(k + static_cast<uint32_t>(std::countr_zero(partial)));
    }
#endif
    for (; k < count; k++) {
        // The index is always stored, but the count moves on only for a partly covered pixel, so
        // the next store overwrites an unwanted one. The count never passes k, which keeps the
        // store within the array.
        partly[partly_count] = static_cast<uint16_t>(k);
        partly_count += coverage[k] != 7;
    }
    if (partly_count == 0)
        return;
    // Every neighbour inside RDRAM and the run not wrapping the index space:
    // straight reads. Otherwise the filter masks and checks each address.
    const uint32_t c0 = (first & 0xffffff) + (origin >> shift), w = width & 0xffffff;
    // The filter reaches back to c - w - 1 and c - 2, and forward to c + w + 1 and c + 2. The
    // bounds cover the first and last pixel of the run for both: with w = 320, c0 must be at least
    // 322. The upper sum is taken in 64 bits so that it cannot wrap.
    const bool inside = (first & 0xffffff) + count <= 0x1000000 && c0 >= w + 2 &&
                        uint64_t{c0} + count + 1 + w <= limit && g_rdram.rdram_hidden;
    // The filter takes its neighbours from RDRAM and not from px, so pixels already filtered here
    // don't influence later ones.
    for (uint32_t j = 0; j < partly_count; j++) {
        const uint32_t k = partly[j];
        if constexpr (is32) {
            if (inside)
                vi_aa_filter32_inside(px[k], c0 + k, w, coverage[k], row_repeat_state);
            else
                vi_aa_filter32(px[k], origin, first + k, width, coverage[k], row_repeat_state);
        } else {
            if (inside)
                vi_aa_filter16_inside(px[k], c0 + k, w, coverage[k], row_repeat_state);
            else
                vi_aa_filter16(px[k], origin, first + k, width, coverage[k], row_repeat_state);
        }
    }
}

} // namespace

void vi_fetch_run16(vi_pixel* px, uint8_t* need, uint32_t origin, uint32_t first, uint32_t count, uint32_t width,
                    bool coverage_aa, bool dither_filter_enable, uint32_t row_repeat_state)
{
    fetch_run<false>(px, need, origin, first, count, width, coverage_aa, dither_filter_enable, row_repeat_state);
}

void vi_fetch_run32(vi_pixel* px, uint8_t* need, uint32_t origin, uint32_t first, uint32_t count, uint32_t width,
                    bool coverage_aa, bool dither_filter_enable, uint32_t row_repeat_state)
{
    fetch_run<true>(px, need, origin, first, count, width, coverage_aa, dither_filter_enable, row_repeat_state);
}
