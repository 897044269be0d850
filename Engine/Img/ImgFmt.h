// Pixel formats: the closed set of 23 formats every image in memory is
// described by, with one constant table of their properties (bits per pixel,
// channel bit fields, block and palette flags, display name), and the
// conversion of one pixel value between two channel-field formats.
//
// Every accessor asserts that the format is below IMG_FORMAT_COUNT.
#pragma once

#include <cstdint>

enum ImgFormat : uint32_t {
    IMG_FORMAT_ARGB_8888 = 0,
    IMG_FORMAT_XRGB_8888 = 1,
    IMG_FORMAT_ARGB_4444 = 2,
    IMG_FORMAT_ARGB_1555 = 3,
    IMG_FORMAT_RGB_888 = 4,
    IMG_FORMAT_RGB_565 = 5,
    IMG_FORMAT_RGB_555 = 6,
    IMG_FORMAT_R_32F = 7,
    IMG_FORMAT_AL_88 = 8,
    IMG_FORMAT_AL_44 = 9,
    IMG_FORMAT_AL_8 = 10,
    IMG_FORMAT_L_8 = 11,
    IMG_FORMAT_A_8 = 12,
    IMG_FORMAT_P_8 = 13,
    IMG_FORMAT_VU_88 = 14,
    IMG_FORMAT_DXT1 = 15,
    IMG_FORMAT_DXT2 = 16,
    IMG_FORMAT_DXT3 = 17,
    IMG_FORMAT_DXT4 = 18,
    IMG_FORMAT_DXT5 = 19,
    IMG_FORMAT_DXTA = 20,
    IMG_FORMAT_DXTL = 21,
    IMG_FORMAT_DXTN = 22,
    IMG_FORMAT_COUNT = 23,
    IMG_FORMAT_NONE = 23,   // no format: what ImgFmtFindByMasks gives when nothing matches
};

// Format flags (ImgFmtGetFlags).
enum : uint32_t {
    IMG_FMT_BLOCK = 0x1,           // stored as 4x4 pixel blocks
    IMG_FMT_RGB_FIELDS = 0x2,      // colour and/or alpha are bit fields of one pixel word
    IMG_FMT_LUM_FIELDS = 0x4,      // luminance (and alpha) are bit fields of one pixel word
    IMG_FMT_PALETTE = 0x8,         // 8-bit indices into a 256-entry palette
    IMG_FMT_COLOR = 0x10,          // carries colour
    IMG_FMT_ALPHA = 0x20,          // carries alpha
    IMG_FMT_ALPHA_1BIT = 0x40,     // alpha is only opaque or transparent
    IMG_FMT_ALPHA_SMOOTH = 0x80,   // alpha has more than two levels
    IMG_FMT_INTENSITY = 0x100,     // one intensity channel
    IMG_FMT_NORMAL_MAP = 0x200,    // block format holding a normal map
    IMG_FMT_BUMP = 0x400,          // two signed bump offsets
};

// Width and height in pixels; level i measures max(width >> i, 1) by
// max(height >> i, 1).
struct ImgSize {
    uint32_t width;
    uint32_t height;
};

// Bit masks of the channels of one pixel word, as a bitmap or DDS header
// holds them.
struct ImgChannelMasks {
    uint32_t blue;
    uint32_t green;
    uint32_t red;
    uint32_t alpha;
};

// The format's IMG_FMT_* flags.
uint32_t ImgFmtGetFlags(ImgFormat format);
// Bits per pixel (for block formats the average over a block: 4 or 8).
uint32_t ImgFmtGetBitsPerPixel(ImgFormat format);
// The alpha depth column (what the TGA writer stores; not derived from the masks).
uint32_t ImgFmtGetAlphaBits(ImgFormat format);
// Sets out to 4x4 for block formats, else 1x1; returns out.
ImgSize* ImgFmtGetBlockSize(ImgSize* out, ImgFormat format);
// The display name ("ARGB 8888", ...), a constant wide string.
const char16_t* ImgFmtGetName(ImgFormat format);
// Sets out to the four channel masks of the format's pixel word (all zero for
// "R 32F", "P 8" and block formats); returns out.
ImgChannelMasks* ImgFmtGetMasks(ImgChannelMasks* out, ImgFormat format);
// The first channel-field format (luminance ones when luminance is non-zero,
// colour ones otherwise) whose masks equal the given ones, else IMG_FORMAT_NONE.
ImgFormat ImgFmtFindByMasks(const ImgChannelMasks* masks, uint32_t luminance);
// One pixel value converted between two channel-field formats (asserts that
// both carry IMG_FMT_RGB_FIELDS or IMG_FMT_LUM_FIELDS).
uint32_t ImgFmtConvertPixel(ImgFormat dst, ImgFormat src, uint32_t pixel);

