// The primitive commands: block placement of the triangle kinds and the
// rectangles' conversion into walker input.
#include "command_builder.h"
#include "fake_host.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

namespace {

// Runs single primitive commands in one-cycle mode and checks what they hand to the edge walker.
// After a list has run, the tests read the delta block and the span table of the current RDP
// state, which hold the results of the last primitive. Texture rectangles are checked for the
// scaling and assignment of their steps, triangles for the place of their shade, texture and depth
// blocks.
constexpr int32_t one = 0x10000;

class RasterPrimitive : public ::testing::Test {
protected:
    fake_host h;
    void SetUp() override
    {
        h.start(1);
        run(cmd::list({cmd::set_color_image({.size = 2, .width = 320, .address = 0x200000}),
                       cmd::set_scissor({.xl = 320 << 2, .yl = 240 << 2}), cmd::set_other_modes({.cycle_type = 0})}));
    }
    void run(const cmd::words& w) { h.run_list(w); }
    // A view into the live table: the next primitive overwrites it, so compare before running
    // another command.
    const span& line(int y) { return rdp_current().raster.span_table[y]; }
    const primitive_deltas& deltas() { return rdp_current().raster.deltas; }
};

TEST_F(RasterPrimitive, TextureRectangleStepsSPerPixelAndTPerLine)
{
    run(cmd::texture_rectangle({.tile = 5, .xh = 0, .yh = 0, .xl = 8 << 2, .yl = 4 << 2, .s = 0x100, .t = 0x40,
                                .dsdx = 0x0400, .dtdy = 0x0200}));
    // Rectangle steps are shifted left by 11, 0x400 << 11 = 0x200000, and the start values by 16,
    // 0x100 << 16 = 0x1000000.
    EXPECT_EQ(deltas().dsdx, 0x200000); // one texel per pixel: 1.0 in s10.5
    EXPECT_EQ(deltas().dtdx, 0);
    EXPECT_EQ(deltas().dtdy, 0x100000);
    EXPECT_EQ(deltas().dsdy, 0);
    EXPECT_EQ(line(0).s, 0x1000000);
    EXPECT_EQ(line(0).t, 0x400000);
    EXPECT_EQ(line(1).s, 0x1000000);
    EXPECT_EQ(line(1).t, 0x500000); // t advanced by dtdy << 11 per line
    EXPECT_EQ(line(0).w, 0);
    EXPECT_EQ(line(0).r, 0);
    EXPECT_EQ(line(0).z, 0);
    EXPECT_EQ(deltas().dzpix, 1);
    EXPECT_EQ(line(0).xstart, 0);
    EXPECT_EQ(line(0).xend, 8);
}

TEST_F(RasterPrimitive, TextureRectangleFlipStepsTPerPixelAndSPerLine)
{
    run(cmd::texture_rectangle({.xh = 0, .yh = 0, .xl = 8 << 2, .yl = 4 << 2, .s = 0x100, .t = 0x40,
                                .dsdx = 0x0400, .dtdy = 0x0200, .flip = true}));
    // The fields swap roles: dtdy now gives t per pixel, 0x200 << 11 = 0x100000, and dsdx gives s
    // per line.
    EXPECT_EQ(deltas().dtdx, 0x100000);
    EXPECT_EQ(deltas().dsdx, 0);
    EXPECT_EQ(deltas().dsdy, 0x200000);
    EXPECT_EQ(deltas().dtdy, 0);
    EXPECT_EQ(line(1).s, 0x1200000); // s advanced by 1.0 per line
    EXPECT_EQ(line(1).t, 0x400000);
}

TEST_F(RasterPrimitive, TextureRectangleStepsKeepTheirSignAndFractionBits)
{
    struct step_case {
        int32_t dsdx;
        int32_t per_pixel; // 16.16 s units: dsdx << 11
    };
    const step_case cases[] = {{-1024, -0x200000}, {-1, -0x800}, {0x7fff, 0x3fff800}, {0x21, 0x10800},
                               {-0x8000, -0x4000000}};
    for (const step_case& c : cases) {
        run(cmd::texture_rectangle({.xh = 0, .yh = 0, .xl = 8 << 2, .yl = 4 << 2, .dsdx = c.dsdx,
                                    .dtdy = c.dsdx}));
        EXPECT_EQ(deltas().dsdx, c.per_pixel & ~0x1f) << c.dsdx;
        // t per line, as both dtde and dtdy.
        EXPECT_EQ(deltas().dtdy, c.per_pixel & ~0x7fff) << c.dsdx;
        // The line walk keeps more low bits than the stored dtdy. For dsdx = -1 the step is -0x800
        // here, while deltas().dtdy has been rounded down to -0x8000.
        EXPECT_EQ(line(2).t - line(1).t, c.per_pixel & ~0x3ff) << c.dsdx;
    }
}

TEST_F(RasterPrimitive, TriangleBlocksLandInTheirFixedPlaces)
{
    // The same attribute values through every triangle kind: only the blocks
    // that the code announces arrive, the others read as zero.
    const cmd::triangle_fields base = {.flip = 1, .yl = 16, .ym = 16, .yh = 0, .xl = 40 * one, .xh = 0,
                                       .xm = 40 * one, .r = 10 * one, .g = 20 * one, .b = 30 * one,
                                       .a = 40 * one, .s = 5 * one, .t = 6 * one, .w = 7 * one, .z = 8 * one};
    for (uint32_t code = 0x08; code <= 0x0f; code++) {
        SCOPED_TRACE(code);
        cmd::triangle_fields f = base;
        f.code = code;
        const cmd::words w = cmd::triangle(f);
        // Eight words of edges come first, then 16 for shade, 16 for texture and 4 for depth as
        // the code's low bits say; 0x0b is 8 + 16 + 4 = 28 words.
        ASSERT_EQ(w.size(), 8u + ((code & 4) ? 16 : 0) + ((code & 2) ? 16 : 0) + ((code & 1) ? 4 : 0));
        run(w);
        const bool shade = code & 4, texture = code & 2, depth = code & 1;
        EXPECT_EQ(line(0).r, shade ? 10 * one : 0);
        EXPECT_EQ(line(0).g, shade ? 20 * one : 0);
        EXPECT_EQ(line(0).b, shade ? 30 * one : 0);
        EXPECT_EQ(line(0).a, shade ? 40 * one : 0);
        EXPECT_EQ(line(0).s, texture ? 5 * one : 0);
        EXPECT_EQ(line(0).t, texture ? 6 * one : 0);
        EXPECT_EQ(line(0).w, texture ? 7 * one : 0);
        EXPECT_EQ(line(0).z, depth ? 8 * one : 0);
        EXPECT_EQ(line(0).xend, 40);
    }
}

} // namespace
