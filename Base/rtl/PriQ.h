// PriQ: the intrusive binary min-heap. The heap is an Array of element
// pointers; each element carries a PriQLink {owning queue; heap index; key}
// so that it can be taken out from anywhere in logarithmic time. The order
// is given by a "before" function chosen when the link offset is set: a
// 32-bit time compared by signed difference (the default), the same with a
// second tie-break key, or a float (smallest or largest first).
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

struct PriQ;

// Embedded in the element.
struct PriQLink {
    PriQ* owner = nullptr;   // null when not queued
    uint32_t index = 0;      // position in the heap
    uint32_t key = 0;        // 32-bit key (time)
    uint32_t key2 = 0;       // tie-break key
    float keyFloat = 0;      // float key
};

// Whether a comes strictly before b.
typedef bool (*PriQBefore)(const PriQLink* a, const PriQLink* b);

// (key a - key b) as a signed 32-bit value is negative: times within 2^31
// of each other order correctly across the wrap.
bool PriQBeforeTime(const PriQLink* a, const PriQLink* b);
// PriQBeforeTime, equal keys ordered by the smaller key2.
bool PriQBeforeTimeTie(const PriQLink* a, const PriQLink* b);
// Smaller keyFloat first.
bool PriQBeforeFloat(const PriQLink* a, const PriQLink* b);
// Larger keyFloat first.
bool PriQBeforeFloatMax(const PriQLink* a, const PriQLink* b);

constexpr int32_t PRIQ_OFFSET_UNSET = static_cast<int32_t>(0xDDDDDDDDu);

struct PriQ {
    int32_t linkOffset = PRIQ_OFFSET_UNSET;
    Array heap;                           // element pointers in heap order
    PriQBefore before = PriQBeforeTime;
};

// Empty queue, offset unset.
void PriQInit(PriQ* q);
// Sets the link offset and the order, once.
void PriQSetLinkOffset(PriQ* q, int32_t offset, PriQBefore before = PriQBeforeTime);
// Clears every queued element's link and frees the heap.
void PriQDestroy(PriQ* q);
// Clears every queued element's link; the queue is empty afterwards.
void PriQClear(PriQ* q);

// Inserts an element that is in no queue.
void PriQInsert(PriQ* q, void* element);
// Detaches the element at a heap index (owner and index cleared) and
// restores the heap; returns it.
void* PriQRemoveAt(PriQ* q, uint32_t index);
// Removes an element of this queue.
void PriQRemove(PriQ* q, void* element);
// Re-sorts an element of this queue after its key changed.
void PriQUpdate(PriQ* q, void* element);
// The earliest element, or null when empty.
void* PriQTop(const PriQ* q);
// Removes and returns the earliest element, or null when empty.
void* PriQPop(PriQ* q);
// Elements queued.
uint32_t PriQCount(const PriQ* q);
// The element at a heap index (< count).
void* PriQAt(const PriQ* q, uint32_t index);

// The element's link.
PriQLink* PriQNodeOf(const PriQ* q, const void* element);
// Stores the queue and the index into the element at a heap position.
void PriQSetNodeIndex(PriQ* q, uint32_t index);
void PriQAtSetIndex(PriQ* q, uint32_t index);
// Clears owner and index of the element at a heap position.
void PriQAtReset(PriQ* q, uint32_t index);
