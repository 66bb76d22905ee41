// The copy-mode span renderer: blits texels from TMEM into the colour image, 64 bits at a time.
#pragma once
#include <cstdint>

struct rdp_state;

void render_spans_copy(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip);
