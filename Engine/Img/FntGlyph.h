// FntGlyph: the glyph record that glyph tables hold and the operations on
// one encoded glyph (FntRle): measuring it, drawing it into an 8-bit
// coverage buffer and deriving its four-band spacing profile.
#pragma once

#include <cstdint>

#include "Engine/Img/FntRle.h"
#include "Engine/Img/ImgFmt.h"

// Spacing profile: the cell's height is cut into four horizontal bands;
// left[k] is the first ink column of band k and width[k] its ink extent (0
// for a band without ink). profiled is 1 for an analysed glyph, 0 for a
// glyph treated as a plain box.
struct FntProfile {
    uint32_t left[4];
    uint32_t width[4];
    uint32_t profiled;
};
static_assert(sizeof(FntProfile) == 36);

// A glyph of a font range: where its code starts in the range's data, its
// profile and the index of the range.
struct FntGlyph {
    uint32_t offset;
    FntProfile profile;
    uint32_t range;
};
static_assert(sizeof(FntGlyph) == 44);

// Blit clip rectangle in glyph coordinates: x across the bitmap (0 = its
// first column), y in cell rows (0 = the cell's top); x1 and y1 exclusive.
struct FntClip {
    uint32_t x0, y0, x1, y1;
};

// Stores offset and range in the record and returns the encoded length in
// bytes of the glyph at data + offset, decoding it within the range's
// length bytes of data; 0 for a malformed glyph or an offset at or past the
// end (nothing at or past data + length is read).
uint32_t FntGlyphMeasure(FntGlyph* record, const uint8_t* data, uint32_t offset, uint32_t range, uint32_t length);
// {width, height} from the header of a measured glyph.
ImgSize FntGlyphGetSize(const FntGlyph* record, const uint8_t* data);
// Draws a measured glyph into an 8-bit coverage buffer, keeping the larger
// value at every pixel. destination is the buffer pixel of clip (x0, y0),
// pitch the buffer's row length in bytes; only pixels inside clip are drawn.
void FntGlyphBlit(const FntGlyph* record, uint8_t* destination, const uint8_t* data, uint32_t pitch,
                  const FntClip* clip);
// Sets the record's profile: analysed with FntProfileAnalyse when letter is
// non-zero (pixels at or above threshold count as ink), else the plain box
// of FntProfileFull. cell is the font's cell size. The glyph must have measured.
void FntGlyphProfile(FntGlyph* record, const uint8_t* data, const ImgSize* cell, uint32_t threshold, int letter);
// Analyses the pixels of an opened decoder: band of bitmap row i is
// ((top + i) x 4) / (top + height + bottomGap), rows below the cell in band 3.
void FntProfileAnalyse(FntProfile* profile, FntRle* decoder, uint32_t top, uint32_t bottomGap, uint32_t threshold);
// The plain box: left 0 and width size->width in every band, profiled 0.
void FntProfileFull(FntProfile* profile, const ImgSize* size);
