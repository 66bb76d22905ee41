#include "rdp/texture/shared_loads.h"

#include "rdp/raster/draw_order.h"
#include "rdp/rdp_hooks.h"
#include "rdp/rdp_state.h"

#include <atomic>
#include <cstring>

namespace {

// Workers with lines in bands drift apart in a batch (one with no lines in a
// stretch of primitives runs ahead): 64 offered loads keep most of them for the
// workers behind.
constexpr uint32_t slot_count = 64;
constexpr uint32_t tmem_words = static_cast<uint32_t>(sizeof(texture_state::tmem)) / 8; // 64-bit words
constexpr uint32_t block_words = 8; // of the 64 blocks of tmem_written
static_assert(tmem_words == 64 * block_words);

// One offered load: the TMEM blocks it wrote. A writer claims the slot with
// the load's number, writes the blocks and marks them ready; a reader checks
// after copying that nobody has claimed the slot since (load numbers only grow).
struct alignas(64) offered_tmem {
    std::atomic<uint64_t> claimed{0};
    std::atomic<uint64_t> ready{0};
    std::atomic<uint64_t> blocks{0}; // texture_state::tmem_written of the load
    std::atomic<uint64_t> words[tmem_words];
};

offered_tmem slots[slot_count];

// Batches run by the workers, over the whole process; with a load's place in
// its batch it numbers every load once.
std::atomic<uint64_t> batch_number{0};

// This worker's batch and the loads it has made in it.
thread_local uint64_t this_batch = 0;
thread_local uint64_t loads_in_batch = 0;

} // namespace

void shared_loads_next_batch() { batch_number.fetch_add(1, std::memory_order_relaxed); }

void shared_loads_batch_start()
{
    this_batch = batch_number.load(std::memory_order_relaxed);
    loads_in_batch = 0;
}

uint64_t shared_load_key()
{
    loads_in_batch++;
    // Loads are traced as each worker reads its rows; one worker alone shares nothing.
    if (g_rdp_hooks.trace_rdram || !draw_order_shared())
        return 0;
    return (this_batch << 20) | loads_in_batch;
}

bool shared_load_take(rdp_state& st, uint64_t key)
{
    if (key == 0)
        return false;
    offered_tmem& slot = slots[key % slot_count];
    if (slot.ready.load(std::memory_order_acquire) != key)
        return false;
    // The words and the blocks are read with acquire and written with release
    // (plain moves on x86): a value read from a later writer makes that
    // writer's claim visible to the check below. Only the blocks the load wrote are copied: the rest
    // of TMEM is what it was before the load, the same on every worker.
    const uint64_t blocks = slot.blocks.load(std::memory_order_acquire);
    uint64_t copy[tmem_words];
    for (uint64_t left = blocks; left != 0; left &= left - 1) {
        const uint32_t first = static_cast<uint32_t>(__builtin_ctzll(left)) * block_words;
        for (uint32_t i = first; i < first + block_words; i++)
            copy[i] = slot.words[i].load(std::memory_order_acquire);
    }
    if (slot.claimed.load(std::memory_order_relaxed) != key)
        return false; // overwritten while copying
    for (uint64_t left = blocks; left != 0; left &= left - 1) {
        const uint32_t first = static_cast<uint32_t>(__builtin_ctzll(left)) * block_words;
        std::memcpy(reinterpret_cast<uint64_t*>(st.tex.tmem) + first, copy + first, block_words * 8);
    }
    st.tex.tmem_lanes_stale |= blocks;
    return true;
}

void shared_load_offer(const rdp_state& st, uint64_t key)
{
    if (key == 0)
        return;
    offered_tmem& slot = slots[key % slot_count];
    uint64_t claimed = slot.claimed.load(std::memory_order_relaxed);
    if (claimed >= key || !slot.claimed.compare_exchange_strong(claimed, key, std::memory_order_acq_rel))
        return; // offered by another worker, or the slot holds a later load
    const uint64_t blocks = st.tex.tmem_written;
    for (uint64_t left = blocks; left != 0; left &= left - 1) {
        const uint32_t first = static_cast<uint32_t>(__builtin_ctzll(left)) * block_words;
        uint64_t words[block_words];
        std::memcpy(words, reinterpret_cast<const uint64_t*>(st.tex.tmem) + first, sizeof words);
        for (uint32_t i = 0; i < block_words; i++)
            slot.words[first + i].store(words[i], std::memory_order_release);
    }
    slot.blocks.store(blocks, std::memory_order_release);
    slot.ready.store(key, std::memory_order_release);
}
