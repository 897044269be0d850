// TrnLight: the terrain's baked light. Each chunk's light texture is a DXT5
// image of (256 >> L) pixels square (L its texture level, 0-3) whose alpha is
// 255 - light and whose colour is the shadow colour. It is made by two states
// of the chunk's texture task: state 1 decodes the chunk's shadow grid, state
// 2 fills the light image from the per-vertex intensities darkened by the
// shadow samples (in slices) and then compresses it with its levels. The
// per-vertex intensities are kept up to date over rectangles of the height
// grid (TrnIntensityUpdate, run by a chunk's Light task).
//
// All arithmetic of the fill and the compression is integer: the triangle
// interpolation is exact and rounded to nearest (a half going up), the
// shadow coverage comes from bit counts.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

struct ITerrain;
struct TrnChunkRec;
struct TrnTaskRec;

// The light step counter's value once the fill is complete.
constexpr uint32_t TRN_LIGHT_COMPRESS = 65536;
// Cost of the shadow decoding.
constexpr uint32_t TRN_COST_SHADOW_DECODE = 300;

// Recomputes the intensity grid over the vertex rectangle {x0, y0, x1, y1}
// (ends exclusive, clipped to the (W + 1) x (H + 1) vertices) from the heights.
void TrnIntensityUpdate(ITerrain* terrain, const uint32_t rect[4]);
// Recomputes the intensities of a chunk's 33 x 33 vertices (the Light task).
void TrnLightBakeChunk(ITerrain* terrain, TrnChunkRec* chunk);

// Texture task state 1 of the chunk of task (task->step 1): decodes its
// shadow grid into the texturing record (a grid that does not decode gives
// an all-clear grid and "Shadow decompression failure"). Pays 300 from the
// budget first; false, nothing done, when the budget is smaller.
bool TrnShadowDecodeStep(ITerrain* terrain, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget);
// Texture task state 2 (task->step 2, the step counter in task->extra): one
// fill slice, or the compression into the pending light image, after which
// the state becomes 5 for a blended chunk and 3 for a baked one.
bool TrnLightStep(ITerrain* terrain, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget);

// Costs of a level's fill slice and of its compression.
uint32_t TrnLightFillCost(uint32_t level);
uint32_t TrnLightCompressCost(uint32_t level);

// Codes 16 light values (row by row) as one DXT5 block: alpha endpoints
// 255 - min and 255 - max, 3-bit positions, the colour half the shadow
// colour word with all indices 0.
void TrnLightEncodeBlock(uint8_t out[16], const uint8_t light[16], uint32_t shadowColour);

// The texture level a chunk is textured at: 0 for a blended chunk, else its
// texture level (0-3).
uint32_t TrnLightChunkLevel(const TrnChunkRec* chunk);
