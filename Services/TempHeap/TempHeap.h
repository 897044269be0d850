// The scratch heap: a chunked allocator for short-lived small objects that
// are all freed at once (the TLS readers' records).
//
// Small requests are carved one after another from the current chunk (the
// first block); when it has too little room a new chunk becomes the first
// block. A request of the chunk size or more gets a block of its own, linked
// behind the first block, so the current chunk stays in use. Every request
// is rounded up to the pointer size, so each piece is pointer-aligned. A
// heap belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct TempHeapBlock;
struct TempHeap;

// Memory of bytes, valid until TempHeapFreeAll. Never null.
void* TempHeapAlloc(TempHeap* heap, size_t bytes);
// Frees every block; the heap is empty and can be used again.
void TempHeapFreeAll(TempHeap* heap);

struct TempHeap {
    explicit TempHeap(uint32_t chunkSize = 4096) : m_chunkSize(chunkSize) {}
    ~TempHeap() { TempHeapFreeAll(this); }
    TempHeap(const TempHeap&) = delete;
    TempHeap& operator=(const TempHeap&) = delete;

    uint32_t m_chunkSize;           // bytes carved from each chunk
    uint32_t m_setting5 = 5;        // kept settings; allocation does not use them
    uint32_t m_setting13 = 13;
    TempHeapBlock* m_first = nullptr;
    uint32_t m_free = 0;            // bytes left in the first block's chunk
};
