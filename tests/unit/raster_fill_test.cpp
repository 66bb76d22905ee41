// Fill mode: rectangles and triangles in 8-, 16- and 32-bit images, the
// settings that hang the RDP, and the independence of the picture from the
// number of workers.
#include "command_builder.h"
#include "fake_host.h"
#include "plugin/messages.h"
#include "plugin/rdram.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Draws fill-mode primitives through a fake host and compares image memory, hidden bits, warnings
// and the crash flag with worked-out values. A test runs a command list, then reads back RDRAM or
// the span table that the last primitive left behind. The fixture's sink collects warnings in a
// static list, so it must be installed before a list runs and removed afterwards. The last part
// draws one pseudo-random scene with different worker counts and demands identical memory.
// Rectangle and scissor coordinates are in quarter pixels, triangle x values in 16.16.
constexpr int32_t one = 0x10000;
constexpr uint32_t image_at = 0x200000;

// Counts warnings instead of printing them.
struct warning_log {
    // Static because the sink is a table of plain functions that carry no object. The list
    // therefore outlives a test, and SetUp has to empty it.
    static inline std::vector<std::string> texts;
    [[noreturn]] static void error(const char* t) { throw std::runtime_error(t); }
    static void warning(const char* t) { texts.emplace_back(t); }
    static void debug(const char*) {}
};
const message_sink counting_sink = {warning_log::error, warning_log::warning, warning_log::debug};

class RasterFill : public ::testing::Test {
protected:
    fake_host h;
    const message_sink* saved_sink = nullptr;
    // The list is emptied and the sink installed before the host starts, so a warning raised
    // during the start counts as well.
    void SetUp() override
    {
        warning_log::texts.clear();
        saved_sink = msg_set_sink(&counting_sink);
        h.start(1);
    }
    void TearDown() override { msg_set_sink(saved_sink); }
    void run(const cmd::words& w) { h.run_list(w); }
    // The standard set-up: a full-screen scissor, fill mode and an image.
    cmd::words fill_setup(uint32_t size, uint32_t width, uint32_t fill_color, uint32_t address = image_at)
    {
        // Tests that need another scissor or other modes append their own command after this list,
        // and the later command wins.
        return cmd::list({cmd::set_color_image({.size = size, .width = width, .address = address}),
                          cmd::set_scissor({.xl = width << 2, .yl = 240 << 2}),
                          cmd::set_other_modes({.cycle_type = 3}), cmd::set_fill_color(fill_color)});
    }
    uint16_t pixel16(uint32_t x, uint32_t y, uint32_t width = 320) { return h.halfword(image_at + 2 * (y * width + x)); }
};

TEST_F(RasterFill, FullScreenRectangleFillsBothEndPixels)
{
    // 0x4fc is 319 << 2 and 0x3bc is 239 << 2: in fill mode the end coordinates name the last
    // pixel and line drawn, so this covers 320 by 240.
    run(cmd::list({fill_setup(2, 320, 0x12341234), cmd::fill_rectangle({.xl = 0x4fc, .yl = 0x3bc}), cmd::sync_full()}));
    for (uint32_t y = 0; y < 240; y++)
        for (uint32_t x = 0; x < 320; x++)
            ASSERT_EQ(pixel16(x, y), 0x1234) << x << "," << y;
    EXPECT_EQ(pixel16(0, 240), 0);
    EXPECT_EQ(rdram_read_hidden((image_at >> 1) + 5), 0); // bit 0 of 0x1234 is clear

    // The same rectangle in one-cycle mode leaves out the bottom line.
    run(cmd::list({cmd::set_other_modes({.cycle_type = 0}), cmd::fill_rectangle({.xl = 0x4fc, .yl = 0x3bc})}));
    const span* spans = rdp_current().raster.span_table;
    for (int y = 0; y < 240; y++)
        EXPECT_EQ(spans[y].valid, y < 239 ? 1 : 0) << y;
}

TEST_F(RasterFill, SpansReachingBeyondRdramWriteOnlyWhatLiesInside)
{
    // 32-bit image whose second line starts 4 words before the end of RDRAM.
    const uint32_t address = 0x800000 - 4 * 64 - 16;
    run(cmd::list({fill_setup(3, 64, 0x00010000, address), cmd::fill_rectangle({.xl = 63 << 2, .yl = 3 << 2}),
                   cmd::sync_full()}));
    EXPECT_EQ(h.word(0x7ffffc), 0x00010000u);
    // The last word consists of halfwords 0x3ffffe and 0x3fffff. The upper one got 0x0001, whose
    // bit 0 turns both hidden bits on; the lower one got 0x0000.
    EXPECT_EQ(rdram_read_hidden(0x3ffffe), 3);
    EXPECT_EQ(rdram_read_hidden(0x3fffff), 0);
    EXPECT_EQ(pipeline_crashed.load(), 0);
    EXPECT_EQ(fake_host::interrupts, 1);
}

TEST_F(RasterFill, FractionalRectangleCoversWholePixels)
{
    // x from 10.75 to 20.25, y from 3.5 to 6.25: pixels 10..20 on lines 3..6
    // (a line is drawn when any of its sub-lines is inside).
    run(cmd::list({fill_setup(2, 320, 0xffffffff),
                   cmd::fill_rectangle({.xh = (10 << 2) + 3, .yh = (3 << 2) + 2, .xl = (20 << 2) + 1, .yl = (6 << 2) + 1}),
                   cmd::sync_full()}));
    for (uint32_t y = 0; y < 9; y++)
        for (uint32_t x = 0; x < 24; x++) {
            const bool inside = y >= 3 && y <= 6 && x >= 10 && x <= 20;
            EXPECT_EQ(pixel16(x, y), inside ? 0xffff : 0) << x << "," << y;
        }
}

TEST_F(RasterFill, Image16TakesTheFillWordHalvesByHalfwordParity)
{
    // The image starts on an odd halfword, so pixel 0 takes the low half.
    const uint32_t odd_image = image_at + 2;
    run(cmd::list({fill_setup(2, 16, 0xf80107c0, odd_image), cmd::fill_rectangle({.xl = 7 << 2, .yl = 1 << 2}),
                   cmd::sync_full()}));
    for (uint32_t i = 0; i < 8; i++) {
        const uint32_t a = odd_image + 2 * i;
        // Pixel 1 lies at image_at + 4, an even halfword, and takes the high half 0xf801; pixel 0
        // at image_at + 2 takes the low half 0x07c0. The parity of the address decides, not that
        // of x.
        EXPECT_EQ(h.halfword(a), (i & 1) ? 0xf801 : 0x07c0) << i;
        EXPECT_EQ(rdram_read_hidden(a >> 1), (i & 1) ? 3 : 0) << i;
    }
    EXPECT_EQ(h.halfword(odd_image + 16), 0);
    EXPECT_EQ(h.halfword(odd_image + 32), 0x07c0); // line 1, pixel 0 (width 16)
}

TEST_F(RasterFill, Image8TakesTheFillWordByteAtEachAddress)
{
    run(cmd::list({fill_setup(1, 16, 0x11223345, image_at + 1), cmd::fill_rectangle({.xl = 7 << 2, .yl = 0}),
                   cmd::sync_full()}));
    // The byte address modulo 4 picks the byte of the fill word, with the highest byte at 0. The
    // image starts at offset 1, so its pixel 0 gets 0x22 and the eighth pixel, at offset 8, gets
    // 0x11.
    const uint8_t expect[9] = {0, 0x22, 0x33, 0x45, 0x11, 0x22, 0x33, 0x45, 0x11};
    for (uint32_t a = 0; a < 9; a++)
        EXPECT_EQ(h.byte(image_at + a), expect[a]) << a;
    EXPECT_EQ(h.byte(image_at + 9), 0);
    // Odd bytes set their halfword's hidden bits from bit 0; halfword 0 keeps its start value.
    EXPECT_EQ(rdram_read_hidden(image_at >> 1), 0);
    EXPECT_EQ(rdram_read_hidden((image_at >> 1) + 1), 3);
    EXPECT_EQ(rdram_read_hidden((image_at >> 1) + 4), 3); // bytes 8, 9: byte 9 not drawn
}

TEST_F(RasterFill, Image32StoresTheFillWordAndItsHiddenBits)
{
    struct fill32_case {
        uint32_t color;
        // Expected hidden bits of the upper and the lower halfword: 3 when bit 16, or bit 0, of
        // the colour is set, else 0.
        uint8_t hi, lo;
    };
    const fill32_case cases[] = {{0x00010001, 3, 3}, {0x12345678, 0, 0}, {0x00010000, 3, 0}};
    for (const fill32_case& c : cases) {
        run(cmd::list({fill_setup(3, 8, c.color), cmd::fill_rectangle({.xh = 1 << 2, .xl = 3 << 2, .yl = 0}),
                       cmd::sync_full()}));
        for (uint32_t x = 1; x <= 3; x++) {
            EXPECT_EQ(h.word(image_at + 4 * x), c.color);
            EXPECT_EQ(rdram_read_hidden((image_at >> 1) + 2 * x), c.hi);
            EXPECT_EQ(rdram_read_hidden((image_at >> 1) + 2 * x + 1), c.lo);
        }
        EXPECT_EQ(h.word(image_at), 0u);
        EXPECT_EQ(h.word(image_at + 16), 0u);
    }
}

// A right triangle with its right angle at the top left (flip 1) or the top
// right (flip 0), eight lines high.
cmd::triangle_fields corner_triangle(uint32_t code, uint32_t flip)
{
    if (flip)
        return {.code = code, .flip = 1, .yl = 32, .ym = 32, .yh = 0, .xl = 8 * one, .xh = 0, .xm = 0, .dxmdy = one,
                .r = 0x123456, .s = -one, .z = 0x7fffffff, .dzdx = 3 * one};
    return {.code = code, .flip = 0, .yl = 32, .ym = 32, .yh = 0, .xl = 0, .xh = 8 * one, .xm = 8 * one,
            .dxmdy = -one, .g = 0x654321, .t = one, .dzdy = -one};
}

TEST_F(RasterFill, FillTrianglesOfEveryKindCoverTheSamePixels)
{
    for (uint32_t flip : {1u, 0u}) {
        for (uint32_t code = 0x08; code <= 0x0f; code++) {
            SCOPED_TRACE(::testing::Message() << "code " << code << " flip " << flip);
            // The image is reused for all sixteen runs, so its ten 32-byte lines are cleared
            // first; otherwise pixels of the former triangle would hide a missing one.
            for (uint32_t a = image_at; a < image_at + 16 * 2 * 10; a += 4)
                h.put_word(a, 0);
            run(cmd::list({fill_setup(2, 16, 0xffffffff), cmd::triangle(corner_triangle(code, flip)),
                           cmd::sync_full()}));
            for (uint32_t y = 0; y < 10; y++)
                for (uint32_t x = 0; x < 16; x++) {
                    // flip 1: line y covers 0..y; flip 0: 7-y..8 (the edges on
                    // the sub-lines, both end pixels included).
                    const bool inside = y < 8 && (flip ? x <= y : (x + y >= 7 && x <= 8));
                    ASSERT_EQ(pixel16(x, y, 16), inside ? 0xffff : 0) << x << "," << y;
                }
        }
    }
}

TEST_F(RasterFill, TextureRectanglesInFillModeFillLikeFillRectangles)
{
    run(cmd::list({fill_setup(2, 16, 0xabcdabcd),
                   cmd::texture_rectangle({.xh = 1 << 2, .yh = 1 << 2, .xl = 3 << 2, .yl = 2 << 2, .dsdx = 0x400}),
                   cmd::texture_rectangle({.xh = 5 << 2, .yh = 1 << 2, .xl = 6 << 2, .yl = 1 << 2, .flip = true}),
                   cmd::sync_full()}));
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 8; x++) {
            const bool inside = (x >= 1 && x <= 3 && y >= 1 && y <= 2) || (x >= 5 && x <= 6 && y == 1);
            EXPECT_EQ(pixel16(x, y, 16), inside ? 0xabcd : 0) << x << "," << y;
        }
}

// The fill-mode settings that hang the RDP.
struct hang_case {
    const char* name;
    cmd::mode_fields modes;
    uint32_t size;
    bool crashes;
    int warnings;
    std::vector<int> filled_lines; // of the rectangle on lines 2..5, scissor keeping odd lines
    const char* text;
};

void PrintTo(const hang_case& c, std::ostream* os) { *os << c.name; }

class RasterFillHang : public RasterFill, public ::testing::WithParamInterface<hang_case> {};

TEST_P(RasterFillHang, StopsTheCommandStream)
{
    const hang_case& c = GetParam();
    cmd::mode_fields modes = c.modes;
    modes.cycle_type = 3;
    const uint32_t later_image = image_at + 0x10000;
    run(cmd::list({cmd::set_color_image({.size = c.size, .width = 16, .address = image_at}),
                   cmd::set_scissor({.xl = 16 << 2, .yl = 240 << 2, .field = 1, .keep_odd = 1}),
                   cmd::set_other_modes(modes), cmd::set_fill_color(0xffffffff),
                   cmd::fill_rectangle({.xh = 0, .yh = 2 << 2, .xl = 3 << 2, .yl = 5 << 2}),
                   // What follows runs only when the stream did not stop.
                   cmd::set_color_image({.size = 2, .width = 16, .address = later_image}),
                   cmd::set_other_modes({.cycle_type = 3}),
                   cmd::fill_rectangle({.xh = 0, .yh = 1 << 2, .xl = 0, .yl = 1 << 2}), cmd::sync_full()}));
    EXPECT_EQ(pipeline_crashed.load() != 0, c.crashes);
    EXPECT_EQ(h.halfword(later_image + 32), c.crashes ? 0 : 0xffff); // pixel 0 of line 1
    EXPECT_EQ(fake_host::interrupts, c.crashes ? 0 : 1);
    ASSERT_EQ(static_cast<int>(warning_log::texts.size()), c.warnings);
    if (c.warnings) {
        EXPECT_EQ(warning_log::texts[0], c.text);
    }
    const uint32_t bytes_per_pixel[4] = {1, 1, 2, 4};
    std::vector<int> filled;
    // Looks at the first word of each line. The rectangle covers pixels 0..3, so in the 8-, 16-
    // and 32-bit images that word lies wholly inside it and is 0xffffffff when the line was
    // filled.
    for (int y = 0; y < 8; y++)
        if (h.word(image_at + 16 * bytes_per_pixel[c.size] * static_cast<uint32_t>(y)) != 0)
            filled.push_back(y);
    EXPECT_EQ(filled, c.filled_lines);
}

// The cases show an order of checks: reading the image or comparing depth stops the stream before
// a line is filled, even with z_update_en set as well. Depth update alone stops it after the first
// filled line, unless z_source_sel is 1. The four-bit image stops it without a warning. Warning
// texts are compared word for word, so a changed message must be changed here too.
INSTANTIATE_TEST_SUITE_P(
    Modes, RasterFillHang,
    ::testing::Values(
        hang_case{"four_bit_image", {}, 0, true, 0, {}, ""},
        hang_case{"image_read_en", {.image_read_en = 1}, 2, true, 1, {},
                  "render_spans_fill: image_read_en 1 z_update_en 0 z_compare_en 0. RDP crashed"},
        hang_case{"z_compare_en", {.z_compare_en = 1}, 2, true, 1, {},
                  "render_spans_fill: image_read_en 0 z_update_en 0 z_compare_en 1. RDP crashed"},
        hang_case{"read_and_depth_write", {.image_read_en = 1, .z_update_en = 1}, 3, true, 1, {},
                  "render_spans_fill: image_read_en 1 z_update_en 1 z_compare_en 0. RDP crashed"},
        // The first valid, non-empty line is filled before the stream stops.
        hang_case{"z_update_en", {.z_update_en = 1}, 2, true, 1, {3},
                  "render_spans_fill: image_read_en 0 z_update_en 1 z_compare_en 0 z_source_sel 0. RDP crashed"},
        hang_case{"z_update_en_8bit", {.z_update_en = 1}, 1, true, 1, {3},
                  "render_spans_fill: image_read_en 0 z_update_en 1 z_compare_en 0 z_source_sel 0. RDP crashed"},
        hang_case{"z_update_from_prim_depth", {.z_update_en = 1, .z_source_sel = 1}, 3, false, 0, {3, 5}, ""},
        hang_case{"harmless_bits", {.force_blend = 1, .cvg_dest = 3, .antialias_en = 1}, 1, false, 0, {3, 5},
                  ""}),
    [](const ::testing::TestParamInfo<hang_case>& info) { return std::string(info.param.name); });

TEST_F(RasterFill, InvalidOrEmptyLinesNeverTriggerTheHang)
{
    // image_read_en would stop the stream at the first valid, non-empty line, so passing means
    // that no primitive here produced one.
    run(cmd::list({fill_setup(2, 16, 0xffffffff), cmd::set_other_modes({.cycle_type = 3, .image_read_en = 1}),
                   cmd::set_scissor({.xh = 4 << 2, .yh = 4 << 2, .xl = 8 << 2, .yl = 8 << 2}),
                   cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 2 << 2, .yl = 2 << 2}),             // outside
                   cmd::fill_rectangle({.xh = 6 << 2, .yh = 5 << 2, .xl = 5 << 2, .yl = 6 << 2}),   // xh > xl
                   cmd::triangle({.code = 0x08, .flip = 1, .yl = 28, .ym = 28, .yh = 16,
                                  .xl = 5 * one, .xh = 6 * one, .xm = 5 * one}),                    // crossed
                   cmd::sync_full()}));
    EXPECT_EQ(pipeline_crashed.load(), 0);
    EXPECT_TRUE(warning_log::texts.empty());
    EXPECT_EQ(fake_host::interrupts, 1);
}

TEST_F(RasterFill, TheHangWarningIsShownOncePerRomOpen)
{
    const cmd::words hang = cmd::list({fill_setup(2, 16, 0xffffffff), cmd::set_other_modes({.cycle_type = 3, .z_compare_en = 1}),
                                       cmd::fill_rectangle({.xl = 2 << 2, .yl = 2 << 2}), cmd::sync_full()});
    run(hang);
    EXPECT_EQ(pipeline_crashed.load(), 1);
    EXPECT_EQ(warning_log::texts.size(), 1u);
    run(hang); // nothing is dispatched any more
    EXPECT_EQ(warning_log::texts.size(), 1u);
    pipeline_crashed.store(0); // even when the stream runs again, the warning stays shown
    run(hang);
    EXPECT_EQ(pipeline_crashed.load(), 1);
    EXPECT_EQ(warning_log::texts.size(), 1u);
    h.start(1); // the next ROM open
    // start itself cleared the flag and re-armed the warning. It does not empty texts, so the
    // count goes on from 1 to 2.
    EXPECT_EQ(pipeline_crashed.load(), 0);
    run(hang);
    EXPECT_EQ(warning_log::texts.size(), 2u);
}

// A deterministic mix of primitives of every kind over three images.
cmd::words busy_scene()
{
    // A fixed seed makes every call return the same list. It must not be 0, since xorshift would
    // then return 0 for ever.
    uint32_t seed = 12345;
    auto next = [&seed](uint64_t n) { // xorshift32
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<uint32_t>(seed % n);
    };
    auto signed_next = [&](int32_t range) {
        // Range 400 draws 0..800 and shifts it to -400..400. The subtraction is done in 64 bits
        // because for range 0x7fffffff the draw can reach 0xfffffffe, which does not fit an
        // int32_t.
        return static_cast<int32_t>(static_cast<int64_t>(next(2 * static_cast<uint64_t>(range) + 1)) - range);
    };
    cmd::words list;
    // The 8-bit image has an odd address and an odd width, so its lines start at changing
    // positions within the fill word.
    const cmd::image_fields images[] = {{.size = 2, .width = 320, .address = 0x200000},
                                        {.size = 3, .width = 200, .address = 0x300000},
                                        {.size = 1, .width = 333, .address = 0x380001}};
    for (const cmd::image_fields& image : images) {
        list = cmd::list({list, cmd::set_color_image(image), cmd::set_other_modes({.cycle_type = 3})});
        for (int n = 0; n < 40; n++) {
            if (n % 10 == 0) {
                const uint32_t field = next(3) == 0;
                list = cmd::list({list, cmd::set_scissor({.xh = next(40), .yh = next(40), .xl = (image.width << 2) - next(40),
                                                          .yl = 0x3c0 - next(40), .field = field, .keep_odd = next(2)})});
            }
            list = cmd::list({list, cmd::set_fill_color(next(0x10000) << 16 | next(0x10000))});
            const uint32_t kind = next(4);
            if (kind == 0) {
                const uint32_t x = next(1400), y = next(1000);
                list = cmd::list({list, cmd::fill_rectangle({.xh = x, .yh = y, .xl = x + next(600), .yl = y + next(400)})});
            } else if (kind == 1) {
                const uint32_t x = next(1400), y = next(1000);
                list = cmd::list({list, cmd::texture_rectangle({.xh = x, .yh = y, .xl = x + next(300), .yl = y + next(300),
                                                                .dsdx = signed_next(0x7fff), .flip = next(2) == 1})});
            } else {
                // Adding to the previous value keeps yh <= ym <= yl. yh runs from -200 to 600
                // quarter lines, so triangles may start above the image.
                const int32_t yh = signed_next(400) + 200, ym = yh + static_cast<int32_t>(next(500)),
                              yl = ym + static_cast<int32_t>(next(500));
                const int32_t x = static_cast<int32_t>(next(360)) * one + signed_next(0xffff);
                // xh and xm share x, so both edges leave the same top point. The draws inside the
                // braces are taken in written order, so adding or moving one changes everything
                // drawn after it.
                cmd::triangle_fields f = {.code = 0x08 + next(8), .flip = next(2), .yl = yl, .ym = ym, .yh = yh,
                                          .xl = x + signed_next(100) * one, .dxldy = signed_next(4 * one),
                                          .xh = x, .dxhdy = signed_next(4 * one), .xm = x, .dxmdy = signed_next(4 * one),
                                          .r = signed_next(0x7fffffff), .drde = signed_next(one), .s = signed_next(one),
                                          .z = signed_next(0x7fffffff), .dzdx = signed_next(0x7fffffff)};
                list = cmd::list({list, cmd::triangle(f)});
            }
        }
    }
    return cmd::list({list, cmd::sync_full()});
}

struct memory_snapshot {
    std::vector<uint32_t> rdram;
    std::vector<uint8_t> hidden;
};

// Draws the scene on a fresh host and copies the memory out, since the host goes away on return.
// The hidden bits are kept up to 0x600000, one entry per halfword.
memory_snapshot draw_with_workers(uint32_t workers, const cmd::words& scene)
{
    fake_host h;
    h.start(workers);
    h.run_list(scene, 0x600000);
    memory_snapshot m;
    m.rdram.assign(h.rdram.begin(), h.rdram.end());
    for (uint32_t a = 0; a < 0x600000; a += 2)
        m.hidden.push_back(rdram_read_hidden(a >> 1));
    return m;
}

TEST(RasterFillWorkers, ThePictureDoesNotDependOnTheWorkerCount)
{
    const cmd::words scene = busy_scene();
    const memory_snapshot single = draw_with_workers(1, scene);
    size_t drawn = 0;
    // Guards against a pass by two empty pictures: the single-worker run must have left more than
    // 20000 words that are not zero in the image area.
    for (uint32_t i = 0x200000 / 4; i < 0x600000 / 4; i++)
        drawn += single.rdram[i] != 0;
    EXPECT_GT(drawn, 20000u);
    for (uint32_t workers : {2u, 3u, 4u, 8u}) {
        const memory_snapshot many = draw_with_workers(workers, scene);
        EXPECT_TRUE(many.rdram == single.rdram) << workers << " workers";
        EXPECT_TRUE(many.hidden == single.hidden) << workers << " workers";
    }
}

} // namespace
