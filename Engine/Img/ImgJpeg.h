// JPEG image files, written through the Host's JPEG encoder at quality 95.
// Write only; shape as described in ImgTga.h.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

struct Array;

// Writes one level of XRGB 8888 (both sides non-zero). The first call in the
// process starts the encoder; when that fails every call gives false without
// retrying. Thread-safe.
bool ImgJpegSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount, Array* out);
