// Timers of the service layer: one queue, one lock, the "StsTimer" thread
// and the dispatcher on the Socket pool.
//
// The thread never runs callbacks: it sleeps until the head of the queue is
// due, queues one dispatcher run and sleeps until woken again. The
// dispatcher takes due records off the queue one at a time, runs each
// callback without the lock, and re-arms the record with the delay it
// returned (only if earlier, so a re-arm made by the callback itself wins
// when it is earlier). Records whose owners let go are freed when they next
// leave the queue.
#include "Services/StsLib/StsTimer.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeThreadPool.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Host/HostThread.h"

#include <new>

namespace {

CSyncLockStatic s_timerLock;
TPriorityTime<CStsTimer> s_queue;
uint32_t s_runningThreadId = 0;       // the thread running a callback, 0 when none
volatile int32_t s_dispatcherBusy = 0;
HEvent s_waitEvent = nullptr;         // manual reset: a running callback has finished
volatile int32_t s_running = 0;
Platform::IThread* s_timerThread = nullptr;

CStsTimer* NewTimer(IStsTimerNotify* owner)
{
    return new (MEM_BASIC_ALLOC(sizeof(CStsTimer), true)) CStsTimer(owner);
}

void FreeTimer(CStsTimer* timer)
{
    timer->~CStsTimer();   // leaves the queue when still queued
    MemBasicFree(timer);
}

// Under the lock: wakes the thread so that it recomputes its wait.
void WakeTimerThread()
{
    if (s_timerThread != nullptr)
        s_timerThread->Wake();
}

// The first entry of the owner's virtual table, which names its class in a log line.
const void* OwnerClass(const IStsTimerNotify* owner)
{
    if (owner == nullptr)
        return nullptr;
    const void* const* vtable = *reinterpret_cast<const void* const* const*>(owner);
    return vtable[0];
}

// Under the lock: the steps of StsTimerSet for a record that exists.
void SetLocked(CStsTimer* timer, int32_t delayMs, bool onlyIfEarlier)
{
    if (delayMs == STS_TIMER_CANCEL) {
        if (!onlyIfEarlier)
            timer->Unlink();
        return;
    }
    if (delayMs < 0) {
        if ((timer->m_flags & STS_TIMER_FLAG_WARNED) == 0) {
            timer->m_flags |= STS_TIMER_FLAG_WARNED;
            CoreLogPrint(1, "StsTimer: negative sleep from %p", OwnerClass(timer->m_owner));
        }
        delayMs = STS_TIMER_NEGATIVE_DELAY_MS;
    }
    const uint32_t due = CoreTimeGetMs() + static_cast<uint32_t>(delayMs);
    if (!timer->IsLinked()) {
        timer->SetTime(due);
        s_queue.Insert(timer);
    } else if (!onlyIfEarlier || !PriorityTimeBefore(timer->GetTime(), due)) {
        timer->SetTime(due);
    }
    if (s_queue.Head() == timer && s_runningThreadId == 0)
        WakeTimerThread();
}

// Under the lock: the event of waits for a running callback.
HEvent WaitEvent()
{
    if (s_waitEvent == nullptr) {
        s_waitEvent = EventCreate(false, false);
        CORE_ASSERT(s_waitEvent);
    }
    return s_waitEvent;
}

// Runs the due callbacks one after the other (on a Socket pool thread).
void Dispatch(void*)
{
    if (CoreAtomicExchange(&s_dispatcherBusy, 1) != 0)
        return;
    uint32_t now = CoreTimeGetMs();
    SyncLockEnter(s_timerLock.Get());
    while (CStsTimer* timer = s_queue.Head()) {
        if ((timer->m_flags & STS_TIMER_FLAG_ORPHANED) != 0) {
            FreeTimer(timer);
            continue;
        }
        if (CoreTimeDiff(timer->GetTime(), now) > 0)
            break;
        s_queue.Remove(0u);
        timer->m_flags |= STS_TIMER_FLAG_RUNNING;
        s_runningThreadId = HostThreadGetCurrentId();
        IStsTimerNotify* owner = timer->m_owner;
        SyncLockLeave(s_timerLock.Get());

        const int32_t delay = owner->OnTimer();

        SyncLockEnter(s_timerLock.Get());
        timer->m_flags &= ~STS_TIMER_FLAG_RUNNING;
        s_runningThreadId = 0;
        if ((timer->m_flags & STS_TIMER_FLAG_WAITING) != 0) {
            timer->m_flags &= ~STS_TIMER_FLAG_WAITING;
            EventSet(WaitEvent());
        }
        now = CoreTimeGetMs();
        // A record whose owner stopped it during the callback is freed here,
        // whatever the callback asked: nothing else may free a running one.
        if ((timer->m_flags & STS_TIMER_FLAG_ORPHANED) != 0)
            FreeTimer(timer);
        else if (delay != STS_TIMER_CANCEL)
            SetLocked(timer, delay, true);
    }
    const bool future = !s_queue.IsEmpty();
    CoreAtomicExchange(&s_dispatcherBusy, 0);
    if (future)
        WakeTimerThread();
    SyncLockLeave(s_timerLock.Get());
}

uint32_t TimerThreadProc(Platform::IThreadContext* context, void*)
{
    uint32_t wait = THREAD_WAIT_INFINITE;
    if (context->Wait(THREAD_WAIT_INFINITE) == THREAD_WAIT_STOP)
        return 0;
    for (;;) {
        {
            CSyncLockScope scope(s_timerLock.Get());
            if (const CStsTimer* head = s_queue.Head()) {
                const int32_t left = CoreTimeDiff(head->GetTime(), CoreTimeGetMs());
                if (left <= 0) {
                    ThreadPoolQueueSocket(Dispatch, nullptr);
                    wait = THREAD_WAIT_INFINITE;
                } else {
                    wait = static_cast<uint32_t>(left);
                }
            }
        }
        if (context->Wait(wait) == THREAD_WAIT_STOP)
            return 0;
    }
}

} // namespace

void StsTimerSet(IStsTimerNotify* owner, int32_t delayMs, bool onlyIfEarlier)
{
    CORE_ASSERT(owner);
    CSyncLockScope scope(s_timerLock.Get());
    if (owner->m_stsTimer == nullptr) {
        if (delayMs == STS_TIMER_CANCEL)
            return;   // nothing armed, nothing to cancel
        owner->m_stsTimer = NewTimer(owner);
    }
    SetLocked(owner->m_stsTimer, delayMs, onlyIfEarlier);
}

void StsTimerStop(IStsTimerNotify* owner)
{
    CORE_ASSERT(owner);
    bool wait = false;
    {
        CSyncLockScope scope(s_timerLock.Get());
        CStsTimer* timer = owner->m_stsTimer;
        if (timer == nullptr)
            return;
        owner->m_stsTimer = nullptr;
        timer->m_owner = nullptr;
        // Stopped timers free an idle record at once; a record whose callback
        // still runs on the pool (a dispatch may outlive the shutdown) is
        // orphaned like any other and freed by that dispatch.
        if (s_running == 0 && (timer->m_flags & STS_TIMER_FLAG_RUNNING) == 0) {
            FreeTimer(timer);
            return;
        }
        timer->m_flags |= STS_TIMER_FLAG_ORPHANED;
        timer->SetTime(CoreTimeGetMs());
        if (!timer->IsLinked())
            s_queue.Insert(timer);
        if ((timer->m_flags & STS_TIMER_FLAG_RUNNING) != 0) {
            if (s_runningThreadId != HostThreadGetCurrentId()) {
                CORE_ASSERT_MSG(!(timer->m_flags & STS_TIMER_FLAG_WAITING),
                                "!(timer->m_flags & STS_TIMER_FLAG_WAITING)");
                timer->m_flags |= STS_TIMER_FLAG_WAITING;
                EventReset(WaitEvent());
                wait = true;
            }
        } else if (s_runningThreadId == 0) {
            WakeTimerThread();
        }
    }
    if (wait)
        EventWait(s_waitEvent);
}

void StsTimerStart()
{
    CSyncLockScope scope(s_timerLock.Get());
    if (s_timerThread != nullptr)
        return;
    CoreAtomicExchange(&s_running, 1);
    ThreadCreate(TimerThreadProc, nullptr, u"StsTimer", &s_timerThread);
    // Timers set before the start are due already or soon: let the thread see them.
    if (!s_queue.IsEmpty())
        WakeTimerThread();
}

void StsTimerShutdown()
{
    Platform::IThread* thread;
    {
        CSyncLockScope scope(s_timerLock.Get());
        thread = s_timerThread;
        s_timerThread = nullptr;
    }
    if (thread != nullptr) {
        thread->Stop();
        thread->Release();
    }
    CoreAtomicExchange(&s_running, 0);
    CSyncLockScope scope(s_timerLock.Get());
    while (CStsTimer* timer = s_queue.Head()) {
        if ((timer->m_flags & (STS_TIMER_FLAG_ORPHANED | STS_TIMER_FLAG_RUNNING)) == STS_TIMER_FLAG_ORPHANED)
            FreeTimer(timer);
        else
            s_queue.Remove(0u);   // a running orphan is freed by its dispatch
    }
}

bool StsTimerIsRunning()
{
    return s_running != 0;
}

uint32_t StsTimerQueueCount()
{
    CSyncLockScope scope(s_timerLock.Get());
    return s_queue.Count();
}
