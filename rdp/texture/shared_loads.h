// Shared loads: with workers sharing the lines, every worker runs every command,
// texture loads included. TMEM after a load is the same on every worker: it
// starts the same, only loads write it, and draw order sees to it that the
// bytes a load reads are the same for every worker when it reads them. So the
// first worker to make a load offers the TMEM it left, and a worker that comes
// to the same load later takes that copy instead of making the load again. Nobody
// waits: a worker that finds no copy (or one being overwritten) makes the load.
#pragma once
#include <cstdint>

struct rdp_state;

// On the host thread, before the workers run a batch.
void shared_loads_next_batch();
// At the start of a batch on each worker: the loads of the batch are counted from here.
void shared_loads_batch_start();
// Before a load: its number, the same on every worker and never used again (0:
// loads are not shared). Batches hold at most 1024 commands.
uint64_t shared_load_key();
// Copies the TMEM that load `key` left, when another worker has offered it.
bool shared_load_take(rdp_state& st, uint64_t key);
// Offers the TMEM that this worker's load `key` left.
void shared_load_offer(const rdp_state& st, uint64_t key);
