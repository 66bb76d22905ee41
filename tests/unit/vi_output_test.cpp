// The filtered video path: placement and clipping in the television raster,
// resampling, gamma, blank frames, field detection and line fading.
#include "vi_support.h"

#include "core/core_config.h"
#include "vi/vi.h"
#include "vi/vi_context.h"
#include "vi/vi_fetch.h"
#include "vi/vi_gamma.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs whole screen updates against a fake host and compares the result with a picture worked out
// by hand or by calling the per-pixel filters. The usual order is to start the core, write a
// framebuffer at this byte address, set the VI registers and call core_update_screen. Results are
// then read from the static screen log, which holds the last upload, or straight from vi_picture
// for rows that an upload leaves out. Later tests compare pictures between worker counts and
// against line_model, a slow second account of one filtered line.
constexpr uint32_t fb_origin = 0x100000;

// A pixel that tells apart every pixel of a 640-wide framebuffer (by its
// linear index) and is fully covered.
constexpr uint16_t pattern16(uint32_t i) { return rgba5551(i & 31, (i >> 5) & 31, (i >> 10) & 31); }

// The origin is a byte address, halved to get the halfword index that rdram_write16 takes. The
// function gets the index counted from the origin, so a pattern is the same wherever the
// framebuffer lies.
void fill16(uint32_t origin, uint32_t pixels, uint16_t (*fn)(uint32_t))
{
    for (uint32_t i = 0; i < pixels; i++)
        rdram_write16((origin >> 1) + i, fn(i));
}

void fill16_colour(uint32_t origin, uint32_t pixels, uint16_t p)
{
    for (uint32_t i = 0; i < pixels; i++)
        rdram_write16((origin >> 1) + i, p);
}

// Rows are as long as the last upload was wide, so the same x and y name other words after a
// change of size. Nothing is checked here: a picture must have been uploaded, and x and y must lie
// inside it.
uint32_t picture_at(int32_t x, int32_t y)
{
    const recorded_screen& s = fake_host::screen_log;
    return s.last_picture[static_cast<size_t>(y) * static_cast<size_t>(s.last_width) + static_cast<size_t>(x)];
}

} // namespace

TEST(ViOutput, NtscFrameFillsA640x240PictureWithBlackMargins)
{
    fake_host h;
    h.start(1);
    fill16(fb_origin, 640 * 240, pattern16);
    set_ntsc_640x240(h, fb_origin);
    core_update_screen();

    const recorded_screen& s = fake_host::screen_log;
    ASSERT_EQ(s.uploads, 1);
    EXPECT_EQ(s.presents, 1);
    EXPECT_EQ(s.last_width, 640);
    EXPECT_EQ(s.last_height, 240);
    EXPECT_EQ(s.last_output_width, 640);
    EXPECT_EQ(s.last_output_height, 480);
    // Mismatches are counted and checked once, so a shifted picture gives one failure and not one
    // for each of its 153600 pixels.
    int wrong = 0;
    for (int32_t y = 0; y < 240; y++)
        for (int32_t x = 0; x < 640; x++) {
            // Columns 8 to 632 show the source and the 8 columns on the left and 7 on the right
            // are black. The colour holds the low 15 bits of the index and repeats only after
            // 32768 pixels, or 51 rows and 128 pixels, so a picture off by a few pixels or rows
            // does not match.
            uint32_t want = (x < 8 || x >= 633) ? 0 : word_of16(pattern16(static_cast<uint32_t>(y * 640 + x)));
            wrong += picture_at(x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(picture_at(8, 0), word_of16(pattern16(8)));
    EXPECT_EQ(picture_at(632, 239), word_of16(pattern16(239 * 640 + 632)));
}

TEST(ViOutput, HStartLeftOfTheRasterClipsAndScansFurtherIn)
{
    fake_host h;
    h.start(1);
    fill16(fb_origin, 640 * 241, pattern16);
    set_ntsc_640x240(h, fb_origin);
    h.vi[VI_H_START] = vi_pair(100, 748); // h_offset -8: hres 648 - 8, x_offset 8 * 0x400
    core_update_screen();

    int wrong = 0;
    for (int32_t y = 0; y < 240; y++)
        for (int32_t x = 0; x < 640; x++) {
            // The left edge is clipped (no margin); the right one is not.
            uint32_t want = x >= 633 ? 0 : word_of16(pattern16(static_cast<uint32_t>(y * 640 + x + 8)));
            wrong += picture_at(x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(picture_at(0, 0), word_of16(pattern16(8)));
}

// With a V_SYNC of 0x271 = 625 there are 625 - 44 = 581 active lines, numbered 0 to 580. The
// upload has only 576 rows, so the rows at this limit are checked in vi_picture itself.
TEST(ViOutput, PalVSync625CountsActiveLinesTo581)
{
    fake_host h;
    h.start(1);
    g_core_config.tv_fading = true;
    fill16(fb_origin, 640 * 20, pattern16);
    h.vi[VI_CONTROL] = vi_type16 | vi_aa_mode(2) | vi_serrate_bit;
    h.vi[VI_ORIGIN] = fb_origin;
    h.vi[VI_WIDTH] = 640;
    h.vi[VI_V_SYNC] = 0x271;
    h.vi[VI_H_START] = vi_pair(128, 768);
    h.vi[VI_V_START] = vi_pair(44, 64); // 10 lines
    h.vi[VI_X_SCALE] = 0x400;
    h.vi[VI_Y_SCALE] = 0x400;
    // Everything starts out white, so that a black word proves that the update wrote it and a
    // white one that it did not.
    std::fill(std::begin(vi_picture), std::end(vi_picture), 0xffffffu);
    vi_picture_written(0, vi_picture_words);
    core_update_screen();

    const recorded_screen& s = fake_host::screen_log;
    EXPECT_EQ(s.last_width, 640);
    EXPECT_EQ(s.last_height, 576);
    EXPECT_EQ(s.last_output_width, 768);
    EXPECT_EQ(s.last_output_height, 576);
    // Rows below the picture are faded out up to the last active line, 580.
    EXPECT_EQ(vi_picture[20 * 640 + 300], 0u);
    EXPECT_EQ(vi_picture[580 * 640 + 300], 0u);
    EXPECT_EQ(vi_picture[581 * 640 + 300], 0xffffffu);
    EXPECT_EQ(vi_picture[0 * 640 + 300], word_of16(pattern16(300)));
    // Interlaced lines go to every second row, so source row 1 lands in picture row 2.
    EXPECT_EQ(vi_picture[2 * 640 + 300], word_of16(pattern16(640 + 300)));
}

// 0x2a0 is 672, and 672 - 44 gives 628 active lines. The fatal error ends the process, so the
// update runs in the death test's child and the parent only checks its exit code and message.
TEST(ViOutputDeathTest, PalVSyncPast625ActiveLinesIsFatal)
{
    fake_host h;
    h.start(1);
    set_ntsc_640x240(h, fb_origin);
    h.vi[VI_V_SYNC] = 0x2a0; // PAL, 628 active lines
    EXPECT_EXIT(core_update_screen(), testing::ExitedWithCode(1), "VI_V_SYNC_REG too big");
}

TEST(ViOutput, TooFewSyncLinesMakeNoPicture)
{
    fake_host h;
    h.start(1);
    set_ntsc_640x240(h, fb_origin);
    // 30 - 34 gives -4, so this checks that a negative count ends the update before anything is
    // uploaded or presented.
    h.vi[VI_V_SYNC] = 30; // -4 active lines
    core_update_screen();
    EXPECT_EQ(fake_host::screen_log.uploads, 0);
    EXPECT_EQ(fake_host::screen_log.presents, 0);
}

TEST(ViOutput, FirstBlankFrameShowsBlackAndLaterOnesNothing)
{
    fake_host h;
    h.start(1);
    fill16(fb_origin, 640 * 240, pattern16);
    set_ntsc_640x240(h, fb_origin);
    core_update_screen();
    const recorded_screen& s = fake_host::screen_log;
    ASSERT_EQ(s.uploads, 1);

    // Types 0 and 1 both mean a blank frame. The drawn frame that closes each round makes the next
    // blank one a first one again, so each round adds two uploads: 1 + 2 * 2 = 5.
    for (uint32_t type : {0u, 1u}) {
        h.vi[VI_CONTROL] = type | vi_aa_mode(2);
        core_update_screen();
        core_update_screen();
        h.vi[VI_CONTROL] = vi_type16 | vi_aa_mode(2);
        core_update_screen();
    }
    // Per round: one black picture, nothing, then a drawn one.
    EXPECT_EQ(s.uploads, 5);
    // The log is held by reference, so the counts seen here include the updates made since the
    // reference was taken.
    EXPECT_EQ(s.presents, 5);
    EXPECT_EQ(picture_at(100, 100), word_of16(pattern16(100 * 640 + 100)));

    // The last round ended with a drawn frame, so this blank one has to upload once more, and
    // every word of it must be black.
    h.vi[VI_CONTROL] = vi_aa_mode(2);
    core_update_screen();
    EXPECT_EQ(s.uploads, 6);
    EXPECT_TRUE(std::all_of(s.last_picture.begin(), s.last_picture.end(), [](uint32_t w) { return w == 0; }));
}

TEST(ViOutput, OriginZeroDrawsNothingAndKeepsThePicture)
{
    fake_host h;
    h.start(1);
    fill16(fb_origin, 640 * 240, pattern16);
    set_ntsc_640x240(h, fb_origin);
    core_update_screen();
    std::vector<uint32_t> before = fake_host::screen_log.last_picture;

    // White pixels at address 0 would show up if the VI took a zero origin for a real framebuffer.
    // The update still uploads, but the picture has to be the one from before.
    fill16_colour(0, 640 * 240, rgba5551(31, 31, 31));
    h.vi[VI_ORIGIN] = 0;
    core_update_screen();
    EXPECT_EQ(fake_host::screen_log.uploads, 2);
    EXPECT_EQ(fake_host::screen_log.last_picture, before);
}

TEST(ViOutput, HalfScaleInterpolatesHalfwayAtOddPixels)
{
    fake_host h;
    h.start(1);
    fill16(fb_origin, 640 * 240, [](uint32_t i) { return (i & 1) ? rgba5551(31, 0, 0) : rgba5551(0, 0, 0); });
    set_ntsc_640x240(h, fb_origin);
    h.vi[VI_X_SCALE] = 0x200;
    core_update_screen();

    int wrong = 0;
    for (int32_t x = 8; x < 633; x++) {
        uint32_t source = static_cast<uint32_t>(x) >> 1;
        // At scale 0x200 an even column falls on a whole source pixel and an odd one halfway
        // between two. Both directions give 124: 0 + ((248 * 16 + 16) >> 5) going up, and 248 +
        // ((-248 * 16 + 16) >> 5) = 248 - 124 going down, because the shift rounds towards minus
        // infinity.
        uint32_t want = (x & 1) ? 124u << 16 : ((source & 1) ? 248u << 16 : 0u);
        wrong += picture_at(x, 17) != want;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(picture_at(9, 17), 124u << 16); // 0 + ((248 * 16 + 16) >> 5)
}

TEST(ViOutput, GammaMapsFullComponentsTo254AndKeepsZero)
{
    // Each component through 2 * isqrt(64 * c), in its own place; shown 1:1
    // and at half scale, where the line resamples (its even pixels are whole).
    for (const uint32_t x_scale : {0x400u, 0x200u}) {
        SCOPED_TRACE(x_scale);
        fake_host h;
        h.start(1);
        // White, black and a mixed pixel in turn, with 0xe0 in the low byte for full coverage. The
        // mixed one becomes 2 * isqrt(64 * 0x80) = 2 * 90 = 180 and 2 * isqrt(64 * 0x40) = 2 * 64
        // = 128, so components that changed places would be noticed.
        const uint32_t pixels[3] = {0xffffffe0u, 0x000000e0u, 0xff8040e0u};
        for (uint32_t i = 0; i < 640 * 240; i++)
            rdram_write32((fb_origin >> 2) + i, pixels[i % 3]);
        set_ntsc_640x240(h, fb_origin);
        h.vi[VI_CONTROL] = vi_type32 | vi_gamma_bit | vi_aa_mode(2);
        h.vi[VI_X_SCALE] = x_scale;
        core_update_screen();
        // At half scale only every second column is a whole source pixel; a step of 2 skips the
        // blended ones between them.
        const int32_t step = x_scale == 0x400 ? 1 : 2;
        int32_t x = 100 * step;
        // Looks for the white pixel among three neighbours, so the checks below do not depend on
        // where in the cycle of three the row begins. The bound ends the search when gamma gives
        // some other white.
        while (picture_at(x, 5) != 0xfefefeu && x < 103 * step)
            x += step;
        EXPECT_EQ(picture_at(x, 5), 0xfefefeu);
        EXPECT_EQ(picture_at(x + step, 5), 0u);
        EXPECT_EQ(picture_at(x + 2 * step, 5), 0xfeb480u); // 254, 180, 128
    }
}

namespace {

// Runs one interlaced NTSC frame over a framebuffer of one new colour and
// tells which field (picture row parity) it was drawn into.
int drawn_field(fake_host& h, uint32_t field_bit, uint32_t v_video_start, uint32_t colour)
{
    // Callers pass a colour not used before: the other field keeps its rows from the frame before,
    // and an old colour would make those look freshly drawn. Only the low 10 bits count, and 0
    // would be black like an empty row.
    uint16_t p = rgba5551(colour & 31, (colour >> 5) & 31, 0);
    fill16_colour(fb_origin, 640 * 241, p);
    h.vi[VI_CONTROL] = vi_type16 | vi_aa_mode(2) | vi_serrate_bit;
    h.vi[VI_V_CURRENT_LINE] = field_bit;
    // V_START counts half-lines, so 480 of them make 240 lines.
    h.vi[VI_V_START] = vi_pair(v_video_start, v_video_start + 480);
    core_update_screen();
    uint32_t want = word_of16(p);
    bool even = picture_at(100, 10) == want, odd = picture_at(100, 11) == want;
    // Rows 10 and 11 belong to different fields. When both or neither show the new colour the
    // frame was not drawn into just one field, and -1 matches no expected value.
    return even == odd ? -1 : (odd ? 1 : 0);
}

} // namespace

TEST(ViOutput, FieldBitThatTogglesPicksTheFieldFromTheSecondFrameOn)
{
    fake_host h;
    h.start(1);
    set_ntsc_640x240(h, fb_origin);
    EXPECT_EQ(drawn_field(h, 0, 34, 1), 0); // undecided yet
    EXPECT_EQ(drawn_field(h, 1, 34, 2), 0); // toggled: lower field follows 1 - field bit
    EXPECT_EQ(drawn_field(h, 0, 34, 3), 1);
    EXPECT_EQ(drawn_field(h, 1, 34, 4), 0);
    // The bit stays at 1 here, yet the field is still 1 - 1 = 0 and does not alternate: one toggle
    // settles the method for good. The next call moves the start line to 35, and that is ignored
    // too.
    EXPECT_EQ(drawn_field(h, 1, 34, 5), 0);
    EXPECT_EQ(drawn_field(h, 0, 35, 6), 1);
    EXPECT_EQ(fake_host::screen_log.last_height, 480);
}

TEST(ViOutput, FieldBitThatStaysPutAlternatesOrFollowsTheStartLine)
{
    fake_host h;
    h.start(1);
    set_ntsc_640x240(h, fb_origin);
    EXPECT_EQ(drawn_field(h, 0, 34, 1), 0); // undecided yet
    EXPECT_EQ(drawn_field(h, 0, 34, 2), 1); // same start line: alternate
    EXPECT_EQ(drawn_field(h, 0, 34, 3), 0);
    // Alternating would give field 1 here, so this call shows that a changed start line takes
    // precedence. The last call, with the start line unchanged, goes back to alternating from 1 to
    // 0.
    EXPECT_EQ(drawn_field(h, 0, 35, 4), 0); // later start line: upper field
    EXPECT_EQ(drawn_field(h, 0, 34, 5), 1); // earlier start line: lower field
    EXPECT_EQ(drawn_field(h, 0, 34, 6), 0);
}

TEST(ViOutput, InterlacedRowsPastTheBufferAreLeftOut)
{
    fake_host h;
    h.start(1);
    g_core_config.tv_fading = true;
    fill16_colour(fb_origin, 640 * 200, rgba5551(31, 0, 0));
    h.vi[VI_CONTROL] = vi_type16 | vi_aa_mode(2) | vi_serrate_bit;
    h.vi[VI_ORIGIN] = fb_origin;
    h.vi[VI_WIDTH] = 640;
    h.vi[VI_V_SYNC] = 0x271;
    h.vi[VI_H_START] = vi_pair(128, 768);
    // (644 - 44) / 2 = 300 and (1023 - 644) / 2 = 189 lines, drawn to every second row from 600.
    // Row 624 is still expected in the picture, while the lines meant for later rows, up to 976,
    // must be dropped without being written.
    h.vi[VI_V_START] = vi_pair(44 + 600, 1023); // v_start 300, 189 lines: rows 600 .. 976
    h.vi[VI_X_SCALE] = 0x400;
    h.vi[VI_Y_SCALE] = 0x400;
    for (int frame = 0; frame < 3; frame++) {
        // The field bit changes with each frame, so that the clipping is tried with both row
        // parities.
        h.vi[VI_V_CURRENT_LINE] = static_cast<uint32_t>(frame & 1);
        core_update_screen();
    }
    EXPECT_EQ(fake_host::screen_log.uploads, 3);
    EXPECT_EQ(vi_picture[600 * 640 + 100], 0xf80000u);
    EXPECT_EQ(vi_picture[624 * 640 + 100], 0xf80000u);
}

TEST(ViOutput, EndOfVideoBeforeItsStartDrawsNoLines)
{
    fake_host h;
    h.start(1);
    // Red source pixels make any line drawn by mistake visible in the check that vi_picture is all
    // black.
    fill16_colour(fb_origin, 640 * 240, rgba5551(31, 0, 0));
    set_ntsc_640x240(h, fb_origin);
    for (uint32_t control : {vi_type16 | vi_aa_mode(2), vi_type16 | vi_aa_mode(2) | vi_serrate_bit}) {
        h.vi[VI_CONTROL] = control;
        // (634 - 754) / 2 gives -60 lines. The count is negative and the first row lies far down,
        // so the line loop must cope with both at once, progressive and interlaced.
        h.vi[VI_V_START] = vi_pair(754, 634); // vres -60; interlaced, the first row is 720
        core_update_screen();
    }
    EXPECT_EQ(fake_host::screen_log.uploads, 2);
    EXPECT_TRUE(std::all_of(std::begin(vi_picture), std::end(vi_picture), [](uint32_t w) { return w == 0; }));
}

TEST(ViOutput, SamePictureWithOneAndFourWorkers)
{
    // Coverage anti-alias, dither restore, divot, interpolation and gamma.
    std::vector<uint32_t> pictures[2];
    for (int run = 0; run < 2; run++) {
        fake_host h;
        h.start(run == 0 ? 1 : 4);
        uint32_t seed = 12345;
        for (uint32_t i = 0; i < 640 * 242; i++) {
            seed = seed * 1103515245u + 12345u;
            rdram_write16((fb_origin >> 1) + i, static_cast<uint16_t>(seed >> 16));
            rdram_write_hidden((fb_origin >> 1) + i, static_cast<uint8_t>((seed >> 12) & 3));
        }
        set_ntsc_640x240(h, fb_origin);
        h.vi[VI_CONTROL] = vi_type16 | vi_aa_mode(0) | vi_divot_bit | vi_dither_filter_bit | vi_gamma_bit;
        h.vi[VI_X_SCALE] = vi_pair(0x80, 0x300);
        h.vi[VI_Y_SCALE] = vi_pair(0x100, 0x400);
        core_update_screen();
        ASSERT_EQ(fake_host::screen_log.uploads, 1);
        pictures[run] = fake_host::screen_log.last_picture;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // Two black pictures would be equal as well, so at least one pixel must differ from black.
    EXPECT_NE(std::count(pictures[0].begin(), pictures[0].end(), 0u), static_cast<long>(pictures[0].size()));
}

TEST(ViOutput, ALineShownOneToOneIsThePixelsFetchedDivotedAndGammaCorrected)
{
    // Random colours and coverage with every filter on, at 1:1 (no resampling):
    // each output pixel is the per-pixel fetch of its column and both neighbours,
    // their median of three and the gamma table.
    for (const bool divot : {true, false}) {
        SCOPED_TRACE(divot);
        fake_host h;
        h.start(1);
        uint32_t seed = 99;
        for (uint32_t i = 0; i < 640 * 242; i++) {
            seed = seed * 1103515245u + 12345u;
            rdram_write16((fb_origin >> 1) + i, static_cast<uint16_t>(seed >> 16));
            // About one pixel in five gets random hidden bits and the others get 3. That leaves
            // both kinds in the picture: partly covered pixels for the anti-alias filter and fully
            // covered ones for the restore filter.
            rdram_write_hidden((fb_origin >> 1) + i, (seed >> 10) % 5 == 0 ? (seed >> 12) & 3 : 3);
        }
        set_ntsc_640x240(h, fb_origin);
        h.vi[VI_CONTROL] =
            vi_type16 | vi_aa_mode(0) | vi_dither_filter_bit | vi_gamma_bit | (divot ? vi_divot_bit : 0);
        core_update_screen();
        int wrong = 0;
        // Every seventh line is enough here, since each pixel costs three filtered fetches.
        for (int32_t y = 1; y < 239; y += 7)
            for (int32_t x = 8; x < 633; x++) {
                vi_pixel p[3];
                for (int32_t k = 0; k < 3; k++)
                    vi_fetch16(p[k], fb_origin, static_cast<uint32_t>(y * 640 + x + k - 1), 640, true, true, 0);
                // The centre pixel is the first argument and its left and right neighbours follow.
                // All three have been through their own fetch filters before the median is taken.
                const vi_pixel d = divot ? vi_divot_filter(p[1], p[0], p[2]) : p[1];
                const uint32_t want = (uint32_t{vi_gamma[d.r]} << 16) | (uint32_t{vi_gamma[d.g]} << 8) | vi_gamma[d.b];
                wrong += picture_at(x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ViOutput, AFrameFiltersWhatRdramHoldsAtItsUpdate)
{
    // The filters read rows that the frame before read as well (here the first
    // frame's last lines are the second's first); what they keep of them must
    // not outlive a change of RDRAM.
    const uint32_t earlier_origin = fb_origin - 238 * 640 * 2;
    // Fills 480 rows: the second frame starts at row 238 and shows 240 of them, up to row 477,
    // which leaves two rows for the filters to read below it. The low colour bit and hidden bits
    // of 3 make every pixel fully covered, so each one goes through the restore filter, whose kept
    // rows are under test.
    auto write = [](uint32_t seed) {
        for (uint32_t i = 0; i < 640 * 480; i++) {
            seed = seed * 1103515245u + 12345u;
            rdram_write16((earlier_origin >> 1) + i, static_cast<uint16_t>(seed >> 16) | 1);
            rdram_write_hidden((earlier_origin >> 1) + i, 3);
        }
    };
    auto show = [](fake_host& h, uint32_t origin) {
        set_ntsc_640x240(h, origin);
        h.vi[VI_CONTROL] = vi_type16 | vi_aa_mode(0) | vi_divot_bit | vi_dither_filter_bit;
        core_update_screen();
        return fake_host::screen_log.last_picture;
    };
    std::vector<uint32_t> fresh, after_other;
    {
        fake_host h;
        h.start(1);
        write(2);
        fresh = show(h, fb_origin);
    }
    {
        fake_host h;
        h.start(1);
        write(1);
        show(h, earlier_origin);
        // The same memory is rewritten between two updates of one running core. Rows 238 and 239
        // of the first frame are rows 0 and 1 of the second, so rows kept from the first would
        // give a picture unlike the fresh one.
        write(2);
        after_other = show(h, fb_origin);
    }
    EXPECT_EQ(after_other, fresh);
}

TEST(ViOutput, RepeatedSourceRowsGiveTheSamePictureWithOneAndSeveralWorkers)
{
    // A line that samples the same source row as the one before it filters
    // against that row (the row state one worker carries from line to line).
    const uint32_t y_scales[] = {0x200, 0x2aa, 0x155};
    // The scales show each source row twice (0x200), in a mix of once and twice (0x2aa) and about
    // three times (0x155).
    for (uint32_t y_scale : y_scales) {
        std::vector<uint32_t> pictures[3];
        for (int run = 0; run < 3; run++) {
            fake_host h;
            // Different worker counts divide the lines at different places. A worker may begin on
            // a line that repeats a row begun by another, and must then reach the same row state
            // as a single worker would.
            h.start(run == 0 ? 1 : run == 1 ? 4 : 3);
            uint32_t seed = 999;
            for (uint32_t i = 0; i < 640 * 242; i++) {
                seed = seed * 1103515245u + 12345u;
                rdram_write16((fb_origin >> 1) + i, static_cast<uint16_t>(seed >> 16));
                rdram_write_hidden((fb_origin >> 1) + i, static_cast<uint8_t>((seed >> 12) & 3));
            }
            set_ntsc_640x240(h, fb_origin);
            h.vi[VI_CONTROL] = vi_type16 | vi_aa_mode(0) | vi_divot_bit | vi_dither_filter_bit | vi_gamma_bit;
            h.vi[VI_X_SCALE] = vi_pair(0x80, 0x300);
            h.vi[VI_Y_SCALE] = vi_pair(0x100, y_scale);
            core_update_screen();
            ASSERT_EQ(fake_host::screen_log.uploads, 1);
            pictures[run] = fake_host::screen_log.last_picture;
        }
        EXPECT_EQ(pictures[0], pictures[1]) << "y scale " << y_scale << ", 4 workers";
        EXPECT_EQ(pictures[0], pictures[2]) << "y scale " << y_scale << ", 3 workers";
    }
}

namespace {

// The filtered picture's line y as the per-pixel filters make it: each pixel
// fetched with its filters, the divot median, the interpolation and the gamma
// table (gamma modes 0 and 2), in the order and row states the VI uses.
struct line_model {
    // The test fills this struct by position, so the order of these flags must match its
    // initialiser list; two that changed places would still compile.
    bool is32, divot, interpolate, coverage_aa, dither_filter, gamma;
    // The origin is in bytes and the width in pixels. Offsets and scales have 10 fraction bits, so
    // 0x400 is one source pixel or row.
    uint32_t origin, width, x_offset, x_scale, y_offset, y_scale;

    bool same_row_as_next(uint32_t y) const
    {
        const uint32_t cur = y_offset + y * y_scale;
        return (cur >> 10) == ((cur + y_scale) >> 10);
    }
    // The index is unsigned and may wrap: the left neighbour of index 0 is 0xffffffff, and it is
    // passed on as it is.
    vi_pixel fetch(uint32_t index, uint32_t state) const
    {
        vi_pixel p;
        if (is32)
            vi_fetch<true>(p, origin, index, width, coverage_aa, dither_filter, state);
        else
            vi_fetch<false>(p, origin, index, width, coverage_aa, dither_filter, state);
        return p;
    }
    // The median works on pixels that have already been through the fetch filters, so with the
    // divot on, one result takes three complete fetches, all with the same row state.
    vi_pixel filtered(uint32_t row_index, uint32_t i, uint32_t state) const
    {
        const vi_pixel c = fetch(row_index + i, state);
        return divot ? vi_divot_filter(c, fetch(row_index + i - 1, state), fetch(row_index + i + 1, state)) : c;
    }
    uint32_t pixel(uint32_t y, int32_t x) const
    {
        // The state is 2 when the next line reads the same source row, 1 when only the line before
        // did, and 0 otherwise. At scale 0x200 from offset 0 lines go 2, 1, 2, 1; at 0x400 all are
        // 0. The test for y > 0 keeps y - 1 from wrapping.
        const uint32_t repeat = same_row_as_next(y) ? 2 : y > 0 && same_row_as_next(y - 1) ? 1 : 0;
        const uint32_t cur = y_offset + y * y_scale, sy = cur >> 10, yfrac = (cur >> 5) & 31;
        const uint32_t row0 = width * sy, row1 = row0 + width;
        // The column counts from the picture's left edge, margin included: with offset 0x80 and
        // scale 0x300, x = 8 is at 6272, or source pixel 6 with a fraction of 4.
        const uint32_t pos = x_offset + static_cast<uint32_t>(x) * x_scale, sx = pos >> 10, xfrac = (pos >> 5) & 31;
        uint32_t r, g, b;
        if (interpolate && (xfrac | yfrac) != 0) {
            // Only the lower row is filtered with the repeat state; the upper row always uses 0.
            // Giving both rows the same state would change the result on lines that share a source
            // row.
            vi_interpolate(filtered(row0, sx, 0), filtered(row0, sx + 1, 0), filtered(row1, sx, repeat),
                           filtered(row1, sx + 1, repeat), xfrac, yfrac, r, g, b);
        } else {
            const vi_pixel p = filtered(row0, sx, 0);
            r = p.r, g = p.g, b = p.b;
        }
        // Gamma comes after the interpolation. The table is a square root curve, so correcting the
        // four samples first and blending them afterwards would give other values.
        if (gamma)
            r = vi_gamma[r], g = vi_gamma[g], b = vi_gamma[b];
        return (r << 16) | (g << 8) | b;
    }
};

} // namespace

TEST(ViOutput, FilteredLinesAreThePerPixelFilters)
{
    // Random colours and coverage (partly covered pixels for the anti-alias
    // filter, fully covered ones for the restore filter), both pixel sizes, the
    // filters on and off, shown 1:1, at twice the size, at other scales and
    // from within a column, with source rows repeated and interpolated.
    struct mode_case {
        bool is32;
        uint32_t control, width, x_scale, y_scale; // scale registers with their offsets
    };
    constexpr uint32_t all16 = vi_type16 | vi_aa_mode(0) | vi_divot_bit | vi_dither_filter_bit | vi_gamma_bit;
    constexpr uint32_t all32 = vi_type32 | vi_aa_mode(0) | vi_divot_bit | vi_dither_filter_bit | vi_gamma_bit;
    const mode_case cases[] = {
        {false, all16, 320, 0x200, 0x400},
        {false, all16, 640, 0x400, 0x400},
        {false, all16 & ~vi_gamma_bit, 320, 0x200, 0x400},
        {false, all16 & ~vi_divot_bit, 640, 0x400, vi_pair(0x200, 0x400)},
        {false, vi_type16 | vi_aa_mode(1) | vi_dither_filter_bit | vi_gamma_bit, 320, 0x200, 0x200},
        {false, vi_type16 | vi_aa_mode(2) | vi_divot_bit, 320, 0x200, 0x400},
        {false, vi_type16 | vi_aa_mode(3) | vi_divot_bit | vi_gamma_bit, 640, 0x400, 0x400},
        {false, all16, 320, vi_pair(0x20, 0x200), 0x400},
        {false, all16, 640, vi_pair(0x80, 0x300), vi_pair(0x100, 0x2aa)},
        {false, all16, 640, 0x600, 0x400},
        {true, all32, 320, 0x200, 0x400},
        {true, all32, 640, 0x400, 0x400},
        {true, vi_type32 | vi_aa_mode(2) | vi_gamma_bit, 320, 0x200, 0x400},
        {true, vi_type32 | vi_aa_mode(2), 640, 0x400, 0x400},
        {true, all32 & ~vi_dither_filter_bit, 320, 0x200, 0x200},
        {true, all32, 640, vi_pair(0x80, 0x300), vi_pair(0x100, 0x2aa)},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.is32 ? "32-bit" : "16-bit") << " control " << std::hex << c.control
                                          << " width " << std::dec << c.width << " x scale " << std::hex << c.x_scale
                                          << " y scale " << c.y_scale);
        fake_host h;
        h.start(1);
        uint32_t seed = 4242;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        // Patches of one colour too, where the filters leave most pixels alone.
        uint32_t patch = 0;
        for (uint32_t i = 0; i < 640 * 482; i++) {
            if (next() % 8 == 0)
                patch = next();
            // Seven of every 21 pixels take the patch colour, which changes about once in eight
            // pixels; the rest are random.
            const uint32_t v = (i / 7) % 3 == 0 ? patch : next() * 2654435761u;
            if (c.is32) {
                rdram_write32((fb_origin >> 2) + i, v);
            } else {
                // The low bit is set when either of two bits of v is, so about three random pixels
                // in four have their coverage bit. The 32-bit pixels need no hidden bits, as their
                // coverage is in the top three bits of the low byte.
                rdram_write16((fb_origin >> 1) + i, static_cast<uint16_t>(v | ((v >> 20) & 1)));
                rdram_write_hidden((fb_origin >> 1) + i, next() % 5 == 0 ? next() & 3 : 3);
            }
        }
        set_ntsc_640x240(h, fb_origin);
        h.vi[VI_CONTROL] = c.control;
        h.vi[VI_WIDTH] = c.width;
        h.vi[VI_X_SCALE] = c.x_scale;
        h.vi[VI_Y_SCALE] = c.y_scale;
        core_update_screen();
        ASSERT_EQ(fake_host::screen_log.uploads, 1);
        // In the model mode 3 alone turns interpolation off, and modes 2 and 3 both turn coverage
        // anti-aliasing off.
        const uint32_t aa_mode = (c.control >> 8) & 3;
        const line_model m{c.is32,
                           (c.control & vi_divot_bit) != 0,
                           aa_mode != 3,
                           (aa_mode & 2) == 0,
                           (c.control & vi_dither_filter_bit) != 0,
                           (c.control & vi_gamma_bit) != 0,
                           fb_origin,
                           c.width,
                           c.x_scale >> 16,
                           c.x_scale & 0xfff,
                           c.y_scale >> 16,
                           c.y_scale & 0xfff};
        int wrong = 0;
        for (uint32_t y = 0; y < 240; y++)
            for (int32_t x = 0; x < 640; x++) {
                const uint32_t want = x >= 8 && x < 633 ? m.pixel(y, x) : 0;
                // The counter goes up at each mismatch, since it is only reached when the pixels
                // differ, but just the first five are printed in detail.
                if (picture_at(x, static_cast<int32_t>(y)) != want && wrong++ < 5)
                    ADD_FAILURE() << "line " << y << " pixel " << x << ": " << std::hex << picture_at(x, int32_t(y))
                                  << " wanted " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

namespace {

// Serves as the search key for the warning log, so it has to follow the emitted message exactly,
// the long run of spaces included.
const char* const vbus_text =
    "rdp_update: vbus_clock_enable bit set in VI_CONTROL_REG register. Never run this code on your N64! It's "
    "rumored that turning this bit on                    will result in permanent damage to the hardware! "
    "Emulation will now continue.\n";
const char* const interpolation_text =
    "Disabling VI interpolation in 16-bit color modes causes glitches on hardware if h_start is less than 128 "
    "pixels and x_scale is less or equal to 0x200.";

// Three updates across a restart; exits with status 0 when `text` was warned exactly once.
void count_warnings_across_restart(uint32_t control, uint32_t h_start, uint32_t x_scale, const char* text)
{
    // The log is created before the core starts and outlives the host, so it covers the start, the
    // restart and all three updates.
    warning_log log;
    {
        fake_host h;
        h.start(1);
        set_ntsc_640x240(h, fb_origin);
        h.vi[VI_CONTROL] = control;
        h.vi[VI_H_START] = vi_pair(h_start, h_start + 640);
        h.vi[VI_X_SCALE] = x_scale;
        core_update_screen();
        core_update_screen();
        // The restart happens within one process: a flag that was reset with the core would let
        // the third update warn again and bring the count to 2.
        h.start(1);
        core_update_screen();
    }
    // Exits at once, so the count reaches the parent as the exit status. A wrong count gives 2,
    // which differs from the status 1 of a fatal VI error.
    std::exit(log.count(text) == 1 ? 0 : 2);
}

} // namespace

// Each runs in a fresh process, so the once-per-process flags start clear.
TEST(ViOutputDeathTest, VbusWarningIsGivenOncePerProcess)
{
    // In this style the child runs the test program anew and does not fork from the present state,
    // so warnings given by earlier tests in this process do not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(count_warnings_across_restart(vi_type16 | vi_aa_mode(2) | vi_vbus_bit, 108, 0x400, vbus_text),
                testing::ExitedWithCode(0), "");
}

TEST(ViOutputDeathTest, InterpolationWarningIsGivenOncePerProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both values are the last that still warn: 127 is just below 128, and a scale of exactly
    // 0x200 is included.
    EXPECT_EXIT(count_warnings_across_restart(vi_type16 | vi_aa_mode(3), 127, 0x200, interpolation_text),
                testing::ExitedWithCode(0), "");
}

TEST(ViOutput, NoInterpolationWarningFor32BitPixelsOrWideScale)
{
    warning_log log;
    fake_host h;
    h.start(1);
    set_ntsc_640x240(h, fb_origin);
    // A start of 100 meets the condition on h_start throughout. The first update then differs from
    // a warning case only in its pixel size, and the second only in its scale, 0x201 being one
    // step past the limit.
    h.vi[VI_H_START] = vi_pair(100, 740);
    h.vi[VI_CONTROL] = vi_type32 | vi_aa_mode(3);
    h.vi[VI_X_SCALE] = 0x200;
    core_update_screen();
    h.vi[VI_CONTROL] = vi_type16 | vi_aa_mode(3);
    h.vi[VI_X_SCALE] = 0x201;
    core_update_screen();
    EXPECT_EQ(log.count(interpolation_text), 0);
}
