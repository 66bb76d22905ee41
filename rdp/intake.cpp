#include "rdp/intake.h"

#include "core/core_config.h"
#include "core/line_shares.h"
#include "core/parallel.h"
#include "plugin/host_services.h"
#include "plugin/rdram.h"
#include "rdp/command_table.h"
#include "rdp/random_source.h"
#include "rdp/raster/draw_order.h"
#include "rdp/rdp_hooks.h"
#include "rdp/rdp_state.h"
#include "rdp/texture/shared_loads.h"

#include <cstring>

rdp_hooks g_rdp_hooks;
std::atomic<int> pipeline_crashed{0};
uint32_t published_zb_address = 0;

namespace {

constexpr uint32_t cmd_buffer_words = 65536;
constexpr uint32_t batch_slots = 1024;
constexpr uint32_t slot_words = 44; // 176 bytes, the longest command

uint32_t cmd_buffer[cmd_buffer_words];
uint32_t write_pos = 0;
uint32_t read_pos = 0;

uint32_t cmd_batch[batch_slots][slot_words];
uint32_t batch_count = 0;

// Commands dispatched since the last reset, and for each batch slot the count that
// includes its command: a hang in the batch cuts the count back to its slot.
uint64_t dispatched = 0;
uint64_t dispatched_through_slot[batch_slots];
// The slot at which the workers stopped in the batch being run (batch_slots: none).
std::atomic<uint32_t> hang_slot{batch_slots};

// The render state of the commands dispatched so far, as far as the random source
// goes, and whether any command of the batch ran in a state that draws on it.
random_source_watch random_watch;
bool batch_draws_random = false;

// Set when this thread's worker marks the RDP as hung; read and cleared by its batch run.
thread_local bool crashed_here = false;

void run_batch_on_this_worker()
{
    draw_order_batch_start(rdp_current());
    shared_loads_batch_start();
    crashed_here = false;
    for (uint32_t i = 0; i < batch_count; i++) {
        const uint32_t* slot = cmd_batch[i];
        rdp_commands[rdp_command_id(slot[0])].handler(slot);
        if (crashed_here) {
            // Every worker that stops does so at the same slot.
            hang_slot.store(i, std::memory_order_relaxed);
            break;
        }
    }
    crashed_here = false;
}

} // namespace

void rdp_mark_crashed()
{
    pipeline_crashed.store(1, std::memory_order_relaxed);
    crashed_here = true;
}

void rdp_drain_batch()
{
    if (batch_count == 0)
        return;
    // The batch is spent even when the run raises on a worker (the pool hands the
    // exception on): its commands have run, at least in part, and must not run again
    // at the next drain.
    struct spend_batch {
        ~spend_batch() { batch_count = 0; }
    } spend;
    hang_slot.store(batch_slots, std::memory_order_relaxed);
    shared_loads_next_batch();
    // The lines the scissor reaches are cut into bands (the scissor of the batch before).
    line_shares_set_height((rdp_host_state().regs.scissor_yl + 3u) >> 2);
    if (batch_draws_random)
        line_shares_equal_next_run();
    batch_draws_random = false;
    workers_run(run_batch_on_this_worker);
    const uint32_t hung_at = hang_slot.load(std::memory_order_relaxed);
    if (hung_at < batch_count)
        dispatched = dispatched_through_slot[hung_at];
    draw_order_batch_end();
}

uint32_t rdp_batch_count() { return batch_count; }

uint64_t rdp_dispatched_commands() { return dispatched; }

void rdp_intake_reset()
{
    write_pos = 0;
    read_pos = 0;
    batch_count = 0;
    dispatched = 0;
    random_watch.reset();
    batch_draws_random = false;
}

void rdp_dispatch(const uint32_t* words, uint32_t n)
{
    uint32_t id = rdp_command_id(words[0]);
    const rdp_command& cmd = rdp_commands[id];
    bool single = g_core_config.num_workers == 1;

    if (cmd.flush_first && !single && batch_count != 0) {
        rdp_drain_batch();
        // The RDP hung inside the batch: a single worker would never have reached this command.
        if (pipeline_crashed.load(std::memory_order_relaxed))
            return;
    }
    dispatched++;
    const bool draws_random = random_watch.after(words);
    if (cmd.on_caller || single)
        cmd.handler(words);
    if (cmd.on_workers && !single) {
        batch_draws_random = batch_draws_random || draws_random;
        std::memcpy(cmd_batch[batch_count], words, n * sizeof(uint32_t));
        dispatched_through_slot[batch_count] = dispatched;
        batch_count++;
        if (batch_count == batch_slots)
            rdp_drain_batch();
    }
    if (id == 0x3E)
        published_zb_address = rdp_current().regs.zb_address;
}

void rdp_process_list()
{
    const host_services* hs = g_rdp_hooks.services;
    if (!hs)
        return; // not started: the host called out of order
    uint32_t* const* dp = hs->dp_register_view();
    if (!dp[DPC_CURRENT] || !dp[DPC_END] || !dp[DPC_STATUS] || !dp[DPC_START])
        return;
    uint32_t current = *dp[DPC_CURRENT] & ~7u;
    uint32_t end = *dp[DPC_END] & ~7u;
    *dp[DPC_STATUS] &= ~2u;
    if (end <= current)
        return;

    uint32_t remaining = (end - current) / 4;
    uint32_t address = current / 4;
    const uint32_t* dmem = hs->dmem_base();

    while (remaining != 0) {
        // Words of an incomplete command held from before move to the start.
        if (read_pos != 0) {
            uint32_t held = write_pos - read_pos;
            std::memmove(cmd_buffer, cmd_buffer + read_pos, held * sizeof(uint32_t));
            write_pos = held;
            read_pos = 0;
        }
        uint32_t room = cmd_buffer_words - write_pos;
        uint32_t chunk = remaining < room ? remaining : room;
        bool from_dmem = (*dp[DPC_STATUS] & 1) != 0;
        for (uint32_t i = 0; i < chunk; i++, address++) {
            uint32_t word;
            if (from_dmem)
                word = dmem ? dmem[address & 0x3FF] : 0;
            else
                word = rdram_read32(address);
            cmd_buffer[write_pos++] = word;
        }
        remaining -= chunk;

        bool keep_incomplete = false;
        while (read_pos < write_pos && pipeline_crashed.load(std::memory_order_relaxed) == 0) {
            uint32_t n = rdp_command_words(rdp_command_id(cmd_buffer[read_pos]));
            uint32_t held = write_pos - read_pos;
            if (held < n) {
                if (remaining == 0) {
                    keep_incomplete = true; // the next list appends the rest
                } else {
                    address -= held;
                    remaining += held;
                    write_pos = read_pos; // the next chunk starts with the whole command
                }
                break;
            }
            rdp_dispatch(cmd_buffer + read_pos, n);
            if (g_rdp_hooks.trace_command)
                g_rdp_hooks.trace_command(cmd_buffer + read_pos, n);
            read_pos += n;
        }
        if (keep_incomplete)
            break;
        write_pos = 0;
        read_pos = 0;
    }

    *dp[DPC_CURRENT] = *dp[DPC_END];
    *dp[DPC_START] = *dp[DPC_CURRENT];
}
