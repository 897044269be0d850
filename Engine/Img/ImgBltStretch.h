// Rectangle blits across mip levels: ImgBltStretch copies a rectangle of one
// image into another at a position, converting the format, into every mip
// level at once. At each level the part of the rectangle that lines up with
// whole source pixels (or blocks) of the same sub-pixel phase is converted
// from the source's level; the edges around it, and every level after the
// two images stop lining up, are filtered down from the destination's own
// level above with the mip filter of its format.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

// A rectangle: left and top inclusive, right and bottom exclusive.
struct ImgRect {
    uint32_t x0;
    uint32_t y0;
    uint32_t x1;
    uint32_t y1;
};

// Copies the source rectangle (clipped to the source image and to the room
// left in the destination) to dstPos (only x0, y0 count) in levelCount levels
// of both images. Levels, palettes, pitches (null: default pitches), flags and
// outResult (IMG_BLT_DIRECT or IMG_BLT_TWO_STEP) are as for ImgBlt. Asserts:
// power-of-two sizes that are whole blocks; the position within the
// destination and a non-empty copy; the rectangle's start within the source
// and its end not before its start; every edge on a block boundary of its
// image's format; IMG_BLT_PRESERVE_RGB (into a format with colour) and
// IMG_BLT_PRESERVE_ALPHA (into one with alpha) not both; levelCount 1..12
// and within both images' chains.
void ImgBltStretch(uint8_t* const* dstLevels, const uint32_t* dstPalette, ImgFormat dstFormat, const ImgRect* dstPos,
                   const ImgSize* dstSize, const uint32_t* dstPitches, const uint8_t* const* srcLevels,
                   const uint32_t* srcPalette, ImgFormat srcFormat, const ImgRect* srcRect, const ImgSize* srcSize,
                   const uint32_t* srcPitches, uint32_t levelCount, uint32_t flags, uint32_t* outResult);

// Rebuilds the rectangle `rect` (in blocks of level `level`, level >= 1) of
// an image from the matching rectangle of level - 1 with the format's mip
// filter. blockSize is the format's block size (powers of two) and
// blockBytes the bytes of one block (of one pixel for formats without
// blocks); pitches null means default pitches. Asserts a non-empty rectangle.
void ImgBltRebuildRect(uint8_t* const* dstLevels, ImgFormat format, const ImgSize* size, const uint32_t* pitches,
                       const ImgSize* blockSize, uint32_t blockBytes, const ImgRect* rect, uint32_t level);

// One step of ImgBltStretch, reported to the trace: a rectangle of a
// destination level, in destination blocks of that level, either converted
// from the source (copied; srcX, srcY its source block column and row) or
// rebuilt from the level above.
struct ImgBltStretchStep {
    uint32_t level;
    bool copied;
    ImgRect rect;
    uint32_t srcX;
    uint32_t srcY;
};
// A trace receiving every step of ImgBltStretch.
using ImgBltStretchTrace = void (*)(void* context, const ImgBltStretchStep* step);
// Installs a trace (null removes it) for tests that check which rectangles
// were copied and which rebuilt. Not for use while other threads blit.
void ImgBltStretchSetTrace(ImgBltStretchTrace trace, void* context);
