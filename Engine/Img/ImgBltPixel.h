// Pixel rules shared by the converters: the expansion of every uncompressed
// format into an ARGB pixel (a u32 with alpha in bits 24-31, red 16-23, green
// 8-15, blue 0-7), the reduction of an ARGB pixel into every format, the
// luminance, the row walk, and a converter class built from one body
// function. Converters of other modules (blending, block codecs) reuse the
// rules so that every path gives the same pixels as the two steps through
// "ARGB 8888".
#pragma once

#include <cstdint>
#include <cstring>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/ImgPrec.h"

// ---- Small helpers -----------------------------------------------------------

// Unaligned little-endian loads and stores of pixel words.
inline uint32_t ImgBltLoad16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t ImgBltLoad32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void ImgBltStore16(uint8_t* p, uint32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
inline void ImgBltStore32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// An ARGB pixel from four bytes.
inline uint32_t ImgBltArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}
inline uint32_t ImgBltAlphaOf(uint32_t argb)
{
    return argb >> 24;
}
inline uint32_t ImgBltRedOf(uint32_t argb)
{
    return (argb >> 16) & 255;
}
inline uint32_t ImgBltGreenOf(uint32_t argb)
{
    return (argb >> 8) & 255;
}
inline uint32_t ImgBltBlueOf(uint32_t argb)
{
    return argb & 255;
}

// Luminance of an ARGB pixel: (R 14443 + G 46649 + B 4701) >> 16; the weights
// add up to 65793, so a grey (v, v, v) gives v. Alpha does not take part.
inline uint32_t ImgBltLuminance(uint32_t argb)
{
    return (ImgBltRedOf(argb) * 14443 + ImgBltGreenOf(argb) * 46649 + ImgBltBlueOf(argb) * 4701) >> 16;
}

// The RGB 565 value of an ARGB pixel's colour (Q5, Q6, Q5): the narrowing
// rule of ImgPrec8To5 and ImgPrec8To6, ((v + 1) (2^m - 1) + 128) >> 8,
// computed rather than looked up so that a row of pixels can be converted
// in vector registers (the image tests hold it to the tables).
inline uint32_t ImgBltPack565(uint32_t argb)
{
    const uint32_t r = ((ImgBltRedOf(argb) + 1) * 31 + 128) >> 8;
    const uint32_t g = ((ImgBltGreenOf(argb) + 1) * 63 + 128) >> 8;
    const uint32_t b = ((ImgBltBlueOf(argb) + 1) * 31 + 128) >> 8;
    return (r << 11) | (g << 5) | b;
}

// The "P 8" index of an ARGB pixel: the lookup table's entry for its 565
// colour when alpha is 128 or more, else the transparent entry.
inline uint8_t ImgBltPaletteIndex(uint32_t argb, const ImgPalTable* table)
{
    return table->index[ImgBltAlphaOf(argb) >= 128 ? ImgBltPack565(argb) : IMG_PAL_TRANSPARENT];
}

// "R 32F" intensity as an 8-bit value: the low 8 bits of the floor of f x 255
// (in single precision), the product clamped to 0..4194303 first (NaN gives 0),
// so that no value from a file can reach the range check of the floor.
uint32_t ImgBltIntensityFromFloat(float f);

// ---- Per-format rules ----------------------------------------------------------
//
// ImgBltPixel<F>: kBytes, the pixel size; Expand(pixel bytes, palette) -> ARGB;
// Reduce(pixel bytes, ARGB, palette lookup table) writes one pixel. Only the
// palette format reads the palette or the table.

template <ImgFormat F>
struct ImgBltPixel;

template <>
struct ImgBltPixel<IMG_FORMAT_ARGB_8888> {
    static constexpr uint32_t kBytes = 4;
    static uint32_t Expand(const uint8_t* p, const uint32_t*) { return ImgBltLoad32(p); }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*) { ImgBltStore32(p, c); }
};

template <>
struct ImgBltPixel<IMG_FORMAT_XRGB_8888> {
    static constexpr uint32_t kBytes = 4;
    static uint32_t Expand(const uint8_t* p, const uint32_t*) { return ImgBltLoad32(p) | 0xFF000000u; }
    // The alpha byte is kept in the unused byte.
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*) { ImgBltStore32(p, c); }
};

template <>
struct ImgBltPixel<IMG_FORMAT_ARGB_4444> {
    static constexpr uint32_t kBytes = 2;
    static uint32_t Expand(const uint8_t* p, const uint32_t*)
    {
        const uint32_t x = ImgBltLoad16(p);
        return ImgBltArgb(ImgPrec4To8[x >> 12], ImgPrec4To8[(x >> 8) & 15], ImgPrec4To8[(x >> 4) & 15],
                          ImgPrec4To8[x & 15]);
    }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*)
    {
        ImgBltStore16(p, (ImgPrec8To4[ImgBltAlphaOf(c)] << 12) | (ImgPrec8To4[ImgBltRedOf(c)] << 8) |
                             (ImgPrec8To4[ImgBltGreenOf(c)] << 4) | ImgPrec8To4[ImgBltBlueOf(c)]);
    }
};

template <>
struct ImgBltPixel<IMG_FORMAT_ARGB_1555> {
    static constexpr uint32_t kBytes = 2;
    static uint32_t Expand(const uint8_t* p, const uint32_t*)
    {
        const uint32_t x = ImgBltLoad16(p);
        return ImgBltArgb((x & 0x8000) ? 255 : 0, ImgPrec5To8[(x >> 10) & 31], ImgPrec5To8[(x >> 5) & 31],
                          ImgPrec5To8[x & 31]);
    }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*)
    {
        ImgBltStore16(p, (ImgBltAlphaOf(c) >= 128 ? 0x8000u : 0u) | (ImgPrec8To5[ImgBltRedOf(c)] << 10) |
                             (ImgPrec8To5[ImgBltGreenOf(c)] << 5) | ImgPrec8To5[ImgBltBlueOf(c)]);
    }
};

template <>
struct ImgBltPixel<IMG_FORMAT_RGB_888> {
    static constexpr uint32_t kBytes = 3;
    static uint32_t Expand(const uint8_t* p, const uint32_t*) { return ImgBltArgb(255, p[2], p[1], p[0]); }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*)
    {
        p[0] = static_cast<uint8_t>(ImgBltBlueOf(c));
        p[1] = static_cast<uint8_t>(ImgBltGreenOf(c));
        p[2] = static_cast<uint8_t>(ImgBltRedOf(c));
    }
};

template <>
struct ImgBltPixel<IMG_FORMAT_RGB_565> {
    static constexpr uint32_t kBytes = 2;
    static uint32_t Expand(const uint8_t* p, const uint32_t*)
    {
        const uint32_t x = ImgBltLoad16(p);
        return ImgBltArgb(255, ImgPrec5To8[x >> 11], ImgPrec6To8[(x >> 5) & 63], ImgPrec5To8[x & 31]);
    }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*) { ImgBltStore16(p, ImgBltPack565(c)); }
};

template <>
struct ImgBltPixel<IMG_FORMAT_RGB_555> {
    static constexpr uint32_t kBytes = 2;
    static uint32_t Expand(const uint8_t* p, const uint32_t*)
    {
        const uint32_t x = ImgBltLoad16(p);
        return ImgBltArgb(255, ImgPrec5To8[(x >> 10) & 31], ImgPrec5To8[(x >> 5) & 31], ImgPrec5To8[x & 31]);
    }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*)
    {
        ImgBltStore16(p, (ImgPrec8To5[ImgBltRedOf(c)] << 10) | (ImgPrec8To5[ImgBltGreenOf(c)] << 5) |
                             ImgPrec8To5[ImgBltBlueOf(c)]);
    }
};

template <>
struct ImgBltPixel<IMG_FORMAT_R_32F> {
    static constexpr uint32_t kBytes = 4;
    static uint32_t Expand(const uint8_t* p, const uint32_t*)
    {
        float f;
        std::memcpy(&f, p, 4);
        const uint32_t n = ImgBltIntensityFromFloat(f);
        return ImgBltArgb(255, n, n, n);
    }
    // No converter writes "R 32F" except its own copy.
};

template <>
struct ImgBltPixel<IMG_FORMAT_AL_88> {
    static constexpr uint32_t kBytes = 2;
    static uint32_t Expand(const uint8_t* p, const uint32_t*) { return ImgBltArgb(p[1], p[0], p[0], p[0]); }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*)
    {
        p[0] = static_cast<uint8_t>(ImgBltLuminance(c));
        p[1] = static_cast<uint8_t>(ImgBltAlphaOf(c));
    }
};

template <>
struct ImgBltPixel<IMG_FORMAT_AL_44> {
    static constexpr uint32_t kBytes = 1;
    static uint32_t Expand(const uint8_t* p, const uint32_t*)
    {
        const uint32_t l = ImgPrec4To8[p[0] & 15];
        return ImgBltArgb(ImgPrec4To8[p[0] >> 4], l, l, l);
    }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*)
    {
        p[0] = static_cast<uint8_t>((ImgPrec8To4[ImgBltAlphaOf(c)] << 4) | ImgPrec8To4[ImgBltLuminance(c)]);
    }
};

template <>
struct ImgBltPixel<IMG_FORMAT_AL_8> {
    static constexpr uint32_t kBytes = 1;
    static uint32_t Expand(const uint8_t* p, const uint32_t*) { return p[0] * 0x01010101u; }
    // Alpha is dropped: the one byte reads back as both luminance and alpha.
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*) { p[0] = static_cast<uint8_t>(ImgBltLuminance(c)); }
};

template <>
struct ImgBltPixel<IMG_FORMAT_L_8> {
    static constexpr uint32_t kBytes = 1;
    static uint32_t Expand(const uint8_t* p, const uint32_t*) { return 0xFF000000u | (p[0] * 0x010101u); }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*) { p[0] = static_cast<uint8_t>(ImgBltLuminance(c)); }
};

template <>
struct ImgBltPixel<IMG_FORMAT_A_8> {
    static constexpr uint32_t kBytes = 1;
    static uint32_t Expand(const uint8_t* p, const uint32_t*)
    {
        return (static_cast<uint32_t>(p[0]) << 24) | 0xFFFFFFu;
    }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*) { p[0] = static_cast<uint8_t>(ImgBltAlphaOf(c)); }
};

template <>
struct ImgBltPixel<IMG_FORMAT_P_8> {
    static constexpr uint32_t kBytes = 1;
    static uint32_t Expand(const uint8_t* p, const uint32_t* palette) { return palette[p[0]]; }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable* table) { p[0] = ImgBltPaletteIndex(c, table); }
};

template <>
struct ImgBltPixel<IMG_FORMAT_VU_88> {
    static constexpr uint32_t kBytes = 2;
    // U and V are signed; +128 maps them onto red and green.
    static uint32_t Expand(const uint8_t* p, const uint32_t*)
    {
        return ImgBltArgb(255, (p[0] + 128u) & 255, (p[1] + 128u) & 255, 255);
    }
    static void Reduce(uint8_t* p, uint32_t c, const ImgPalTable*)
    {
        p[0] = static_cast<uint8_t>(ImgBltRedOf(c) ^ 0x80);
        p[1] = static_cast<uint8_t>(ImgBltGreenOf(c) ^ 0x80);
    }
};

// ---- Walks and converter classes ---------------------------------------------

// Converts a level pixel by pixel, rows 0..H-1, pixels 0..W-1: each source
// pixel is expanded by S's rule and written by D's rule. Pitch padding is
// neither read nor written. A "P 8" source palette is copied once per level
// before the first pixel.
template <ImgFormat D, ImgFormat S>
void ImgBltConvertRows(uint8_t* dst, const ImgPalTable* table, uint32_t dstPitch, const uint8_t* src,
                       const uint32_t* srcPalette, uint32_t srcPitch, const ImgSize* size)
{
    using To = ImgBltPixel<D>;
    using From = ImgBltPixel<S>;
    if (size->width == 0 || size->height == 0)
        return;
    uint32_t local[256];
    const uint32_t* palette = nullptr;
    if constexpr (S == IMG_FORMAT_P_8) {
        std::memcpy(local, srcPalette, sizeof local);
        palette = local;
    }
    (void)srcPalette;
    // The sides in locals: the byte stores below could otherwise change them
    // for all the compiler knows, which costs a load per pixel.
    const uint32_t width = size->width;
    const uint32_t height = size->height;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = src;
        uint8_t* d = dst;
        for (uint32_t x = 0; x < width; ++x) {
            To::Reduce(d, From::Expand(s, palette), table);
            s += From::kBytes;
            d += To::kBytes;
        }
        src += srcPitch;
        dst += dstPitch;
    }
}

// Signature of a converter body (the arguments of ImgBltConverter::Convert).
using ImgBltBody = void (*)(uint8_t* dst, const uint32_t* dstPalette, const ImgPalTable* table, uint32_t dstPitch,
                            const uint8_t* src, const uint32_t* srcPalette, uint32_t srcPitch, const ImgSize* size);

// A converter class whose Convert is one body function; each static object of
// it registers one key.
template <ImgBltBody Body>
class ImgBltBodyConverter final : public ImgBltConverter {
public:
    using ImgBltConverter::ImgBltConverter;

    void Convert(uint8_t* dstPixels, const uint32_t* dstPalette, const ImgPalTable* table, uint32_t dstPitch,
                 const uint8_t* srcPixels, const uint32_t* srcPalette, uint32_t srcPitch,
                 const ImgSize* size) const override
    {
        Body(dstPixels, dstPalette, table, dstPitch, srcPixels, srcPalette, srcPitch, size);
    }
};
