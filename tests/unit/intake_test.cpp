// Command intake and dispatch: cutting lists into commands, chunks, DMEM and
// RDRAM sources, batching over the workers, Sync_Full and the crash flag.
#include "fake_host.h"

#include "core/core_config.h"
#include "core/parallel.h"
#include "rdp/command_table.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Records every call of a handler: which worker ran it and with which words.
struct call_log {
    // Workers of one batch run the handlers at the same time, so both vectors are appended under
    // this lock.
    std::mutex m;
    std::vector<uint32_t> workers;
    std::vector<std::vector<uint32_t>> words;
    // Takes no lock, so call it only while no handler can be running.
    void clear()
    {
        workers.clear();
        words.clear();
    }
};
// Global because a handler receives nothing but the command words and so has no other way to reach
// the log.
call_log calls;

// The id is a template argument because a handler is not told the command's length; it selects how
// many words to copy, such as 44 for 0x0F. The worker id comes from the state of the worker that
// is running the handler.
template <uint32_t Id>
void recording_handler(const uint32_t* w)
{
    std::lock_guard<std::mutex> lock(calls.m);
    calls.workers.push_back(rdp_current().worker_id);
    calls.words.emplace_back(w, w + rdp_command_words(Id));
}

// Leaves no entry in the log, so a test sees its effect through the commands that are missing
// afterwards.
void crashing_handler(const uint32_t*) { rdp_mark_crashed(); }

// Fixture that swaps recording handlers into the global command table for commands 0x0F and 0x36.
// TearDown puts the saved table back; without that, later tests in the same process would run the
// recorders too.
class Intake : public ::testing::Test {
protected:
    rdp_command saved[64];
    void SetUp() override
    {
        std::memcpy(saved, rdp_commands, sizeof saved);
        calls.clear();
        rdp_commands[0x0F].handler = recording_handler<0x0F>;
        rdp_commands[0x36].handler = recording_handler<0x36>;
    }
    void TearDown() override { std::memcpy(rdp_commands, saved, sizeof saved); }
    fake_host h;

    // Builds a 44-word triangle whose words all differ: seed 7 gives 7001 to 7043 after the first
    // word, so a lost, repeated or reordered word breaks the comparison. The seed must stay below
    // 0x1000000 to leave the command id in the top byte intact.
    static std::vector<uint32_t> triangle44(uint32_t seed)
    {
        std::vector<uint32_t> t(44);
        t[0] = 0x0F000000 | seed;
        for (uint32_t i = 1; i < 44; i++)
            t[i] = seed * 1000 + i;
        return t;
    }
};

constexpr uint32_t sync_full_w0 = 0x29000000;
constexpr uint32_t fill_rect_w0 = 0x36000000;

} // namespace

TEST_F(Intake, CommandSplitOverTwoListsRunsOnceAtTheSecond)
{
    h.start(1);
    std::vector<uint32_t> tri = triangle44(7);
    uint32_t at = 0x200000;
    for (uint32_t i = 0; i < 44; i++)
        h.put_word(at + i * 4, tri[i]);
    h.dpc[3] = 0;
    h.dpc[0] = h.dpc[2] = at;
    // The first list ends after 10 of the 44 words. The handler must not run yet, but the
    // registers still advance by 40 bytes, as those words have been taken in.
    h.dpc[1] = at + 10 * 4;
    rdp_process_list();
    EXPECT_TRUE(calls.words.empty());
    EXPECT_EQ(h.dpc[2], at + 40);
    EXPECT_EQ(h.dpc[0], at + 40);
    // Moving only the end register is enough: intake goes on from the current address written back
    // by the first call and joins the 34 new words to the 10 it kept.
    h.dpc[1] = at + 44 * 4;
    rdp_process_list();
    ASSERT_EQ(calls.words.size(), 1u);
    EXPECT_EQ(calls.words[0], tri);
    EXPECT_EQ(h.dpc[2], at + 176);
    EXPECT_EQ(h.dpc[0], at + 176);
}

TEST_F(Intake, ChunkBoundaryInsideACommandDispatchesItWhole)
{
    h.start(1);
    std::vector<uint32_t> list;
    for (int i = 0; i < 32767; i++)
        append(list, {0, 0}); // No_Op: 65534 words
    // The triangle starts at word 65534, so its third word is word 65536 of the list. The
    // rectangle after it shows that intake finds the next command at the right place.
    std::vector<uint32_t> tri = triangle44(3);
    list.insert(list.end(), tri.begin(), tri.end());
    append(list, {fill_rect_w0, 0x1234});
    h.run_list(list, 0x100000);
    ASSERT_EQ(calls.words.size(), 2u);
    EXPECT_EQ(calls.words[0], tri);
    EXPECT_EQ(calls.words[1], (std::vector<uint32_t>{fill_rect_w0, 0x1234}));
}

TEST_F(Intake, LowThreeBitsOfTheRegistersAreIgnored)
{
    h.start(1);
    uint32_t at = 0x300000;
    h.put_word(at, fill_rect_w0);
    h.put_word(at + 4, 0xabc);
    h.dpc[3] = 0;
    // The set low bits must not shift the reads: with them masked the list is exactly 8 bytes, one
    // command.
    h.dpc[2] = at | 7;
    h.dpc[1] = (at + 8) | 5;
    rdp_process_list();
    ASSERT_EQ(calls.words.size(), 1u);
    EXPECT_EQ(calls.words[0][1], 0xabcu);
    EXPECT_EQ(h.dpc[2], (at + 8) | 5); // written back from DPC_END_REG as it stands
    EXPECT_EQ(h.dpc[0], (at + 8) | 5);
}

TEST_F(Intake, EmptyOrBackwardListWritesNothingBack)
{
    h.start(1);
    h.dpc[0] = 0x111;
    // Current and end are equal, so there is nothing to read and the start register keeps its
    // 0x111.
    h.dpc[2] = 0x2000;
    h.dpc[1] = 0x2000;
    h.dpc[3] = 2;
    rdp_process_list();
    EXPECT_EQ(h.dpc[0], 0x111u);
    EXPECT_EQ(h.dpc[3], 0u); // the freeze bit is cleared all the same
}

TEST_F(Intake, DmemListWrapsToWordZero)
{
    h.start(1);
    h.dmem[1022] = fill_rect_w0;
    h.dmem[1023] = 0x55;
    h.dmem[0] = fill_rect_w0;
    h.dmem[1] = 0x66;
    h.dpc[3] = 1; // XBUS: commands in DMEM
    // The list covers words 1022 to 1025 of a 1024-word DMEM, so the second command is read from
    // words 0 and 1.
    h.dpc[2] = 1022 * 4;
    h.dpc[1] = 1026 * 4;
    rdp_process_list();
    ASSERT_EQ(calls.words.size(), 2u);
    EXPECT_EQ(calls.words[0][1], 0x55u);
    EXPECT_EQ(calls.words[1][1], 0x66u);
}

TEST_F(Intake, RdramWordsBeyondTheLimitReadAsZero)
{
    h.start(1);
    h.dpc[3] = 0;
    h.dpc[2] = 0x7ffff8; // last 8 bytes of RDRAM, then 8 bytes past it
    h.dpc[1] = 0x800008;
    h.put_word(0x7ffff8, fill_rect_w0);
    h.put_word(0x7ffffc, 0x77);
    rdp_process_list();
    ASSERT_EQ(calls.words.size(), 1u); // the words past the end are a No_Op
}

TEST_F(Intake, BatchRunsAtTheThousandTwentyFourthCommand)
{
    h.start(4);
    std::vector<uint32_t> list;
    for (int i = 0; i < 1500; i++)
        append(list, {fill_rect_w0, static_cast<uint32_t>(i)});
    h.run_list(list);
    // Each worker runs the whole batch, so 1024 commands leave 4096 log entries, and the other 476
    // commands wait.
    EXPECT_EQ(calls.words.size(), 1024u * 4);
    EXPECT_EQ(rdp_batch_count(), 1500u - 1024u);
    // The screen update runs what is still batched before it reads RDRAM.
    core_update_screen();
    EXPECT_EQ(calls.words.size(), 1500u * 4);
    EXPECT_EQ(rdp_batch_count(), 0u);
    h.run_list({sync_full_w0, 0});
    // Sync_Full has no recording handler and nothing else was waiting, so the count stays the
    // same.
    EXPECT_EQ(calls.words.size(), 1500u * 4);
    // Workers append in no fixed order, so the entries are counted by worker id instead of
    // compared in sequence.
    for (uint32_t w = 0; w < 4; w++)
        EXPECT_EQ(std::count(calls.workers.begin(), calls.workers.end(), w), 1500);
}

TEST_F(Intake, SyncFullRaisesTheInterruptOncePerSyncKeepingOtherBits)
{
    // With three workers the batch runs three times over, yet two syncs must still raise two
    // interrupts, not six.
    for (uint32_t workers : {1u, 3u}) {
        // The counter is static and outlives a pass, so it is reset before each one.
        fake_host::interrupts = 0;
        h.start(workers);
        h.mi_intr = 0x0d;
        h.run_list({sync_full_w0, 0, fill_rect_w0, 1, sync_full_w0, 0});
        EXPECT_EQ(fake_host::interrupts, 2);
        EXPECT_EQ(h.mi_intr, 0x2du);
        core_close();
    }
}

TEST_F(Intake, SetMaskImageRunsOnTheCallerAndInTheBatch)
{
    rdp_commands[0x3E].handler = recording_handler<0x3E>;
    h.start(1);
    h.run_list({0x3E000000, 0x123456});
    // One worker means one run: the caller is the worker, and no batch repeats the command.
    EXPECT_EQ(calls.workers.size(), 1u);
    core_close();

    calls.clear();
    // The real handler goes back in so that its effect on the state can be checked, not just the
    // calls.
    rdp_commands[0x3E].handler = saved[0x3E].handler;
    h.start(3);
    h.run_list({0x3E000000, 0xabcdef, sync_full_w0, 0});
    EXPECT_EQ(published_zb_address, 0xabcdefu);
    EXPECT_EQ(rdp_host_state().regs.zb_address, 0xabcdefu);
}

TEST_F(Intake, SetMaskImageCountsPerWorker)
{
    rdp_commands[0x3E].handler = recording_handler<0x3E>;
    h.start(3);
    h.run_list({0x3E000000, 0x100, sync_full_w0, 0});
    // The caller's run at intake is logged as worker 0, which then runs the command again in the
    // batch; the other two see it in the batch alone.
    EXPECT_EQ(std::count(calls.workers.begin(), calls.workers.end(), 0u), 2);
    EXPECT_EQ(std::count(calls.workers.begin(), calls.workers.end(), 1u), 1);
    EXPECT_EQ(std::count(calls.workers.begin(), calls.workers.end(), 2u), 1);
}

TEST_F(Intake, CrashedPipelineDropsTheRestButWritesRegistersBack)
{
    rdp_commands[0x3A].handler = crashing_handler; // stands in for a mode that hangs the RDP
    h.start(1);
    fake_host::interrupts = 0;
    uint32_t at = 0x100000;
    h.run_list({fill_rect_w0, 1, 0x3A000000, 0, fill_rect_w0, 2, sync_full_w0, 0}, at);
    // Only the rectangle before the crash is logged. The one after it is dropped, and so is the
    // Sync_Full, hence no interrupt.
    EXPECT_EQ(calls.words.size(), 1u);
    EXPECT_EQ(fake_host::interrupts, 0);
    // The list is 8 words, so the registers still move to its end, 32 bytes on.
    EXPECT_EQ(h.dpc[2], at + 32);
    EXPECT_EQ(h.dpc[0], at + 32);
    // Later lists are dropped too, until the next start.
    h.run_list({fill_rect_w0, 3, sync_full_w0, 0}, at);
    EXPECT_EQ(calls.words.size(), 1u);
    // Closing and starting again clears the crash, so the next rectangle is logged as the second
    // call.
    core_close();
    h.start(1);
    h.run_list({fill_rect_w0, 4}, at);
    EXPECT_EQ(calls.words.size(), 2u);
}

// The host is never started here: a valid command is waiting, but neither call may run it or move
// the current address.
TEST_F(Intake, OutOfOrderCallsDoNothing)
{
    h.dpc[2] = 0x100000;
    h.dpc[1] = 0x100008;
    h.put_word(0x100000, fill_rect_w0);
    rdp_process_list();
    core_update_screen();
    EXPECT_TRUE(calls.words.empty());
    EXPECT_EQ(h.dpc[2], 0x100000u);
}

TEST_F(Intake, PendingConfigRebuildsThePoolAtSyncFull)
{
    h.start(1);
    // A single worker runs on the caller, without a pool.
    EXPECT_FALSE(workers_exist());
    // State set before the rebuild reaches the new pool threads.
    h.run_list({0x37000000, 0xdeadbeef});
    core_config c{};
    c.num_workers = 3;
    core_set_pending_config(c);
    h.run_list({fill_rect_w0, 1});
    EXPECT_EQ(calls.words.size(), 1u); // not applied before Sync_Full
    h.run_list({sync_full_w0, 0});
    EXPECT_FALSE(core_has_pending_config());
    EXPECT_TRUE(workers_exist());
    EXPECT_EQ(worker_count.load(), 3u);
    calls.clear();
    // This recorder also checks inherited state: a worker whose fill colour is not the one set
    // before the rebuild logs 99 instead of its id, which spoils the list expected below.
    rdp_commands[0x36].handler = [](const uint32_t*) {
        std::lock_guard<std::mutex> lock(calls.m);
        calls.workers.push_back(rdp_current().regs.fill_color == 0xdeadbeef ? rdp_current().worker_id : 99);
    };
    h.run_list({fill_rect_w0, 2, sync_full_w0, 0});
    // The workers finish in any order, so the ids are sorted before the comparison.
    std::sort(calls.workers.begin(), calls.workers.end());
    EXPECT_EQ(calls.workers, (std::vector<uint32_t>{0, 1, 2}));

    // Back to one worker: the pool goes away.
    c.num_workers = 1;
    // Shrinking takes the same path as growing: the config waits until the next Sync_Full applies
    // it.
    core_set_pending_config(c);
    h.run_list({sync_full_w0, 0});
    EXPECT_FALSE(workers_exist());
}
