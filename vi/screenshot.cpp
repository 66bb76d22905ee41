/*
 * Holds one pending screenshot request and turns the current output picture into a BMP file. A
 * request only stores the file name in a shared buffer; the pixels are written later, when
 * write_screenshot is called with a finished picture. The writer builds both headers by hand, then
 * copies the rows directly when the sizes match or samples the nearest source pixel when they
 * differ.
 */
#include "vi/screenshot.h"

#include "plugin/messages.h"
#include "vi/vi_context.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

char screenshot_name[screenshot_name_size] = {};

bool vi_request_screenshot(const char* name)
{
    // A null name counts as length 0, so only the terminator is copied and nothing stays pending.
    size_t n = name ? std::strlen(name) : 0;
    // The terminator needs a byte too: 255 characters fit, 256 are refused and the earlier name
    // stays.
    if (n >= sizeof screenshot_name) {
        msg_warning("Screenshot file name too long (%zu characters), request ignored", n);
        return false;
    }
    std::memcpy(screenshot_name, name ? name : "", n + 1);
    return true;
}

namespace {

// BMP file header (14 bytes) and BITMAPINFOHEADER (40 bytes); the pixel data
// starts at byte 64.
constexpr uint32_t pixel_data_offset = 64;

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Stores the low byte first whatever the host's order: 0x12345678 becomes 78 56 34 12.
void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

// One picture word as blue, green, red, zero.
void write_pixel(std::FILE* f, uint32_t word)
{
    // On a little-endian host 0x00RRGGBB already lies in memory as blue, green, red, zero.
    if constexpr (std::endian::native == std::endian::little) {
        std::fwrite(&word, 4, 1, f);
    } else {
        uint8_t b[4];
        put32(b, word);
        std::fwrite(b, 4, 1, f);
    }
}

} // namespace

void write_screenshot(int32_t width, int32_t height, int32_t output_width, int32_t output_height)
{
    msg_debug("screen: writing screenshot to '%s'", screenshot_name);

    uint32_t ow = static_cast<uint32_t>(output_width), oh = static_cast<uint32_t>(output_height);
    // Four bytes a pixel keep each row a multiple of four, so no row padding is needed: 640 x 480
    // gives 1228800.
    uint32_t data_size = ow * oh * 4;
    uint8_t file_header[14] = {'B', 'M'};
    put32(file_header + 2, data_size + pixel_data_offset);
    put32(file_header + 10, pixel_data_offset);
    uint8_t info_header[40] = {};
    put32(info_header + 0, 40);
    put32(info_header + 4, ow);
    put32(info_header + 8, oh); // positive: rows stored bottom-up
    put16(info_header + 12, 1);
    put16(info_header + 14, 32);
    put32(info_header + 20, data_size);

    std::FILE* f = std::fopen(screenshot_name, "wb");
    if (!f) {
        msg_warning("Can't open screenshot file %s!", screenshot_name);
        return;
    }
    std::fwrite(file_header, sizeof file_header, 1, f);
    std::fwrite(info_header, sizeof info_header, 1, f);
    // The headers end at byte 54, so this skips ten bytes to the offset stored in the file header.
    std::fseek(f, pixel_data_offset, SEEK_SET);

    // The product is taken in 64 bits so that large sizes cannot overflow past the check against
    // the picture buffer.
    if (width > 0 && height > 0 && static_cast<int64_t>(width) * height <= vi_picture_words) {
        if (output_width == width && output_height == height) {
            for (int32_t row = height - 1; row >= 0; row--) {
                const uint32_t* src = &vi_picture[static_cast<size_t>(row) * static_cast<size_t>(width)];
                if constexpr (std::endian::native == std::endian::little)
                    std::fwrite(src, 4, static_cast<size_t>(width), f);
                else
                    for (int32_t x = 0; x < width; x++)
                        write_pixel(f, src[x]);
            }
        } else {
            // Nearest neighbour in single precision, in this order of operations:
            // exact for every size the VI passes, halves rounded up.
            float fw = static_cast<float>(width), fh = static_cast<float>(height);
            float foh = static_cast<float>(output_height);
            float inv_ow = 1.0f / static_cast<float>(output_width);
            for (int32_t y = output_height - 1; y >= 0; y--) {
                // From 240 rows to 480, row 478 samples 239, while row 479 gives 239.5 and rounds
                // to 240.
                int32_t sy = static_cast<int32_t>(std::round((static_cast<float>(y) * fh) / foh));
                // Shown at double height, the last output row would land one row
                // past the picture: it repeats the picture's last row instead.
                if (sy > height - 1)
                    sy = height - 1;
                const uint32_t* src = &vi_picture[static_cast<size_t>(sy) * static_cast<size_t>(width)];
                for (int32_t x = 0; x < output_width; x++) {
                    // The same happens at the right edge: from 320 to 640 pixels, x = 639 rounds
                    // to 320 and is held at 319.
                    int32_t sx = static_cast<int32_t>(std::round(static_cast<float>(x) * fw * inv_ow));
                    if (sx > width - 1)
                        sx = width - 1;
                    write_pixel(f, src[sx]);
                }
            }
        }
    }
    std::fclose(f);
}
