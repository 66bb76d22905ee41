// Pictures of a frame being drawn: the colour image after each primitive command
// of a range of record numbers, one PNG per command, named by its number.
#pragma once
#include "tools/quarnel-replay/trace_reader.h"

#include <cstdint>
#include <string>

// Triangles and rectangles.
bool is_primitive_command(uint32_t id);

// The file of the picture after record `index` ("DIR/command-000412.png").
std::string step_image_path(const std::string& dir, uint64_t index);

// After a record has been played: for a primitive command in first..last, runs
// the batch and writes the picture. False, with a one-line reason, when the file
// cannot be written.
bool write_step_image(const dpt_record& record, uint64_t index, uint64_t first, uint64_t last,
                      const std::string& dir, std::string* error);
