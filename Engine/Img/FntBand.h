// FntBand: the visible part of a line of text, cut into strips and packed
// into texture pages. The line measures W x H pixels; the band keeps the
// columns and rows visible inside a clip rectangle, with one margin column
// on the left, and cuts them into vertical strips of at most 256 columns
// that overlap by one column (so filtered sampling shows no seams). Each
// strip is drawn as 8-bit coverage into the band's buffer and converted into
// its page; pages hold 256 / SH strips stacked vertically.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Img/FntConv.h"
#include "Engine/Img/ImgFmt.h"

struct FntBand {
    uint32_t stripWidth;    // SW: width of one strip's coverage bitmap
    uint32_t stripHeight;   // SH
    uint8_t* buffer;        // owned: level table, then the levels (MemRealloc)
    uint8_t** levels;       // the level table (the buffer's start), one address per level
    uint32_t levelCount;
    uint32_t x0, y0, x1, y1;   // visible rectangle in text pixels
};

// A strip's columns s .. e - 1 (s may be -1) and rows y0 .. y1.
struct FntStripRect {
    int32_t x0, y0, x1, y1;
};

// Computes the visible rectangle of a text of textSize pixels drawn scale
// world units high with its bottom-left corner at position, inside clip
// (world units, y upwards; left, top = minimum x, y; right, bottom =
// maximum x, y), then sets the band up with levels. The band is fresh: a
// buffer it held is not freed.
void FntBandInit(FntBand* band, float scale, const Vec2* position, const RectF* clip, const ImgSize* textSize);
// Sets strip size, level count and buffer from the band size with margins:
// with levels each side is cut to 256 and made a power of two of at least 4,
// the levels running down to 1 x 1; without, each side is at least 4 and
// there is one level.
void FntBandSetup(FntBand* band, int withLevels);
// Frees the buffer; the band has no levels afterwards.
void FntBandFree(FntBand* band);
// The band's width with margins (x1 - x0 + 2) and height (y1 - y0 + 1).
ImgSize FntBandGetSize(const FntBand* band);
// The pages the strips need: their count, the size and level count of a
// full page and of the last page. The level outputs may be null.
void FntBandLayoutPages(const FntBand* band, uint32_t* pageCount, ImgSize* fullSize, ImgSize* lastSize,
                        uint32_t* fullLevels, uint32_t* lastLevels);
// Strip k: 0 when there is none; else 1 with its size ({SW, SH}, the last
// strip's width narrowed to a power of two), rectangle and last column.
// size receives {SW, SH} even when there is no strip. At least one output.
int FntBandGetStrip(const FntBand* band, uint32_t k, ImgSize* size, FntStripRect* rect, int32_t* lastColumn);
// The page of strip k and the strip's top-left pixel in it.
void FntBandStripPos(const FntBand* band, uint32_t k, uint32_t* page, FntPos* position);
// Zero-fills size->width x size->height bytes of level 0 and returns it;
// glyphs are then drawn into it with a row length of size->width.
uint8_t* FntBandClear(FntBand* band, const ImgSize* size);
