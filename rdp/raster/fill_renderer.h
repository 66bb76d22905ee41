// The fill-mode span renderer: stores fill_color into every covered pixel.
#pragma once
#include <cstdint>

struct rdp_state;

void render_spans_fill(rdp_state& st, int32_t start_line, int32_t end_line, int32_t flip);
// Clears crash_warned, the one-time warning flag of the fill renderer.
void fill_renderer_reset_warnings();
