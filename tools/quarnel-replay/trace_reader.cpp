/*
 * Parses and checks trace bytes held in memory. read_header must succeed before next is called;
 * next then returns one record per call, pointing into the caller's buffer without copying.
 * dpt_load reads a whole regular file and hands it to dpt_check, which runs the reader once to the
 * end and counts the records by kind. Faults are stored through fail, and a faulty record leaves
 * the reader where it was.
 */
#include "tools/quarnel-replay/trace_reader.h"

#include "rdp/command_table.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t max_rdram_size = 0x800000;
constexpr uint32_t header_bytes = 8;
constexpr uint32_t vi_register_count = 14;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The magic as it stands, with unprintable bytes escaped.
std::string quoted_bytes(const uint8_t* p, size_t n)
{
    std::string out = "\"";
    for (size_t i = 0; i < n; i++) {
        // Quotes and backslashes are escaped too, so the text can be read back without doubt: the
        // bytes 44 50 54 00 give "DPT\x00".
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\')
            out += static_cast<char>(p[i]);
        else
            out += format("\\x%02x", p[i]);
    }
    return out + "\"";
}

// Returns false so that a caller with a bool result can report and leave in one statement.
bool fail(dpt_error& error, uint64_t offset, std::string message)
{
    error.offset = offset;
    error.message = std::move(message);
    return false;
}

// Called only for tags that next has recognised, so the default can stand for 'R'.
const char* record_name(uint8_t tag)
{
    switch (tag) {
    case 'C': return "command";
    case 'V': return "VI";
    default: return "RDRAM";
    }
}

} // namespace

bool dpt_reader::read_header(dpt_error& error)
{
    // Comes first, because the comparison and the size read below need all eight bytes.
    if (size < header_bytes)
        return fail(error, 0, format("truncated header: %zu of %u bytes", size, header_bytes));
    if (std::memcmp(data, "DPT1", 4) != 0)
        return fail(error, 0, "wrong magic " + quoted_bytes(data, 4) + ", expected \"DPT1\"");
    uint32_t rdram = dpt_le32(data + 4);
    // A multiple of 4 lets next divide the size into whole words without a remainder.
    if (rdram == 0 || rdram > max_rdram_size || (rdram & 3) != 0)
        return fail(error, 4,
                    format("RDRAM size 0x%x is not a multiple of 4 between 4 and 0x%x", rdram, max_rdram_size));
    header_rdram_size = rdram;
    pos = header_bytes;
    return true;
}

dpt_reader::status dpt_reader::next(dpt_record& record, dpt_error& error)
{
    // Running out of bytes exactly between two records is the regular end; running out inside one
    // is a fault.
    if (pos >= size)
        return status::end;
    const uint64_t at = pos;
    const uint8_t tag = data[pos];
    const uint64_t left = size - pos;
    auto truncated = [&](uint64_t need) {
        fail(error, at,
             format("truncated %s record: needs %llu bytes, %llu left", record_name(tag),
                    static_cast<unsigned long long>(need), static_cast<unsigned long long>(left)));
        return status::error;
    };

    record = dpt_record{};
    record.tag = tag;
    record.offset = at;
    switch (tag) {
    case 'C': {
        // The count byte must be present before the full length can be worked out from it. The
        // shortest command, of 2 words, takes 2 + 8 = 10 bytes.
        if (left < 2)
            return truncated(2);
        uint32_t n = data[pos + 1];
        if (n < 2 || n > 44) {
            fail(error, at, format("command record of %u words, outside 2..44", n));
            return status::error;
        }
        uint64_t need = 2 + uint64_t{n} * 4;
        if (left < need)
            return truncated(need);
        uint32_t id = rdp_command_id(dpt_le32(data + pos + 2));
        uint32_t table_words = rdp_command_words(id);
        // The stored count must agree with the command table. Code that decodes the words by id
        // relies on this to stay inside the record.
        if (n != table_words) {
            fail(error, at,
                 format("command record of %u words for %s (0x%02x), which takes %u", n, rdp_commands[id].name, id,
                        table_words));
            return status::error;
        }
        record.word_count = n;
        record.words = data + pos + 2;
        pos += need;
        return status::record;
    }
    case 'V': {
        uint64_t need = 1 + vi_register_count * 4;
        if (left < need)
            return truncated(need);
        record.word_count = vi_register_count;
        record.words = data + pos + 1;
        pos += need;
        return status::record;
    }
    case 'R': {
        if (left < 9)
            return truncated(9);
        uint32_t index = dpt_le32(data + pos + 1);
        uint32_t count = dpt_le32(data + pos + 5);
        uint64_t rdram_words = header_rdram_size / 4;
        // Added in 64 bits, so that index 0xFFFFFFFF with count 1 gives 0x100000000 and is refused
        // instead of wrapping to 0. An empty record exactly at the end of RDRAM passes.
        if (uint64_t{index} + count > rdram_words) {
            fail(error, at,
                 format("RDRAM record of %u words at word 0x%x passes the end of RDRAM (0x%llx words)", count, index,
                        static_cast<unsigned long long>(rdram_words)));
            return status::error;
        }
        uint64_t need = 9 + uint64_t{count} * 4;
        if (left < need)
            return truncated(need);
        record.word_index = index;
        record.word_count = count;
        record.words = data + pos + 9;
        pos += need;
        return status::record;
    }
    default:
        // The tag decides the length of a record, so after an unknown one there is no way to find
        // the next.
        fail(error, at, format("unknown record tag 0x%02x", tag));
        return status::error;
    }
}

bool dpt_check(std::vector<uint8_t> bytes, dpt_trace& trace, dpt_error& error)
{
    // Clears the counts of an earlier use. After a fault, trace keeps the bytes and the counts of
    // the records before it.
    trace = dpt_trace{};
    trace.bytes = std::move(bytes);
    // The reader points into trace.bytes, so it is created only after the move, and the vector
    // must not change while it is in use.
    dpt_reader reader(trace.bytes.data(), trace.bytes.size());
    if (!reader.read_header(error))
        return false;
    trace.rdram_size = reader.rdram_size();
    dpt_record record;
    for (;;) {
        switch (reader.next(record, error)) {
        case dpt_reader::status::end: return true;
        case dpt_reader::status::error: return false;
        case dpt_reader::status::record:
            if (record.tag == 'C')
                trace.commands++;
            else if (record.tag == 'V')
                trace.vi_records++;
            else
                trace.rdram_records++;
            break;
        }
    }
}

bool dpt_load(const std::string& path, dpt_trace& trace, dpt_error& error)
{
    // Opened without waiting, so that a FIFO without a writer is refused, not waited on.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(error, 0, format("cannot open: %s", std::strerror(errno)));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        int reason = errno;
        close(fd);
        return fail(error, 0, format("cannot open: %s", std::strerror(reason)));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return fail(error, 0,
                    S_ISDIR(st.st_mode) ? "not a trace file but a directory" : "not a regular file");
    }
    // O_NONBLOCK was wanted only for the open; the reads below go back to ordinary blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
    // must still be closed by hand.
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        int reason = errno;
        close(fd);
        return fail(error, 0, format("cannot open: %s", std::strerror(reason)));
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) != 0)
        bytes.insert(bytes.end(), block, block + n);
    // fread returns 0 both at the end and on an error, so ferror has to tell them apart. This and
    // errno are taken before fclose can disturb them.
    bool read_failed = std::ferror(f) != 0;
    int read_errno = errno;
    std::fclose(f);
    // The offset is the number of bytes read before the error.
    if (read_failed)
        return fail(error, bytes.size(), format("read error: %s", std::strerror(read_errno)));
    return dpt_check(std::move(bytes), trace, error);
}
