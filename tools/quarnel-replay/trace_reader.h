// Reading "DPT1" trace files: the header, then one record at a time, with every
// malformed byte reported by its offset instead of being trusted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct dpt_error {
    uint64_t offset = 0;   // byte offset in the file where the fault lies
    std::string message;   // one line, no trailing newline
};

struct dpt_record {
    uint8_t tag = 0;       // 'C', 'V' or 'R'
    uint64_t offset = 0;   // byte offset of the tag
    uint32_t word_count = 0; // 'C': command words; 'V': 14; 'R': RDRAM words
    uint32_t word_index = 0; // 'R': first RDRAM word
    const uint8_t* words = nullptr; // word_count little-endian 32-bit values
};

// Little-endian 32-bit value at p.
inline uint32_t dpt_le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

class dpt_reader {
public:
    // The bytes must outlive the reader and the records it returns.
    dpt_reader(const uint8_t* data, size_t size) : data(data), size(size) {}

    // Checks the magic and the RDRAM size; positions the reader on the first record.
    bool read_header(dpt_error& error);
    // The RDRAM size of the header (valid after read_header).
    uint32_t rdram_size() const { return header_rdram_size; }

    enum class status { record, end, error };
    // The next record, the end of the file, or the fault that stops reading.
    status next(dpt_record& record, dpt_error& error);

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint32_t header_rdram_size = 0;
};

// A whole trace in memory, checked from the first byte to the last.
struct dpt_trace {
    std::vector<uint8_t> bytes;
    uint32_t rdram_size = 0;
    uint64_t commands = 0;
    uint64_t vi_records = 0;
    uint64_t rdram_records = 0;
};

// Takes the bytes and checks every record; false with the first fault in error.
bool dpt_check(std::vector<uint8_t> bytes, dpt_trace& trace, dpt_error& error);
// Reads a file and checks it (a file that cannot be read is a fault at offset 0).
bool dpt_load(const std::string& path, dpt_trace& trace, dpt_error& error);
