// Timers of an event context.
#include "Products/Kv/Shell/EvtTimer.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

#include <cstddef>

namespace {

// Keeps one-shot timers as separately allocated nodes in a priority queue keyed by due time.
// Adding fills a zeroed node and inserts it; killing searches the heap for a matching callback and
// data. Running pops due nodes one by one and hands each callback an event with the stored data
// and the seconds elapsed. The queue owns the nodes, so whichever path takes one out also frees
// it.
struct Timer {
    EvtHandler callback;
    uint32_t data;
    uint32_t start;   // event time when set
    PriQLink link;    // key = due event time
};

// The data of a timer event.
struct TimerEventData {
    uint32_t data;
    float elapsed;   // seconds since the timer was set
};
static_assert(sizeof(TimerEventData) == 8);

} // namespace

void EvtTimersInit(EvtTimers* timers)
{
    ED_ASSERT(timers != nullptr);
    PriQInit(&timers->heap);
    PriQSetLinkOffset(&timers->heap, offsetof(Timer, link), PriQBeforeTime);
}

void EvtTimersDestroy(EvtTimers* timers)
{
    ED_ASSERT(timers != nullptr);
    while (void* timer = PriQPop(&timers->heap))
        MemFree(timer);
    PriQDestroy(&timers->heap);
}

void EvtTimersAdd(EvtTimers* timers, EvtHandler callback, uint32_t data, uint32_t start, uint32_t due)
{
    ED_ASSERT(timers != nullptr);
    ED_ASSERT(callback != nullptr);
    auto* const timer = static_cast<Timer*>(MEM_ALLOC(sizeof(Timer), MEM_FLAG_ZERO));
    timer->callback = callback;
    timer->data = data;
    timer->start = start;
    timer->link.key = due;
    PriQInsert(&timers->heap, timer);
}

void EvtTimersKill(EvtTimers* timers, EvtHandler callback, uint32_t data)
{
    ED_ASSERT(timers != nullptr);
    const uint32_t count = PriQCount(&timers->heap);
    for (uint32_t i = 0; i < count; ++i) {
        auto* const timer = static_cast<Timer*>(PriQAt(&timers->heap, i));
        if (timer->callback == callback && timer->data == data) {
            // Removal reorders the heap and outdates count, so the loop ends here; a second
            // identical timer stays set.
            PriQRemoveAt(&timers->heap, i);
            MemFree(timer);
            return;
        }
    }
}

void EvtTimersRun(EvtTimers* timers, uint32_t t)
{
    ED_ASSERT(timers != nullptr);
    for (;;) {
        auto* const timer = static_cast<Timer*>(PriQTop(&timers->heap));
        // With key 5 and t 0xFFFFFFFE the difference is 7, so the timer waits although its key is
        // numerically smaller.
        if (timer == nullptr || static_cast<int32_t>(timer->link.key - t) > 0)
            return;
        PriQPop(&timers->heap);
        const EvtHandler callback = timer->callback;
        // A start of 1000 and t of 3500 give 2.5 seconds.
        const TimerEventData eventData = {timer->data, static_cast<float>(static_cast<double>(t - timer->start) * 0.001)};
        // Freed before the call, because the callback may change the heap; only the copies are
        // used from here on.
        MemFree(timer);
        ED_ASSERT(callback != nullptr);
        int32_t consumed = 0;
        const EvtEvent event = {0, EVT_TIMER, sizeof(eventData), &consumed, nullptr};
        callback(&event, &eventData);
    }
}

bool EvtTimersEarliest(const EvtTimers* timers, uint32_t* due)
{
    ED_ASSERT(timers != nullptr);
    const auto* const timer = static_cast<const Timer*>(PriQTop(&timers->heap));
    if (timer == nullptr)
        return false;
    // due may be null when the caller only asks whether a timer exists.
    if (due != nullptr)
        *due = timer->link.key;
    return true;
}

uint32_t EvtTimersCount(const EvtTimers* timers)
{
    ED_ASSERT(timers != nullptr);
    return PriQCount(&timers->heap);
}
