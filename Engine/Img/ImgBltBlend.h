// The blend rule of the blending converters: the source is drawn over the
// destination by its alpha reduced to 4 bits, each colour channel weighed by
// one lookup in ImgAlphaScale4; the result's alpha is the larger of the two.
// Shared by the converters into uncompressed formats and into block formats.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgAlpha.h"
#include "Engine/Img/ImgBltPixel.h"

// The 4-bit weight of an 8-bit source alpha: (a 15 + 128) / 255, 0..15.
inline uint32_t ImgBltBlendWeight(uint32_t alpha)
{
    return (alpha * 15 + 128) / 255;
}

// The colour (alpha 0) of source s over destination d with weight k: per
// channel S[k][c_s] + S[15 - k][c_d], which never exceeds 255.
inline uint32_t ImgBltBlendColor(uint32_t s, uint32_t d, uint32_t k)
{
    const uint32_t* const up = ImgAlphaScale4[k];
    const uint32_t* const down = ImgAlphaScale4[15 - k];
    return ((up[ImgBltRedOf(s)] + down[ImgBltRedOf(d)]) << 16) |
           ((up[ImgBltGreenOf(s)] + down[ImgBltGreenOf(d)]) << 8) | (up[ImgBltBlueOf(s)] + down[ImgBltBlueOf(d)]);
}

// Source ARGB pixel s blended over destination ARGB pixel d: the colour by the
// source's 4-bit alpha, the alpha the larger of the two alphas.
inline uint32_t ImgBltBlend(uint32_t s, uint32_t d)
{
    const uint32_t as = ImgBltAlphaOf(s);
    const uint32_t ad = ImgBltAlphaOf(d);
    return ((as > ad ? as : ad) << 24) | ImgBltBlendColor(s, d, ImgBltBlendWeight(as));
}

// The "AL 44" byte of an ARGB pixel: Q4(alpha) << 4 | Q4(luminance).
inline uint8_t ImgBltPackAl44(uint32_t argb)
{
    return static_cast<uint8_t>((ImgPrec8To4[ImgBltAlphaOf(argb)] << 4) | ImgPrec8To4[ImgBltLuminance(argb)]);
}
