// Mip chain arithmetic.

#include "Engine/Img/ImgCalc.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Engine/Img/ImgMem.h"

uint32_t ImgCalcLevelCount(const ImgSize* size)
{
    ED_ASSERT(size);
    ED_ASSERT(size->width != 0);
    ED_ASSERT(size->height != 0);
    const uint32_t m = size->width > size->height ? size->width : size->height;
    const uint32_t c = MathHighBit(m);
    uint32_t count = c + 1;
    // A bit set below the top one means m is at least 1.5 times the power of two under it. For 6
    // (binary 110) c is 2 and bit 1 is set, so 3 becomes 4; 5 (binary 101) stays at 3.
    if ((m & (m - 1)) != 0 && c != 0 && (m & (1u << (c - 1))) != 0)
        ++count;
    return count;
}

uint64_t ImgCalcLevelBytes(ImgFormat format, const ImgSize* size, uint32_t level)
{
    ImgSize block;
    ImgFmtGetBlockSize(&block, format);
    return ImgMemLevelBytes(ImgFmtGetBitsPerPixel(format), &block, size, level);
}

void ImgCalcPitches(uint32_t* pitches, ImgFormat format, uint32_t width, uint32_t levelCount)
{
    ED_ASSERT(pitches);
    ED_ASSERT(levelCount <= IMG_MAX_LEVELS);
    ImgSize block;
    ImgFmtGetBlockSize(&block, format);
    const uint64_t bits = ImgFmtGetBitsPerPixel(format);
    uint64_t w = width;
    for (uint32_t i = 0; i < levelCount; ++i) {
        // The mask rounds up correctly only for power-of-two block widths: width 6 with 4-wide
        // blocks gives 8. It is widened before the complement so that the upper half of w
        // survives.
        const uint64_t rounded = (w + block.width - 1) & ~static_cast<uint64_t>(block.width - 1);
        pitches[i] = static_cast<uint32_t>(rounded * block.height * bits / 8);
        w = w > 1 ? w >> 1 : 1;
    }
}
