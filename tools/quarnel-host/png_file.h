// PNG files of 8-bit RGB pictures (libpng).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // width * height * 3 bytes, top row first
};

// Writes an 8-bit RGB PNG; false (with a message in *error) on failure.
bool write_png(const std::string& path, const rgb_picture& picture, std::string* error);
// Reads any PNG as 8-bit RGB (palette, grey and 16-bit are converted, alpha dropped).
bool read_png(const std::string& path, rgb_picture& picture, std::string* error);
