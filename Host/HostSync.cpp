// Synchronisation. Stands for the Win32 kernel's CRITICAL_SECTION, event
// objects, WaitForSingleObject / WaitForMultipleObjects, Sleep's wait and the
// Interlocked* family.
//
// How it works: every waitable object's signal state and wait list are
// guarded by one kernel lock, as Windows guards them with its dispatcher
// lock. A waiter links one wait block per object and sleeps on a futex word
// of its own. Whoever signals an object walks its wait list in arrival order
// and completes each wait that the new state satisfies, there and then,
// consuming an auto-reset event for the one waiter it releases. So a
// manual-reset event that is set and reset at once (PulseEvent) has already
// released every thread that was waiting, and a wait-all takes its objects
// in one step. Time-outs are read from the Host clock. Under the manual
// clock a wait sleeps without limit: HostClockAdvance completes every wait
// whose deadline it passed, there and then, so when the advance returns
// those waits have timed out and every other one is still pending (tests
// count them with HostClockPendingWaits).
//
// Differences from Windows: critical sections have no spin count and no
// debug information; a wait is never abandoned (no mutex objects here); a
// stale handle is detected only while its memory still holds a live object.
#include "Host/HostSync.h"

#include "Host/HostClock.h"
#include "Host/HostKernel.h"
#include "Host/HostThread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

// ---- Futex and real time -----------------------------------------------------

bool HostFutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* absMonotonic)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    long rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                      expected, absMonotonic, nullptr, FUTEX_BITSET_MATCH_ANY);
    return !(rc == -1 && errno == ETIMEDOUT);
}

void HostFutexWake(std::atomic<uint32_t>* word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr,
            nullptr, 0);
}

uint64_t HostRealMonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

timespec HostNsToTimespec(uint64_t ns)
{
    timespec ts;
    ts.tv_sec = time_t(ns / 1000000000u);
    ts.tv_nsec = long(ns % 1000000000u);
    return ts;
}

// ---- The kernel lock ----------------------------------------------------------

namespace {

pthread_mutex_t gKernelLock = PTHREAD_MUTEX_INITIALIZER;
thread_local HostThreadKernelState* tlsKernelState = nullptr;

constexpr uint32_t kMaxWaitObjects = 64;

} // namespace

struct HostWaitBlock {
    HostWaiter* waiter;
    HostObject* object;
    HostWaitBlock* prev;
    HostWaitBlock* next;
};

// One thread's wait, on its own stack for the length of the wait. Whoever
// completes it (a signaller, the clock, or the waiter at its time-out) sets
// satisfied or entry.expired and unlinks it from every list, under the
// kernel lock.
struct HostWaiter {
    uint32_t count;
    bool waitAll;
    bool satisfied;
    uint32_t result;
    HostObject* objects[kMaxWaitObjects];
    HostWaitBlock blocks[kMaxWaitObjects];
    std::atomic<uint32_t> wake;      // futex word, bumped to wake the waiter
    HostWaitEntry entry;             // among the waits in progress
};

namespace {

// The waits in progress, a word bumped whenever one starts or ends (the
// futex word of the calls that wait for waits), and how many such calls
// wait on it (none in a program: then no wake is made).
HostWaitEntry* gWaitHead = nullptr;
std::atomic<uint32_t> gWaitChanges{0};
std::atomic<uint32_t> gWaitWatchers{0};

void WakeWaiter(HostWaiter* w)
{
    w->wake.fetch_add(1, std::memory_order_release);
    HostFutexWake(&w->wake, 1);
}

// Takes the signal of an object that a wait was satisfied by.
void Consume(HostObject* object)
{
    if (object->autoReset)
        object->signalled = false;
}

// With the kernel lock: completes the wait if the objects' states satisfy it.
bool TrySatisfy(HostWaiter* w)
{
    if (w->waitAll) {
        for (uint32_t i = 0; i < w->count; ++i)
            if (!w->objects[i]->signalled)
                return false;
        for (uint32_t i = 0; i < w->count; ++i)
            Consume(w->objects[i]);
        w->result = HOST_WAIT_OBJECT_0;
        return true;
    }
    for (uint32_t i = 0; i < w->count; ++i) {
        if (w->objects[i]->signalled) {
            Consume(w->objects[i]);
            w->result = HOST_WAIT_OBJECT_0 + i;
            return true;
        }
    }
    return false;
}

void LinkBlocks(HostWaiter* w)
{
    for (uint32_t i = 0; i < w->count; ++i) {
        HostWaitBlock* b = &w->blocks[i];
        HostObject* o = w->objects[i];
        b->waiter = w;
        b->object = o;
        b->next = nullptr;
        b->prev = o->waitTail;
        if (o->waitTail)
            o->waitTail->next = b;
        else
            o->waitHead = b;
        o->waitTail = b;
    }
}

void UnlinkBlocks(HostWaiter* w)
{
    for (uint32_t i = 0; i < w->count; ++i) {
        HostWaitBlock* b = &w->blocks[i];
        HostObject* o = b->object;
        if (b->prev)
            b->prev->next = b->next;
        else
            o->waitHead = b->next;
        if (b->next)
            b->next->prev = b->prev;
        else
            o->waitTail = b->prev;
        b->prev = b->next = nullptr;
    }
}

void WaitsChanged()
{
    gWaitChanges.fetch_add(1, std::memory_order_seq_cst);
    if (gWaitWatchers.load(std::memory_order_seq_cst) != 0)
        HostFutexWake(&gWaitChanges, INT_MAX);
}

// With the kernel lock: a wait of the calling thread starts.
void LinkEntry(HostWaitEntry* e, uint32_t timeoutMs, HostWaiter* waiter)
{
    e->waiter = waiter;
    e->timeoutMs = timeoutMs;
    e->threadId = HostThreadGetCurrentId();
    e->timed = timeoutMs != HOST_INFINITE;
    e->deadline = e->timed ? HostClockNowNs() + uint64_t(timeoutMs) * 1000000u : 0;
    e->expired = false;
    e->linked = true;
    e->prev = nullptr;
    e->next = gWaitHead;
    if (gWaitHead)
        gWaitHead->prev = e;
    gWaitHead = e;
    WaitsChanged();
}

void UnlinkEntry(HostWaitEntry* e)
{
    if (!e->linked)
        return;
    if (e->prev)
        e->prev->next = e->next;
    else
        gWaitHead = e->next;
    if (e->next)
        e->next->prev = e->prev;
    e->prev = e->next = nullptr;
    e->linked = false;
    WaitsChanged();
}

// With the kernel lock: ends a wait that the objects' states satisfy.
void CompleteSatisfied(HostWaiter* w)
{
    w->satisfied = true;
    UnlinkBlocks(w);
    UnlinkEntry(&w->entry);
}

// With the kernel lock: ends a wait whose time-out passed, and wakes its thread.
void CompleteTimedOut(HostWaitEntry* e)
{
    e->expired = true;
    UnlinkEntry(e);
    if (HostWaiter* w = e->waiter) {
        UnlinkBlocks(w);
        WakeWaiter(w);
    }
}

// With the kernel lock: waits in progress of the thread (every thread's
// with 0), only those with a time-out when timedOnly.
uint32_t CountWaitsLocked(uint32_t threadId, bool timedOnly)
{
    uint32_t n = 0;
    for (HostWaitEntry* e = gWaitHead; e; e = e->next)
        n += (threadId == 0 || e->threadId == threadId) && (e->timed || !timedOnly) ? 1 : 0;
    return n;
}

// Blocks until at least count such waits are in progress, for at most limitMs of real time.
bool AwaitWaits(uint32_t threadId, bool timedOnly, uint32_t count, uint32_t limitMs)
{
    const uint64_t until = HostRealMonotonicNs() + uint64_t(limitMs) * 1000000u;
    gWaitWatchers.fetch_add(1, std::memory_order_seq_cst);
    bool reached = false;
    for (;;) {
        const uint32_t seq = gWaitChanges.load(std::memory_order_seq_cst);
        HostKernelLock();
        reached = CountWaitsLocked(threadId, timedOnly) >= count;
        HostKernelUnlock();
        if (reached || HostRealMonotonicNs() >= until)
            break;
        const timespec limit = HostNsToTimespec(until);
        HostFutexWait(&gWaitChanges, seq, &limit);
    }
    gWaitWatchers.fetch_sub(1, std::memory_order_seq_cst);
    return reached;
}

// The wait itself: count objects (0 for a plain sleep), any or all.
uint32_t WaitObjects(uint32_t count, HostObject* const* handles, bool waitAll, uint32_t timeoutMs)
{
    HostWaiter w;
    w.count = count;
    w.waitAll = waitAll;
    w.satisfied = false;
    w.result = HOST_WAIT_TIMEOUT;
    w.wake.store(0, std::memory_order_relaxed);
    w.entry.linked = false;
    w.entry.expired = false;

    HostKernelLock();
    for (uint32_t i = 0; i < count; ++i) {
        if (!HostObjectIsValid(handles[i])) {
            HostKernelUnlock();
            HostSetLastError(HOST_ERROR_INVALID_HANDLE);
            return HOST_WAIT_FAILED;
        }
        w.objects[i] = handles[i];
        if (waitAll) {
            for (uint32_t j = 0; j < i; ++j) {
                if (w.objects[j] == handles[i]) {   // Windows refuses duplicates in a wait-all
                    HostKernelUnlock();
                    HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
                    return HOST_WAIT_FAILED;
                }
            }
        }
    }
    if (count > 0 && TrySatisfy(&w)) {
        HostKernelUnlock();
        return w.result;
    }
    if (timeoutMs == 0) {
        HostKernelUnlock();
        return HOST_WAIT_TIMEOUT;
    }

    // The wait holds a reference to each object, so a handle closed by
    // another thread meanwhile does not free what it waits on.
    for (uint32_t i = 0; i < count; ++i)
        HostObjectAddRef(w.objects[i]);
    LinkBlocks(&w);
    const bool timed = timeoutMs != HOST_INFINITE;
    LinkEntry(&w.entry, timeoutMs, &w);
    for (;;) {
        if (w.satisfied || w.entry.expired)
            break;
        if (timed && HostClockNowNs() >= w.entry.deadline) {
            CompleteTimedOut(&w.entry);
            break;
        }
        const uint32_t seq = w.wake.load(std::memory_order_acquire);
        timespec until;
        const timespec* limit = nullptr;
        if (timed && !HostClockIsManual()) {
            until = HostNsToTimespec(w.entry.deadline);
            limit = &until;
        }
        HostKernelUnlock();
        HostFutexWait(&w.wake, seq, limit);
        HostKernelLock();
    }
    HostKernelUnlock();
    for (uint32_t i = 0; i < count; ++i)
        HostObjectRelease(w.objects[i]);
    return w.satisfied ? w.result : HOST_WAIT_TIMEOUT;
}

} // namespace

uint32_t HostKernelSleep(uint32_t ms)
{
    return WaitObjects(0, nullptr, false, ms);
}

void HostKernelSetThreadState(HostThreadKernelState* state)
{
    tlsKernelState = state;
}

void HostKernelLock()
{
    // Count first: a suspension that arrives while this thread waits for or
    // holds the lock is deferred until it leaves, so no suspended thread
    // ever holds the kernel lock.
    if (HostThreadKernelState* s = tlsKernelState) {
        s->depth.fetch_add(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    pthread_mutex_lock(&gKernelLock);
}

void HostKernelUnlock()
{
    pthread_mutex_unlock(&gKernelLock);
    if (HostThreadKernelState* s = tlsKernelState) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (s->depth.fetch_sub(1, std::memory_order_relaxed) == 1 &&
            s->pendingSuspend.exchange(0, std::memory_order_relaxed) != 0)
            HostThreadRunPendingSuspend();
    }
}

void HostKernelClockMovedLocked()
{
    const uint64_t now = HostClockNowNs();
    HostWaitEntry* e = gWaitHead;
    while (e) {
        HostWaitEntry* const next = e->next;
        if (e->timed && now >= e->deadline)
            CompleteTimedOut(e);
        e = next;
    }
}

void HostKernelClockSwitchedLocked()
{
    const uint64_t now = HostClockNowNs();
    for (HostWaitEntry* e = gWaitHead; e; e = e->next) {
        if (!e->timed)
            continue;
        e->deadline = now + uint64_t(e->timeoutMs) * 1000000u;
        if (e->waiter)
            WakeWaiter(e->waiter);
    }
}

void HostKernelWaitBegin(HostWaitEntry* wait, uint32_t timeoutMs)
{
    HostKernelLock();
    LinkEntry(wait, timeoutMs, nullptr);
    HostKernelUnlock();
}

uint32_t HostKernelWaitRemaining(HostWaitEntry* wait)
{
    if (!wait->timed)
        return HOST_INFINITE;
    HostKernelLock();
    const uint64_t now = HostClockNowNs();
    if (!wait->expired && now >= wait->deadline)
        CompleteTimedOut(wait);
    const uint64_t left = wait->expired ? 0 : (wait->deadline - now + 999999u) / 1000000u;
    HostKernelUnlock();
    return static_cast<uint32_t>(left);
}

void HostKernelWaitEnd(HostWaitEntry* wait)
{
    HostKernelLock();
    UnlinkEntry(wait);
    HostKernelUnlock();
}

uint32_t HostClockPendingWaits(uint32_t threadId)
{
    HostKernelLock();
    const uint32_t n = CountWaitsLocked(threadId, true);
    HostKernelUnlock();
    return n;
}

bool HostClockAwaitPendingWaits(uint32_t threadId, uint32_t count, uint32_t limitMs)
{
    return AwaitWaits(threadId, true, count, limitMs);
}

uint64_t HostClockNextDeadline(uint32_t threadId)
{
    uint64_t first = 0;
    HostKernelLock();
    for (HostWaitEntry* e = gWaitHead; e; e = e->next) {
        if (e->timed && (threadId == 0 || e->threadId == threadId) && (first == 0 || e->deadline < first))
            first = e->deadline;
    }
    HostKernelUnlock();
    return (first + 999999u) / 1000000u;
}

bool HostThreadIsWaiting(uint32_t threadId)
{
    HostKernelLock();
    const bool waiting = CountWaitsLocked(threadId, false) != 0;
    HostKernelUnlock();
    return waiting;
}

bool HostThreadAwaitWaiting(uint32_t threadId, uint32_t limitMs)
{
    return threadId != 0 && AwaitWaits(threadId, false, 1, limitMs);
}

// ---- Objects --------------------------------------------------------------------

void HostObjectInit(HostObject* object, uint32_t kind, bool autoReset, bool signalled,
                    void (*destroy)(HostObject*))
{
    object->magic = HOST_OBJECT_MAGIC;
    object->kind = kind;
    object->refs.store(1, std::memory_order_relaxed);
    object->destroy = destroy;
    object->signalled = signalled;
    object->autoReset = autoReset;
    object->waitHead = object->waitTail = nullptr;
}

bool HostObjectIsValid(HHostObject h)
{
    // Pseudo-handles (-1, -2), small numbers and misaligned values are never objects.
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < 4096 || (v & (alignof(HostObject) - 1)) != 0 || v >= (uintptr_t(1) << 47))
        return false;
    return h->magic == HOST_OBJECT_MAGIC && h->refs.load(std::memory_order_relaxed) > 0;
}

void HostObjectAddRef(HostObject* object)
{
    object->refs.fetch_add(1, std::memory_order_relaxed);
}

void HostObjectRelease(HostObject* object)
{
    if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        object->magic = 0;
        object->destroy(object);
    }
}

uint32_t HostObjectWaiterCount(HHostObject h)
{
    if (!HostObjectIsValid(h))
        return 0;
    uint32_t n = 0;
    HostKernelLock();
    for (HostWaitBlock* b = h->waitHead; b; b = b->next)
        ++n;
    HostKernelUnlock();
    return n;
}

void HostObjectSignalLocked(HostObject* object, bool signalled)
{
    object->signalled = signalled;
    if (!signalled)
        return;
    // Complete every wait that the new state satisfies, oldest first. A
    // completed waiter leaves all wait lists, so the walk starts again from
    // the head; it ends when the list holds only waits that stay blocked, or
    // when an auto-reset object has been taken.
    HostWaitBlock* b = object->waitHead;
    while (b && object->signalled) {
        HostWaiter* w = b->waiter;
        if (!w->satisfied && TrySatisfy(w)) {
            CompleteSatisfied(w);
            WakeWaiter(w);
            b = object->waitHead;
        } else {
            b = b->next;
        }
    }
}

// ---- Critical sections -------------------------------------------------------------

namespace {

pthread_mutex_t* CritMutex(HostCritSect* cs)
{
    static_assert(sizeof(pthread_mutex_t) <= sizeof(HostCritSect::storage));
    static_assert(alignof(pthread_mutex_t) <= alignof(HostCritSect));
    return std::launder(reinterpret_cast<pthread_mutex_t*>(cs->storage));
}

} // namespace

void HostCritSectInit(HostCritSect* cs)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (cs->storage) pthread_mutex_t, &attr);
    pthread_mutexattr_destroy(&attr);
}

void HostCritSectDelete(HostCritSect* cs)
{
    pthread_mutex_destroy(CritMutex(cs));
}

void HostCritSectEnter(HostCritSect* cs)
{
    pthread_mutex_lock(CritMutex(cs));
}

bool HostCritSectTryEnter(HostCritSect* cs)
{
    return pthread_mutex_trylock(CritMutex(cs)) == 0;
}

void HostCritSectLeave(HostCritSect* cs)
{
    pthread_mutex_unlock(CritMutex(cs));
}

// ---- Events -----------------------------------------------------------------------------

namespace {

void DestroyEvent(HostObject* object)
{
    object->~HostObject();
    std::free(object);
}

HostObject* AsEvent(HHostObject h)
{
    if (!HostObjectIsValid(h) || h->kind != HOST_OBJECT_EVENT) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return h;
}

} // namespace

HHostObject HostEventCreate(bool manualReset, bool initialState)
{
    void* memory = std::calloc(1, sizeof(HostObject));
    if (!memory) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HostObject* ev = new (memory) HostObject;
    HostObjectInit(ev, HOST_OBJECT_EVENT, !manualReset, initialState, DestroyEvent);
    return ev;
}

bool HostEventSet(HHostObject h)
{
    HostObject* ev = AsEvent(h);
    if (!ev)
        return false;
    HostKernelLock();
    HostObjectSignalLocked(ev, true);
    HostKernelUnlock();
    return true;
}

bool HostEventReset(HHostObject h)
{
    HostObject* ev = AsEvent(h);
    if (!ev)
        return false;
    HostKernelLock();
    HostObjectSignalLocked(ev, false);
    HostKernelUnlock();
    return true;
}

bool HostEventPulse(HHostObject h)
{
    HostObject* ev = AsEvent(h);
    if (!ev)
        return false;
    HostKernelLock();
    HostObjectSignalLocked(ev, true);   // completes the waits of this moment
    HostObjectSignalLocked(ev, false);
    HostKernelUnlock();
    return true;
}

// ---- Waits ---------------------------------------------------------------------------------

uint32_t HostWaitForSingle(HHostObject h, uint32_t timeoutMs)
{
    return WaitObjects(1, &h, false, timeoutMs);
}

uint32_t HostWaitForMultiple(uint32_t count, const HHostObject* handles, bool waitAll, uint32_t timeoutMs)
{
    if (count == 0 || count > kMaxWaitObjects || handles == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return HOST_WAIT_FAILED;
    }
    return WaitObjects(count, handles, waitAll, timeoutMs);
}

// ---- Interlocked operations -------------------------------------------------------------------

int32_t HostInterlockedIncrement(volatile int32_t* p)
{
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}

int32_t HostInterlockedDecrement(volatile int32_t* p)
{
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}

int32_t HostInterlockedExchange(volatile int32_t* p, int32_t v)
{
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}

int32_t HostInterlockedExchangeAdd(volatile int32_t* p, int32_t v)
{
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}

int32_t HostInterlockedCompareExchange(volatile int32_t* p, int32_t exchange, int32_t comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;   // holds the old value either way
}

void* HostInterlockedExchangePointer(void* volatile* p, void* v)
{
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}

void* HostInterlockedCompareExchangePointer(void* volatile* p, void* exchange, void* comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
