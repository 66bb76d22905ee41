/*
 * Writes a picture to disk through libpng, converting one row at a time into a single reused
 * buffer. write_png_frame owns the file, the libpng structs and that buffer, and releases them
 * whether or not the writing succeeds. An error inside libpng goes to png_failed, which stores the
 * text in write_png_frame's reason string and jumps back into write_image, which then returns
 * false.
 */
#include "tools/quarnel-replay/png_frame.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void png_failed(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error)
        *error = message;
    // libpng does not allow its error handler to return.
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

// Everything that libpng may leave through longjmp; nothing here is read after it.
bool write_image(png_structp png, png_infop info, std::FILE* f, const uint32_t* picture, int32_t width,
                 int32_t height, std::vector<uint8_t>& row)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; y++) {
        const uint32_t* src = picture + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; x++) {
            // Red sits in bits 16 to 23: 0x00123456 gives the bytes 12, 34, 56 in hex, and the top
            // byte is dropped.
            row[x * 3 + 0] = static_cast<uint8_t>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool write_png_frame(const std::string& path, const uint32_t* picture, int32_t width, int32_t height,
                     std::string* error)
{
    if (width <= 0 || height <= 0) {
        if (error)
            *error = path + ": empty picture";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string reason;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &reason, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Allocated here and not in write_image, where a longjmp would skip the vector's destructor.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    bool ok = png && info && write_image(png, info, f, picture, width, height, row);
    if (!ok && reason.empty())
        reason = "libpng failed";
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // The file is closed even after a failure, but an earlier reason is kept over the one from
    // fclose.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok && error)
        *error = path + ": " + reason;
    return ok;
}
