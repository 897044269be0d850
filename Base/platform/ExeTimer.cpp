// The timer thread.
//
// One lock guards the heap of scheduled timers (ordered by due time, by
// signed difference), the list of timers handed over for destruction, the
// thread's start and the run flag. Callbacks run without it. The word
// naming the callback that runs now is read without the lock by callers of
// ExeTimerDestroy that wait.
#include "Base/platform/ExeTimer.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExePool.h"
#include "Base/platform/ExeThread.h"
#include "Base/platform/ExeTime.h"
#include "Base/platform/OsLock.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <atomic>
#include <cstddef>
#include <new>

struct ExeTimer {
    PriQLink node;          // key = due time
    ExeTimerProc callback;
    uintptr_t data;
    PropContext* context;
    ListNode destroyLink;   // in the destruction list
    uint32_t warned;        // the negative delay was logged
};

namespace {

constexpr uint32_t kHeapChunk = 64;

struct TimerState {
    OsLock lock;
    PriQ heap;
    List destroy;
    HHostObject wake = nullptr;   // auto reset
    HHostObject thread = nullptr;
    bool run = false;
    uint32_t threadId = 0;

    TimerState()
    {
        OsLockInit(&lock);
        PriQInit(&heap);
        PriQSetLinkOffset(&heap, offsetof(ExeTimer, node), PriQBeforeTime);
        heap.heap.hint = kHeapChunk;
        ListSetLinkOffset(&destroy, offsetof(ExeTimer, destroyLink));
    }
};

TimerState& State()
{
    alignas(TimerState) static unsigned char storage[sizeof(TimerState)];
    static TimerState* const state = new (storage) TimerState();
    return *state;
}

std::atomic<ExeTimerProc> gRunning {nullptr};

// A negative delay would make the callback spin: it runs again after two
// minutes, and the first time the log names it.
uint32_t CheckedDelay(ExeTimer* timer, uint32_t delay)
{
    if (static_cast<int32_t>(delay) >= 0)
        return delay;
    if (timer->warned == 0) {
        timer->warned = 1;
        LogMsg(LOG_LEVEL_ERROR, "ExeTimer: negative sleep from %p", reinterpret_cast<void*>(timer->callback));
    }
    return EXE_TIMER_NEGATIVE_DELAY_MS;
}

// Under the lock: schedules the timer at now + delay (delay not NEVER).
void ScheduleLocked(TimerState& s, ExeTimer* timer, uint32_t due)
{
    timer->node.key = due;
    if (timer->node.owner != nullptr)
        PriQUpdate(&s.heap, timer);
    else
        PriQInsert(&s.heap, timer);
}

// Under the lock: runs a callback with the lock released; returns its result.
uint32_t RunLocked(TimerState& s, ExeTimer* timer)
{
    gRunning.store(timer->callback);
    OsLockLeave(&s.lock);
    PropSetContext(timer->context);
    const uint32_t result = timer->callback(timer->data);
    PropSetContext(nullptr);
    gRunning.store(nullptr);
    OsLockEnter(&s.lock);
    return result;
}

// Under the lock: frees the timers handed over for destruction.
void DestroyPendingLocked(TimerState& s)
{
    while (ExeTimer* timer = ListHeadT<ExeTimer>(&s.destroy)) {
        ListUnlink(&s.destroy, timer);
        if (timer->node.owner != nullptr)
            PriQRemove(&s.heap, timer);
        delete timer;
    }
}

// Under the lock: runs every timer that is due; returns the wait until the
// next one (HOST_INFINITE when none is scheduled).
uint32_t RunDueLocked(TimerState& s)
{
    for (;;) {
        DestroyPendingLocked(s);
        auto* head = static_cast<ExeTimer*>(PriQTop(&s.heap));
        if (head == nullptr)
            return HOST_INFINITE;
        const int32_t ahead = static_cast<int32_t>(head->node.key - ExeTimeGetMs());
        if (ahead > 0)
            return static_cast<uint32_t>(ahead);
        PriQPop(&s.heap);
        const uint32_t result = RunLocked(s, head);
        if (result != EXE_TIMER_NEVER)
            ScheduleLocked(s, head, ExeTimeGetMs() + CheckedDelay(head, result));
    }
}

uint32_t TimerThread(ThreadRec*)
{
    TimerState& s = State();
    OsLockEnter(&s.lock);
    s.threadId = HostThreadGetCurrentId();
    while (s.run) {
        const uint32_t wait = RunDueLocked(s);
        HHostObject const wake = s.wake;
        OsLockLeave(&s.lock);
        HostWaitForSingle(wake, wait);
        OsLockEnter(&s.lock);
    }
    OsLockLeave(&s.lock);
    return 0;
}

// Under the lock: starts the thread on first use.
void StartLocked(TimerState& s)
{
    if (s.thread != nullptr)
        return;
    s.wake = HostEventCreate(false, false);
    if (s.wake == nullptr) {
        static char text[32];
        StrPrintf(text, sizeof text, "CreateEvent %u", HostGetLastError());
        EdAssert(text, __FILE_NAME__, __LINE__);
    }
    s.run = true;
    s.thread = ThreadCreate(TimerThread, nullptr, u"ExeTimer");
}

// Under the lock: wakes the thread when the timer is now the first due.
void WakeIfHeadLocked(TimerState& s, ExeTimer* timer)
{
    if (PriQTop(&s.heap) == timer && s.wake != nullptr)
        HostEventSet(s.wake);
}

} // namespace

void ExeTimerCreate(ExeTimer** out, ExeTimerProc callback, const ExeTimerParams* params)
{
    ED_ASSERT(out != nullptr);
    ED_ASSERT(callback != nullptr);
    ED_ASSERT(params != nullptr);
    auto* timer = new ExeTimer();
    ListLinkInit(&timer->destroyLink);
    timer->callback = callback;
    timer->data = params->data;
    timer->context = params->context;
    *out = timer;
    TimerState& s = State();
    OsLockEnter(&s.lock);
    StartLocked(s);
    if (params->delay != EXE_TIMER_NEVER) {
        ScheduleLocked(s, timer, ExeTimeGetMs() + CheckedDelay(timer, params->delay));
        WakeIfHeadLocked(s, timer);
    }
    OsLockLeave(&s.lock);
}

void ExeTimerSet(ExeTimer* timer, uint32_t delay, uint32_t flags)
{
    ED_ASSERT(timer != nullptr);
    TimerState& s = State();
    OsLockEnter(&s.lock);
    const bool queued = timer->node.owner != nullptr;
    if (delay == EXE_TIMER_NEVER) {
        if (queued && (flags & EXE_TIMER_EARLIER_ONLY) == 0)
            PriQRemove(&s.heap, timer);
    } else {
        const uint32_t due = ExeTimeGetMs() + CheckedDelay(timer, delay);
        const bool later = queued && static_cast<int32_t>(due - timer->node.key) >= 0;
        if (!(later && (flags & EXE_TIMER_EARLIER_ONLY) != 0)) {
            ScheduleLocked(s, timer, due);
            WakeIfHeadLocked(s, timer);
        }
    }
    OsLockLeave(&s.lock);
}

void ExeTimerDestroy(ExeTimer* timer, uint32_t flags)
{
    ED_ASSERT(timer != nullptr);
    TimerState& s = State();
    const ExeTimerProc callback = timer->callback;
    OsLockEnter(&s.lock);
    ED_ASSERT(!ListIsLinked(&s.destroy, timer));
    ListLink(&s.destroy, timer, LIST_LINK_BEFORE, nullptr);
    if (s.wake != nullptr)
        HostEventSet(s.wake);
    const uint32_t timerThread = s.threadId;
    OsLockLeave(&s.lock);
    if ((flags & EXE_TIMER_WAIT) == 0)
        return;
    ExeAssertCanWait();
    // On the timer thread itself (inside a callback) nothing else can be
    // running: waiting there would never end.
    if (HostThreadGetCurrentId() == timerThread)
        return;
    while (gRunning.load() == callback)
        HostSleep(1);
}

void ExeTimerStop(uint32_t timeoutMs)
{
    TimerState& s = State();
    OsLockEnter(&s.lock);
    HHostObject const thread = s.thread;
    s.run = false;
    if (s.wake != nullptr)
        HostEventSet(s.wake);
    OsLockLeave(&s.lock);
    if (thread != nullptr) {
        HostWaitForSingle(thread, timeoutMs);
        HostHandleClose(thread);
    }
    OsLockEnter(&s.lock);
    s.thread = nullptr;
    s.threadId = 0;
    HostHandleClose(s.wake);
    s.wake = nullptr;
    DestroyPendingLocked(s);
    ED_ASSERT(PriQCount(&s.heap) == 0);
    OsLockLeave(&s.lock);
    ED_ASSERT(ExeWorkerCallbackCount() == 0);
}
