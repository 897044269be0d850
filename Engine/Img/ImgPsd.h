// PSD image files: the composite image of an 8-bit file (greyscale, indexed
// or RGB, raw or PackBits). Shapes as described in ImgTga.h.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

struct Array;

// Whether the data is a PSD file the reader can decode in full: every section
// inside the data, indexed colour data of 768 bytes, compression 0 or 1 and
// packed rows that each decode to exactly the width. Sets L 8, P 8, RGB 888 or
// ARGB 8888 (4 or more RGB channels), the size and 1 level.
bool ImgPsdGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount);
// Reads a file that ImgPsdGetInfo accepted into levels[0] (and the palette for P 8).
void ImgPsdLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette);
// Writes one level of ARGB 8888, RGB 888, L 8 or P 8, uncompressed.
bool ImgPsdSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out);
