// RAW image files: the bare pixel bytes of one level, no header. Write only.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

struct Array;

// Writes width x height x bits per pixel / 8 bytes of level 0 of a non-palette
// format; palette formats (and no levels) give false.
bool ImgRawSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out);
