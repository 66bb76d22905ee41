// The unfiltered video paths: colour, depth and coverage copied at the
// framebuffer's own resolution.
#include "vi_support.h"

#include "rdp/intake.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Byte address of the framebuffer. The 16-bit accessors take halfword indices and the 32-bit ones
// word indices, hence the shifts by 1 and by 2 where the tests fill it.
constexpr uint32_t fb_origin = 0x100000;

// The colour repeats only after 32768 pixels, which is 102.4 rows of 320, so a picture read from a
// wrong column or row does not match by accident.
constexpr uint16_t pattern16(uint32_t i) { return rgba5551(i & 31, (i >> 5) & 31, (i >> 10) & 31, i & 1); }

// A 160 x 240 picture (hres 320 at x_scale 0x200, 240 lines) over a
// framebuffer with rows of 320 pixels.
void set_160x240(fake_host& h, uint32_t type)
{
    // The argument becomes the whole control register, so callers can OR in further bits such as
    // gamma.
    h.vi[VI_CONTROL] = type;
    h.vi[VI_ORIGIN] = fb_origin;
    h.vi[VI_WIDTH] = 320;
    h.vi[VI_V_SYNC] = 525;
    // 428 - 108 = 320 across, and (0x200 * 320) >> 10 = 160 pixels. Rows are still 320 apart, so
    // only the left half of each row shows.
    h.vi[VI_H_START] = vi_pair(108, 428);
    // The vertical range counts half lines: (514 - 34) / 2 = 240.
    h.vi[VI_V_START] = vi_pair(34, 514);
    h.vi[VI_X_SCALE] = 0x200;
    h.vi[VI_Y_SCALE] = 0x400;
}

const recorded_screen& screen() { return fake_host::screen_log; }

// Indexes by the width of the last upload without a bounds check, so a picture covering (x, y)
// must have been uploaded first.
uint32_t at(int32_t x, int32_t y) { return screen().last_picture[static_cast<size_t>(y * screen().last_width + x)]; }

} // namespace

TEST(ViUnfiltered, ColourModeCopies16BitPixelsAtTheirOwnWidth)
{
    fake_host h;
    h.start(1, 1);
    for (uint32_t i = 0; i < 320 * 240; i++)
        rdram_write16((fb_origin >> 1) + i, pattern16(i));
    set_160x240(h, vi_type16);
    core_update_screen();
    ASSERT_EQ(screen().uploads, 1);
    EXPECT_EQ(screen().presents, 1);
    EXPECT_EQ(screen().last_width, 160);
    EXPECT_EQ(screen().last_height, 240);
    EXPECT_EQ(screen().last_output_width, 160);
    EXPECT_EQ(screen().last_output_height, 240);
    // Mismatches are counted so that a broken copy gives one failure instead of up to 38400.
    int wrong = 0;
    for (int32_t y = 0; y < 240; y++)
        for (int32_t x = 0; x < 160; x++)
            wrong += at(x, y) != word_of16(pattern16(static_cast<uint32_t>(x + 320 * y)));
    EXPECT_EQ(wrong, 0);
}

TEST(ViUnfiltered, ColourModeCopies32BitPixelsWithGamma)
{
    fake_host h;
    h.start(1, 1);
    for (uint32_t i = 0; i < 320 * 240; i++)
        rdram_write32((fb_origin >> 2) + i, (i & 1) ? 0xff'40'00'00u : 0x00'10'ff'1fu);
    set_160x240(h, vi_type32 | vi_gamma_bit);
    core_update_screen();
    // Pixel (1, 3) is index 961, an odd one. Its full red gives 2 * isqrt(64 * 0xff) = 2 * 127 =
    // 0xfe, so gamma never reaches 0xff here.
    EXPECT_EQ(at(1, 3), 0xfe'80'00u); // 2 * isqrt(64 * 0x40) = 0x80
    EXPECT_EQ(at(2, 3), 0x00'40'feu); // 2 * isqrt(64 * 0x10) = 0x40
}

TEST(ViUnfiltered, DepthModeShowsTheDepthImageAsGrey)
{
    fake_host h;
    h.start(1, 2);
    published_zb_address = 0x300000;
    for (uint32_t i = 0; i < 320 * 240; i++)
        rdram_write16((0x300000 >> 1) + i, static_cast<uint16_t>(i * 7));
    set_160x240(h, 0); // the colour image's type does not matter
    core_update_screen();
    // Index 2885 holds 2885 * 7 = 0x4ee3, and the high byte 0x4e becomes the grey level.
    uint32_t grey = ((5 + 320 * 9) * 7 & 0xffff) >> 8;
    EXPECT_EQ(at(5, 9), grey * 0x010101u);
    // This global outlives the host, so it is put back for the tests that follow in the same
    // process.
    published_zb_address = 0;
}

TEST(ViUnfiltered, CoverageModeShowsCoverageAsGrey)
{
    fake_host h;
    h.start(1, 3);
    const uint32_t base = fb_origin >> 1;
    // Coverage is the pixel's lowest bit times 4 plus the two hidden bits, and shows as coverage *
    // 32: 7 gives 0xe0. The colours differ to show that they play no part.
    rdram_write16_hidden(base + 0, rgba5551(31, 31, 31, 1), 3); // 7
    rdram_write16_hidden(base + 1, rgba5551(31, 31, 31, 0), 3); // 3
    rdram_write16_hidden(base + 2, rgba5551(0, 0, 0, 1), 0);    // 4
    rdram_write16_hidden(base + 3, 0, 0);                       // 0
    set_160x240(h, vi_type16);
    core_update_screen();
    EXPECT_EQ(at(0, 0), 0xe0e0e0u);
    EXPECT_EQ(at(1, 0), 0x606060u);
    EXPECT_EQ(at(2, 0), 0x808080u);
    EXPECT_EQ(at(3, 0), 0u);
}

TEST(ViUnfiltered, FieldBitSetShowsNothing)
{
    fake_host h;
    h.start(1, 1);
    set_160x240(h, vi_type16);
    h.vi[VI_V_CURRENT_LINE] = 1;
    core_update_screen();
    EXPECT_EQ(screen().uploads, 0);
    EXPECT_EQ(screen().presents, 0);
    h.vi[VI_V_CURRENT_LINE] = 2; // only bit 0 is the field
    core_update_screen();
    EXPECT_EQ(screen().uploads, 1);
}

TEST(ViUnfiltered, EmptyGeometryShowsNothing)
{
    fake_host h;
    h.start(1, 1);
    set_160x240(h, vi_type16);
    h.vi[VI_X_SCALE] = 3; // (3 * 320) >> 10 = 0
    core_update_screen();
    EXPECT_EQ(screen().uploads, 0);
}

TEST(ViUnfiltered, BadFormatOrModeWarnsOncePerFrameAndShowsBlack)
{
    // Declared outside the loop, so the counts below add up over both modes, two frames each.
    warning_log log;
    for (int32_t mode : {1, 7}) {
        fake_host h;
        h.start(1, mode);
        // White pixels everywhere, so a black picture cannot simply be what memory held.
        for (uint32_t i = 0; i < 320 * 240; i++)
            rdram_write16((fb_origin >> 1) + i, 0xffff);
        set_160x240(h, 1);
        core_update_screen();
        core_update_screen();
        ASSERT_EQ(screen().uploads, 2);
        EXPECT_TRUE(std::all_of(screen().last_picture.begin(), screen().last_picture.end(),
                                [](uint32_t w) { return w == 0; }));
    }
    EXPECT_EQ(log.count("Invalid framebuffer format 1"), 2);
    EXPECT_EQ(log.count("Unknown VI mode 7\n"), 2);
    // Four in total means that mode 7 does not also complain about the invalid format.
    EXPECT_EQ(log.all().size(), 4u);
}

TEST(ViUnfiltered, PictureLargerThanTheBufferIsCutToFit)
{
    warning_log log;
    fake_host h;
    h.start(1, 1);
    set_160x240(h, vi_type16);
    h.vi[VI_H_START] = vi_pair(700, 100); // h_end < h_start: a huge unsigned width
    core_update_screen();
    EXPECT_EQ(screen().uploads, 1);
    EXPECT_EQ(screen().last_width, 4096);
    // The buffer holds 400000 pixels, so 4096 columns leave 97 whole rows. Below, 720 * 480 =
    // 345600 fits, while 1024 * 480 = 491520 is cut to 390 rows.
    EXPECT_EQ(screen().last_height, 400000 / 4096);

    // 720 x 480 fits as it is even though it is wider than 640.
    h.vi[VI_H_START] = vi_pair(100, 460);
    h.vi[VI_V_START] = vi_pair(0, 960);
    h.vi[VI_X_SCALE] = 0x800;
    core_update_screen();
    EXPECT_EQ(screen().last_width, 720);
    EXPECT_EQ(screen().last_height, 480);
    // 1024 x 480 does not: its bottom rows are cut.
    h.vi[VI_H_START] = vi_pair(0, 512);
    core_update_screen();
    EXPECT_EQ(screen().last_width, 1024);
    EXPECT_EQ(screen().last_height, 400000 / 1024);
    // None at all is also right, since an earlier test in this process may have used up the single
    // warning.
    EXPECT_LE(log.all().size(), 1u); // once per process
}

namespace {

void count_oversize_warnings()
{
    warning_log log;
    {
        fake_host h;
        h.start(1, 1);
        set_160x240(h, vi_type16);
        h.vi[VI_H_START] = vi_pair(700, 100);
        core_update_screen();
        core_update_screen();
        // A second start must not bring the warning back: it is once per process, not per start.
        h.start(1, 1);
        core_update_screen();
    }
    bool once = log.all().size() == 1 && log.all()[0].find("does not fit") != std::string::npos;
    // std::exit does not destroy local objects, so the host has its own scope above and is gone by
    // now. Code 2 keeps a wrong count apart from the 1 that a fatal error exits with.
    std::exit(once ? 0 : 2);
}

} // namespace

// Runs in a fresh process, so the once-per-process flag starts clear.
TEST(ViUnfilteredDeathTest, OversizeWarningIsGivenOncePerProcess)
{
    // This style runs the test binary again for the child instead of only forking, so state left
    // by earlier tests is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(count_oversize_warnings(), testing::ExitedWithCode(0), "");
}

TEST(ViUnfiltered, SamePictureWithOneAndFourWorkers)
{
    std::vector<uint32_t> pictures[2];
    for (int run = 0; run < 2; run++) {
        fake_host h;
        h.start(run == 0 ? 1 : 4, 1);
        for (uint32_t i = 0; i < 320 * 240; i++)
            rdram_write16((fb_origin >> 1) + i, pattern16(i * 13));
        set_160x240(h, vi_type16 | vi_gamma_bit);
        core_update_screen();
        // Copied, because the screen log is static and the second run records into the same one.
        pictures[run] = screen().last_picture;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}
