// The executive's timer thread "ExeTimer": callbacks at given times of the
// executive's millisecond clock, independent of the event contexts (the
// file-fetching service uses it). Each callback runs on the timer thread
// with the timer's property context current and returns the delay until
// its next run.
#pragma once

#include <cstdint>

struct ExeTimer;
struct PropContext;

// A delay that leaves the timer unscheduled.
constexpr uint32_t EXE_TIMER_NEVER = 0xFFFFFFFFu;
// The delay that replaces a negative one (as a signed value).
constexpr uint32_t EXE_TIMER_NEGATIVE_DELAY_MS = 120000;

enum : uint32_t {
    EXE_TIMER_EARLIER_ONLY = 1,   // ExeTimerSet: never move a scheduled timer later
    EXE_TIMER_WAIT = 1,           // ExeTimerDestroy: wait until its callback is not running
};

// A timer callback: (data) -> milliseconds until the next run, or
// EXE_TIMER_NEVER to stay unscheduled until ExeTimerSet.
typedef uint32_t (*ExeTimerProc)(uintptr_t data);

struct ExeTimerParams {
    uint32_t delay;         // first run after this many ms, or EXE_TIMER_NEVER
    uintptr_t data;         // passed to the callback
    PropContext* context;   // made current while the callback runs (may be null)
};

// Creates a timer, stored in *out before it can first run, and schedules it
// unless the delay is EXE_TIMER_NEVER. Starts the timer thread on first use.
void ExeTimerCreate(ExeTimer** out, ExeTimerProc callback, const ExeTimerParams* params);
// Schedules the timer delay ms from now (a negative delay, as a signed
// value, counts as 120000 ms and is logged once per timer). EXE_TIMER_NEVER
// unschedules it, unless flags has EXE_TIMER_EARLIER_ONLY, with which a
// scheduled timer is only ever moved earlier. Any thread.
void ExeTimerSet(ExeTimer* timer, uint32_t delay, uint32_t flags);
// Hands the timer to the timer thread for destruction (destroying it twice
// is an assertion); the handle must not be used afterwards. With
// EXE_TIMER_WAIT the caller then waits, in 1 ms sleeps, until the timer's
// callback is not running; a worker thread may wait only inside the
// per-turn callbacks (else "AssertCanWait").
void ExeTimerDestroy(ExeTimer* timer, uint32_t flags);
// Stops the timer thread (waiting at most timeoutMs) and frees the timers
// handed over for destruction. Asserts that no timer is still scheduled and
// that no per-turn callback of the worker pool is still registered. Called
// by the executive's exit-time shutdown.
void ExeTimerStop(uint32_t timeoutMs);
