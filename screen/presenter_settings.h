// What the player chooses about the window and the way the picture fills it: the
// host's shared Video-General settings and the plugin's own picture options. The
// defaults draw the picture exactly as a 640 x 480 window always showed it.
#pragma once

struct presenter_settings {
    // Video-General: the window (or the full-screen mode) and the buffer swap.
    int screen_width = 640;
    int screen_height = 480;
    bool fullscreen = false;
    bool vertical_sync = false;
    // Video-Quarnel picture options.
    bool keep_aspect = true;      // 4:3 with black bars; false: stretched to the window
    bool integer_scaling = false; // the largest whole multiple of the picture that fits
    bool smooth_scaling = false;  // linear filtering when scaled up; false: nearest
    int crop_overscan = 0;        // raster pixels cut from each edge, 0..64
};

constexpr int presenter_max_crop_overscan = 64;
