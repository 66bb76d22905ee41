// The edge walker: clipping, sub-line edge positions, line validity, worker
// shares and the latched attribute start values.
#include "command_builder.h"
#include "core/core_config.h"
#include "core/line_shares.h"
#include "core/parallel.h"
#include "fake_host.h"
#include "rdp/raster/edge_walker.h"
#include "rdp/raster/primitive_commands.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int32_t one = 0x10000; // 1.0 in 16.16

// Each test sends command lists to the fake host and then reads the span table the walk left in
// the current state. The table keeps its records from one command to the next, so a test that
// checks for cleared lines has to fill them first. Scissor and rectangle coordinates are in
// quarter pixels, hence the shifts by 2.
class RasterWalk : public ::testing::Test {
protected:
    fake_host h;
    void SetUp() override
    {
        h.start(1);
        run(cmd::list({cmd::set_color_image({.size = 2, .width = 320, .address = 0x200000}),
                       cmd::set_scissor({.xh = 0, .yh = 0, .xl = 320 << 2, .yl = 240 << 2})}));
    }
    void run(const cmd::words& w) { h.run_list(w); }
    rdp_state& st() { return rdp_current(); }
    const span& line(int y) { return rdp_current().raster.span_table[y]; }
    // Makes a line the walk never touches read as valid, so that it can be told from a line the
    // walk visited and cleared.
    void mark_all_valid()
    {
        for (span& s : rdp_current().raster.span_table)
            s.valid = 1;
    }
    // Both ends are included, as they are in range below, so the two results can be compared
    // directly.
    std::vector<int> valid_lines(int from, int to)
    {
        std::vector<int> v;
        for (int y = from; y <= to; y++)
            if (line(y).valid)
                v.push_back(y);
        return v;
    }
};

std::vector<int> range(int from, int to, int step = 1)
{
    std::vector<int> v;
    for (int y = from; y <= to; y += step)
        v.push_back(y);
    return v;
}

TEST(RasterDzpix, NormalizeDzpix)
{
    struct dz_case {
        int32_t sum, dzpix;
    };
    // The result is the highest set bit of the sum, doubled and capped at 0x8000: 5 has 4 as its
    // highest bit and gives 8, and 0x4000 and 0xfffe both give 0x8000. The sums 0 and 1 do not
    // follow this and give 1 and 3.
    const dz_case cases[] = {{0, 1},      {1, 3},      {2, 4},      {3, 4},      {4, 8},           {5, 8},
                             {0x100, 0x200}, {0x1ff, 0x200}, {0x3fff, 0x4000}, {0x2000, 0x4000}, {0x4000, 0x8000},
                             {0x8000, 0x8000}, {0xfffe, 0x8000}};
    for (const dz_case& c : cases)
        EXPECT_EQ(normalize_dzpix(c.sum), c.dzpix) << "sum " << c.sum;
}

TEST_F(RasterWalk, DzpixFromTheDepthSlopes)
{
    struct slope_case {
        int32_t dzdx, dzdy, dzpix;
    };
    // The whole parts of the two slope magnitudes are added and then normalized: 2.0 and 1.0 make
    // 3, which gives 4, and 0x2000 twice makes 0x4000, which gives 0x8000. The most negative slope
    // has the one's complement magnitude 0x7fff and so gives 0x8000 as well.
    const slope_case cases[] = {
        {0, 0, 1},
        {one, 0, 3},
        {0, one, 3},
        {one, one, 4},
        {2 * one, one, 4},
        {0x3fff * one, 0, 0x4000},
        {0x2000 * one, 0x2000 * one, 0x8000},
        {-one, 0, 1},             // one's complement magnitude: -1.0 contributes 0
        {-2 * one, 0, 3},         // -2.0 contributes 1
        {-one, one + 0xffff, 3},  // the fraction is ignored
        {static_cast<int32_t>(0x80000000), 0, 0x8000},
    };
    for (const slope_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dzdx << " " << c.dzdy);
        run(cmd::triangle({.code = 0x09, .flip = 1, .yl = 8, .yh = 0, .dzdx = c.dzdx, .dzdy = c.dzdy}));
        EXPECT_EQ(st().raster.deltas.dzpix, c.dzpix);
        // The stored slope keeps its sign and fraction; only the sum behind dzpix is reduced to
        // whole magnitudes.
        EXPECT_EQ(st().raster.deltas.dzdx, c.dzdx);
    }
}

TEST_F(RasterWalk, RectangleBottomLineByCycleTypeAndScissor)
{
    struct bottom_case {
        int32_t cycle_type;
        uint32_t scissor_yl;
        int last_line;
    };
    const bottom_case cases[] = {
        {0, 40, 7}, {1, 40, 7}, {2, 40, 8}, {3, 40, 8}, // copy and fill include the bottom line
        {0, 32, 7}, {2, 32, 7}, {3, 32, 7},             // ... unless the scissor ends exactly there
    };
    for (const bottom_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cycle " << c.cycle_type << " scissor " << c.scissor_yl);
        mark_all_valid();
        run(cmd::list({cmd::set_scissor({.xl = 320 << 2, .yl = c.scissor_yl}),
                       cmd::set_other_modes({.cycle_type = c.cycle_type}),
                       cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 16 << 2, .yl = 8 << 2})}));
        EXPECT_EQ(valid_lines(0, 9), range(0, c.last_line));
    }
}

TEST_F(RasterWalk, ScissorFieldKeepsEvenOrOddLines)
{
    struct field_case {
        uint32_t field, keep_odd;
        std::vector<int> lines;
    };
    const field_case cases[] = {{1, 0, range(0, 8, 2)}, {1, 1, range(1, 7, 2)}, {0, 1, range(0, 8)}};
    for (const field_case& c : cases) {
        run(cmd::list({cmd::set_scissor({.xl = 320 << 2, .yl = 240 << 2, .field = c.field, .keep_odd = c.keep_odd}),
                       cmd::set_other_modes({.cycle_type = 3}),
                       cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 16 << 2, .yl = 8 << 2})}));
        EXPECT_EQ(valid_lines(0, 9), c.lines) << "field " << c.field << " keep_odd " << c.keep_odd;
    }
}

// Sets the worker share for one walk on this thread, and puts it back.
struct share_override {
    // The member initializers run before the constructor body, so these three hold the values from
    // before the override. The destructor puts them back even when a failed ASSERT leaves the test
    // early.
    uint32_t saved_num_workers = g_core_config.num_workers;
    uint32_t saved_count = worker_count.load();
    uint32_t saved_id = rdp_current().worker_id;
    share_override(uint32_t num_workers, uint32_t count, uint32_t id)
    {
        g_core_config.num_workers = num_workers;
        worker_count = count;
        rdp_current().worker_id = id;
    }
    ~share_override()
    {
        g_core_config.num_workers = saved_num_workers;
        worker_count = saved_count;
        rdp_current().worker_id = saved_id;
    }
};

TEST_F(RasterWalk, EachWorkerOwnsTheLinesOfItsIdModuloTheCount)
{
    struct share_case {
        uint32_t num_workers, count, id;
        std::vector<int> lines;
    };
    const share_case cases[] = {
        {1, 1, 0, range(0, 9)}, {2, 2, 0, range(0, 8, 2)}, {2, 2, 1, range(1, 9, 2)},
        {3, 3, 2, {2, 5, 8}},   {0, 4, 3, {3, 7}},         {8, 8, 0, {0, 8}},
    };
    run(cmd::set_other_modes({.cycle_type = 0}));
    const cmd::words rect = cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 16 << 2, .yl = 10 << 2});
    for (const share_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " workers, id " << c.id);
        share_override share(c.num_workers, c.count, c.id);
        // Called directly and not through a command list, so that the walk runs on this thread,
        // where the override has set the worker id.
        fill_rectangle(rect.data());
        EXPECT_EQ(valid_lines(0, 9), c.lines);
    }
}

TEST_F(RasterWalk, StickyBitMarksEdgesBetweenQuarterPixels)
{
    struct sticky_case {
        int32_t offset;  // added to 319.25 in 16.16
        int32_t minor_x; // 1/8 pixel
    };
    // The stepped x has eighths of a pixel as its unit, but the lowest bit is no position of its
    // own: it only says that something was left below the quarter pixel. 319.25 is 2554 eighths,
    // or 0x9fa, and offsets from 2 up to 0x3ffe all give 0x9fb.
    const sticky_case cases[] = {
        {0, 0x9fa},      // exactly on the quarter pixel: even
        {1, 0x9fa},      // bit 0 is dropped by the stepper
        {2, 0x9fb},      // just right of it: the next odd value
        {0x2000, 0x9fb}, // the finest bit below a quarter pixel
        {0x3ffe, 0x9fb},
        {0x4000, 0x9fc}, // the next quarter pixel
    };
    run(cmd::set_other_modes({.cycle_type = 0}));
    for (const sticky_case& c : cases) {
        // 0x4fd is 1277 quarter pixels, or 319.25, and the shift by 14 brings quarters to 16.16.
        const int32_t x = (0x4fd << 14) + c.offset;
        run(cmd::triangle({.code = 0x08, .flip = 1, .yl = 8, .ym = 8, .yh = 0, .xl = x, .xh = 10 * one, .xm = x}));
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(line(0).minor_x[j], c.minor_x) << "offset " << c.offset << " sub-line " << j;
        EXPECT_EQ(line(0).major_x[0], 80);
        EXPECT_EQ(line(0).xend, 319);
    }
}

TEST_F(RasterWalk, MajorEdgeLeftOfTheScissorIsClampedButKeptUnclipped)
{
    run(cmd::list({cmd::set_scissor({.xh = 8 << 2, .yh = 0, .xl = 320 << 2, .yl = 240 << 2}),
                   cmd::set_other_modes({.cycle_type = 0})}));
    struct clamp_case {
        int32_t xh;
        int32_t unclipped;
    };
    // The unclipped start is rounded down, not towards zero: 2.5 gives 2 and -0.25 gives -1.
    const clamp_case cases[] = {{-3 * one, -3}, {2 * one + 0x8000, 2}, {-one / 4, -1}, {-2048 * one, -2048}};
    for (const clamp_case& c : cases) {
        SCOPED_TRACE(c.xh);
        run(cmd::triangle({.code = 0x08, .flip = 1, .yl = 8, .ym = 8, .yh = 0, .xl = 20 * one, .xh = c.xh,
                           .xm = 20 * one}));
        EXPECT_EQ(line(0).valid, 1);
        EXPECT_EQ(line(0).major_x[0], 64); // the scissor's left bound, 8.0
        EXPECT_EQ(line(0).xstart, 8);
        EXPECT_EQ(line(0).xstart_unclipped, c.unclipped);
        EXPECT_EQ(line(0).xend, 20);
    }
    // Both edges left of the scissor on every sub-line: the line is invalid
    // although no sub-line is.
    run(cmd::fill_rectangle({.xh = 1 << 2, .yh = 0, .xl = 4 << 2, .yl = 8 << 2}));
    EXPECT_EQ(line(0).valid, 0);
    for (int j = 0; j < 4; j++)
        EXPECT_EQ(line(0).subline_invalid[j], 0);
    // The unclipped start is latched even on a line that turns out invalid.
    EXPECT_EQ(line(0).xstart_unclipped, 1);
}

TEST_F(RasterWalk, EdgesThatCrossOnEverySubLineDrawNothing)
{
    run(cmd::set_other_modes({.cycle_type = 0}));
    // flip 1 wants the minor edge right of the major edge.
    run(cmd::triangle({.code = 0x08, .flip = 1, .yl = 8, .ym = 8, .yh = 0, .xl = 5 * one, .xh = 10 * one,
                       .xm = 5 * one}));
    EXPECT_EQ(valid_lines(0, 2), std::vector<int>{});
    EXPECT_EQ(line(0).subline_invalid[2], 1);
    // The same edges with flip 0 form a valid line from 10 leftwards to 5.
    run(cmd::triangle({.code = 0x08, .flip = 0, .yl = 8, .ym = 8, .yh = 0, .xl = 5 * one, .xh = 10 * one,
                       .xm = 5 * one}));
    EXPECT_EQ(valid_lines(0, 2), range(0, 1));
    // xstart follows the major edge and not the smaller x, so with flip 0 it lies to the right of
    // xend.
    EXPECT_EQ(line(0).xstart, 10);
    EXPECT_EQ(line(0).xend, 5);
}

TEST_F(RasterWalk, ScissorCutTheBottomWalksOneMoreInvalidLine)
{
    run(cmd::set_other_modes({.cycle_type = 0}));
    // The scissor ends at the top of line 5: line 5 and the line below it are
    // walked and left invalid, line 7 is untouched.
    mark_all_valid();
    run(cmd::list({cmd::set_scissor({.xl = 320 << 2, .yl = 5 << 2}),
                   cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 16 << 2, .yl = 10 << 2})}));
    EXPECT_EQ(valid_lines(0, 7), (std::vector<int>{0, 1, 2, 3, 4, 7}));
    EXPECT_EQ(line(5).subline_invalid[0], 1);
    EXPECT_EQ(line(6).subline_invalid[3], 1);
    // The rectangle ends first: the line after its last line is set invalid without a walk.
    mark_all_valid();
    run(cmd::list({cmd::set_scissor({.xl = 320 << 2, .yl = 20 << 2}),
                   cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 16 << 2, .yl = (5 << 2) + 2})}));
    EXPECT_EQ(valid_lines(0, 7), (std::vector<int>{0, 1, 2, 3, 4, 5, 7}));
    EXPECT_EQ(line(5).subline_invalid[1], 0);
    EXPECT_EQ(line(5).subline_invalid[2], 1);
}

TEST_F(RasterWalk, MinorEdgeSwitchesToTheLowEdgeAtYm)
{
    run(cmd::set_other_modes({.cycle_type = 0}));
    run(cmd::triangle({.code = 0x08, .flip = 1, .yl = 32, .ym = 16, .yh = 0, .xl = 30 * one, .xh = 0,
                       .xm = 10 * one}));
    for (int y = 0; y < 8; y++)
        EXPECT_EQ(line(y).xend, y < 4 ? 10 : 30) << "line " << y;
    // ym outside the walked range: the low edge is never used.
    for (int32_t ym : {-4, 100}) {
        // The switch happens when the walk arrives at ym, not whenever it is past it. With ym at
        // -4 every walked sub-line comes after ym, and yet the edge from xm stays in use to the
        // bottom.
        run(cmd::triangle({.code = 0x08, .flip = 1, .yl = 32, .ym = ym, .yh = 0, .xl = 30 * one, .xh = 0,
                           .xm = 10 * one}));
        for (int y = 0; y < 8; y++)
            EXPECT_EQ(line(y).xend, 10) << "ym " << ym << " line " << y;
    }
}

TEST_F(RasterWalk, SlopedEdgesAreSteppedPerSubLine)
{
    run(cmd::set_other_modes({.cycle_type = 0}));
    // Major edge at 2.0 leaning right by 0.5 per line, minor at 40.0 leaning left by 1.0.
    run(cmd::triangle({.code = 0x08, .flip = 1, .yl = 16, .ym = 16, .yh = 0, .xl = 40 * one, .xh = 2 * one,
                       .dxhdy = one / 2, .xm = 40 * one, .dxmdy = -one}));
    EXPECT_EQ((std::vector<int32_t>(line(1).major_x, line(1).major_x + 4)), (std::vector<int32_t>{20, 21, 22, 23}));
    EXPECT_EQ((std::vector<int32_t>(line(1).minor_x, line(1).minor_x + 4)),
              (std::vector<int32_t>{312, 310, 308, 306}));
    EXPECT_EQ(line(1).xstart, 2);
    EXPECT_EQ(line(1).xend, 39);
    EXPECT_EQ(line(1).xstart_unclipped, 2); // latched on sub-line 0 (dxhdy positive, flip 1)
    EXPECT_EQ(line(3).xstart_unclipped, 3);
}

TEST_F(RasterWalk, AttributeStartValuesWithXFractionCorrection)
{
    // dxhdy is not negative and flip is 1: latched on the first sub-line of each line.
    const cmd::triangle_fields early = {.code = 0x0c, .flip = 1, .yl = 16, .ym = 16, .yh = 0, .xl = 20 * one,
                                        .xh = 2 * one + one / 2, .xm = 20 * one, .r = 10 * one, .g = 0x12345,
                                        .drdx = one / 2, .drde = one};
    run(cmd::set_other_modes({.cycle_type = 0}));
    run(cmd::triangle(early));
    // xfrac 0x80 times the r correction (0.5 >> 8 = 0x80) comes off every line.
    EXPECT_EQ(line(0).r, 0x9c000);
    EXPECT_EQ(line(1).r, 0xac000);
    EXPECT_EQ(line(3).r, 0xcc000);
    EXPECT_EQ(line(0).g, 0x12000); // low bits masked
    EXPECT_EQ(st().raster.deltas.drdx, 0x8000);
    // The stored correction is the slope shifted right by 14: 0x8000 gives 2.
    EXPECT_EQ(st().raster.deltas.corr_drdx, 2);
    // Copy mode makes no x correction.
    run(cmd::set_other_modes({.cycle_type = 2}));
    run(cmd::triangle(early));
    EXPECT_EQ(line(0).r, 0xa0000);
    EXPECT_EQ(line(1).r, 0xb0000);
}

TEST_F(RasterWalk, LateLatchIsCorrectedBackAlongTheMajorEdge)
{
    // dxhdy negative and flip 1: latched on sub-line 3, corrected by
    // 3/4 of dcde minus 3/4 of dcdy.
    run(cmd::set_other_modes({.cycle_type = 0}));
    run(cmd::triangle({.code = 0x0d, .flip = 1, .yl = 16, .ym = 16, .yh = 0, .xl = 40 * one, .xh = 20 * one,
                       .dxhdy = -one, .xm = 40 * one, .r = 10 * one, .drde = one, .drdy = one / 2,
                       .z = 16 * one, .dzde = 2 * one}));
    EXPECT_EQ(line(0).r, 0xa6000);
    EXPECT_EQ(line(1).r, 0xb6000);
    // With dzdy at 0 only the edge term remains: 0x100000 plus three quarters of 0x20000.
    EXPECT_EQ(line(0).z, 0x118000);
    EXPECT_EQ(line(1).z, 0x138000);
    EXPECT_EQ(line(0).xstart_unclipped, 19);
    EXPECT_EQ(line(1).xstart_unclipped, 18);
    EXPECT_EQ(line(0).xstart, 19);
    EXPECT_EQ(line(0).xend, 40);
    EXPECT_EQ(st().raster.deltas.corr_drdy, 2);
}

TEST_F(RasterWalk, PrimitiveDeltasAreMaskedAndCorrectionsTakenFromTheirBits)
{
    run(cmd::set_other_modes({.cycle_type = 0}));
    run(cmd::triangle({.code = 0x0f, .max_level = 5, .tile = 3, .yl = 8, .ym = 8, .yh = 0,
                       .drdx = 0x12345678, .dgdx = 0x1f, .dady = static_cast<int32_t>(0xfff0c000),
                       .dsdx = -1, .dtdx = 0x7fffffff, .dsdy = 0x12345678, .dwdy = -1,
                       .dzdx = static_cast<int32_t>(0xfffffc00), .dzdy = 0x00012345}));
    const primitive_deltas& d = st().raster.deltas;
    // Colour and texture slopes along x lose their low 5 bits, so 0x1f becomes 0 and -1 becomes
    // -32. The texture slopes along y lose 15 bits, and the depth slope along x is kept whole.
    EXPECT_EQ(d.drdx, 0x12345660);
    EXPECT_EQ(d.dgdx, 0);
    EXPECT_EQ(d.dsdx, -32);
    EXPECT_EQ(d.dtdx, 0x7fffffe0);
    // The colour corrections are the slope shifted right by 14 and cut to a signed field:
    // 0x12345678 gives 0x48d1, of which 0x8d1 stays, and 0xfff0c000 gives -61. The depth
    // corrections are shifted by 10, so 0x12345 gives 0x48.
    EXPECT_EQ(d.corr_drdx, 0x8d1);
    EXPECT_EQ(d.corr_dady, -61);
    EXPECT_EQ(d.dsdy, 0x12340000);
    EXPECT_EQ(d.dwdy, static_cast<int32_t>(0xffff8000));
    EXPECT_EQ(d.dzdx, static_cast<int32_t>(0xfffffc00));
    EXPECT_EQ(d.corr_dzdx, -1);
    EXPECT_EQ(d.corr_dzdy, 0x48);
    EXPECT_EQ(st().raster.max_level, 5);
}

TEST_F(RasterWalk, NothingBeyondLine1023IsWalked)
{
    run(cmd::list({cmd::set_color_image({.size = 2, .width = 8, .address = 0x200000}),
                   cmd::set_scissor({.xl = 8 << 2, .yl = 0xfff}), cmd::set_other_modes({.cycle_type = 3}),
                   cmd::set_fill_color(0xffffffff)}));
    for (uint32_t yl : {0xfffu, 0x1fffu}) {
        SCOPED_TRACE(yl);
        h.put_word(0x200000 + 1023 * 16, 0);
        // A triangle reaching below the scissor (yl up to 2047.75) and a rectangle ending on line 1023.
        if (yl == 0xfff)
            run(cmd::fill_rectangle({.xh = 1 << 2, .yh = 1020 << 2, .xl = 4 << 2, .yl = yl}));
        else
            run(cmd::triangle({.code = 0x08, .flip = 1, .yl = static_cast<int32_t>(yl), .ym = 0x1fff,
                               .yh = 1020 << 2, .xl = 4 * one, .xh = 1 * one, .xm = 4 * one}));
        EXPECT_EQ(valid_lines(1020, 1023), range(1020, 1023));
        EXPECT_EQ(h.halfword(0x200000 + 1023 * 16 + 2), 0xffff);
        // The per-primitive record that follows the span table is intact.
        EXPECT_EQ(st().raster.deltas.drdx, 0);
        EXPECT_EQ(st().raster.deltas.dgdx, 0);
        EXPECT_EQ(st().raster.deltas.dzpix, 1);
    }
}

TEST_F(RasterWalk, PrimitivesEntirelyOutsideTheScissorOrEmptyDrawNothing)
{
    run(cmd::list({cmd::set_other_modes({.cycle_type = 3}), cmd::set_fill_color(0xffffffff),
                   cmd::set_scissor({.xh = 100 << 2, .yh = 100 << 2, .xl = 200 << 2, .yl = 200 << 2})}));
    mark_all_valid();
    run(cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 50 << 2, .yl = 50 << 2}));     // above
    run(cmd::fill_rectangle({.xh = 0, .yh = 110 << 2, .xl = 50 << 2, .yl = 120 << 2})); // left
    run(cmd::fill_rectangle({.xh = 250 << 2, .yh = 110 << 2, .xl = 260 << 2, .yl = 120 << 2})); // right
    run(cmd::fill_rectangle({.xh = 120 << 2, .yh = 130 << 2, .xl = 110 << 2, .yl = 140 << 2})); // xh > xl
    // Only the inverted rectangle covers these lines. All of them were marked valid, so the walk
    // must have visited and cleared each one.
    EXPECT_EQ(valid_lines(130, 140), std::vector<int>{});
    run(cmd::sync_full());
    // The check covers the whole picture of 320 by 240 pixels at two bytes each, so a stray pixel
    // on any side of the scissor is caught.
    for (uint32_t a = 0x200000; a < 0x200000 + 320 * 240 * 2; a += 4)
        ASSERT_EQ(h.word(a), 0u) << std::hex << a;
}

} // namespace

// A worker that walks only its own lines, jumping straight to each, leaves the
// span records and the extent that walking every sub-line in turn leaves, on
// random primitives: wrapping and out-of-range edges, crossed and degenerate
// triangles, y outside the scissor, inverted scissors, fields, every cycle
// type, at 2 to 8 workers sharing the lines equally or not.
class JumpedWalk : public RasterWalk {
protected:
    // The fixed seed makes a run repeatable, so the primitive number in a failure message leads
    // back to the same input. Each helper draws from this one sequence, so one draw more or less
    // changes every later primitive.
    std::mt19937 rng{20261224};
    int32_t between(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
    uint32_t any_word() { return static_cast<uint32_t>(rng()); }
    bool one_in(int n) { return between(1, n) == 1; }

    // An edge x in 16.16, a slope per line in 16.16.
    uint32_t edge_x() { return one_in(8) ? any_word() : static_cast<uint32_t>(between(-40, 200) * one + between(0, one)); }
    // The shift by 0 to 6 spreads the slopes from 6 pixels a line down to less than a tenth of a
    // pixel, so that steep and nearly upright edges both occur often.
    uint32_t slope()
    {
        if (one_in(8))
            return any_word();
        if (one_in(6))
            return 0;
        return static_cast<uint32_t>(between(-6 * one, 6 * one) >> between(0, 6));
    }
    int32_t y_quarter() { return one_in(10) ? between(-8192, 8191) : between(-60, 700); }

    edge_input random_primitive()
    {
        // All words are filled with noise first and only the edge fields are written over, so the
        // attributes and the remaining command bits stay random.
        edge_input in{};
        for (uint32_t& w : in.w)
            w = any_word();
        const int32_t yh = y_quarter();
        const int32_t yl = one_in(6) ? y_quarter() : yh + between(-8, 600);
        const int32_t ym = one_in(4) ? y_quarter() : between(std::min(yh, yl) - 8, std::max(yh, yl) + 8);
        // The coordinates are 14-bit two's complement fields, so the mask keeps negative values
        // intact. The upper bits of word 0 stay as drawn; bit 23 of them is the flip.
        in.w[0] = (in.w[0] & ~0x3fffu) | (static_cast<uint32_t>(yl) & 0x3fff);
        in.w[1] = ((static_cast<uint32_t>(ym) & 0x3fff) << 16) | (static_cast<uint32_t>(yh) & 0x3fff);
        uint32_t xh = edge_x(), dxh = slope(), xm = edge_x(), dxm = slope();
        if (!one_in(3)) {
            // A well-formed triangle: the edges leave the top vertex towards the flip side.
            const bool flip = (in.w[0] >> 23) & 1;
            xm = one_in(4) ? xm : xh;
            // With flip set the minor edge has to run to the right of the major one, so its slope
            // must be the larger; swapping the two makes the slopes fit the flip that was drawn.
            if ((static_cast<int32_t>(dxm) > static_cast<int32_t>(dxh)) != flip)
                std::swap(dxm, dxh);
        }
        // Mostly the low edge starts where the edge from xm has arrived at ym: with ym 16 quarter
        // lines below yh and a slope of 1.0, that is xm + 4.0. The product is unsigned, so extreme
        // slopes wrap around without undefined behaviour.
        in.w[2] = one_in(4) ? edge_x() : xm + static_cast<uint32_t>((ym - yh) / 4) * dxm;
        in.w[3] = one_in(5) ? dxh : slope();
        in.w[4] = xh;
        in.w[5] = dxh;
        in.w[6] = xm;
        in.w[7] = dxm;
        return in;
    }

    void random_state(bool four_bit)
    {
        // Usually the left bound is within 60 pixels and the right bound from 150 to 320. One time
        // in eight a bound may be anywhere in the 12-bit range, which is how inverted scissors
        // arise.
        const uint32_t sxh = one_in(8) ? between(0, 4095) : between(0, 4 * 60);
        const uint32_t sxl = one_in(8) ? between(0, 4095) : between(4 * 150, 4 * 320);
        const uint32_t syh = one_in(6) ? between(0, 4 * 300) : between(0, 4 * 40), syl = one_in(8) ? between(0, 4095) : between(4 * 150, 4 * 300);
        run(cmd::list({cmd::set_color_image({.size = four_bit ? 0u : 2u, .width = 1024, .address = 0x100000}),
                       cmd::set_scissor({.xh = sxh, .yh = syh, .xl = sxl, .yl = syl,
                                         .field = one_in(5) ? 1u : 0u, .keep_odd = one_in(2) ? 1u : 0u}),
                       cmd::set_other_modes({.cycle_type = four_bit ? 2 : between(0, 3)})}));
    }

    // Without this, a record left by the previous walk could pass for a result of the next one.
    void clear_spans()
    {
        for (span& s : rdp_current().raster.span_table)
            s = span{};
    }
};

// Compares all that a walk writes for a line except valid, which also depends on whether the
// worker owns the line and is therefore checked apart from this.
bool same_record(const span& a, const span& b)
{
    return a.xend == b.xend && a.xstart == b.xstart && a.xstart_unclipped == b.xstart_unclipped &&
           a.drawn == b.drawn && a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a && a.s == b.s &&
           a.t == b.t && a.w == b.w && a.z == b.z && std::equal(a.major_x, a.major_x + 4, b.major_x) &&
           std::equal(a.minor_x, a.minor_x + 4, b.minor_x) &&
           std::equal(a.subline_invalid, a.subline_invalid + 4, b.subline_invalid);
}

TEST_F(JumpedWalk, OwnLinesAndExtentAsTheSteppingWalkLeavesThem)
{
    // The destructor brings back equal shares for one worker even when an ASSERT ends the test in
    // the middle of the loop.
    struct equal_shares_after {
        ~equal_shares_after() { line_shares_reset(1); }
    } equal_after;
    std::vector<span> stepped(span_table_lines);
    for (int n = 0; n < 400; n++) {
        const bool four_bit = n % 10 == 9; // in line order: worker 0 walks every line
        random_state(four_bit);
        const edge_input in = random_primitive();
        SCOPED_TRACE(::testing::Message() << "primitive " << n);
        clear_spans();
        {
            // A single worker owns every line, so this walk goes through all of them and serves as
            // the reference.
            share_override share(1, 1, 0);
            edge_walk(st(), in);
        }
        std::copy(st().raster.span_table, st().raster.span_table + span_table_lines, stepped.begin());
        const primitive_extent want = extent_of_spans(st(), 0, span_table_lines - 1, (in.w[0] >> 23) & 1);
        const bool one_cycle = st().modes.cycle_type == 0;

        for (uint32_t workers = 2; workers <= 8; workers++) {
            share_override share(workers, workers, 0);
            // Equal shares, or shares of one to four parts each.
            std::vector<double> weights(workers, 1.0);
            // Odd primitives get uneven shares and every third one interleaved lines, so all four
            // combinations occur: 0 is equal and interleaved, 1 uneven with bands, 2 equal with
            // bands, 3 uneven and interleaved.
            if (n % 2 == 1)
                for (double& w : weights)
                    w = between(1, 4);
            line_shares_set(weights.data(), workers);
            // Interleaved lines, or bands over the lines of a picture.
            line_shares_set_height(n % 3 == 0 ? 0 : static_cast<uint32_t>(between(0, 400)));
            const primitive_extent got = edge_walk_extent(st(), in);
            ASSERT_EQ(got.first_line, want.first_line) << workers;
            // When nothing is drawn first_line is negative, and the other fields are not compared.
            if (want.first_line >= 0) {
                ASSERT_EQ(got.last_line, want.last_line);
                ASSERT_EQ(got.x_min, want.x_min);
                ASSERT_EQ(got.x_max, want.x_max);
                ASSERT_EQ(got.last_x, want.last_x);
            }
            for (uint32_t id = 0; id < workers; id++) {
                SCOPED_TRACE(::testing::Message() << workers << " workers, id " << id);
                // The override was made with id 0; each pass sets the id itself, and the
                // override's destructor puts back the one from before.
                rdp_current().worker_id = id;
                clear_spans();
                edge_walk(st(), in);
                const span* own = st().raster.span_table;
                for (int32_t y = 0; y < span_table_lines; y++) {
                    const bool mine = four_bit ? id == 0 : line_owner(y, workers) == id;
                    // A worker must mark a line valid exactly when the reference drew it and the
                    // line is its own. Lines of other workers have to read as invalid even where
                    // they are drawn.
                    ASSERT_EQ(own[y].valid, stepped[y].drawn && mine) << "line " << y;
                    if (own[y].valid) {
                        ASSERT_TRUE(same_record(own[y], stepped[y])) << "line " << y;
                    }
                    // In cycle type 0 the line below an own line has to be right as well, even if
                    // another worker owns it. It is then not valid for this worker, so drawn is
                    // compared instead. The bound keeps the last line of the table from reading
                    // past its end.
                    if (own[y].valid && one_cycle && y + 1 < span_table_lines) {
                        ASSERT_EQ(own[y + 1].drawn, stepped[y + 1].drawn) << "line " << y + 1;
                        if (own[y + 1].drawn) {
                            ASSERT_TRUE(same_record(own[y + 1], stepped[y + 1])) << "line " << y + 1;
                        }
                    }
                }
            }
        }
    }
}

// The walk of four sub-lines at once leaves the spans and the extent that the
// walk of one sub-line after another leaves, on the same random primitives.
TEST_F(JumpedWalk, FourSubLinesAtOnceAsOneAfterAnother)
{
    // Puts the four-lane walk back on even if an ASSERT returns early, since the setting outlives
    // this test.
    struct lanes_after {
        ~lanes_after() { edge_walk_set_lanes(true); }
    } restore;
    std::vector<span> one_by_one(span_table_lines);
    for (int n = 0; n < 2000; n++) {
        random_state(false);
        const edge_input in = random_primitive();
        SCOPED_TRACE(::testing::Message() << "primitive " << n);
        edge_walk_set_lanes(false);
        clear_spans();
        edge_walk(st(), in);
        std::copy(st().raster.span_table, st().raster.span_table + span_table_lines, one_by_one.begin());
        // The extent is taken while the lanes are still off, so that both reference results come
        // from the one-by-one walk.
        const primitive_extent want = edge_walk_extent(st(), in);
        edge_walk_set_lanes(true);
        clear_spans();
        edge_walk(st(), in);
        for (int32_t y = 0; y < span_table_lines; y++) {
            ASSERT_EQ(st().raster.span_table[y].valid, one_by_one[y].valid) << "line " << y;
            // Unlike the test above, this compares the records of all lines, drawn or not, so both
            // walks must also leave the same values on lines that came out invalid.
            ASSERT_TRUE(same_record(st().raster.span_table[y], one_by_one[y])) << "line " << y;
        }
        const primitive_extent got = edge_walk_extent(st(), in);
        ASSERT_EQ(got.first_line, want.first_line);
        ASSERT_EQ(got.last_line, want.last_line);
        ASSERT_EQ(got.x_min, want.x_min);
        ASSERT_EQ(got.x_max, want.x_max);
        ASSERT_EQ(got.last_x, want.last_x);
    }
}
