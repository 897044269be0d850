// PCX image files (8 bits per plane, 1 or 3 planes) and DCX files, a PCX
// container whose pages are the levels of a mip chain. Shapes as described
// in ImgTga.h.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

struct Array;

// Whether the data is a PCX file whose image fits image memory; sets RGB 888,
// L 8 or P 8, the size and 1 level.
bool ImgPcxGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount);
// Reads a file that ImgPcxGetInfo accepted into levels[0] (and the palette for P 8).
void ImgPcxLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette);
// Writes one level of RGB 888, L 8 or P 8.
bool ImgPcxSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out);

// Whether the data is a DCX file whose pages form a mip chain of one format;
// the level count is the page count, cut to the size's full chain.
bool ImgDcxGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount);
// Reads the pages of a file that ImgDcxGetInfo accepted into the levels; the
// palette (P 8) is the last loaded page's.
void ImgDcxLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette);
// Writes 1 to 1024 levels (of a format ImgPcxSave takes) as one page each.
bool ImgDcxSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out);
