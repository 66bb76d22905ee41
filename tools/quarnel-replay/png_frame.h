// Writing a VI picture (words 0x00RRGGBB, top row first) as an 8-bit RGB PNG file.
#pragma once
#include <cstdint>
#include <string>

// False, with a one-line reason in *error, when the file cannot be written.
bool write_png_frame(const std::string& path, const uint32_t* picture, int32_t width, int32_t height,
                     std::string* error);
