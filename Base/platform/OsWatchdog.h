// The thread list and the deadlock watchdog.
//
// The thread list holds a ThreadRec (ExeThread.h) for every thread started
// with ThreadCreate while it runs; every access holds the thread lock. The
// watchdog is a thread of the highest priority that wakes every five
// seconds: while the hot-key mode is on and Ctrl, Alt, Shift, D and L are
// all held, it appends a deadlock report naming every listed thread to the
// report log. At the executive's shutdown, OsThreadsShutdown stops the
// watchdog and reports the named threads that never end.
#pragma once

#include <cstdint>

struct List;

// Watchdog mode bits.
enum : uint32_t {
    OS_WATCHDOG_HOTKEY = 1,   // the key chord asks for a deadlock report
};

// The thread list (ThreadRec, link at offset 0). Hold the thread lock.
List* OsThreadList();
// Takes and releases the thread lock (recursive on the owning thread).
void OsThreadListLock();
void OsThreadListUnlock();

// mode = (mode | enable) & ~disable. The first call with enable not 0 starts
// the watchdog thread; later calls only change the mode. Any thread.
void OsWatchdogStart(uint32_t enable, uint32_t disable);
// The current mode bits.
uint32_t OsWatchdogGetMode();
// One check of the watchdog (under the thread lock): runs the deadlock
// report on the thread list when waitResult says that the watchdog's event
// was signalled, or when the hot-key mode is on and the chord is held.
void OsWatchdogCheck(uint32_t waitResult);
// Stops the watchdog (waiting at most timeoutMs for its thread), then waits
// up to 10 s of the executive clock, in 10 ms sleeps, for every named
// thread to end; a thread still listed after that is logged as "Deadlock on
// shutdown" (level 2) and reported. Called by the executive's shutdown.
void OsThreadsShutdown(uint32_t timeoutMs);
