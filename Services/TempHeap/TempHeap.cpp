// The scratch heap (see TempHeap.h).
#include "Services/TempHeap/TempHeap.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

// Header of one allocation, chained through next so that TempHeapFreeAll can find every block.
struct TempHeapBlock {
    TempHeapBlock* next;
    // The block's bytes follow (pointer-aligned: the header is one pointer).
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

namespace {

TempHeapBlock* NewBlock(size_t bytes)
{
    // Keeps the sum with the header below MAX_ALLOC, so it cannot wrap.
    CORE_ASSERT(bytes < MAX_ALLOC - sizeof(TempHeapBlock));
    auto* block = static_cast<TempHeapBlock*>(MEM_BASIC_ALLOC(sizeof(TempHeapBlock) + bytes, false));
    block->next = nullptr;
    return block;
}

} // namespace

void* TempHeapAlloc(TempHeap* heap, size_t bytes)
{
    CORE_ASSERT(heap != nullptr);
    CORE_ASSERT(bytes < MAX_ALLOC);
    // Pieces stay pointer-aligned (records holding pointers are carved here);
    // a request of 0 bytes still gets a distinct piece.
    bytes = bytes == 0 ? sizeof(void*) : (bytes + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
    // A large request gets its own block, linked behind the head so the current chunk keeps
    // filling. In an empty heap it becomes the head with m_free at 0, which forces a new chunk for
    // the next small request.
    if (bytes >= heap->m_chunkSize) {
        TempHeapBlock* block = NewBlock(bytes);
        if (heap->m_first == nullptr) {
            heap->m_first = block;
            heap->m_free = 0;
        } else {
            block->next = heap->m_first->next;
            heap->m_first->next = block;
        }
        return block->Data();
    }
    // m_free describes only the head block; what is left of the previous chunk goes unused.
    if (heap->m_first == nullptr || heap->m_free < bytes) {
        TempHeapBlock* chunk = NewBlock(heap->m_chunkSize);
        chunk->next = heap->m_first;
        heap->m_first = chunk;
        heap->m_free = heap->m_chunkSize;
    }
    // With a chunk size of 4096 and 4000 free, the piece starts at offset 96.
    void* piece = heap->m_first->Data() + (heap->m_chunkSize - heap->m_free);
    heap->m_free -= static_cast<uint32_t>(bytes);
    return piece;
}

void TempHeapFreeAll(TempHeap* heap)
{
    CORE_ASSERT(heap != nullptr);
    for (TempHeapBlock* block = heap->m_first; block != nullptr;) {
        // Read before the free, as the link lies inside the block.
        TempHeapBlock* next = block->next;
        MemBasicFree(block);
        block = next;
    }
    heap->m_first = nullptr;
    heap->m_free = 0;
}
