// Precision tables: constant tables that convert a colour channel between the
// bit widths 4, 5, 6 and 8, so that the converters and the block codec
// convert a channel with one indexed load. Widening replicates the top bits
// into the new low bits; narrowing scales down by the program's rule
// ((k + 1) (2^m - 1) + 2^(n - 1)) >> n, which is not round-to-nearest
// (8 narrows to 1 in 4 bits).
#pragma once

#include <cstdint>

// A constant table of N u32 entries indexed by the value to convert.
template <uint32_t N>
struct ImgPrecTable {
    uint32_t entry[N];

    // The entry for value i (i < N; not checked).
    constexpr uint32_t operator[](uint32_t i) const { return entry[i]; }
};

extern const ImgPrecTable<16> ImgPrec4To5;
extern const ImgPrecTable<16> ImgPrec4To6;
extern const ImgPrecTable<16> ImgPrec4To8;
extern const ImgPrecTable<32> ImgPrec5To4;
extern const ImgPrecTable<32> ImgPrec5To6;
extern const ImgPrecTable<32> ImgPrec5To8;
extern const ImgPrecTable<64> ImgPrec6To4;
extern const ImgPrecTable<64> ImgPrec6To5;
extern const ImgPrecTable<64> ImgPrec6To8;
extern const ImgPrecTable<256> ImgPrec8To4;
extern const ImgPrecTable<256> ImgPrec8To5;
extern const ImgPrecTable<256> ImgPrec8To6;

// The start-up check: compares every entry of the twelve tables with its
// rule and asserts on a mismatch. Run once by a static initialiser; returns
// normally when the tables are right.
void ImgPrecCheck();
