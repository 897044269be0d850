// PSD image files. The content test walks every section and every packed row
// that the reader will use (without output), so the reader stays inside the
// data and writes exactly width bytes per row and channel.

#include "Engine/Img/ImgPsd.h"

#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgMem.h"

namespace {

// Reads and writes PSD images with 8 bits per channel: grey, palette, RGB and RGB with a fourth
// channel. ReadLayout does the checking for both reading functions: ImgPsdGetInfo uses it to
// accept or refuse a file, and ImgPsdLoad calls it again to find the parts. The loader then
// unpacks rows without bounds checks of its own, so its packet rules must match those of
// PackedRowWidth. The file keeps each channel as a separate plane while memory is interleaved, and
// ChannelByte maps one to the other for both directions. Saving writes uncompressed planes.
constexpr uint32_t kHeaderBytes = 26;
constexpr uint32_t kIndexedColorBytes = 768;

uint32_t B16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
uint32_t B32(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
void PutB16(std::vector<uint8_t>* out, uint32_t v)
{
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
}
void PutB32(std::vector<uint8_t>* out, uint32_t v)
{
    PutB16(out, v >> 16);
    PutB16(out, v);
}

// Where the parts of a file lie, as the content test found them.
struct PsdLayout {
    // May exceed used. The row length table covers all of these channels, so its size depends on
    // this count.
    uint32_t channels;       // channels in the file
    uint32_t used;           // channels the image takes
    uint32_t compression;
    uint64_t colorData;      // start of the colour-mode data
    uint32_t colorBytes;
    uint64_t imageData;      // start of the image data (after the compression word)
};

// Skips one length-prefixed section; false when it runs past the data.
bool SkipSection(const uint8_t* data, uint32_t bytes, uint64_t* at, uint32_t* length)
{
    // The position has 64 bits, so a length close to 4 GB cannot wrap it back into the data.
    if (*at + 4 > bytes)
        return false;
    *length = B32(data + *at);
    *at += 4 + static_cast<uint64_t>(*length);
    return *at <= bytes;
}

// Output bytes of one packed row of `packed` bytes; UINT64_MAX when a packet
// runs past the row.
uint64_t PackedRowWidth(const uint8_t* row, uint32_t packed)
{
    uint64_t produced = 0;
    for (uint32_t i = 0; i < packed;) {
        const uint8_t h = row[i++];
        if (h < 128) {
            // Comparing with the bytes left avoids a sum that could overflow; i never exceeds
            // packed here. A header of 2 needs three literal bytes after it.
            if (packed - i < h + 1u)
                return UINT64_MAX;
            produced += h + 1u;
            i += h + 1u;
        } else {
            if (i == packed)
                return UINT64_MAX;
            // One value byte stands for 257 - h pixels: a header of 254 repeats it three times.
            produced += 257u - h;
            ++i;
        }
    }
    return produced;
}

// Reads the header without testing its length, so the caller must have done that. Three
// length-prefixed sections follow the header, and only the first, the colour-mode data, is kept;
// then come the compression word and the image data.
bool ReadLayout(const uint8_t* data, uint32_t bytes, uint32_t used, const ImgSize* size, PsdLayout* out)
{
    uint64_t at = kHeaderBytes;
    uint32_t length;
    out->channels = B16(data + 12);
    out->used = used;
    // Taken before SkipSection moves the position; the 4 skips the section's length word.
    out->colorData = at + 4;
    if (!SkipSection(data, bytes, &at, &out->colorBytes))
        return false;
    if (!SkipSection(data, bytes, &at, &length) || !SkipSection(data, bytes, &at, &length) || at + 2 > bytes)
        return false;
    out->compression = B16(data + at);
    out->imageData = at + 2;
    const uint64_t plane = static_cast<uint64_t>(size->width) * size->height;
    if (out->compression == 0)
        return out->imageData + plane * used <= bytes;
    if (out->compression != 1)
        return false;
    // The table has a 16-bit length for each row of every channel in the file, used or not. With 5
    // channels and 100 rows it takes 1000 bytes, and the packed rows start after that even if only
    // 4 channels are loaded.
    const uint64_t table = out->imageData, rows = static_cast<uint64_t>(out->channels) * size->height;
    uint64_t packed = table + 2 * rows;
    if (packed > bytes)
        return false;
    for (uint64_t r = 0; r < static_cast<uint64_t>(used) * size->height; ++r) {
        const uint32_t rowBytes = B16(data + table + 2 * r);
        // The range test must come first, because PackedRowWidth reads the whole row. The width
        // must match exactly: a longer row would make the loader write past its row, a shorter one
        // would leave pixels unset.
        if (packed + rowBytes > bytes || PackedRowWidth(data + packed, rowBytes) != size->width)
            return false;
        packed += rowBytes;
    }
    return true;
}

uint32_t ChannelByte(uint32_t channel, uint32_t pixelBytes)
{
    // Red, green, blue in the file become bytes 2, 1, 0 of a pixel, and the fourth channel stays
    // at byte 3. One-byte pixels are handled first, since channel 0 would otherwise land at byte
    // 2.
    return pixelBytes == 1 ? 0 : channel >= 3 ? channel : 2 - channel;
}

} // namespace

bool ImgPsdGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount)
{
    if (bytes < kHeaderBytes || data[0] != '8' || data[1] != 'B' || data[2] != 'P' || data[3] != 'S')
        return false;
    if (B16(data + 4) != 1 || B16(data + 22) != 8)
        return false;
    const uint32_t channels = B16(data + 12), mode = B16(data + 24);
    ImgFormat f;
    uint32_t used = 1;
    if (mode == 1 && channels >= 1) {
        f = IMG_FORMAT_L_8;   // further channels have no room in the image: the first is loaded
    } else if (mode == 2 && channels == 1) {
        f = IMG_FORMAT_P_8;
    } else if (mode == 3 && channels == 3) {
        f = IMG_FORMAT_RGB_888;
        used = 3;
    } else if (mode == 3 && channels >= 4) {
        f = IMG_FORMAT_ARGB_8888;
        used = 4;
    } else {
        return false;
    }
    // The header stores the height before the width.
    const ImgSize s = {B32(data + 18), B32(data + 14)};
    PsdLayout layout;
    // The size is tested first, because ReadLayout multiplies the sides and walks all the rows.
    if (!ImgMemCheckSize(f, &s, 1, true) || !ReadLayout(data, bytes, used, &s, &layout))
        return false;
    // The loader reads three full runs of 256 bytes, so any other length is refused for a palette
    // image.
    if (f == IMG_FORMAT_P_8 && layout.colorBytes != kIndexedColorBytes)
        return false;
    *format = f;
    *size = s;
    *levelCount = 1;
    return true;
}

void ImgPsdLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette)
{
    ED_ASSERT(levelCount == 1);
    const uint32_t pixelBytes = ImgFmtGetBitsPerPixel(format) / 8;
    PsdLayout layout;
    // The channel count follows from the pixel size. The assert's argument also fills layout, so
    // ED_ASSERT has to evaluate it in every build.
    ED_ASSERT(ReadLayout(data, bytes, pixelBytes == 3 ? 3 : pixelBytes == 4 ? 4 : 1, size, &layout));
    // The format is not consulted here: a caller that passes a palette for a file without 768
    // bytes of colour data runs into the assert.
    if (palette) {
        ED_ASSERT(layout.colorBytes == kIndexedColorBytes);
        // The palette is stored as 256 reds, then 256 greens, then 256 blues. It has no alpha, so
        // the entries become opaque.
        const uint8_t* c = data + layout.colorData;
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | static_cast<uint32_t>(c[i]) << 16 | c[256 + i] << 8 | c[512 + i];
    }
    const uint32_t width = size->width, height = size->height;
    const uint64_t plane = static_cast<uint64_t>(width) * height;
    // Used for packed files only. The position runs on from one channel to the next and must not
    // be reset, as rows have no stored offsets, only lengths.
    uint64_t packed = layout.imageData + 2ull * layout.channels * height;
    for (uint32_t c = 0; c < layout.used; ++c) {
        uint8_t* dst = levels[0] + ChannelByte(c, pixelBytes);
        if (layout.compression == 0) {
            const uint8_t* src = data + layout.imageData + c * plane;
            for (uint64_t i = 0; i < plane; ++i)
                dst[i * pixelBytes] = src[i];
            continue;
        }
        for (uint32_t y = 0; y < height; ++y) {
            const uint32_t rowBytes = B16(data + layout.imageData + 2ull * (c * height + y));
            const uint8_t* src = data + packed;
            uint8_t* row = dst + static_cast<uint64_t>(y) * width * pixelBytes;
            uint32_t x = 0;
            for (uint32_t i = 0; i < rowBytes;) {
                const uint8_t h = src[i++];
                if (h < 128) {
                    for (uint32_t n = 0; n <= h; ++n)
                        row[static_cast<size_t>(x++) * pixelBytes] = src[i++];
                } else {
                    const uint8_t v = src[i++];
                    for (uint32_t n = 0; n < 257u - h; ++n)
                        row[static_cast<size_t>(x++) * pixelBytes] = v;
                }
            }
            packed += rowBytes;
        }
    }
}

bool ImgPsdSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out)
{
    uint32_t channels, mode;
    // Any level count other than 1 is turned into a format that the default case refuses.
    switch (levelCount == 1 ? format : IMG_FORMAT_NONE) {
    case IMG_FORMAT_ARGB_8888: channels = 4; mode = 3; break;
    case IMG_FORMAT_RGB_888: channels = 3; mode = 3; break;
    case IMG_FORMAT_L_8: channels = 1; mode = 1; break;
    case IMG_FORMAT_P_8: channels = 1; mode = 2; break;
    default: return false;
    }
    // These 12 bytes put the channel count at offset 12, where the reader expects it; the fields
    // up to the mode complete the 26-byte header.
    std::vector<uint8_t> file = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutB16(&file, channels);
    PutB32(&file, size->height);
    PutB32(&file, size->width);
    PutB16(&file, 8);
    PutB16(&file, mode);
    if (format == IMG_FORMAT_P_8) {
        PutB32(&file, kIndexedColorBytes);
        // Writes all reds, then greens, then blues; the alpha of the entries is lost.
        for (uint32_t shift : {16u, 8u, 0u}) {
            for (uint32_t i = 0; i < 256; ++i)
                file.push_back(static_cast<uint8_t>(palette[i] >> shift));
        }
    } else {
        PutB32(&file, 0);
    }
    // Two empty sections, then compression 0 for raw planes. ReadLayout expects both length words
    // even when the sections are empty.
    PutB32(&file, 0);
    PutB32(&file, 0);
    PutB16(&file, 0);
    const uint32_t pixelBytes = ImgFmtGetBitsPerPixel(format) / 8;
    const uint64_t plane = static_cast<uint64_t>(size->width) * size->height;
    for (uint32_t c = 0; c < channels; ++c) {
        const uint8_t* src = levels[0] + ChannelByte(c, pixelBytes);
        for (uint64_t i = 0; i < plane; ++i)
            file.push_back(src[i * pixelBytes]);
    }
    ArrayAppend(out, 1, file.data(), static_cast<uint32_t>(file.size()));
    return true;
}
