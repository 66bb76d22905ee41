#include "vi/vi_fetch.h"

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

void vi_fetch_run16(vi_pixel* px, uint8_t* need, uint32_t origin, uint32_t first, uint32_t count, uint32_t width,
                    bool coverage_aa, bool dither_filter_enable, uint32_t row_repeat_state)
{
    constexpr uint32_t most = 4096;
    const uint32_t start = ((origin >> 1) + first) & rdram_halfword_mask;
    // A run that leaves RDRAM or wraps, or a long one, pixel by pixel.
    if (count > most || !g_rdram.rdram_words || start + count - 1 > g_rdram.halfword_limit) {
        for (uint32_t k = 0; k < count; k++) {
            vi_fetch<false, false>(px[k], origin, first + k, width, coverage_aa, dither_filter_enable,
                                   row_repeat_state);
            need[k] = dither_filter_enable && px[k].cvg == 7;
        }
        return;
    }
    // The colours and coverages in one pass without branches, then the anti-alias
    // filter of the partly covered pixels. (Plain loads: nothing writes RDRAM
    // while the VI reads it, the batch having been drawn first.)
    const uint8_t* hidden = g_rdram.rdram_hidden;
    uint16_t colour[most];
    vi_copy_halfwords(colour, start, count);
    uint8_t coverage[most];
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t p = colour[k];
        const uint32_t h = coverage_aa ? hidden[start + k] : 3;
        const uint32_t cvg = coverage_aa ? ((p & 1) << 2) | h : 7;
        px[k] = vi_pixel{static_cast<uint8_t>((p >> 8) & 0xf8), static_cast<uint8_t>((p >> 3) & 0xf8),
                         static_cast<uint8_t>((p & 0x3e) << 2), static_cast<uint8_t>(cvg)};
        coverage[k] = static_cast<uint8_t>(cvg);
        need[k] = dither_filter_enable && cvg == 7;
    }
    for (uint32_t k = 0; k < count; k++)
        if (coverage[k] != 7)
            vi_aa_filter16(px[k], origin, first + k, width, coverage[k], row_repeat_state);
}
