// Synchronisation: critical sections, events, waits and interlocked operations.
// Stands for the Win32 kernel's CRITICAL_SECTION, event objects,
// WaitForSingleObject / WaitForMultipleObjects and the Interlocked* family.
#pragma once

#include "Host/HostTypes.h"

// A recursive lock owned by one thread at a time (a critical section).
// Storage is embedded by the caller; HostCritSectInit must run before use.
struct HostCritSect {
    alignas(16) unsigned char storage[64];
};

void HostCritSectInit(HostCritSect* cs);     // Prepares an unowned lock.
void HostCritSectDelete(HostCritSect* cs);   // Lock must be unowned.
void HostCritSectEnter(HostCritSect* cs);    // Blocks; the owner may enter again.
bool HostCritSectTryEnter(HostCritSect* cs); // Never blocks.
void HostCritSectLeave(HostCritSect* cs);    // One leave per enter, on the owning thread.

// Events. A manual-reset event stays set until reset, and setting it releases
// every thread waiting at that moment even if it is reset at once. An
// auto-reset event releases exactly one waiter and resets itself.
HHostObject HostEventCreate(bool manualReset, bool initialState);
bool HostEventSet(HHostObject ev);
bool HostEventReset(HHostObject ev);
// Releases the current waiters (all for manual, one for auto) and leaves the
// event reset (PulseEvent).
bool HostEventPulse(HHostObject ev);

// Waits on an event or a thread (signalled when it ends) for up to timeoutMs
// milliseconds of the Host clock. Returns HOST_WAIT_OBJECT_0,
// HOST_WAIT_TIMEOUT or HOST_WAIT_FAILED.
uint32_t HostWaitForSingle(HHostObject h, uint32_t timeoutMs);
// Waits on 1..64 objects: for any (HOST_WAIT_OBJECT_0 + lowest signalled
// index) or for all at once (HOST_WAIT_OBJECT_0). Auto-reset events are
// consumed only by the waiter they release.
uint32_t HostWaitForMultiple(uint32_t count, const HHostObject* handles, bool waitAll, uint32_t timeoutMs);
// Number of threads waiting on an object now: tests use it to know that
// their waiters have arrived before they signal it.
uint32_t HostObjectWaiterCount(HHostObject h);
// Whether the thread is in a wait now (on objects, a sleep, a select; with or
// without a time-out), and blocking until it is, for at most limitMs of real
// time (false when that limit passed first): tests use them to know that a
// thread has come to its wait before they act.
bool HostThreadIsWaiting(uint32_t threadId);
bool HostThreadAwaitWaiting(uint32_t threadId, uint32_t limitMs);

// 32-bit interlocked operations (full barriers). Each returns as Windows does.
int32_t HostInterlockedIncrement(volatile int32_t* p);              // new value
int32_t HostInterlockedDecrement(volatile int32_t* p);              // new value
int32_t HostInterlockedExchange(volatile int32_t* p, int32_t v);    // old value
int32_t HostInterlockedExchangeAdd(volatile int32_t* p, int32_t v); // old value
int32_t HostInterlockedCompareExchange(volatile int32_t* p, int32_t exchange, int32_t comparand); // old value
void* HostInterlockedExchangePointer(void* volatile* p, void* v);   // old value
void* HostInterlockedCompareExchangePointer(void* volatile* p, void* exchange, void* comparand); // old value
