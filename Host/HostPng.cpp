// PNG writing and reading through libpng (see HostPng.h).
//
// libpng reports errors by longjmp out of the callback; the functions that
// call it keep no object with a destructor between setjmp and the libpng
// calls, and release libpng's structures on both paths. Errors are not
// printed by libpng; the caller gets false.
#include "Host/HostPng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <utility>

namespace {

void OnPngError(png_structp png, png_const_charp message)
{
    (void)message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp message)
{
    (void)png;
    (void)message;
}

// The libpng part of the writer: true when every row was written.
bool WriteRows(FILE* file, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, HostPngPixels layout)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const bool alpha = layout == HOST_PNG_RGBA || layout == HOST_PNG_BGRA;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Captures are written often in tests: a fast setting is enough.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    if (layout == HOST_PNG_BGR || layout == HOST_PNG_BGRA)
        png_set_bgr(png);
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, pixels + size_t(y) * size_t(stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The libpng part of the reader: fills the image, true on success.
bool ReadRows(FILE* file, HostPngImage* image)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4)
        png_longjmp(png, 1);
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->channels = channels;
    image->pixels.assign(size_t(width) * size_t(height) * size_t(channels), 0);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, image->pixels.data() + size_t(y) * size_t(width) * size_t(channels), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool HostPngWrite(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                  HostPngPixels layout)
{
    const int32_t channels = layout == HOST_PNG_RGBA || layout == HOST_PNG_BGRA ? 4 : 3;
    if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0 || stride < width * channels ||
        layout > HOST_PNG_BGRA)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    const bool written = WriteRows(file, pixels, width, height, stride, layout);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path);
        return false;
    }
    return true;
}

bool HostPngRead(const char* path, HostPngImage* image)
{
    if (path == nullptr || image == nullptr)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    HostPngImage read;
    const bool ok = ReadRows(file, &read);
    std::fclose(file);
    if (ok)
        *image = std::move(read);
    return ok;
}
