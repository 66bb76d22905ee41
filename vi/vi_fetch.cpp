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
