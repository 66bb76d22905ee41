#include "rdp/pipeline/span_renderers.h"

#include "rdp/rdp_state.h"

namespace {
void render_spans_none(rdp_state&, int32_t, int32_t, int32_t, int32_t) {}
} // namespace

void pipeline_state_init(rdp_state& st)
{
    st.pipe.render_spans_1cycle_fn = render_spans_none;
    st.pipe.render_spans_2cycle_fn = render_spans_none;
    st.regs.derived_stale = 1;
}

void derive_pipeline_state(rdp_state&) {}
