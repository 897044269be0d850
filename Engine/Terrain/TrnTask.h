// TrnTask: the terrain's task scheduler. All expensive terrain work is cut
// into tasks of five kinds, each kind in its own first-in first-out list, and
// run a slice per frame by the task loop of TrnUpdate.
//
// Invariants:
// - Every task carries a key, the update's generation counter when it was
//   queued. Keys never fall within a list, so a list's head has its lowest.
// - The current list is the one the loop works on; its head key is the
//   current key. No task of a later key starts while a task of an earlier key
//   is pending, and within one key the lists run in the order Build,
//   Predecimate, Decimate, Light, Texture (the list numbers).
// - Task records come from one fixed-size pool per kind, tagged with the
//   kind's type name, so queueing and finishing never reach the allocator.
#pragma once

#include <cstdint>

#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"

enum : uint32_t {
    TRN_TASK_BUILD = 0,
    TRN_TASK_PREDECIMATE = 1,
    TRN_TASK_DECIMATE = 2,
    TRN_TASK_LIGHT = 3,
    TRN_TASK_TEXTURE = 4,
    TRN_TASK_KINDS = 5,
    TRN_TASK_NONE = 5,   // no list is current
};

// One task. Decimate tasks use only the step (one per generation, not per
// chunk); Build steps are 0-1, Decimate 0-2, Texture 0-5.
struct TrnTaskRec {
    uint32_t key;
    ListNode link;
    uint32_t cx, cy;
    uint32_t step;
    uint32_t extra;
};

struct TrnTaskList {
    List list;
    uint32_t count;
    uint32_t headKey;   // key of the first task, 0 when empty
};

struct TrnTaskState {
    TrnTaskList lists[TRN_TASK_KINDS];
    MemPool pools[TRN_TASK_KINDS];
    uint32_t currentKey;
    uint32_t currentList;   // 0-4, or TRN_TASK_NONE
    uint32_t pending;       // tasks in all lists
};

// The pools' allocation tags, by kind.
extern const char* const kTrnTaskTypeNames[TRN_TASK_KINDS];

void TrnTaskInit(TrnTaskState* tasks);
// Removes and frees every pending task, then the pools.
void TrnTaskDestroy(TrnTaskState* tasks);
// Appends a task of kind 0, 1, 3 or 4 for chunk (cx, cy) with step 0.
void TrnTaskAdd(TrnTaskState* tasks, uint32_t kind, uint32_t key, uint32_t cx, uint32_t cy);
// Appends a Decimate task (kind must be 2); returns the new total.
uint32_t TrnTaskAddDecimate(TrnTaskState* tasks, uint32_t kind, uint32_t key);
// With tasks pending and no list current, chooses the current list; returns
// the current key.
uint32_t TrnTaskNextKey(TrnTaskState* tasks);
// Removes and frees the head of the list; when that list is the current one
// and its new head has another key (or it is empty), moves on.
void TrnTaskFinish(TrnTaskState* tasks, uint32_t list);
// Removes and frees every task of the list for chunk (cx, cy); when that list
// is the current one and its head no longer has the current key, moves on.
void TrnTaskCancel(TrnTaskState* tasks, uint32_t list, uint32_t cx, uint32_t cy);
// The head task of a list, or null.
TrnTaskRec* TrnTaskHead(const TrnTaskState* tasks, uint32_t list);
