// ItemTimer: entries with deadlines on the server timer queue.
//
// Invariant: the record is on the queue exactly while its list is not empty,
// and then due at the first entry's time. Due times are compared as signed
// 32-bit differences, as the queue compares them, so the order holds across
// the clock's wrap.
#include "Products/Kv/Text/ItemTimer.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

struct ItemTimerEntry {
    uint32_t due;
    uint32_t first;
    uint32_t second;
    ItemTimerEntry* next;
};

namespace {

// Queues the record at its first entry, or takes it off when none is left.
void Reschedule(ItemTimer* timer)
{
    if (timer->entries)
        AgTimerScheduleServer(timer, timer->entries->due);
    else if (timer->queue)
        AgTimerUnschedule(timer);
}

} // namespace

ItemTimer::~ItemTimer()
{
    while (ItemTimerEntry* entry = entries) {
        entries = entry->next;
        MemFree(entry);
    }
    if (queue) AgTimerUnschedule(this);
}

void ItemTimer::Fire() { ItemTimerFire(this); }

void ItemTimerAdd(ItemTimer* timer, uint32_t first, uint32_t delay, uint32_t second)
{
    ED_ASSERT(timer);
    if (delay == 0) {
        timer->Expired(first, second);
        return;
    }
    auto* entry = static_cast<ItemTimerEntry*>(MEM_ALLOC(sizeof(ItemTimerEntry), 0));
    *entry = ItemTimerEntry{AgGetServerTime() + delay, first, second, nullptr};
    ItemTimerEntry** at = &timer->entries;
    // After every entry due at or before it: equal due times keep their order.
    while (*at && int32_t((*at)->due - entry->due) <= 0) at = &(*at)->next;
    entry->next = *at;
    *at = entry;
    if (timer->entries == entry) AgTimerScheduleServer(timer, entry->due);
}

void ItemTimerFire(ItemTimer* timer)
{
    ED_ASSERT(timer);
    ItemTimerEntry* entry = timer->entries;
    ED_ASSERT(entry);
    timer->entries = entry->next;
    Reschedule(timer);
    const uint32_t first = entry->first, second = entry->second;
    MemFree(entry);
    timer->Expired(first, second);
}

void ItemTimerCancel(ItemTimer* timer, uint32_t first)
{
    ED_ASSERT(timer);
    ItemTimerEntry** at = &timer->entries;
    while (*at && (*at)->first != first) at = &(*at)->next;
    ItemTimerEntry* entry = *at;
    if (!entry) return;
    const bool wasFirst = entry == timer->entries;
    *at = entry->next;
    if (wasFirst) Reschedule(timer);
    const uint32_t second = entry->second;
    MemFree(entry);
    timer->Cancelled(first, second);
}
