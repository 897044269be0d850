// Worker procedures of the Compute pool.
//
// Every Compute pool thread calls the registered procedures after each wait
// for completions; each procedure returns the longest time, in
// milliseconds, that the thread may wait before calling it again, and the
// smallest of them becomes the thread's next wait time-out (none: no limit).
// The list is lock-free: adding links a new entry at the front, removing
// marks the entry, and the next walk unlinks it. The library itself
// registers none.
#pragma once

#include <cstdint>

// A worker procedure: receives the pool thread's index (1-based).
typedef uint32_t (*WorkerProc)(uint32_t threadIndex);

struct WorkerProcEntry;

// Registers a procedure; returns its entry for WorkerProcRemove. Thread-safe.
WorkerProcEntry* WorkerProcAdd(WorkerProc proc);
// Marks an entry removed: no walk that starts afterwards calls it. Thread-safe.
void WorkerProcRemove(WorkerProcEntry* entry);
// Calls every registered procedure once with threadIndex, unlinking removed
// entries on the way; returns the smallest result, 0xFFFFFFFF for none.
uint32_t WorkerProcRun(uint32_t threadIndex);
