// The executive's start-up and shutdown, its statistics counters, the
// mapping of system errors to the executive's five codes, and the per-thread
// "may wait" flag of the worker pool.
//
// Start-up happens on first use: ExeEnsureStarted (called first by every
// file and socket entry point, by the per-turn callback registration and by
// ExeIoRun / ExeIoQuit) initialises the executive once and then makes sure
// the worker pool runs. The shutdown registered at that first use runs at
// process exit and stops, in order: the worker pool, the timer thread, the
// host-lookup thread and the deadlock watchdog (which checks that every
// named thread has ended).
#pragma once

#include <cstdint>

// Number of statistics counters (the random pool reads them all for
// entropy; counters 14 and 15 are kept by the host lookups).
constexpr uint32_t EXE_COUNTERS = 17;
enum : uint32_t {
    EXE_COUNTER_THREADS_RUNNING = 1,   // named threads running now
    EXE_COUNTER_THREADS_STARTED = 2,   // named threads ever started
};

// The executive's error codes (ExeMapOsError).
enum : uint32_t {
    EXE_ERROR_OK = 0,
    EXE_ERROR_NOT_FOUND = 2,
    EXE_ERROR_BAD_PATH = 3,        // bad path, bad network path or name, unreachable, anything unexpected
    EXE_ERROR_DENIED = 4,          // access denied, or the file already exists
    EXE_ERROR_SHARING = 5,         // sharing violation
};

// Initialises the executive once (thread-local flag slot, Windows Sockets
// 1.1, the interface table, the exit-time shutdown); later calls return at
// once. Does not start the worker pool. Any thread.
void ExeApiInit();
// ExeApiInit, then starts the worker pool unless it runs (under the
// executive lock). Once the exit-time shutdown has begun it starts nothing.
void ExeEnsureStarted();
// The exit-time shutdown, registered with the C run-time at the first
// ExeApiInit. Runs once; later calls do nothing.
void ExeNotifyProc();
// Whether the exit-time shutdown has begun.
bool ExeIsShutDown();

// Statistics counter index (0-16; above is an assertion).
uint32_t ExeGetCounter(uint32_t index);
// Adds delta to a counter with an interlocked operation (index 0-16).
void ExeCounterAdd(uint32_t index, int32_t delta);

// Maps the calling thread's last system error to 0 (success), 2 (file not
// found), 3 (path not found, bad network path or name, invalid name,
// network or host unreachable, domain information unavailable), 4 (access
// denied, file exists, already exists) or 5 (sharing violation). Any other
// error logs "Unexpected Win32 error [%#x]" at level 1 and gives 3.
uint32_t ExeMapOsError();

// The application flag that the shell registers at start-up (shown as
// "Flags" in crash reports); 0 until set. Any thread.
void ExeSetAppFlag(uint32_t flag);
uint32_t ExeGetAppFlag();

// The worker pool's per-thread flag: set to 0 while a worker runs the
// per-turn callbacks and to 1 afterwards (no effect before start-up).
void ExeSetTurnFlag(uint32_t value);
// Asserts "AssertCanWait" when the calling thread is a worker outside the
// per-turn callbacks, where blocking on another thread could stall the pool.
void ExeAssertCanWait();
