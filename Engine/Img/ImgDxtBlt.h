// Block rules shared by the converters that read or write block formats: the
// decoding of one block of each format into 16 ARGB pixels as the converters
// see it (which differs from the codec only in that "DXTA" is white), the
// gathering of a block's 16 pixels from an uncompressed level, and the block
// walk of a level.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgDxtBlock.h"
#include "Engine/Img/ImgFmt.h"

// The block layout, alpha mode and explicit-alpha flag of a block format, at
// compile time (the converters are instantiated per format).
template <ImgFormat F>
constexpr ImgDxtLayout kImgDxtLayout = F == IMG_FORMAT_DXT1 ? IMG_DXT_LAYOUT_COLOR
                                       : F == IMG_FORMAT_DXT2 || F == IMG_FORMAT_DXT3 ? IMG_DXT_LAYOUT_EXPLICIT
                                                                                      : IMG_DXT_LAYOUT_INTERP;
template <ImgFormat F>
constexpr ImgDxtAlphaMode kImgDxtMode = F == IMG_FORMAT_DXT2 || F == IMG_FORMAT_DXT4 ? IMG_DXT_ALPHA_PREMULTIPLIED
                                        : F == IMG_FORMAT_DXTA                        ? IMG_DXT_ALPHA_ONLY
                                        : F == IMG_FORMAT_DXTL                        ? IMG_DXT_ALPHA_MAX_CHANNEL
                                                                                      : IMG_DXT_ALPHA_STRAIGHT;
template <ImgFormat F>
constexpr bool kImgDxtExplicit = F == IMG_FORMAT_DXT2 || F == IMG_FORMAT_DXT3;

// Bytes of one block of a block format.
template <ImgFormat F>
constexpr uint32_t ImgDxtBltBlockBytes()
{
    return F == IMG_FORMAT_DXT1 || F == IMG_FORMAT_DXTA ? IMG_DXT_HALF_BYTES : IMG_DXT_FULL_BYTES;
}

// Blocks per row and rows of blocks of a level (sides rounded up to whole blocks).
inline uint32_t ImgDxtBltBlocksAcross(const ImgSize* size)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(size->width) + 3) / 4);
}
inline uint32_t ImgDxtBltBlocksDown(const ImgSize* size)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(size->height) + 3) / 4);
}

// The 16 ARGB pixels of the colour block at `block` with "DXT1" alpha: 255,
// but 0 for index 3 in three-colour mode.
inline void ImgDxtBltDecodeDxt1(uint32_t pixels[16], const uint8_t* block)
{
    uint32_t palette[4];
    const bool fourColor = ImgDxtBlockColors(palette, block);
    for (uint32_t e = 0; e < 4; ++e)
        palette[e] |= 0xFF000000;
    if (!fourColor)
        palette[3] &= 0xFFFFFF;
    const uint32_t indices = ImgDxtBlockIndices(block);
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = palette[(indices >> (2 * k)) & 3];
}

// The 16 colours (alpha 0) of the colour block at `block`, as every format
// but "DXT1" reads it: three-colour index 3 is an ordinary colour.
inline void ImgDxtBltDecodeColors(uint32_t pixels[16], const uint8_t* block)
{
    uint32_t palette[4];
    ImgDxtBlockColors(palette, block);
    const uint32_t indices = ImgDxtBlockIndices(block);
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = palette[(indices >> (2 * k)) & 3];
}

// Decodes one block of format F into 16 ARGB pixels:
//   "DXT1"          palette entry with its alpha
//   "DXT3", "DXT5"  colour with the alpha block's alpha
//   "DXT2", "DXT4"  the same with the colour divided by alpha (when not 0)
//   "DXTA"          white with the alpha block's alpha
//   "DXTL"          opaque, colour scaled by the alpha block's brightness
//   "DXTN"          opaque, red from the alpha block, green and blue from the colour
template <ImgFormat F>
void ImgDxtBltDecodeBlock(uint32_t pixels[16], const uint8_t* block)
{
    if constexpr (F == IMG_FORMAT_DXT1) {
        ImgDxtBltDecodeDxt1(pixels, block);
    } else if constexpr (F == IMG_FORMAT_DXTA) {
        uint32_t alphas[16];
        ImgDxtBlockInterpAlphas(alphas, block);
        for (uint32_t k = 0; k < 16; ++k)
            pixels[k] = (alphas[k] << 24) | 0xFFFFFF;
    } else {
        uint32_t alphas[16];
        if constexpr (F == IMG_FORMAT_DXT2 || F == IMG_FORMAT_DXT3) {
            ImgDxtBlockExplicitValues(alphas, block);
            for (uint32_t k = 0; k < 16; ++k)
                alphas[k] *= 17;
        } else {
            ImgDxtBlockInterpAlphas(alphas, block);
        }
        ImgDxtBltDecodeColors(pixels, block + IMG_DXT_HALF_BYTES);
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t a = alphas[k];
            const uint32_t c = pixels[k];
            if constexpr (F == IMG_FORMAT_DXT2 || F == IMG_FORMAT_DXT4)
                pixels[k] = (a << 24) | (a == 0 ? c : ImgDxtBlockMapRgb(c, a, ImgDxtBlockUnpremultiply));
            else if constexpr (F == IMG_FORMAT_DXTL)
                pixels[k] = 0xFF000000 | ImgDxtBlockMapRgb(c, a, ImgDxtBlockPremultiply);
            else if constexpr (F == IMG_FORMAT_DXTN)
                pixels[k] = 0xFF000000 | (a << 16) | (c & 0xFFFF);
            else
                pixels[k] = (a << 24) | c;
        }
    }
}

// Gathers the 16 pixels of the block whose top-left pixel is (x0, y0) from a
// level of format S, in order k = 0..15 (row k / 4, column k % 4): a position
// inside the level reads its source pixel, expanded to ARGB, and passes it
// through value(k, argb); a position outside repeats the last value taken.
// So a block at the right edge repeats the last pixel of each row and rows
// below the level repeat the last pixel of the last row inside it.
template <ImgFormat S, typename Value>
void ImgDxtBltGather(uint32_t pixels[16], const uint8_t* src, uint32_t srcPitch, uint32_t x0, uint32_t y0,
                     const ImgSize* size, Value value)
{
    using From = ImgBltPixel<S>;
    uint32_t current = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t x = x0 + k % 4;
        const uint32_t y = y0 + k / 4;
        if (x < size->width && y < size->height) {
            const uint8_t* p = src + static_cast<uint64_t>(y) * srcPitch + static_cast<uint64_t>(x) * From::kBytes;
            current = value(k, From::Expand(p, nullptr));
        }
        pixels[k] = current;
    }
}

// Calls block(dstBlock, srcBlock) for each block of a level whose
// destination and source are both block formats, advancing by the block
// sizes along a row of blocks and by the pitches per row of blocks.
template <uint32_t DstBytes, uint32_t SrcBytes, typename Block>
void ImgDxtBltWalkBlocks(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch, const ImgSize* size,
                         Block block)
{
    const uint32_t across = ImgDxtBltBlocksAcross(size);
    const uint32_t down = ImgDxtBltBlocksDown(size);
    for (uint32_t j = 0; j < down; ++j) {
        uint8_t* d = dst + static_cast<uint64_t>(j) * dstPitch;
        const uint8_t* s = src + static_cast<uint64_t>(j) * srcPitch;
        for (uint32_t i = 0; i < across; ++i)
            block(d + static_cast<uint64_t>(i) * DstBytes, s + static_cast<uint64_t>(i) * SrcBytes);
    }
}
