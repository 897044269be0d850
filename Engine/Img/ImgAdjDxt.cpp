// The adjustment objects of the block formats. "DXT1" to "DXT5" transform
// only the two end colours of each colour block (the colours between follow,
// being interpolated from them) and fix the indices when the order of the end
// colours, which selects the block's mode, would change. "DXTL" blocks are
// decoded, transformed and encoded again.

#include <cstring>

#include "Engine/Img/ImgAdj.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgPrec.h"

namespace {

constexpr uint32_t kLowIndexBits = 0x55555555;

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

uint64_t BlockCount(const ImgSize* size)
{
    return static_cast<uint64_t>((size->width + 3) / 4) * ((size->height + 3) / 4);
}

// An RGB 565 end colour under the matrix, as RGB 565.
uint32_t TransformEndColor(uint32_t c, const int32_t* matrix)
{
    uint32_t bgr[3];
    ImgAdjTransform(bgr, matrix, ImgPrec5To8[c & 0x1F], ImgPrec6To8[(c >> 5) & 0x3F], ImgPrec5To8[c >> 11]);
    return ImgPrec8To5[bgr[0]] | ImgPrec8To6[bgr[1]] << 5 | ImgPrec8To5[bgr[2]] << 11;
}

// Exchanges indices 0 and 1 and leaves 2 (the mid colour) and 3
// (transparent) of a three-colour block.
uint32_t SwapLowIndices(uint32_t indices)
{
    const uint32_t highBits = (indices >> 1) & kLowIndexBits;
    return indices ^ (~highBits & kLowIndexBits);
}

// Transforms the colour block at `block` (8 bytes). A three-colour block
// (c0 <= c1) stays one when threeColorAllowed, else every block comes out in
// four-colour order (k0 >= k1).
void AdjustColorBlock(uint8_t* block, const int32_t* matrix, bool threeColorAllowed)
{
    const uint32_t ends = Load32(block);
    uint32_t indices = Load32(block + 4);
    const uint32_t c0 = ends & 0xFFFF;
    const uint32_t c1 = ends >> 16;
    const bool threeColor = threeColorAllowed && c0 <= c1;
    uint32_t k0 = TransformEndColor(c0, matrix);
    uint32_t k1 = TransformEndColor(c1, matrix);
    const bool swapped = (k0 < k1) != threeColor;
    if (swapped) {
        const uint32_t k = k0;
        k0 = k1;
        k1 = k;
    }
    if (k0 == k1 && !threeColor)
        indices = 0;
    else if (swapped)
        indices = threeColor ? SwapLowIndices(indices) : indices ^ kLowIndexBits;
    Store32(block, k1 << 16 | k0);
    Store32(block + 4, indices);
}

// "DXT1": 8-byte colour blocks, three-colour mode kept.
class AdjDxt1 final : public ImgAdjOp {
public:
    using ImgAdjOp::ImgAdjOp;

    void Apply(uint8_t* pixels, const ImgSize* size, const int32_t* matrix) const override
    {
        const uint64_t count = BlockCount(size);
        for (uint64_t i = 0; i < count; ++i, pixels += 8)
            AdjustColorBlock(pixels, matrix, true);
    }
};

// "DXT2" to "DXT5": the colour half (bytes 8-15) of each 16-byte block, always
// in four-colour mode; the alpha half is kept.
class AdjDxtAlpha final : public ImgAdjOp {
public:
    using ImgAdjOp::ImgAdjOp;

    void Apply(uint8_t* pixels, const ImgSize* size, const int32_t* matrix) const override
    {
        const uint64_t count = BlockCount(size);
        for (uint64_t i = 0; i < count; ++i, pixels += 16)
            AdjustColorBlock(pixels + 8, matrix, false);
    }
};

// "DXTL": each block decoded (interpolated alpha and colour, alpha holding the
// largest channel), its colours transformed with their alpha bytes kept, and
// encoded again in place.
class AdjDxtl final : public ImgAdjOp {
public:
    using ImgAdjOp::ImgAdjOp;

    void Apply(uint8_t* pixels, const ImgSize* size, const int32_t* matrix) const override
    {
        const uint64_t count = BlockCount(size);
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t block[16];
            ImgDxtDecodeBlock(block, pixels, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_MAX_CHANNEL);
            for (uint32_t& p : block) {
                uint32_t bgr[3];
                ImgAdjTransform(bgr, matrix, p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
                p = (p & 0xFF000000) | bgr[2] << 16 | bgr[1] << 8 | bgr[0];
            }
            uint32_t out[4];
            uint32_t words = 0;
            ImgDxtEncodeBlock(out, &words, block, IMG_DXT_LAYOUT_INTERP, IMG_DXT_ALPHA_MAX_CHANNEL);
            std::memcpy(pixels, out, words * 4);
            pixels += words * 4;
        }
    }
};

AdjDxt1 s_adjDxt1(IMG_FORMAT_DXT1);
AdjDxtAlpha s_adjDxt2(IMG_FORMAT_DXT2);
AdjDxtAlpha s_adjDxt3(IMG_FORMAT_DXT3);
AdjDxtAlpha s_adjDxt4(IMG_FORMAT_DXT4);
AdjDxtAlpha s_adjDxt5(IMG_FORMAT_DXT5);
AdjDxtl s_adjDxtl(IMG_FORMAT_DXTL);

}  // namespace
