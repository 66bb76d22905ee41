// Fuzz target: a "DPT1" trace file, read record by record by the replay tool's
// reader and, when the whole file checks out, played back by its player through
// a freshly started core.
//
// Input: the trace file as it stands. Its own record bytes choose the worker
// count (one or two) and the VI mode of the replay, so that every mode and the
// pool's drains around 'R' and 'V' records are reached without setting aside
// a byte of the format for them.
#include "fuzz_host.h"

#include "tools/quarnel-replay/replay_player.h"
#include "tools/quarnel-replay/trace_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_install_message_hook();

    // The reader on its own, up to the first fault; a sum over the records'
    // leading bytes makes the replay's choices.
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
        return 0;
    replay_options options;
    options.num_workers = 1 + ((choice >> 2) & 1);
    options.vi_mode = static_cast<int32_t>(choice & 3);
    options.tv_fading = (choice >> 3) & 1;
    fuzz_guard([&] { replay_play(trace, options); });
    return 0;
}
