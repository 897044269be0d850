// MsProgress: the map loader's progress record. An importer pushes a
// sub-range (its weight times the current range) before a step and pops it
// afterwards; the pop moves the current value to the sub-range's end and
// reports it through the callback.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Map/Map.h"

struct MsProgressRange {
    float start;
    float end;
};

struct MsProgress {
    float start = 0.0f;
    float end = 1.0f;
    float current = 0.0f;
    TArray<MsProgressRange> stack;
    MsProgressCallback callback = nullptr;
    uint32_t user = 0;
};

// Narrows the range to [current, current + weight x (end - start)], cut
// at the end of the range it narrows.
void MsProgressPush(MsProgress* progress, float weight);
// Moves the current value to the end of the innermost range, restores the
// range around it and reports the value.
void MsProgressPop(MsProgress* progress);
