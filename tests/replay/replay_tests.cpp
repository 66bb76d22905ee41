// The trace player and quarnel-replay: faulty input, record order, and a scene
// recorded live and played back.
#include "rdp/intake.h"
#include "tools/quarnel-replay/headless_host.h"
#include "tools/quarnel-replay/replay_player.h"
#include "tools/quarnel-replay/sample_scene.h"
#include "tools/quarnel-replay/trace_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty, so the tests check the size or the content where
// that matters.
bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const bytes& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string read_text(const fs::path& path)
{
    bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

// Little builders for trace bytes.
struct trace_bytes {
    // The magic, then the RDRAM size 0x800000 with its least significant byte first. These eight
    // bytes are why the first record of each built trace starts at offset 8.
    bytes b = {'D', 'P', 'T', '1', 0x00, 0x00, 0x80, 0x00};
    trace_bytes& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Least significant byte first: 0x37000000 is appended as 00 00 00 37.
    trace_bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Appends the tag, the word count in one byte and the words, so a command of two words takes 1
    // + 1 + 8 = 10 bytes. The count is not held against the command's opcode, which lets the tests
    // build wrong ones.
    trace_bytes& command(std::initializer_list<uint32_t> words)
    {
        u8('C').u8(static_cast<uint8_t>(words.size()));
        for (uint32_t w : words)
            u32(w);
        return *this;
    }
    // One tag and 14 registers make 57 bytes; taking the array by reference lets the compiler
    // insist on exactly 14.
    trace_bytes& vi(const uint32_t (&regs)[14])
    {
        u8('V');
        for (uint32_t r : regs)
            u32(r);
        return *this;
    }
    // The index counts 32-bit words, not bytes. The head is 9 bytes long, and each word adds 4.
    trace_bytes& rdram(uint32_t index, std::initializer_list<uint32_t> words)
    {
        u8('R').u32(index).u32(static_cast<uint32_t>(words.size()));
        for (uint32_t w : words)
            u32(w);
        return *this;
    }
};

struct run_output {
    int status = -1;
    std::string out, err;
};

// Gives each test an empty temporary directory and makes it the working directory. That is a
// setting of the whole process, so these tests cannot run side by side in threads.
class Replay : public ::testing::Test {
protected:
    fs::path dir;
    fs::path old_cwd;

    void SetUp() override
    {
        old_cwd = fs::current_path();
        std::string templ = (fs::temp_directory_path() / "quarnel-replay-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so templ holds the real path afterwards.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        fs::current_path(dir); // the recorder writes into "."
    }

    void TearDown() override
    {
        // The process leaves the directory before it is removed, so later tests do not start in
        // one that no longer exists.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    // Runs the tool with the arguments (each quoted for the shell), capturing both outputs.
    run_output run_tool(std::initializer_list<std::string> arguments)
    {
        std::string command;
        // Each piece ends with a space, which also keeps the "2" of "2>" apart from the word
        // before it, so the shell reads it as a file descriptor. Single quotes do their work as
        // long as the argument contains none itself.
        auto quoted = [&](const std::string& a) {
            command += '\'';
            command += a;
            command += "' ";
        };
        quoted(QUARNEL_REPLAY_BINARY);
        for (const std::string& a : arguments)
            quoted(a);
        command += ">";
        quoted((dir / "stdout").string());
        command += "2>";
        quoted((dir / "stderr").string());
        int raw = std::system(command.c_str());
        run_output r;
        // A tool the shell cannot start shows up as the shell's own status, 127; -1 is left for a
        // shell that did not exit normally.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_text(dir / "stdout");
        r.err = read_text(dir / "stderr");
        return r;
    }

    // Records the sample scene live; returns the trace path and the live RDRAM dump.
    fs::path record_sample(bytes* live_dump)
    {
        headless_host host;
        sample_scene_record(host, 1);
        // The dump is taken while the host is still running. The host is stopped before the path
        // is returned, so no test plays the trace back in this process beside a live recorder.
        if (live_dump)
            *live_dump = host.dump_rdram();
        host.stop();
        fs::path recorded = dir / (std::string(sample_scene_rom_name) + "_0000.dpt");
        EXPECT_TRUE(fs::exists(recorded));
        return recorded;
    }
};

// The key=value fields of a summary line, in order.
std::vector<std::pair<std::string, std::string>> summary_fields(const std::string& line)
{
    std::vector<std::pair<std::string, std::string>> fields;
    std::istringstream in(line);
    std::string token;
    while (in >> token) {
        size_t eq = token.find('=');
        // "commands=5" gives {"commands", "5"}. A token without '=' becomes a key with an empty
        // value, since substr with npos takes all of it.
        fields.emplace_back(token.substr(0, eq), eq == std::string::npos ? "" : token.substr(eq + 1));
    }
    return fields;
}

// ---- faulty input ----

struct bad_case {
    const char* label;
    bytes content;
    // Where the faulty item starts, not where the data ran out: for a record this is the position
    // of its tag.
    uint64_t offset;
    // The beginning of the expected message; the test compares no further than this text goes.
    const char* message;
};

std::vector<bad_case> bad_cases()
{
    const uint32_t fill_color[2] = {0x37000000, 0};
    std::vector<bad_case> cases;
    cases.push_back({"Empty", {}, 0, "truncated header: 0 of 8 bytes"});
    cases.push_back({"TruncatedHeader", {'D', 'P', 'T', '1', 0, 0}, 0, "truncated header: 6 of 8 bytes"});
    cases.push_back({"WrongMagic", {'D', 'P', 'T', '2', 0, 0, 0x80, 0}, 0, "wrong magic \"DPT2\", expected \"DPT1\""});
    cases.push_back({"BinaryMagic", {0x89, 'P', 'N', 'G', 0, 0, 0x80, 0}, 0, "wrong magic \"\\x89PNG\""});
    cases.push_back({"ZeroRdramSize", {'D', 'P', 'T', '1', 0, 0, 0, 0}, 4, "RDRAM size 0x0 is not a multiple"});
    // The size bytes 0, 0, 0, 1 are read least significant first, as 0x1000000. The offset is 4
    // because the size follows the magic.
    cases.push_back({"HugeRdramSize", {'D', 'P', 'T', '1', 0, 0, 0, 1}, 4, "RDRAM size 0x1000000 is not a multiple"});
    cases.push_back({"CommandWithoutLength", trace_bytes{}.u8('C').b, 8,
                     "truncated command record: needs 2 bytes, 1 left"});
    // Two words need 1 + 1 + 8 = 10 bytes, counted from the tag; with one word there are 6.
    cases.push_back({"CommandShortOfWords", trace_bytes{}.u8('C').u8(2).u32(0x37000000).b, 8,
                     "truncated command record: needs 10 bytes, 6 left"});
    cases.push_back({"CommandOfOneWord", trace_bytes{}.u8('C').u8(1).u32(0).b, 8,
                     "command record of 1 words, outside 2..44"});
    // None of the 45 words is present, yet the count is what gets reported: the range is judged
    // before the length.
    cases.push_back({"CommandOf45Words", trace_bytes{}.u8('C').u8(45).b, 8,
                     "command record of 45 words, outside 2..44"});
    // The good command before it takes 10 bytes, so the bad one starts at 8 + 10 = 18. A count of
    // 4 lies within 2..44 and is wrong only for this opcode.
    cases.push_back({"CommandLengthAgainstTable",
                     trace_bytes{}.command({fill_color[0], fill_color[1]}).command({0x0F000000, 0, 0, 0}).b, 18,
                     "command record of 4 words for Shade_Texture_Z_Buffer_Triangle (0x0f), which takes 44"});
    cases.push_back({"TruncatedVi", trace_bytes{}.u8('V').u32(1).u32(2).b, 8,
                     "truncated VI record: needs 57 bytes, 9 left"});
    cases.push_back({"TruncatedRdramHead", trace_bytes{}.u8('R').u32(0).b, 8,
                     "truncated RDRAM record: needs 9 bytes, 5 left"});
    // The head of 9 bytes and four words make 25; with two words there are 17.
    cases.push_back({"TruncatedRdramWords", trace_bytes{}.u8('R').u32(16).u32(4).u32(1).u32(2).b, 8,
                     "truncated RDRAM record: needs 25 bytes, 17 left"});
    // 0x1FFFFF is the last valid word, so a record of two words ends one past RDRAM. Its words are
    // all present, which leaves the range as the only fault.
    cases.push_back({"RdramPastTheEnd", trace_bytes{}.u8('R').u32(0x1FFFFF).u32(2).u32(1).u32(2).b, 8,
                     "RDRAM record of 2 words at word 0x1fffff passes the end of RDRAM (0x200000 words)"});
    // No words follow the head, but the message is about the range, so that is checked before the
    // record's length. Index and count are both at the 32-bit limit, where their sum no longer
    // fits in 32 bits.
    cases.push_back({"RdramRangeWraps", trace_bytes{}.u8('R').u32(0xFFFFFFFF).u32(0xFFFFFFFF).b, 8,
                     "RDRAM record of 4294967295 words at word 0xffffffff passes the end"});
    cases.push_back({"UnknownTag", trace_bytes{}.command({fill_color[0], fill_color[1]}).u8('X').b, 18,
                     "unknown record tag 0x58"});
    return cases;
}

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.label; }

class ReplayBadInput : public Replay, public ::testing::WithParamInterface<bad_case> {};

std::string bad_case_label(const ::testing::TestParamInfo<bad_case>& i) { return i.param.label; }

// Checks each fault twice, through dpt_check and through the tool, which must put the same offset
// and message after its name and the file's path.
TEST_P(ReplayBadInput, IsReportedWithItsOffset)
{
    const bad_case& c = GetParam();
    dpt_trace trace;
    dpt_error error;
    EXPECT_FALSE(dpt_check(c.content, trace, error));
    EXPECT_EQ(error.offset, c.offset);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << error.message;

    fs::path file = dir / "bad.dpt";
    write_file(file, c.content);
    run_output r = run_tool({file.string(), "--workers", "1"});
    EXPECT_EQ(r.status, 1);
    // The trace is checked before it is played, so a bad one leaves no summary, just the single
    // line on stderr.
    EXPECT_EQ(r.out, "");
    std::string expected = "quarnel-replay: ";
    expected += file.string();
    expected += ": byte ";
    expected += std::to_string(c.offset);
    expected += ": ";
    expected += c.message;
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayBadInput, ::testing::ValuesIn(bad_cases()), bad_case_label);

TEST_F(Replay, MissingFileIsReported)
{
    run_output r = run_tool({(dir / "none.dpt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("none.dpt: byte 0: cannot open"), std::string::npos) << r.err;
}

// ---- playing ----

TEST_F(Replay, AppliesRecordsInFileOrder)
{
    const uint32_t regs[14] = {0, 0x100000, 320, 2, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0}; // makes no picture
    trace_bytes t;
    // Word 0x1001 is written here and again by the second RDRAM record. The dump must show
    // 0x55667788 there; 0xA5A5A5A5 would mean that the records were applied out of order.
    t.rdram(0x1000, {0x11223344, 0xA5A5A5A5})
        .command({0x29000000, 0}) // Sync_Full: one interrupt
        .vi(regs)
        .rdram(0x1001, {0x55667788})
        .command({0x37000000, 1})
        .command({0x29000000, 0});
    dpt_trace trace;
    dpt_error error;
    ASSERT_TRUE(dpt_check(t.b, trace, error)) << error.message;
    EXPECT_EQ(trace.commands, 3u);
    EXPECT_EQ(trace.vi_records, 1u);
    EXPECT_EQ(trace.rdram_records, 2u);

    replay_options o;
    o.num_workers = 1;
    o.dump_rdram = true;
    uint32_t updates = 0;
    o.before_update = [&](uint32_t next) {
        // The callback comes for the one VI record and is given 1, although that update makes no
        // picture and the frame count stays 0.
        EXPECT_EQ(next, 1u);
        updates++;
    };
    replay_result r = replay_play(trace, o);
    EXPECT_EQ(r.commands, 3u);
    EXPECT_EQ(r.rdram_records, 2u);
    EXPECT_EQ(r.vi_records, 1u);
    EXPECT_EQ(updates, 1u);
    EXPECT_EQ(r.frames, 0u);
    EXPECT_EQ(r.interrupts, 2u);
    ASSERT_EQ(r.rdram_dump.size(), rdram_dump_bytes);
    // Console byte order: word 0x1000 is bytes 0x4000..0x4003, most significant first.
    EXPECT_EQ(bytes(r.rdram_dump.begin() + 0x4000, r.rdram_dump.begin() + 0x4008),
              (bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    // The byte just before the first word written, to show that nothing was stored too low.
    EXPECT_EQ(r.rdram_dump[0x3FFF], 0);
    // Hidden bits: 3 everywhere after core start.
    EXPECT_EQ(r.rdram_dump[0x800000], 3);
    EXPECT_EQ(r.rdram_dump[rdram_dump_bytes - 1], 3);
}

TEST_F(Replay, PassesApplyTheRecordsAgainAndNumberThemOnEachEndingDrawn)
{
    const uint32_t regs[14] = {0, 0x100000, 320, 2, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0}; // makes no picture
    trace_bytes t;
    // (A pass that ends on Set_Fill_Color leaves it batched at two workers.)
    t.rdram(0x1000, {0x11223344}).vi(regs).command({0x29000000, 0}).command({0x37000000, 0});
    dpt_trace trace;
    dpt_error error;
    ASSERT_TRUE(dpt_check(t.b, trace, error)) << error.message;

    using pass_ends = std::vector<std::pair<uint32_t, size_t>>; // pass, records applied by its end
    struct case_ {
        // The index of the last record to apply, counted from 0 through all passes. The limit of 4
        // thus lets five records through, and UINT64_MAX sets no limit in practice.
        uint64_t stop_after;
        uint64_t records, rdram_records, commands, vi_records, interrupts;
        pass_ends ends;
    };
    // The trace has four records, so three passes make 12, with two commands and one Sync_Full in
    // each. With the limit at 4, the second pass ends after its first record, the RDRAM one: that
    // makes 2 RDRAM records but still 2 commands, 1 VI record and 1 interrupt.
    const case_ cases[] = {{UINT64_MAX, 12, 3, 6, 3, 3, {{0, 4}, {1, 8}, {2, 12}}},
                           {4, 5, 2, 2, 1, 1, {{0, 4}, {1, 5}}}};
    for (const case_& c : cases) {
        replay_options o;
        o.num_workers = 2;
        o.passes = 3;
        o.stop_after = c.stop_after;
        std::vector<uint64_t> indices;
        o.after_record = [&](const dpt_record&, uint64_t index, const headless_host&) { indices.push_back(index); };
        pass_ends ends;
        o.after_pass = [&](uint32_t pass) {
            // Each pass must have run its batched commands by the time it is reported as ended.
            // The closing Set_Fill_Color is there to be left waiting if it has not.
            EXPECT_EQ(rdp_batch_count(), 0u) << "pass " << pass;
            ends.emplace_back(pass, indices.size());
        };
        const replay_result r = replay_play(trace, o);
        ASSERT_EQ(indices.size(), c.records) << c.stop_after;
        // The index runs on through the passes instead of starting again at 0 in each.
        for (size_t i = 0; i < indices.size(); i++)
            EXPECT_EQ(indices[i], i);
        EXPECT_EQ(ends, c.ends) << c.stop_after;
        EXPECT_EQ(r.rdram_records, c.rdram_records);
        EXPECT_EQ(r.commands, c.commands);
        EXPECT_EQ(r.interrupts, c.interrupts);
        EXPECT_EQ(r.vi_records, c.vi_records);
    }
}

// The two image regions (pixels and their hidden bits) of a dump.
bytes image_regions(const bytes& dump)
{
    using L = sample_scene_layout;
    // The dump keeps the hidden bits behind the 0x800000 bytes of RDRAM, one byte for each
    // halfword. The pixel at byte 0x4000, for example, has its hidden bits at 0x800000 + 0x2000.
    bytes out;
    for (uint32_t base : {L::color_image, L::depth_image}) {
        out.insert(out.end(), dump.begin() + base, dump.begin() + base + L::image_bytes);
        out.insert(out.end(), dump.begin() + 0x800000 + base / 2,
                   dump.begin() + 0x800000 + (base + L::image_bytes) / 2);
    }
    return out;
}

TEST_F(Replay, RecordedSceneReplaysToTheSameImages)
{
    bytes live;
    fs::path trace_path = record_sample(&live);
    dpt_trace trace;
    dpt_error error;
    ASSERT_TRUE(dpt_load(trace_path.string(), trace, error)) << error.message;
    EXPECT_EQ(trace.vi_records, sample_scene_layout::frames);

    replay_options o;
    o.num_workers = 1;
    o.dump_rdram = true;
    replay_result r = replay_play(trace, o);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.commands, trace.commands);
    EXPECT_EQ(image_regions(r.rdram_dump), image_regions(live));
    // The scene did draw: the bar of the last frame, a nearer triangle in the depth buffer.
    using L = sample_scene_layout;
    // Reads one 16-bit pixel, most significant byte first, in the console's byte order as the dump
    // has it.
    auto halfword = [](const bytes& d, uint32_t base, uint32_t x, uint32_t y) {
        uint32_t a = base + (y * L::width + x) * 2;
        return (d[a] << 8) | d[a + 1];
    };
    // 0xFFC1 is full red and green without blue, with the lowest bit set.
    EXPECT_EQ(halfword(r.rdram_dump, L::color_image, 100, 210), 0xFFC1);
    EXPECT_NE(halfword(r.rdram_dump, L::depth_image, 50, 100), 0xFFFC);

    // The tool gives the same dump.
    run_output t = run_tool({trace_path.string(), "--workers", "1", "--dump-rdram", (dir / "w1.bin").string()});
    ASSERT_EQ(t.status, 0) << t.err;
    // Both dumps come from playing the same trace, so they must agree in every byte; the live run
    // is compared in the image regions only.
    EXPECT_EQ(read_file(dir / "w1.bin"), r.rdram_dump);
}

TEST_F(Replay, WorkerCountDoesNotChangeTheDump)
{
    fs::path trace_path = record_sample(nullptr);
    run_output one = run_tool({trace_path.string(), "--workers", "1", "--dump-rdram", (dir / "w1.bin").string()});
    run_output four = run_tool({trace_path.string(), "--workers", "4", "--dump-rdram", (dir / "w4.bin").string()});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(four.status, 0) << four.err;
    bytes a = read_file(dir / "w1.bin");
    EXPECT_EQ(a.size(), rdram_dump_bytes);
    EXPECT_TRUE(a == read_file(dir / "w4.bin"));
    // The summaries are cut off before the timings, which differ from run to run; the counts in
    // front of them must match.
    EXPECT_EQ(one.out.substr(0, one.out.find(" seconds=")), four.out.substr(0, four.out.find(" seconds=")));

    // The scene's VI uses no dither, so the pictures agree too.
    dpt_trace trace;
    dpt_error error;
    ASSERT_TRUE(dpt_load(trace_path.string(), trace, error));
    auto pictures = [&](uint32_t workers) {
        std::vector<std::vector<uint32_t>> out;
        replay_options o;
        o.num_workers = workers;
        // The callback gets just a pointer and a size, so the pixels are copied into a vector that
        // outlives the call.
        o.on_frame = [&](const uint32_t* p, int32_t w, int32_t h, uint32_t) {
            out.emplace_back(p, p + static_cast<size_t>(w) * static_cast<size_t>(h));
        };
        replay_play(trace, o);
        return out;
    };
    std::vector<std::vector<uint32_t>> single = pictures(1);
    EXPECT_EQ(single.size(), sample_scene_layout::frames);
    EXPECT_TRUE(single == pictures(3));
}

// A fill that reads the image hangs the RDP; the commands after it are never run.
// The count of the summary ends at the hanging command with any number of workers,
// although several workers only find out when their batch has run.
TEST_F(Replay, CommandCountEndsAtTheHangForEveryWorkerCount)
{
    trace_bytes t;
    t.command({0x3F10003F, 0x100000})          // Set_Color_Image: 16-bit, 64 wide
        .command({0x2D000000, 0x00100080})     // Set_Scissor 64 x 32
        .command({0x2F300000, 0x00000040})     // Set_Other_Modes: fill, image read
        .command({0x37000000, 0xF801F801})     // Set_Fill_Color
        .command({0x360F0078, 0x00000000})     // Fill_Rectangle: hangs
        .command({0x37000000, 0x07C107C1})
        .command({0x2F300000, 0x00000000})
        .command({0x360F0078, 0x00000000})
        .command({0x29000000, 0});
    dpt_trace trace;
    dpt_error error;
    ASSERT_TRUE(dpt_check(t.b, trace, error)) << error.message;
    write_file(dir / "hang.dpt", t.b);
    std::string one_worker_line;
    for (const char* workers : {"1", "2", "3", "8"}) {
        SCOPED_TRACE(workers);
        replay_options o;
        o.num_workers = static_cast<uint32_t>(std::atoi(workers));
        replay_result r = replay_play(trace, o);
        EXPECT_TRUE(r.crashed);
        // The hanging Fill_Rectangle is itself counted: four setup commands and the fill make 5.
        // The four commands behind it are not.
        EXPECT_EQ(r.commands, 5u);
        EXPECT_EQ(r.interrupts, 0u); // the closing Sync_Full is never reached
        run_output tool = run_tool({(dir / "hang.dpt").string(), "--workers", workers});
        // A hang is a result of the trace, not a failure of the tool, so the exit status stays 0.
        ASSERT_EQ(tool.status, 0) << tool.err;
        EXPECT_EQ(tool.out.rfind("frames=0 commands=5 rdram_records=0 ", 0), 0u) << tool.out;
    }
}

// A fatal message of the core names the trace and the record it came at: exactly
// with one worker; with several, a command batched since an earlier record may be
// the one that raised it, and that record is named too.
TEST_F(Replay, FatalMessageNamesTheTraceAndTheRecord)
{
    const uint32_t too_tall[14] = {0, 0x100000, 320, 2, 0, 0, 700, 0, 0, (108 << 16) | 748, (37 << 16) | 511,
                                   0, 0x200, 0x400};
    trace_bytes t;
    t.command({0x27000000, 0}).vi(too_tall); // the VI record is record 1, at byte 18
    const fs::path vi_trace = dir / "tall.dpt";
    write_file(vi_trace, t.b);
    const std::string batch_trace =
        std::string(QUARNEL_REPLAY_TEST_DIR) + "/../fuzz/regressions/trace_fatal_inside_batch.dpt";
    struct fatal_case {
        std::string trace, workers, message;
    };
    // The VI record raises its message itself, so the worker count makes no difference there. The
    // batch trace fails at record 21. Two workers notice it only at record 22, so the message
    // gives that one and the range back to record 16, which takes in the true culprit.
    const fatal_case cases[] = {
        {vi_trace.string(), "1", "record 1 at byte 18: VI_V_SYNC_REG too big"},
        {vi_trace.string(), "3", "record 1 at byte 18: VI_V_SYNC_REG too big"},
        {batch_trace, "1", "record 21 at byte 466: fetch_texel: unknown texture format 5, size 2, tilenum 0"},
        {batch_trace, "2",
         "record 22 at byte 484 (or a command batched since record 16 at byte 416): fetch_texel: unknown texture "
         "format 5, size 2, tilenum 0"},
    };
    for (const fatal_case& c : cases) {
        SCOPED_TRACE(c.trace + " with " + c.workers + " workers");
        run_output r = run_tool({c.trace, "--workers", c.workers});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "RDP: fatal error: " + c.trace + ": " + c.message + "\n");
    }
}

// A trace that is not a regular file is refused at once (a FIFO without a writer too).
TEST_F(Replay, TraceThatIsNotARegularFileIsRefused)
{
    // A plain open for reading would wait here until a writer came, so a tool that did not look at
    // the file type first would hang the test.
    ASSERT_EQ(mkfifo((dir / "t.fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "t.dpt");
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "t.fifo").string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {(dir / "t.dpt").string(), "not a trace file but a directory"},
    };
    for (const auto& [path, reason] : cases) {
        run_output r = run_tool({path});
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(r.err, "quarnel-replay: " + path + ": byte 0: " + reason + "\n");
    }
}

// Outputs that cannot be written are refused before the run (nothing is played, so
// no summary); a write that fails at the end gives the system's reason.
TEST_F(Replay, OutputThatCannotBeWrittenEndsWithItsReason)
{
    bytes sample = read_file(std::string(QUARNEL_SAMPLES_DIR) + "/sample_scene.dpt");
    // read_file gives no error of its own, so a missing sample has to be caught here.
    ASSERT_FALSE(sample.empty());
    write_file(dir / "s.dpt", sample);
    const std::string trace = (dir / "s.dpt").string();
    const std::string absent = (dir / "absent" / "d.bin").string();
    struct output_case {
        std::vector<std::string> args;
        std::string message;
        // /dev/full can be opened and fails only when data is written, so its error comes after
        // the run and stdout is not checked for that row.
        bool before_the_run;
    };
    // /proc takes no new files, whoever runs the test.
    const output_case cases[] = {
        {{"--frames", "/proc", "--bmp"}, "/proc: cannot write into the directory: ", true},
        {{"--frames", "/proc"}, "/proc: cannot write into the directory: ", true},
        {{"--dump-rdram", absent}, absent + ": cannot create: No such file or directory", true},
        {{"--dump-rdram", "/dev/full"}, "/dev/full: write error: No space left on device", false},
    };
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // run_tool takes an initializer list, which cannot be made from a vector, so the two
        // lengths are written out. A row must have two or three arguments.
        run_output r = c.args.size() == 3 ? run_tool({trace, c.args[0], c.args[1], c.args[2]})
                                          : run_tool({trace, c.args[0], c.args[1]});
        EXPECT_EQ(r.status, 1);
        // The rows for /proc end where the system's reason begins, so its wording is left open.
        EXPECT_EQ(r.err.rfind("quarnel-replay: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.before_the_run) {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(Replay, SummaryLineAndRepeat)
{
    fs::path trace_path = record_sample(nullptr);
    dpt_trace trace;
    dpt_error error;
    ASSERT_TRUE(dpt_load(trace_path.string(), trace, error));

    run_output r = run_tool({trace_path.string(), "--workers", "2", "--repeat", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    ASSERT_EQ(r.out.back(), '\n');
    auto fields = summary_fields(r.out);
    std::vector<std::string> keys;
    for (const auto& f : fields)
        keys.push_back(f.first);
    // The order is asserted because the checks below pick the fields by position. The median and
    // minimum stand behind the fields the other summary checks rely on.
    ASSERT_EQ(keys, (std::vector<std::string>{"frames", "commands", "rdram_records", "seconds", "median_seconds",
                                              "min_seconds"}))
        << r.out;
    // With three repeats the counts are still those of a single run, not their sum.
    EXPECT_EQ(std::stoull(fields[1].second), trace.commands);
    EXPECT_EQ(std::stoull(fields[2].second), trace.rdram_records);
    EXPECT_LE(std::stod(fields[5].second), std::stod(fields[4].second));

    run_output quiet = run_tool({trace_path.string(), "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}

TEST_F(Replay, FramesAreWrittenAsPngAndBmp)
{
    fs::path trace_path = record_sample(nullptr);
    run_output png = run_tool({trace_path.string(), "--workers", "1", "--frames", (dir / "png").string()});
    ASSERT_EQ(png.status, 0) << png.err;
    auto fields = summary_fields(png.out);
    ASSERT_FALSE(fields.empty());
    ASSERT_EQ(fields[0].first, "frames");
    uint32_t frames = static_cast<uint32_t>(std::stoul(fields[0].second));
    // The number of pictures comes from the tool's own summary, and the files are numbered from 1;
    // the check after the loop makes sure there is no frame 0.
    for (uint32_t i = 1; i <= frames; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05u.png", i);
        bytes b = read_file(dir / "png" / name);
        ASSERT_GE(b.size(), 24u) << name;
        // The fixed eight bytes that open every PNG file.
        EXPECT_EQ(bytes(b.begin(), b.begin() + 8), (bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
        EXPECT_EQ(b[25], 2) << "colour type RGB";
    }
    EXPECT_FALSE(fs::exists(dir / "png" / "frame-00000.png"));

    run_output bmp = run_tool({trace_path.string(), "--workers", "1", "--bmp", "--frames", (dir / "bmp").string()});
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    for (uint32_t i = 1; i <= frames; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05u.bmp", i);
        bytes b = read_file(dir / "bmp" / name);
        ASSERT_GE(b.size(), 64u) << name;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
    }
}

TEST_F(Replay, BmpWithoutFramesIsAUsageError)
{
    // There is no x.dpt in the test's directory, yet the complaint is about the options, so they
    // are checked before the trace is opened. Usage errors exit with 2, faulty input with 1.
    run_output r = run_tool({"x.dpt", "--bmp"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--bmp needs --frames DIR"), std::string::npos) << r.err;
}

TEST_F(Replay, ShippedSamplesReplay)
{
    int seen = 0;
    for (const auto& e : fs::directory_iterator(QUARNEL_SAMPLES_DIR)) {
        if (e.path().extension() != ".dpt")
            continue;
        seen++;
        run_output r = run_tool({e.path().string(), "--workers", "2"});
        EXPECT_EQ(r.status, 0) << e.path() << ": " << r.err;
        EXPECT_EQ(r.out.rfind("frames=", 0), 0u) << r.out;
    }
    // Without this, a samples directory holding no traces would pass, as the loop would check
    // nothing.
    EXPECT_GE(seen, 1);
}

} // namespace
