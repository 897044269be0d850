// The worker pool: the executive's back end on the Host for the pool's
// slots of the interface table, the per-turn callbacks and the request
// queue.
//
// A worker's turn: try to win the election (an interlocked counter starting
// at -1: the increment that gives 0 wins); the winner runs the per-turn
// callbacks and keeps the election while they ask for 0 ms, otherwise it
// gives the election up. A worker that did not keep the election takes the
// first pending request, if any. Then it waits for the stop event and, when
// it has no reason to run again at once, also for the wake event, with the
// time-out the callbacks asked for. The pool lock guards the events, the
// request lists, the key counter and the closed and stopping flags; the
// callbacks have their own lock.
//
// Starting the pool never resets the quit event (once the executive is told
// to quit, it stays told: a file or socket call racing with the end of the
// client cannot swallow the quit the main thread waits for), and a start
// while the pool is stopping does nothing, so a call racing with the
// shutdown does not restart the workers.
#include "Base/platform/ExePool.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeSocket.h"
#include "Base/platform/ExeThread.h"
#include "Base/platform/ExeTime.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <cstddef>
#include <new>

namespace {

// A thread waiting for a request's end (lives on the waiting thread's stack).
struct Waiter {
    ListNode link;
    HHostObject event;   // auto reset
    bool done;
};

// A queued request.
struct Task {
    ListNode link;
    ExeQueueObject* object;
    void* request;
    uint32_t key;
    List waiters;

    Task() { ListSetLinkOffset(&waiters, offsetof(Waiter, link)); }
};

struct Pool {
    OsLock lock;
    HHostObject workers[EXE_WORKERS] = {};
    HHostObject stop = nullptr;    // manual reset
    HHostObject wake = nullptr;    // auto reset
    HHostObject quit = nullptr;    // manual reset
    HHostObject drained = nullptr; // manual reset, set once the lists are empty while a stop waits
    bool closed = false;           // stopped: no more requests
    bool stopping = false;         // a stop is running
    List pending;
    List running;
    uint32_t keyCounter = 0;
    volatile int32_t election = -1;

    OsLock callbacksLock;
    TArray<ExeWorkerCallback> callbacks;

    Pool()
    {
        OsLockInit(&lock);
        OsLockInit(&callbacksLock);
        ListSetLinkOffset(&pending, offsetof(Task, link));
        ListSetLinkOffset(&running, offsetof(Task, link));
    }
};

// Built on first use and never destroyed: the exit-time shutdown and late
// callers still find it.
Pool& ThePool()
{
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* const pool = new (storage) Pool();
    return *pool;
}

HHostObject MakeEvent(bool manualReset)
{
    HHostObject event = HostEventCreate(manualReset, false);
    ED_ASSERT_MSG(event != nullptr, "CreateEvent");
    return event;
}

void CloseEvent(HHostObject* event)
{
    HostHandleClose(*event);
    *event = nullptr;
}

// Takes the first pending request and runs it to its end. False when there
// was none.
bool RunOneRequest(Pool& p)
{
    OsLockEnter(&p.lock);
    Task* task = ListHeadT<Task>(&p.pending);
    if (task == nullptr) {
        OsLockLeave(&p.lock);
        return false;
    }
    ListLink(&p.running, task, LIST_LINK_BEFORE, nullptr);
    ExeQueueObject* const object = task->object;
    // The object's lock is taken before the pool lock is released, so the
    // requests of one object start in queue order and never overlap.
    OsLockEnter(&object->lock);
    OsLockLeave(&p.lock);
    object->ops->run(object, task->request, task->key);
    OsLockLeave(&object->lock);
    object->ops->complete(object, task->request, task->key);

    OsLockEnter(&p.lock);
    ListUnlink(&p.running, task);
    while (Waiter* waiter = ListHeadT<Waiter>(&task->waiters)) {
        ListUnlink(&task->waiters, waiter);
        waiter->done = true;
        HostEventSet(waiter->event);
    }
    if (p.drained != nullptr && ListIsEmpty(&p.pending) && ListIsEmpty(&p.running))
        HostEventSet(p.drained);
    OsLockLeave(&p.lock);

    object->ops->freeRequest(object, task->request);
    ExeQueueObjectRelease(object);
    delete task;
    return true;
}

// The calling thread's worker number (index + 1), 0 on any other thread: a
// stop asked on a worker (the process exiting from a task) must not wait for
// that worker to end.
thread_local uint32_t t_worker = 0;

uint32_t WorkerProc(ThreadRec* rec)
{
    Pool& p = ThePool();
    const uint32_t worker = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec->data)) + 1;
    t_worker = worker;
    HHostObject const events[2] = {p.stop, p.wake};   // live until every worker has ended
    ExeHiResClock clock;
    ExeHiResInit(&clock);
    bool elected = false;
    for (;;) {
        uint32_t wait = EXE_NO_WISH;
        if (!elected) {
            if (HostInterlockedIncrement(&p.election) == 0)
                elected = true;
            else
                HostInterlockedDecrement(&p.election);
        }
        if (elected) {
            wait = ExeRunWorkerCallbacks(ExeHiResGetMs(&clock), worker);
            if (wait != 0) {
                HostInterlockedDecrement(&p.election);
                elected = false;
            }
        }
        // A worker that keeps the election calls the callbacks again at once
        // and leaves the requests to the other worker.
        if (!elected && RunOneRequest(p))
            wait = 0;
        const uint32_t result = HostWaitForMultiple(wait != 0 ? 2 : 1, events, false, wait);
        if (result == HOST_WAIT_OBJECT_0) {
            // A worker that ends while elected gives the election back, so
            // the workers of a restarted pool can win it.
            if (elected)
                HostInterlockedDecrement(&p.election);
            return 0;
        }
    }
}

bool IsRunning(HHostObject thread)
{
    uint32_t code = 0;
    return thread != nullptr && HostThreadGetExitCode(thread, &code) && code == HOST_STILL_ACTIVE;
}

// Slot 0.
void PoolQuit()
{
    Pool& p = ThePool();
    OsLockEnter(&p.lock);
    if (p.quit != nullptr)
        HostEventSet(p.quit);
    OsLockLeave(&p.lock);
}

// Slot 1.
void PoolRun()
{
    Pool& p = ThePool();
    OsLockEnter(&p.lock);
    HostEventSet(p.wake);
    HHostObject const quit = p.quit;
    OsLockLeave(&p.lock);
    ED_ASSERT(quit != nullptr);
    HostWaitForSingle(quit, HOST_INFINITE);
}

// Slot 2.
void PoolStart()
{
    Pool& p = ThePool();
    OsLockEnter(&p.lock);
    if (!p.stopping) {
        p.closed = false;
        if (p.stop == nullptr)
            p.stop = MakeEvent(true);
        else
            HostEventReset(p.stop);
        if (p.wake == nullptr)
            p.wake = MakeEvent(false);
        if (p.quit == nullptr)
            p.quit = MakeEvent(true);
        for (uint32_t i = 0; i < EXE_WORKERS; ++i) {
            if (IsRunning(p.workers[i]))
                continue;
            HostHandleClose(p.workers[i]);
            p.workers[i] = ThreadCreate(WorkerProc, reinterpret_cast<void*>(uintptr_t(i)), u"W9xWorker");
        }
    }
    OsLockLeave(&p.lock);
}

// Returns once no request is pending or running. It waits on an event the
// last request's end sets, not on a polling sleep: a sleep follows the
// Host's clock, which a test's manual clock holds still, and nothing moves
// that clock once the process exits (an assertion in a death test, ending
// while a request was in flight, waited here for ever).
void WaitUntilDrained(Pool& p)
{
    OsLockEnter(&p.lock);
    const bool empty = ListIsEmpty(&p.pending) && ListIsEmpty(&p.running);
    HHostObject drained = nullptr;
    if (!empty) {
        drained = MakeEvent(true);
        p.drained = drained;
    }
    OsLockLeave(&p.lock);
    if (empty)
        return;
    HostWaitForSingle(drained, HOST_INFINITE);
    OsLockEnter(&p.lock);
    p.drained = nullptr;
    OsLockLeave(&p.lock);
    HostHandleClose(drained);
}

// Slot 3.
void PoolStop(uint32_t timeoutMs)
{
    Pool& p = ThePool();
    OsLockEnter(&p.lock);
    const bool idle = p.stopping || p.stop == nullptr;
    if (!idle)
        p.stopping = true;
    OsLockLeave(&p.lock);
    if (idle)
        return;

    WaitUntilDrained(p);

    HHostObject workers[EXE_WORKERS];
    OsLockEnter(&p.lock);
    p.closed = true;
    HostEventSet(p.stop);
    for (uint32_t i = 0; i < EXE_WORKERS; ++i) {
        workers[i] = p.workers[i];
        p.workers[i] = nullptr;
    }
    OsLockLeave(&p.lock);

    bool allEnded = true;
    for (uint32_t i = 0; i < EXE_WORKERS; ++i) {
        const HHostObject worker = workers[i];
        if (worker == nullptr)
            continue;
        // The calling worker cannot end while it waits here (it would wait
        // for itself forever): it ends when it returns to its loop, if ever.
        if (i + 1 == t_worker || HostWaitForSingle(worker, timeoutMs) != HOST_WAIT_OBJECT_0)
            allEnded = false;
        HostHandleClose(worker);
    }
    SocketQuit();

    OsLockEnter(&p.lock);
    if (allEnded) {
        CloseEvent(&p.stop);
        CloseEvent(&p.wake);
        CloseEvent(&p.quit);
    } else {
        // A worker still uses the events: they stay open (the stop event
        // stays set, so the worker ends when it gets to its wait).
        LogMsg(LOG_LEVEL_ERROR, "W9xWorker did not stop within %u ms", timeoutMs);
    }
    p.stopping = false;
    OsLockLeave(&p.lock);
}

// Slot 4.
void PoolSleep(uint32_t ms)
{
    HostSleep(ms);
}

// Slot 5.
void PoolNotImplemented()
{
    ED_FAIL("Not implemented");
}

uint32_t PoolAlwaysOne()
{
    return 1;
}

uint32_t PoolAlwaysZero()
{
    return 0;
}

void PoolNothing() {}

Task* FindTask(List* list, uint32_t key)
{
    for (Task* task = ListHeadT<Task>(list); task != nullptr; task = ListNextT(list, task)) {
        if (task->key == key)
            return task;
    }
    return nullptr;
}

// Slot 15.
uint32_t PoolWaitRequest(uint32_t key, uint32_t ms)
{
    Pool& p = ThePool();
    OsLockEnter(&p.lock);
    Task* task = FindTask(&p.pending, key);
    if (task == nullptr)
        task = FindTask(&p.running, key);
    if (task == nullptr || ms == 0) {
        OsLockLeave(&p.lock);
        return task == nullptr ? 1 : 0;
    }
    Waiter waiter;
    ListLinkInit(&waiter.link);
    waiter.event = MakeEvent(false);
    waiter.done = false;
    ListLink(&task->waiters, &waiter, LIST_LINK_BEFORE, nullptr);
    OsLockLeave(&p.lock);

    HostWaitForSingle(waiter.event, ms);

    OsLockEnter(&p.lock);
    // Completed between the time-out and now counts as completed.
    const bool done = waiter.done;
    if (!done)
        ListUnlink(&task->waiters, &waiter);
    OsLockLeave(&p.lock);
    HostHandleClose(waiter.event);
    return done ? 1 : 0;
}

} // namespace

void ExeAddWorkerCallback(ExeWorkerCallback callback)
{
    ED_ASSERT(callback != nullptr);
    ExeEnsureStarted();
    Pool& p = ThePool();
    OsLockEnter(&p.callbacksLock);
    p.callbacks.Add(callback);
    OsLockLeave(&p.callbacksLock);
}

void ExeRemoveWorkerCallback(ExeWorkerCallback callback)
{
    Pool& p = ThePool();
    OsLockEnter(&p.callbacksLock);
    const uint32_t count = p.callbacks.Count();
    for (uint32_t i = 0; i < count; ++i) {
        if (p.callbacks[i] == callback) {
            p.callbacks[i] = p.callbacks[count - 1];
            p.callbacks.Shrink(count - 1);
            break;
        }
    }
    OsLockLeave(&p.callbacksLock);
}

uint32_t ExeRunWorkerCallbacks(uint32_t now, uint32_t worker)
{
    Pool& p = ThePool();
    OsLockEnter(&p.callbacksLock);
    const uint32_t count = p.callbacks.Count();
    // The copy lives on the stack: a turn allocates nothing.
    auto* const copy =
        static_cast<ExeWorkerCallback*>(__builtin_alloca(sizeof(ExeWorkerCallback) * (count != 0 ? count : 1)));
    for (uint32_t i = 0; i < count; ++i)
        copy[i] = p.callbacks[i];
    OsLockLeave(&p.callbacksLock);

    ExeSetTurnFlag(0);
    uint32_t wait = EXE_NO_WISH;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t wish = copy[i](now, worker);
        if (wish < wait)
            wait = wish;
    }
    ExeSetTurnFlag(1);
    PropSetContext(nullptr);
    return wait;
}

uint32_t ExeWorkerCallbackCount()
{
    Pool& p = ThePool();
    OsLockEnter(&p.callbacksLock);
    const uint32_t count = p.callbacks.Count();
    OsLockLeave(&p.callbacksLock);
    return count;
}

void ExeQueueObjectInit(ExeQueueObject* object, const ExeQueueOps* ops)
{
    ED_ASSERT(object != nullptr);
    ED_ASSERT(ops != nullptr);
    object->ops = ops;
    object->refs = 1;
    OsLockInit(&object->lock);
}

void ExeQueueObjectAddRef(ExeQueueObject* object)
{
    Pool& p = ThePool();
    OsLockEnter(&p.lock);
    ED_ASSERT(object->refs != 0);
    ++object->refs;
    OsLockLeave(&p.lock);
}

void ExeQueueObjectRelease(ExeQueueObject* object)
{
    Pool& p = ThePool();
    OsLockEnter(&p.lock);
    ED_ASSERT(object->refs != 0);
    const bool last = --object->refs == 0;
    OsLockLeave(&p.lock);
    if (!last)
        return;
    OsLockDelete(&object->lock);
    object->ops->destroy(object);
}

uint32_t ExePoolQueueRequest(ExeQueueObject* object, void* request)
{
    ED_ASSERT(object != nullptr);
    Pool& p = ThePool();
    auto* task = new Task();
    ListLinkInit(&task->link);
    task->object = object;
    task->request = request;
    OsLockEnter(&p.lock);
    ED_ASSERT(!p.closed);
    ED_ASSERT(object->refs != 0);
    ++object->refs;
    p.keyCounter = p.keyCounter == 0xFFFFFFFFu ? 1 : p.keyCounter + 1;
    task->key = p.keyCounter;
    ListLink(&p.pending, task, LIST_LINK_BEFORE, nullptr);
    if (p.wake != nullptr)
        HostEventSet(p.wake);
    const uint32_t key = task->key;
    OsLockLeave(&p.lock);
    return key;
}

void ExePoolFillInterface(ExeInterface* table)
{
    ED_ASSERT(table != nullptr);
    table->quit = PoolQuit;
    table->run = PoolRun;
    table->startPool = PoolStart;
    table->stopPool = PoolStop;
    table->sleep = PoolSleep;
    table->notImplemented = PoolNotImplemented;
    table->alwaysOne = PoolAlwaysOne;
    table->waitRequest = PoolWaitRequest;
    table->empty25 = PoolNothing;
    table->alwaysZero = PoolAlwaysZero;
    table->empty28 = PoolNothing;
    table->empty29 = PoolNothing;
}

void ExePoolSetKeyCounter(uint32_t value)
{
    Pool& p = ThePool();
    OsLockEnter(&p.lock);
    p.keyCounter = value;
    OsLockLeave(&p.lock);
}

bool ExePoolWorkerRunning(uint32_t index)
{
    ED_ASSERT(index < EXE_WORKERS);
    Pool& p = ThePool();
    OsLockEnter(&p.lock);
    const bool running = IsRunning(p.workers[index]);
    OsLockLeave(&p.lock);
    return running;
}
