// Fifo: a ring buffer of pointer-sized values (pointers, or 32-bit ids
// widened), taken in the order they were pushed. The buffer is a MemAlloc
// block that grows by the Fifo rule and in place where the heap allows.
#pragma once

#include <cstdint>

struct Fifo {
    uintptr_t* start = nullptr;   // buffer start
    uint32_t capacity = 0;        // slots
    uint32_t hint = 0;            // growth step: 0 until first needed, then 64
    uint32_t count = 0;           // values held
    uintptr_t* head = nullptr;    // next value to take
    uintptr_t* tail = nullptr;    // next free slot
    uintptr_t* end = nullptr;     // buffer end

    Fifo() = default;
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    ~Fifo();
};

// Empty Fifo without a buffer.
void FifoInit(Fifo* fifo);
// Frees the buffer; the Fifo is empty.
void FifoDestroy(Fifo* fifo);
// The growth rule: the capacity for a request r > capacity c; may set *hint.
uint32_t FifoCalcCapacity(uint32_t requested, uint32_t capacity, uint32_t* hint);
// Grows the capacity by the Fifo rule to at least minCapacity, then sets the
// count: a smaller count drops the oldest values, a larger one adds slots at
// the tail (contents undefined). count must not exceed the capacity.
void FifoSetCount(Fifo* fifo, uint32_t minCapacity, uint32_t count);
// Appends a value at the tail.
void FifoPush(Fifo* fifo, uintptr_t value);
// Takes the oldest value; the Fifo must not be empty.
uintptr_t FifoPop(Fifo* fifo);
// The oldest value without taking it; the Fifo must not be empty.
uintptr_t FifoPeek(const Fifo* fifo);
// Values held.
uint32_t FifoCount(const Fifo* fifo);
