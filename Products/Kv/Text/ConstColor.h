// ConstColor: dye parameters, the indexed colours 1-7 and the colour-pair
// hues.
//
// A dye is five floats (p0 brightness shift, p1 and p3 scales, p2 a hue
// angle in radians, p4 a lightness scale) that the composite renderer
// applies to a texture; the neutral dye is (0, 1, 0, 1, 1). The game stores
// dyes in three compact forms: five dye bytes (ConstDyeBytesToParams), a
// colour byte (hue 0-15 and shade 0-15, ConstColorToRgb) and an item's dye
// word (ConstItemColor.h).
#pragma once

#include <cstdint>

constexpr uint32_t CONST_COLOR_COUNT = 7;
constexpr uint32_t CONST_COLOR_HUE_COUNT = 16;

// Dye parameters p0-p4.
struct ConstDyeParams {
    float p[5];
};

// Five dye bytes b0-b4.
struct ConstDyeBytes {
    uint8_t b[5];
};

// An indexed colour: colour A and colour B as four bytes in memory order,
// its name's string id and its dye.
struct ConstColorRecord {
    uint8_t a[4];
    uint8_t b[4];
    uint32_t name;
    float dye[5];
};

// A colour-pair hue: the range of p0 along the shades, and p1-p4.
struct ConstColorHue {
    float lo;
    float hi;
    float p[4];
};

// The neutral dye (0, 1, 0, 1, 1).
ConstDyeParams ConstDyeNeutral();

// p0 = (b0 - 128) / 255, p1 = 4 b1 / 256, p2 = 2 pi b2 / 256,
// p3 = 4 b3 / 256, p4 = 2 b4 / 256.
void ConstDyeBytesToParams(const ConstDyeBytes* bytes, ConstDyeParams* out);

// The indexed colours 1-7: an index above 7 reads as 7, index 0 is an
// assertion. A and B give the colour's four bytes as one word in memory
// order.
void ConstGetColorA(uint32_t index, uint32_t* out);
void ConstGetColorB(uint32_t index, uint32_t* out);
const ConstColorRecord* ConstGetColorRecord(uint32_t index);
// The colour's name (string id): 2180 for every index above 7.
uint32_t ConstGetColorText(uint32_t index);

// A colour byte: hue in the high four bits, shade in the low four (either
// above 15 is an assertion).
uint8_t ConstPackColorPair(uint32_t hue, uint32_t shade);
void ConstSplitColorByte(uint8_t color, uint32_t* hue, uint32_t* shade);
// p0 = lo + (hi - lo) x shade / 15 of the hue's range, p1-p4 the hue's.
void ConstColorPairToParams(uint32_t hue, uint32_t shade, ConstDyeParams* out);
// A colour byte's dye: split, then ConstColorPairToParams.
void ConstColorToRgb(uint8_t color, ConstDyeParams* out);
