// The private heap (see ExeMemBasicSchemeWin32Heap.h).
#include "Core/Platform/Windows/Exe/ExeMemBasicSchemeWin32Heap.h"

#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Host/HostProcess.h"

#include <atomic>

namespace {

// Constant-initialised, so MemBasicHeap can test it even from a static initialiser that runs
// before s_heapLifetime is built.
std::atomic<HHostHeap> s_heap{nullptr};

struct HeapLifetime {
    HeapLifetime() { MemBasicHeapCreate(); }
    ~HeapLifetime() { MemBasicHeapDestroy(); }
};

CORE_INIT_PRIORITY(CORE_INIT_HEAP) HeapLifetime s_heapLifetime;

} // namespace

void MemBasicHeapCreate()
{
    // An earlier MemBasicHeap call may have made the heap already; replacing it would strand the
    // blocks allocated from it.
    if (s_heap.load() != nullptr)
        return;
    HHostHeap heap = HostHeapCreate();
    if (heap == nullptr)
        CoreFatalFormat(__FILE_NAME__, __LINE__, "Failed to initialize heap");
    // Stored before the tuning below, whose failure is merely logged and leaves the heap in use.
    s_heap.store(heap);
    // The low-fragmentation heap, where the system offers it.
    if (HostKernelHasFunction("HeapSetInformation") && !HostHeapSetCompatibility(heap, 2))
        CoreLogPrint(2, "%s failed (%u)", "HeapSetInformation", HostGetLastError());
}

void MemBasicHeapDestroy()
{
    MemBasicLeakCheck();
    // Clearing the pointer keeps the destroyed handle from being handed out; a later MemBasicHeap
    // call would create a new heap.
    HostHeapDestroy(s_heap.exchange(nullptr));
}

HHostHeap MemBasicHeap()
{
    HHostHeap heap = s_heap.load();
    if (heap == nullptr) {
        MemBasicHeapCreate();
        heap = s_heap.load();
    }
    return heap;
}
