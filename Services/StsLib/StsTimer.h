// Timers of the service layer.
//
// An object that needs to act later implements IStsTimerNotify and owns one
// timer. All timers share one time-ordered queue; the "StsTimer" thread
// sleeps until the earliest due time and then queues the dispatcher on the
// Socket pool, which runs the due callbacks one after the other (never two
// at once in the process). A callback returns the delay until its next run,
// or -1 for none. The timer lock is the innermost lock: owners may hold
// their own locks while setting timers, but must not hold one that their
// callback takes while calling StsTimerStop, which may wait for it.
#pragma once

#include "Services/StsLib/PriorityTime.h"

#include <cstdint>

class CStsTimer;

// The delay that cancels a timer.
constexpr int32_t STS_TIMER_CANCEL = -1;
// The delay used in place of a negative one.
constexpr int32_t STS_TIMER_NEGATIVE_DELAY_MS = 120000;

// Flags of a timer record.
enum : uint32_t {
    STS_TIMER_FLAG_ORPHANED = 1,   // the owner let go; freed when it next leaves the queue
    STS_TIMER_FLAG_WARNED = 2,     // the negative-delay warning was given
    STS_TIMER_FLAG_WAITING = 4,    // a thread waits for the running callback to finish
    STS_TIMER_FLAG_RUNNING = 8,    // its callback is executing
};

// Implemented by objects that own a timer. The owner side of the timer is
// the record pointer below, managed by the StsTimer* functions only.
class IStsTimerNotify {
public:
    // Runs on a Socket pool thread without the timer lock; returns the next
    // delay in milliseconds, or -1 for no further call.
    virtual int32_t OnTimer() = 0;
    virtual ~IStsTimerNotify() = default;

    CStsTimer* m_stsTimer = nullptr;   // null until the timer is first set
};

// The timer record: a queue item owned by the timer system once its owner lets go.
class CStsTimer final : public TBasePriority<CStsTimer, TPriorityTime<CStsTimer>> {
public:
    explicit CStsTimer(IStsTimerNotify* owner) : m_owner(owner) {}

    IStsTimerNotify* m_owner;   // null after the owner let go
    uint32_t m_flags = 0;       // STS_TIMER_FLAG_*
};

// Arms or re-arms owner's timer to run after delayMs. -1 cancels it (unless
// onlyIfEarlier, then nothing happens); another negative delay logs
// "StsTimer: negative sleep from %p" once per timer and becomes 120000.
// With onlyIfEarlier a queued timer only moves earlier. Any thread.
void StsTimerSet(IStsTimerNotify* owner, int32_t delayMs, bool onlyIfEarlier);
// Called by an owner being destroyed: afterwards no callback of the owner
// runs or will run. Waits for a callback running on another thread; from
// the owner's own callback it returns at once. Any thread.
void StsTimerStop(IStsTimerNotify* owner);
// Starts the timer system: the running flag and the "StsTimer" thread.
void StsTimerStart();
// Stops the thread, clears the running flag and empties the queue, freeing
// the records whose owners let go (the others stay with their owners).
void StsTimerShutdown();

// Tests: whether the timer system runs, and the queue's length.
bool StsTimerIsRunning();
uint32_t StsTimerQueueCount();
