/*
 * Converts between rgb_picture and PNG files through libpng. libpng reports an error by jumping
 * back to the last setjmp, so both functions arm it once the structs exist, and the branch behind
 * it frees them, sets the message and returns false. Writing goes through two callbacks that leave
 * errno in a write_target on the writer's stack, where that branch finds it; reading uses libpng's
 * own stdio input. A unique_ptr holds the FILE, so early returns close it too.
 */
#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Where libpng writes, and the system's reason once a write has failed.
struct write_target {
    FILE* file;
    int error;
};

void write_bytes(png_structp png, png_bytep data, size_t size)
{
    auto* target = static_cast<write_target*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, size, target->file) != size) {
        // errno was cleared before fwrite, so a nonzero value belongs to this write; a short write
        // that set nothing becomes EIO. It must be stored before png_error, which does not return
        // here.
        target->error = errno ? errno : EIO;
        png_error(png, "write error");
    }
}

void flush_bytes(png_structp png)
{
    auto* target = static_cast<write_target*>(png_get_io_ptr(png));
    if (std::fflush(target->file) != 0) {
        target->error = errno ? errno : EIO;
        png_error(png, "write error");
    }
}

void set_error(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

bool write_png(const std::string& path, const rgb_picture& picture, std::string* error)
{
    std::unique_ptr<FILE, file_closer> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        set_error(error, "cannot create " + path + ": " + std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // A null info stands for either struct failing; libpng accepts a pointer to a null png
        // here.
        png_destroy_write_struct(&png, nullptr);
        set_error(error, "out of memory writing " + path);
        return false;
    }
    write_target target{file.get(), 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        set_error(error, "cannot write " + path + (target.error ? ": " + std::string(std::strerror(target.error)) : ""));
        return false;
    }
    png_set_write_fn(png, &target, write_bytes, flush_bytes);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; y++)
        png_write_row(png, picture.rgb.data() + static_cast<size_t>(y) * picture.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail only at the close, so its result counts. release() keeps the deleter
    // from closing the file a second time.
    if (std::fclose(file.release()) != 0) {
        set_error(error, "cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool read_png(const std::string& path, rgb_picture& picture, std::string* error)
{
    std::unique_ptr<FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        set_error(error, "cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        set_error(error, "out of memory reading " + path);
        return false;
    }
    // Declared before setjmp, so that a jump back does not skip its destructor.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_error(error, "not a readable PNG: " + path);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // These conversions bring every colour type to three 8-bit samples. A transparent palette
    // entry first expands to RGBA, then loses its alpha. They must precede png_read_update_info,
    // which recomputes the row size.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    // The rows below are packed without padding: a width of 10 needs exactly 30 bytes. A longer
    // row would run into the next one, and the last past the buffer.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(picture.width) * 3)
        png_error(png, "unexpected row size");
    picture.rgb.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
    rows.resize(picture.height);
    for (int y = 0; y < picture.height; y++)
        rows[y] = picture.rgb.data() + static_cast<size_t>(y) * picture.width * 3;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
