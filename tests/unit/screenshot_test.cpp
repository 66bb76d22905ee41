// The screenshot writer: BMP layout, straight and scaled copies, requests.
#include "vi_support.h"

#include "vi/screenshot.h"
#include "vi/vi_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

// These tests drive the screenshot writer along two paths. Some set up the VI registers on a
// fake_host, request a name and run core_update_screen, so the writer is reached through a screen
// update. Others fill vi_picture by hand and call write_screenshot directly, which pins the
// scaling without depending on the registers. The pending request is the global screenshot_name,
// shared by the tests, so a test that calls the writer directly has to clear the name afterwards.
// Files are read back whole and compared with the expected pixels, with y counted from the top.
constexpr uint32_t fb_origin = 0x100000;

std::string temp_file(const char* stem)
{
    // The running test's name goes into the path, so two tests with the same stem do not share a
    // file.
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    // (The process id keeps two test runs at once, say of two build trees, apart.)
    std::string path =
        testing::TempDir() + "quarnel-" + std::to_string(getpid()) + "-" + t->name() + "-" + stem + ".bmp";
    // A file left by an earlier run would otherwise pass for one written by this test.
    std::remove(path.c_str());
    return path;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    // A missing file gives an empty vector, just as an empty one does; the waiting test relies on
    // this to see that nothing was written.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::vector<uint8_t>& f, size_t at)
{
    // There is no bounds check, so callers assert the file size first. The top byte is widened to
    // unsigned before its shift because a value of 0x80 or more would not fit a signed int.
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}

// Output pixel (x, y), y counted from the top, of a bottom-up file of the given size.
uint32_t file_pixel(const std::vector<uint8_t>& f, int32_t w, int32_t h, int32_t x, int32_t y)
{
    // The pixel data starts after 64 header bytes and the bottom row comes first. For 640 x 480,
    // pixel (100, 0) lies in stored row 479, at 64 + (479 * 640 + 100) * 4 = 1226704.
    return le32(f, 64 + (static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4);
}

// Every picture word names its own row and column.
void fill_picture_with_positions()
{
    // Row 3, column 5 holds 0x3005. Columns must stay below 4096 to keep clear of the row number,
    // and the rows compared here (up to 575) leave the top byte zero, as it is in the file.
    for (int32_t r = 0; r < vi_picture_rows; r++)
        for (int32_t c = 0; c < vi_picture_width; c++)
            vi_picture[r * vi_picture_width + c] = static_cast<uint32_t>(r << 12 | c);
    vi_picture_written(0, vi_picture_words);
}

} // namespace

TEST(Screenshot, InterlacedNtscFrameIsAStraightBottomUpCopy)
{
    fake_host h;
    h.start(1);
    // The multiplicative hash keeps the upper 16 bits of each product, so neighbouring pixels
    // differ (0x9e37 for i = 1, 0x3c6e for i = 2) and a shifted row or column shows up.
    for (uint32_t i = 0; i < 640 * 241; i++)
        rdram_write16((fb_origin >> 1) + i, static_cast<uint16_t>(i * 2654435761u >> 16));
    set_ntsc_640x240(h, fb_origin);
    h.vi[VI_CONTROL] |= vi_serrate_bit;
    std::string path = temp_file("ntsc");
    ASSERT_TRUE(vi_request_screenshot(path.c_str()));
    core_update_screen();
    // Serving the request empties the name, so the next update writes no second file.
    EXPECT_EQ(screenshot_name[0], 0);

    std::vector<uint8_t> f = read_file(path);
    ASSERT_EQ(f.size(), 64u + 640u * 480u * 4u);
    // Sizes are little-endian: 1228864 is 0x12c040, stored as 40 c0 12 00. The elements not listed
    // are zero, which covers the remaining info fields and the padding from byte 54 up to the data
    // at 64.
    const uint8_t header[64] = {
        'B', 'M', 0x40, 0xc0, 0x12, 0x00, 0, 0, 0, 0, 64, 0, 0, 0, // file size 1228864, data at 64
        40, 0, 0, 0, 0x80, 0x02, 0, 0, 0xe0, 0x01, 0, 0,         // 640 x 480
        1, 0, 32, 0, 0, 0, 0, 0, 0x00, 0xc0, 0x12, 0x00,         // 1 plane, 32 bits, BI_RGB, data size
    };
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 64), std::vector<uint8_t>(header, header + 64));
    const std::vector<uint32_t>& pic = fake_host::screen_log.last_picture;
    ASSERT_EQ(pic.size(), 640u * 480u);
    // Mismatches are counted so that a broken copy gives one failure instead of up to 307200.
    int wrong = 0;
    for (int32_t y = 0; y < 480; y++)
        for (int32_t x = 0; x < 640; x++)
            wrong += file_pixel(f, 640, 480, x, y) != pic[static_cast<size_t>(y * 640 + x)];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(f[64 + 4 * (479 * 640 + 100)], pic[100] & 0xff);     // blue first
    EXPECT_EQ(f[64 + 4 * (479 * 640 + 100) + 3], 0);               // then green, red, zero
    std::remove(path.c_str());
}

TEST(Screenshot, PalPictureWidensFiveColumnsToSix)
{
    fake_host h;
    h.start(1);
    fill_picture_with_positions();
    std::string path = temp_file("pal");
    ASSERT_TRUE(vi_request_screenshot(path.c_str()));
    // This call takes the file name from the request made just before it.
    write_screenshot(640, 576, 768, 576);
    vi_request_screenshot(""); // the writer leaves emptying the name to its caller
    std::vector<uint8_t> f = read_file(path);
    ASSERT_EQ(f.size(), 64u + 768u * 576u * 4u);
    // Bytes 18 and 22 of a BMP hold the width and height; they must give the output size, not the
    // 640 columns of the source.
    EXPECT_EQ(le32(f, 18), 768u);
    EXPECT_EQ(le32(f, 22), 576u);
    const int32_t pick[6] = {0, 1, 2, 3, 3, 4}; // source column 5k + 3 shown twice
    int wrong = 0;
    for (int32_t y = 0; y < 576; y++)
        for (int32_t x = 0; x < 768; x++) {
            // Output columns 9 and 10 both have x / 6 = 1 and pick 3, so both must show source
            // column 5 + 3 = 8.
            uint32_t want = static_cast<uint32_t>(y << 12 | (5 * (x / 6) + pick[x % 6]));
            wrong += file_pixel(f, 768, 576, x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
    std::remove(path.c_str());
}

TEST(Screenshot, HalfHeightNtscPictureDoublesItsRows)
{
    fake_host h;
    h.start(1);
    fill_picture_with_positions();
    std::string path = temp_file("ntsc-half");
    ASSERT_TRUE(vi_request_screenshot(path.c_str()));
    // The picture was filled beyond row 239 as well, so reading one row too far would give 240 <<
    // 12 and be counted as wrong.
    write_screenshot(640, 240, 640, 480);
    vi_request_screenshot("");
    std::vector<uint8_t> f = read_file(path);
    ASSERT_EQ(f.size(), 64u + 640u * 480u * 4u);
    int wrong = 0;
    for (int32_t y = 0; y < 480; y++) {
        // Row 0 from row 0, rows 2k - 1 and 2k from row k; the last output row
        // would fall on row 240, past the picture, and repeats row 239.
        int32_t source = y == 479 ? 239 : (y + 1) / 2;
        for (int32_t x = 0; x < 640; x++)
            wrong += file_pixel(f, 640, 480, x, y) != static_cast<uint32_t>(source << 12 | x);
    }
    EXPECT_EQ(wrong, 0);
    std::remove(path.c_str());
}

TEST(Screenshot, UnwritableNameWarnsOnceAndIsDropped)
{
    warning_log log;
    fake_host h;
    h.start(1);
    set_ntsc_640x240(h, fb_origin);
    const char* name = "/nonexistent-quarnel-dir/shot.bmp";
    ASSERT_TRUE(vi_request_screenshot(name));
    core_update_screen();
    // The second update shows that the failed name is gone: a request still pending would warn
    // again. Both updates must still upload their picture.
    core_update_screen();
    EXPECT_EQ(fake_host::screen_log.uploads, 2);
    EXPECT_EQ(log.count("Can't open screenshot file /nonexistent-quarnel-dir/shot.bmp!"), 1);
    EXPECT_EQ(log.all().size(), 1u);
    EXPECT_EQ(screenshot_name[0], 0);
}

TEST(Screenshot, RequestWaitsForAnUpdateThatMakesAPicture)
{
    fake_host h;
    h.start(1, 1);
    h.vi[VI_CONTROL] = vi_type16;
    h.vi[VI_ORIGIN] = fb_origin;
    h.vi[VI_WIDTH] = 160;
    // The window is 268 - 108 = 160 pixels wide and, with V counted in half-lines, (274 - 34) / 2
    // = 120 lines high; at scale 0x400 (1.0) that gives the 160 x 120 file expected below.
    h.vi[VI_H_START] = vi_pair(108, 268);
    h.vi[VI_V_START] = vi_pair(34, 274);
    h.vi[VI_X_SCALE] = 0x400;
    h.vi[VI_Y_SCALE] = 0x400;
    h.vi[VI_V_CURRENT_LINE] = 1; // the odd field: no picture
    std::string path = temp_file("wait");
    ASSERT_TRUE(vi_request_screenshot(path.c_str()));
    core_update_screen();
    EXPECT_EQ(fake_host::screen_log.uploads, 0);
    EXPECT_TRUE(read_file(path).empty());
    // The update without a picture must keep the request, since the next one serves it.
    EXPECT_NE(screenshot_name[0], 0);

    h.vi[VI_V_CURRENT_LINE] = 0;
    core_update_screen();
    EXPECT_EQ(read_file(path).size(), 64u + 160u * 120u * 4u);
    EXPECT_EQ(screenshot_name[0], 0);
    std::remove(path.c_str());
}

TEST(Screenshot, NameThatDoesNotFitIsRefused)
{
    // Clears any name left over, so that the check for an empty name below speaks for the refused
    // request alone.
    vi_request_screenshot("");
    warning_log log;
    std::string name(300, 'a');
    EXPECT_FALSE(vi_request_screenshot(name.c_str()));
    EXPECT_EQ(screenshot_name[0], 0);
    EXPECT_EQ(log.all().size(), 1u);
    EXPECT_TRUE(vi_request_screenshot(std::string(255, 'a').c_str()));
    // Drops the accepted 255-character name, which a later screen update would otherwise try to
    // write.
    EXPECT_TRUE(vi_request_screenshot(""));
}
