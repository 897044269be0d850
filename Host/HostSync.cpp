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
// in one step. Time-outs are read from the Host clock; under the manual clock
// a wait sleeps without limit and HostClockAdvance wakes it to re-check.
//
// Differences from Windows: critical sections have no spin count and no
// debug information; a wait is never abandoned (no mutex objects here); a
// stale handle is detected only while its memory still holds a live object.
#include "Host/HostSync.h"

#include "Host/HostClock.h"
#include "Host/HostKernel.h"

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

struct HostWaiter;

} // namespace

struct HostWaitBlock {
    HostWaiter* waiter;
    HostObject* object;
    HostWaitBlock* prev;
    HostWaitBlock* next;
};

namespace {

constexpr uint32_t kMaxWaitObjects = 64;

// One thread's wait, on its own stack for the length of the wait.
struct HostWaiter {
    uint32_t count;
    bool waitAll;
    bool satisfied;
    uint32_t result;
    HostObject* objects[kMaxWaitObjects];
    HostWaitBlock blocks[kMaxWaitObjects];
    std::atomic<uint32_t> wake;      // futex word, bumped to wake the waiter
    HostWaiter* timedPrev;           // list of waits with a time-out
    HostWaiter* timedNext;
};

HostWaiter* gTimedHead = nullptr;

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

void LinkTimed(HostWaiter* w)
{
    w->timedPrev = nullptr;
    w->timedNext = gTimedHead;
    if (gTimedHead)
        gTimedHead->timedPrev = w;
    gTimedHead = w;
}

void UnlinkTimed(HostWaiter* w)
{
    if (w->timedPrev)
        w->timedPrev->timedNext = w->timedNext;
    else
        gTimedHead = w->timedNext;
    if (w->timedNext)
        w->timedNext->timedPrev = w->timedPrev;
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
    w.timedPrev = w.timedNext = nullptr;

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
    uint32_t epoch = HostClockEpoch();
    uint64_t deadline = 0;
    if (timed) {
        LinkTimed(&w);
        deadline = HostClockNowNs() + uint64_t(timeoutMs) * 1000000u;
    }
    for (;;) {
        if (w.satisfied)
            break;
        if (timed) {
            uint64_t now = HostClockNowNs();
            if (HostClockEpoch() != epoch) {
                // The clock was switched (system <-> manual): the time-out runs anew on the new clock.
                epoch = HostClockEpoch();
                deadline = now + uint64_t(timeoutMs) * 1000000u;
            }
            if (now >= deadline)
                break;
        }
        const uint32_t seq = w.wake.load(std::memory_order_acquire);
        const bool manual = HostClockIsManual();
        timespec until;
        const timespec* limit = nullptr;
        if (timed && !manual) {
            until = HostNsToTimespec(deadline);
            limit = &until;
        }
        HostKernelUnlock();
        HostFutexWait(&w.wake, seq, limit);
        HostKernelLock();
    }
    if (!w.satisfied)
        UnlinkBlocks(&w);
    if (timed)
        UnlinkTimed(&w);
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

void HostKernelWakeTimedWaitersLocked()
{
    for (HostWaiter* w = gTimedHead; w; w = w->timedNext)
        WakeWaiter(w);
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
            w->satisfied = true;
            UnlinkBlocks(w);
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
