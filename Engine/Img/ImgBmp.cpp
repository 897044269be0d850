// BMP image files. The content test works in 64 bits and the image must fit
// image memory; a negative height, read unsigned, fails that limit. Every
// header field is read through a bounded reader, and RLE bytes past the end
// of the data read as 0.

#include "Engine/Img/ImgBmp.h"

#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgMem.h"

namespace {

// Reads and writes single-level BMP images, whose rows run bottom-up in the file and top-down in
// memory. Loading takes two calls: ImgBmpGetInfo checks the header against the byte count and
// picks a format, and ImgBmpLoad relies on those checks when it copies rows or runs the RLE
// decoder. Saving builds the complete file in a vector and appends it to the output at the end,
// with RLE only for paletted images and only where it makes the file smaller.
constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;

// A u32 or u16 field; fields past the data read as 0.
uint32_t Field32(const uint8_t* d, uint32_t bytes, uint64_t at)
{
    if (at + 4 > bytes)
        return 0;
    // The top byte is made unsigned first, because 0x80 or more shifted by 24 would reach the sign
    // bit of an int.
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
uint32_t Field16(const uint8_t* d, uint32_t bytes, uint64_t at)
{
    return at + 2 > bytes ? 0 : d[at] | (d[at + 1] << 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct BmpHeader {
    uint32_t infoBytes, dataOffset, width, height, bitCount, compression, colorsUsed;
    uint64_t tableStart;   // the colour table follows the headers and masks
};

BmpHeader ReadHeader(const uint8_t* d, uint32_t bytes)
{
    BmpHeader h;
    h.dataOffset = Field32(d, bytes, 10);
    h.infoBytes = Field32(d, bytes, 14);
    h.width = Field32(d, bytes, 18);
    h.height = Field32(d, bytes, 22);
    h.bitCount = Field16(d, bytes, 28);
    // A header shorter than 40 bytes does not hold these fields in full, so they count as 0
    // instead of being read from what follows it.
    h.compression = h.infoBytes >= kInfoHeader ? Field32(d, bytes, 30) : 0;
    h.colorsUsed = h.infoBytes >= kInfoHeader ? Field32(d, bytes, 46) : 0;
    h.tableStart = static_cast<uint64_t>(kFileHeader) + h.infoBytes;
    // After a 40-byte header come three 4-byte masks, which push the table from offset 54 to 66.
    if (h.compression == 3 && h.infoBytes == kInfoHeader)
        h.tableStart += 12;
    return h;
}

uint64_t StoredRowBytes(uint32_t width, uint32_t bitCount)
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored
    // in 16.
    return (static_cast<uint64_t>(width) * bitCount / 8 + 3) & ~uint64_t{3};
}

} // namespace

// The outputs are written only after the last test passes, so a false return leaves them
// untouched.
bool ImgBmpGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount)
{
    // 14 bytes of file header plus the smallest accepted info header, 16 bytes.
    if (bytes < 30)
        return false;
    const BmpHeader h = ReadHeader(data, bytes);
    if (h.infoBytes < 16 || h.infoBytes > bytes || data[0] != 'B' || data[1] != 'M')
        return false;
    if (Field32(data, bytes, 2) != bytes || Field32(data, bytes, 6) != 0)
        return false;
    if (h.dataOffset < static_cast<uint64_t>(h.infoBytes) + kFileHeader || Field16(data, bytes, 26) != 1)
        return false;
    if (h.bitCount != 8 && h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32)
        return false;
    if (h.infoBytes >= kInfoHeader && h.compression != 0 && !(h.compression == 1 && h.bitCount == 8) &&
        h.compression != 3)
        return false;
    ImgFormat f;
    // The three masks fill offsets 54 to 65, red first. An alpha mask at 66 counts only if the
    // header contains it, which takes 66 + 4 - 14 = 56 bytes.
    if (h.compression == 3 && h.infoBytes >= kInfoHeader && bytes > 65) {
        ImgChannelMasks masks = {Field32(data, bytes, 62), Field32(data, bytes, 58), Field32(data, bytes, 54),
                                 h.infoBytes >= 56 ? Field32(data, bytes, 66) : 0};
        if (h.bitCount == 8 && h.colorsUsed != 0 && !masks.red && !masks.green && !masks.blue && !masks.alpha) {
            f = IMG_FORMAT_P_8;
        } else {
            f = ImgFmtFindByMasks(&masks, 0);
            // The format may be narrower than the stored pixel but not wider, since ImgBmpLoad
            // copies the format's bytes out of each stored pixel.
            if (f == IMG_FORMAT_NONE || ImgFmtGetBitsPerPixel(f) > h.bitCount)
                return false;
        }
    } else {
        f = h.bitCount == 8 ? IMG_FORMAT_P_8 : h.bitCount == 16 ? IMG_FORMAT_RGB_555 : IMG_FORMAT_RGB_888;
    }
    if (f == IMG_FORMAT_P_8) {
        // The declared table must end before the pixels. A count of 0 passes, because ImgBmpLoad
        // sizes the table from the gap before the pixel data.
        if (h.infoBytes < kInfoHeader || h.tableStart + static_cast<uint64_t>(h.colorsUsed) * 4 > h.dataOffset)
            return false;
    }
    // This also proves that dataOffset lies within the file, which the unsigned subtraction from
    // `bytes` below depends on.
    if (static_cast<uint64_t>(Field32(data, bytes, 34)) + h.dataOffset > bytes)
        return false;
    // The length of RLE data cannot be derived from the image size, so it is left to the decoder.
    // For plain rows a size field of 0 is accepted as not given.
    if (h.compression != 1) {
        const uint64_t imageBytes = StoredRowBytes(h.width, h.bitCount) * h.height;
        const uint32_t sizeField = Field32(data, bytes, 34);
        if ((sizeField != 0 && sizeField < imageBytes) || bytes - h.dataOffset < imageBytes)
            return false;
    }
    const ImgSize s = {h.width, h.height};
    if (!ImgMemCheckSize(f, &s, 1, true))
        return false;
    *format = f;
    *size = s;
    *levelCount = 1;
    return true;
}

namespace {

// Decodes 8-bit RLE into one-byte pixels; rows are stored bottom-up.
class BmpRleDecoder {
public:
    BmpRleDecoder(const uint8_t* data, uint32_t bytes, uint32_t start, uint8_t* pixels, const ImgSize* size)
        : data_(data), bytes_(bytes), pos_(start), pixels_(pixels), width_(size->width), height_(size->height) {}

    void Run()
    {
        // Data that runs out yields 0, 0 pairs, which mean end of line, so a truncated image has
        // its remaining rows filled with 255 and the loop still ends.
        while (row_ < height_) {
            const uint8_t n = Byte(), v = Byte();
            if (n > 0) {
                for (uint32_t i = 0; i < n; ++i)
                    Put(v);
            } else if (v == 0) {
                EndOfLine();
            } else if (v == 1) {
                while (row_ < height_)
                    FillRow(255);
            } else if (v == 2) {
                const uint8_t dx = Byte(), dy = Byte();
                // A move right and down equals a run in row order: at x = 3 in a 10-wide image, dx
                // = 2 and dy = 1 skip 12 pixels, 7 to finish the row and 5 more, ending at x = 5.
                Skip(dx + static_cast<uint64_t>(dy) * width_);
            } else {
                for (uint32_t i = 0; i < v; ++i)
                    Put(Byte());
                // Literals are padded to an even length, so three of them are followed by one
                // unused byte.
                if (v & 1)
                    Byte();
            }
        }
    }

private:
    uint8_t Byte() { return pos_ < bytes_ ? data_[pos_++] : (pos_++, 0); }
    uint8_t* RowAt(uint32_t row) { return pixels_ + static_cast<size_t>(height_ - 1 - row) * width_; }

    void Put(uint8_t v)
    {
        // Run tests the row only between commands, so overlong runs are stopped here: in a 4-wide
        // image a run of 6 fills the row and drops its last two pixels.
        if (filled_ || row_ >= height_)
            return;   // past a full row until the next end of line
        RowAt(row_)[x_] = v;
        if (++x_ == width_) {
            ++row_;
            x_ = 0;
            // The cursor is already on the next row. Without this flag, the end of line that
            // normally follows a full row would fill that new row with 255.
            filled_ = true;
        }
    }
    // Fills the rest of the current row and moves to the next.
    void FillRow(uint8_t v)
    {
        std::memset(RowAt(row_) + x_, v, width_ - x_);
        ++row_;
        x_ = 0;
    }
    void EndOfLine()
    {
        if (filled_)
            filled_ = false;   // the row filled by itself: this only confirms the move
        else
            FillRow(255);
    }
    // The next n pixels become 0.
    void Skip(uint64_t n)
    {
        if (filled_)
            return;
        while (n > 0 && row_ < height_) {
            const uint32_t step = static_cast<uint32_t>(n < width_ - x_ ? n : width_ - x_);
            std::memset(RowAt(row_) + x_, 0, step);
            n -= step;
            x_ += step;
            if (x_ == width_) {
                ++row_;
                x_ = 0;
                // Set only if the skip stops exactly at the row's end, the same state Put leaves;
                // otherwise the loop carries on in the next row.
                filled_ = n == 0;
            }
        }
    }

    const uint8_t* data_;
    uint64_t bytes_, pos_;
    uint8_t* pixels_;
    uint32_t width_, height_;
    uint32_t row_ = 0, x_ = 0;
    bool filled_ = false;
};

} // namespace

// Expects data that ImgBmpGetInfo accepted, with the format and size it gave, because the plain
// row copies do no bounds checks. Destination rows are packed without padding.
void ImgBmpLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette)
{
    ED_ASSERT(levelCount == 1);
    const BmpHeader h = ReadHeader(data, bytes);
    if (palette) {
        // The gap before the pixels sets the table length, not colorsUsed; missing entries become
        // opaque black. The fourth byte of an entry is replaced by full alpha, so bytes 10 20 30
        // 00 give 0xFF302010.
        const uint64_t tableBytes = h.dataOffset > h.tableStart ? h.dataOffset - h.tableStart : 0;
        const uint64_t entries = tableBytes / 4 < 256 ? tableBytes / 4 : 256;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t bgr = i < entries ? Field32(data, bytes, h.tableStart + 4 * i) : 0;
            palette[i] = 0xFF000000u | (bgr & 0xFFFFFF);
        }
    }
    const uint32_t pixelBytes = ImgFmtGetBitsPerPixel(format) / 8;
    if (h.compression == 1) {
        ED_ASSERT(pixelBytes == 1);
        BmpRleDecoder(data, bytes, h.dataOffset, levels[0], size).Run();
        return;
    }
    const uint64_t stored = StoredRowBytes(size->width, h.bitCount), filePixel = h.bitCount / 8;
    for (uint32_t row = 0; row < size->height; ++row) {
        const uint8_t* src = data + h.dataOffset + row * stored;
        uint8_t* dst = levels[0] + static_cast<size_t>(size->height - 1 - row) * size->width * pixelBytes;
        if (filePixel == pixelBytes) {
            std::memcpy(dst, src, static_cast<size_t>(size->width) * pixelBytes);
        } else {
            // Keeps the low bytes of each wider stored pixel, such as 3 of 4 when a 32-bit file
            // loads as RGB 888.
            for (uint32_t x = 0; x < size->width; ++x)
                std::memcpy(dst + x * pixelBytes, src + x * filePixel, pixelBytes);
        }
    }
}

namespace {

void FlushLiterals(std::vector<uint8_t>* out, std::vector<uint8_t>* literals)
{
    const size_t n = literals->size();
    // Literal counts of 1 and 2 would be read as end of image and skip, so one or two pixels go
    // out as runs of length 1. Three pixels a, b, c become 0, 3, a, b, c, 0, the last byte being
    // padding.
    if (n >= 3) {
        out->push_back(0);
        out->push_back(static_cast<uint8_t>(n));
        out->insert(out->end(), literals->begin(), literals->end());
        if (n & 1)
            out->push_back(0);
    } else {
        for (uint8_t v : *literals) {
            out->push_back(1);
            out->push_back(v);
        }
    }
    literals->clear();
}

// 8-bit RLE of the rows in stored (bottom-up) order; false once it would
// reach `limit` bytes.
bool BmpRleCode(const uint8_t* pixels, const ImgSize* size, uint64_t limit, std::vector<uint8_t>* out)
{
    const uint32_t width = size->width, height = size->height;
    std::vector<uint8_t> literals;
    for (uint32_t stored = 0; stored < height; ++stored) {
        const uint8_t* row = pixels + static_cast<size_t>(height - 1 - stored) * width;
        for (uint32_t x = 0; x < width;) {
            uint32_t run = 1;
            while (run < 255 && x + run < width && row[x + run] == row[x])
                ++run;
            // Shorter runs join the literals one pixel at a time. Pending literals must be written
            // before a run to keep the pixels in order.
            if (run >= 4) {
                FlushLiterals(out, &literals);
                out->push_back(static_cast<uint8_t>(run));
                out->push_back(row[x]);
                x += run;
            } else {
                literals.push_back(row[x]);
                ++x;
                // 254 fits the count byte and, being even, needs no padding.
                if (literals.size() == 254)
                    FlushLiterals(out, &literals);
            }
        }
        FlushLiterals(out, &literals);
        out->push_back(0);
        // 0, 0 ends a row; after the last row 0, 1 ends the image instead.
        out->push_back(stored + 1 == height ? 1 : 0);
        if (out->size() >= limit)
            return false;
    }
    return true;
}

} // namespace

bool ImgBmpWrite(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount, Array* out, bool allowRle)
{
    if (levelCount != 1)
        return false;
    // These formats carry explicit masks; RGB 555 and RGB 888 are what ImgBmpGetInfo assumes for
    // 16 and 24 bits without them.
    const bool masks = format == IMG_FORMAT_XRGB_8888 || format == IMG_FORMAT_RGB_565;
    const bool paletted = format == IMG_FORMAT_P_8;
    if (!masks && !paletted && format != IMG_FORMAT_RGB_888 && format != IMG_FORMAT_RGB_555)
        return false;
    const uint32_t bits = ImgFmtGetBitsPerPixel(format), pixelBytes = bits / 8;
    std::vector<uint8_t> file(kFileHeader + kInfoHeader, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(&file[14], kInfoHeader);
    Put32(&file[18], size->width);
    Put32(&file[22], size->height);
    file[26] = 1;
    file[28] = static_cast<uint8_t>(bits);
    if (masks) {
        ImgChannelMasks m;
        ImgFmtGetMasks(&m, format);
        file.resize(file.size() + 12);
        Put32(&file[54], m.red);
        Put32(&file[58], m.green);
        Put32(&file[62], m.blue);
    }
    if (paletted) {
        Put32(&file[46], 256);
        Put32(&file[50], 256);
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t e = palette[i];
            const uint8_t entry[4] = {static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8),
                                      static_cast<uint8_t>(e >> 16), 0};
            file.insert(file.end(), entry, entry + 4);
        }
    }
    const uint64_t stored = StoredRowBytes(size->width, bits);
    // Plain pixels start on a multiple of 4: offset 54 becomes 56, 66 with masks becomes 68, and
    // 1078 with a palette becomes 1080.
    const uint64_t unpackedOffset = (file.size() + 3) & ~size_t{3};
    const uint64_t unpackedFile = unpackedOffset + stored * size->height;
    uint32_t compression = masks ? 3 : 0;
    std::vector<uint8_t> rle;
    const uint64_t headerEnd = file.size();
    // RLE data follows the headers directly, so this limit accepts it only if the whole file ends
    // up smaller than the plain one. A failed attempt leaves just `rle` partly filled, not `file`.
    if (paletted && allowRle && BmpRleCode(levels[0], size, unpackedFile - headerEnd, &rle)) {
        compression = 1;
        file.insert(file.end(), rle.begin(), rle.end());
    } else {
        file.resize(unpackedOffset, 0);
        for (uint32_t row = size->height; row-- > 0;) {
            const uint8_t* src = levels[0] + static_cast<size_t>(row) * size->width * pixelBytes;
            file.insert(file.end(), src, src + static_cast<size_t>(size->width) * pixelBytes);
            file.resize(file.size() + (stored - static_cast<uint64_t>(size->width) * pixelBytes), 0);
        }
    }
    const uint32_t dataOffset = static_cast<uint32_t>(compression == 1 ? headerEnd : unpackedOffset);
    // These fields depend on the final length, so they are set last. ImgBmpGetInfo requires the
    // first to equal the byte count exactly.
    Put32(&file[2], static_cast<uint32_t>(file.size()));
    Put32(&file[10], dataOffset);
    Put32(&file[34], static_cast<uint32_t>(file.size()) - dataOffset);
    Put32(&file[30], compression);
    // `out` is touched only here, so a false return leaves it as it was.
    ArrayAppend(out, 1, file.data(), static_cast<uint32_t>(file.size()));
    return true;
}

bool ImgBmpSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out)
{
    return ImgBmpWrite(levels, palette, format, size, levelCount, out, false);
}

// Falls back to plain rows for formats without a palette and where RLE would not shrink the file.
bool ImgRleSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out)
{
    return ImgBmpWrite(levels, palette, format, size, levelCount, out, true);
}
