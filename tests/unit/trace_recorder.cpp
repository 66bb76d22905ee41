// The trace recorder: file names, header and record layouts, the RDRAM shadow.
#include "core/trace.h"
#include "fake_host.h"
#include "plugin/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the recorder through a fake host in a temporary directory and compares the files it leaves
// with bytes built here by hand. set_tracing stores a pending configuration and runs a Sync_Full,
// during which the trace opens or closes, so tests switch tracing off before they read a file.
// Warnings and debug messages collect in two shared vectors that SetUp empties for each test. The
// record builders share put_le32 and give the lengths that the size checks rely on.
std::vector<std::string> captured_warnings;
std::vector<std::string> captured_debug;
// Records the text as a failure first, then aborts, because a noreturn function must not go back
// to its caller. This ends the whole test process.
[[noreturn]] void capture_error(const char* text)
{
    ADD_FAILURE() << "unexpected fatal error: " << text;
    std::abort();
}
void capture_warning(const char* text) { captured_warnings.emplace_back(text); }
void capture_debug(const char* text) { captured_debug.emplace_back(text); }
const message_sink capture_sink = {capture_error, capture_warning, capture_debug};

// A file that cannot be opened gives an empty vector, so a missing trace shows up as a failed
// comparison.
std::vector<uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// Shifting makes the byte order independent of the host: 0x29000000 becomes 00 00 00 29.
void put_le32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The word count is a single byte, so a command may have at most 255 words here. A record takes 2
// + 4 * words bytes: 10 for a two-word command, 178 for a 44-word triangle.
std::vector<uint8_t> command_record(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out = {'C', static_cast<uint8_t>(words.size())};
    for (uint32_t w : words)
        put_le32(out, w);
    return out;
}

const std::vector<uint32_t> sync_full = {0x29000000, 0};

// Every test runs in a fresh temporary working directory, because trace files land in ".".
class Trace : public ::testing::Test {
protected:
    fake_host host;
    fs::path old_cwd;
    fs::path dir;
    const message_sink* old_sink = nullptr;

    void SetUp() override
    {
        old_cwd = fs::current_path();
        // mkdtemp replaces the six X characters in place, so it needs this writable string; templ
        // then holds the real path.
        std::string templ = (fs::temp_directory_path() / "quarnel-trace-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        fs::current_path(dir);
        captured_warnings.clear();
        captured_debug.clear();
        old_sink = msg_set_sink(&capture_sink);
        // A default name goes into the header before the test starts the host; a test may
        // overwrite it first.
        set_rom_name("QUARNEL_TEST");
    }

    void TearDown() override
    {
        // The core closes while the sink still captures and the directory still exists. The
        // working directory is restored before the temporary one is removed.
        core_close();
        msg_set_sink(old_sink);
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    // The name fills 20 bytes from offset 32, padded with spaces and cut if longer; the code is
    // four bytes from offset 59.
    void set_rom_name(const char* name, const char* code = "NQRL")
    {
        // The host keeps the header as host-order words: byte A at index A ^ 3.
        for (uint32_t i = 0; i < 20; i++)
            host.header[(32 + i) ^ 3] = i < std::strlen(name) ? static_cast<uint8_t>(name[i]) : ' ';
        // Four characters are read without a length check, so code must have at least that many.
        // Byte 59 lands at index 56.
        for (uint32_t i = 0; i < 4; i++)
            host.header[(59 + i) ^ 3] = static_cast<uint8_t>(code[i]);
    }

    // The configuration only becomes pending here; the Sync_Full that follows puts it into effect.
    // That command is itself recorded when it opens a trace, so each new trace starts with its
    // 10-byte record.
    void set_tracing(bool on, uint32_t workers = 1)
    {
        core_config c{};
        c.num_workers = workers;
        c.trace_enabled = on;
        core_set_pending_config(c);
        host.run_list(sync_full);
    }

    std::vector<std::string> trace_files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before tests compare
        // them. Every entry in the directory is listed, not only traces.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Trace, RecordsHeaderCommandsAndViRegisters)
{
    host.start(1);
    set_tracing(true);
    ASSERT_TRUE(trace_is_open());

    // This command is 44 words, or 176 bytes, long. Each word gets a different value, up to
    // 0x2C5884B0 for the last, so a lost or swapped word shows.
    std::vector<uint32_t> triangle(44);
    for (uint32_t i = 0; i < 44; i++)
        triangle[i] = 0x01020304u * (i + 1);
    triangle[0] = 0x0F000000 | 0x00123456; // Shade_Texture_Z_Buffer_Triangle
    // Both commands go in as one list, so the recorder has to split it into records by command
    // length.
    std::vector<uint32_t> list = {0x37000000, 0xDEADBEEF};
    list.insert(list.end(), triangle.begin(), triangle.end());
    host.run_list(list);

    // A VI set that makes no picture (v_sync too small), with a recognisable value in each register.
    for (uint32_t i = 0; i < 14; i++)
        host.vi[i] = 0xA0000000u + i * 0x01010101u;
    // These two overrides come after the fill, and the expected record reads host.vi back, so it
    // includes them.
    host.vi[0] = 0;
    host.vi[6] = 30;
    core_update_screen();
    EXPECT_EQ(fake_host::screen_log.uploads, 0);

    set_tracing(false);
    EXPECT_FALSE(trace_is_open());
    ASSERT_EQ(trace_files(), std::vector<std::string>{"QUARNEL_TEST_0000.dpt"});
    std::vector<uint8_t> file = read_file(dir / "QUARNEL_TEST_0000.dpt");

    // After the four tag characters comes 0x00800000 in little-endian order, which equals the
    // 0x200000 words where the range tests put the end of RDRAM.
    std::vector<uint8_t> expected = {'D', 'P', 'T', '1', 0x00, 0x00, 0x80, 0x00};
    auto append_bytes = [&](const std::vector<uint8_t>& b) { expected.insert(expected.end(), b.begin(), b.end()); };
    append_bytes(command_record(sync_full)); // the Sync_Full that opened the file
    append_bytes(command_record({0x37000000, 0xDEADBEEF}));
    std::vector<uint8_t> tri = command_record(triangle);
    EXPECT_EQ(tri.size(), 1u + 1u + 176u);
    append_bytes(tri);
    std::vector<uint8_t> vi = {'V'};
    for (uint32_t i = 0; i < 14; i++)
        put_le32(vi, host.vi[i]);
    // One tag byte and 14 registers of four bytes.
    EXPECT_EQ(vi.size(), 57u);
    append_bytes(vi);
    // The closing Sync_Full is not recorded: the file is closed while it runs.
    EXPECT_EQ(file, expected);
}

TEST_F(Trace, ForcesOneWorkerWhileOpenAndRestoresAfter)
{
    host.start(1);
    set_tracing(true, 4);
    ASSERT_TRUE(trace_is_open());
    EXPECT_EQ(g_core_config.num_workers, 1u);
    // Four workers are asked for again here, and with the trace closed that number takes effect.
    set_tracing(false, 4);
    EXPECT_FALSE(trace_is_open());
    EXPECT_EQ(g_core_config.num_workers, 4u);
}

struct name_case {
    const char* rom_name;
    const char* game_code;
    bool no_header;
    const char* file;
};

// GoogleTest finds this overload through the type's namespace and prints the file name instead of
// raw bytes.
void PrintTo(const name_case& c, std::ostream* os) { *os << c.file; }

std::string name_case_label(const ::testing::TestParamInfo<name_case>& i)
{
    // Labels are picked by position, so they must keep the order of the instantiation list, and a
    // new case needs a label here.
    static const char* labels[] = {"Name", "BlankNameUsesGameCode", "BlankCodeGivesSpaces", "NoNameUsesTrace"};
    return labels[i.index];
}

// Trace already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TraceName : public Trace, public ::testing::WithParamInterface<name_case> {};

TEST_P(TraceName, FileIsNamedAfterTheRom)
{
    const name_case& c = GetParam();
    // Header contents and pointer are settled before the host starts and the trace opens.
    set_rom_name(c.rom_name, c.game_code);
    if (c.no_header)
        plugin_gfx_info().HEADER = nullptr; // rom_name returns 0
    host.start(1);
    set_tracing(true);
    EXPECT_TRUE(trace_is_open());
    set_tracing(false);
    EXPECT_EQ(trace_files(), std::vector<std::string>{c.file});
}

// The padding after SUPER GAME does not reach the file name, but its inner space does. A blank
// name falls back to the game code, whose four bytes above 0x7F each become a space. Without a
// header the name GAME is never used.
INSTANTIATE_TEST_SUITE_P(Trace, TraceName,
                         ::testing::Values(name_case{"SUPER GAME", "NQRL", false, "SUPER GAME_0000.dpt"},
                                           name_case{"", "NQRL", false, "NQRL_0000.dpt"},
                                           name_case{"", "\x80\x81\x82\x83", false, "    _0000.dpt"},
                                           name_case{"GAME", "NQRL", true, "trace_0000.dpt"}),
                         name_case_label);

TEST_F(Trace, NameSearchSkipsExistingNumbers)
{
    for (const char* n : {"QUARNEL_TEST_0000.dpt", "QUARNEL_TEST_0001.dpt", "QUARNEL_TEST_0002.dpt"})
        std::ofstream(dir / n) << "old";
    host.start(1);
    set_tracing(true);
    ASSERT_TRUE(trace_is_open());
    // Numbers 0000 to 0002 are taken, so the search stops at 3.
    EXPECT_EQ(trace_index, 3u);
    set_tracing(false);
    EXPECT_TRUE(fs::exists(dir / "QUARNEL_TEST_0003.dpt"));
    // Still the three bytes of "old": an existing file is passed over, not overwritten.
    EXPECT_EQ(fs::file_size(dir / "QUARNEL_TEST_0000.dpt"), 3u);

    // A second trace in the same process moves past the first.
    set_tracing(true);
    set_tracing(false);
    EXPECT_TRUE(fs::exists(dir / "QUARNEL_TEST_0004.dpt"));
}

TEST_F(Trace, AllNumbersTakenWarnsAndKeepsTheLastFile)
{
    std::ofstream(dir / "QUARNEL_TEST_9999.dpt") << "keep";
    host.start(4);
    // Set after the start and before the trace opens, so the search begins at the last four-digit
    // number, which is taken.
    trace_index = 9999;
    set_tracing(true, 4);
    EXPECT_FALSE(trace_is_open());
    ASSERT_EQ(captured_warnings.size(), 1u);
    EXPECT_NE(captured_warnings[0].find("./QUARNEL_TEST_9999.dpt"), std::string::npos) << captured_warnings[0];
    EXPECT_EQ(read_file(dir / "QUARNEL_TEST_9999.dpt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // Tracing off leaves the worker count as asked.
    EXPECT_EQ(g_core_config.num_workers, 4u);

    // A start beyond 9999 also ends in a warning, and no five-digit file appears.
    trace_index = 12000;
    set_tracing(true, 4);
    EXPECT_FALSE(trace_is_open());
    EXPECT_EQ(captured_warnings.size(), 2u);
    EXPECT_EQ(trace_files(), std::vector<std::string>{"QUARNEL_TEST_9999.dpt"});
}

TEST_F(Trace, UncreatableFileWarnsOnceAndStaysOff)
{
    // A dangling link into a missing directory: free to probe, impossible to create.
    fs::create_symlink(dir / "missing" / "x.dpt", dir / "QUARNEL_TEST_0000.dpt");
    host.start(1);
    set_tracing(true);
    EXPECT_FALSE(trace_is_open());
    ASSERT_EQ(captured_warnings.size(), 1u);
    EXPECT_NE(captured_warnings[0].find("./QUARNEL_TEST_0000.dpt"), std::string::npos) << captured_warnings[0];
    // With no file open, a further Sync_Full, a screen update and an RDRAM write neither try again
    // nor warn.
    host.run_list({0x37000000, 1, 0x29000000, 0});
    core_update_screen();
    trace_write_rdram(0, 4);
    EXPECT_EQ(captured_warnings.size(), 1u);
    // The probe found 0000 free, so the index did not move on when creation failed.
    EXPECT_EQ(trace_index, 0u);
}

// Words that no other test writes, so the process-wide shadow does not hide them.
void fill_texture(fake_host& host, uint32_t byte_address, uint32_t words, uint32_t seed)
{
    // The odd multiplier gives a different product for each i, so no two words of a fill are
    // equal; the first word is the seed itself.
    for (uint32_t i = 0; i < words; i++)
        host.put_word(byte_address + i * 4, seed ^ (i * 0x9E3779B9u));
}

// Index and count are in words, while fill_texture takes a byte address, hence the division by 4
// in callers. The data is read from the host at the time of the call.
std::vector<uint8_t> rdram_record(const fake_host& host, uint32_t index, uint32_t count)
{
    std::vector<uint8_t> out = {'R'};
    put_le32(out, index);
    put_le32(out, count);
    for (uint32_t i = 0; i < count; i++)
        put_le32(out, host.rdram[index + i]);
    return out;
}

TEST_F(Trace, UnchangedRdramIsRecordedOnce)
{
    host.start(1);
    set_tracing(true);
    fill_texture(host, 0x200000, 16, 0x5A5A0001);
    // Built now, before word 5 changes below; second is built after the change.
    std::vector<uint8_t> first = rdram_record(host, 0x200000 / 4, 16);
    trace_write_rdram(0x200000 / 4, 16);
    trace_write_rdram(0x200000 / 4, 16);        // unchanged: nothing
    host.put_word(0x200000 + 5 * 4, 0x12345678); // one word changed: the whole range again
    trace_write_rdram(0x200000 / 4, 16);
    std::vector<uint8_t> second = rdram_record(host, 0x200000 / 4, 16);
    set_tracing(false);

    std::vector<uint8_t> file = read_file(dir / "QUARNEL_TEST_0000.dpt");
    // The 8-byte header and the 10-byte record of the opening Sync_Full.
    size_t first_at = 8 + 10;
    // Each record is 9 bytes of tag, index and count plus 16 words, 73 in all. Three writes leave
    // two records, so the file has 18 + 146 = 164 bytes.
    ASSERT_EQ(file.size(), first_at + 2 * (9 + 64));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + first_at, file.begin() + first_at + 73), first);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + first_at + 73, file.end()), second);

    // A later trace is played from zeroed RDRAM as well: it holds the words again.
    set_tracing(true);
    trace_write_rdram(0x200000 / 4, 16);
    set_tracing(false);
    std::vector<uint8_t> later = read_file(dir / "QUARNEL_TEST_0001.dpt");
    // Memory has not changed since the second record, yet the new trace holds one full record of
    // it.
    ASSERT_EQ(later.size(), 8u + 10u + 73u);
    EXPECT_EQ(std::vector<uint8_t>(later.begin() + 18, later.end()), second);
}

// The tags of a trace's records, in order.
std::string record_tags(const std::vector<uint8_t>& file)
{
    std::string tags;
    // Skips the file header.
    size_t pos = 8;
    while (pos < file.size()) {
        uint8_t tag = file[pos];
        tags += static_cast<char>(tag);
        // Each tag gives the distance to the next record. For 'R' the low three bytes of the count
        // are enough, as RDRAM has only 0x200000 words. An unknown tag ends the walk but is
        // already in the string, so a comparison still shows it.
        if (tag == 'C')
            pos += 2 + 4 * file[pos + 1];
        else if (tag == 'V')
            pos += 57;
        else if (tag == 'R')
            pos += 9 + 4 * (file[pos + 5] | (file[pos + 6] << 8) | (file[pos + 7] << 16));
        else
            break;
    }
    return tags;
}

TEST_F(Trace, TextureLoadedTwiceIsRecordedOnce)
{
    host.start(1);
    set_tracing(true);
    // 8 x 2 texels of 16 bits at 0x210000 (two 64-bit TMEM words per row).
    fill_texture(host, 0x210000, 8, 0x3C3C0001);
    // Eight 16-bit texels fill 16 bytes, two TMEM words, per row. Two rows are 32 bytes, the 8
    // words filled above.
    std::vector<uint32_t> load = {
        0x3D100000 | (8 - 1), 0x210000,                  // Set_Texture_Image RGBA16, 8 texels wide
        0x35100000 | (2 << 9), 0x07000000,               // Set_Tile 7, 2 TMEM words per row
        0x34000000, 0x07000000 | (7 << 2 << 12) | (1 << 2), // Load_Tile 7: 8 x 2 texels
    };
    host.run_list(load);
    host.run_list({0x34000000, 0x07000000 | (7 << 2 << 12) | (1 << 2)});
    set_tracing(false);
    std::string tags = record_tags(read_file(dir / "QUARNEL_TEST_0000.dpt"));
    // Sync_Full, Set_Texture_Image, Set_Tile; the first load's RDRAM records before its
    // command record; the second load without any.
    ASSERT_GE(tags.size(), 6u) << tags;
    // The number of 'R' records is left open: all tags between the first three and last two
    // commands must be 'R', and a length of at least 6 guarantees one. The closing "CC" is the
    // first load directly followed by the second.
    EXPECT_EQ(tags.substr(0, 3), "CCC") << tags;
    EXPECT_EQ(tags.substr(3, tags.size() - 5), std::string(tags.size() - 5, 'R')) << tags;
    EXPECT_EQ(tags.substr(tags.size() - 2), "CC") << tags;
}

// message and record are separate because an empty range can cause neither.
struct range_case {
    uint32_t index;
    uint32_t count;
    bool message;
    bool record;
};

void PrintTo(const range_case& c, std::ostream* os) { *os << c.index << "+" << c.count; }

std::string range_case_label(const ::testing::TestParamInfo<range_case>& i)
{
    static const char* labels[] = {"LastTwoWords", "OnePastTheEnd", "StartsPastTheEnd",
                                   "EmptyAtZero",  "EmptyElsewhere", "EndWrapsAround"};
    return labels[i.index];
}

class TraceRange : public Trace, public ::testing::WithParamInterface<range_case> {};

TEST_P(TraceRange, RangeOutsideRdramIsSkipped)
{
    const range_case& c = GetParam();
    host.start(1);
    set_tracing(true);
    // Byte 0x7FFFF8 is word 0x1FFFFE, so this fills the last two words of RDRAM.
    fill_texture(host, 0x7FFFF8, 2, 0x77000000 + c.index);
    // Drops debug messages from start-up and opening, so the count below covers only the write.
    captured_debug.clear();
    trace_write_rdram(c.index, c.count);
    set_tracing(false);
    size_t size = fs::file_size(dir / "QUARNEL_TEST_0000.dpt");
    // 18 bytes are the header and the opening Sync_Full. The accepted case adds 9 + 8 bytes, for
    // 35.
    EXPECT_EQ(size > 18, c.record);
    if (c.message) {
        ASSERT_EQ(captured_debug.size(), 1u);
        char expected[128];
        // The count prints as signed, so 0xFFFFFFFF appears as -1.
        std::snprintf(expected, sizeof expected, "trace_write_rdram: invalid RDRAM offset (%x) or length (%d)",
                      c.index, static_cast<int>(c.count));
        EXPECT_EQ(captured_debug[0], expected);
    } else {
        EXPECT_TRUE(captured_debug.empty());
    }
}

// With the last word taken as index + count - 1, an empty range at 0 gives 0xFFFFFFFF, past the
// end, while one at 5 gives 4, inside RDRAM, and stays silent. For 5 and 0xFFFFFFFF the sum wraps
// to 3, which looks valid by itself, yet the range is reported.
INSTANTIATE_TEST_SUITE_P(Trace, TraceRange,
                         ::testing::Values(range_case{0x1FFFFE, 2, false, true},  // the last two words
                                           range_case{0x1FFFFF, 2, true, false},  // one past the end
                                           range_case{0x200000, 1, true, false},  // starts past the end
                                           range_case{0, 0, true, false},         // empty at 0 wraps
                                           range_case{5, 0, false, false},        // empty elsewhere
                                           range_case{5, 0xFFFFFFFFu, true, false}), // end wraps to 3
                         range_case_label);

} // namespace
