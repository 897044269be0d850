// TGA image files: the content test, the reader (colour-mapped, true-colour
// and grey images, unpacked or RLE, either row order) and the writer
// (bottom-up rows, RLE when it is smaller, the 26-byte footer).
//
// Every image file module of the library has the same three shapes:
//   GetInfo (data, bytes; out format, size, level count) -> true when the
//     data is of this format and its image fits image memory;
//   Load (data, bytes, format, size, level count, levels, palette) with what
//     GetInfo gave, into image memory the caller allocated (a palette exactly
//     for palette formats); it never reads past the data;
//   Save (levels, palette, format, size, level count, out) -> true when
//     written, false (out untouched) for input it does not support; out is
//     an empty byte Array whose count becomes the file's length.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

struct Array;

// Whether the data is a TGA file whose image fits image memory; sets the format
// (P 8, ARGB 8888, RGB 888, ARGB 1555, RGB 555, A 8 or L 8), size and 1 level.
bool ImgTgaGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount);
// Reads a file that ImgTgaGetInfo accepted into levels[0] (and the palette for P 8).
void ImgTgaLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette);
// Writes one level of ARGB 8888, ARGB 1555, RGB 888, RGB 555, L 8, A 8 or P 8.
bool ImgTgaSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out);
