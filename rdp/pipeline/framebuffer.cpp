#include "rdp/pipeline/framebuffer.h"

#include "rdp/rdp_state.h"

namespace {
void write_none(rdp_state&, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}
void fill_none(rdp_state&, uint32_t) {}
void read_none(rdp_state&, uint32_t, uint32_t* memory_coverage) { *memory_coverage = 0; }
} // namespace

void framebuffer_select(rdp_state& st)
{
    st.fb.fb_write_fn = write_none;
    st.fb.fb_fill_fn = fill_none;
    st.fb.fb_read_fn = read_none;
    st.fb.fb_read_pre_fn = read_none;
}
