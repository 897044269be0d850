// The intrusive binary min-heap.

#include "Base/rtl/PriQ.h"

#include "Base/rtl/Ed.h"

namespace {

// Keeps a binary min-heap of element pointers in an array, while each element carries its own
// PriQLink, found linkOffset bytes from the element's address. The link records the owning queue
// and the current heap index, so an element can be removed without a search. The sift routines
// write through Place, which keeps slot and link in agreement. A queue needs PriQInit, then
// PriQSetLinkOffset once, before its first insertion.
constexpr uint32_t kPtr = sizeof(void*);

void** Slots(const PriQ* q) {
    return static_cast<void**>(q->heap.data);
}

PriQLink* LinkOf(const PriQ* q, const void* element) {
    // The offset is sign-extended before the unsigned addition, so a negative one works by
    // wrap-around: -8 gives the element's address minus 8.
    return reinterpret_cast<PriQLink*>(reinterpret_cast<uintptr_t>(element) +
                                       static_cast<uintptr_t>(static_cast<intptr_t>(q->linkOffset)));
}

bool Before(const PriQ* q, const void* a, const void* b) {
    return q->before(LinkOf(q, a), LinkOf(q, b));
}

// Puts element at position i and records it there.
void Place(PriQ* q, uint32_t i, void* element) {
    Slots(q)[i] = element;
    PriQLink* link = LinkOf(q, element);
    link->owner = q;
    link->index = i;
}

// Moves element up from position i while it is strictly before its parent;
// returns its final position (the element is placed there).
uint32_t SiftUp(PriQ* q, uint32_t i, void* element) {
    while (i > 0) {
        const uint32_t parent = (i - 1) / 2;
        void* above = Slots(q)[parent];
        if (!Before(q, element, above))
            break;
        Place(q, i, above);
        i = parent;
    }
    Place(q, i, element);
    return i;
}

// Moves element down from position i: it stops only where it is strictly
// before the earlier child, so equal keys let it move further down.
void SiftDown(PriQ* q, uint32_t i, void* element) {
    const uint32_t count = q->heap.count;
    for (;;) {
        uint32_t child = 2 * i + 1;
        if (child >= count)
            break;
        // On a tie the left child is chosen. With count 2 and i = 0, child is 1 and there is no
        // right child to read.
        if (child + 1 < count && Before(q, Slots(q)[child + 1], Slots(q)[child]))
            ++child;
        if (Before(q, element, Slots(q)[child]))
            break;
        Place(q, i, Slots(q)[child]);
        i = child;
    }
    Place(q, i, element);
}

void CheckOffset(const PriQ* q) {
    ED_ASSERT(q);
    ED_ASSERT(q->linkOffset != PRIQ_OFFSET_UNSET);
}

}  // namespace

bool PriQBeforeTime(const PriQLink* a, const PriQLink* b) {
    // The sign of the 32-bit difference decides, so the order survives counter wrap: 0xFFFFFFF0
    // comes before 0x10, the difference being -32. This holds only while keys lie less than 2^31
    // apart.
    return static_cast<int32_t>(a->key - b->key) < 0;
}

bool PriQBeforeTimeTie(const PriQLink* a, const PriQLink* b) {
    const int32_t difference = static_cast<int32_t>(a->key - b->key);
    return difference < 0 || (difference == 0 && a->key2 < b->key2);
}

bool PriQBeforeFloat(const PriQLink* a, const PriQLink* b) {
    return a->keyFloat < b->keyFloat;
}

bool PriQBeforeFloatMax(const PriQLink* a, const PriQLink* b) {
    return a->keyFloat > b->keyFloat;
}

void PriQInit(PriQ* q) {
    ED_ASSERT(q);
    q->linkOffset = PRIQ_OFFSET_UNSET;
    ArrayInit(&q->heap);
    q->before = PriQBeforeTime;
}

void PriQSetLinkOffset(PriQ* q, int32_t offset, PriQBefore before) {
    ED_ASSERT(q);
    ED_ASSERT(q->linkOffset == PRIQ_OFFSET_UNSET);
    ED_ASSERT(offset != PRIQ_OFFSET_UNSET);
    ED_ASSERT(before);
    q->linkOffset = offset;
    q->before = before;
}

void PriQClear(PriQ* q) {
    ED_ASSERT(q);
    // An empty queue skips the loop and its offset check, so it can be cleared or destroyed before
    // a link offset is set.
    for (uint32_t i = 0; i < q->heap.count; ++i)
        PriQAtReset(q, i);
    q->heap.count = 0;
}

void PriQDestroy(PriQ* q) {
    PriQClear(q);
    ArrayFree(&q->heap);
}

void PriQInsert(PriQ* q, void* element) {
    CheckOffset(q);
    ED_ASSERT(element);
    PriQLink* link = LinkOf(q, element);
    // One link serves one queue at a time; owner must be null on entry, and PriQRemoveAt makes it
    // so again.
    ED_ASSERT(link->owner == nullptr);
    ArrayAdd(&q->heap, kPtr, &element);
    SiftUp(q, q->heap.count - 1, element);
}

void* PriQRemoveAt(PriQ* q, uint32_t index) {
    CheckOffset(q);
    ED_ASSERT(index < q->heap.count);
    void* element = Slots(q)[index];
    PriQLink* link = LinkOf(q, element);
    ED_ASSERT(link->owner == q && link->index == index);
    link->owner = nullptr;
    link->index = 0;
    void* last;
    ArrayPopBack(&q->heap, kPtr, &last);
    if (index == q->heap.count)
        return element;   // the hole was the last position
    uint32_t at = index;
    // The last element may come from another subtree and belong above the hole. With keys 1, 10,
    // 2, 11, 12, 3, removing index 3 moves 3 in under parent 10, so 10 drops to index 3 and 3
    // settles at index 1.
    if (index > 0 && Before(q, last, Slots(q)[(index - 1) / 2])) {
        SiftUp(q, index, last);
        // The parent that moved into the hole goes down again if it must.
        SiftDown(q, at, Slots(q)[at]);
    } else {
        SiftDown(q, at, last);
    }
    return element;
}

void PriQRemove(PriQ* q, void* element) {
    CheckOffset(q);
    ED_ASSERT(element);
    PriQLink* link = LinkOf(q, element);
    ED_ASSERT(link->owner == q);
    PriQRemoveAt(q, link->index);
}

// For use after the element's key has changed: removal goes by the stored index and never compares
// the departing element, so the stale position does no harm.
void PriQUpdate(PriQ* q, void* element) {
    PriQRemove(q, element);
    PriQInsert(q, element);
}

void* PriQTop(const PriQ* q) {
    ED_ASSERT(q);
    return q->heap.count ? Slots(q)[0] : nullptr;
}

void* PriQPop(PriQ* q) {
    ED_ASSERT(q);
    return q->heap.count ? PriQRemoveAt(q, 0) : nullptr;
}

uint32_t PriQCount(const PriQ* q) {
    ED_ASSERT(q);
    return q->heap.count;
}

void* PriQAt(const PriQ* q, uint32_t index) {
    ED_ASSERT(q);
    return *static_cast<void* const*>(ArrayAtConst(&q->heap, kPtr, index));
}

PriQLink* PriQNodeOf(const PriQ* q, const void* element) {
    CheckOffset(q);
    ED_ASSERT(element);
    return LinkOf(q, element);
}

void PriQSetNodeIndex(PriQ* q, uint32_t index) {
    CheckOffset(q);
    Place(q, index, PriQAt(q, index));
}

void PriQAtSetIndex(PriQ* q, uint32_t index) {
    PriQSetNodeIndex(q, index);
}

// Only the link is detached; the slot keeps its pointer, so the caller must drop the slot too, as
// PriQClear does by zeroing the count.
void PriQAtReset(PriQ* q, uint32_t index) {
    CheckOffset(q);
    PriQLink* link = LinkOf(q, PriQAt(q, index));
    link->owner = nullptr;
    link->index = 0;
}
