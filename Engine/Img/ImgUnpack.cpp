// Unpack transforms: the registry, ImgUnpackLevels and the four transforms.

#include "Engine/Img/ImgUnpack.h"

#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgRegistry.h"

namespace {

// The registry: transform nodes keyed by the format, shifted left by one
// when the mode is not 0. Made by the first registration.
using Registry = ImgRegistry<ImgUnpackTransform, ImgUnpackNode, &ImgUnpackNode::transform>;

// Function-local, so the registry exists as soon as the first transform below registers, whatever
// the order of static initialisation. It is complete before that transform's constructor ends, so
// it is destroyed after the transforms and their destructors can still unlink from it.
Registry& TheRegistry()
{
    static Registry registry(8);
    return registry;
}

// Keys are not unique: format 2 with mode 0 and format 1 with mode 1 both give 2, and all modes
// but 0 share one key. A lookup must therefore also compare format and mode, as ImgUnpackFind
// does.
uint32_t KeyOf(ImgFormat format, uint32_t mode)
{
    return mode != 0 ? static_cast<uint32_t>(format) << 1 : static_cast<uint32_t>(format);
}

// The mapping of one alpha value.
uint32_t UnpackAlpha(uint32_t a, uint32_t mode)
{
    if (mode != 0)
        return a < 128 ? 2 * a : 255;
    // The largest result here is 254, from 255, while the other mode does reach 255.
    return a >= 128 ? 2 * (a - 128) : 0;
}

// Writes the low byte first on any host, and p needs no alignment.
void Store32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// "ARGB 8888": the top byte of every pixel word.
class ArgbTransform final : public ImgUnpackTransform {
public:
    using ImgUnpackTransform::ImgUnpackTransform;
    void Unpack(uint8_t* pixels, const ImgSize* size) const override
    {
        // Widened before the multiplication so that a large level does not overflow 32 bits.
        const uint64_t count = static_cast<uint64_t>(size->width) * size->height;
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t* alpha = pixels + i * 4 + 3;
            *alpha = static_cast<uint8_t>(UnpackAlpha(*alpha, mode));
        }
    }
};

// "DXT5": the interpolated alpha block of every block, decoded, mapped and
// coded again; a block whose a0 is 0 is left as it is.
class Dxt5Transform final : public ImgUnpackTransform {
public:
    using ImgUnpackTransform::ImgUnpackTransform;
    void Unpack(uint8_t* pixels, const ImgSize* size) const override
    {
        // Partial blocks count as whole ones: 5 x 3 pixels take 2 x 1 blocks.
        const uint64_t blocks = static_cast<uint64_t>((size->width + 3) / 4) * ((size->height + 3) / 4);
        for (uint64_t b = 0; b < blocks; ++b) {
            uint8_t* block = pixels + b * 16;
            if (block[0] == 0)
                continue;
            uint32_t values[16] = {};
            ImgDxtDecodeInterpAlpha(values, block);
            // The decoded alpha sits in the top byte of each value, and the encoder gets it back
            // in the same place.
            for (uint32_t& v : values)
                v = UnpackAlpha(v >> 24, mode) << 24;
            uint32_t words[2];
            ImgDxtEncodeInterpAlpha(words, values);
            // Only the first 8 bytes of the 16 are replaced; the other 8 hold the block's colour.
            Store32(block, words[0]);
            Store32(block + 4, words[1]);
        }
    }
};

ArgbTransform s_unpackArgbLow(IMG_FORMAT_ARGB_8888, 1);
ArgbTransform s_unpackArgbHigh(IMG_FORMAT_ARGB_8888, 0);
Dxt5Transform s_unpackDxt5Low(IMG_FORMAT_DXT5, 1);
Dxt5Transform s_unpackDxt5High(IMG_FORMAT_DXT5, 0);

}  // namespace

ImgUnpackTransform::ImgUnpackTransform(ImgFormat transformFormat, uint32_t transformMode)
    : format(transformFormat), mode(transformMode)
{
    ED_ASSERT(transformFormat < IMG_FORMAT_COUNT);
    ED_ASSERT(ImgUnpackFind(transformFormat, transformMode) == nullptr);
    TheRegistry().Add(this, &node, KeyOf(transformFormat, transformMode));
}

ImgUnpackTransform::~ImgUnpackTransform()
{
    TheRegistry().Remove(&node);
}

const ImgUnpackTransform* ImgUnpackFind(ImgFormat format, uint32_t mode)
{
    // The key only narrows the search; the predicate tells apart pairs that share a key.
    return TheRegistry().Find(KeyOf(format, mode),
                              [&](const ImgUnpackTransform& t) { return t.format == format && t.mode == mode; });
}

void ImgUnpackLevels(uint8_t* const* levels, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                     uint32_t mode)
{
    ED_ASSERT(levels && size);
    const ImgUnpackTransform* const transform = ImgUnpackFind(format, mode);
    ED_ASSERT_MSG(transform != nullptr, "No unpack transform for the format and mode");
    for (uint32_t i = 0; i < levelCount; ++i) {
        // A side that shifts down to 0 counts as 1: 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1. Without
        // this the pixel or block count of the small levels would be 0 and they would stay packed.
        const uint32_t w = size->width >> i, h = size->height >> i;
        const ImgSize levelSize = {w ? w : 1, h ? h : 1};
        transform->Unpack(levels[i], &levelSize);
    }
}
