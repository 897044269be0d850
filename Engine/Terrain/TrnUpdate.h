// TrnUpdate: the terrain's update record (the window of chunks that follows
// the camera) and its preference step. This holds the radius the terrain
// data sets; the window and the per-frame update are built on it.
#pragma once

#include <cstdint>

struct ITerrain;

struct TrnUpdateState {
    uint32_t radius;   // in chunks
};

// The task scheduler's record; its queues are built on it.
struct TrnTaskState {
    uint32_t pending;
};

void TrnUpdateCreate(TrnUpdateState* update);
void TrnUpdateDestroy(TrnUpdateState* update);
// radius = max(3, round(units / 3072)), ties to even.
void TrnUpdateSetRadius(TrnUpdateState* update, float units);
// Hands the terrain preferences to the texturing (busy count must be 0).
void TrnPrefsApply(ITerrain* terrain);
