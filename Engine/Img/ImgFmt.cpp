// Pixel formats: the constant format table and its accessors, the masks of
// the channel-field formats and single-pixel conversion between them.

#include "Engine/Img/ImgFmt.h"

#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgPrec.h"

namespace {

// Channel order of the width records and of ImgChannelMasks.
enum : uint32_t { CH_BLUE = 0, CH_GREEN = 1, CH_RED = 2, CH_ALPHA = 3 };

// One row of the format table. The widths are listed from the lowest bit of the pixel word
// upwards, so their order alone fixes where each channel sits. They need not agree with alphaBits:
// "AL 8" has 8 alpha bits but an alpha width of 0, and the block formats have no widths at all.
struct FormatInfo {
    const char16_t* name;
    uint32_t bitsPerPixel;
    uint32_t alphaBits;
    uint8_t widths[4];   // blue, green, red, alpha
    uint32_t flags;
};

// Indexed directly by the ImgFormat value, so the rows must stay in the order of the enum. A row
// left out would still compile and leave a zeroed entry with a null name at the end.
constexpr FormatInfo kFormats[IMG_FORMAT_COUNT] = {
    {u"ARGB 8888", 32, 8, {8, 8, 8, 8}, 0xB2},
    {u"XRGB 8888", 32, 8, {8, 8, 8, 0}, 0x12},
    {u"ARGB 4444", 16, 4, {4, 4, 4, 4}, 0xB2},
    {u"ARGB 1555", 16, 1, {5, 5, 5, 1}, 0x72},
    {u"RGB 888", 24, 0, {8, 8, 8, 0}, 0x12},
    {u"RGB 565", 16, 0, {5, 6, 5, 0}, 0x12},
    {u"RGB 555", 16, 0, {5, 5, 5, 0}, 0x12},
    {u"R 32F", 32, 0, {0, 0, 32, 0}, 0x100},
    {u"AL 88", 16, 8, {0, 0, 8, 8}, 0x1A4},
    {u"AL 44", 8, 4, {0, 0, 4, 4}, 0x1A4},
    {u"AL 8", 8, 8, {0, 0, 8, 0}, 0x1A4},
    {u"L 8", 8, 0, {0, 0, 8, 0}, 0x104},
    {u"A 8", 8, 8, {0, 0, 0, 8}, 0xA2},
    {u"P 8", 8, 1, {0, 0, 0, 0}, 0x78},
    {u"VU 88", 16, 0, {0, 0, 0, 0}, 0x400},
    {u"DXT1", 4, 1, {0, 0, 0, 0}, 0x71},
    {u"DXT2", 8, 4, {0, 0, 0, 0}, 0xB1},
    {u"DXT3", 8, 4, {0, 0, 0, 0}, 0xB1},
    {u"DXT4", 8, 4, {0, 0, 0, 0}, 0xB1},
    {u"DXT5", 8, 4, {0, 0, 0, 0}, 0xB1},
    {u"DXTA", 4, 4, {0, 0, 0, 0}, 0xA1},
    {u"DXTL", 8, 0, {0, 0, 0, 0}, 0x11},
    {u"DXTN", 8, 0, {0, 0, 0, 0}, 0x201},
};

// Formats whose pixel can be taken apart by the width record. "R 32F" carries neither flag, which
// keeps its width of 32 out of the shifts in ImgFmtConvertPixel.
constexpr uint32_t kFieldFlags = IMG_FMT_RGB_FIELDS | IMG_FMT_LUM_FIELDS;

const FormatInfo& Info(ImgFormat format)
{
    ED_ASSERT(format < IMG_FORMAT_COUNT);
    return kFormats[format];
}

// Bit offset of a channel: the sum of the widths before it.
uint32_t ChannelShift(const FormatInfo& info, uint32_t channel)
{
    uint32_t shift = 0;
    // For "RGB 565" red starts at bit 5 + 6 = 11.
    for (uint32_t c = 0; c < channel; ++c)
        shift += info.widths[c];
    return shift;
}

// A channel of width 1, 4, 5, 6 or 8 widened to 8 bits; width 0 reads as 255.
uint32_t WidenTo8(uint32_t value, uint32_t width)
{
    switch (width) {
    // A missing alpha thus becomes opaque, and the missing colours of "A 8" become white.
    case 0:
        return 255;
    case 1:
        return value ? 255 : 0;
    case 4:
        // The value indexes a table, so the caller must already have masked it to the channel's
        // width.
        return ImgPrec4To8[value];
    case 5:
        return ImgPrec5To8[value];
    case 6:
        return ImgPrec6To8[value];
    default:
        return value;
    }
}

// An 8-bit channel narrowed to width 0, 1, 4, 5, 6 or 8.
uint32_t NarrowFrom8(uint32_t value, uint32_t width)
{
    switch (width) {
    case 0:
        return 0;
    case 1:
        // The cut is at the middle of the range: 127 gives 0, 128 gives 1.
        return value >= 128 ? 1 : 0;
    case 4:
        return ImgPrec8To4[value];
    case 5:
        return ImgPrec8To5[value];
    case 6:
        return ImgPrec8To6[value];
    default:
        return value;
    }
}

}  // namespace

uint32_t ImgFmtGetFlags(ImgFormat format)
{
    return Info(format).flags;
}

uint32_t ImgFmtGetBitsPerPixel(ImgFormat format)
{
    return Info(format).bitsPerPixel;
}

uint32_t ImgFmtGetAlphaBits(ImgFormat format)
{
    return Info(format).alphaBits;
}

ImgSize* ImgFmtGetBlockSize(ImgSize* out, ImgFormat format)
{
    ED_ASSERT(out);
    const uint32_t side = (Info(format).flags & IMG_FMT_BLOCK) ? 4 : 1;
    out->width = side;
    out->height = side;
    return out;
}

const char16_t* ImgFmtGetName(ImgFormat format)
{
    return Info(format).name;
}

ImgChannelMasks* ImgFmtGetMasks(ImgChannelMasks* out, ImgFormat format)
{
    ED_ASSERT(out);
    const FormatInfo& info = Info(format);
    // The width record has no alpha for this format, so the loop below would give it the same
    // masks as "L 8" and ImgFmtFindByMasks could not tell the two apart.
    if (format == IMG_FORMAT_AL_8) {
        // The one byte is both luminance and alpha.
        *out = {0, 0, 0xFF, 0xFF};
        return out;
    }
    // All its widths are 0, so the two bytes are given here: the low one as red, the high one as
    // green.
    if (format == IMG_FORMAT_VU_88) {
        *out = {0, 0xFF00, 0xFF, 0};
        return out;
    }
    uint32_t masks[4];
    uint32_t shift = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        // In 32 bits with shift counts modulo 32: the width 32 of "R 32F"
        // gives the mask 0.
        const uint32_t width = info.widths[c];
        // Green of "RGB 565" has width 6 and shift 5: (64 - 1) << 5 = 0x7E0.
        masks[c] = ((1u << (width & 31)) - 1) << (shift & 31);
        shift += width;
    }
    *out = {masks[CH_BLUE], masks[CH_GREEN], masks[CH_RED], masks[CH_ALPHA]};
    return out;
}

ImgFormat ImgFmtFindByMasks(const ImgChannelMasks* masks, uint32_t luminance)
{
    ED_ASSERT(masks);
    const uint32_t wanted = luminance ? IMG_FMT_LUM_FIELDS : IMG_FMT_RGB_FIELDS;
    for (uint32_t f = 0; f < IMG_FORMAT_COUNT; ++f) {
        const ImgFormat format = static_cast<ImgFormat>(f);
        if (!(kFormats[f].flags & wanted))
            continue;
        ImgChannelMasks own;
        ImgFmtGetMasks(&own, format);
        // The first match in table order wins. "XRGB 8888" and "RGB 888" have equal masks, so
        // those masks give "XRGB 8888"; a caller that needs the 24-bit format must also look at
        // the pixel size.
        if (own.blue == masks->blue && own.green == masks->green && own.red == masks->red &&
            own.alpha == masks->alpha)
            return format;
    }
    // Equal to IMG_FORMAT_COUNT, so the accessors assert on it; test the result before passing it
    // on.
    return IMG_FORMAT_NONE;
}

// Goes through four 8-bit channels as the common middle form. "XRGB 8888" 0x00FF0000 to "AL 88":
// red 255 and the others 0 average to 85, the missing alpha reads as 255, and the result is
// 0xFF55.
uint32_t ImgFmtConvertPixel(ImgFormat dst, ImgFormat src, uint32_t pixel)
{
    const FormatInfo& to = Info(dst);
    const FormatInfo& from = Info(src);
    ED_ASSERT(to.flags & kFieldFlags);
    ED_ASSERT(from.flags & kFieldFlags);

    uint32_t channels[4];
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t width = from.widths[c];
        const uint32_t field = width ? (pixel >> ChannelShift(from, c)) & ((1u << width) - 1) : 0;
        channels[c] = WidenTo8(field, width);
    }
    // Without this the alpha would stay at the 255 that a width of 0 widens to.
    if (src == IMG_FORMAT_AL_8)
        channels[CH_ALPHA] = channels[CH_RED];

    const bool fromLum = (from.flags & IMG_FMT_LUM_FIELDS) != 0;
    const bool toLum = (to.flags & IMG_FMT_LUM_FIELDS) != 0;
    // Luminance is kept in the red slot, so it is spread to the other two colours.
    if (fromLum && !toLum) {
        channels[CH_GREEN] = channels[CH_RED];
        channels[CH_BLUE] = channels[CH_RED];
    } else if (toLum && !fromLum) {
        // A plain mean, rounded down, with equal weight for each colour.
        const uint32_t grey = (channels[CH_RED] + channels[CH_GREEN] + channels[CH_BLUE]) / 3;
        channels[CH_RED] = grey;
        channels[CH_GREEN] = grey;
        channels[CH_BLUE] = grey;
    }

    uint32_t result = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t width = to.widths[c];
        // Channels the target lacks are dropped, and bits outside its fields stay 0, such as the
        // top byte of "XRGB 8888".
        if (width)
            result |= NarrowFrom8(channels[c], width) << ChannelShift(to, c);
    }
    return result;
}
