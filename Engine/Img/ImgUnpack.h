// Unpack transforms: a texture may carry two 7-bit masks packed into its
// 8-bit alpha channel, the lower one in alpha 0..127 and the upper one in
// 128..255. Unpacking keeps one of them stretched back to the full range:
// mode 1 the lower half (a < 128: 2a, else 255), mode 0 the upper half
// (a >= 128: 2(a - 128), else 0). Colour is left as it is.
//
// Transforms exist for "ARGB 8888" and "DXT5"; they are static objects that
// register themselves before main runs, so any thread may use them after.
#pragma once

#include <cstdint>

#include "Base/rtl/Hash.h"
#include "Engine/Img/ImgFmt.h"

class ImgUnpackTransform;

// A transform's link in the registry (its hash entry comes first).
struct ImgUnpackNode {
    HashEntry entry;
    ImgUnpackTransform* transform;
};

// Base class of the transforms: one object per (format, mode).
class ImgUnpackTransform {
public:
    // Registers the transform for (format, mode); one per pair (asserts).
    ImgUnpackTransform(ImgFormat format, uint32_t mode);
    // Removes the transform from the registry.
    virtual ~ImgUnpackTransform();
    ImgUnpackTransform(const ImgUnpackTransform&) = delete;
    ImgUnpackTransform& operator=(const ImgUnpackTransform&) = delete;

    // Unpacks one level of pixels of the given size in place.
    virtual void Unpack(uint8_t* pixels, const ImgSize* size) const = 0;

    ImgFormat format;
    uint32_t mode;
    ImgUnpackNode node;
};

// The transform registered for (format, mode), or null.
const ImgUnpackTransform* ImgUnpackFind(ImgFormat format, uint32_t mode);
// Unpacks levelCount levels of an image in place, in level order, each with
// its size (halved per level, at least 1). A (format, mode) pair without a
// transform asserts.
void ImgUnpackLevels(uint8_t* const* levels, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                     uint32_t mode);
