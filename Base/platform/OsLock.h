// Module locks. Every module lock of the program is a critical section
// (recursive on the owning thread) reached through these calls. A module
// declares its lock as a static object, initialises it from its start-up
// initialiser and deletes it from its exit routine.
#pragma once

#include "Host/HostSync.h"

typedef HostCritSect OsLock;

// Prepares an unowned lock and returns it.
OsLock* OsLockInit(OsLock* lock);
// Releases the lock's resources; it must be unowned.
void OsLockDelete(OsLock* lock);
// Blocks until the calling thread owns the lock (it may own it already); returns 0.
int OsLockEnter(OsLock* lock);
// Gives up one ownership taken by OsLockEnter on the same thread.
void OsLockLeave(OsLock* lock);
