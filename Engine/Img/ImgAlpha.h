// Alpha tables: constant tables of 4-bit alpha arithmetic. ImgAlphaScale4
// weighs an 8-bit channel value by a 4-bit alpha so that blending costs one
// load per weighted value; ImgAlphaExpand4 places an expanded 4-bit alpha in
// the alpha byte of an ARGB pixel.
#pragma once

#include <cstdint>

// 16 rows (4-bit alpha k) of 256 columns (channel value v): floor((k v + 8) / 15)
// for k = 0..7 and v - row(15 - k)[v] for k = 8..15, so rows k and 15 - k of
// one column add up to v.
struct ImgAlphaScaleTable {
    uint32_t entry[16][256];

    // Row k (k < 16; not checked).
    constexpr const uint32_t* operator[](uint32_t k) const { return entry[k]; }
};

// 16 entries: k x 0x11000000, the 4-bit alpha k widened to 8 bits in bits 24-31.
struct ImgAlphaExpandTable {
    uint32_t entry[16];

    // The entry for k (k < 16; not checked).
    constexpr uint32_t operator[](uint32_t k) const { return entry[k]; }
};

extern const ImgAlphaScaleTable ImgAlphaScale4;
extern const ImgAlphaExpandTable ImgAlphaExpand4;

// The start-up check: compares both tables with their rules and asserts on a
// mismatch. Run once by a static initialiser; returns normally when the
// tables are right.
void ImgAlphaCheck();
