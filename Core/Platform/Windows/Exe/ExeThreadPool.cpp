// The completion-port thread pools (see ExeThreadPool.h).
//
// Pool threads take up to 8 packets per wait where the kernel offers
// GetQueuedCompletionStatusEx, else one. Socket and File threads wait at
// most 1000 ms; Compute threads wait as long as the worker procedures allow
// (without limit when none is registered), the wake-up thread's item every
// 40 ms keeping them turning over. A wake-all item makes every running
// thread of its pool pass through it before any of them goes on: each
// thread that takes it posts another and waits for the wake-all signal,
// the last one to arrive releases the others one by one.
#include "Core/Platform/Windows/Exe/ExeThreadPool.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"
#include "Core/Platform/Windows/Exe/ExeInt.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Core/Platform/Windows/Exe/ExeWorkerProc.h"
#include "Host/HostIocp.h"
#include "Host/HostProcess.h"

#include <atomic>
#include <new>

namespace {

// Runs queued callbacks and I/O completions on three sets of threads, each set waiting on its own
// completion port. A callback enters through QueueExported and is posted by QueueItem as a heap
// item; a pool thread takes it in HandleCompletions, and Dispatch sends it to RunWorkItem or, for
// a connection's packet, to IoConnDispatch. ThreadPoolsCreate has to run before a pool can be
// found, and ThreadPoolsDestroy takes the pools away again. The running-threads counter is more
// than a statistic: WakeAll reads it to know how many threads must arrive.
constexpr uint32_t kPacketsPerWait = 8;
constexpr uint32_t kIoPoolWaitMs = 1000;
constexpr uint32_t kWakeAllWaitMs = 1000;
constexpr uint32_t kWakeUpStepMs = 40;
constexpr uint32_t kWakeUpStepsPerCycle = 25;
constexpr uint32_t kPeakWindowMs = 60000;
constexpr uint32_t kShutdownWaitMs = 10000;
constexpr uint32_t kShutdownStepMs = 10;
constexpr size_t kThreadNameChars = 80;

// Work item types.
enum : uint32_t {
    WORK_WAKE = 0,
    WORK_WAKE_ALL = 1,
    WORK_CALLBACK = 2,
};

// One heap block per queued item: QueueItem allocates it, and RunWorkItem frees it after use, or
// DrainPort does when no thread is left to take it.
struct WorkItem {
    Platform::IoOp op;   // first: the packet's OVERLAPPED is the item
    uint32_t itemType;
    // Null for the two wake types; only WORK_CALLBACK reads it.
    ThreadPoolCallback callback;
    void* param;
};

// Lives inside its pool's array, and its address is the thread's start parameter, so the pool has
// to outlive the thread.
struct ThreadRecord {
    ThreadPool* pool;
    Platform::IThread* thread;
    uint32_t index;                        // 1-based
    std::atomic<uint32_t> handled{0};      // completions since the last statistics
    std::atomic<uint32_t> longestRun{0};   // Compute: longest worker run (ms) since then
    std::atomic<uint32_t> inWorker{0};     // Compute: running the worker procedures
    // Read only between waits, so setting it does not end a wait already in progress.
    std::atomic<uint32_t> stop{0};
};

struct PoolTraits {
    const char16_t* name;
    uint32_t perfRunning;
    uint32_t perfStarted;
    uint32_t perfPeriod;
    uint32_t waitMs;   // THREAD_WAIT_INFINITE: the worker procedures decide
    bool largeStack;
};

// Indexed by pool type, so the rows have to stay in the order of the THREAD_POOL_ values.
constexpr PoolTraits kTraits[THREAD_POOLS] = {
    {u"Compute", PERF_COMPUTE_THREADS_RUNNING, PERF_COMPUTE_THREADS_STARTED, PERF_COMPUTE_COMPLETIONS,
     THREAD_WAIT_INFINITE, true},
    {u"Socket", PERF_SOCKET_THREADS_RUNNING, PERF_SOCKET_THREADS_STARTED, PERF_SOCKET_COMPLETIONS, kIoPoolWaitMs,
     false},
    {u"File", PERF_FILE_THREADS_RUNNING, PERF_FILE_THREADS_STARTED, PERF_FILE_COMPLETIONS, kIoPoolWaitMs, false},
};

// Null before creation, and again from the moment ThreadPoolsDestroy swaps a pointer out, ahead of
// that pool's teardown.
std::atomic<ThreadPool*> s_threadPools[THREAD_POOLS];
std::atomic<uint32_t> s_configuredCounts[THREAD_POOLS];
Platform::IThread* s_wakeUpThread = nullptr;
std::atomic<bool> s_hasGetEx{false};

} // namespace

struct ThreadPool {
    uint32_t type;
    HHostObject port;
    uint32_t threadCount;
    HEvent wakeAllSignal;
    // Threads now inside the WakeAll cascade; back at 0 once the last one has left.
    volatile int32_t wakeAllCounter;
    const PoolTraits* traits;
    // Only the first threadCount records have a thread.
    ThreadRecord threads[THREAD_POOL_MAX_THREADS];
    uint32_t peakStart;   // Compute: the one-minute window of the busy peak
    uint32_t peak;
    std::atomic<bool> stopping{false};
};

namespace {

void QueueItem(ThreadPool* pool, uint32_t itemType, ThreadPoolCallback callback, void* param)
{
    auto* item = new (MEM_BASIC_ALLOC(sizeof(WorkItem), true)) WorkItem;
    Platform::CIoConn::InitOp(&item->op, 0, 0, true, nullptr);
    item->itemType = itemType;
    item->callback = callback;
    item->param = param;
    // Key 0 tells Dispatch that this is a work item. The item belongs to the pool from here on: a
    // thread may have run and freed it before this call returns.
    HostIocpPost(pool->port, 0, 0, &item->op.overlapped);
}

// The wake-all cascade, run by each thread that takes a wake-all item.
void WakeAll(ThreadPool* pool)
{
    // With three running threads, the first two arrive as 1 and 2, post an item each and wait. The
    // third arrives as 3 and leaves the loop, takes the counter to 2 and sets the signal; the
    // thread this releases takes it to 1 and sets it again; the last takes it to 0 and leaves the
    // signal unset for the next cascade.
    for (;;) {
        const int32_t arrived = CoreAtomicIncrement(&pool->wakeAllCounter);
        if (arrived >= static_cast<int32_t>(PerfGet(pool->traits->perfRunning)))
            break;   // the last thread to arrive
        QueueItem(pool, WORK_WAKE_ALL, nullptr, nullptr);
        // A thread held in a long callback can keep the count short beyond this limit. The next
        // attempt reads the running total again, which also drops when threads exit.
        if (HostWaitForSingle(pool->wakeAllSignal, kWakeAllWaitMs) == HOST_WAIT_OBJECT_0)
            break;
        CoreAtomicDecrement(&pool->wakeAllCounter);   // not all there yet: try again
    }
    if (CoreAtomicDecrement(&pool->wakeAllCounter) != 0)
        EventSet(pool->wakeAllSignal);   // releases the next waiting thread
}

void RunWorkItem(ThreadPool* pool, WorkItem* item)
{
    switch (item->itemType) {
    case WORK_WAKE:
        // Nothing to run: coming back from the wait is the whole effect, since it sends a Compute
        // thread on to its worker procedures.
        break;
    case WORK_WAKE_ALL:
        WakeAll(pool);
        break;
    case WORK_CALLBACK:
        item->callback(item->param);
        // Pairs with the increment in QueueExported; callbacks are queued for Compute and Socket
        // only, so two counters are enough.
        PerfDecrement(pool->type == THREAD_POOL_COMPUTE ? PERF_COMPUTE_ITEMS_QUEUED : PERF_SOCKET_ITEMS_QUEUED);
        break;
    default:
        CORE_ASSERT_FAIL("No valid case for switch variable 'workItem->type'");
    }
    MemBasicFree(item);
}

void Dispatch(ThreadPool* pool, uintptr_t key, HostOverlapped* overlapped, uint32_t bytes)
{
    if (overlapped == nullptr)
        return;   // a time-out carries no operation
    // The cast back to WorkItem works because op is its first member, so the posted OVERLAPPED has
    // the item's own address.
    if (key == 0)
        RunWorkItem(pool, reinterpret_cast<WorkItem*>(overlapped));
    else
        Platform::IoConnDispatch(reinterpret_cast<Platform::CIoConn*>(key),
                                 reinterpret_cast<Platform::IoOp*>(overlapped), bytes);
}

// One wait for completions; returns the number of packets handled.
uint32_t HandleCompletions(ThreadPool* pool, uint32_t timeoutMs)
{
    if (s_hasGetEx.load()) {
        HostCompletionEntry entries[kPacketsPerWait];
        uint32_t removed = 0;
        if (!HostIocpGetEx(pool->port, entries, kPacketsPerWait, &removed, timeoutMs))
            return 0;
        // The batch runs in order on this one thread, so a slow callback or a wake-all wait holds
        // up the packets behind it.
        for (uint32_t i = 0; i < removed; ++i)
            Dispatch(pool, entries[i].key, entries[i].overlapped, entries[i].bytes);
        return removed;
    }
    uint32_t bytes = 0;
    uintptr_t key = 0;
    HostOverlapped* overlapped = nullptr;
    // The result is not needed: a null overlapped means that no packet was taken, a non-null one
    // that a packet was, whether or not its operation succeeded.
    HostIocpGet(pool->port, &bytes, &key, &overlapped, timeoutMs);   // a failed operation is dispatched too
    if (overlapped == nullptr)
        return 0;
    Dispatch(pool, key, overlapped, bytes);
    return 1;
}

uint32_t PoolThreadProc(Platform::IThreadContext* context, void* param)
{
    auto* record = static_cast<ThreadRecord*>(param);
    ThreadPool* pool = record->pool;
    context->MarkPoolWorker();
    // Counted before the first wait, because WakeAll compares arrivals with this total; an
    // uncounted thread would let a cascade end without it.
    PerfIncrement(pool->traits->perfRunning);
    PerfIncrement(pool->traits->perfStarted);
    if (pool->type == THREAD_POOL_COMPUTE) {
        // The first pass only polls, so that the worker procedures run at once and set the first
        // real time-out.
        uint32_t timeout = 0;
        while (record->stop.load() == 0) {
            record->handled += HandleCompletions(pool, timeout);
            record->inWorker.store(1);
            const uint32_t start = CoreTimeGetMs();
            // Procedures returning 50 and 200 make the next wait at most 50 ms; with none
            // registered the result is 0xFFFFFFFF, a wait without limit.
            timeout = WorkerProcRun(record->index);
            // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
            const uint32_t run = CoreTimeGetMs() - start;
            record->inWorker.store(0);
            if (run > record->longestRun.load())
                record->longestRun.store(run);
        }
    } else {
        // The bounded wait means that a set stop flag is noticed even when no packet arrives.
        while (record->stop.load() == 0)
            record->handled += HandleCompletions(pool, pool->traits->waitMs);
    }
    PerfDecrement(pool->traits->perfRunning);
    return 0;
}

uint32_t ThreadCountFor(uint32_t poolType)
{
    uint32_t count = s_configuredCounts[poolType].load();
    if (count == 0) {
        switch (poolType) {
        // 8 processors give 10 threads; 63 would give 65 and are cut to 64 below.
        case THREAD_POOL_COMPUTE: count = ThreadGetProcessorCount() + 2; break;
        case THREAD_POOL_SOCKET:
        case THREAD_POOL_FILE: count = 2; break;
        default: CORE_ASSERT_FAIL("No valid case for switch variable 'poolType'");
        }
    }
    if (count <= 1)
        count = 1;
    if (count > THREAD_POOL_MAX_THREADS) {
        CoreLogPrint(1, "Number of cores is capped at %d (requested %u)", static_cast<int>(THREAD_POOL_MAX_THREADS),
                     count);
        count = THREAD_POOL_MAX_THREADS;
    }
    return count;
}

ThreadPool* PoolCreate(uint32_t poolType)
{
    CORE_ASSERT_MSG(poolType < THREAD_POOLS, "poolType < THREAD_POOLS");
    auto* pool = new (MEM_BASIC_ALLOC(sizeof(ThreadPool), true)) ThreadPool;
    pool->type = poolType;
    pool->traits = &kTraits[poolType];
    pool->port = HostIocpCreate(0);
    if (pool->port == nullptr) {
        CoreLogPrint(2, "CreateIoCompletionPort (%d)", static_cast<int>(HostGetLastError()));
        CORE_ASSERT_FAIL("CreateIoCompletionPort");
    }
    pool->wakeAllSignal = EventCreate(false, true);
    if (pool->wakeAllSignal == nullptr) {
        CoreLogPrint(2, "WakeAllSignal CreateEvent");
        CORE_ASSERT_FAIL("CreateEvent m_wakeAllSignal");
    }
    pool->threadCount = ThreadCountFor(poolType);
    pool->peakStart = CoreTimeGetMs();
    // The port, the signal and the record's pool and index have to be set before ThreadCreate, as
    // the new thread may read them at once.
    for (uint32_t i = 0; i < pool->threadCount; ++i) {
        ThreadRecord& record = pool->threads[i];
        record.pool = pool;
        record.index = i + 1;
        char16_t name[kThreadNameChars];
        StrPrintfW(name, kThreadNameChars, u"ThreadPool%s%02u", pool->traits->name, record.index);
        ThreadCreate(&PoolThreadProc, &record, name, &record.thread, pool->traits->largeStack);
    }
    return pool;
}

// Takes what is left on a stopped pool's port: work items are freed, and an
// operation of a connection left open is dropped (nothing runs it any more).
void DrainPort(ThreadPool* pool)
{
    HostCompletionEntry entries[kPacketsPerWait];
    uint32_t removed = 0;
    // A time-out of 0 polls, so the loop ends as soon as the port is empty.
    while (HostIocpGetEx(pool->port, entries, kPacketsPerWait, &removed, 0)) {
        for (uint32_t i = 0; i < removed; ++i) {
            if (entries[i].key == 0 && entries[i].overlapped != nullptr)
                MemBasicFree(reinterpret_cast<WorkItem*>(entries[i].overlapped));
        }
    }
}

void PoolDestroy(ThreadPool* pool)
{
    pool->stopping.store(true);
    // The flags come before the packet: a thread released by the cascade must find its flag set at
    // the loop test, or it would go back to a wait that may have no limit.
    for (uint32_t i = 0; i < pool->threadCount; ++i)
        pool->threads[i].stop.store(1);
    QueueItem(pool, WORK_WAKE_ALL, nullptr, nullptr);
    for (uint32_t i = 0; i < pool->threadCount; ++i) {
        pool->threads[i].thread->Stop();
        pool->threads[i].thread->Release();
        pool->threads[i].thread = nullptr;
    }
    // Draining and closing come after the threads are stopped, because until then they wait on the
    // port and may post further wake-all items.
    DrainPort(pool);
    EventClose(pool->wakeAllSignal);
    HostHandleClose(pool->port);
    // The pool was built with placement new, so its destructor is called by hand before the block
    // is freed.
    pool->~ThreadPool();
    MemBasicFree(pool);
}

void PoolStatistics(ThreadPool* pool)
{
    uint32_t sum = 0;
    uint32_t busy = 0;
    uint32_t longest = 0;
    for (uint32_t i = 0; i < pool->threadCount; ++i) {
        ThreadRecord& record = pool->threads[i];
        // Reading and clearing in one step loses nothing: completions added meanwhile count for
        // the next period.
        sum += record.handled.exchange(0);
        if (pool->type == THREAD_POOL_COMPUTE) {
            // A sample of this instant, so the peak is the highest of the samples and can miss a
            // short burst between them.
            busy += record.inWorker.load();
            const uint32_t run = record.longestRun.exchange(0);
            if (run > longest)
                longest = run;
        }
    }
    PerfSet(pool->traits->perfPeriod, sum);
    if (pool->type != THREAD_POOL_COMPUTE)
        return;
    const uint32_t now = CoreTimeGetMs();
    // The peak is cleared before the comparison below, so a new window starts from the current
    // sample: an old peak of 6 with 2 threads busy now becomes 2.
    if (CoreTimeDiff(now, pool->peakStart) > static_cast<int32_t>(kPeakWindowMs)) {
        pool->peakStart = now;
        pool->peak = 0;
    }
    if (busy > pool->peak)
        pool->peak = busy;
    PerfSet(PERF_COMPUTE_THREADS_BUSY, busy);
    PerfSet(PERF_COMPUTE_THREADS_BUSY_PEAK, pool->peak);
    // A run still in progress has not recorded its length. With longest at 0 and a thread busy,
    // the previous value therefore stays instead of a 0.
    if (longest != 0 || busy == 0)
        PerfSet(PERF_COMPUTE_LONGEST_RUN_MS, longest);
}

uint32_t WakeUpThreadProc(Platform::IThreadContext* context, void*)
{
    auto* self = static_cast<Platform::CThread*>(context);
    for (;;) {
        for (uint32_t step = 0; step < kWakeUpStepsPerCycle; ++step) {
            if (self->WaitAlertable(kWakeUpStepMs) == THREAD_WAIT_STOP) {
                ThreadSleep(1);
                return 0;
            }
            // One packet releases one waiting thread, so a step turns over a single Compute thread
            // and not the whole pool.
            if (ThreadPool* compute = s_threadPools[THREAD_POOL_COMPUTE].load())
                QueueItem(compute, WORK_WAKE, nullptr, nullptr);
        }
        ThreadPoolRunStatistics();
    }
}

// The queueing of the exported calls: the platform starts on first use;
// with the pools gone (after shutdown) the item is dropped with a log line.
void QueueExported(uint32_t poolType, uint32_t itemType, ThreadPoolCallback callback, void* param)
{
    PlatformInit();
    ThreadSetThreadsReady(true);
    // Loaded after PlatformInit, since that call creates the pools on first use.
    ThreadPool* pool = s_threadPools[poolType].load();
    if (pool == nullptr) {
        CoreLogPrint(2, "ThreadPoolQueue: the thread pools are not running");
        return;
    }
    // Counted before posting, because a pool thread may run the item and decrement the counter
    // before QueueItem returns.
    if (itemType == WORK_CALLBACK)
        PerfIncrement(poolType == THREAD_POOL_COMPUTE ? PERF_COMPUTE_ITEMS_QUEUED : PERF_SOCKET_ITEMS_QUEUED);
    QueueItem(pool, itemType, callback, param);
}

} // namespace

void ThreadPoolsCreate()
{
    ThreadLookupKernelFunctions();
    // Stored before the pools are created, as their threads read it on the first wait.
    s_hasGetEx.store(HostKernelHasFunction("GetQueuedCompletionStatusEx"));
    CORE_ASSERT_MSG(s_threadPools[0].load() == nullptr, "!s_threadPools[0]");
    for (uint32_t type = 0; type < THREAD_POOLS; ++type)
        s_threadPools[type].store(PoolCreate(type));
    ThreadCreate(&WakeUpThreadProc, nullptr, u"ThreadPoolComputeWakeUpAndAPC", &s_wakeUpThread);
}

void ThreadPoolsDestroy()
{
    // Stopped ahead of the pools, because it uses their pointers without a lock and could
    // otherwise post to a pool already freed.
    if (s_wakeUpThread != nullptr) {
        s_wakeUpThread->Stop();
        s_wakeUpThread->Release();
        s_wakeUpThread = nullptr;
    }
    for (uint32_t type = 0; type < THREAD_POOLS; ++type) {
        // Swapping in null first makes later queueing calls drop their items instead of reaching a
        // pool that is being torn down.
        if (ThreadPool* pool = s_threadPools[type].exchange(nullptr))
            PoolDestroy(pool);
    }
    const uint32_t start = CoreTimeGetMs();
    // Threads outside the pools count here too, so this gives them up to 10 s to finish, checked
    // every 10 ms.
    while (PerfGet(PERF_THREADS_RUNNING) != 0 &&
           CoreTimeDiff(CoreTimeGetMs(), start) < static_cast<int32_t>(kShutdownWaitMs)) {
        CORE_ASSERT_CAN_WAIT();
        ThreadSleep(kShutdownStepMs);
    }
    uint32_t id = 0;
    char16_t name[THREAD_NAME_CHARS + 1];
    // Room for one entry is enough, as any result but 0 means that a thread is still listed.
    if (ThreadListSnapshot(&id, name, THREAD_NAME_CHARS + 1, 1) != 0) {
        CoreLogPrint(2, "Deadlock on shutdown");
        ErrorReportThreads();
    }
    ThreadSetThreadsReady(false);
}

ThreadPool* ThreadPoolGet(uint32_t poolType)
{
    return poolType < THREAD_POOLS ? s_threadPools[poolType].load() : nullptr;
}

uint32_t ThreadPoolGetType(const ThreadPool* pool)
{
    return pool->type;
}

uint32_t ThreadPoolGetThreadCount(const ThreadPool* pool)
{
    return pool->threadCount;
}

void ThreadPoolQueueCompute(ThreadPoolCallback callback, void* param)
{
    CORE_ASSERT(callback);
    QueueExported(THREAD_POOL_COMPUTE, WORK_CALLBACK, callback, param);
}

void ThreadPoolQueueSocket(ThreadPoolCallback callback, void* param)
{
    CORE_ASSERT(callback);
    QueueExported(THREAD_POOL_SOCKET, WORK_CALLBACK, callback, param);
}

void ThreadPoolWakeCompute()
{
    QueueExported(THREAD_POOL_COMPUTE, WORK_WAKE, nullptr, nullptr);
}

// Does not start the platform as the queueing calls do, so the caller has to pass a pool that is
// still alive.
void ThreadPoolWakeAll(ThreadPool* pool)
{
    CORE_ASSERT(pool != nullptr);
    QueueItem(pool, WORK_WAKE_ALL, nullptr, nullptr);
}

bool ThreadPoolAttach(ThreadPool* pool, Platform::CIoConn* conn)
{
    CORE_ASSERT(pool != nullptr);
    // Comes before the association and is not undone here when that fails.
    conn->BindThreadPool(pool->type);
    if (conn->IsEventMode())
        return true;
    return HostIocpAssociate(pool->port, conn->GetHandle(), reinterpret_cast<uintptr_t>(conn));
}

// Takes the path of a real completion: Dispatch passes conn and op on to IoConnDispatch, so both
// have to stay alive until then.
bool ThreadPoolPost(ThreadPool* pool, Platform::CIoConn* conn, Platform::IoOp* op, uint32_t bytes)
{
    CORE_ASSERT(pool != nullptr);
    return HostIocpPost(pool->port, bytes, reinterpret_cast<uintptr_t>(conn), &op->overlapped);
}

void ThreadPoolConfigure(uint32_t poolType, uint32_t threadCount)
{
    CORE_ASSERT_MSG(poolType < THREAD_POOLS, "poolType < THREAD_POOLS");
    s_configuredCounts[poolType].store(threadCount);
}

// Each call closes a counting period, so an extra one leaves a shorter period for the next.
void ThreadPoolRunStatistics()
{
    for (uint32_t type = 0; type < THREAD_POOLS; ++type) {
        if (ThreadPool* pool = s_threadPools[type].load())
            PoolStatistics(pool);
    }
}
