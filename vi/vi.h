// The video interface: turns the framebuffer in RDRAM into the output picture.
#pragma once
#include <cstdint>

struct core_config;
struct host_services;
struct screen_interface;

void vi_init(const core_config* config, const host_services* host, const screen_interface* screen);
// Filtered path: prepare (false: no picture this update), lines, end.
bool rdp_update();
void vi_lines_filtered();
// Whether the lines of the prepared filtered picture draw on the random source
// (gamma dither): then the workers share them equally, so that every update draws the same.
bool vi_lines_draw_random();
// The source rows (0..1023) that the lines of the prepared filtered picture
// sample lie below this one: the workers' bands of the picture are cut over them.
uint32_t vi_filtered_rows();
void vi_end_filtered();
// Unfiltered path (colour, depth, coverage).
bool vi_start_unfiltered();
void vi_lines_unfiltered();
void vi_end_unfiltered();
// Clears the whole output picture.
void vi_clear_picture();
// The vi_mode of the previous screen update (0 after vi_init).
extern int32_t vi_last_mode;
