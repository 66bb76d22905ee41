// The pipeline configuration derived from the modes: the span-renderer variants
// in use and the function slots and flags that follow from the modes.
#pragma once
#include <cstdint>

struct rdp_state;

using render_spans_fn_t = void (*)(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);

struct pipeline_config {
    render_spans_fn_t render_spans_1cycle_fn = nullptr;
    render_spans_fn_t render_spans_2cycle_fn = nullptr;
    // The generic variants for the same modes: what the renderers in use hand a
    // primitive over to when its image or tile does not fit their specialisation.
    render_spans_fn_t generic_1cycle_fn = nullptr;
    render_spans_fn_t generic_2cycle_fn = nullptr;
    int32_t dither_mode = 0;
    // Set when the dither values depend on the pixel's position alone (no
    // random colour dither, no noise drawn); then the tables hold them by
    // ((y & 3) << 2) | (x & 3).
    int32_t dither_by_position = 0;
    int32_t color_dither_at[16] = {};
    int32_t alpha_dither_at[16] = {};
    int32_t lod_needed = 0;
    // A pixel reads a value the previous pixel left (its combined colour, the
    // two-cycle blender's memory colour, the colour of the last two-cycle blend).
    int32_t reads_previous_pixel = 0;
};
