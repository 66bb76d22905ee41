// The presenter's operations as the core sees them: a table of six functions.
#pragma once
#include <cstdint>

struct screen_interface {
    void (*screen_open)();
    void (*screen_present)();
    // picture: width x height words 0x00RRGGBB, top row first. The output size is ignored.
    void (*screen_upload)(const uint32_t* picture, int32_t width, int32_t height, int32_t output_width,
                          int32_t output_height);
    void (*screen_set_fullscreen)(bool fullscreen);
    bool (*screen_get_fullscreen)();
    void (*screen_close)();
};
