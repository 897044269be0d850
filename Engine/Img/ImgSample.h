// Texel sampling without decoding: the alpha of one texel of a "DXT5" level.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

// The alpha 0..255 of the texel at (floor((width - 1) u), floor((height - 1) v))
// of a "DXT5" level of `size` pixels whose blocks start at `bits`. Returns 255
// (opaque) without reading anything when bits is null, the format is not
// "DXT5", a side is 0 or above 65535, or u or v lies outside 0..1.
uint32_t ImgSampleAlpha(const uint8_t* bits, ImgFormat format, const ImgSize* size, float u, float v);
