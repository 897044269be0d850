// TrnTexTask: the texture task's states as the update's seams call them.
// State 0 builds the chunk's layer-order codes; states 1 (shadow grid) and 2
// (light texture) are TrnLight's, the baked colour states 3 and 4 TrnBlend's
// (without a layer list they move straight on to state 5); state 5
// (TrnTexBuildChunkMaterial) turns the pending images into the chunk's
// textures and gives it its material (TrnMat).
#pragma once

#include <cstdint>

struct ITerrain;
struct TrnChunkRec;
struct TrnTaskRec;

// State 0: the chunk's layer-order codes (when the layer list is set).
void TrnTexStart(ITerrain* terrain, TrnChunkRec* chunk);
// Runs state task->step (1-4) of the chunk's texture task against the budget.
bool TrnTexStep(ITerrain* terrain, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget);
// The cost of state 5: 500 for a blended chunk, else 1300, 900, 90 or 50 by
// texture level, at most 1000.
uint32_t TrnTexMaterialCost(const TrnChunkRec* chunk);
// State 5: false, nothing done, when the budget is smaller than its cost.
// Otherwise pays it, makes the light texture (DXT5, all levels) and for a
// baked chunk the colour texture (DXT1, all levels) from the pending images,
// gives the chunk the light texture and the display mode's material (the
// pending material, which the swap puts on the model) and frees the pending
// images.
bool TrnTexBuildChunkMaterial(ITerrain* terrain, TrnChunkRec* chunk, int64_t* budget);
// Gives the chunk the pending light image as its light texture (without the
// graphics engine the image is dropped) and frees the pending images; no
// material (the tests' own finishes call it).
bool TrnTexTakeLight(ITerrain* terrain, TrnChunkRec* chunk, int64_t* budget);
// The stop of the chunk being textured: its pending images go.
void TrnTexStop(ITerrain* terrain, TrnChunkRec* chunk);
// Forgets the cached layer-order codes when their chunk lies in the
// rectangle (chunks x0, y0 to x1, y1, end exclusive) being released.
void TrnTexForget(ITerrain* terrain, const uint32_t rect[4]);
// The atlas coordinates of a blended chunk's cells: 24 floats per cell in
// row order, the three slots' (u, v) of its corners 0-3 (6 floats each),
// from the cells' two-bit values; left as they are without a layer list.
void TrnTexCellBlend(ITerrain* terrain, TrnChunkRec* chunk, const uint8_t* twoBit, float* blend);
