#include "core/trace.h"

#include "plugin/host_services.h"
#include "plugin/messages.h"
#include "plugin/rdram.h"

#include <cstdio>
#include <cstring>

uint32_t trace_index = 0;

namespace {

constexpr uint32_t rdram_shadow_words = 0x200000; // 8 MiB of RDRAM
constexpr uint32_t name_search_end = 10000;

std::FILE* trace_file = nullptr;

// The value last written to the open trace for every RDRAM word. Cleared when a
// trace is opened: a trace is played from zeroed RDRAM, so each one carries every
// word its loads read that is not zero, whatever an earlier trace held.
uint32_t rdram_shadow[rdram_shadow_words];

void put_le32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

void write_bytes(const uint8_t* bytes, size_t size)
{
    // A short write is not examined: the recorder never reads back.
    (void)std::fwrite(bytes, 1, size, trace_file);
}

// Writes count words little-endian, in blocks.
void write_words(const uint32_t* words, uint32_t count)
{
    uint8_t block[1024 * 4];
    while (count != 0) {
        uint32_t n = count < 1024 ? count : 1024;
        for (uint32_t i = 0; i < n; i++)
            put_le32(block + i * 4, words[i]);
        write_bytes(block, n * 4);
        words += n;
        count -= n;
    }
}

bool file_exists(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

void format_path(char* path, size_t size, const char* name, uint32_t number)
{
    std::snprintf(path, size, "%s/%s_%04u.%s", ".", name, static_cast<unsigned>(number), "dpt");
}

} // namespace

bool trace_is_open() { return trace_file != nullptr; }

void trace_open(const host_services* hs)
{
    if (trace_file)
        return;

    char name[32] = {};
    if (!hs || !hs->rom_name || hs->rom_name(name, sizeof name) == 0)
        std::snprintf(name, sizeof name, "%s", "trace");

    char path[64];
    while (trace_index < name_search_end) {
        format_path(path, sizeof path, name, trace_index);
        if (!file_exists(path))
            break;
        trace_index++;
    }
    if (trace_index >= name_search_end) {
        // Every number is taken: overwriting the last one would destroy a recording.
        format_path(path, sizeof path, name, name_search_end - 1);
        msg_warning("trace: no free trace file name up to %s; tracing stays off", path);
        return;
    }

    trace_file = std::fopen(path, "wb");
    if (!trace_file) {
        msg_warning("trace: cannot create %s; tracing stays off", path);
        return;
    }

    std::memset(rdram_shadow, 0, sizeof rdram_shadow);
    uint8_t header[8] = {'D', 'P', 'T', '1'};
    put_le32(header + 4, hs ? hs->rdram_size() : 0);
    write_bytes(header, sizeof header);
}

void trace_close()
{
    if (!trace_file)
        return;
    std::fclose(trace_file);
    trace_file = nullptr;
}

void trace_write_command(const uint32_t* words, uint32_t n)
{
    if (!trace_file)
        return;
    uint8_t record[2 + 44 * 4];
    if (n > 44)
        n = 44; // the longest command; the table holds nothing longer
    record[0] = 'C';
    record[1] = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; i++)
        put_le32(record + 2 + i * 4, words[i]);
    write_bytes(record, 2 + n * 4);
}

void trace_write_vi(const host_services* hs)
{
    if (!trace_file)
        return;
    uint32_t* const* vi = hs ? hs->vi_register_view() : nullptr;
    uint8_t record[1 + VI_REGISTER_COUNT * 4];
    record[0] = 'V';
    for (int i = 0; i < VI_REGISTER_COUNT; i++)
        put_le32(record + 1 + i * 4, (vi && vi[i]) ? *vi[i] : 0);
    write_bytes(record, sizeof record);
}

void trace_write_rdram(uint32_t word_index, uint32_t word_count)
{
    if (!trace_file)
        return;
    uint32_t limit = g_rdram.word_limit < rdram_shadow_words - 1 ? g_rdram.word_limit : rdram_shadow_words - 1;
    uint32_t last = word_index + word_count - 1;
    // The second test catches a count so large that the end wraps around below the limit.
    if (word_index > limit || last > limit || (word_count != 0 && last < word_index)) {
        msg_debug("trace_write_rdram: invalid RDRAM offset (%x) or length (%d)", word_index,
                  static_cast<int>(word_count));
        return;
    }

    bool changed = false;
    for (uint32_t i = 0; i < word_count; i++) {
        uint32_t value = rdram_read32(word_index + i);
        if (value != rdram_shadow[word_index + i]) {
            rdram_shadow[word_index + i] = value;
            changed = true;
        }
    }
    if (!changed)
        return;

    uint8_t head[9];
    head[0] = 'R';
    put_le32(head + 1, word_index);
    put_le32(head + 5, word_count);
    write_bytes(head, sizeof head);
    // The shadow now holds exactly the words just read.
    write_words(rdram_shadow + word_index, word_count);
}
