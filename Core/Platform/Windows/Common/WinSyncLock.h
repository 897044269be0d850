// Locks, events and interlocked operations of the library.
//
// A SyncLock is a critical section (recursive: its owner may enter again).
// Process-wide locks are built by static initialisers (CSyncLockStatic) and
// deleted at unload. Events are kernel events: manual-reset unless created
// auto-reset. Every blocking wait first checks the wait mark of the calling
// thread (CORE_ASSERT_CAN_WAIT).
#pragma once

#include "Host/HostSync.h"

#include <cstdint>

struct SyncLock {
    HostCritSect cs;
};

void SyncLockInit(SyncLock* lock);      // Prepares an unowned lock.
void SyncLockDestroy(SyncLock* lock);   // The lock must be unowned.
void SyncLockEnter(SyncLock* lock);     // Blocks; the owner may enter again.
void SyncLockLeave(SyncLock* lock);     // One leave per enter, on the owning thread.

// Holds a lock for the life of a scope.
class CSyncLockScope {
public:
    explicit CSyncLockScope(SyncLock* lock) : m_lock(lock) { SyncLockEnter(m_lock); }
    ~CSyncLockScope() { SyncLockLeave(m_lock); }
    CSyncLockScope(const CSyncLockScope&) = delete;
    CSyncLockScope& operator=(const CSyncLockScope&) = delete;

private:
    SyncLock* m_lock;
};

// A process-wide lock: initialised by its static constructor, deleted by its
// static destructor. IsAlive tells code that may run after the deletion
// (during unload) that the lock is gone.
class CSyncLockStatic {
public:
    CSyncLockStatic() { SyncLockInit(&m_lock); m_alive = true; }
    ~CSyncLockStatic() { m_alive = false; SyncLockDestroy(&m_lock); }
    CSyncLockStatic(const CSyncLockStatic&) = delete;
    CSyncLockStatic& operator=(const CSyncLockStatic&) = delete;

    SyncLock* Get() { return &m_lock; }
    bool IsAlive() const { return m_alive; }

private:
    SyncLock m_lock;
    bool m_alive = false;
};

// Events (kernel events; the handle is a Host object).
typedef HHostObject HEvent;
// Creates an event, manual-reset unless autoReset; null on failure (the
// Windows error in HostGetLastError).
HEvent EventCreate(bool initialState, bool autoReset);
void EventClose(HEvent event);           // Null is ignored.
bool EventSet(HEvent event);             // True on success.
bool EventReset(HEvent event);           // True on success.
// Waits without limit (an alertable wait here is a plain wait); true when
// the event was signalled. Checks the wait mark first.
bool EventWait(HEvent event);

// Interlocked operations (full barriers).
int32_t CoreAtomicIncrement(volatile int32_t* value);              // the new value
int32_t CoreAtomicDecrement(volatile int32_t* value);              // the new value
int32_t CoreAtomicExchange(volatile int32_t* value, int32_t set);  // the old value
