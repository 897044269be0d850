// The library's memory: tagged allocation from its private heap, and the
// growth rule of its growable arrays.
//
// Blocks are 16-byte aligned. The words just below a block hold the raw heap
// block's address and the block's byte count, so its size is known without
// asking the heap. Allocation never returns null: running out of memory is a
// fatal error of kind 5 naming the caller's source file and line.
#pragma once

#include <cstddef>
#include <cstdint>

// Every request must be strictly below this many bytes.
constexpr size_t MAX_ALLOC = 0x7FFFFFFF;

// A 16-byte aligned block of bytes (0 allowed: a valid distinct block),
// zero-filled when zeroFill is set. Asserts "bytes < MAX_ALLOC". Thread-safe.
void* MemBasicAlloc(size_t bytes, bool zeroFill, const char* file, int line);
// Resizes a block where it stands; true on success. False when the heap
// cannot resize it in place: the block and its size are then unchanged and
// the caller allocates anew and copies. Asserts "ptr" and "bytes < MAX_ALLOC".
bool MemBasicRealloc(void* block, size_t bytes);
// Frees a block; null does nothing.
void MemBasicFree(void* block);
// The byte count the block was last allocated or resized to.
size_t MemBasicSize(const void* block);

// Allocation naming the caller's source file and line.
#define MEM_BASIC_ALLOC(bytes, zeroFill) MemBasicAlloc((bytes), (zeroFill), __FILE_NAME__, __LINE__)

// The next capacity of a growable array that must hold wanted elements:
// small arrays double, large ones grow by their step, which doubles (stored
// back through step) once the array holds 16 steps. step must not be 0.
uint32_t CoreArrayGrowSize(uint32_t wanted, uint32_t capacity, uint32_t* step);

// Receives the live blocks of a heap walk.
class IMemDumpNotify {
public:
    virtual void OnBlock(int line, const char* file, size_t bytes, const void* address) = 0;

protected:
    ~IMemDumpNotify() = default;
};

// Walks the live allocations. The allocator keeps no list of its blocks, so
// the walk reports none.
void MemBasicWalk(IMemDumpNotify* notify);

namespace Platform {

// Writes the blocks of a walk to "MemLeak.log" in the executable's folder:
// the file is created (always new) on the first block, one line per block.
class CLeakCheckNotify final : public IMemDumpNotify {
public:
    CLeakCheckNotify() = default;
    ~CLeakCheckNotify();   // closes the file
    CLeakCheckNotify(const CLeakCheckNotify&) = delete;
    CLeakCheckNotify& operator=(const CLeakCheckNotify&) = delete;

    void OnBlock(int line, const char* file, size_t bytes, const void* address) override;

private:
    void* m_file = nullptr;   // the open log, or none
    bool m_failed = false;    // the file could not be created: write nothing
};

} // namespace Platform

// The leak check at unload: unless a fatal report was written, walks the
// live allocations into a CLeakCheckNotify.
void MemBasicLeakCheck();
