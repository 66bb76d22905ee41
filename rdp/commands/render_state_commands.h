// Handlers of the render-state commands (each takes the command's two words).
#pragma once
#include <cstdint>

void set_key_gb(const uint32_t* w);
void set_key_r(const uint32_t* w);
void set_convert(const uint32_t* w);
void set_scissor(const uint32_t* w);
void set_prim_depth(const uint32_t* w);
void set_other_modes(const uint32_t* w);
void set_fill_color(const uint32_t* w);
void set_fog_color(const uint32_t* w);
void set_blend_color(const uint32_t* w);
void set_prim_color(const uint32_t* w);
void set_env_color(const uint32_t* w);
void set_mask_image(const uint32_t* w);
void set_color_image(const uint32_t* w);
