// AgTimer: the timer elements of the agent tables' timer queues and the
// calls other modules make to queue their own records on the server table's
// queue (table 0, whose clock the server's time messages drive).
//
// A queue is a heap of elements ordered by due time, compared as a signed
// 32-bit difference (so the order holds across the clock's wrap), ties broken
// by the smaller key. An element is on at most one queue; its queue pointer is
// null exactly while it is not queued. Main event context's thread only.
#pragma once

#include <cstdint>

struct AgTimerQueue;

// A record a timer queue can hold. Its two operations, in this order: destroy
// (the virtual destructor; deleting the record frees it) and fire (called by
// the queue when the element is due, after the queue has taken it off).
struct AgTimerLink {
    virtual ~AgTimerLink() = default;
    virtual void Fire() = 0;

    AgTimerQueue* queue = nullptr;  // owning queue, null while not queued
    uint32_t heapIndex = 0;         // position in the queue's heap
    uint32_t dueTime = 0;           // ms on the queue's clock
    uint32_t key = 0;               // tie-break between equal due times
};

// The current server time in milliseconds (the clock of agent table 0).
uint32_t AgGetServerTime();
// Queues link on the server table's queue due at dueTime, or re-sorts it at
// the new due time when it is queued already.
void AgTimerScheduleServer(AgTimerLink* link, uint32_t dueTime);
// Takes link off its queue (nothing when it is not queued).
void AgTimerUnschedule(AgTimerLink* link);
