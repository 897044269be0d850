// Image adjustment: changes the colours of an image in place by one affine
// colour transform (ImgColorMatrix), level by level, through a registry that
// holds one adjustment object per pixel format (every format stores colour
// differently: bit fields, luminance, colour endpoints of blocks).
//
// Adjustment objects are static objects of classes derived from ImgAdjOp; the
// base constructor registers each under its format before main runs and the
// destructor removes it at exit. The registry is only read afterwards, so any
// thread may call ImgAdjust.
//
// Registered formats: "ARGB 8888", "XRGB 8888", "ARGB 4444", "ARGB 1555",
// "RGB 888", "RGB 565", "RGB 555", "AL 88", "AL 44", "AL 8", "L 8", "DXT1" to
// "DXT5" and "DXTL". "R 32F", "A 8", "P 8", "VU 88", "DXTA" and "DXTN" have
// none.
#pragma once

#include <cstdint>

#include "Base/rtl/Hash.h"
#include "Engine/Img/ImgColorMatrix.h"
#include "Engine/Img/ImgFmt.h"

class ImgAdjOp;

// An adjustment object's link in the registry (its hash entry comes first).
struct ImgAdjNode {
    HashEntry entry;
    ImgAdjOp* op;
};

// Base class of every adjustment object.
class ImgAdjOp {
public:
    // Registers the object under its format; see ImgAdjRegister.
    explicit ImgAdjOp(ImgFormat format);
    // Unlinks the object from the registry.
    virtual ~ImgAdjOp();
    ImgAdjOp(const ImgAdjOp&) = delete;
    ImgAdjOp& operator=(const ImgAdjOp&) = delete;

    // Transforms one level in place: its pixels (or 4x4 blocks) are contiguous
    // rows at the default pitch; matrix holds the 12 matrix values in 16.16
    // fixed point, in the order of ImgColorMatrix.
    virtual void Apply(uint8_t* pixels, const ImgSize* size, const int32_t* matrix) const = 0;

    ImgFormat format;
    ImgAdjNode node;
};

// The registration done by the base constructor: stores the format, uses it
// as the hash key and appends the object to the registry. A format registered
// twice asserts.
void ImgAdjRegister(ImgAdjOp* op, ImgFormat format);
// The object registered for the format, or null.
const ImgAdjOp* ImgAdjFind(ImgFormat format);

// The matrix in 16.16 fixed point: each value times 65536, truncated toward
// zero (0.1 gives 6553, -0.5 gives -32768); values beyond the 32-bit range
// saturate and a NaN gives 0.
void ImgAdjToFixed(int32_t out[12], const ImgColorMatrix* matrix);
// New 8-bit (blue, green, red) of a colour under a fixed-point matrix: each
// row's sum clamped to 0..0xFFFFFF, its integer part. Sums are formed in 64
// bits, so no matrix overflows.
void ImgAdjTransform(uint32_t out[3], const int32_t* matrix, uint32_t blue, uint32_t green, uint32_t red);

// Changes levelCount levels (level 0 of `size` first, each level half the one
// before, at least 1x1) in place by the matrix. The format must carry colour
// or intensity, be no palette format and have an adjustment object; the level
// count must not be 0 and the matrix not null (all asserts).
void ImgAdjust(uint8_t* const* levels, ImgFormat format, const ImgSize* size, uint32_t levelCount,
               const ImgColorMatrix* matrix);
