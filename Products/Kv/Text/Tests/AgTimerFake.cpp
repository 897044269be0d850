// The fake server timer queue (replaces the agents' placeholder in this
// folder's tests): a binary heap of elements that keeps each element's heap
// index, as the agents' queue does.
#include "Products/Kv/Text/Tests/AgTimerFake.h"

#include "Engine/Agent/AgTimer.h"

#include <utility>

// Links wait in one global binary heap with the earliest due time at slot 0; scheduling sifts a
// link into place, and advancing the clock takes links off the top and fires them. Each link's
// heapIndex follows its slot, so it can be removed from the middle without a search. A non-null
// queue pointer marks a link as queued, so it changes together with heap membership.
struct AgTimerQueue {
    std::vector<AgTimerLink*> heap;
    uint32_t clock = 0;
};

namespace {

AgTimerQueue g_queue;
std::vector<std::string> g_calls;

bool Before(const AgTimerLink* a, const AgTimerLink* b)
{
    // The signed difference keeps order across the wrap: 0xFFFFFF00 - 0x10 is negative, so
    // 0xFFFFFF00 comes first. Due times must lie within 2^31 of each other.
    const int32_t d = int32_t(a->dueTime - b->dueTime);
    return d != 0 ? d < 0 : a->key < b->key;
}

void Place(uint32_t i, AgTimerLink* link)
{
    g_queue.heap[i] = link;
    link->heapIndex = i;
}

void SiftUp(uint32_t i)
{
    AgTimerLink* link = g_queue.heap[i];
    while (i > 0 && Before(link, g_queue.heap[(i - 1) / 2])) {
        Place(i, g_queue.heap[(i - 1) / 2]);
        i = (i - 1) / 2;
    }
    Place(i, link);
}

void SiftDown(uint32_t i)
{
    AgTimerLink* link = g_queue.heap[i];
    const uint32_t n = uint32_t(g_queue.heap.size());
    for (;;) {
        uint32_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && Before(g_queue.heap[child + 1], g_queue.heap[child])) ++child;
        if (!Before(g_queue.heap[child], link)) break;
        Place(i, g_queue.heap[child]);
        i = child;
    }
    Place(i, link);
}

void Remove(AgTimerLink* link)
{
    const uint32_t i = link->heapIndex;
    AgTimerLink* last = g_queue.heap.back();
    g_queue.heap.pop_back();
    link->queue = nullptr;
    // The popped slot was the link's own, so there is no hole to fill.
    if (last == link) return;
    Place(i, last);
    SiftUp(i);
    // The moved element may belong higher or lower than slot i; SiftUp may have moved it, hence
    // its current index.
    SiftDown(last->heapIndex);
}

} // namespace

uint32_t AgGetServerTime() { return g_queue.clock; }

void AgTimerScheduleServer(AgTimerLink* link, uint32_t dueTime)
{
    g_calls.push_back("schedule " + std::to_string(dueTime));
    if (link->queue) Remove(link);
    link->dueTime = dueTime;
    link->queue = &g_queue;
    g_queue.heap.push_back(link);
    link->heapIndex = uint32_t(g_queue.heap.size() - 1);
    SiftUp(link->heapIndex);
}

void AgTimerUnschedule(AgTimerLink* link)
{
    g_calls.push_back("unschedule");
    if (link->queue) Remove(link);
}

void AgFakeReset(uint32_t now)
{
    // Dereferences every link still queued, so those must be alive.
    for (AgTimerLink* link : g_queue.heap) link->queue = nullptr;
    g_queue.heap.clear();
    g_queue.clock = now;
    g_calls.clear();
}

void AgFakeAdvanceTo(uint32_t now)
{
    g_queue.clock = now;
    while (!g_queue.heap.empty() && int32_t(g_queue.heap[0]->dueTime - now) <= 0) {
        AgTimerLink* link = g_queue.heap[0];
        // Dequeued before firing, so Fire can schedule the link again; if due by now, it fires in
        // this same loop.
        Remove(link);
        link->Fire();
    }
}

std::vector<AgTimerLink*> AgFakeQueue() { return g_queue.heap; }

std::vector<std::string> AgFakeCalls() { return g_calls; }
