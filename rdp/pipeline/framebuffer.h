// Framebuffer pixel access: write, fill and read of the colour image for each of
// the four pixel sizes, chosen once per Set_Color_Image.
#pragma once
#include "rdp/pipeline/framebuffer_state.h"

struct rdp_state;

// Puts the variants for st.regs.fb_size into the four framebuffer slots.
void framebuffer_select(rdp_state& st);
