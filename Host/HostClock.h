// Clocks. Stands for GetTickCount, timeGetTime, QueryPerformanceCounter /
// QueryPerformanceFrequency, GetSystemTimeAsFileTime and FileTimeToLocalFileTime.
//
// Every Host timing service (these clocks, waits with time-outs, sleeps)
// reads ONE clock. By default it is the system's monotonic clock; a test may
// install a manual clock and advance it, and every pending wait or sleep sees
// the new time at once, so long time-outs run in milliseconds.
#pragma once

#include "Host/HostTypes.h"

// 32-bit millisecond tick count (wraps after about 49.7 days).
uint32_t HostGetTickCount();
// 64-bit milliseconds of the same clock.
uint64_t HostGetTickCount64();
// The performance counter and its frequency (counts per second).
uint64_t HostQueryPerformanceCounter();
uint64_t HostQueryPerformanceFrequency();
// System time as a file time: 100 ns intervals since 1601-01-01 UTC. Under a
// manual clock it advances with the manual clock from the real time at install.
uint64_t HostGetSystemTimeAsFileTime();
// Converts a UTC file time to local time (the TZ of the process).
uint64_t HostFileTimeToLocalFileTime(uint64_t utc);

struct HostSystemTime {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
// Calendar parts of a file time (no time-zone conversion). False when out of range.
bool HostFileTimeToSystemTime(uint64_t fileTime, HostSystemTime* out);
bool HostSystemTimeToFileTime(const HostSystemTime* in, uint64_t* fileTime);
// The local date and time now.
void HostGetLocalTime(HostSystemTime* out);

// Switches every Host timing service to a manual clock starting at startMs
// (a 64-bit millisecond count); waits and sleeps then end only when the clock
// is advanced past their deadline. For tests.
void HostClockUseManual(uint64_t startMs);
// Moves the manual clock forward and ends every wait whose deadline it
// passed: when it returns, those waits have timed out (their threads may not
// have run yet) and every other wait is still pending.
void HostClockAdvance(uint64_t ms);
// Returns to the system clock.
void HostClockUseSystem();
bool HostClockIsManual();

// Waits with a time-out that are pending now (started, and ended neither by
// their objects nor by the clock) of the thread threadId, or of every thread
// with 0. A pending wait has its deadline on the clock, so an advance made
// after it counts against it: tests use this to know that a thread has
// reached its wait before they move the manual clock. Sleeps count too.
uint32_t HostClockPendingWaits(uint32_t threadId);
// Blocks until at least count such waits are pending, for at most limitMs of
// real time (a guard against a hang); false when that limit passed first.
bool HostClockAwaitPendingWaits(uint32_t threadId, uint32_t count, uint32_t limitMs);
// The clock time (ms) at which the first of those pending waits ends, or 0
// when none is pending: a test moves the manual clock exactly there.
uint64_t HostClockNextDeadline(uint32_t threadId);
