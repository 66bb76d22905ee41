// Dither and noise: the random generator, the dither matrices and colour dither.
#pragma once

struct rdp_state;

// Puts the default noise and dither functions into the slots.
void dither_state_init(rdp_state& st);
