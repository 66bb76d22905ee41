#include "rdp/pipeline/blender.h"

#include "rdp/rdp_state.h"

void resolve_blender_inputs(rdp_state&) {}
void blender_build_tables() {}
