// DDS image files. Sizes are worked out in 64 bits; the level count comes
// down to the levels whose bytes the file holds and to the size's full chain,
// so no reader fills a level from outside the data.

#include "Engine/Img/ImgDds.h"

#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMem.h"

namespace {

constexpr uint32_t kFileBytes = 128;   // magic and the 124-byte header
constexpr uint32_t kFlagCaps = 1, kFlagHeight = 2, kFlagWidth = 4, kFlagPitch = 8, kFlagPixelFormat = 0x1000;
// Pitch and linear size share the header field at offset 20; the flag tells which of the two it
// holds.
constexpr uint32_t kFlagMipCount = 0x20000, kFlagLinearSize = 0x80000;
constexpr uint32_t kPfAlphaPixels = 1, kPfAlphaOnly = 2, kPfFourCc = 4, kPfRgb = 0x40, kPfLuminance = 0x20000,
                   kPfBump = 0x80000;
constexpr uint32_t kCapsComplex = 8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
// kCaps2AllFaces is six bits, one per cube face, 0x400 to 0x8000.
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;
// The order must follow the format enumeration from IMG_FORMAT_DXT1 on: DdsFormat adds the index
// to that value and ImgDdsSave subtracts it again.
constexpr char kCodes[][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

// Little-endian read that needs no alignment. The top byte is cast first because shifting it as an
// int could run into the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The pixel format of the header's pixel-format block, or IMG_FORMAT_NONE.
ImgFormat DdsFormat(const uint8_t* h)
{
    const uint32_t flags = U32(h + 80);
    if (flags & kPfFourCc) {
        for (uint32_t i = 0; i < 8; ++i) {
            if (std::memcmp(h + 84, kCodes[i], 4) == 0)
                return static_cast<ImgFormat>(IMG_FORMAT_DXT1 + i);
        }
        return IMG_FORMAT_NONE;
    }
    if (flags & kPfBump) {
        const bool vu = U32(h + 88) == 16 && U32(h + 92) == 0xFF && U32(h + 96) == 0xFF00;
        return vu ? IMG_FORMAT_VU_88 : IMG_FORMAT_NONE;
    }
    // The header stores red, green, blue from offset 92, while the mask structure starts with
    // blue, hence the reversed offsets.
    ImgChannelMasks masks = {U32(h + 100), U32(h + 96), U32(h + 92), 0};
    if (flags & (kPfAlphaOnly | kPfLuminance)) {
        // A luminance format is looked up with its mask in red alone, and an alpha-only format
        // with no colour mask, so whatever the header holds in the unused fields cannot spoil the
        // match.
        masks.blue = masks.green = 0;
        if (flags & kPfAlphaOnly)
            masks.red = 0;
    }
    if (flags & (kPfAlphaPixels | kPfAlphaOnly))
        masks.alpha = U32(h + 104);
    const uint32_t luminance = (flags & kPfLuminance) ? 1 : 0;
    const ImgFormat found = ImgFmtFindByMasks(&masks, luminance);
    // Formats of one mask set differ by their pixel size (XRGB 8888 and
    // RGB 888): the header's bit count picks the one whose size it states.
    const uint32_t bits = U32(h + 88);
    if (found == IMG_FORMAT_NONE || ImgFmtGetBitsPerPixel(found) == bits)
        return found;
    const uint32_t wanted = luminance ? IMG_FMT_LUM_FIELDS : IMG_FMT_RGB_FIELDS;
    // If the lookup gave the 32-bit XRGB 8888 but the header states 24 bits, this search finds RGB
    // 888, which has the same masks. The first match in enumeration order wins.
    for (uint32_t f = 0; f < IMG_FORMAT_COUNT; ++f) {
        const ImgFormat other = static_cast<ImgFormat>(f);
        ImgChannelMasks own;
        ImgFmtGetMasks(&own, other);
        if ((ImgFmtGetFlags(other) & wanted) && ImgFmtGetBitsPerPixel(other) == bits && own.blue == masks.blue &&
            own.green == masks.green && own.red == masks.red && own.alpha == masks.alpha)
            return other;
    }
    return found;
}

} // namespace

// Counts a single surface; for a cube map the callers multiply by six.
uint64_t ImgDdsGetDataSize(ImgFormat format, const ImgSize* size, uint32_t levelCount)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < levelCount; ++i)
        total += ImgCalcLevelBytes(format, size, i);
    return total;
}

// Checks run from the fixed header fields to the format, then the size, then the data length. The
// outputs are written only once everything has passed, so a refused file leaves them untouched.
bool ImgDdsGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount,
                   uint32_t* kind)
{
    if (bytes < kFileBytes || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    const uint32_t headerBytes = U32(data + 4), flags = U32(data + 8), mipCount = U32(data + 28);
    // The stated header size also fixes where the pixels start, at 4 plus this value, here and in
    // both loaders.
    if (headerBytes != 120 && headerBytes < 124)
        return false;
    const uint32_t required = kFlagHeight | kFlagWidth | kFlagPixelFormat;
    if ((flags & required) != required || ((flags & kFlagMipCount) && mipCount == 0) || U32(data + 76) != 32)
        return false;
    // The four-character code must be present exactly when its flag is set; a code without the
    // flag is refused as well.
    if (((U32(data + 80) & kPfFourCc) != 0) != (U32(data + 84) != 0))
        return false;
    const uint32_t caps2 = U32(data + 112);
    uint32_t k = IMG_DDS_PLAIN;
    if (caps2 & kCaps2Cube) {
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
            return false;
        k = IMG_DDS_CUBE;
    } else if (caps2 & kCaps2Volume) {
        k = IMG_DDS_VOLUME;
    }
    const ImgFormat f = DdsFormat(data);
    const ImgSize s = {U32(data + 16), U32(data + 12)};
    // The size is checked for one level first, because the level count is not known yet and
    // ImgCalcLevelCount below asserts on a zero width or height.
    if (f == IMG_FORMAT_NONE || !ImgMemCheckSize(f, &s, 1, false))
        return false;
    // Bytes after the header, or 0 when the stated header size reaches the end of the data or
    // beyond. The comparison is in 64 bits so that a huge header size cannot wrap round.
    const uint64_t available = bytes - (4 + static_cast<uint64_t>(headerBytes) < bytes ? 4 + headerBytes : bytes);
    const uint32_t chain = ImgCalcLevelCount(&s);
    uint32_t n = (flags & kFlagMipCount) ? mipCount : 1;
    if (n > chain)
        n = chain;   // as many levels fit as before the cut: the fit only gets easier with fewer
    // Drops the smallest levels until the rest fit: a file that declares three levels but holds
    // the bytes of two is accepted with two. If not even level 0 fits, n reaches 0 and the file is
    // refused.
    while (n > 0 && ImgDdsGetDataSize(f, &s, n) > available)
        --n;
    if (n == 0)
        return false;
    // The count above was fitted to one face. A cube whose six faces do not fit with that count is
    // refused, not cut down further.
    if (k == IMG_DDS_CUBE && (ImgDdsGetDataSize(f, &s, n) * 6 > available || !ImgMemCheckSizeCube(f, &s, n)))
        return false;
    if (!ImgMemCheckSize(f, &s, n, false))
        return false;
    *format = f;
    *size = s;
    *levelCount = n;
    if (kind)
        *kind = k;
    return true;
}

namespace {

// Copies levelCount levels stored one after the other from src.
void CopyLevels(const uint8_t* src, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels)
{
    for (uint32_t i = 0; i < levelCount; ++i) {
        const uint64_t n = ImgCalcLevelBytes(format, size, i);
        // The source has no length of its own here, so callers must have made sure that all the
        // levels lie within the data.
        std::memcpy(levels[i], src, n);
        src += n;
    }
}

} // namespace

void ImgDdsLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette)
{
    ED_ASSERT(palette == nullptr);
    // Added in 64 bits, as the header size comes from the file and could wrap a 32-bit sum.
    const uint64_t start = 4 + static_cast<uint64_t>(U32(data + 4));
    ED_ASSERT(start + ImgDdsGetDataSize(format, size, levelCount) <= bytes);
    CopyLevels(data + start, format, size, levelCount, levels);
}

void ImgDdsLoadCube(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                    uint8_t** const* faces)
{
    const uint64_t face = ImgDdsGetDataSize(format, size, levelCount);
    const uint64_t start = 4 + static_cast<uint64_t>(U32(data + 4));
    ED_ASSERT_MSG(start + 6 * face <= bytes, "DDS cube faces past the data");
    // Each face is stored with its whole mip chain before the next face begins, so the step
    // between faces is the size of a full chain.
    for (uint32_t f = 0; f < 6; ++f)
        CopyLevels(data + start + f * face, format, size, levelCount, faces[f]);
}

// Builds header and pixels in a local buffer and appends them to out at the end, so the refusals
// below leave out unchanged.
bool ImgDdsSave(const uint8_t* const* levels, const uint32_t*, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out)
{
    const uint32_t fmtFlags = ImgFmtGetFlags(format);
    if ((fmtFlags & IMG_FMT_PALETTE) || levelCount == 0)
        return false;
    // Zero-filled, so header fields not set below read as 0. For uncompressed formats that
    // includes the four-character code, which ImgDdsGetInfo requires to be 0 without its flag.
    std::vector<uint8_t> file(kFileBytes, 0);
    uint8_t* h = file.data();
    std::memcpy(h, "DDS ", 4);
    Put32(h + 4, 124);
    Put32(h + 12, size->height);
    Put32(h + 16, size->width);
    Put32(h + 76, 32);
    uint32_t flags, caps = kCapsTexture;
    const uint32_t bits = ImgFmtGetBitsPerPixel(format);
    if (fmtFlags & IMG_FMT_BLOCK) {
        flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat | kFlagLinearSize;
        Put32(h + 20, static_cast<uint32_t>(ImgCalcLevelBytes(format, size, 0)));
        Put32(h + 80, kPfFourCc);
        std::memcpy(h + 84, kCodes[format - IMG_FORMAT_DXT1], 4);
    } else {
        flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPitch | kFlagPixelFormat;
        Put32(h + 20, size->width * bits / 8);
        ImgChannelMasks m;
        ImgFmtGetMasks(&m, format);
        uint32_t pf;
        // Bump and alpha-only formats get one flag alone; the others combine colour, luminance and
        // alpha flags. DdsFormat tests bump first and reads the alpha mask for either alpha flag,
        // so it takes these apart again.
        if (fmtFlags & IMG_FMT_BUMP)
            pf = kPfBump;
        else if ((fmtFlags & IMG_FMT_ALPHA) && !(fmtFlags & (IMG_FMT_COLOR | IMG_FMT_INTENSITY)))
            pf = kPfAlphaOnly;
        else
            pf = ((fmtFlags & IMG_FMT_COLOR) ? kPfRgb : 0) | ((fmtFlags & IMG_FMT_INTENSITY) ? kPfLuminance : 0) |
                 ((fmtFlags & IMG_FMT_ALPHA) ? kPfAlphaPixels : 0);
        Put32(h + 80, pf);
        Put32(h + 88, bits);
        Put32(h + 92, m.red);
        Put32(h + 96, m.green);
        Put32(h + 100, m.blue);
        Put32(h + 104, m.alpha);
    }
    // A single level leaves the count and its flag out, which ImgDdsGetInfo reads as one level.
    if (levelCount > 1) {
        Put32(h + 28, levelCount);
        flags |= kFlagMipCount;
        caps |= kCapsComplex | kCapsMipMap;
    }
    // Written last because the mip branch may still add bits, but before the inserts below:
    // growing the vector can move its storage and leave h dangling.
    Put32(h + 8, flags);
    Put32(h + 108, caps);
    for (uint32_t i = 0; i < levelCount; ++i) {
        const uint64_t n = ImgCalcLevelBytes(format, size, i);
        // Levels follow each other without padding, largest first, the layout CopyLevels walks
        // through.
        file.insert(file.end(), levels[i], levels[i] + n);
    }
    ArrayAppend(out, 1, file.data(), static_cast<uint32_t>(file.size()));
    return true;
}
