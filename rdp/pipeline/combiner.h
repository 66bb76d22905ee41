// The colour combiner: (A - B) * C + D per channel, in one or two cycles.
#pragma once
#include <cstdint>

struct rdp_state;

// The Set_Combine handler.
void set_combine(const uint32_t* w);
// Points every input reference of both cycles at one_color.
void combiner_state_init(rdp_state& st);
// Resolves both cycles' input references again from the stored selector codes.
void combiner_resolve_inputs(rdp_state& st);
// Builds the combiner's shared tables; host thread, once.
void combiner_build_tables();
