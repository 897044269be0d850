// EvtTimer: the one-shot timers of a context, a binary heap ordered by due
// event time (compared by signed difference, so the clock may wrap).
// Touched only by the thread that runs the context.
#pragma once

#include <cstdint>

#include "Base/rtl/PriQ.h"
#include "Products/Kv/Shell/EvtApi.h"

struct EvtTimers {
    PriQ heap;
};

// Prepares an empty timer heap.
void EvtTimersInit(EvtTimers* timers);
// Frees every timer and the heap.
void EvtTimersDestroy(EvtTimers* timers);
// Adds a timer (callback not null) set at event time start, due at due.
void EvtTimersAdd(EvtTimers* timers, EvtHandler callback, uint32_t data, uint32_t start, uint32_t due);
// Removes the first timer (in heap order) with this callback and data;
// nothing when there is none.
void EvtTimersKill(EvtTimers* timers, EvtHandler callback, uint32_t data);
// Runs every timer due at event time t (due - t <= 0), earliest first; a
// callback may add timers, which run in the same call when already due.
void EvtTimersRun(EvtTimers* timers, uint32_t t);
// Whether any timer is set, and the earliest due time (when there is one).
bool EvtTimersEarliest(const EvtTimers* timers, uint32_t* due);
// Number of timers set.
uint32_t EvtTimersCount(const EvtTimers* timers);
