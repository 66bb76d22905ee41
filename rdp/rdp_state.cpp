#include "rdp/rdp_state.h"

#include "rdp/pipeline/blender.h"
#include "rdp/pipeline/combiner.h"

#include <memory>

namespace {
rdp_state host_state_instance;
thread_local std::unique_ptr<rdp_state> own_state;
thread_local rdp_state* current_rdp_state = &host_state_instance;
} // namespace

rdp_state& rdp_current() { return *current_rdp_state; }

rdp_state& rdp_host_state() { return host_state_instance; }

void rdp_state_clone(rdp_state& dst, const rdp_state& src)
{
    if (&dst == &src)
        return;
    dst = src;
    combiner_resolve_inputs(dst);
    resolve_blender_inputs(dst);
}

void rdp_attach_thread_state(const rdp_state& src, uint32_t worker_id)
{
    if (!own_state)
        own_state = std::make_unique<rdp_state>();
    rdp_state_clone(*own_state, src);
    own_state->worker_id = worker_id;
    current_rdp_state = own_state.get();
}

void rdp_detach_thread_state()
{
    current_rdp_state = &host_state_instance;
    own_state.reset();
}
