/*
 * Turns the colour image that the RDP is drawing into a 0x00RRGGBB picture, and on request into a
 * PNG file. Address, width and pixel size come from the host thread's render registers, and the
 * height is worked out from the scissor and the space left in memory. The PNG function calls the
 * picture function and puts the file's path before its reason.
 */
#include "tools/quarnel-replay/color_image.h"

#include "plugin/rdram.h"
#include "rdp/rdp_state.h"
#include "tools/quarnel-replay/png_frame.h"
#include "vi/vi_fetch.h"

bool current_color_image(color_image_picture& picture, std::string* error)
{
    const render_regs& regs = rdp_host_state().regs;
    // Size codes 1, 2 and 3 mean 1, 2 and 4 bytes; code 0 stays 0 and is refused below, before it
    // could become a divisor.
    const uint32_t bytes_per_pixel = regs.fb_size == 3 ? 4 : regs.fb_size;
    if (regs.fb_width == 0) {
        if (error)
            *error = "no colour image has been set";
        return false;
    }
    if (bytes_per_pixel == 0) {
        if (error)
            *error = "the colour image has 4-bit pixels, which cannot be shown";
        return false;
    }
    // The scissor's lower edge in 10.2, rounded up to whole rows, within the 16 MiB address space.
    const uint64_t row_bytes = uint64_t{regs.fb_width} * bytes_per_pixel;
    // A lower edge of 958 is row 239.5: (958 + 3) / 4 gives 240 rows.
    uint64_t rows = (uint64_t{regs.scissor_yl} + 3) / 4;
    const uint64_t room = (uint64_t{rdram_byte_mask} + 1 - regs.fb_address) / row_bytes;
    if (rows > room)
        rows = room;
    if (rows == 0) {
        if (error)
            *error = "the colour image has no rows above the scissor's lower edge";
        return false;
    }
    picture.width = static_cast<int32_t>(regs.fb_width);
    picture.height = static_cast<int32_t>(rows);
    picture.pixels.assign(static_cast<size_t>(regs.fb_width) * rows, 0);
    for (uint32_t y = 0; y < rows; y++) {
        for (uint32_t x = 0; x < regs.fb_width; x++) {
            const uint32_t address = regs.fb_address + static_cast<uint32_t>((y * uint64_t{regs.fb_width} + x) *
                                                                             bytes_per_pixel);
            vi_pixel px{};
            if (bytes_per_pixel == 2) {
                // The address counts bytes, while the read functions take an index of halfwords or
                // words, hence the shifts by 1 and 2.
                vi_rgb_from16(px, rdram_read16(address >> 1));
            } else if (bytes_per_pixel == 4) {
                vi_rgb_from32(px, rdram_read32(address >> 2));
            } else {
                px.r = px.g = px.b = rdram_read8(address); // 8-bit images: intensity
            }
            picture.pixels[static_cast<size_t>(y) * regs.fb_width + x] =
                (uint32_t{px.r} << 16) | (uint32_t{px.g} << 8) | px.b;
        }
    }
    return true;
}

bool write_color_image_png(const std::string& path, std::string* error)
{
    color_image_picture picture;
    std::string reason;
    if (!current_color_image(picture, &reason)) {
        if (error)
            *error = path + ": " + reason;
        return false;
    }
    return write_png_frame(path, picture.pixels.data(), picture.width, picture.height, error);
}
