// HostGfxBench: the present timer, a measuring hook of the benchmark build.
// Its definition is compiled only there (KV_BENCH_HOOKS, set by the build's
// KV_BENCH option on the device's source): other builds have no such symbol
// and no branch in Present. Nothing of Windows stands behind it.
//
// With a timer set, every Present of any device that reaches the sinks
// reports when it ended (steady clock, ns), the presenting thread's
// processor time in it and its wall time (ns). The timer runs on the
// presenting thread, inside Present; it must not call into the device.
#pragma once

#include <cstdint>

typedef void (*HostGfxPresentTimer)(uint64_t endedNs, uint64_t processorNs, uint64_t wallNs);

// Sets the timer (null: none). Any thread; takes effect at the next Present.
void HostGfxSetPresentTimer(HostGfxPresentTimer timer);
