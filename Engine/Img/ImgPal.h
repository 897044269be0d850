// Palette lookup: a table that gives, for every colour at RGB 565 precision,
// the index of the nearest opaque entry of a 256-entry palette, plus the
// entry to write for transparent pixels; built for every conversion into a
// palette format so that each pixel costs one byte load.
#pragma once

#include <cstdint>

// The lookup table of one palette. Entry k < 65536 is the palette index for
// the colour whose RGB 565 value is k; entry 65536 is the index of the entry
// with the smallest alpha (the lowest such index).
struct ImgPalTable {
    uint8_t index[65537];
};
static_assert(sizeof(ImgPalTable) == 65537);

// Index of the transparent entry of an ImgPalTable.
constexpr uint32_t IMG_PAL_TRANSPARENT = 65536;

// Builds the lookup table of a palette (256 "ARGB 8888" words, not null).
// Only entries with alpha 128 or more take part in colour matching; the match
// is the nearest entry registered in the colour's cell of a 15x15x15 grid.
// A palette without any such entry maps every colour to the transparent entry.
// Free the table with ImgPalFree.
ImgPalTable* ImgPalBuild(const uint32_t* palette);
// Frees a table of ImgPalBuild (not null: asserts).
void ImgPalFree(ImgPalTable* table);
// Whether any of the 256 entries has an alpha other than 255.
bool ImgPalHasAlpha(const uint32_t* palette);
