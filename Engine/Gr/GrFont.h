// GrFont: the engine's bitmap fonts ("HGrFont", key 'grfo'). A font turns a
// wide-character string into a text model (HGrModel) that the interface
// draws like any other model; its glyphs come in character ranges, each a
// glyph file loaded when a character of it is first needed.
// Glyphs are rasterised on the CPU by the image library's font pipeline
// into ARGB 4444 page images packed into shared 256 x 256 glyph-page sheets
// (GrSheet.h); a text model has one textured part per page. A range unused
// for 300000 ms of the font clock is unloaded by GrFontPurge and read again
// when next needed; a range whose file is missing or whose records run past
// its end logs "Failed to load font range 0x%x - 0x%x" and is never retried.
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
// Unloads every loaded range last used more than 300000 ms before the font
// clock (set at every frame end by GrFontFrameUpdate).
void GrFontPurge();

