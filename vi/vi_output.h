// The VI's filtered path: the emulation of the console's video hardware that
// places the framebuffer into the television raster, filters and scales it.
#pragma once
#include <cstdint>

// VI state kept from frame to frame (reset by vi_init).
struct vi_frame_history {
    int32_t last_frame_blank = 0;
    int32_t v_current_tracks_field = -1; // -1 undecided, 1 the field bit alternates, 0 it does not
    int32_t last_frame_interlaced = 0;
    int32_t last_v_video_start = 1337;   // outside the 10-bit field range
    int32_t last_field_bit = 0;
    int32_t lower_field = 0;
    uint8_t line_fade[625] = {};          // updates a row survives once it is no longer drawn
};
extern vi_frame_history g_vi_history;

// Resets the filtered path's frame state.
void vi_output_reset();
