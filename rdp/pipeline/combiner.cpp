#include "rdp/pipeline/combiner.h"

#include "rdp/rdp_state.h"

void set_combine(const uint32_t*) { rdp_current().regs.derived_stale = 1; }
void combiner_state_init(rdp_state&) {}
void combiner_resolve_inputs(rdp_state&) {}
void combiner_build_tables() {}
