#include "rdp/raster/fill_renderer.h"

#include "rdp/rdp_state.h"

void render_spans_fill(rdp_state&, int32_t, int32_t, int32_t) {}
void fill_renderer_reset_warnings() {}
