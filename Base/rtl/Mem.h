// Memory allocation: every block the program allocates for itself goes
// through MemAlloc / MemFree, naming the caller's source file and line so
// that a failure is reported where it happened.
//
// The global operator new / delete of the program forward to MemAlloc /
// MemFree (defined in Mem.cpp), so objects with constructors come from the
// same heap.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    MEM_FLAG_INPLACE = 1,   // MemRealloc: resize where the block stands, or fail
    MEM_FLAG_ZERO = 2,      // MemAlloc (and MemRealloc of null): zero-fill
};

// Largest request in bytes; a larger one is an assertion.
constexpr size_t MEM_MAX_ALLOC = 0x7FFFFFFE;

// Never returns null: running out of memory ends in MemOutOfMemory.
void* MemAlloc(size_t size, uint32_t flags, const char* file, int line);
// Null block = MemAlloc. With MEM_FLAG_INPLACE returns null (block untouched)
// when the block cannot grow where it stands.
void* MemRealloc(void* block, size_t size, uint32_t flags, const char* file, int line);
void MemFree(void* block);
size_t MemSize(const void* block);
void* MemDup(const void* data, size_t size, uint32_t flags, const char* file, int line);

// Frees the block a pointer variable holds, if any; the variable keeps its value.
template <typename T>
inline void MemFreeVar(T* const& variable) {
    MemFree(const_cast<void*>(static_cast<const void*>(variable)));
}

// Turns the exit-time leak report off (called just before the process ends
// after a crash report or a fatal stop). Thread-safe.
void MemSkipLeakReport();

// Global memory status, each size in MiB (the system's bytes >> 20).
struct MemStatus {
    uint32_t totalPhys;
    uint32_t availPhys;
    uint32_t totalPageFile;
    uint32_t availPageFile;
    uint32_t totalVirtual;
    uint32_t availVirtual;
    uint32_t memoryLoad;   // percent
};
static_assert(sizeof(MemStatus) == 28);

// Fills status from the system's global memory status.
void MemStatusGet(MemStatus* status);

// The out-of-memory stop: the first thread to arrive reports the assertion
// "Out of memory" with file and line and ends the process (exit code 1); any
// other thread that arrives meanwhile ends itself with thread exit code 1.
[[noreturn]] void MemOutOfMemory(const char* file, int line);

// Leak-report state of one heap walk (the exit-time report and the
// out-of-memory stop each build one on the stack).
struct MemLeakReport {
    void* file;          // report file; null until the first block is reported
    bool messageBoxes;   // show every block in an error box (Cancel turns it off)
    const char* fileName;
};
// Heap-walk callback of the leak report: writes
// "offset %p size %u %s:%d\r\n" for one live block to the report file
// (created at the first block) and, with boxes on, shows it. Returns whether
// boxes are still on.
bool MemLeakReportBlock(MemLeakReport* report, const void* block, size_t size, const char* file, int line);
// Closes the report file if the walk opened one.
void MemLeakReportClose(MemLeakReport* report);
// Visits every live block of the client heap with the leak-report callback.
// The C heap offers no walk, so this visits nothing.
void MemHeapWalk(MemLeakReport* report);

// Fixed-size block pool, embedded in its owner. The owner passes the block
// size (at least one pointer) with every call and serialises access.
struct MemPool {
    void* freeList = nullptr;        // a free block's first word links the next
    void* chunks = nullptr;          // newest chunk; its first word links the previous
    uint32_t blocksPerChunk = 0;     // 0 for a fresh pool
};

// Takes a block, growing the pool by one chunk first when none is free.
void* MemPoolAlloc(MemPool* pool, size_t blockSize, const char* file);
// Returns a block to the pool (no checks, no clearing).
void MemPoolFree(MemPool* pool, void* block);
// Adds one chunk: twice the last chunk's blocks, clamped to
// [256 / size (>= 1), max(32768 / size, 512)]. Blocks are handed out from
// the chunk's highest address downwards.
void MemPoolGrow(MemPool* pool, size_t blockSize, const char* file);
// Frees every chunk; blocks still in use become invalid.
void MemPoolDestroy(MemPool* pool);

// Byte routines; a count of 0 does nothing.
// Compares unsigned bytes: -1, 0 or 1.
int MemCmp(const void* a, const void* b, size_t n);
// Copies with overlap allowed; returns n.
size_t MemMove(void* dst, const void* src, size_t n);
// Copies non-overlapping ranges.
void MemCopy(void* dst, const void* src, size_t n);
// Fills n bytes with value.
void MemFill(void* dst, uint8_t value, size_t n);
// Zero-fills n bytes; returns 0.
size_t MemZero(void* dst, size_t n);

// Shorthands naming the caller's file and line.
#define MEM_ALLOC(size, flags) MemAlloc((size), (flags), __FILE_NAME__, __LINE__)
#define MEM_REALLOC(block, size, flags) MemRealloc((block), (size), (flags), __FILE_NAME__, __LINE__)
#define MEM_DUP(data, size, flags) MemDup((data), (size), (flags), __FILE_NAME__, __LINE__)
