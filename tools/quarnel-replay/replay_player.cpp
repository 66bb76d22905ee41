#include "tools/quarnel-replay/replay_player.h"

#include "core/config_internal.h"
#include "core/lifecycle.h"
#include "tools/quarnel-replay/headless_host.h"
#include "plugin/messages.h"
#include "rdp/intake.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The record being applied, for a fatal message raised meanwhile (written by the
// playing thread before each record; workers read it only while it waits for them).
struct play_position {
    const std::string* name = nullptr;
    uint64_t index = 0, offset = 0;
    // The first record applied since the batch was last empty: a command batched
    // since then may be the one whose run raised the message.
    uint64_t batch_index = 0, batch_offset = 0;
};
play_position position;
const message_sink* outer_sink = nullptr;

[[noreturn]] void error_at_position(const char* text)
{
    std::string line = *position.name + ": record " + std::to_string(position.index) + " at byte " +
                       std::to_string(position.offset);
    if (rdp_batch_count() != 0 && position.batch_index < position.index)
        line += " (or a command batched since record " + std::to_string(position.batch_index) + " at byte " +
                std::to_string(position.batch_offset) + ")";
    line += ": ";
    line += text;
    while (!line.empty() && line.back() == '\n') // one line, whatever the core's text ends with
        line.pop_back();
    outer_sink->error(line.c_str());
    std::abort(); // a sink's error does not return
}
void forward_warning(const char* text) { outer_sink->warning(text); }
void forward_debug(const char* text) { outer_sink->debug(text); }
const message_sink positioned_sink = {error_at_position, forward_warning, forward_debug};

// Puts the position in front of fatal messages for as long as it lives.
struct position_scope {
    explicit position_scope(const std::string& name)
    {
        position = play_position{};
        position.name = &name;
        outer_sink = msg_set_sink(&positioned_sink);
    }
    ~position_scope() { msg_set_sink(outer_sink); }
    position_scope(const position_scope&) = delete;
    position_scope& operator=(const position_scope&) = delete;
};

} // namespace

replay_result replay_play(const dpt_trace& trace, const replay_options& options)
{
    replay_result result;
    std::optional<position_scope> named;
    if (!options.trace_name.empty())
        named.emplace(options.trace_name);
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
    host.start(config, options.services);

    uint64_t index = 0;
    for (uint32_t pass = 0; pass < options.passes && index <= options.stop_after; pass++) {
        dpt_reader reader(trace.bytes.data(), trace.bytes.size());
        dpt_error error;
        if (!reader.read_header(error))
            break;
        dpt_record record;
        uint32_t words[44];
        while (index <= options.stop_after && reader.next(record, error) == dpt_reader::status::record) {
            position.index = index;
            position.offset = record.offset;
            if (rdp_batch_count() == 0) {
                position.batch_index = index;
                position.batch_offset = record.offset;
            }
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
        if (options.after_pass) {
            rdp_drain_batch();
            options.after_pass(pass);
        }
    }

    rdp_drain_batch();
    if (pipeline_crashed.load(std::memory_order_relaxed) != 0)
        result.crashed = true;
    // Counted by the intake, which leaves out what was batched behind a hang: the
    // same count for every worker count.
    result.commands = rdp_dispatched_commands();
    result.interrupts = host.interrupts;
    if (options.at_end)
        options.at_end(host);
    if (options.dump_rdram)
        result.rdram_dump = host.dump_rdram();
    host.stop();
    return result;
}
