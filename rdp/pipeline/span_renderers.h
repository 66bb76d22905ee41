// The one- and two-cycle span renderers and the pipeline configuration that
// picks the variant in use whenever the modes change.
#pragma once

struct rdp_state;

// Default renderer and divide slots (render-state initialisation).
void pipeline_state_init(rdp_state& st);
// Recomputes the pipeline configuration from the modes and combiner inputs.
void derive_pipeline_state(rdp_state& st);
