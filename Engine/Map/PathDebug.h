// PathDebug: the path maps' two debug displays. The flood mask marks the
// map's 96-unit cells the ground path map does not cover; the debug model
// draws the ground's walls as vertical quads 200 units high along the
// terrain and the obstacles as cylinders.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/PathData.h"

// The mask of the ground over rect {x0, y0, x1, y1}: columns x rows cells
// (the extents over 96, rounded), 1 where no ground trapezoid lies, 0 where
// one does. False (the mask all 1) when the finder has no path maps.
bool PathDebugFlood(const PathFinder* finder, const float rect[4], uint32_t* columns, uint32_t* rows,
                    TArray<uint8_t>* mask);
// With build set, builds the debug model in the ARGB colour when the finder
// has path maps and no model yet; with it clear, releases the model.
void PathDebugModel(PathFinder* finder, uint32_t build, uint32_t colour);
// Appends the debug model, if any, to the models to draw.
void PathDebugDraw(const PathFinder* finder, TArray<HGrModel>* models);

// The debug texture of a columns x rows mask in RGB565: a square of side
// the larger of the two rounded up to powers of two. At equal size a
// non-zero cell is 0x7800 and a zero cell 0; otherwise the mask is
// resampled bilinearly and an average a of 0-255 gives the red value
// (a x 15 + 128) >> 8.
void PathDebugTexturePixels(uint32_t columns, uint32_t rows, const uint8_t* mask, uint32_t* side,
                            TArray<uint16_t>* pixels);
