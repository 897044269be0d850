// Precision tables. The tables are constant data, produced by the compiler
// from the general channel-width rules (bit replication and the scaled
// narrowing); the start-up check reads them back against the per-table
// formulas, which are written differently, so a wrong table or a wrong rule
// stops the program before any image is converted.

#include "Engine/Img/ImgPrec.h"

#include "Base/rtl/Ed.h"

namespace {

// Widening from n to m bits (m > n, 2n >= m): bit replication.
constexpr uint32_t Widen(uint32_t k, uint32_t n, uint32_t m)
{
    return (k << (m - n)) | (k >> (2 * n - m));
}

// Narrowing from n to m bits (m < n).
constexpr uint32_t Narrow(uint32_t k, uint32_t n, uint32_t m)
{
    return ((k + 1) * ((1u << m) - 1) + (1u << (n - 1))) >> n;
}

template <uint32_t N>
constexpr ImgPrecTable<N> MakeTable(uint32_t from, uint32_t to)
{
    ImgPrecTable<N> table{};
    for (uint32_t k = 0; k < N; ++k)
        table.entry[k] = to > from ? Widen(k, from, to) : Narrow(k, from, to);
    return table;
}

// Start-up check of the tables.
struct PrecCheckAtStartUp {
    PrecCheckAtStartUp() { ImgPrecCheck(); }
};

}  // namespace

constinit const ImgPrecTable<16> ImgPrec4To5 = MakeTable<16>(4, 5);
constinit const ImgPrecTable<16> ImgPrec4To6 = MakeTable<16>(4, 6);
constinit const ImgPrecTable<16> ImgPrec4To8 = MakeTable<16>(4, 8);
constinit const ImgPrecTable<32> ImgPrec5To4 = MakeTable<32>(5, 4);
constinit const ImgPrecTable<32> ImgPrec5To6 = MakeTable<32>(5, 6);
constinit const ImgPrecTable<32> ImgPrec5To8 = MakeTable<32>(5, 8);
constinit const ImgPrecTable<64> ImgPrec6To4 = MakeTable<64>(6, 4);
constinit const ImgPrecTable<64> ImgPrec6To5 = MakeTable<64>(6, 5);
constinit const ImgPrecTable<64> ImgPrec6To8 = MakeTable<64>(6, 8);
constinit const ImgPrecTable<256> ImgPrec8To4 = MakeTable<256>(8, 4);
constinit const ImgPrecTable<256> ImgPrec8To5 = MakeTable<256>(8, 5);
constinit const ImgPrecTable<256> ImgPrec8To6 = MakeTable<256>(8, 6);

void ImgPrecCheck()
{
    for (uint32_t v = 0; v < 16; ++v)
        ED_ASSERT(ImgPrec4To5[v] == ((v << 1) | (v >> 3)));
    for (uint32_t v = 0; v < 16; ++v)
        ED_ASSERT(ImgPrec4To6[v] == ((v << 2) | (v >> 2)));
    for (uint32_t v = 0; v < 16; ++v)
        ED_ASSERT(ImgPrec4To8[v] == v * 17);
    for (uint32_t v = 0; v < 32; ++v)
        ED_ASSERT(ImgPrec5To4[v] == ((v - v / 16 + 1) >> 1));
    for (uint32_t v = 0; v < 32; ++v)
        ED_ASSERT(ImgPrec5To6[v] == ((v << 1) | (v >> 4)));
    for (uint32_t v = 0; v < 32; ++v)
        ED_ASSERT(ImgPrec5To8[v] == ((v << 3) | (v >> 2)));
    for (uint32_t v = 0; v < 64; ++v)
        ED_ASSERT(ImgPrec6To4[v] == ((v - v / 16 + 2) >> 2));
    for (uint32_t v = 0; v < 64; ++v)
        ED_ASSERT(ImgPrec6To5[v] == ((v - v / 32 + 1) >> 1));
    for (uint32_t v = 0; v < 64; ++v)
        ED_ASSERT(ImgPrec6To8[v] == ((v << 2) | (v >> 4)));
    for (uint32_t v = 0; v < 256; ++v)
        ED_ASSERT(ImgPrec8To4[v] == ((v - v / 16 + 8) >> 4));
    for (uint32_t v = 0; v < 256; ++v)
        ED_ASSERT(ImgPrec8To5[v] == ((v - v / 32 + 4) >> 3));
    for (uint32_t v = 0; v < 256; ++v)
        ED_ASSERT(ImgPrec8To6[v] == ((v - v / 64 + 2) >> 2));
}

namespace {
const PrecCheckAtStartUp s_precCheck;
}  // namespace
