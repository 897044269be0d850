// TrnTexTask: the texture task's states as the update's seams call them.
// States 1 (shadow grid) and 2 (light texture) are TrnLight's, the baked
// colour states 3 and 4 TrnBlend's (without a layer list they move straight
// on to state 5). The end of the task
// hands the pending light image to the chunk as its light texture (the
// chunk's chunkTexture) and frees the pending images.
#pragma once

#include <cstdint>

struct ITerrain;
struct TrnChunkRec;
struct TrnTaskRec;

// Runs state task->step (1-4) of the chunk's texture task against the budget.
bool TrnTexStep(ITerrain* terrain, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget);
// Gives the chunk the pending light image as its light texture (without the
// graphics engine the image is dropped) and frees the pending images.
bool TrnTexTakeLight(ITerrain* terrain, TrnChunkRec* chunk, int64_t* budget);
