// FntPen: the pen of text layout. It places glyphs one after another using
// their four-band spacing profiles, so a glyph may tuck into the empty bands
// of the one before it. Positions are pixels from the start of the line;
// all arithmetic is unsigned 32-bit.
#pragma once

#include <cstdint>

#include "Engine/Img/FntGlyph.h"

struct FntPen {
    uint32_t position;
    uint32_t edge[4];   // right ink edge reached so far in each band of the cell
};

// Position and every edge 0.
void FntPenClear(FntPen* pen);
// Position and every edge v.
void FntPenSet(FntPen* pen, uint32_t v);
// Passes a code point without a glyph: position = max(position, edges) +
// gap, every edge = position. Returns where the gap starts.
uint32_t FntPenSkip(FntPen* pen, uint32_t gap);
// Moves the pen to where the next glyph starts, tucking a profiled glyph
// (or any glyph when force is non-zero) against the band edges, never more
// than a third of its ink extent left of any edge; a glyph that is not
// profiled starts right of every band's edge. Returns the position.
uint32_t FntPenPlace(FntPen* pen, const FntProfile* profile, uint32_t gap, uint32_t force);
// Accounts for the glyph just placed: advances by gap and raises the band
// edges to its ink (every edge to the right edge of a glyph that is not
// profiled, never below an edge reached before). Returns its right edge.
uint32_t FntPenAdvance(FntPen* pen, const FntProfile* profile, uint32_t gap);
