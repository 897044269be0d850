// The converter registry and ImgBlt.

#include "Engine/Img/ImgBlt.h"

#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/ImgRegistry.h"

namespace {

constexpr uint32_t kInitialBuckets = 8;
constexpr uint32_t kFlagsMask = IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA | IMG_BLT_PRESERVE_RGB;

// The registry: a hash of converter nodes by hash key plus the list of all
// converters. It is made by the first registration, so it exists before any
// converter links itself in, and is destroyed after the last converter has
// unlinked itself (objects are destroyed in the reverse order of their
// construction, and the registry is complete before its first converter).
using Registry = ImgRegistry<ImgBltConverter, ImgBltNode, &ImgBltNode::converter>;

Registry& TheRegistry()
{
    static Registry registry(kInitialBuckets);
    return registry;
}

uint32_t HashKey(ImgFormat dst, ImgFormat src, uint32_t flags)
{
    // Formats of 8 and more overlap the neighbouring field; lookups compare
    // all three fields as well.
    return (((static_cast<uint32_t>(src) << 3) | dst) << 3) | flags;
}

bool IsPaletteFormat(ImgFormat format)
{
    return (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) != 0;
}

// The palette a conversion uses for one side: required for palette formats,
// ignored for every other format.
const uint32_t* SidePalette(ImgFormat format, const uint32_t* palette)
{
    if (!IsPaletteFormat(format))
        return nullptr;
    ED_ASSERT(palette != nullptr);
    return palette;
}

}  // namespace

ImgBltConverter::ImgBltConverter(ImgFormat dstFormat, ImgFormat srcFormat, uint32_t keyFlags)
{
    ImgBltRegister(this, dstFormat, srcFormat, keyFlags);
}

ImgBltConverter::~ImgBltConverter()
{
    TheRegistry().Remove(&node);
}

void ImgBltRegister(ImgBltConverter* converter, ImgFormat dst, ImgFormat src, uint32_t flags)
{
    ED_ASSERT(converter);
    ED_ASSERT(dst < IMG_FORMAT_COUNT && src < IMG_FORMAT_COUNT);
    ED_ASSERT((flags & ~kFlagsMask) == 0);
    ED_ASSERT(ImgBltFind(dst, src, flags) == nullptr);
    converter->dst = dst;
    converter->src = src;
    converter->flags = flags;
    TheRegistry().Add(converter, &converter->node, HashKey(dst, src, flags));
}

const ImgBltConverter* ImgBltFind(ImgFormat dst, ImgFormat src, uint32_t flags)
{
    return TheRegistry().Find(HashKey(dst, src, flags), [&](const ImgBltConverter& c) {
        return c.dst == dst && c.src == src && c.flags == flags;
    });
}

void ImgBltFindConverters(ImgFormat dst, ImgFormat src, uint32_t flags, bool samePalette,
                          const ImgBltConverter** first, const ImgBltConverter** second)
{
    ED_ASSERT(first && second);
    if (dst != src || samePalette || (flags & IMG_BLT_BLEND)) {
        const ImgBltConverter* const direct = ImgBltFind(dst, src, flags);
        if (direct) {
            *first = direct;
            *second = nullptr;
            return;
        }
    }
    // No direct converter, or the same palette format with different
    // palettes: through "ARGB 8888".
    const ImgBltConverter* const expand = ImgBltFind(IMG_FORMAT_ARGB_8888, src, 0);
    const ImgBltConverter* const reduce = ImgBltFind(dst, IMG_FORMAT_ARGB_8888, flags);
    ED_ASSERT_MSG(expand != nullptr, "No converter into ARGB 8888");
    ED_ASSERT_MSG(reduce != nullptr, "No converter from ARGB 8888");
    *first = expand;
    *second = reduce;
}

const ImgBltConverter* ImgBltFirst()
{
    return TheRegistry().First();
}

const ImgBltConverter* ImgBltNext(const ImgBltConverter* converter)
{
    ED_ASSERT(converter);
    return TheRegistry().Next(&converter->node);
}

void ImgBlt(uint8_t* const* dstLevels, const uint32_t* dstPalette, ImgFormat dstFormat, const uint32_t* dstPitches,
            const uint8_t* const* srcLevels, const uint32_t* srcPalette, ImgFormat srcFormat,
            const uint32_t* srcPitches, const ImgSize* size, uint32_t levelCount, uint32_t flags,
            uint32_t* outResult)
{
    ED_ASSERT(dstLevels && srcLevels && size);
    const uint32_t* const toPalette = SidePalette(dstFormat, dstPalette);
    const uint32_t* const fromPalette = SidePalette(srcFormat, srcPalette);
    ED_ASSERT(levelCount <= IMG_MAX_LEVELS);

    uint32_t defaultDst[IMG_MAX_LEVELS];
    uint32_t defaultSrc[IMG_MAX_LEVELS];
    if (!dstPitches) {
        ImgCalcPitches(defaultDst, dstFormat, size->width, levelCount);
        dstPitches = defaultDst;
    }
    if (!srcPitches) {
        ImgCalcPitches(defaultSrc, srcFormat, size->width, levelCount);
        srcPitches = defaultSrc;
    }

    const ImgBltConverter* first = nullptr;
    const ImgBltConverter* second = nullptr;
    ImgBltFindConverters(dstFormat, srcFormat, flags, toPalette == fromPalette, &first, &second);

    // One ARGB buffer of level 0's size serves every level of the two-step
    // path (at least one pixel: the levels after an empty level 0 are 1x1).
    uint8_t* temp = nullptr;
    if (second && levelCount != 0) {
        const uint64_t width = size->width ? size->width : 1;
        const uint64_t height = size->height ? size->height : 1;
        temp = static_cast<uint8_t*>(MEM_ALLOC(width * height * 4, 0));
    }
    ImgPalTable* const palTable = toPalette ? ImgPalBuild(toPalette) : nullptr;

    ImgSize level = *size;
    for (uint32_t i = 0; i < levelCount; ++i) {
        ED_ASSERT(dstLevels[i] != nullptr);
        ED_ASSERT(srcLevels[i] != nullptr);
        if (!second) {
            first->Convert(dstLevels[i], toPalette, palTable, dstPitches[i], srcLevels[i], fromPalette, srcPitches[i],
                           &level);
        } else {
            const uint32_t tempPitch = level.width * 4;
            first->Convert(temp, nullptr, nullptr, tempPitch, srcLevels[i], fromPalette, srcPitches[i], &level);
            second->Convert(dstLevels[i], toPalette, palTable, dstPitches[i], temp, nullptr, tempPitch, &level);
        }
        level.width = level.width > 1 ? level.width >> 1 : 1;
        level.height = level.height > 1 ? level.height >> 1 : 1;
    }

    if (palTable)
        ImgPalFree(palTable);
    if (outResult)
        *outResult = second ? IMG_BLT_TWO_STEP : IMG_BLT_DIRECT;
    MemFree(temp);
}
