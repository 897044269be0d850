// ItemTimer: a record that reacts when one of several server-time deadlines
// passes. Its entries are kept ascending by due time (equal due times in the
// order they were added); the record is one element of the agents' server
// timer queue, queued exactly while it has entries and always due at its
// earliest entry. The user's record derives from it and supplies the
// reactions to an expired and to a cancelled entry. Main game thread only.
#pragma once

#include <cstdint>

#include "Engine/Agent/AgTimer.h"

struct ItemTimerEntry;

struct ItemTimer : AgTimerLink {
    // Takes the record off the queue and frees its entries (no reactions).
    ~ItemTimer() override;
    // Called by the queue when the earliest entry is due: ItemTimerFire.
    void Fire() override;
    // An entry expired (or was added with no delay): its two words.
    virtual void Expired(uint32_t first, uint32_t second) = 0;
    // An entry was cancelled: its two words.
    virtual void Cancelled(uint32_t first, uint32_t second) = 0;

    ItemTimerEntry* entries = nullptr;
};

// Adds an entry due delay ms after the server time; a delay of 0 reports
// expiry at once and keeps nothing.
void ItemTimerAdd(ItemTimer* timer, uint32_t first, uint32_t delay, uint32_t second);
// Expires the earliest entry (the timer must have one) and reschedules.
void ItemTimerFire(ItemTimer* timer);
// Cancels the first entry whose first word is first (none: nothing).
void ItemTimerCancel(ItemTimer* timer, uint32_t first);
