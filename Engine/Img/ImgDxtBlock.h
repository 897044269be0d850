// Reading the parts of a DXT block, shared by the block codec and the block
// converters: the palette of a colour block (the three channels mixed at once
// in one word of 10-bit lanes), the values of an interpolated alpha block and
// the 4-bit values of an explicit alpha block. All words are little-endian;
// pixel 0 is in the lowest bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "Engine/Img/ImgPrec.h"

// Bytes of a colour block, an alpha block, and a block with both.
constexpr uint32_t IMG_DXT_HALF_BYTES = 8;
constexpr uint32_t IMG_DXT_FULL_BYTES = 16;

// Little-endian loads of block words.
inline uint32_t ImgDxtBlockLoad16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t ImgDxtBlockLoad32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void ImgDxtBlockStore32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// The RGB colour (alpha 0) of an RGB 565 value, widened by bit replication.
inline uint32_t ImgDxtBlockExpand565(uint32_t c)
{
    return (ImgPrec5To8[(c >> 11) & 31] << 16) | (ImgPrec6To8[(c >> 5) & 63] << 8) | ImgPrec5To8[c & 31];
}

// The RGB 565 value of an ARGB pixel's colour (the program's narrowing rule).
inline uint32_t ImgDxtBlockReduce565(uint32_t argb)
{
    return (ImgPrec8To5[(argb >> 16) & 255] << 11) | (ImgPrec8To6[(argb >> 8) & 255] << 5) | ImgPrec8To5[argb & 255];
}

// An RGB colour spread over 10-bit lanes: red bits 20-29, green 10-19, blue 0-9.
inline uint32_t ImgDxtBlockLanes(uint32_t rgb)
{
    return ((rgb & 0xFF0000) << 4) | ((rgb & 0xFF00) << 2) | (rgb & 0xFF);
}

// Lanes back to an RGB colour, each lane divided by `Divisor` (every lane
// value is below 1024, so the divisions are exact reciprocal multiplications).
template <uint32_t Divisor>
inline uint32_t ImgDxtBlockUnlanes(uint32_t lanes)
{
    return (((lanes >> 20) & 1023) / Divisor << 16) | (((lanes >> 10) & 1023) / Divisor << 8) |
           ((lanes & 1023) / Divisor);
}

// Palette entries 2 and 3 from the widened end colours x0, x1 (RGB): with
// fourColor (2 x0 + x1 + 1) / 3 and (x0 + 2 x1 + 1) / 3, otherwise both
// (x0 + x1 + 1) / 2, per channel. Adding 0x100401 adds 1 to each lane; no
// lane carries into the next (at most 3 x 255 + 1).
inline void ImgDxtBlockMix(uint32_t x0, uint32_t x1, bool fourColor, uint32_t* e2, uint32_t* e3)
{
    constexpr uint32_t kLaneOnes = 0x100401;
    const uint32_t l0 = ImgDxtBlockLanes(x0);
    const uint32_t l1 = ImgDxtBlockLanes(x1);
    if (fourColor) {
        *e2 = ImgDxtBlockUnlanes<3>(2 * l0 + l1 + kLaneOnes);
        *e3 = ImgDxtBlockUnlanes<3>(l0 + 2 * l1 + kLaneOnes);
    } else {
        *e2 = *e3 = ImgDxtBlockUnlanes<2>(l0 + l1 + kLaneOnes);
    }
}

// The four RGB colours (alpha 0) of the colour block at `block`: four-colour
// mode when c0 > c1 as u16, else three-colour mode, whose entry 3 has the
// colour of entry 2. Returns whether the block is in four-colour mode.
inline bool ImgDxtBlockColors(uint32_t palette[4], const uint8_t* block)
{
    const uint32_t c0 = ImgDxtBlockLoad16(block);
    const uint32_t c1 = ImgDxtBlockLoad16(block + 2);
    palette[0] = ImgDxtBlockExpand565(c0);
    palette[1] = ImgDxtBlockExpand565(c1);
    ImgDxtBlockMix(palette[0], palette[1], c0 > c1, &palette[2], &palette[3]);
    return c0 > c1;
}

// The index word of the colour block at `block`.
inline uint32_t ImgDxtBlockIndices(const uint8_t* block)
{
    return ImgDxtBlockLoad32(block + 4);
}

// The eight values of an interpolated alpha block with end values a0, a1:
// with a0 > a1 six interpolated values, else four and then 0 and 255.
inline void ImgDxtBlockAlphaValues(uint32_t values[8], uint32_t a0, uint32_t a1)
{
    values[0] = a0;
    values[1] = a1;
    if (a0 > a1) {
        for (uint32_t i = 2; i < 8; ++i)
            values[i] = ((8 - i) * a0 + (i - 1) * a1 + 3) / 7;
    } else {
        for (uint32_t i = 2; i < 6; ++i)
            values[i] = ((6 - i) * a0 + (i - 1) * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

// The 16 alphas (0..255) of the interpolated alpha block at `block`.
inline void ImgDxtBlockInterpAlphas(uint32_t alphas[16], const uint8_t* block)
{
    uint32_t values[8];
    ImgDxtBlockAlphaValues(values, block[0], block[1]);
    uint64_t codes = 0;
    for (uint32_t b = 0; b < 6; ++b)
        codes |= static_cast<uint64_t>(block[2 + b]) << (8 * b);
    for (uint32_t k = 0; k < 16; ++k)
        alphas[k] = values[(codes >> (3 * k)) & 7];
}

// The 16 4-bit values of the explicit alpha block at `block`.
inline void ImgDxtBlockExplicitValues(uint32_t values[16], const uint8_t* block)
{
    const uint32_t words[2] = {ImgDxtBlockLoad32(block), ImgDxtBlockLoad32(block + 4)};
    for (uint32_t k = 0; k < 16; ++k)
        values[k] = (words[k / 8] >> (4 * (k % 8))) & 15;
}

// The 4-bit value of an 8-bit alpha: (a 15 + 128) / 255.
inline uint32_t ImgDxtBlockAlphaTo4(uint32_t alpha)
{
    return (alpha * 15 + 128) / 255;
}

// A channel of premultiplied colour divided by alpha a (a > 0):
// min(255, (c 255 + a / 2) / a).
inline uint32_t ImgDxtBlockUnpremultiply(uint32_t c, uint32_t a)
{
    const uint32_t v = (c * 255 + a / 2) / a;
    return v < 255 ? v : 255;
}

// A channel multiplied by alpha a: (c a + 128) / 255.
inline uint32_t ImgDxtBlockPremultiply(uint32_t c, uint32_t a)
{
    return (c * a + 128) / 255;
}

// The RGB of `rgb` with every channel passed through op(channel, a).
template <typename Op>
inline uint32_t ImgDxtBlockMapRgb(uint32_t rgb, uint32_t a, Op op)
{
    return (op((rgb >> 16) & 255, a) << 16) | (op((rgb >> 8) & 255, a) << 8) | op(rgb & 255, a);
}
