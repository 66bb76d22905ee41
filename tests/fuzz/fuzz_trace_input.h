// The input of fuzz_trace and the run it drives, shared by the libFuzzer target
// and by the trace regression tests.
//
// Input: a "DPT1" trace file as it stands. The replay tool's reader goes over
// it record by record up to the first fault; when the whole file checks out,
// the player replays it through a freshly started core. The file's own record
// bytes choose the replay's worker count (one or two), VI mode and TV fading,
// so that every mode and the pool's drains around 'R' and 'V' records are
// reached without setting aside a byte of the format for them. A Guard is
// called as guard(fn) and runs fn, turning a fatal message into an abandoned
// replay.
#pragma once
#include "tools/quarnel-replay/replay_player.h"
#include "tools/quarnel-replay/trace_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_input {

// services: those the core is started with (null: the plugin's).
template <class Guard>
void run_trace(const uint8_t* data, size_t size, Guard&& guard, const host_services* services = nullptr)
{
    dpt_reader reader(data, size);
    dpt_error error;
    uint32_t choice = 0;
    if (reader.read_header(error)) {
        dpt_record record;
        while (reader.next(record, error) == dpt_reader::status::record)
            for (uint32_t i = 0; i < record.word_count && i < 4; i++)
                choice += record.words[i * 4];
    }

    dpt_trace trace;
    if (!dpt_check(std::vector<uint8_t>(data, data + size), trace, error))
        return;
    replay_options options;
    options.num_workers = 1 + ((choice >> 2) & 1);
    options.vi_mode = static_cast<int32_t>(choice & 3);
    options.tv_fading = (choice >> 3) & 1;
    options.services = services;
    guard([&] { replay_play(trace, options); });
}

} // namespace fuzz_input
