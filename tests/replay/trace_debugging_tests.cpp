// quarnel-replay's inspection options: the listing, stopping after a record,
// the colour image at that point, pictures per primitive, and the counts.
#include "rdp/command_table.h"
#include "tools/quarnel-replay/color_image.h"
#include "tools/quarnel-replay/headless_host.h"
#include "tools/quarnel-replay/replay_player.h"
#include "tools/quarnel-replay/trace_listing.h"
#include "tools/quarnel-replay/trace_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<uint8_t>;

// The tests below name record numbers, pixel positions and the total of 74 records found in this
// trace. Replacing the sample means updating those numbers and the frozen listing
// sample_scene.list together.
const fs::path sample_trace = fs::path(QUARNEL_SAMPLES_DIR) / "sample_scene.dpt";

// A file that cannot be opened yields an empty vector rather than an error, so a caller that
// compares two files needs its own check that they hold something.
bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& path)
{
    bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

void write_file(const fs::path& path, const bytes& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A newline at the end of the text adds no empty last line, so the size of the result is the
// number of lines printed.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Trace bytes, record by record.
struct trace_bytes {
    // The header takes 8 bytes, so the first record starts at offset 8. The offsets expected in
    // the listing tests count from there.
    bytes b = {'D', 'P', 'T', '1', 0x00, 0x00, 0x80, 0x00};
    // Appends the value low byte first: 0x00100000 becomes 00 00 10 00. Like the other builders it
    // returns the object itself, so that records can be chained.
    trace_bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // A command record is the letter, a count in one byte and the words, 2 + 4 * n bytes in all.
    // The count byte limits a record to 255 words.
    trace_bytes& command(const std::vector<uint32_t>& words)
    {
        b.push_back('C');
        b.push_back(static_cast<uint8_t>(words.size()));
        for (uint32_t w : words)
            u32(w);
        return *this;
    }
    // The record carries no count: the array type fixes it at 14 registers, which makes each one 1
    // + 14 * 4 = 57 bytes long.
    trace_bytes& vi(const uint32_t (&regs)[14])
    {
        b.push_back('V');
        for (uint32_t r : regs)
            u32(r);
        return *this;
    }
    // The index counts 32-bit words, not bytes: index 0x400 is listed as address 0x001000. The
    // word count is a full 32-bit value here, unlike the single byte of a command record, and may
    // be zero.
    trace_bytes& rdram(uint32_t index, std::initializer_list<uint32_t> words)
    {
        b.push_back('R');
        u32(index).u32(static_cast<uint32_t>(words.size()));
        for (uint32_t w : words)
            u32(w);
        return *this;
    }
};

// The status stays -1 unless the tool exited by itself, so a run killed by a signal cannot pass
// for an exit code.
struct run_output {
    int status = -1;
    std::string out, err;
};

// Gives each test its own temporary directory and runs the tool as a separate process through the
// shell. Traces, captured output and pictures all go into that directory, which is removed with
// everything in it afterwards.
class ReplayInspection : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "quarnel-inspect-XXXXXX").string();
        // mkdtemp replaces the X characters inside the buffer it is given, so the template has to
        // be a writable string, and the directory's name is known only after the call.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Each run overwrites the same two capture files. They are read into the result before
    // returning, so that the results of several runs can be held side by side.
    run_output run_tool(const std::vector<std::string>& arguments)
    {
        std::string command;
        // Single quotes keep spaces and shell characters in paths literal, but an argument that
        // itself holds a single quote would end the quoting early. The trailing space separates
        // the words and also keeps the later "2>" from joining the path before it.
        auto quoted = [&](const std::string& a) { command += "'" + a + "' "; };
        quoted(QUARNEL_REPLAY_BINARY);
        for (const std::string& a : arguments)
            quoted(a);
        command += ">";
        quoted((dir / "stdout").string());
        command += "2>";
        quoted((dir / "stderr").string());
        int raw = std::system(command.c_str());
        run_output r;
        // std::system returns a wait status, not the exit code, so it has to be unpacked before it
        // can be compared with 0, 1 or 2.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_text(dir / "stdout");
        r.err = read_text(dir / "stderr");
        return r;
    }

    fs::path write_trace(const char* name, const bytes& b)
    {
        fs::path p = dir / name;
        write_file(p, b);
        return p;
    }
};

// ---- the listing ----

TEST_F(ReplayInspection, ListingOfTheSampleIsTheFrozenOne)
{
    run_output r = run_tool({sample_trace.string(), "--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_text(fs::path(QUARNEL_REPLAY_TEST_DIR) / "sample_scene.list"));
    EXPECT_EQ(r.err, "");

    // --stop-after ends the listing at that record.
    run_output cut = run_tool({sample_trace.string(), "--list", "--stop-after", "20"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    std::vector<std::string> all = lines_of(r.out), first = lines_of(cut.out);
    // The numbering starts at 0 and the named record is included, so stopping after 20 leaves
    // records 0..20, which is 21 lines. The fixed size also bounds the comparison that follows.
    ASSERT_EQ(first.size(), 21u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
}

TEST_F(ReplayInspection, EveryCommandIdIsListedByItsTableName)
{
    trace_bytes t;
    for (uint32_t id = 0; id < 64; id++) {
        // The length comes from the command table, and the remaining words stay zero. The id sits
        // in the top byte of the first word, so each id must have at least one word.
        std::vector<uint32_t> words(rdp_command_words(id), 0);
        words[0] = id << 24;
        t.command(words);
    }
    fs::path file = write_trace("all.dpt", t.b);
    run_output r = run_tool({file.string(), "--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 64u);
    // The expected offset is computed independently of the tool: it starts behind the header and
    // grows by the two lead bytes and four per word. A wrong length for one id therefore shows up
    // in every later line.
    uint64_t offset = 8;
    for (uint32_t id = 0; id < 64; id++) {
        char head[48];
        std::snprintf(head, sizeof head, "#%u @0x%llx ", id, static_cast<unsigned long long>(offset));
        std::string expected = std::string(head) + rdp_commands[id].name;
        // rfind with position 0 tests for a prefix only, since the fields after the name are not
        // of interest here.
        EXPECT_EQ(lines[id].rfind(expected, 0), 0u) << lines[id];
        // The name must end the line or be followed by a space. Otherwise Texture_Rectangle_Flip
        // would be accepted where Texture_Rectangle is expected.
        EXPECT_TRUE(lines[id].size() == expected.size() || lines[id][expected.size()] == ' ') << lines[id];
        offset += 2 + 4 * rdp_command_words(id);
    }
}

// One command given as raw words, with the exact text expected for it. The label becomes part of
// the test's name, so it must be unique and hold only letters, digits or underscores.
struct described {
    const char* label;
    std::vector<uint32_t> words;
    const char* line;
};

// GoogleTest finds this overload by the argument's type, so it must stay in the same namespace as
// the struct. Without it a failure would print the parameter as raw bytes.
void PrintTo(const described& d, std::ostream* os) { *os << d.label; }

class ReplayCommandFields : public ::testing::TestWithParam<described> {};

// Calls the describing function directly, without a trace or the tool, so the offset and record
// number of a listing line are absent from the expected text.
TEST_P(ReplayCommandFields, AreDecoded)
{
    const described& d = GetParam();
    EXPECT_EQ(describe_command(d.words.data(), static_cast<uint32_t>(d.words.size())), d.line);
}

// Distinct codes in every selector, so that a field read from the wrong bits shows.
constexpr uint32_t combine_w0 = 0x3C000000 | (1u << 20) | (8u << 15) | (5u << 12) | (6u << 9) | (7u << 5) | 13u;
// The same code means different things in different selectors: 6 reads as key_center in rgb_b1 but
// as 1 in rgb_d1 and alpha_b1. The expected text therefore checks the name tables as well as the
// bit positions.
constexpr uint32_t combine_w1 = (3u << 28) | (6u << 24) | (0u << 21) | (0u << 18) | (4u << 15) | (2u << 12) |
                                (7u << 9) | (6u << 6) | (6u << 3) | 3u;

// The numbers exercise each fixed-point format and its sign. Rectangle edges are in quarters (288
// / 4 = 72.00), s and t in 32nds (0xFFE0 is -32, so -1), and steps in 1024ths (0xFE00 is -512, so
// -0.5). Triangle y values are 14-bit signed quarters (0x3FFC is -4, so -1.00), and its x values
// and slopes have 16 fraction bits (0xFFFF8000 is -0.5).
INSTANTIATE_TEST_SUITE_P(
    Replay, ReplayCommandFields,
    ::testing::Values(
        described{"TextureRectangle",
                  {0x24000000 | (288u << 12) | 528u, (32u << 12) | 512u, 0, (256u << 16) | 256u},
                  "Texture_Rectangle xh=8.00 yh=128.00 xl=72.00 yl=132.00 tile=0 s=0 t=0 dsdx=0.25 dtdy=0.25"},
        described{"TextureRectangleFlipNegative",
                  {0x25000000 | (41u << 12) | 6u, 0x03000000 | (2u << 12) | 1u, 0xFFE00040, 0xFE000400},
                  "Texture_Rectangle_Flip xh=0.50 yh=0.25 xl=10.25 yl=1.50 tile=3 s=-1 t=2 dsdx=-0.5 dtdy=1"},
        described{"Combine",
                  {combine_w0, combine_w1},
                  "Set_Combine rgb_a0=texel0 rgb_b0=prim rgb_c0=texel0_alpha rgb_d0=shade alpha_a0=env "
                  "alpha_b0=texel1 alpha_c0=prim_lod_frac alpha_d0=0 rgb_a1=noise rgb_b1=key_center "
                  "rgb_c1=lod_frac rgb_d1=1 alpha_a1=combined alpha_b1=1 alpha_c1=lod_frac alpha_d1=prim"},
        described{"OtherModes",
                  {0x2F000000 | (2u << 20) | (1u << 19) | (1u << 8) | (2u << 6), (1u << 30) | (3u << 16) |
                                                                                     (3u << 10) | (2u << 8) | 1u},
                  "Set_Other_Modes cycle_type=copy persp_tex_en key_en alpha_compare_en rgb_dither_sel=2 "
                  "alpha_dither_sel=0 blend_m1a_0=1 blend_m1a_1=0 blend_m1b_0=0 blend_m1b_1=0 blend_m2a_0=0 "
                  "blend_m2a_1=0 blend_m2b_0=0 blend_m2b_1=3 z_mode=decal cvg_dest=zap"},
        described{"FillTriangleEdges",
                  {0x08800000 | (3u << 19) | (2u << 16) | 0x3FFC, (160u << 16) | 120u, 0x00280000, 0xFFFF8000,
                   0x00140000, 0x00010000, 0x00500000, 0x00004000},
                  "Fill_Triangle left=1 level=3 tile=2 yl=-1.00 ym=40.00 yh=30.00 xl=40.0000 dxldy=-0.5000 "
                  "xh=20.0000 dxhdy=1.0000 xm=80.0000 dxmdy=0.2500"},
        described{"ColorImage", {0x3F100000 | 319u, 0x00100000}, "Set_Color_Image format=0 size=2 width=320 address=0x100000"},
        described{"PrimColor", {0x3A000000 | (4u << 8) | 0x80u, 0x11223344},
                  "Set_Prim_Color min_level=4 lod_frac=128 r=17 g=34 b=51 a=68"},
        described{"UnnamedId", {0x01000000, 0x12345678}, "??? id=0x01 01000000 12345678"}),
    [](const ::testing::TestParamInfo<described>& i) { return std::string(i.param.label); });

TEST_F(ReplayInspection, RdramAndViRecordsAreListed)
{
    uint32_t regs[14] = {0x320a, 0x100000, 320};
    trace_bytes t;
    t.rdram(0x400, {1, 2}).vi(regs);
    // Only this register differs from the record before, so the second VI line names origin alone.
    // The third repeats the same values and must read "unchanged". The empty RDRAM record at the
    // end has no last address to print, so its line shows only the start, 0x10 * 4 = 0x40.
    regs[1] = 0x125800;
    t.vi(regs).vi(regs).rdram(0x10, {});
    fs::path file = write_trace("records.dpt", t.b);
    run_output r = run_tool({file.string(), "--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "#0 @0x8 RDRAM 0x001000..0x001007 words=2\n"
                     "#1 @0x19 VI status=0x320a origin=0x100000 width=0x140\n"
                     "#2 @0x52 VI origin=0x125800\n"
                     "#3 @0x8b VI unchanged\n"
                     "#4 @0xc4 RDRAM 0x000040 words=0\n");
}

// ---- stopping after a record ----

// The byte offset of record `index` (the end of the file past the last one).
uint64_t record_offset(const dpt_trace& trace, uint64_t index)
{
    dpt_reader reader(trace.bytes.data(), trace.bytes.size());
    dpt_error error;
    // The header has to be read first, because the reader moves forward through the bytes and
    // records begin only behind it.
    reader.read_header(error);
    dpt_record record;
    for (uint64_t i = 0; reader.next(record, error) == dpt_reader::status::record; i++)
        if (i == index)
            return record.offset;
    return trace.bytes.size();
}

// Stopping after a record must leave the same memory as playing a file that ends there. The two
// plays use different worker counts on purpose of the comparison, so the result must not depend on
// how the work is divided either.
TEST_F(ReplayInspection, StopAfterGivesTheDumpOfTheTraceCutThere)
{
    dpt_trace trace;
    dpt_error error;
    ASSERT_TRUE(dpt_load(sample_trace.string(), trace, error)) << error.message;
    // A primitive of the first frame, an RDRAM record, and a command of the second frame.
    for (uint64_t n : {16u, 30u, 60u}) {
        SCOPED_TRACE(n);
        // Record n ends where record n + 1 begins, so this offset is the length of a file whose
        // last record is n.
        uint64_t end = record_offset(trace, n + 1);
        fs::path cut = write_trace("cut.dpt", bytes(trace.bytes.begin(), trace.bytes.begin() + end));
        run_output whole = run_tool({sample_trace.string(), "--workers", "3", "--stop-after", std::to_string(n),
                                     "--dump-rdram", (dir / "stopped.bin").string()});
        run_output cut_play = run_tool({cut.string(), "--workers", "1", "--dump-rdram", (dir / "cut.bin").string()});
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_EQ(cut_play.status, 0) << cut_play.err;
        bytes a = read_file(dir / "stopped.bin");
        // Two missing dumps would both read as empty and compare equal. The size check rules that
        // out.
        EXPECT_EQ(a.size(), rdram_dump_bytes);
        EXPECT_TRUE(a == read_file(dir / "cut.bin"));
        // The elapsed time differs from run to run, so only the text before that field is
        // compared.
        EXPECT_EQ(whole.out.substr(0, whole.out.find(" seconds=")), cut_play.out.substr(0, cut_play.out.find(" seconds=")));
    }
}

TEST_F(ReplayInspection, ImageShowsTheColourImageWhereThePlayStopped)
{
    dpt_trace trace;
    dpt_error error;
    ASSERT_TRUE(dpt_load(sample_trace.string(), trace, error)) << error.message;
    // Records 11 and 12 set the yellow of the bar and fill it (x 20..99, y 200..219)
    // over the blue background; no screen update has run yet.
    auto picture_after = [&](uint64_t n) {
        color_image_picture p;
        replay_options o;
        o.num_workers = 2;
        o.stop_after = n;
        o.at_end = [&](const headless_host&) {
            std::string message;
            EXPECT_TRUE(current_color_image(p, &message)) << message;
        };
        replay_play(trace, o);
        return p;
    };
    color_image_picture before = picture_after(11), after = picture_after(12);
    ASSERT_EQ(after.width, 320);
    ASSERT_EQ(after.height, 240);
    // The row length of 320 is fixed here, which is why the width and height are asserted
    // beforehand.
    auto at = [](const color_image_picture& p, int x, int y) { return p.pixels[static_cast<size_t>(y) * 320 + x]; };
    // Each 5-bit channel is widened by shifting it left by 3, without filling the low bits. In
    // 0x0019 blue is 12, giving 0x60; in 0xFFC1 red and green are 31, giving 0xF8 and not 0xFF.
    EXPECT_EQ(at(before, 50, 210), 0x000060u); // 0x0019 in 5/5/5/1
    EXPECT_EQ(at(after, 50, 210), 0xF8F800u);  // 0xFFC1
    // Columns 19 and 100 lie just outside the bar on either side, so a fill one pixel too wide is
    // noticed.
    EXPECT_EQ(at(after, 19, 210), 0x000060u);
    EXPECT_EQ(at(after, 100, 210), 0x000060u);

    // The tool writes it as a PNG of that size.
    run_output r = run_tool({sample_trace.string(), "--stop-after", "12", "--image", (dir / "bar.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    bytes png = read_file(dir / "bar.png");
    ASSERT_GE(png.size(), 24u);
    // In a PNG the width and height follow the 8-byte signature and the 8 bytes of the first
    // chunk's length and type, high byte first: 0x0140 is 320 and 0xF0 is 240.
    EXPECT_EQ(bytes(png.begin() + 16, png.begin() + 24), (bytes{0, 0, 1, 0x40, 0, 0, 0, 0xF0}));
}

TEST_F(ReplayInspection, StepWritesOnePicturePerPrimitiveOfTheRange)
{
    // The directory does not exist yet, so this also checks that the tool creates it. Records in
    // the range that draw nothing must leave no file.
    run_output r = run_tool({sample_trace.string(), "--step", "10..44", "--image-dir", (dir / "steps").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "steps"))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order. The record numbers are padded to six digits, so
    // sorting by name also sorts by record.
    std::sort(names.begin(), names.end());
    // Fill rectangles 10 and 12, triangles 16 and 17, the texture rectangle 42.
    EXPECT_EQ(names, (std::vector<std::string>{"command-000010.png", "command-000012.png", "command-000016.png",
                                               "command-000017.png", "command-000042.png"}));
}

// ---- the counts ----

constexpr uint32_t q(uint32_t pixels) { return pixels << 2; }

// A 320-wide 16-bit colour image at 0x100000 with the whole screen as scissor, then `draw`.
trace_bytes scene(uint32_t other_modes_w0, std::initializer_list<std::vector<uint32_t>> draw)
{
    trace_bytes t;
    t.command({0x3F100000 | 319u, 0x100000})
        .command({0x2D000000, (q(320) << 12) | q(240)})
        .command({0x2F000000 | other_modes_w0, 0});
    for (const auto& c : draw)
        t.command(c);
    return t.command({0x29000000, 0});
}

// The stats line's fields.
std::string stats_field(const std::string& out, const std::string& key)
{
    std::vector<std::string> lines = lines_of(out);
    if (lines.empty() || lines.back().rfind("stats: ", 0) != 0)
        return "no stats line";
    std::istringstream in(lines.back());
    for (std::string token; in >> token;)
        if (token.rfind(key + "=", 0) == 0)
            return token.substr(key.size() + 1);
    return "missing";
}

struct area_case {
    const char* label;
    trace_bytes trace;
    const char* cls; // the pixel class that counts them
    uint64_t pixels;
};

void PrintTo(const area_case& c, std::ostream* os) { *os << c.label; }

// Copy mode reads a 16 x 16 texture loaded into TMEM; its content does not matter.
std::vector<std::vector<uint32_t>> texture_setup()
{
    return {{0x3D100000 | 15u, 0x300000}, {0x35100000 | (4u << 9), 0x07000000},
            {0x34000000, 0x07000000 | (q(15) << 12) | q(15)}, {0x35100000 | (4u << 9), 0},
            {0x32000000, (q(15) << 12) | q(15)}};
}

// A left-major triangle from y 30 to 40: left edge at x 40, right edge from x 60
// moving one pixel left per line. Line y covers x 40 .. 59 - (y - 30), 20 + 19 + ... + 11
// = 155 pixels written; the renderer steps one more per line, the pixel that holds the
// right edge at the line's top, covered by none of its samples: 165 stepped.
std::vector<uint32_t> narrowing_triangle()
{
    // The words follow the order of the FillTriangleEdges case: yl, ym and yh, then start and
    // slope of the xl, xh and xm edges. As ym equals yl, the part below ym is empty and the xm
    // edge, with slope 0xFFFF0000 = -1, bounds all ten lines.
    return {0x08800000 | q(40), (q(40) << 16) | q(30), 60u << 16, 0, 40u << 16, 0, 60u << 16, 0xFFFF0000};
}

std::vector<area_case> area_cases()
{
    std::vector<area_case> cases;
    // Fill mode includes the right column and the bottom row: 20 x 10.
    cases.push_back({"FillRectangle",
                     scene(0x300000, {{0x37000000, 0x12341234}, {0x36000000 | (q(29) << 12) | q(29), (q(10) << 12) | q(20)}}),
                     "fill", 200});
    {
        // Built by hand because scene takes an initializer list, which the vector from
        // texture_setup cannot supply. The texture has to be loaded before the rectangle that
        // reads it.
        trace_bytes t;
        t.command({0x3F100000 | 319u, 0x100000}).command({0x2D000000, (q(320) << 12) | q(240)});
        t.command({0x2F200000, 0});
        for (const auto& c : texture_setup())
            t.command(c);
        // Copy mode: x 10..25 and y 20..27 inclusive, four texels per step: 16 x 8.
        t.command({0x24000000 | (q(25) << 12) | q(27), (q(10) << 12) | q(20), 0, (4096u << 16) | 1024u});
        cases.push_back({"CopyRectangle", t.command({0x29000000, 0}), "copy", 128});
    }
    cases.push_back({"OneCycleTriangle", scene(0x000000, {narrowing_triangle()}), "one_cycle", 165});
    cases.push_back({"TwoCycleTriangle", scene(0x100000, {narrowing_triangle()}), "two_cycle", 165});
    return cases;
}

class ReplayStatsArea : public ReplayInspection, public ::testing::WithParamInterface<area_case> {};

TEST_P(ReplayStatsArea, CountsThePixelsStepped)
{
    const area_case& c = GetParam();
    fs::path file = write_trace("area.dpt", c.trace.b);
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(workers);
        run_output r = run_tool({file.string(), "--stats", "--workers", workers});
        ASSERT_EQ(r.status, 0) << r.err;
        // The classes that the primitive does not use must stay at zero, so pixels counted twice
        // or under the wrong cycle type fail too.
        for (const char* cls : {"fill", "copy", "one_cycle", "two_cycle"})
            EXPECT_EQ(stats_field(r.out, cls), std::to_string(std::string(cls) == c.cls ? c.pixels : 0)) << cls;
        // A frame is closed by a VI record, and these traces have none, yet their pixels still
        // appear in the totals.
        EXPECT_EQ(stats_field(r.out, "frames"), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayStatsArea, ::testing::ValuesIn(area_cases()),
                         [](const ::testing::TestParamInfo<area_case>& i) { return std::string(i.param.label); });

TEST_F(ReplayInspection, StatsPerFrameAndTheConsoleTime)
{
    const uint32_t regs[14] = {0, 0x100000, 320, 2, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0}; // makes no picture
    // Frame 1: 20 x 10 fill pixels; frame 2: 100 x 100 more and the one-cycle triangle (165); then 10 x 1.
    trace_bytes t = scene(0x300000, {{0x36000000 | (q(29) << 12) | q(29), (q(10) << 12) | q(20)}});
    // Drawing state carries over the VI record: the scene left fill mode on, so the first
    // rectangle of frame 2 needs no mode command. The records after the second VI belong to no
    // frame and must be reported separately.
    t.vi(regs)
        .command({0x36000000 | (q(99) << 12) | q(99), 0})
        .command({0x2F000000, 0})
        .command(narrowing_triangle())
        .command({0x27000000, 0})
        .vi(regs)
        .command({0x2F300000, 0})
        .command({0x36000000 | (q(9) << 12) | q(0), 0});
    fs::path file = write_trace("frames.dpt", t.b);
    run_output r = run_tool({file.string(), "--stats", "--workers", "3", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Matches a complete line, so an extra field or a different count in it is not overlooked.
    auto has = [&](const std::string& line) {
        std::vector<std::string> lines = lines_of(r.out);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("frame 1: pixels: fill=200 copy=0 one_cycle=0 two_cycle=0")) << r.out;
    EXPECT_TRUE(has("frame 2: pixels: fill=10000 copy=0 one_cycle=165 two_cycle=0")) << r.out;
    EXPECT_TRUE(has("frame 2: primitives: one_cycle=1 two_cycle=0 copy=0 fill=1")) << r.out;
    // These four commands each occur once, so the counts do not settle their order. The test
    // accepts the triangle either first or last.
    EXPECT_TRUE(has("frame 2: commands: Sync_Pipe=1 Set_Other_Modes=1 Fill_Rectangle=1 Fill_Triangle=1") ||
                has("frame 2: commands: Fill_Triangle=1 Sync_Pipe=1 Set_Other_Modes=1 Fill_Rectangle=1"))
        << r.out;
    EXPECT_TRUE(has("after the last frame: pixels: fill=10 copy=0 one_cycle=0 two_cycle=0")) << r.out;
    EXPECT_TRUE(has("total: pixels: fill=10210 copy=0 one_cycle=165 two_cycle=0")) << r.out;
    // (10210 / 4 + 165) clocks at 62.5 MHz: 0.04348 ms, 0.0026088 of a 60th of a second.
    EXPECT_EQ(stats_field(r.out, "frames"), "2");
    // The total includes the 10 pixels after the last frame, and fill pixels go four to a clock.
    // The half clock in 10210 / 4 = 2552.5 has to be kept: rounding it down would give 0.043472.
    EXPECT_EQ(stats_field(r.out, "console_ms"), "0.043480");
    EXPECT_EQ(stats_field(r.out, "field_share"), "0.002609");
}

TEST_F(ReplayInspection, LoadsAndTheirBytesAreCounted)
{
    trace_bytes t;
    for (const auto& c : texture_setup())
        t.command(c);
    fs::path file = write_trace("loads.dpt", t.b);
    run_output r = run_tool({file.string(), "--stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Of the five setup commands only one moves texels, so the tile and image settings must not be
    // counted as loads.
    EXPECT_EQ(stats_field(r.out, "loads"), "1");
    EXPECT_EQ(stats_field(r.out, "load_bytes"), "512"); // 16 x 16 texels of 2 bytes
}

// ---- bad command lines ----

struct bad_arguments {
    const char* label;
    std::vector<std::string> arguments; // after the sample trace; "DIR" stands for the test's directory
    // In the cases below 2 marks a bad option or a record number the trace does not have, and 1 an
    // image or directory that could not be produced.
    int status;
    const char* message;
    bool one_line = true; // false: the message and the usage
};

void PrintTo(const bad_arguments& b, std::ostream* os) { *os << b.label; }

class ReplayInspectionArguments : public ReplayInspection, public ::testing::WithParamInterface<bad_arguments> {};

TEST_P(ReplayInspectionArguments, AreRefused)
{
    const bad_arguments& b = GetParam();
    fs::create_directories(dir / "d");
    // A regular file standing where a path needs a directory makes creation below it fail
    // regardless of the user's permissions, which a read-only directory would not do for root.
    write_file(dir / "d" / "file", {1});
    std::vector<std::string> args = {sample_trace.string()};
    for (std::string a : b.arguments) {
        // Only a leading DIR is replaced. The expected messages hold just the tail of such a path,
        // because the temporary directory's name changes with each run.
        if (a.rfind("DIR", 0) == 0)
            a = (dir / "d").string() + a.substr(3);
        args.push_back(a);
    }
    run_output r = run_tool(args);
    EXPECT_EQ(r.status, b.status);
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("quarnel-replay: "), 0u) << r.err;
    if (b.one_line) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Nothing may reach stdout before the refusal. With --list this means that the record number
    // is checked before the first line is printed.
    EXPECT_EQ(r.out, "");
}

// The sample's last record is 73, so 74 is the smallest number that must be refused.
INSTANTIATE_TEST_SUITE_P(
    Replay, ReplayInspectionArguments,
    ::testing::Values(
        bad_arguments{"StopAfterPastTheEnd", {"--stop-after", "74"}, 2, "--stop-after 74: "},
        bad_arguments{"StopAfterPastTheEndOfTheListing", {"--list", "--stop-after", "1000"}, 2, "has records 0..73 only"},
        bad_arguments{"StepPastTheEnd", {"--step", "80..90", "--image-dir", "DIR/s"}, 2, "--step 80..90: "},
        bad_arguments{"StopAfterNotANumber", {"--stop-after", "x"}, 2, "--stop-after takes a record number", false},
        bad_arguments{"StepReversed", {"--step", "9..3", "--image-dir", "DIR/s"}, 2, "--step takes a range", false},
        bad_arguments{"StepWithoutDots", {"--step", "9", "--image-dir", "DIR/s"}, 2, "--step takes a range", false},
        bad_arguments{"StepWithoutDir", {"--step", "1..9"}, 2, "--step needs --image-dir DIR", false},
        bad_arguments{"DirWithoutStep", {"--image-dir", "DIR/s"}, 2, "--image-dir needs --step", false},
        bad_arguments{"UnwritableImageDir", {"--step", "1..9", "--image-dir", "DIR/file/s"}, 1,
                      "/file/s: cannot create the directory"},
        bad_arguments{"UnwritableImage", {"--image", "DIR/file/x.png"}, 1, "/file/x.png: "},
        bad_arguments{"ImageBeforeAnyColourImage", {"--stop-after", "0", "--image", "DIR/x.png"}, 1,
                      "x.png: no colour image has been set"}),
    [](const ::testing::TestParamInfo<bad_arguments>& i) { return std::string(i.param.label); });

} // namespace
