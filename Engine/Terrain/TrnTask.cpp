// TrnTask: the five task lists, their pools and the choice of the current
// list.
#include "Engine/Terrain/TrnTask.h"

#include <cstddef>

#include "Base/rtl/Ed.h"

// Queues terrain work in five lists by kind and tracks which list is to be worked on next. Adding
// a task links a pooled record at the tail of its kind's list and leaves the current choice alone.
// TrnTaskNextKey makes that choice when none stands; finishing or cancelling in the current list
// moves it on once the head there has another key or is gone. The list counts, cached head keys
// and pending total must change together, because the choice is made from them and not from the
// records.
const char* const kTrnTaskTypeNames[TRN_TASK_KINDS] = {
    "ITerrain::BuildTask", "ITerrain::PredecimateTask", "ITerrain::DecimateTask", "ITerrain::LightTask",
    "ITerrain::TextureTask",
};

namespace {

void FreeTask(TrnTaskState* tasks, uint32_t list, TrnTaskRec* task)
{
    TrnTaskList& l = tasks->lists[list];
    ListUnlink(&l.list, task);
    MemPoolFree(&tasks->pools[list], task);
    --l.count;
    --tasks->pending;
    // Read after the unlink, so this is the task that followed if the freed one was first; freeing
    // from the middle leaves the key as it was.
    const TrnTaskRec* head = ListHeadT<TrnTaskRec>(&l.list);
    l.headKey = head ? head->key : 0;
}

// The non-empty list with the smallest head key; the lower number on a tie.
void ChooseCurrent(TrnTaskState* tasks)
{
    if (tasks->pending == 0) {
        tasks->currentList = TRN_TASK_NONE;
        return;
    }
    uint32_t best = TRN_TASK_NONE;
    // The strict comparison keeps the lower list on a tie: head keys 8, 7, 7 in lists 0, 1, 2
    // choose list 1.
    for (uint32_t i = 0; i < TRN_TASK_KINDS; ++i)
        if (tasks->lists[i].count != 0 && (best == TRN_TASK_NONE || tasks->lists[i].headKey < tasks->lists[best].headKey))
            best = i;
    ED_ASSERT(best != TRN_TASK_NONE);
    tasks->currentList = best;
    tasks->currentKey = tasks->lists[best].headKey;
}

// The next list after the current one whose head has the current key, or a
// fresh choice.
void MoveOn(TrnTaskState* tasks)
{
    // Only higher-numbered lists are scanned, which keeps the kind order within a key. With key 7
    // current in list 0 and list 3 headed by 7, list 3 follows; a lower list that gained a key 7
    // task meanwhile is found by the fresh choice.
    for (uint32_t i = tasks->currentList + 1; i < TRN_TASK_KINDS; ++i) {
        if (tasks->lists[i].count != 0 && tasks->lists[i].headKey == tasks->currentKey) {
            tasks->currentList = i;
            return;
        }
    }
    ChooseCurrent(tasks);
}

// The count is tested first because an empty list's headKey of 0 could equal a current key of 0.
bool HeadLeftKey(const TrnTaskState* tasks, uint32_t list)
{
    const TrnTaskList& l = tasks->lists[list];
    return l.count == 0 || l.headKey != tasks->currentKey;
}

TrnTaskRec* NewTask(TrnTaskState* tasks, uint32_t kind, uint32_t key)
{
    auto* task = static_cast<TrnTaskRec*>(MemPoolAlloc(&tasks->pools[kind], sizeof(TrnTaskRec), kTrnTaskTypeNames[kind]));
    *task = TrnTaskRec{};
    task->key = key;
    ListLinkInitAt(task, int32_t(offsetof(TrnTaskRec, link)));
    TrnTaskList& l = tasks->lists[kind];
    // Appending changes the head only when the list was empty.
    if (l.count == 0)
        l.headKey = key;
    ListLink(&l.list, task, LIST_LINK_BEFORE, nullptr);
    ++l.count;
    ++tasks->pending;
    return task;
}

}  // namespace

void TrnTaskInit(TrnTaskState* tasks)
{
    ED_ASSERT(tasks);
    for (uint32_t i = 0; i < TRN_TASK_KINDS; ++i) {
        ListInitAt(&tasks->lists[i].list, int32_t(offsetof(TrnTaskRec, link)));
        tasks->lists[i].count = 0;
        tasks->lists[i].headKey = 0;
        tasks->pools[i] = MemPool{};
    }
    tasks->currentKey = 0;
    tasks->currentList = TRN_TASK_NONE;
    tasks->pending = 0;
}

void TrnTaskDestroy(TrnTaskState* tasks)
{
    ED_ASSERT(tasks);
    for (uint32_t i = 0; i < TRN_TASK_KINDS; ++i) {
        while (TrnTaskRec* head = TrnTaskHead(tasks, i))
            FreeTask(tasks, i, head);
        MemPoolDestroy(&tasks->pools[i]);
    }
    // FreeTask does not touch the current choice, so it is reset here.
    tasks->currentList = TRN_TASK_NONE;
    tasks->currentKey = 0;
}

void TrnTaskAdd(TrnTaskState* tasks, uint32_t kind, uint32_t key, uint32_t cx, uint32_t cy)
{
    ED_ASSERT(kind < TRN_TASK_KINDS && kind != TRN_TASK_DECIMATE);
    TrnTaskRec* task = NewTask(tasks, kind, key);
    task->cx = cx;
    task->cy = cy;
}

uint32_t TrnTaskAddDecimate(TrnTaskState* tasks, uint32_t kind, uint32_t key)
{
    ED_ASSERT(kind == TRN_TASK_DECIMATE);
    NewTask(tasks, kind, key);
    return tasks->pending;
}

uint32_t TrnTaskNextKey(TrnTaskState* tasks)
{
    // With nothing pending, the key returned is simply the last one chosen.
    if (tasks->pending != 0 && tasks->currentList == TRN_TASK_NONE)
        ChooseCurrent(tasks);
    return tasks->currentKey;
}

void TrnTaskFinish(TrnTaskState* tasks, uint32_t list)
{
    ED_ASSERT(list < TRN_TASK_KINDS);
    TrnTaskRec* head = TrnTaskHead(tasks, list);
    ED_ASSERT(head);
    FreeTask(tasks, list, head);
    if (list == tasks->currentList && HeadLeftKey(tasks, list))
        MoveOn(tasks);
}

void TrnTaskCancel(TrnTaskState* tasks, uint32_t list, uint32_t cx, uint32_t cy)
{
    ED_ASSERT(list < TRN_TASK_KINDS && list != TRN_TASK_DECIMATE);
    TrnTaskList& l = tasks->lists[list];
    for (TrnTaskRec* task = ListHeadT<TrnTaskRec>(&l.list); task;) {
        // Fetched before the task can be freed, since its link goes with it.
        TrnTaskRec* next = ListNextT(&l.list, task);
        if (task->cx == cx && task->cy == cy)
            FreeTask(tasks, list, task);
        task = next;
    }
    // Checked once after the loop, so that the choice sees the list with all matching tasks gone.
    if (list == tasks->currentList && HeadLeftKey(tasks, list))
        MoveOn(tasks);
}

TrnTaskRec* TrnTaskHead(const TrnTaskState* tasks, uint32_t list)
{
    ED_ASSERT(list < TRN_TASK_KINDS);
    return ListHeadT<TrnTaskRec>(&tasks->lists[list].list);
}
