// The render state's current colour image, read from RDRAM as the RDP left it:
// at its address, pixel size and width, with rows down to the scissor's lower
// edge (the colour image itself has no height).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct color_image_picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first
};

// The picture of the host thread's colour image (run the batch first: rdp_drain_batch).
// False, with a one-line reason, for an image that cannot be shown (4-bit pixels, no rows).
bool current_color_image(color_image_picture& picture, std::string* error);
// The same, written as a PNG file; false with a one-line reason naming the file.
bool write_color_image_png(const std::string& path, std::string* error);
