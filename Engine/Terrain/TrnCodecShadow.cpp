// TrnCodecShadow: run-length rows of one-bit shadow images (see TrnCodec.h).
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Terrain/TrnCodec.h"

namespace {

// Packs rows of one-bit pixels into run lengths and unpacks them again. Both directions treat each
// row on its own and start it with the value 0, so no state passes from row to row. The encoder
// measures runs with Bit and writes them through PutRun; the decoder sets only the runs of ones in
// a row it has cleared first.
bool Bit(const uint8_t* row, uint32_t i)
{
    return (row[i / 8] >> (7 - i % 8)) & 1;
}

// m must be at least 1, since m - 1 is unsigned. A run of 254 is the single byte 254, 255 becomes
// 255, 1 and 508 becomes 255, 254; the last byte is never 255, so the value flips after it.
void PutRun(uint32_t m, Array* out, uint32_t* added)
{
    const uint8_t full = 255;
    for (uint32_t i = 0; i < (m - 1) / 254; ++i)
        ArrayAdd(out, 1, &full);
    const uint8_t rest = uint8_t(m - 254 * ((m - 1) / 254));
    ArrayAdd(out, 1, &rest);
    *added += (m - 1) / 254 + 1;
}

}  // namespace

uint32_t TrnShadowEncodeRows(const uint8_t* image, uint32_t bitsPerRow, uint32_t byteStride, uint32_t rowCount,
                             Array* out)
{
    ED_ASSERT(image && out && bitsPerRow >= 1 && byteStride * 8 >= bitsPerRow);
    uint32_t added = 0;
    for (uint32_t r = 0; r < rowCount; ++r) {
        const uint8_t* row = image + size_t(r) * byteStride;
        uint32_t i = 0;
        if (Bit(row, 0)) {
            const uint8_t zero = 0;   // an empty first run of zeros
            ArrayAdd(out, 1, &zero);
            ++added;
        }
        while (i < bitsPerRow) {
            const bool value = Bit(row, i);
            uint32_t m = 0;
            while (i < bitsPerRow && Bit(row, i) == value) {
                ++i;
                ++m;
            }
            PutRun(m, out, &added);
        }
    }
    return added;
}

bool TrnShadowDecodeRows(const uint8_t* coded, const uint8_t* end, uint8_t* image, uint32_t bitsPerRow,
                         uint32_t byteStride, uint32_t rowCount)
{
    ED_ASSERT(image && coded <= end && byteStride * 8 >= bitsPerRow);
    for (uint32_t r = 0; r < rowCount; ++r) {
        uint8_t* row = image + size_t(r) * byteStride;
        // Clearing the whole stride also zeroes the padding bits after the last pixel.
        std::memset(row, 0, byteStride);
        uint32_t produced = 0;
        bool value = false;
        while (produced < bitsPerRow) {
            if (coded >= end)
                return false;
            const uint8_t b = *coded++;
            const uint32_t n = b == 255 ? 254 : b;
            // Tested before any bit is set, so a run cannot write past the row, and produced never
            // exceeds bitsPerRow.
            if (n > bitsPerRow - produced)
                return false;
            if (value)
                for (uint32_t i = produced; i < produced + n; ++i)
                    row[i / 8] |= uint8_t(0x80 >> (i % 8));
            produced += n;
            // A byte of 255 continues the same run, while 0 adds nothing and only flips, which is
            // how a row starting with a one begins.
            if (b != 255)
                value = !value;
        }
    }
    return true;
}
