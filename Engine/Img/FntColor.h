// FntColor: colour tables of text. For a destination pixel format, a text
// colour and four coverage thresholds, a table of 17 ramps of 256 pixel
// values in that format: ramp 0 maps coverage to the text colour and its
// opacity, ramps 1-16 to the text composited over a black shadow of rising
// strength. Tables are built on first use, cached by key and purged when
// unused for 6000 frames.
//
// The cache and the conversion callback are unguarded globals used only on
// the thread that records graphics commands.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

// Ramps of a table and entries of a ramp.
constexpr uint32_t FNT_COLOR_RAMPS = 17;
constexpr uint32_t FNT_COLOR_RAMP_SIZE = 256;
// Purges a table may stay unused and survive.
constexpr uint32_t FNT_COLOR_MAX_AGE = 6000;

// A table's key, compared field by field.
struct FntColorKey {
    uint32_t format;     // destination ImgFormat
    uint8_t colour[4];   // ARGB 8888 little-endian: B, G, R, A
    uint8_t low[2];      // L0 (alpha starts rising above it), L1 (alpha full, dark colour ends)
    uint8_t high[2];     // H0 (plain colour reached), H1 (bright colour reached)
};
static_assert(sizeof(FntColorKey) == 12);

// Turns an ARGB 8888 value into a pixel of format.
typedef uint32_t (*FntColorConvertFn)(ImgFormat format, uint32_t argb);

// Sets the callback that tables built from now on use (tables already built
// are kept as they are).
void FntColorSetConvert(FntColorConvertFn callback);
// The table of (format, colour as ARGB 8888, low = L0 | L1 << 8, high =
// H0 | H1 << 8): the address of entry 0 of FNT_COLOR_RAMPS x 256 words,
// entry ramp x 256 + coverage. Builds the table on a miss (a callback must
// be set, H0 must not be 0); marks it used. Valid until a purge frees it.
const uint32_t* FntColorGet(ImgFormat format, uint32_t colour, uint16_t low, uint16_t high);
// With all non-zero frees every table; otherwise ages every table by one
// purge and frees those unused for more than FNT_COLOR_MAX_AGE purges.
void FntColorPurge(uint32_t all);
// Number of cached tables.
uint32_t FntColorCount();
