// BMP image files: the content test, the reader (8, 16, 24 and 32 bits,
// bit fields, 8-bit RLE) and the writers for "bmp" and "rle" (an 8-bit RLE
// BMP when that is smaller). Shapes as described in ImgTga.h.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

struct Array;

// Whether the data is a BMP file whose image fits image memory; sets the
// format, size and 1 level. The height is read unsigned (rows bottom-up).
bool ImgBmpGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount);
// Reads a file that ImgBmpGetInfo accepted into levels[0] (and the palette for P 8).
void ImgBmpLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette);
// Writes one level of XRGB 8888, RGB 888, RGB 565, RGB 555 or P 8; allowRle
// lets P 8 be written as 8-bit RLE when the file comes out smaller.
bool ImgBmpWrite(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount, Array* out, bool allowRle);
// ImgBmpWrite without RLE (the "bmp" extension).
bool ImgBmpSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out);
// ImgBmpWrite with RLE allowed (the "rle" extension).
bool ImgRleSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out);
