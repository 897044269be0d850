// FntConv: turning 8-bit text coverage into texture pixels in one pass.
// FontConvert picks a converter by pixel size (1, 2 or 4 bytes) and effect
// bits and runs it over every mip level; a converter writes one destination
// pixel per coverage pixel through a colour table of FntColor, its effect
// choosing per pixel which of the table's ramps is used.
//
// Converters are static objects of classes derived from FntConverter; the
// base constructor registers each under its key before main runs and the
// destructor removes it at exit. The registry is only read afterwards.
#pragma once

#include <cstdint>

#include "Base/rtl/Hash.h"
#include "Engine/Img/ImgFmt.h"

// Effect bits of FontConvert.
enum : uint32_t {
    FNT_EFFECT_BOLD = 0x1,             // smear ink one pixel to the right
    FNT_EFFECT_UNDERLINE_NEXT = 0x2,   // the fonts' own bit; never reaches a converter
    FNT_EFFECT_INVERSE = 0x4,          // coverage 255 - p
    FNT_EFFECT_GLOW = 0x8,             // ramp from the 3 x 3 neighbourhood sum
    FNT_EFFECT_SHADOW = 0x10,          // shadow from the pixel up-left (falls down-right)
    FNT_EFFECT_SHADOW_UP = 0x20,       // shadow from the pixel down-right (falls up-left)
    FNT_EFFECT_SOFT_GLOW = 0x40,       // ramp from the 5 x 5 neighbourhood sum
    FNT_EFFECT_MASK = 0x7d,            // the bits FontConvert passes on
};

// A pixel position in a destination image.
struct FntPos {
    uint32_t x, y;
};

class FntConverter;

// A converter's link in the registry (its hash entry comes first).
struct FntConvNode {
    HashEntry entry;
    FntConverter* converter;
};

// Base class of every glyph converter.
class FntConverter {
public:
    // Registers the converter under (bytesPerPixel, effects); see FntConverterRegister.
    FntConverter(uint32_t bytesPerPixel, uint32_t effects);
    // Unlinks the converter from the registry.
    virtual ~FntConverter();
    FntConverter(const FntConverter&) = delete;
    FntConverter& operator=(const FntConverter&) = delete;

    // Writes size->width x size->height destination pixels from the tightly
    // packed coverage bitmap, through table (FntColorGet); destination is the
    // first pixel, pitch the destination's row length in pixels.
    virtual void ConvertGlyphs(uint8_t* destination, uint32_t pitch, const uint8_t* coverage, const ImgSize* size,
                               const uint32_t* table) const = 0;

    uint32_t bytesPerPixel;
    uint32_t effects;
    FntConvNode node;
};

// The registration of the base constructor: stores the key and links the
// converter under the hash key bytesPerPixel ^ (effects << 2). A key
// registered twice asserts.
void FntConverterRegister(FntConverter* converter, uint32_t bytesPerPixel, uint32_t effects);
// The converter of exactly (bytesPerPixel, effects), or null.
const FntConverter* FntConverterFind(uint32_t bytesPerPixel, uint32_t effects);

// Converts levelCount levels of a coverage bitmap of srcSize (level i
// max(1, size >> i) each way, tightly packed, one address per level in
// srcLevels) into the destination levels at position >> i, whose rows are
// max(1, dstWidth >> i) pixels of bytesPerPixel bytes. effects are masked
// with FNT_EFFECT_MASK; a combination without a converter logs a line and
// falls back to the plain converter. dstWidth must not be below the width.
void FontConvert(uint8_t* const* dstLevels, const FntPos* position, uint32_t dstWidth,
                 const uint8_t* const* srcLevels, const ImgSize* srcSize, uint32_t levelCount, uint32_t effects,
                 const uint32_t* table, uint32_t bytesPerPixel);
