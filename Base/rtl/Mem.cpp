// Memory allocation over the C run-time heap, the out-of-memory stop, the
// exit-time leak report, the fixed-size block pool and the byte routines.

#include "Base/rtl/Mem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Host/HostDialog.h"
#include "Host/HostFs.h"
#include "Host/HostMemory.h"
#include "Host/HostThread.h"

namespace {

// The process-wide client heap. Its flags are constant-initialised, so they
// are valid before any static constructor runs; the object is constructed
// first (init_priority) so that its destructor, the exit-time leak report,
// runs after every other module's static destruction.
struct ClientHeap {
    ClientHeap() = default;
    ~ClientHeap();
};

std::atomic<uint32_t> s_skipLeakReport{0};
std::atomic<uint32_t> s_outOfMemoryEntered{0};

__attribute__((init_priority(101))) ClientHeap s_clientHeap;

ClientHeap::~ClientHeap() {
    if (s_skipLeakReport.load())
        return;
    MemLeakReport report = {nullptr, true, "MemLeak.log"};
    MemHeapWalk(&report);
    MemLeakReportClose(&report);
}

}  // namespace

void* MemAlloc(size_t size, uint32_t flags, const char* file, int line) {
    ED_ASSERT(size <= MEM_MAX_ALLOC);
    void* block = (flags & MEM_FLAG_ZERO) ? calloc(1, size) : malloc(size);
    if (!block)
        MemOutOfMemory(file, line);
    return block;
}

void* MemRealloc(void* block, size_t size, uint32_t flags, const char* file, int line) {
    ED_ASSERT(size <= MEM_MAX_ALLOC);
    if (!block)
        return MemAlloc(size, flags, file, line);
    if (flags & MEM_FLAG_INPLACE) {
        // The C heap has no expand-in-place call: a block grows in place
        // only within the slack it already has.
        return malloc_usable_size(block) >= size ? block : nullptr;
    }
    // A reallocation to 0 bytes keeps a (minimal) block rather than freeing
    // behind the caller's back.
    void* moved = realloc(block, size ? size : 1);
    if (!moved)
        MemOutOfMemory(file, line);
    return moved;
}

void MemFree(void* block) {
    free(block);
}

size_t MemSize(const void* block) {
    ED_ASSERT(block);
    return malloc_usable_size(const_cast<void*>(block));
}

void* MemDup(const void* data, size_t size, uint32_t flags, const char* file, int line) {
    void* block = MemAlloc(size, flags, file, line);
    if (size)
        memcpy(block, data, size);
    return block;
}

void MemSkipLeakReport() {
    s_skipLeakReport.store(1);
}

void MemStatusGet(MemStatus* status) {
    ED_ASSERT(status);
    HostMemoryStatus host = {};
    HostGetMemoryStatus(&host);
    status->totalPhys = static_cast<uint32_t>(host.totalPhys >> 20);
    status->availPhys = static_cast<uint32_t>(host.availPhys >> 20);
    status->totalPageFile = static_cast<uint32_t>(host.totalPageFile >> 20);
    status->availPageFile = static_cast<uint32_t>(host.availPageFile >> 20);
    status->totalVirtual = static_cast<uint32_t>(host.totalVirtual >> 20);
    status->availVirtual = static_cast<uint32_t>(host.availVirtual >> 20);
    status->memoryLoad = host.memoryLoad;
}

void MemOutOfMemory(const char* file, int line) {
    // Only the first thread reports; any other thread that runs out while
    // the report is written ends itself.
    if (s_outOfMemoryEntered.exchange(1) != 0)
        HostThreadExit(1);
    MemLeakReport report = {nullptr, false, "MemErr.log"};
    MemHeapWalk(&report);
    MemLeakReportClose(&report);
    EdAssert("Out of memory", file, line);
}

// Leak report ----------------------------------------------------------------

bool MemLeakReportBlock(MemLeakReport* report, const void* block, size_t size, const char* file, int line) {
    ED_ASSERT(report);
    ED_ASSERT(report->fileName);
    if (!report->file) {
        // Window demotion belongs to the crash dialog's window layer; the
        // Host message box is never hidden behind another window.
        // Never through a link planted under the report's name.
        report->file = HostFsCreateReport(report->fileName);
        if (!report->file)
            LogMsg(LOG_LEVEL_ERROR, "Unable to create file '%s' (%u)", report->fileName, static_cast<unsigned>(errno));
    }
    char text[512];
    const uint32_t length = StrPrintf(text, sizeof(text), "offset %p size %u %s:%d\r\n", block,
                                      static_cast<unsigned>(size), file ? file : "", line);
    if (report->file)
        fwrite(text, 1, length, static_cast<FILE*>(report->file));
    if (report->messageBoxes) {
        const uint32_t answer = HostMessageBox(text, "Memory error",
            HOST_MB_OKCANCEL | HOST_MB_ICONERROR | HOST_MB_TASKMODAL | HOST_MB_SETFOREGROUND);
        if (answer == HOST_IDCANCEL)
            report->messageBoxes = false;
    }
    return report->messageBoxes;
}

void MemLeakReportClose(MemLeakReport* report) {
    ED_ASSERT(report);
    if (report->file) {
        fclose(static_cast<FILE*>(report->file));
        report->file = nullptr;
    }
}

void MemHeapWalk(MemLeakReport* report) {
    // The C run-time heap cannot be walked: no block is visited. A heap with
    // a real walk calls MemLeakReportBlock for each live block until it
    // returns false.
    (void)report;
}

// Fixed-size block pool ------------------------------------------------------

namespace {

constexpr size_t kChunkHeader = 8;
static_assert(sizeof(void*) <= kChunkHeader);

// Blocks may be of any size of at least a pointer, so their link word is
// read and written unaligned.
void* PoolLinkGet(const void* block) {
    void* next;
    memcpy(&next, block, sizeof(next));
    return next;
}

void PoolLinkSet(void* block, void* next) {
    memcpy(block, &next, sizeof(next));
}

}  // namespace

void* MemPoolAlloc(MemPool* pool, size_t blockSize, const char* file) {
    ED_ASSERT(pool);
    if (!pool->freeList)
        MemPoolGrow(pool, blockSize, file);
    void* block = pool->freeList;
    pool->freeList = PoolLinkGet(block);
    return block;
}

void MemPoolFree(MemPool* pool, void* block) {
    PoolLinkSet(block, pool->freeList);
    pool->freeList = block;
}

void MemPoolGrow(MemPool* pool, size_t blockSize, const char* file) {
    ED_ASSERT(pool);
    ED_ASSERT(blockSize >= sizeof(void*));
    size_t lo = 256 / blockSize;
    if (lo < 1)
        lo = 1;
    size_t hi = 32768 / blockSize;
    if (hi < 512)
        hi = 512;
    size_t n = 2 * static_cast<size_t>(pool->blocksPerChunk);
    if (n < lo)
        n = lo;
    if (n > hi)
        n = hi;
    ED_ASSERT(n <= (MEM_MAX_ALLOC - kChunkHeader) / blockSize);
    pool->blocksPerChunk = static_cast<uint32_t>(n);

    auto* chunk = static_cast<unsigned char*>(MemAlloc(n * blockSize + kChunkHeader, 0, file, 0));
    PoolLinkSet(chunk, pool->chunks);
    pool->chunks = chunk;

    // Block 0 links the old free list, block i links block i - 1, and the
    // last block becomes the head: blocks leave from the top down.
    unsigned char* blocks = chunk + kChunkHeader;
    void* next = pool->freeList;
    for (size_t i = 0; i < n; ++i) {
        unsigned char* block = blocks + i * blockSize;
        PoolLinkSet(block, next);
        next = block;
    }
    pool->freeList = next;
}

void MemPoolDestroy(MemPool* pool) {
    ED_ASSERT(pool);
    void* chunk = pool->chunks;
    while (chunk) {
        void* previous = PoolLinkGet(chunk);
        MemFree(chunk);
        chunk = previous;
    }
    pool->chunks = nullptr;
    pool->freeList = nullptr;
    pool->blocksPerChunk = 0;
}

// Byte routines ----------------------------------------------------------------

int MemCmp(const void* a, const void* b, size_t n) {
    if (n == 0)
        return 0;
    const int result = memcmp(a, b, n);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

size_t MemMove(void* dst, const void* src, size_t n) {
    if (n)
        memmove(dst, src, n);
    return n;
}

void MemCopy(void* dst, const void* src, size_t n) {
    if (n)
        memcpy(dst, src, n);
}

void MemFill(void* dst, uint8_t value, size_t n) {
    if (n)
        memset(dst, value, n);
}

size_t MemZero(void* dst, size_t n) {
    if (n)
        memset(dst, 0, n);
    return 0;
}

// Object allocation ----------------------------------------------------------
//
// Every object of the program comes from MemAlloc and returns with MemFree.
// The operators are exported so that they also serve the C++ run-time
// library's own allocations: new and delete always meet the same heap.

#define MEM_EXPORT __attribute__((visibility("default")))

MEM_EXPORT void* operator new(size_t size) {
    return MemAlloc(size, 0, __FILE_NAME__, __LINE__);
}

MEM_EXPORT void* operator new[](size_t size) {
    return MemAlloc(size, 0, __FILE_NAME__, __LINE__);
}

MEM_EXPORT void operator delete(void* block) noexcept {
    MemFree(block);
}

MEM_EXPORT void operator delete[](void* block) noexcept {
    MemFree(block);
}

MEM_EXPORT void operator delete(void* block, size_t) noexcept {
    MemFree(block);
}

// The non-throwing forms: MemAlloc never returns null (running out of memory
// stops the program), so they behave as the plain forms and meet MemFree.
MEM_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return MemAlloc(size, 0, __FILE_NAME__, __LINE__);
}

MEM_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return MemAlloc(size, 0, __FILE_NAME__, __LINE__);
}

MEM_EXPORT void operator delete(void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}

MEM_EXPORT void operator delete[](void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}

MEM_EXPORT void operator delete[](void* block, size_t) noexcept {
    MemFree(block);
}
