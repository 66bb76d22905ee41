// The fill-mode span renderer: stores fill_color into every pixel of every valid
// line, with no texturing, combining, blending, depth or coverage. It also stops
// the command stream on the fill-mode settings that hang the real RDP.
#pragma once
#include <cstdint>

struct rdp_state;

// Draws the valid lines start_line..end_line of the span table, from xstart
// towards xend (rightwards when flip is 1), both end pixels included.
void render_spans_fill(rdp_state& st, int32_t start_line, int32_t end_line, int32_t flip);
// Clears crash_warned, the one-time warning flag of the fill renderer.
void fill_renderer_reset_warnings();
