#include "rdp/raster/copy_renderer.h"

#include "rdp/rdp_state.h"

void render_spans_copy(rdp_state&, int32_t, int32_t, int32_t, int32_t) {}
