// The executive's clocks: the wrapping millisecond clock, the wall clock in
// file-time units and a per-thread high-resolution millisecond clock.
//
// The millisecond clock is the Host tick count plus an offset fixed at its
// first use, chosen so that the clock starts within 65,536 ms below a
// 32-bit wrap (of the signed or the unsigned value): every run crosses a
// wrap early, so code that compares times other than by signed difference
// fails soon. Compare two clock values a and b only as int32_t(a - b).
#pragma once

#include <cstdint>

// Milliseconds of the executive clock (wraps after about 49.7 days). Any
// thread; one tick read and one addition.
uint32_t ExeTimeGetMs();
// The system time as a file time (100 ns units since 1601-01-01 UTC).
uint64_t ExeTimeGetFileTime();
// The offset that a first tick count of firstTick gives the clock: never 0,
// and firstTick + offset lies at most 65,536 below 2^31 or 2^32 (mod 2^32).
uint32_t ExeTimeOffsetFor(uint32_t firstTick);

// A high-resolution millisecond clock, one per thread that reads it.
struct ExeHiResClock {
    uint64_t frequency;     // performance-counter counts per second
    uint64_t baseCounter;   // counter value at baseTime
    uint32_t baseTime;      // executive clock (ms) at baseCounter
    uint32_t last;          // the last result
};

// Starts a clock at the executive clock's current time. clock not null.
void ExeHiResInit(ExeHiResClock* clock);
// Milliseconds of the executive clock, following the performance counter
// between tick readings: re-synchronised with the tick clock when the two
// drift more than 100 ms apart, and never running backwards. Only the
// clock's own thread may call it.
uint32_t ExeHiResGetMs(ExeHiResClock* clock);
