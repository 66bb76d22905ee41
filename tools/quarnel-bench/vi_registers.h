// The VI register sets (VI_STATUS .. VI_Y_SCALE) that the benchmark scenes show
// their pictures with: NTSC timings as the project's own ROMs program them.
#pragma once
#include <cstdint>

// VI_STATUS bits.
namespace vi_control {
constexpr uint32_t type_16bit = 0x2, gamma = 0x8, divot = 0x10, serrate = 0x40;
constexpr uint32_t aa_resample_needed = 0x100; // coverage anti-alias, extra lines fetched when needed
constexpr uint32_t pixel_advance = 0x3000, dither_filter = 0x10000;
// A 16-bit picture with every filter that draws on no random source (no gamma dither).
constexpr uint32_t filtered_16bit = type_16bit | gamma | divot | aa_resample_needed | pixel_advance | dither_filter;
// The picture blanked: a screen update that shows nothing.
constexpr uint32_t blank = pixel_advance;
} // namespace vi_control

// 320 x 240 progressive from a 320-pixel-wide image at origin.
void vi_ntsc_320x240(uint32_t (&regs)[14], uint32_t control, uint32_t origin);
// One field (0 even rows, 1 odd rows) of a 640 x 480 interlaced picture from a
// 640-pixel-wide 16-bit image at origin.
void vi_ntsc_640x480i(uint32_t (&regs)[14], uint32_t control, uint32_t origin, uint32_t field);
