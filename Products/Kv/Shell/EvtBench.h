// EvtBench: the event system's dispatch timer, a measuring hook of the
// benchmark build. Its definitions are compiled only there (KV_BENCH_HOOKS,
// set by the build's KV_BENCH option on the event system's source): other
// builds have no such symbol and no branch in the dispatch.
//
// With a timer set, every outermost dispatch of an event to its handler
// list reports the event's type, the network code of event 30 (the first
// u32 of its data; 0 for every other type) and the processor time the
// dispatching thread spent in the handlers; every step of a context reports
// as type EVT_BENCH_STEP with the thread's processor time of the whole step
// (its dispatches included). A dispatch started from inside a handler is
// part of the outer one. The timer runs on the dispatching thread, inside
// the step; it must not call into the event system.
#pragma once

#include <cstdint>

// The type a whole context step reports as.
constexpr uint32_t EVT_BENCH_STEP = 0xFFFFFFFFu;

typedef void (*EvtDispatchTimer)(uint32_t type, uint32_t code, uint64_t processorNs);

// Sets the timer (null: none). Any thread; takes effect at the next dispatch.
void EvtSetDispatchTimer(EvtDispatchTimer timer);
