#include "rdp/raster/primitive_commands.h"

void fill_triangle(const uint32_t*) {}
void fill_zbuffer_triangle(const uint32_t*) {}
void texture_triangle(const uint32_t*) {}
void texture_zbuffer_triangle(const uint32_t*) {}
void shade_triangle(const uint32_t*) {}
void shade_zbuffer_triangle(const uint32_t*) {}
void shade_texture_triangle(const uint32_t*) {}
void shade_texture_zbuffer_triangle(const uint32_t*) {}
void texture_rectangle(const uint32_t*) {}
void texture_rectangle_flip(const uint32_t*) {}
void fill_rectangle(const uint32_t*) {}
