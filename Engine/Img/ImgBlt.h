// Pixel conversion: every conversion of the program goes through ImgBlt,
// which finds a converter object by (destination format, source format,
// flags) and calls it once per mip level. Without a converter for the exact
// key it converts in two steps through "ARGB 8888" and tells the caller so.
//
// Converters are static objects of classes derived from ImgBltConverter; the
// base constructor registers each under its key before main runs and the
// destructor removes it at exit. The registry is only read afterwards, so any
// thread may call ImgBlt.
#pragma once

#include <cstdint>

#include "Base/rtl/Hash.h"
#include "Engine/Img/ImgFmt.h"

struct ImgPalTable;

// Converter flags, the third part of a converter's key.
enum : uint32_t {
    IMG_BLT_BLEND = 0x1,            // blend the source over the destination by the source alpha
    IMG_BLT_PRESERVE_ALPHA = 0x2,   // keep the destination's alpha; write colour only
    IMG_BLT_PRESERVE_RGB = 0x4,     // keep the destination's colour; write alpha only
};

// What ImgBlt reports through its out result.
enum : uint32_t {
    IMG_BLT_DIRECT = 1,     // one converter did the work
    IMG_BLT_TWO_STEP = 2,   // converted through "ARGB 8888" with two converters
};

class ImgBltConverter;

// A converter's link in the registry (its hash entry comes first).
struct ImgBltNode {
    HashEntry entry;
    ImgBltConverter* converter;
};

// Base class of every converter. A body keeps no state: it converts one level
// and never fails, trusting its key for the formats and ImgBlt for the buffers.
class ImgBltConverter {
public:
    // Registers the converter under (dst, src, flags); see ImgBltRegister.
    ImgBltConverter(ImgFormat dst, ImgFormat src, uint32_t flags);
    // Unlinks the converter from the registry.
    virtual ~ImgBltConverter();
    ImgBltConverter(const ImgBltConverter&) = delete;
    ImgBltConverter& operator=(const ImgBltConverter&) = delete;

    // Converts one level of `size` pixels. Pitches are bytes between rows of
    // pixels (rows of 4x4 blocks for block formats); palettes are 256 ARGB
    // words or null; palTable is the destination's lookup table (null unless
    // the destination is a palette format). Writes exactly the level's pixels
    // of each row, never the pitch padding.
    virtual void Convert(uint8_t* dst, const uint32_t* dstPalette, const ImgPalTable* palTable, uint32_t dstPitch,
                         const uint8_t* src, const uint32_t* srcPalette, uint32_t srcPitch,
                         const ImgSize* size) const = 0;

    ImgFormat dst;
    ImgFormat src;
    uint32_t flags;
    ImgBltNode node;
};

// The registration done by the base constructor: stores the key, computes the
// hash key ((src << 3 | dst) << 3 | flags, parts ORed) and appends the
// converter to the registry. A key registered twice asserts.
void ImgBltRegister(ImgBltConverter* converter, ImgFormat dst, ImgFormat src, uint32_t flags);

// The converter registered under exactly (dst, src, flags), or null.
const ImgBltConverter* ImgBltFind(ImgFormat dst, ImgFormat src, uint32_t flags);
// The lookup of ImgBlt: the direct converter when the formats differ, the
// palettes are the same or the flags blend, and one exists (second = null);
// otherwise (ARGB 8888 <- src, 0) and (dst <- ARGB 8888, flags), both of
// which must exist (asserts).
void ImgBltFindConverters(ImgFormat dst, ImgFormat src, uint32_t flags, bool samePalette,
                          const ImgBltConverter** first, const ImgBltConverter** second);

// Registered converters in registration order: the first, or null.
const ImgBltConverter* ImgBltFirst();
// The converter after `converter` in registration order, or null.
const ImgBltConverter* ImgBltNext(const ImgBltConverter* converter);

// Converts levelCount (below 13) levels. Level arrays hold one pixel address
// per level (index 0 = full size) and must not hold null for a converted
// level; pitch arrays hold one pitch per level, or are null for the default
// pitches. A palette format needs its palette (asserts); the palette of any
// other format is ignored. size is level 0's size. outResult (may be null)
// receives IMG_BLT_DIRECT or IMG_BLT_TWO_STEP. Conversions without converters
// assert (e.g. any format into "R 32F" but itself).
void ImgBlt(uint8_t* const* dstLevels, const uint32_t* dstPalette, ImgFormat dstFormat, const uint32_t* dstPitches,
            const uint8_t* const* srcLevels, const uint32_t* srcPalette, ImgFormat srcFormat,
            const uint32_t* srcPitches, const ImgSize* size, uint32_t levelCount, uint32_t flags,
            uint32_t* outResult);
