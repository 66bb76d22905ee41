// Command intake: reads the command words of a list from DMEM or RDRAM, cuts
// them into whole commands and dispatches each one, at once on the calling
// thread or in a batch that every worker runs against its own render state.
#pragma once
#include <atomic>
#include <cstdint>

// Set by any worker when the emulated RDP would hang; stops all dispatch until the next RomOpen.
extern std::atomic<int> pipeline_crashed;

// The depth-image address published by Set_Mask_Image for the video interface.
extern uint32_t published_zb_address;

// The body of ProcessRDPList.
void rdp_process_list();
// Dispatches one complete command (n words) by its table entry.
void rdp_dispatch(const uint32_t* words, uint32_t n);
// Runs the pending batch on all workers and empties it.
void rdp_drain_batch();
// Number of commands waiting in the batch.
uint32_t rdp_batch_count();
// Commands dispatched since the last rdp_intake_reset, counted as far as a single
// worker gets: once a drained batch has hung, the commands queued behind the one
// that hung (and those run on the caller between them) no longer count.
uint64_t rdp_dispatched_commands();
// Forgets any incomplete command held from an earlier list and empties the batch without running it.
void rdp_intake_reset();

// Stops the stream: sets pipeline_crashed (relaxed; read by the host thread after the batch
// completes). The calling worker runs no further command of its batch; every worker reaches
// the same verdict at the same command, so all stop where a single one would.
void rdp_mark_crashed();
