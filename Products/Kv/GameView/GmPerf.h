// GmPerf: the performance monitor, a developer panel with one line of frame
// and network statistics refreshed once a second and an on-screen graph of
// the sound system's load fed every frame. The game view creates it as the
// panel "Perf" (child 7, ordering value 8) when the perf switch is on.
// Several panels may exist: they share one statistics timer and one graph,
// made with the first panel and removed with the last. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

constexpr int32_t GMPERF_CHILD_ID = 7;
constexpr int32_t GMPERF_ORDER = 8;

uint32_t GmPerfProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// How many panels are alive and whether the sound graph exists (tests).
uint32_t GmPerfPanelCount();
bool GmPerfHasGraph();
