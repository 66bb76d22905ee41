// The blender: alpha compare, coverage test and the two blender cycles.
#pragma once

struct rdp_state;

// Re-derives the blender's input selections for both cycles from the mode word.
void resolve_blender_inputs(rdp_state& st);
// Builds the blender's shared tables (the divider table); host thread, once.
void blender_build_tables();
