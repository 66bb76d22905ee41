// The one- and two-cycle span renderers and the pipeline configuration that
// picks the variant in use whenever the modes change.
#pragma once
#include <cstdint>

struct rdp_state;

// Default renderer slots (render-state initialisation); marks the configuration stale.
void pipeline_state_init(rdp_state& st);
// Recomputes the pipeline configuration from the modes and combiner inputs.
void derive_pipeline_state(rdp_state& st);

// The seven variants: the same pixel pipeline with the texture work each needs.
void render_spans_1cycle_complete(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
void render_spans_1cycle_one_texel(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
void render_spans_1cycle_no_texture(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
void render_spans_2cycle_complete(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
void render_spans_2cycle_two_texels(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
void render_spans_2cycle_one_texel(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
void render_spans_2cycle_no_texture(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);

// The specialised renderers (16-bit image, dither by position; see span_renderers.cpp)
// of the one-texel and untextured variants; they fall back to the generic variant
// in pipeline_config's generic slots.
void render_spans_1cycle_fast_one_texel(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
void render_spans_1cycle_fast_no_texture(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
void render_spans_2cycle_fast_one_texel(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
void render_spans_2cycle_fast_no_texture(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
