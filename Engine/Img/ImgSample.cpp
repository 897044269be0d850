// Texel sampling: reads the interpolated alpha of one texel from its block.

#include "Engine/Img/ImgSample.h"

#include "Base/rtl/Math.h"
#include "Engine/Img/ImgMem.h"

namespace {

constexpr uint32_t kOpaque = 255;
constexpr uint32_t kBlockBytes = 16;

// Value of a 3-bit code of an interpolated alpha block with end values a0, a1.
uint32_t InterpolatedAlpha(uint32_t a0, uint32_t a1, uint32_t code)
{
    if (code == 0)
        return a0;
    if (code == 1)
        return a1;
    if (a0 > a1)
        return ((8 - code) * a0 + (code - 1) * a1 + 3) / 7;
    if (code == 6)
        return 0;
    if (code == 7)
        return 255;
    return ((6 - code) * a0 + (code - 1) * a1 + 2) / 5;
}

}  // namespace

uint32_t ImgSampleAlpha(const uint8_t* bits, ImgFormat format, const ImgSize* size, float u, float v)
{
    // Bad arguments sample as opaque, the safe answer for the caller's
    // opacity question.
    if (!bits || format != IMG_FORMAT_DXT5 || !size)
        return kOpaque;
    if (size->width == 0 || size->height == 0 || size->width > IMG_MEM_MAX_SIDE || size->height > IMG_MEM_MAX_SIDE)
        return kOpaque;
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
        return kOpaque;

    const float fx = static_cast<float>(size->width - 1) * u;
    const float fy = static_cast<float>(size->height - 1) * v;
    const uint32_t x = MathFloorToUInt(fx);
    const uint32_t y = MathFloorToUInt(fy);
    const uint32_t blocksPerRow = (size->width + 3) / 4;
    const uint8_t* const block = bits + (static_cast<uint64_t>(y / 4) * blocksPerRow + x / 4) * kBlockBytes;
    const uint32_t texel = (y % 4) * 4 + (x % 4);

    // Bytes 2-7 hold sixteen 3-bit codes, texel 0 in the lowest bits.
    uint64_t codes = 0;
    for (uint32_t i = 0; i < 6; ++i)
        codes |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    const uint32_t code = static_cast<uint32_t>(codes >> (3 * texel)) & 7;
    return InterpolatedAlpha(block[0], block[1], code);
}
