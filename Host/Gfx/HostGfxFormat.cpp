// The Direct3D → OpenGL format table, layout arithmetic and the CPU
// decoder (see HostGfxFormat.h).
//
// Packed 16-bit formats upload with GL's packed types, whose bit order is
// Direct3D's: for A1R5G5B5, BGRA with UNSIGNED_SHORT_1_5_5_5_REV puts blue
// in bits 0-4 and alpha in bit 15. Formats with fewer channels than RGBA
// read the missing ones through texture swizzles. V8U8 is RG8_SNORM, whose
// conversion max(b / 127, −1) is the one Direct3D 10 fixed for bump maps.
#include "Host/Gfx/HostGfxFormat.h"

#include "Host/Gfx/HostD3dTypes.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace {

// The swizzle letters name what a sampler returns in r, g, b and a, in that order. Z and O are the
// constants zero and one, so {Z, Z, Z, R} makes a one-channel texture read as black with its value
// in alpha.
constexpr int32_t R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, Z = GL_ZERO, O = GL_ONE;

// Direct3D format, texel bytes, block bytes, GL internal, format, type,
// swizzle, render target, depth, alpha, converted.
const HostGfxFormatInfo kFormats[] = {
    {HOST_D3DFMT_A8R8G8B8, 4, 0, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}, true, false, true, false},
    {HOST_D3DFMT_X8R8G8B8, 4, 0, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, O}, true, false, false, false},
    {HOST_D3DFMT_R8G8B8, 3, 0, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, O}, false, false, false, true},
    {HOST_D3DFMT_R5G6B5, 2, 0, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, O}, true, false, false, false},
    {HOST_D3DFMT_X1R5G5B5, 2, 0, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, O}, true, false, false,
     false},
    {HOST_D3DFMT_A1R5G5B5, 2, 0, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, true, false, true,
     false},
    {HOST_D3DFMT_A4R4G4B4, 2, 0, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, true, false, true,
     false},
    {HOST_D3DFMT_X4R4G4B4, 2, 0, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, O}, false, false, false,
     false},
    {HOST_D3DFMT_A8, 1, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Z, Z, Z, R}, false, false, true, false},
    {HOST_D3DFMT_L8, 1, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, O}, false, false, false, false},
    {HOST_D3DFMT_A8L8, 2, 0, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false, false, true, false},
    {HOST_D3DFMT_A4L4, 1, 0, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false, false, true, true},
    {HOST_D3DFMT_V8U8, 2, 0, GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, O, O}, false, false, false, false},
    {HOST_D3DFMT_R32F, 4, 0, GL_R32F, GL_RED, GL_FLOAT, {R, O, O, O}, false, false, false, false},
    {HOST_D3DFMT_DXT1, 0, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, false, false, true, false},
    {HOST_D3DFMT_DXT2, 0, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, false, false, true, false},
    {HOST_D3DFMT_DXT3, 0, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, false, false, true, false},
    {HOST_D3DFMT_DXT4, 0, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, false, false, true, false},
    {HOST_D3DFMT_DXT5, 0, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, false, false, true, false},
    {HOST_D3DFMT_D16, 2, 0, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, G, B, A}, false, true,
     false, false},
    {HOST_D3DFMT_D24S8, 4, 0, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}, false, true,
     false, false},
    // The float test target: never offered to callers of CheckDeviceFormat.
    {HOST_D3DFMT_A32B32G32R32F, 16, 0, GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}, true, false, true, false},
};

// Block formats carry texelBytes 0 and a non-zero blockBytes in the table, so the layout functions
// have to branch on this before they multiply by texelBytes.
bool IsDxt(const HostGfxFormatInfo* info)
{
    return info->blockBytes != 0;
}

uint16_t Read16(const uint8_t* p)
{
    // Built from single bytes, low byte first, so the result depends neither on the alignment of p
    // nor on the byte order of the host.
    return uint16_t(p[0] | p[1] << 8);
}

float Unorm(uint32_t v, uint32_t bits)
{
    // Divides by the largest value the field can hold, so a full field gives exactly 1: five bits
    // holding 31 become 31 / 31. The shift needs bits below 32.
    return float(v) / float((1u << bits) - 1);
}

float Snorm8(uint8_t b)
{
    // Without the clamp, byte 0x80 would give -128 / 127, just below -1; with it, 0x80 and 0x81
    // both decode to -1.
    return std::max(float(int8_t(b)) / 127.0f, -1.0f);
}

// The 16 texels of a DXT block as RGBA bytes, row by row. `sampler`: the
// interpolation of Mesa's software sampler (8-bit weights: the colour
// thirds at 85 and 170 / 256, the three-colour half rounded up, the alpha
// sevenths and fifths at k·255/7 and k·255/5 truncated, each step
// a + ((b - a)·w >> 8)) instead of the exact fractions truncated.
void DecodeBlock(uint32_t format, const uint8_t* block, uint8_t out[16][4], bool sampler = false)
{
    // The shift rounds towards minus infinity, so the result depends on the order of the ends:
    // from 0 to 255 at weight 85 it gives 84, from 255 to 0 it gives 170.
    const auto lerp = [](int32_t a, int32_t b, int32_t w) { return a + (((b - a) * w) >> 8); };
    // A DXT1 block is just its 8 colour bytes; in the 16-byte formats 8 bytes of alpha come first.
    const uint8_t* colour = format == HOST_D3DFMT_DXT1 ? block : block + 8;
    const uint16_t c0 = Read16(colour);
    const uint16_t c1 = Read16(colour + 2);
    int32_t palette[4][4];
    const auto expand = [](uint16_t c, int32_t* p) {
        const int32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
        // Repeating the top bits in the low ones stretches the field over the whole byte range: 31
        // becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
        p[0] = r << 3 | r >> 2;
        p[1] = g << 2 | g >> 4;
        p[2] = b << 3 | b >> 2;
        p[3] = 255;
    };
    expand(c0, palette[0]);
    expand(c1, palette[1]);
    // DXT2-5 colour blocks are always four-colour blocks.
    const bool fourColour = format != HOST_D3DFMT_DXT1 || c0 > c1;
    for (int i = 0; i < 3; ++i) {
        const int32_t a = palette[0][i], b = palette[1][i];
        if (fourColour) {
            palette[2][i] = sampler ? lerp(a, b, 85) : (2 * a + b) / 3;
            palette[3][i] = sampler ? lerp(a, b, 170) : (a + 2 * b) / 3;
        } else {
            palette[2][i] = sampler ? (a + b + 1) >> 1 : (a + b) / 2;
            // In a three-colour block entry 3 is transparent black: its colour is cleared here and
            // its alpha below. Equal end colours in DXT1 also select this mode.
            palette[3][i] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = fourColour ? 255 : 0;
    // Two bits per texel, the first texel in the lowest bits. The casts come before the shifts so
    // that the top byte cannot run into the sign bit of an int.
    const uint32_t indices = uint32_t(colour[4]) | uint32_t(colour[5]) << 8 | uint32_t(colour[6]) << 16 |
                             uint32_t(colour[7]) << 24;
    for (int t = 0; t < 16; ++t)
        for (int i = 0; i < 4; ++i)
            out[t][i] = uint8_t(palette[indices >> (2 * t) & 3][i]);
    // Explicit alpha is four bits per texel, low nibble first; times 17 maps 15 to 255. It
    // replaces the palette alpha written above, and the colours stay as stored, with no division
    // by alpha for DXT2 or DXT4.
    if (format == HOST_D3DFMT_DXT2 || format == HOST_D3DFMT_DXT3) {
        for (int t = 0; t < 16; ++t)
            out[t][3] = uint8_t((block[t / 2] >> (4 * (t & 1)) & 15) * 17);
    } else if (format == HOST_D3DFMT_DXT4 || format == HOST_D3DFMT_DXT5) {
        const int32_t a0 = block[0], a1 = block[1];
        int32_t alpha[8] = {a0, a1};
        // The order of the two end values picks the ramp. With a0 = 70 and a1 = 0 there are six
        // steps between them, the first (6 · 70 + 0) / 7 = 60; otherwise there are four steps, and
        // the last two entries are fixed at 0 and 255.
        if (a0 > a1) {
            for (int i = 1; i < 7; ++i)
                alpha[i + 1] = sampler ? lerp(a0, a1, i * 255 / 7) : ((7 - i) * a0 + i * a1) / 7;
        } else {
            for (int i = 1; i < 5; ++i)
                alpha[i + 1] = sampler ? lerp(a0, a1, i * 255 / 5) : ((5 - i) * a0 + i * a1) / 5;
            alpha[6] = 0;
            alpha[7] = 255;
        }
        // The 3-bit indices cross byte borders (texel 5 uses bits 15 to 17), so all six bytes are
        // gathered into one 48-bit value first.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int t = 0; t < 16; ++t)
            out[t][3] = uint8_t(alpha[bits >> (3 * t) & 7]);
    }
}

// Writes one texel as r, g, b, a. Channels the format lacks get the same constants as the swizzle
// in kFormats, so a change to one must be made in the other. An unlisted format gives four zeros.
void DecodeTexel(uint32_t format, const uint8_t* p, float* c)
{
    switch (format) {
    case HOST_D3DFMT_A8R8G8B8:
    case HOST_D3DFMT_X8R8G8B8:
    case HOST_D3DFMT_R8G8B8:
        // The bytes lie in memory as blue, green, red, alpha. p[3] is read for A8R8G8B8 alone,
        // which keeps the three-byte R8G8B8 from reading past its texel.
        c[0] = Unorm(p[2], 8);
        c[1] = Unorm(p[1], 8);
        c[2] = Unorm(p[0], 8);
        c[3] = format == HOST_D3DFMT_A8R8G8B8 ? Unorm(p[3], 8) : 1.0f;
        break;
    case HOST_D3DFMT_R5G6B5: {
        const uint16_t v = Read16(p);
        c[0] = Unorm(v >> 11 & 31, 5);
        c[1] = Unorm(v >> 5 & 63, 6);
        c[2] = Unorm(v & 31, 5);
        c[3] = 1.0f;
        break;
    }
    case HOST_D3DFMT_X1R5G5B5:
    case HOST_D3DFMT_A1R5G5B5: {
        const uint16_t v = Read16(p);
        c[0] = Unorm(v >> 10 & 31, 5);
        c[1] = Unorm(v >> 5 & 31, 5);
        c[2] = Unorm(v & 31, 5);
        // A single bit is already 0 or 1, so it needs no scaling.
        c[3] = format == HOST_D3DFMT_A1R5G5B5 ? float(v >> 15) : 1.0f;
        break;
    }
    case HOST_D3DFMT_A4R4G4B4:
    case HOST_D3DFMT_X4R4G4B4: {
        const uint16_t v = Read16(p);
        c[0] = Unorm(v >> 8 & 15, 4);
        c[1] = Unorm(v >> 4 & 15, 4);
        c[2] = Unorm(v & 15, 4);
        c[3] = format == HOST_D3DFMT_A4R4G4B4 ? Unorm(v >> 12, 4) : 1.0f;
        break;
    }
    case HOST_D3DFMT_A8:
        c[0] = c[1] = c[2] = 0.0f;
        c[3] = Unorm(p[0], 8);
        break;
    case HOST_D3DFMT_L8:
        c[0] = c[1] = c[2] = Unorm(p[0], 8);
        c[3] = 1.0f;
        break;
    case HOST_D3DFMT_A8L8:
        c[0] = c[1] = c[2] = Unorm(p[0], 8);
        c[3] = Unorm(p[1], 8);
        break;
    case HOST_D3DFMT_A4L4:
        c[0] = c[1] = c[2] = Unorm(p[0] & 15, 4);
        c[3] = Unorm(p[0] >> 4, 4);
        break;
    case HOST_D3DFMT_V8U8:
        c[0] = Snorm8(p[0]);
        c[1] = Snorm8(p[1]);
        c[2] = c[3] = 1.0f;
        break;
    case HOST_D3DFMT_R32F:
        // Copied rather than read through a float pointer, as p may be unaligned. The value is not
        // clamped to 0..1.
        std::memcpy(&c[0], p, 4);
        c[1] = c[2] = c[3] = 1.0f;
        break;
    case HOST_D3DFMT_A32B32G32R32F:
        std::memcpy(c, p, 16);
        break;
    default:
        c[0] = c[1] = c[2] = c[3] = 0.0f;
        break;
    }
}

} // namespace

// Returns a pointer into the static table, which the caller must not free, or null when the format
// is not listed.
const HostGfxFormatInfo* HostGfxFormatFind(uint32_t format)
{
    for (const HostGfxFormatInfo& f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

// The count covers the whole table, the float test target included, so a caller that lists formats
// has to leave that one out itself.
const HostGfxFormatInfo* HostGfxFormatTable(uint32_t* count)
{
    *count = uint32_t(sizeof kFormats / sizeof kFormats[0]);
    return kFormats;
}

uint32_t HostGfxFormatGlInternal(const HostGfxFormatInfo* info, bool rgb565)
{
    // Without RGB565 support the texture is stored as RGB8. The entry's upload format and type
    // still apply, since GL converts the packed texels on upload.
    if (info->glInternal == GL_RGB565 && !rgb565)
        return GL_RGB8;
    return info->glInternal;
}

uint32_t HostGfxLevelSize(uint32_t size, uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined, hence the test. The lower bound of 1
    // serves the shorter side: at level 6, a 256 × 16 texture is 4 × 1.
    return level >= 32 ? 1 : std::max(1u, size >> level);
}

uint32_t HostGfxFullLevelCount(uint32_t width, uint32_t height)
{
    // The longer side decides: 256 × 64 has 9 levels, from 256 down to 1. A size of zero still
    // counts as one level.
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1)
        levels++;
    return levels;
}

uint32_t HostGfxFormatPitch(const HostGfxFormatInfo* info, uint32_t width)
{
    // For block formats the pitch is the bytes in one row of blocks, with no further alignment:
    // DXT1 at width 10 takes 3 blocks, 24 bytes. Other formats round up to 16 bytes, so 6 texels
    // of R8G8B8 take 32 rather than 18.
    if (IsDxt(info))
        return (width + 3) / 4 * info->blockBytes;
    return (width * info->texelBytes + 15) & ~15u;
}

uint32_t HostGfxFormatRows(const HostGfxFormatInfo* info, uint32_t height)
{
    // Counts rows in the unit of HostGfxFormatPitch, so the product of the two is the level's
    // size: DXT1 at 10 × 6 is 24 · 2 = 48 bytes.
    return IsDxt(info) ? (height + 3) / 4 : height;
}

uint32_t HostGfxFormatLevelBytes(const HostGfxFormatInfo* info, uint32_t width, uint32_t height)
{
    return HostGfxFormatPitch(info, width) * HostGfxFormatRows(info, height);
}

uint32_t HostGfxFormatOffset(const HostGfxFormatInfo* info, uint32_t pitch, uint32_t x, uint32_t y)
{
    // Any texel inside a block gives the offset of the block's first byte, because the divisions
    // come before the multiplications: DXT1 with pitch 24 at (5, 6) gives 24 + 8 = 32.
    if (IsDxt(info))
        return y / 4 * pitch + x / 4 * info->blockBytes;
    return y * pitch + x * info->texelBytes;
}

bool HostGfxFormatRectValid(const HostGfxFormatInfo* info, uint32_t levelWidth, uint32_t levelHeight, int32_t left,
                            int32_t top, int32_t right, int32_t bottom)
{
    // The signs are tested before the casts, which would turn a negative edge into a huge value.
    // Right and bottom are exclusive, so empty rectangles are rejected.
    if (left < 0 || top < 0 || right <= left || bottom <= top || uint32_t(right) > levelWidth ||
        uint32_t(bottom) > levelHeight)
        return false;
    if (!IsDxt(info))
        return true;
    // A block cannot be written in part, so edges lie on multiples of 4, except where the level
    // itself ends: at width 10, right = 10 is accepted and right = 6 is not.
    const bool rightOk = right % 4 == 0 || uint32_t(right) == levelWidth;
    const bool bottomOk = bottom % 4 == 0 || uint32_t(bottom) == levelHeight;
    return left % 4 == 0 && top % 4 == 0 && rightOk && bottomOk;
}

bool HostGfxFormatDecode(const HostGfxFormatInfo* info, const uint8_t* level, uint32_t pitch, uint32_t x, uint32_t y,
                         uint32_t w, uint32_t h, float* rgba)
{
    // Depth formats are refused before anything is written to rgba.
    if (info->depth)
        return false;
    for (uint32_t j = 0; j < h; ++j) {
        for (uint32_t i = 0; i < w; ++i) {
            float* c = rgba + (size_t(j) * w + i) * 4;
            const uint32_t tx = x + i, ty = y + j;
            if (IsDxt(info)) {
                uint8_t texels[16][4];
                // The whole block is decoded again for each texel, which lets x and y start
                // anywhere; the low two bits of the coordinates then pick the texel.
                DecodeBlock(info->format, level + HostGfxFormatOffset(info, pitch, tx, ty), texels);
                const uint8_t* t = texels[(ty & 3) * 4 + (tx & 3)];
                for (int k = 0; k < 4; ++k)
                    c[k] = Unorm(t[k], 8);
            } else {
                DecodeTexel(info->format, level + HostGfxFormatOffset(info, pitch, tx, ty), c);
            }
        }
    }
    return true;
}

// Takes block formats only and does not check for it. x and y must be multiples of 4, since texels
// are copied from the corner of each block. Unlike HostGfxFormatDecode it uses the sampler's
// interpolation, so the two can differ slightly.
void HostGfxFormatDecodeBlocks(const HostGfxFormatInfo* info, const uint8_t* level, uint32_t pitch, uint32_t x,
                               uint32_t y, uint32_t w, uint32_t h, std::vector<uint8_t>* out)
{
    out->assign(size_t(w) * h * 4, 0);
    for (uint32_t by = 0; by < h; by += 4) {
        for (uint32_t bx = 0; bx < w; bx += 4) {
            uint8_t texels[16][4];
            DecodeBlock(info->format, level + HostGfxFormatOffset(info, pitch, x + bx, y + by), texels, true);
            // Blocks that hang over the right or bottom edge are trimmed: at w = 6 the second
            // block supplies just its first two columns.
            for (uint32_t j = 0; j < 4 && by + j < h; ++j)
                for (uint32_t i = 0; i < 4 && bx + i < w; ++i)
                    std::memcpy(out->data() + ((size_t(by) + j) * w + bx + i) * 4, texels[j * 4 + i], 4);
        }
    }
}

// Packs the rectangle with no padding between rows. A row may therefore have a length that is not
// a multiple of 4, GL's default unpack alignment, which the upload has to allow for.
void HostGfxFormatUploadBytes(const HostGfxFormatInfo* info, const uint8_t* level, uint32_t pitch, uint32_t x,
                              uint32_t y, uint32_t w, uint32_t h, std::vector<uint8_t>* out)
{
    out->clear();
    if (IsDxt(info)) {
        // Partial blocks at the edges are copied whole: 10 × 6 of DXT1 gives 3 · 2 blocks, 48
        // bytes. Each step of r moves down four texel lines, one row of blocks.
        const uint32_t columns = (w + 3) / 4, rows = (h + 3) / 4;
        out->resize(size_t(columns) * rows * info->blockBytes);
        for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(out->data() + size_t(r) * columns * info->blockBytes,
                        level + HostGfxFormatOffset(info, pitch, x, y + 4 * r), size_t(columns) * info->blockBytes);
        return;
    }
    const bool a4l4 = info->format == HOST_D3DFMT_A4L4;
    // The table uploads A4L4 as two-channel bytes, so each source byte becomes two and the output
    // is sized for that.
    const uint32_t outTexel = a4l4 ? 2 : info->texelBytes;
    out->resize(size_t(w) * h * outTexel);
    for (uint32_t j = 0; j < h; ++j) {
        const uint8_t* src = level + HostGfxFormatOffset(info, pitch, x, y + j);
        uint8_t* dst = out->data() + size_t(j) * w * outTexel;
        if (a4l4) {
            // Each nibble widened to a byte (× 17): luminance, then alpha.
            for (uint32_t i = 0; i < w; ++i) {
                dst[2 * i] = uint8_t((src[i] & 15) * 17);
                dst[2 * i + 1] = uint8_t((src[i] >> 4) * 17);
            }
        } else {
            std::memcpy(dst, src, size_t(w) * info->texelBytes);
        }
    }
}
