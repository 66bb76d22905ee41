// The drawing commands: eight triangle kinds and three rectangle kinds, each
// turned into an edge-walker input.
#pragma once
#include <cstdint>

void fill_triangle(const uint32_t* w);
void fill_zbuffer_triangle(const uint32_t* w);
void texture_triangle(const uint32_t* w);
void texture_zbuffer_triangle(const uint32_t* w);
void shade_triangle(const uint32_t* w);
void shade_zbuffer_triangle(const uint32_t* w);
void shade_texture_triangle(const uint32_t* w);
void shade_texture_zbuffer_triangle(const uint32_t* w);
void texture_rectangle(const uint32_t* w);
void texture_rectangle_flip(const uint32_t* w);
void fill_rectangle(const uint32_t* w);
