// The edge walker: steps a primitive's three edges down the screen in quarter-
// scanline steps, clips them against the scissor and fills one span record per
// scanline (edge positions on the four sub-lines, start and end pixel, the start
// values of shade, texture and depth), then hands the lines to the span renderer
// of the current cycle type. With workers sharing the lines, each works out from
// the edges alone which lines the primitive steps through (the same on every
// worker) and walks only the lines it draws, starting each straight from the
// primitive's start values.
#pragma once
#include "rdp/raster/draw_order.h"
#include "rdp/raster/raster_state.h"

#include <cstdint>

struct rdp_state;

// Walks one primitive (44 words in the full Shade_Texture_Z_Buffer_Triangle layout).
void edge_walk(rdp_state& st, const edge_input& in);

// The lines of a primitive that the renderers step through and their pixel
// range, as a walk of every line leaves them in the span table, without that
// walk (draws nothing; sets the per-primitive derivatives as a walk does).
primitive_extent edge_walk_extent(rdp_state& st, const edge_input& in);

// Whether lines whose minor edge does not turn inside them are walked with
// their four sub-lines at once (the default) or one sub-line after another;
// the same spans either way (for tests, which compare the two).
void edge_walk_set_lanes(bool on);

// Rounds the sum of the two depth-slope magnitudes (0..0xfffe) to the depth
// delta of a pixel: a power of two, or 3 for a sum of 1.
int32_t normalize_dzpix(int32_t sum);

// The magnitude of a 16.16 depth slope's integer part as the depth stage sums
// it: the high half, one's complemented when negative (-1.0 gives 0).
int32_t dz_slope_magnitude(int32_t v);
