// The ring buffer and its growth.

#include "Base/rtl/Fifo.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr uint32_t kDefaultHint = 64;

uint32_t IndexOf(const Fifo* fifo, const uintptr_t* p) {
    return static_cast<uint32_t>(p - fifo->start);
}

// Position i slots after p, wrapping at the buffer end.
uintptr_t* Advance(const Fifo* fifo, uintptr_t* p, uint32_t i) {
    // The sum is taken in 64 bits so that index plus i cannot wrap. With 8 slots, 3 past index 6
    // is index 1. The capacity must not be 0.
    const uint32_t index = static_cast<uint32_t>((static_cast<uint64_t>(IndexOf(fifo, p)) + i) % fifo->capacity);
    return fifo->start + index;
}

void Grow(Fifo* fifo, uint32_t newCapacity) {
    const size_t bytes = static_cast<size_t>(newCapacity) * sizeof(uintptr_t);
    ED_ASSERT(bytes <= MEM_MAX_ALLOC);
    const uint32_t oldCapacity = fifo->capacity;
    // Taken before the buffer can change, because both branches below find the old content by it.
    const uint32_t headIndex = fifo->start ? IndexOf(fifo, fifo->head) : 0;
    if (fifo->start && MemRealloc(fifo->start, bytes, MEM_FLAG_INPLACE, __FILE_NAME__, __LINE__)) {
        // Grown in place: a wrapped content keeps its order when the part
        // from the head to the old end moves to the new end.
        if (fifo->count && headIndex + fifo->count > oldCapacity) {
            // With 4 slots, head at 3 and 3 values, growing to 8 moves slot 3 to slot 7; the
            // values in slots 0 and 1 stay and the tail becomes 2.
            const uint32_t part = oldCapacity - headIndex;
            const uint32_t newHead = newCapacity - part;
            // The two ranges overlap when the buffer grows by less than part, hence memmove.
            memmove(fifo->start + newHead, fifo->start + headIndex, part * sizeof(uintptr_t));
            fifo->head = fifo->start + newHead;
        }
    } else {
        // A new buffer receives the values in order from its start.
        auto* block = static_cast<uintptr_t*>(MemAlloc(bytes, 0, __FILE_NAME__, __LINE__));
        if (fifo->count) {
            // The run from the head to the old end is copied first, then the rest that wrapped to
            // the start.
            const uint32_t first = fifo->count < oldCapacity - headIndex ? fifo->count : oldCapacity - headIndex;
            memcpy(block, fifo->start + headIndex, first * sizeof(uintptr_t));
            memcpy(block + first, fifo->start, (fifo->count - first) * sizeof(uintptr_t));
        }
        MemFree(fifo->start);
        fifo->start = block;
        fifo->head = block;
    }
    fifo->capacity = newCapacity;
    fifo->end = fifo->start + newCapacity;
    // When the content fills the buffer, the tail equals the head, as it does when empty; only
    // count tells the two apart.
    fifo->tail = Advance(fifo, fifo->head, fifo->count);
}

}  // namespace

Fifo::~Fifo() {
    FifoDestroy(this);
}

void FifoInit(Fifo* fifo) {
    ED_ASSERT(fifo);
    fifo->start = fifo->head = fifo->tail = fifo->end = nullptr;
    fifo->capacity = fifo->hint = fifo->count = 0;
}

void FifoDestroy(Fifo* fifo) {
    ED_ASSERT(fifo);
    MemFree(fifo->start);
    // The growth step outlives the buffer, so a reused Fifo goes on growing by it.
    const uint32_t hint = fifo->hint;
    FifoInit(fifo);
    fifo->hint = hint;
}

// Pushing one value at a time gives capacities 1, 2, 4, 8, 16, 32, 64, 128, then steps of 64: 192,
// 256.
uint32_t FifoCalcCapacity(uint32_t requested, uint32_t capacity, uint32_t* hint) {
    ED_ASSERT(hint);
    const uint64_t r = requested, c = capacity;
    if (r <= c)
        return capacity;
    if (c == 0)
        return requested;
    if (r >= (2 * c > *hint ? 2 * c : *hint))
        return requested;
    if (r >= kDefaultHint || *hint) {
        if (*hint == 0)
            *hint = kDefaultHint;
        const uint64_t h = *hint;
        uint64_t grown = c + h;
        // One step is not enough: 200 slots, step 64 and a request of 300 give 264, so the request
        // is rounded up to 320.
        if (grown < r)
            grown = (r + h - 1) / h * h;
        return static_cast<uint32_t>(grown);
    }
    return static_cast<uint32_t>(2 * c > r ? 2 * c : r);
}

void FifoSetCount(Fifo* fifo, uint32_t minCapacity, uint32_t count) {
    ED_ASSERT(fifo);
    if (minCapacity > fifo->capacity)
        Grow(fifo, FifoCalcCapacity(minCapacity, fifo->capacity, &fifo->hint));
    ED_ASSERT(count <= fifo->capacity);
    if (count < fifo->count) {
        // Going from 5 values to 2 moves the head 3 slots on; the tail stays.
        fifo->head = Advance(fifo, fifo->head, fifo->count - count);
        fifo->count = count;
    } else if (count > fifo->count) {
        fifo->tail = Advance(fifo, fifo->tail, count - fifo->count);
        fifo->count = count;
    }
}

void FifoPush(Fifo* fifo, uintptr_t value) {
    ED_ASSERT(fifo);
    ED_ASSERT(fifo->count < UINT32_MAX);
    // Passing the present count changes only the capacity, which guarantees a free slot at the
    // tail.
    FifoSetCount(fifo, fifo->count + 1, fifo->count);
    *fifo->tail = value;
    if (++fifo->tail == fifo->end)
        fifo->tail = fifo->start;
    ++fifo->count;
}

uintptr_t FifoPop(Fifo* fifo) {
    ED_ASSERT(fifo);
    ED_ASSERT(fifo->count > 0);
    const uintptr_t value = *fifo->head;
    if (++fifo->head == fifo->end)
        fifo->head = fifo->start;
    --fifo->count;
    return value;
}

uintptr_t FifoPeek(const Fifo* fifo) {
    ED_ASSERT(fifo);
    ED_ASSERT(fifo->count > 0);
    return *fifo->head;
}

uint32_t FifoCount(const Fifo* fifo) {
    ED_ASSERT(fifo);
    return fifo->count;
}
