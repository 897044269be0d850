// TGA image files. Sizes are worked out in 64 bits and the image must fit
// image memory (ImgMemCheckSize), so no file can make a reader write outside
// the levels; pixel and RLE bytes past the end of the pixel data read as 0.

#include "Engine/Img/ImgTga.h"

#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgPal.h"

namespace {

// Reads and writes TGA images. ImgTgaGetInfo checks the header, colour map, data length and
// footer, then picks the pixel format; ImgTgaLoad repeats none of those checks, so it must only
// see data that passed them. Both find the pixels through PixelStart, and the loader pulls each
// pixel byte through a Cursor bounded by the footer and its offsets. ImgTgaSave builds the whole
// file in a local vector, tries RLE first and falls back to plain rows, and appends to the output
// only once the file is complete.
constexpr uint32_t kHeaderBytes = 18;
constexpr uint32_t kFooterBytes = 26;
constexpr char kSignature[] = "TRUEVISION-XFILE.";   // 17 characters and the 0: 18 bytes
constexpr uint32_t kSignatureBytes = 18;

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// Little-endian and free of alignment needs. The top byte is cast first because shifting it left
// by 24 as an int could reach the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Stores the low byte first and drops everything above 16 bits, so callers must pass at most
// 65535.
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Whether the data ends in the footer signature (case-insensitive).
bool HasFooter(const uint8_t* data, uint32_t bytes)
{
    // Ensures that the 26 footer bytes lie inside the data, so callers may read the two offsets
    // ahead of the signature once this function returns true.
    if (bytes <= kFooterBytes)
        return false;
    const uint8_t* sig = data + bytes - kSignatureBytes;
    for (uint32_t i = 0; i < kSignatureBytes; ++i) {
        uint8_t c = sig[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
        if (c != static_cast<uint8_t>(kSignature[i]))
            return false;
    }
    return true;
}

// Rounds the entry size in bits up to whole bytes: 15 and 16 give 2, 24 gives 3, 32 gives 4.
uint32_t MapEntryBytes(const uint8_t* h) { return (h[7] + 7u) / 8u; }

// Bytes before the pixel data: header, id field and the colour map.
uint64_t PixelStart(const uint8_t* h)
{
    // For example, a 10-byte id and 256 map entries of 24 bits give 18 + 10 + 768 = 796. The map
    // is counted whenever its flag is set, even if the image type does not use it.
    uint64_t start = kHeaderBytes + h[0];
    if (h[1] & 1)
        start += static_cast<uint64_t>(U16(h + 5)) * MapEntryBytes(h);
    return start;
}

// Reads bytes from [pos, end); past the end every byte is 0.
struct Cursor {
    const uint8_t* data;
    uint64_t pos;
    uint64_t end;
    uint8_t Byte() { return pos < end ? data[pos++] : (pos++, 0); }
};

// Copies the top bits into the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// and 0 stays 0.
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }

uint32_t MapEntry(const uint8_t* p, uint32_t entryBits)
{
    switch (entryBits) {
    case 15:
    case 16: {
        const uint32_t v = U16(p);
        // A 15-bit entry is always opaque, while a 16-bit one takes its alpha from the top bit:
        // 0x7C00 becomes 0xFFFF0000 as 15 bits but 0x00FF0000 as 16.
        const uint32_t alpha = entryBits == 15 || (v & 0x8000) ? 0xFF000000u : 0;
        return alpha | Widen5((v >> 10) & 31) << 16 | Widen5((v >> 5) & 31) << 8 | Widen5(v & 31);
    }
    case 24: return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    case 32: return U32(p);
    default: ED_FAIL("TGA colour map entry size"); return 0;
    }
}

} // namespace

bool ImgTgaGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount)
{
    if (bytes < kHeaderBytes)
        return false;
    const uint8_t* h = data;
    // The low three bits of the type byte give the kind of image; bit 3 marks RLE and is tested
    // separately.
    const uint32_t type = h[2] & 7, depth = h[16], alpha = h[17] & 0x0F;
    const bool hasMap = (h[1] & 1) != 0;
    if (type == 1) {
        if (!hasMap || depth != 8)
            return false;
    } else if (type == 2) {
        if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return false;
    } else if (type == 3) {
        if (depth != 8)
            return false;
    } else {
        return false;
    }
    if (alpha > depth || alpha > 8 || (alpha > 1 && (depth == 15 || depth == 16 || depth == 24)))
        return false;
    // Checked for every image type, since the map's length shifts the pixel data even where its
    // colours go unused. First index plus length may not pass 256, the size of the palette.
    if (hasMap) {
        const uint32_t entryBits = h[7];
        if (U16(h + 5) == 0 || U16(h + 3) + U16(h + 5) > 256)
            return false;
        if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)
            return false;
    }
    const ImgSize s = {U16(h + 12), U16(h + 14)};
    uint64_t needed = PixelStart(h);
    // Only unpacked images have a length known in advance. For RLE `needed` stops at the start of
    // the pixels, and a stream that ends early is filled with zeros by the Cursor.
    if ((h[2] & 8) == 0)
        needed += static_cast<uint64_t>(s.width) * s.height * ((depth + 7) / 8);
    if (needed > bytes)
        return false;
    if (HasFooter(data, bytes)) {
        if (needed + kFooterBytes > bytes)
            return false;
        const uint8_t* footer = data + bytes - kFooterBytes;
        // An offset of 0 means the area is absent. Any other must point behind the bytes counted
        // in `needed`, because the loader cuts the pixel data off at the smaller offset.
        for (uint32_t offset : {U32(footer), U32(footer + 4)}) {
            if (offset > bytes || (offset != 0 && offset < needed))
                return false;
        }
    }
    ImgFormat f;
    if (type == 1)
        f = IMG_FORMAT_P_8;
    else if (depth == 32)
        f = IMG_FORMAT_ARGB_8888;
    else if (depth == 24)
        f = IMG_FORMAT_RGB_888;
    else if (depth == 16)
        f = alpha >= 1 ? IMG_FORMAT_ARGB_1555 : IMG_FORMAT_RGB_555;
    else if (depth == 15)
        f = IMG_FORMAT_RGB_555;
    else
        f = alpha == 8 ? IMG_FORMAT_A_8 : IMG_FORMAT_L_8;
    // Runs before the outputs are assigned, so a false return leaves the caller's variables
    // unchanged.
    if (!ImgMemCheckSize(f, &s, 1, true))
        return false;
    *format = f;
    *size = s;
    *levelCount = 1;
    return true;
}

void ImgTgaLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette)
{
    ED_ASSERT(levelCount == 1);
    const uint8_t* h = data;
    const uint64_t start = PixelStart(h);
    if (palette) {
        // A map may cover only part of the palette; entries outside it stay opaque black.
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u;
        if (h[1] & 1) {
            const uint32_t first = U16(h + 3), length = U16(h + 5), entryBytes = MapEntryBytes(h);
            const uint8_t* map = data + kHeaderBytes + h[0];
            for (uint32_t i = 0; i < length && first + i < 256; ++i)
                palette[first + i] = MapEntry(map + i * entryBytes, h[7]);
        }
    }
    // Pixel data ends at the footer or at the nearest area it points to, whichever comes first, so
    // RLE decoding never takes those bytes for packets.
    uint64_t end = bytes;
    if (HasFooter(data, bytes)) {
        end = bytes - kFooterBytes;
        const uint8_t* footer = data + bytes - kFooterBytes;
        for (uint32_t offset : {U32(footer), U32(footer + 4)}) {
            if (offset != 0 && offset < end)
                end = offset;
        }
    }
    Cursor in = {data, start, end < start ? start : end};
    const uint32_t pixelBytes = ImgFmtGetBitsPerPixel(format) / 8;
    const uint32_t width = size->width, height = size->height;
    // Descriptor bit 0x20 puts the first stored row at the top and 0x10 starts each row at its
    // right end. Levels are always filled top-down and left to right, so only the destination
    // coordinates change.
    const bool topDown = (h[17] & 0x20) != 0, rightToLeft = (h[17] & 0x10) != 0, rle = (h[2] & 8) != 0;
    uint8_t value[4] = {};
    // Kept outside the row loop, as a packet may run on into the next row.
    uint32_t left = 0;      // pixels left in the current RLE packet
    bool repeat = false;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = topDown ? row : height - 1 - row;
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t x = rightToLeft ? width - 1 - i : i;
            uint8_t* dst = levels[0] + (static_cast<size_t>(y) * width + x) * pixelBytes;
            if (rle) {
                if (left == 0) {
                    // The low seven bits hold the count minus one: 0x83 repeats one pixel 4 times,
                    // 0x03 announces 4 separate pixels. Past the end the header reads as 0, a
                    // single literal pixel of zero bytes, so the rest of the image becomes 0.
                    const uint8_t header = in.Byte();
                    repeat = (header & 0x80) != 0;
                    left = (header & 0x7F) + 1u;
                    if (repeat) {
                        for (uint32_t b = 0; b < pixelBytes; ++b)
                            value[b] = in.Byte();
                    }
                }
                --left;
                // A repeat packet read its pixel along with the header; a literal packet reads a
                // new one each time.
                if (!repeat) {
                    for (uint32_t b = 0; b < pixelBytes; ++b)
                        value[b] = in.Byte();
                }
                std::memcpy(dst, value, pixelBytes);
            } else {
                for (uint32_t b = 0; b < pixelBytes; ++b)
                    dst[b] = in.Byte();
            }
        }
    }
}

namespace {

// RLE-codes the pixels in file order into at most `limit` bytes; false when
// the coded form would not be smaller than that.
bool TgaRleCode(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pixelBytes, uint64_t limit,
                std::vector<uint8_t>* out)
{
    const uint64_t count = static_cast<uint64_t>(width) * height;
    // Maps file position k to memory with the bottom row first: in a 4 x 3 image k = 0 is row 2,
    // column 0. Runs are compared through this order, so they can cross row ends.
    auto at = [&](uint64_t k) {
        const uint64_t row = height - 1 - k / width;
        return pixels + (row * width + k % width) * pixelBytes;
    };
    // An index rather than a pointer, because growing the vector may move its bytes. SIZE_MAX
    // means that no literal packet is open.
    size_t literalHeader = SIZE_MAX;   // index of the open literal packet's header
    for (uint64_t k = 0; k < count;) {
        const uint8_t* p = at(k);
        uint32_t run = 1;
        // Stops at 128 pixels, the most a seven-bit count minus one can express.
        while (run < 128 && k + run < count && std::memcmp(at(k + run), p, pixelBytes) == 0)
            ++run;
        if (run > 1) {
            // Closes the literal packet, so that a later single pixel opens a new one instead of
            // raising a count that lies before this run.
            literalHeader = SIZE_MAX;
            out->push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out->insert(out->end(), p, p + pixelBytes);
            k += run;
        } else {
            // A header of 127 already stands for 128 pixels; another increment would set the
            // repeat bit.
            if (literalHeader == SIZE_MAX || (*out)[literalHeader] == 127) {
                literalHeader = out->size();
                out->push_back(0xFF);   // becomes 0 on the increment below
            }
            ++(*out)[literalHeader];
            out->insert(out->end(), p, p + pixelBytes);
            ++k;
        }
        // Reaching the limit counts as failure too, so a coded form of equal size loses to plain
        // rows.
        if (out->size() >= limit)
            return false;
    }
    return true;
}

} // namespace

bool ImgTgaSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out)
{
    if (levelCount != 1)
        return false;
    switch (format) {
    case IMG_FORMAT_ARGB_8888: case IMG_FORMAT_ARGB_1555: case IMG_FORMAT_RGB_888: case IMG_FORMAT_RGB_555:
    case IMG_FORMAT_L_8: case IMG_FORMAT_A_8: case IMG_FORMAT_P_8: break;
    default: return false;
    }
    const uint32_t bits = ImgFmtGetBitsPerPixel(format), pixelBytes = bits / 8;
    std::vector<uint8_t> file(kHeaderBytes, 0);
    Put16(&file[12], size->width);
    Put16(&file[14], size->height);
    file[16] = static_cast<uint8_t>(bits);
    if (format == IMG_FORMAT_P_8) {
        // Alpha in the palette decides between 4-byte and 3-byte entries, a map of 1024 or 768
        // bytes; the first index stays 0 from the zeroed header.
        const bool alpha = ImgPalHasAlpha(palette);
        file[1] = 1;
        file[2] = 1;
        Put16(&file[5], 256);
        file[7] = alpha ? 32 : 24;
        file[17] = 8;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t e = palette[i];
            const uint8_t entry[4] = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8),
                                      static_cast<uint8_t>(e >> 16), static_cast<uint8_t>(e >> 24)};
            file.insert(file.end(), entry, entry + (alpha ? 4 : 3));
        }
    } else {
        file[2] = pixelBytes == 1 ? 3 : 2;
        // Grey and alpha images share type 3 and depth 8; on reading, an alpha count of 8 is what
        // selects A 8 over L 8. The row order bits stay clear, matching the bottom-up order
        // written below.
        file[17] = static_cast<uint8_t>(ImgFmtGetAlphaBits(format));
    }
    const uint64_t rowBytes = static_cast<uint64_t>(size->width) * pixelBytes;
    const uint64_t unpacked = rowBytes * size->height;
    std::vector<uint8_t> rle;
    if (TgaRleCode(levels[0], size->width, size->height, pixelBytes, unpacked, &rle)) {
        // The RLE bit is set only after coding succeeds; otherwise the partial result is dropped
        // and the type still describes plain rows.
        file[2] |= 8;
        file.insert(file.end(), rle.begin(), rle.end());
    } else {
        for (uint32_t row = size->height; row-- > 0;) {
            const uint8_t* src = levels[0] + row * rowBytes;
            file.insert(file.end(), src, src + rowBytes);
        }
    }
    // Two zero offsets, meaning no further areas; with the 18 signature bytes they make up the
    // 26-byte footer.
    file.insert(file.end(), 8, 0);
    file.insert(file.end(), kSignature, kSignature + kSignatureBytes);
    ArrayAppend(out, 1, file.data(), static_cast<uint32_t>(file.size()));
    return true;
}
