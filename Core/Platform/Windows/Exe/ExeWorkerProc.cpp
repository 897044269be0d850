// Worker procedures (see ExeWorkerProc.h).
//
// The list runs from a head sentinel to a tail sentinel. An entry's next
// word carries the removed mark in bit 0; a walk that meets a marked entry
// swings its predecessor past it with a compare-exchange (starting again
// from the head when that fails, because the predecessor changed) and
// retires the entry. Entries come 64 at a time from the library's heap and
// are reused through the free list; they go back to the heap at unload.
//
// A retired entry reaches the free list only when no walk is in progress:
// a walk that started before the unlink may still stand on it, and reusing
// it then could let that walk's compare-exchange succeed on a node that
// has moved (the ABA problem), corrupting the list. Walks count themselves
// in and out under the free-list lock; the last one out frees the retired
// entries.
#include "Core/Platform/Windows/Exe/ExeWorkerProc.h"

#include "Core/Basics/Assert.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include <atomic>

namespace {

constexpr uintptr_t kRemoved = 1;
constexpr uint32_t kEntriesPerBlock = 64;
constexpr uintptr_t kEntryAlignment = 16;   // the heap's allocation alignment

} // namespace

struct alignas(16) WorkerProcEntry {
    std::atomic<uintptr_t> next;   // the next entry, bit 0 the removed mark
    WorkerProc proc;
    WorkerProcEntry* freeNext;     // on the free list
};

namespace {

class WorkerList {
public:
    WorkerList()
    {
        m_tail.next.store(0);
        m_tail.proc = reinterpret_cast<WorkerProc>(~uintptr_t{0});
        m_head.next.store(reinterpret_cast<uintptr_t>(&m_tail));
        m_head.proc = nullptr;
    }
    ~WorkerList()
    {
        for (uint32_t i = 0; i < m_blocks.Count(); ++i)
            MemBasicFree(m_blocks[i]);
        m_blocks.Clear();
        m_free = nullptr;
    }
    WorkerList(const WorkerList&) = delete;
    WorkerList& operator=(const WorkerList&) = delete;

    WorkerProcEntry* Head() { return &m_head; }
    WorkerProcEntry* Tail() { return &m_tail; }

    WorkerProcEntry* Alloc()
    {
        CSyncLockScope scope(m_freeLock.Get());
        if (m_free == nullptr)
            Refill();
        WorkerProcEntry* entry = m_free;
        m_free = entry->freeNext;
        return entry;
    }
    // An unlinked entry, to be reused once no walk is in progress.
    void Retire(WorkerProcEntry* entry)
    {
        CSyncLockScope scope(m_freeLock.Get());
        entry->freeNext = m_retired;
        m_retired = entry;
    }
    void BeginWalk()
    {
        CSyncLockScope scope(m_freeLock.Get());
        ++m_walks;
    }
    void EndWalk()
    {
        CSyncLockScope scope(m_freeLock.Get());
        if (--m_walks != 0)
            return;
        while (WorkerProcEntry* entry = m_retired) {
            m_retired = entry->freeNext;
            entry->freeNext = m_free;
            m_free = entry;
        }
    }

private:
    void Refill()
    {
        auto* block = static_cast<WorkerProcEntry*>(MEM_BASIC_ALLOC(kEntriesPerBlock * sizeof(WorkerProcEntry), true));
        m_blocks.Add(block);
        for (uint32_t i = 0; i < kEntriesPerBlock; ++i) {
            WorkerProcEntry* node = &block[i];
            CORE_ASSERT_MSG((reinterpret_cast<uintptr_t>(node) & (kEntryAlignment - 1)) == 0,
                            "((unsigned_ptr)node & (MEMORY_ALLOCATION_ALIGNMENT - 1)) == 0");
            node->freeNext = m_free;
            m_free = node;
        }
    }

    WorkerProcEntry m_head;
    WorkerProcEntry m_tail;
    CSyncLockStatic m_freeLock;
    WorkerProcEntry* m_free = nullptr;
    WorkerProcEntry* m_retired = nullptr;
    uint32_t m_walks = 0;
    TFArray<WorkerProcEntry*> m_blocks;
};
static_assert(sizeof(WorkerProcEntry) % kEntryAlignment == 0, "entries keep the block's alignment");

CORE_INIT_PRIORITY(CORE_INIT_THREAD) WorkerList s_workers;

} // namespace

WorkerProcEntry* WorkerProcAdd(WorkerProc proc)
{
    CORE_ASSERT(proc != nullptr);
    WorkerProcEntry* entry = s_workers.Alloc();
    entry->proc = proc;
    uintptr_t first = s_workers.Head()->next.load();
    do
        entry->next.store(first);
    while (!s_workers.Head()->next.compare_exchange_weak(first, reinterpret_cast<uintptr_t>(entry)));
    return entry;
}

void WorkerProcRemove(WorkerProcEntry* entry)
{
    CORE_ASSERT(entry != nullptr);
    entry->next.fetch_or(kRemoved);
}

uint32_t WorkerProcRun(uint32_t threadIndex)
{
    s_workers.BeginWalk();
restart:
    uint32_t smallest = 0xFFFFFFFFu;
    WorkerProcEntry* prev = s_workers.Head();
    WorkerProcEntry* current = reinterpret_cast<WorkerProcEntry*>(prev->next.load() & ~kRemoved);
    while (current != s_workers.Tail()) {
        const uintptr_t next = current->next.load();
        if (next & kRemoved) {
            uintptr_t expected = reinterpret_cast<uintptr_t>(current);
            if (!prev->next.compare_exchange_strong(expected, next & ~kRemoved))
                goto restart;
            s_workers.Retire(current);
            current = reinterpret_cast<WorkerProcEntry*>(next & ~kRemoved);
            continue;
        }
        const uint32_t wait = current->proc(threadIndex);
        if (wait < smallest)
            smallest = wait;
        prev = current;
        current = reinterpret_cast<WorkerProcEntry*>(next);
    }
    s_workers.EndWalk();
    return smallest;
}
