// The glyph converter registry, FontConvert and the converters.

#include "Engine/Img/FntConv.h"

#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Img/ImgRegistry.h"

namespace {

// Turns coverage bitmaps into texture pixels by looking up each pixel in a colour table. Static
// Converter objects, one per pixel size and effect, enter themselves in a registry as they are
// constructed. FontConvert finds one by its key and runs it on each mip level, and the converter's
// Effect type computes the table index from the pixel and, for some effects, its neighbours.
// Coverage is only read, so the result does not depend on the order of the pixels.
constexpr uint32_t kInitialBuckets = 8;

// The registry, made by the first registration and destroyed after the
// last converter has unlinked itself.
using Registry = ImgRegistry<FntConverter, FntConvNode, &FntConvNode::converter>;

Registry& TheRegistry()
{
    // Construction finishes inside the first converter's constructor. Statics are destroyed in
    // reverse order of completion, so the registry is still there when each converter removes
    // itself.
    static Registry registry(kInitialBuckets);
    return registry;
}

uint32_t HashKey(uint32_t bytesPerPixel, uint32_t effects)
{
    // Sizes 1, 2 and 4 leave 1, 2 and 0 in the two low bits, so registered keys do not clash: size
    // 2 with shadow 0x10 gives 0x42.
    return bytesPerPixel ^ (effects << 2);
}

// Ramp of a shadow or glow strength: 0 for none, else 1-16.
uint32_t Row(uint32_t v)
{
    // Strength 255 gives 16, the last ramp. Strengths 1 to 15 give ramp 1, which FntColorBuild
    // makes equal to ramp 0, so they leave no visible shadow.
    return v == 0 ? 0 : v / 16 + 1;
}

uint32_t Min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Sum of the coverage in rows i - r .. i + r and columns j - r .. j + r,
// clipped to the bitmap.
uint32_t NeighbourSum(const uint8_t* coverage, uint32_t w, uint32_t h, uint32_t i, uint32_t j, uint32_t r)
{
    // Tested before subtracting, since i - r is unsigned and would wrap in the first rows.
    const uint32_t row0 = i >= r ? i - r : 0;
    const uint32_t row1 = Min(i + r + 1, h);
    const uint32_t col0 = j >= r ? j - r : 0;
    const uint32_t col1 = Min(j + r + 1, w);
    uint32_t sum = 0;
    for (uint32_t y = row0; y < row1; ++y) {
        for (uint32_t x = col0; x < col1; ++x)
            sum += coverage[y * w + x];
    }
    return sum;
}

// Table index of one pixel for each effect. p is the pixel at row i,
// column j of a w x h bitmap.
struct Plain {
    static uint32_t Index(const uint8_t* c, uint32_t w, uint32_t, uint32_t i, uint32_t j)
    {
        return c[i * w + j];
    }
};

struct Bold {
    static uint32_t Index(const uint8_t* c, uint32_t w, uint32_t, uint32_t i, uint32_t j)
    {
        // Taking the larger of the two widens ink to the right without thinning it. The shift is
        // one pixel of whichever level is being converted.
        const uint32_t p = c[i * w + j];
        const uint32_t left = j > 0 ? c[i * w + j - 1] : 0;
        return left > p ? left : p;
    }
};

struct Inverse {
    static uint32_t Index(const uint8_t* c, uint32_t w, uint32_t, uint32_t i, uint32_t j)
    {
        return 255u - c[i * w + j];
    }
};

struct Glow {
    static uint32_t Index(const uint8_t* c, uint32_t w, uint32_t h, uint32_t i, uint32_t j)
    {
        // The sum includes the pixel itself. One full pixel gives 255 / 2 = 127 and ramp 8; two
        // already reach the limit of 255.
        const uint32_t s = Min(255, NeighbourSum(c, w, h, i, j, 1) / 2);
        return Row(s) * 256 + c[i * w + j];
    }
};

struct SoftGlow {
    static uint32_t Index(const uint8_t* c, uint32_t w, uint32_t h, uint32_t i, uint32_t j)
    {
        // Of up to 25 pixels, twelve full ones are needed for full strength, and a single one
        // gives 255 / 12 = 21 and ramp 2.
        const uint32_t s = Min(255, NeighbourSum(c, w, h, i, j, 2) / 12);
        return Row(s) * 256 + c[i * w + j];
    }
};

struct Shadow {
    static uint32_t Index(const uint8_t* c, uint32_t w, uint32_t, uint32_t i, uint32_t j)
    {
        // The first row and column have no pixel up-left and so get no shadow.
        const uint32_t q = i > 0 && j > 0 ? c[(i - 1) * w + j - 1] : 0;
        return Row(q) * 256 + c[i * w + j];
    }
};

struct ShadowUp {
    static uint32_t Index(const uint8_t* c, uint32_t w, uint32_t h, uint32_t i, uint32_t j)
    {
        const uint32_t q = i + 1 < h && j + 1 < w ? c[(i + 1) * w + j + 1] : 0;
        return Row(q) * 256 + c[i * w + j];
    }
};

// A converter for one pixel size and one effect: the low Bytes bytes of
// each table entry, little-endian.
template <uint32_t Bytes, uint32_t Effects, typename Effect>
class Converter final : public FntConverter {
public:
    Converter() : FntConverter(Bytes, Effects) {}

    void ConvertGlyphs(uint8_t* destination, uint32_t pitch, const uint8_t* coverage, const ImgSize* size,
                       const uint32_t* table) const override
    {
        const uint32_t w = size->width;
        const uint32_t h = size->height;
        uint8_t* row = destination;
        for (uint32_t i = 0; i < h; ++i) {
            uint8_t* out = row;
            for (uint32_t j = 0; j < w; ++j) {
                // The index is at most 16 * 256 + 255 = 4351, the last entry of a table from
                // FntColorGet.
                const uint32_t value = table[Effect::Index(coverage, w, h, i, j)];
                // Copying bytes allows a destination of any alignment; taking the low bytes relies
                // on a little-endian machine.
                std::memcpy(out, &value, Bytes);
                out += Bytes;
            }
            // The pitch counts pixels, so it is scaled to bytes here.
            row += static_cast<size_t>(pitch) * Bytes;
        }
    }
};

// Each object has a single effect, and some effects exist for 2-byte pixels only. Other
// combinations take the fallback in FontConvert.
const Converter<1, 0, Plain> g_plain1;
const Converter<2, 0, Plain> g_plain2;
const Converter<4, 0, Plain> g_plain4;
const Converter<2, FNT_EFFECT_BOLD, Bold> g_bold2;
const Converter<1, FNT_EFFECT_INVERSE, Inverse> g_inverse1;
const Converter<2, FNT_EFFECT_INVERSE, Inverse> g_inverse2;
const Converter<4, FNT_EFFECT_INVERSE, Inverse> g_inverse4;
const Converter<2, FNT_EFFECT_GLOW, Glow> g_glow2;
const Converter<1, FNT_EFFECT_SHADOW, Shadow> g_shadow1;
const Converter<2, FNT_EFFECT_SHADOW, Shadow> g_shadow2;
const Converter<4, FNT_EFFECT_SHADOW, Shadow> g_shadow4;
const Converter<2, FNT_EFFECT_SHADOW_UP, ShadowUp> g_shadowUp2;
const Converter<2, FNT_EFFECT_SOFT_GLOW, SoftGlow> g_softGlow2;

}  // namespace

FntConverter::FntConverter(uint32_t bpp, uint32_t effectBits)
{
    // Only the base part exists at this point, so registration may store the pointer but must not
    // call ConvertGlyphs.
    FntConverterRegister(this, bpp, effectBits);
}

FntConverter::~FntConverter()
{
    TheRegistry().Remove(&node);
}

void FntConverterRegister(FntConverter* converter, uint32_t bytesPerPixel, uint32_t effects)
{
    ED_ASSERT(converter);
    ED_ASSERT(bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4);
    ED_ASSERT((effects & ~FNT_EFFECT_MASK) == 0);
    ED_ASSERT(FntConverterFind(bytesPerPixel, effects) == nullptr);
    // Both fields must be set before Add, as FntConverterFind compares them.
    converter->bytesPerPixel = bytesPerPixel;
    converter->effects = effects;
    TheRegistry().Add(converter, &converter->node, HashKey(bytesPerPixel, effects));
}

const FntConverter* FntConverterFind(uint32_t bytesPerPixel, uint32_t effects)
{
    return TheRegistry().Find(HashKey(bytesPerPixel, effects), [&](const FntConverter& c) {
        return c.bytesPerPixel == bytesPerPixel && c.effects == effects;
    });
}

void FontConvert(uint8_t* const* dstLevels, const FntPos* position, uint32_t dstWidth,
                 const uint8_t* const* srcLevels, const ImgSize* srcSize, uint32_t levelCount, uint32_t effects,
                 const uint32_t* table, uint32_t bytesPerPixel)
{
    ED_ASSERT(dstLevels && position && srcLevels && srcSize && table);
    ED_ASSERT(dstWidth >= srcSize->width);
    // Drops FNT_EFFECT_UNDERLINE_NEXT, so bold with that bit still finds the bold converter.
    const uint32_t e = effects & FNT_EFFECT_MASK;
    const FntConverter* converter = FntConverterFind(bytesPerPixel, e);
    if (!converter) {
        LogMsgW(LOG_LEVEL_ERROR, u"FontConvert(): No converter available for effects 0x%x", e);
        // The plain converter reads the same table but uses ramp 0 only, so the text still
        // appears, without its effect.
        converter = FntConverterFind(bytesPerPixel, 0);
        ED_ASSERT_MSG(converter != nullptr, "No plain glyph converter");
    }
    for (uint32_t i = 0; i < levelCount; ++i) {
        const uint32_t x = position->x >> i;
        const uint32_t y = position->y >> i;
        // Sizes stop at 1 because the shorter side reaches 1 before the longer one.
        const uint32_t pitch = dstWidth >> i ? dstWidth >> i : 1;
        const ImgSize level = {srcSize->width >> i ? srcSize->width >> i : 1,
                               srcSize->height >> i ? srcSize->height >> i : 1};
        ED_ASSERT(dstLevels[i] && srcLevels[i]);
        // For position (0, 64), dstWidth 256 and 2-byte pixels, level 2 has y = 16 and pitch 64,
        // an offset of 2 * 16 * 64 = 2048 bytes.
        uint8_t* const destination = dstLevels[i] + static_cast<size_t>(bytesPerPixel) * (static_cast<size_t>(y) * pitch + x);
        converter->ConvertGlyphs(destination, pitch, srcLevels[i], &level, table);
    }
}
