// GrFont: the engine's bitmap fonts ("HGrFont", key 'grfo'). A font turns a
// wide-character string into a text model (HGrModel) that the interface
// draws like any other model; its glyphs come in character ranges, each a
// glyph file loaded when a character of it is first needed.
//
// Only the calls the interface's text layout makes are declared so far;
// until fonts are built they are placeholders (GrFontCallsPlaceholder.cpp)
// that log once: no font is made, a measurement takes every character at no
// width and no text model is built, so the interface lays texts out and
// draws nothing.
//
// Everything runs on the main event context's thread; no locks.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

// A font without glyphs of cell size {width, height} (the height is the line
// height in pixels); outlined 0 gives the plain style.
HGrFont GrFontCreate(uint32_t outlined, const uint32_t* cellSize);
// A plain font over the glyphs built into the image library.
HGrFont GrFontCreateBuiltin();
// Adds the character range first <= c < end, its glyphs read from the file
// at path when a character of it is first needed.
void GrFontAddRange(HGrFont font, uint32_t first, uint32_t end, const char16_t* path);
// The cell size {width, height} given at creation.
void GrFontGetSize(HGrFont font, uint32_t* out);
// Measures up to length characters (-1: to the terminator) at a line height
// of scale (> 0) caller's units: *count the characters that fit maxWidth
// (underscores consumed by flag 0x2 included), *width their width.
void GrFontMeasure(HGrFont font, const char16_t* text, int32_t length, float maxWidth, float scale, uint32_t flags,
                   uint32_t* count, float* width);
// A text model of one line: length characters at a line height of scale,
// its bottom-left at origin {x, y}, clipped to clip {x0, y0, x1, y1}, in the
// ARGB colour, with the effect flags. The caller owns the model; null when
// none could be built.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, int32_t length, float scale, const float* origin,
                          const float* clip, const uint32_t* colour, uint32_t flags);
