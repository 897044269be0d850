// Crc: table-driven CRC-32, eight bytes per step, then byte by byte.
#include "Base/rtl/Crc.h"

#include "Base/rtl/Ed.h"

#include <array>

namespace {

// Computes a checksum that can be continued across calls: the table is built at compile time, so
// each input byte costs one lookup and one shift instead of eight bit steps.
constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // For i = 128, seven shifts leave 1 and the eighth gives 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

inline uint32_t Step(uint32_t crc, uint8_t byte)
{
    return kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

uint32_t CrcCompute(uint32_t previous, const void* data, uint32_t n)
{
    ED_ASSERT(data != nullptr || n == 0);
    const auto* p = static_cast<const uint8_t*>(data);
    // Undoes the inversion that ended the previous call, so chained pieces match one pass; with n
    // = 0 previous comes back unchanged.
    uint32_t crc = ~previous;
    for (; n >= 8; n -= 8, p += 8) {
        crc = Step(crc, p[0]);
        crc = Step(crc, p[1]);
        crc = Step(crc, p[2]);
        crc = Step(crc, p[3]);
        crc = Step(crc, p[4]);
        crc = Step(crc, p[5]);
        crc = Step(crc, p[6]);
        crc = Step(crc, p[7]);
    }
    for (; n != 0; --n, ++p)
        crc = Step(crc, *p);
    return ~crc;
}
