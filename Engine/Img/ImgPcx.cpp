// PCX and DCX image files. Decoding never reads past the data (bytes past
// the end read as 0) and a run never carries over into the next plane line,
// so a reader writes exactly the image's bytes.

#include "Engine/Img/ImgPcx.h"

#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgMem.h"

namespace {

// Reads and writes 8-bit PCX images, and DCX containers that hold one PCX image per mip level. The
// info functions validate a file and report its format and size; the load functions repeat few of
// those checks, so they need data that passed the matching info function, along with the values it
// returned. Pixels are run-length coded one plane line at a time, while images in memory are
// interleaved, so both directions map planes to bytes. The DCX functions handle the page table and
// leave the pages themselves to the PCX functions.
constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kPaletteBlock = 769;   // the byte 12 and 256 R, G, B entries
constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr uint32_t kDcxMaxPages = 1024;

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is cast before the shift, because a byte of 128 or more shifted by 24 does not fit
// the int it would promote to.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// A side never drops below 1: level 2 of an 8 x 2 image is 2 x 1. Shifting a 32-bit value by 32 or
// more is undefined, and DCX page numbers go up to 1023, so levels from 32 on take the 0 that
// becomes 1.
ImgSize LevelSize(const ImgSize* size, uint32_t level)
{
    const uint32_t w = level < 32 ? size->width >> level : 0, h = level < 32 ? size->height >> level : 0;
    return {w ? w : 1, h ? h : 1};
}

} // namespace

// The outputs are set only on success. The header gives inclusive corners, so columns 0 to 639
// make a width of 640.
bool ImgPcxGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount)
{
    if (bytes < kHeaderBytes)
        return false;
    const uint8_t* h = data;
    const uint32_t xmin = U16(h + 4), ymin = U16(h + 6), xmax = U16(h + 8), ymax = U16(h + 10);
    const uint32_t planes = h[65], paletteInfo = U16(h + 68);
    if (h[0] != 10 || h[1] < 5 || h[2] != 1 || h[3] != 8 || xmax < xmin || ymax < ymin || h[64] != 0)
        return false;
    // A stored line must be exactly width bytes per plane, because the loader decodes width pixels
    // per line and skips no padding.
    if ((planes != 1 && planes != 3) || U16(h + 66) != xmax - xmin + 1 || (paletteInfo != 1 && paletteInfo != 2))
        return false;
    ImgFormat f = IMG_FORMAT_RGB_888;
    uint64_t dataStart = kHeaderBytes;
    if (planes == 1 && paletteInfo == 2) {
        f = IMG_FORMAT_L_8;
    } else if (planes == 1) {
        f = IMG_FORMAT_P_8;
        // The palette block is located from the end of the data, since the header does not give
        // the length of the coded pixels. The size test comes first so that the index cannot wrap
        // below 0.
        if (bytes < kHeaderBytes + kPaletteBlock || data[bytes - kPaletteBlock] != 12)
            return false;
        dataStart += kPaletteBlock;
    }
    const ImgSize s = {xmax - xmin + 1, ymax - ymin + 1};
    // This is only a lower bound: a plane line takes at least one byte, as no run continues from
    // the line before. A file cut short beyond that point still passes, and its lost pixels load
    // as 0.
    if (bytes < dataStart + static_cast<uint64_t>(planes) * s.height || !ImgMemCheckSize(f, &s, 1, true))
        return false;
    *format = f;
    *size = s;
    *levelCount = 1;
    return true;
}

void ImgPcxLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette)
{
    ED_ASSERT(levelCount == 1);
    uint32_t end = bytes;
    if (format == IMG_FORMAT_P_8) {
        // Pixel data ends where the palette block starts, so a short file does not take palette
        // bytes for pixels. The subtraction relies on the size test in ImgPcxGetInfo.
        end = bytes - kPaletteBlock;
        if (palette) {
            ED_ASSERT_MSG(data[end] == 12, "PCX palette marker");
            for (uint32_t i = 0; i < 256; ++i) {
                const uint8_t* e = data + end + 1 + 3 * i;
                palette[i] = 0xFF000000u | static_cast<uint32_t>(e[0]) << 16 | e[1] << 8 | e[2];
            }
        }
    }
    const uint32_t planes = format == IMG_FORMAT_RGB_888 ? 3 : 1, width = size->width;
    uint32_t pos = kHeaderBytes;
    // A 0 read past the end counts as a single pixel, so x still advances and the line loop ends.
    auto next = [&]() -> uint8_t { return pos < end ? data[pos++] : (pos++, 0); };
    for (uint32_t y = 0; y < size->height; ++y) {
        uint8_t* row = levels[0] + static_cast<size_t>(y) * width * planes;
        for (uint32_t p = 0; p < planes; ++p) {
            // The file holds the planes as red, green, blue, but a pixel in memory is blue, green,
            // red: plane 0 goes to byte 2, plane 2 to byte 0.
            const uint32_t byteIndex = planes == 3 ? 2 - p : 0;
            for (uint32_t x = 0; x < width;) {
                uint32_t count = 1;
                uint8_t value = next();
                if (value >= 192) {
                    // The low six bits are the run length and the next byte is the value: 197, 32
                    // gives five pixels of 32. A length of 0 uses up both bytes and writes
                    // nothing.
                    count = value & 63;
                    value = next();
                }
                for (; count > 0 && x < width; --count, ++x)
                    row[static_cast<size_t>(x) * planes + byteIndex] = value;
            }
        }
    }
}

bool ImgPcxSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out)
{
    if (levelCount != 1 || (format != IMG_FORMAT_RGB_888 && format != IMG_FORMAT_L_8 && format != IMG_FORMAT_P_8))
        return false;
    const uint32_t planes = format == IMG_FORMAT_RGB_888 ? 3 : 1, width = size->width;
    std::vector<uint8_t> file(kHeaderBytes, 0);
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    Put16(&file[8], width - 1);
    Put16(&file[10], size->height - 1);
    Put16(&file[12], 72);
    Put16(&file[14], 72);
    file[65] = static_cast<uint8_t>(planes);
    Put16(&file[66], width);
    Put16(&file[68], format == IMG_FORMAT_L_8 ? 2 : 1);
    for (uint32_t y = 0; y < size->height; ++y) {
        const uint8_t* row = levels[0] + static_cast<size_t>(y) * width * planes;
        for (uint32_t p = 0; p < planes; ++p) {
            const uint32_t byteIndex = planes == 3 ? 2 - p : 0;
            auto at = [&](uint32_t x) { return row[static_cast<size_t>(x) * planes + byteIndex]; };
            for (uint32_t x = 0; x < width;) {
                const uint8_t value = at(x);
                uint32_t run = 1;
                // The length has six bits, so longer runs are split at 63: 100 equal pixels become
                // runs of 63 and 37. The width test ends a run with its plane line.
                while (run < 63 && x + run < width && at(x + run) == value)
                    ++run;
                // A single value from 192 up would read back as a run length, so it is written as
                // a run of one: 200 becomes 193, 200.
                if (run > 1 || value >= 192)
                    file.push_back(static_cast<uint8_t>(192 + run));
                file.push_back(value);
                x += run;
            }
        }
    }
    // One-plane files end with a palette block, which is also what the loader looks for in P 8
    // files. L 8 gets a grey ramp, where entry 128 is 0x808080, and needs no palette argument.
    if (planes == 1) {
        const size_t block = file.size();
        file.push_back(12);
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t e = format == IMG_FORMAT_P_8 ? palette[i] : i * 0x010101u;
            file.push_back(static_cast<uint8_t>(e >> 16));
            file.push_back(static_cast<uint8_t>(e >> 8));
            file.push_back(static_cast<uint8_t>(e));
        }
        // Copies the last 16 palette entries, 240 to 255, into the header. The block is kept as an
        // index because push_back may move the buffer.
        for (uint32_t i = 0; i < 48; ++i)
            file[16 + i] = file[block + 1 + 240 * 3 + i];
    }
    ArrayAppend(out, 1, file.data(), static_cast<uint32_t>(file.size()));
    return true;
}

namespace {

// The page table of a DCX file: page starts and ends, checked against the data.
bool DcxPages(const uint8_t* data, uint32_t bytes, std::vector<uint32_t>* starts, std::vector<uint32_t>* ends)
{
    if (bytes < 12 || U32(data) != kDcxMagic)
        return false;
    uint64_t at = 4;
    for (;;) {
        if (at + 4 > bytes)
            return false;   // the table runs past the data
        const uint32_t offset = U32(data + at);
        at += 4;
        if (offset == 0)
            break;
        // Starts must strictly ascend, so a page that ends where the next one starts is never
        // empty.
        if (!starts->empty() && offset <= starts->back())
            return false;
        starts->push_back(offset);
        // A table with 1024 entries has no closing 0, so reading must stop here or the first
        // page's bytes would be taken for an offset. ImgDcxSave follows the same rule.
        if (starts->size() == kDcxMaxPages)
            break;
    }
    if (starts->empty())
        return false;
    for (size_t k = 0; k < starts->size(); ++k) {
        const uint32_t end = k + 1 < starts->size() ? (*starts)[k + 1] : bytes;
        if ((*starts)[k] < at || end > bytes)
            return false;
        ends->push_back(end);
    }
    return true;
}

} // namespace

bool ImgDcxGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount)
{
    std::vector<uint32_t> starts, ends;
    if (!DcxPages(data, bytes, &starts, &ends))
        return false;
    ImgFormat first = IMG_FORMAT_NONE;
    ImgSize firstSize = {};
    uint32_t levels = 0, chain = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        ImgFormat f;
        ImgSize s;
        uint32_t n;
        if (!ImgPcxGetInfo(data + starts[k], ends[k] - starts[k], &f, &s, &n))
            return false;
        if (k == 0) {
            first = f;
            firstSize = s;
            chain = ImgCalcLevelCount(&s);
        } else {
            const ImgSize want = LevelSize(&firstSize, static_cast<uint32_t>(k));
            // Pages past the full chain are checked too: they must be 1 x 1 and of the same
            // format.
            if (f != first || s.width != want.width || s.height != want.height)
                return false;
        }
        if (k < chain)
            ++levels;   // pages past the full chain are not loaded
    }
    // The pages were checked one at a time; this tests the whole chain as one image.
    if (!ImgMemCheckSize(first, &firstSize, levels, true))
        return false;
    *format = first;
    *size = firstSize;
    *levelCount = levels;
    return true;
}

void ImgDcxLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                uint8_t* const* levels, uint32_t* palette)
{
    std::vector<uint32_t> starts, ends;
    // The assert's argument also fills starts and ends, so this code needs ED_ASSERT to evaluate
    // it in every build.
    ED_ASSERT(DcxPages(data, bytes, &starts, &ends) && levelCount <= starts.size());
    for (uint32_t k = 0; k < levelCount; ++k) {
        const ImgSize s = LevelSize(size, k);
        ImgPcxLoad(data + starts[k], ends[k] - starts[k], format, &s, 1, &levels[k], palette);
    }
}

bool ImgDcxSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, const ImgSize* size,
                uint32_t levelCount, Array* out)
{
    if (levelCount < 1 || levelCount > kDcxMaxPages)
        return false;
    // Magic, one offset per page and a closing 0 that a full table leaves out. Three levels take 4
    // + 12 + 4 = 20 bytes, so the first page starts at 20. The zero fill of the buffer supplies
    // the closing entry.
    const uint32_t tableBytes = 4 + 4 * levelCount + (levelCount < kDcxMaxPages ? 4 : 0);
    std::vector<uint8_t> file(tableBytes, 0);
    Put32(&file[0], kDcxMagic);
    for (uint32_t k = 0; k < levelCount; ++k) {
        TArray<uint8_t> page(256);
        const ImgSize s = LevelSize(size, k);
        // Nothing has been appended to out yet, so a refused format leaves it unchanged.
        if (!ImgPcxSave(&levels[k], palette, format, &s, 1, &page))
            return false;
        // The offset must be taken before the page is inserted, while the file size still equals
        // the page's start.
        Put32(&file[4 + 4 * k], static_cast<uint32_t>(file.size()));
        file.insert(file.end(), page.begin(), page.end());
    }
    ArrayAppend(out, 1, file.data(), static_cast<uint32_t>(file.size()));
    return true;
}
