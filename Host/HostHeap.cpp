// Private heaps over the C library's allocator (see HostHeap.h).
#include "Host/HostHeap.h"

#include "Host/HostProcess.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Each block is handed out behind a header that links it into its heap's circular list, so
// stepping back one header from a caller's pointer finds its bookkeeping. Allocation rounds the
// request up, fills in the header and appends it; resizing in place only rewrites the recorded
// size within the room fixed at allocation; freeing unlinks the block first and releases its
// memory afterwards. A heap's lock guards its list and counter, while one process-wide switch
// makes creation, allocation and growth fail on demand.
constexpr size_t kAlign = 16;

// Stands in front of every block; keeps the block on its heap's list so the
// heap can free everything when destroyed. 32 bytes, so the block that
// follows keeps the 16-byte alignment of the allocation.
struct alignas(kAlign) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    size_t size;       // bytes asked for
    size_t room;       // bytes usable in place (size rounded up to 16)
};
static_assert(sizeof(BlockHeader) == 32);

std::atomic<bool> s_failing{false};

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16 and 17 gives 32. Sizes above SIZE_MAX -
// 15 wrap to 0, which HostHeapAlloc notices as a room smaller than the size.
size_t RoundRoom(size_t size)
{
    return (size + kAlign - 1) & ~(kAlign - 1);
}

BlockHeader* HeaderOf(const void* block)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block))) - 1;
}

} // namespace

struct HostHeap {
    std::mutex lock;
    BlockHeader head;   // sentinel of the circular block list
    size_t count = 0;
};

HHostHeap HostHeapCreate()
{
    if (s_failing.load()) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HostHeap* heap = new (std::nothrow) HostHeap;
    if (heap == nullptr) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // An empty list is the sentinel linked to itself, so linking and unlinking need no null
    // checks.
    heap->head.prev = heap->head.next = &heap->head;
    heap->head.size = heap->head.room = 0;
    return heap;
}

void HostHeapDestroy(HHostHeap heap)
{
    if (heap == nullptr)
        return;
    // No lock is taken, so no other thread may still be using the heap. The next link is read
    // before its node is freed.
    BlockHeader* node = heap->head.next;
    while (node != &heap->head) {
        BlockHeader* next = node->next;
        std::free(node);
        node = next;
    }
    delete heap;
}

void* HostHeapAlloc(HHostHeap heap, size_t size, bool zeroFill)
{
    // A zero-byte request still gets room of its own, so every block is distinct.
    const size_t room = size == 0 ? kAlign : RoundRoom(size);
    if (heap == nullptr || s_failing.load() || room < size || room > SIZE_MAX - sizeof(BlockHeader)) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const size_t bytes = sizeof(BlockHeader) + room;
    // aligned_alloc wants a size that is a multiple of the alignment, which header plus rounded
    // room is: a 20-byte request takes 32 + 32 = 64 bytes.
    auto* header = static_cast<BlockHeader*>(std::aligned_alloc(kAlign, bytes));
    if (header == nullptr) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    header->size = size;
    header->room = room;
    if (zeroFill)
        std::memset(header + 1, 0, bytes - sizeof(BlockHeader));
    std::lock_guard<std::mutex> guard(heap->lock);
    header->next = &heap->head;
    header->prev = heap->head.prev;
    heap->head.prev->next = header;
    heap->head.prev = header;
    ++heap->count;
    return header + 1;
}

bool HostHeapReAllocInPlace(HHostHeap heap, void* block, size_t size)
{
    if (heap == nullptr || block == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard<std::mutex> guard(heap->lock);
    BlockHeader* header = HeaderOf(block);
    // Shrinking works even with the failure switch on. The room keeps its value, so a 20-byte
    // block can shrink to 5 and later grow to 32, but not to 33.
    const bool grows = size > header->size;
    if (size > header->room || (grows && s_failing.load())) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    header->size = size;
    return true;
}

bool HostHeapFree(HHostHeap heap, void* block)
{
    if (block == nullptr)
        return true;
    if (heap == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    BlockHeader* header = HeaderOf(block);
    {
        std::lock_guard<std::mutex> guard(heap->lock);
        if (header->prev->next != header || header->next->prev != header) {
            HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
            return false;
        }
        header->prev->next = header->next;
        header->next->prev = header->prev;
        --heap->count;
    }
    std::free(header);
    return true;
}

size_t HostHeapSize(HHostHeap heap, const void* block)
{
    // Zero is a valid recorded size, so failure is reported as the largest size_t instead.
    if (heap == nullptr || block == nullptr)
        return static_cast<size_t>(-1);
    std::lock_guard<std::mutex> guard(heap->lock);
    return HeaderOf(block)->size;
}

bool HostHeapSetCompatibility(HHostHeap heap, uint32_t mode)
{
    if (heap == nullptr || (mode != 0 && mode != 2) ||
        HostKernelGetFunctionState("HeapSetInformation") == HOST_KERNEL_FUNCTION_FAILING) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

size_t HostHeapBlockCount(HHostHeap heap)
{
    if (heap == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(heap->lock);
    return heap->count;
}

void HostHeapSetFailure(bool fail)
{
    s_failing.store(fail);
}
