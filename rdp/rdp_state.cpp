/*
 * Gives each thread its render state through a thread-local pointer, which refers to the host
 * instance until attaching supplies a heap copy. A table of raw pointers, filled by registration,
 * lets worker counters be summed or folded into the host's. Release must precede detaching, which
 * frees a state without clearing its table entry.
 */
#include "rdp/rdp_state.h"

#include "rdp/pipeline/blender.h"
#include "rdp/pipeline/combiner.h"

#include <memory>

namespace {
constexpr uint32_t max_registered = 1024;
rdp_state* worker_states[max_registered] = {};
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

void rdp_register_worker(rdp_state& st, uint32_t id)
{
    if (id < max_registered)
        worker_states[id] = &st;
}

rdp_state& rdp_worker_state(uint32_t id)
{
    // Id 0 bypasses the table; out-of-range and unregistered ids also yield the host state.
    if (id == 0 || id >= max_registered || !worker_states[id])
        return host_state_instance;
    return *worker_states[id];
}

namespace {
void add_counters(rdp_counters& to, const rdp_counters& c)
{
    to.fill_pixels += c.fill_pixels;
    to.copy_pixels += c.copy_pixels;
    to.one_cycle_pixels += c.one_cycle_pixels;
    to.two_cycle_pixels += c.two_cycle_pixels;
    to.loads += c.loads;
    to.load_bytes += c.load_bytes;
    for (int i = 0; i < 4; i++)
        to.primitives[i] += c.primitives[i];
}
} // namespace

rdp_counters rdp_total_counters(uint32_t workers)
{
    rdp_counters total = host_state_instance.counters;
    // Starts at 1 because total already holds the host's counts.
    for (uint32_t id = 1; id < workers && id < max_registered; id++)
        if (worker_states[id])
            add_counters(total, worker_states[id]->counters);
    return total;
}

void rdp_release_workers(uint32_t workers)
{
    for (uint32_t id = 1; id < workers && id < max_registered; id++)
        if (worker_states[id]) {
            // Clearing the entry after adding keeps totals steady: host 100 plus worker 30 gives
            // 130 before and after, and a repeated call adds nothing.
            add_counters(host_state_instance.counters, worker_states[id]->counters);
            worker_states[id] = nullptr;
        }
}

void rdp_attach_thread_state(const rdp_state& src, uint32_t worker_id)
{
    if (!own_state)
        own_state = std::make_unique<rdp_state>();
    rdp_state_clone(*own_state, src);
    // Must follow the clone, which overwrites worker_id with that of src.
    own_state->worker_id = worker_id;
    own_state->counters = rdp_counters{}; // the host thread's state keeps what was counted so far
    current_rdp_state = own_state.get();
}

void rdp_detach_thread_state()
{
    // Redirected before the reset so the pointer never refers to a freed state.
    current_rdp_state = &host_state_instance;
    own_state.reset();
}
