// The adjustment registry, ImgAdjust and the adjustment objects of the
// formats whose pixels are bit fields or luminance. The block formats'
// objects are in ImgAdjDxt.cpp.

#include "Engine/Img/ImgAdj.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgPrec.h"
#include "Engine/Img/ImgRegistry.h"

namespace {

constexpr uint32_t kInitialBuckets = 8;

// The registry: a hash of adjustment nodes keyed by format. Made by the first
// registration, so it exists before any object links itself in, and
// destroyed after the last object has unlinked itself.
using Registry = ImgRegistry<ImgAdjOp, ImgAdjNode, &ImgAdjNode::op>;

Registry& TheRegistry()
{
    static Registry registry(kInitialBuckets);
    return registry;
}

uint32_t Clamp24(int64_t sum)
{
    if (sum < 0)
        return 0;
    if (sum > 0xFFFFFF)
        return 0xFF;
    return static_cast<uint32_t>(sum >> 16);
}

// Luminance of a transformed colour; the weights add up to 65793, so a grey
// (v, v, v) gives v.
uint32_t Luminance(const uint32_t bgr[3])
{
    return (bgr[2] * 14443 + bgr[1] * 46649 + bgr[0] * 4701) >> 16;
}

uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void Store16(uint8_t* p, uint32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

uint64_t PixelCount(const ImgSize* size)
{
    return static_cast<uint64_t>(size->width) * size->height;
}

// ---- 8 bits per channel ------------------------------------------------------

// "ARGB 8888", "XRGB 8888" (pixel bytes B, G, R, A/X; byte 3 kept) and
// "RGB 888" (bytes B, G, R).
template <uint32_t Bytes>
class AdjBytes final : public ImgAdjOp {
public:
    using ImgAdjOp::ImgAdjOp;

    void Apply(uint8_t* pixels, const ImgSize* size, const int32_t* matrix) const override
    {
        const uint64_t count = PixelCount(size);
        for (uint64_t i = 0; i < count; ++i, pixels += Bytes) {
            uint32_t bgr[3];
            ImgAdjTransform(bgr, matrix, pixels[0], pixels[1], pixels[2]);
            pixels[0] = static_cast<uint8_t>(bgr[0]);
            pixels[1] = static_cast<uint8_t>(bgr[1]);
            pixels[2] = static_cast<uint8_t>(bgr[2]);
        }
    }
};

// ---- 16-bit colour fields ---------------------------------------------------

// Channel fields of a 16-bit colour format: blue at bit 0, green after it,
// red after green; bits above red are kept (alpha) or cleared.
template <uint32_t BlueBits, uint32_t GreenBits, uint32_t RedBits, bool ClearTop>
class AdjColor16 final : public ImgAdjOp {
public:
    using ImgAdjOp::ImgAdjOp;

    void Apply(uint8_t* pixels, const ImgSize* size, const int32_t* matrix) const override
    {
        constexpr uint32_t kGreenShift = BlueBits;
        constexpr uint32_t kRedShift = BlueBits + GreenBits;
        constexpr uint32_t kColorBits = kRedShift + RedBits;
        constexpr uint32_t kKeepMask = ClearTop ? 0 : (0xFFFFu >> kColorBits) << kColorBits;
        const uint64_t count = PixelCount(size);
        for (uint64_t i = 0; i < count; ++i, pixels += 2) {
            const uint32_t v = Load16(pixels);
            uint32_t bgr[3];
            ImgAdjTransform(bgr, matrix, Widen<BlueBits>(v & Mask(BlueBits)),
                            Widen<GreenBits>((v >> kGreenShift) & Mask(GreenBits)),
                            Widen<RedBits>((v >> kRedShift) & Mask(RedBits)));
            const uint32_t out = (v & kKeepMask) | Narrow<BlueBits>(bgr[0]) | Narrow<GreenBits>(bgr[1]) << kGreenShift |
                                 Narrow<RedBits>(bgr[2]) << kRedShift;
            Store16(pixels, out);
        }
    }

private:
    static constexpr uint32_t Mask(uint32_t bits) { return (1u << bits) - 1; }

    template <uint32_t Bits>
    static uint32_t Widen(uint32_t k)
    {
        static_assert(Bits == 4 || Bits == 5 || Bits == 6);
        if constexpr (Bits == 4)
            return ImgPrec4To8[k];
        else if constexpr (Bits == 5)
            return ImgPrec5To8[k];
        else
            return ImgPrec6To8[k];
    }

    template <uint32_t Bits>
    static uint32_t Narrow(uint32_t k)
    {
        if constexpr (Bits == 4)
            return ImgPrec8To4[k];
        else if constexpr (Bits == 5)
            return ImgPrec8To5[k];
        else
            return ImgPrec8To6[k];
    }
};

// ---- Luminance ---------------------------------------------------------------

// "AL 88": luminance byte 0, alpha byte 1 kept.
class AdjAl88 final : public ImgAdjOp {
public:
    using ImgAdjOp::ImgAdjOp;

    void Apply(uint8_t* pixels, const ImgSize* size, const int32_t* matrix) const override
    {
        const uint64_t count = PixelCount(size);
        for (uint64_t i = 0; i < count; ++i, pixels += 2) {
            uint32_t bgr[3];
            ImgAdjTransform(bgr, matrix, pixels[0], pixels[0], pixels[0]);
            pixels[0] = static_cast<uint8_t>(Luminance(bgr));
        }
    }
};

// "AL 44": luminance bits 0-3, alpha bits 4-7 kept.
class AdjAl44 final : public ImgAdjOp {
public:
    using ImgAdjOp::ImgAdjOp;

    void Apply(uint8_t* pixels, const ImgSize* size, const int32_t* matrix) const override
    {
        const uint64_t count = PixelCount(size);
        for (uint64_t i = 0; i < count; ++i, ++pixels) {
            const uint32_t l = ImgPrec4To8[*pixels & 0xF];
            uint32_t bgr[3];
            ImgAdjTransform(bgr, matrix, l, l, l);
            *pixels = static_cast<uint8_t>((*pixels & 0xF0) | ImgPrec8To4[Luminance(bgr)]);
        }
    }
};

// "AL 8" and "L 8": the byte is the luminance (for "AL 8" also the alpha,
// which changes with it).
class AdjL8 final : public ImgAdjOp {
public:
    using ImgAdjOp::ImgAdjOp;

    void Apply(uint8_t* pixels, const ImgSize* size, const int32_t* matrix) const override
    {
        const uint64_t count = PixelCount(size);
        for (uint64_t i = 0; i < count; ++i, ++pixels) {
            uint32_t bgr[3];
            ImgAdjTransform(bgr, matrix, *pixels, *pixels, *pixels);
            *pixels = static_cast<uint8_t>(Luminance(bgr));
        }
    }
};

AdjBytes<4> s_adjArgb8888(IMG_FORMAT_ARGB_8888);
AdjBytes<4> s_adjXrgb8888(IMG_FORMAT_XRGB_8888);
AdjColor16<4, 4, 4, false> s_adjArgb4444(IMG_FORMAT_ARGB_4444);
AdjColor16<5, 5, 5, false> s_adjArgb1555(IMG_FORMAT_ARGB_1555);
AdjBytes<3> s_adjRgb888(IMG_FORMAT_RGB_888);
AdjColor16<5, 6, 5, false> s_adjRgb565(IMG_FORMAT_RGB_565);
AdjColor16<5, 5, 5, true> s_adjRgb555(IMG_FORMAT_RGB_555);
AdjAl88 s_adjAl88(IMG_FORMAT_AL_88);
AdjAl44 s_adjAl44(IMG_FORMAT_AL_44);
AdjL8 s_adjAl8(IMG_FORMAT_AL_8);
AdjL8 s_adjL8(IMG_FORMAT_L_8);

}  // namespace

ImgAdjOp::ImgAdjOp(ImgFormat keyFormat)
{
    ImgAdjRegister(this, keyFormat);
}

ImgAdjOp::~ImgAdjOp()
{
    TheRegistry().Remove(&node);
}

void ImgAdjRegister(ImgAdjOp* op, ImgFormat format)
{
    ED_ASSERT(op);
    ED_ASSERT(format < IMG_FORMAT_COUNT);
    ED_ASSERT(ImgAdjFind(format) == nullptr);
    op->format = format;
    TheRegistry().Add(op, &op->node, format);
}

const ImgAdjOp* ImgAdjFind(ImgFormat format)
{
    return TheRegistry().Find(format, [&](const ImgAdjOp& op) { return op.format == format; });
}

void ImgAdjToFixed(int32_t out[12], const ImgColorMatrix* matrix)
{
    ED_ASSERT(out && matrix);
    for (int i = 0; i < 12; ++i) {
        // The product is exact (a power of two); only the conversion rounds.
        const float scaled = matrix->m[i] * 65536.0f;
        if (std::isnan(scaled))
            out[i] = 0;
        else if (scaled >= 2147483648.0f)
            out[i] = INT32_MAX;
        else if (scaled <= -2147483648.0f)
            out[i] = INT32_MIN;
        else
            out[i] = static_cast<int32_t>(scaled);
    }
}

void ImgAdjTransform(uint32_t out[3], const int32_t* matrix, uint32_t blue, uint32_t green, uint32_t red)
{
    for (int row = 0; row < 3; ++row) {
        const int32_t* const m = matrix + row * 4;
        const int64_t sum = static_cast<int64_t>(m[0]) * blue + static_cast<int64_t>(m[1]) * green +
                            static_cast<int64_t>(m[2]) * red + m[3];
        out[row] = Clamp24(sum);
    }
}

void ImgAdjust(uint8_t* const* levels, ImgFormat format, const ImgSize* size, uint32_t levelCount,
               const ImgColorMatrix* matrix)
{
    ED_ASSERT(levels && size);
    const uint32_t flags = ImgFmtGetFlags(format);
    ED_ASSERT(flags & (IMG_FMT_COLOR | IMG_FMT_INTENSITY));
    ED_ASSERT(!(flags & IMG_FMT_PALETTE));
    ED_ASSERT(levelCount != 0);
    ED_ASSERT(matrix != nullptr);
    const ImgAdjOp* const op = ImgAdjFind(format);
    ED_ASSERT_MSG(op != nullptr, "No adjustment for the format");

    int32_t fixed[12];
    ImgAdjToFixed(fixed, matrix);
    ImgSize level = *size;
    for (uint32_t i = 0; i < levelCount; ++i) {
        ED_ASSERT(levels[i] != nullptr);
        op->Apply(levels[i], &level, fixed);
        level.width = level.width > 1 ? level.width >> 1 : 1;
        level.height = level.height > 1 ? level.height >> 1 : 1;
    }
}
