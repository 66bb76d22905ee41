// The screenshot writer: saves the VI output picture as an uncompressed 32-bit
// BMP file, scaled by nearest neighbour to the size the picture is meant to be
// seen at.
#pragma once
#include <cstdint>

// Zero-terminated file name of the pending screenshot; empty when none is pending.
constexpr int32_t screenshot_name_size = 256;
extern char screenshot_name[screenshot_name_size];

// Requests a screenshot of the next picture that reaches the presenter. Call it
// only from the thread that runs the screen update. The name is used unchanged.
// A name that does not fit the 255 characters is refused with a warning (false).
bool vi_request_screenshot(const char* name);

// Writes vi_picture (width x height words, rows of `width` words) to the file
// named by screenshot_name at output_width x output_height pixels. Does not
// empty the name.
void write_screenshot(int32_t width, int32_t height, int32_t output_width, int32_t output_height);
