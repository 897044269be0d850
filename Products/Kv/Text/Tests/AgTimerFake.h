// A fake of the agents' server clock and timer queue for this folder's tests:
// a real heap ordered by due time (signed 32-bit difference, ties by the
// smaller key), a settable clock, and a record of every schedule and
// unschedule call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AgTimerLink;

// Empties the queue and the record and sets the clock.
void AgFakeReset(uint32_t now);
// Sets the clock and fires every element due at or before it, earliest first.
void AgFakeAdvanceTo(uint32_t now);
// The queued elements in heap order (element 0 is the earliest).
std::vector<AgTimerLink*> AgFakeQueue();
// Calls so far: "schedule <due>" or "unschedule".
std::vector<std::string> AgFakeCalls();
