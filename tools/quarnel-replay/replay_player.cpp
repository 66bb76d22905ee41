#include "tools/quarnel-replay/replay_player.h"

#include "core/config_internal.h"
#include "core/lifecycle.h"
#include "tools/quarnel-replay/headless_host.h"
#include "rdp/intake.h"

replay_result replay_play(const dpt_trace& trace, const replay_options& options)
{
    replay_result result;
    headless_host host;
    host.on_upload = [&](const uint32_t* picture, int32_t width, int32_t height) {
        result.frames++;
        if (options.on_frame)
            options.on_frame(picture, width, height, result.frames);
    };

    // A configuration left pending by an earlier user of the core must not reach this run.
    core_config stale;
    core_take_pending_config(&stale);
    core_config config{};
    config.num_workers = options.num_workers;
    config.vi_mode = options.vi_mode;
    config.tv_fading = options.tv_fading;
    host.start(config);

    dpt_reader reader(trace.bytes.data(), trace.bytes.size());
    dpt_error error;
    if (reader.read_header(error)) {
        dpt_record record;
        uint32_t words[44];
        uint64_t index = 0;
        while (index <= options.stop_after && reader.next(record, error) == dpt_reader::status::record) {
            switch (record.tag) {
            case 'R':
                // The recording ran on one worker, so the load saw RDRAM after every earlier
                // command: let batched work finish before the data arrives.
                rdp_drain_batch();
                for (uint32_t i = 0; i < record.word_count; i++)
                    host.rdram[record.word_index + i] = dpt_le32(record.words + i * 4);
                result.rdram_records++;
                break;
            case 'C':
                // The intake dispatches nothing once the pipeline has crashed.
                if (pipeline_crashed.load(std::memory_order_relaxed) != 0) {
                    result.crashed = true;
                    break;
                }
                for (uint32_t i = 0; i < 44; i++)
                    words[i] = i < record.word_count ? dpt_le32(record.words + i * 4) : 0;
                rdp_dispatch(words, record.word_count);
                result.commands++;
                break;
            case 'V':
                // The same for the picture: it shows everything drawn before it.
                rdp_drain_batch();
                for (uint32_t i = 0; i < 14; i++)
                    host.vi[i] = dpt_le32(record.words + i * 4);
                if (options.before_update)
                    options.before_update(result.frames + 1);
                core_update_screen();
                result.vi_records++;
                break;
            }
            if (options.after_record)
                options.after_record(record, index, host);
            index++;
        }
    }

    rdp_drain_batch();
    if (pipeline_crashed.load(std::memory_order_relaxed) != 0)
        result.crashed = true;
    result.interrupts = host.interrupts;
    if (options.at_end)
        options.at_end(host);
    if (options.dump_rdram)
        result.rdram_dump = host.dump_rdram();
    host.stop();
    return result;
}
