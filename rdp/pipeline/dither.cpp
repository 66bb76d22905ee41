#include "rdp/pipeline/dither.h"

#include "rdp/rdp_state.h"

void dither_state_init(rdp_state&) {}
