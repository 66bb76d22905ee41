// What the video interface shares between its paths: the output picture, the
// borrowed configuration, host services and presenter, and the VI register view.
#pragma once
#include "plugin/host_services.h"

#include <cstdint>

struct core_config;
struct screen_interface;

// The output picture: 625 rows of 640 words 0x00RRGGBB. The filtered path
// addresses it as rows of 640 words, the unfiltered path packs its rows at the
// picture's own width. It keeps its contents from frame to frame.
constexpr int32_t vi_picture_width = 640;
constexpr int32_t vi_picture_rows = 625;
constexpr int32_t vi_picture_words = vi_picture_width * vi_picture_rows;
extern uint32_t vi_picture[vi_picture_words];
// Tells the picture that a frame is about to write words [begin, end) of it:
// clearing the picture then clears only what frames have written since.
void vi_picture_written(int64_t begin, int64_t end);

struct vi_context {
    const core_config* config = nullptr;
    const host_services* host = nullptr;
    const screen_interface* screen = nullptr;
    // The fourteen VI registers, VI_CONTROL_REG .. VI_Y_SCALE_REG (never null).
    uint32_t* regs[VI_REGISTER_COUNT] = {};
};
extern vi_context g_vi;

// Current value of one VI register.
inline uint32_t vi_reg(vi_register_index i) { return *g_vi.regs[i]; }

// Hands a finished picture to the presenter, then to the screenshot writer
// when a screenshot is pending (and drops the request).
void vi_hand_over(int32_t width, int32_t height, int32_t output_width, int32_t output_height);

// VI_CONTROL_REG fields.
struct vi_control {
    uint32_t type;                // 0 blank, 1 reserved, 2 16-bit pixels, 3 32-bit pixels
    uint32_t gamma_dither_enable; // bit 2
    uint32_t gamma_enable;        // bit 3
    uint32_t divot_enable;        // bit 4
    uint32_t vbus_clock_enable;   // bit 5
    uint32_t serrate;             // bit 6: interlaced picture
    uint32_t aa_mode;             // bits 9..8
    uint32_t dither_filter_enable; // bit 16
};

inline vi_control vi_decode_control(uint32_t v)
{
    return vi_control{v & 3, (v >> 2) & 1, (v >> 3) & 1, (v >> 4) & 1,
                      (v >> 5) & 1, (v >> 6) & 1, (v >> 8) & 3, (v >> 16) & 1};
}

// 2 * gamma_enable + gamma_dither_enable.
inline uint32_t vi_gamma_mode(const vi_control& c) { return (c.gamma_enable << 1) | c.gamma_dither_enable; }
