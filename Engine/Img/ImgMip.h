// Mip-map generation: ImgMipBuild fills the smaller levels of an image, each
// from the level above it, with the filter object registered for the pixel
// format. A filter halves one level: a 2x2 box in general, 2x1 or 1x2 once
// one side is 1 pixel. Formats with alpha weigh colour by alpha, so that
// transparent pixels do not tint their neighbours; block formats are decoded,
// filtered and coded again one destination block at a time.
//
// The filters are static objects that register themselves before main runs;
// the registry is only read afterwards, so any thread may build mip levels.
#pragma once

#include <cstdint>

#include "Base/rtl/Hash.h"
#include "Engine/Img/ImgFmt.h"

// The sizes a filter operation works on.
struct ImgMipDims {
    uint32_t dstWidth;
    uint32_t dstHeight;
    uint32_t srcWidth;
    uint32_t srcHeight;
};

class ImgMipFilter;

// A filter's link in the registry (its hash entry comes first).
struct ImgMipNode {
    HashEntry entry;
    ImgMipFilter* filter;
};

// Base class of the filters: one object per format. Pitches are bytes between
// rows of pixels (rows of 4x4 blocks for block formats); 0 means packed.
class ImgMipFilter {
public:
    // Registers the filter for `format` (one filter per format: asserts).
    explicit ImgMipFilter(ImgFormat format);
    // Removes the filter from the registry.
    virtual ~ImgMipFilter();
    ImgMipFilter(const ImgMipFilter&) = delete;
    ImgMipFilter& operator=(const ImgMipFilter&) = delete;

    // Source w x h to destination w/2 x h/2.
    virtual void HalveBoth(uint8_t* dst, uint32_t dstPitch, const ImgMipDims* dims, const uint8_t* src,
                           uint32_t srcPitch) const = 0;
    // Source w x 1 to destination w/2 x 1.
    virtual void HalveWidth(uint8_t* dst, uint32_t dstPitch, const ImgMipDims* dims, const uint8_t* src,
                            uint32_t srcPitch) const = 0;
    // Source 1 x h to destination 1 x h/2.
    virtual void HalveHeight(uint8_t* dst, uint32_t dstPitch, const ImgMipDims* dims, const uint8_t* src,
                             uint32_t srcPitch) const = 0;

    ImgFormat format;
    ImgMipNode node;
};

// The filter registered for a format, or null ("R 32F", "P 8", "VU 88" and
// "DXTN" have none).
const ImgMipFilter* ImgMipFind(ImgFormat format);

// Turns the processor-specific (AVX2) filter rows off (true) or back on, for the
// whole process; the portable rows give the same bytes. For tests.
void ImgMipForcePortable(bool portable);

// Builds levels start..end-1 of an image, each from the level before it, in
// place. levels holds one address per level (index 0 = full size, level 0 of
// `size`); pitches holds one pitch per level or is null (a null array or a
// pitch of 0 means packed). start must not be 0 and end not below start;
// start = end builds nothing. The format must have a filter (asserts), and a
// side of a level above a built level must be even or 1 (asserts).
void ImgMipBuild(uint8_t* const* levels, ImgFormat format, const ImgSize* size, const uint32_t* pitches,
                 uint32_t start, uint32_t end);
