// Change monitors: interest in a file (or folder) path on behalf of an
// IChangeNotify.
//
// One watcher thread ("ChangeMonitor") serves every monitor: it watches the
// folders of the monitored paths, calls OnChange with the path and its
// last-write time when that time changes, runs the scans that callers
// request, and processes the removal queue (OnRemoved, once per monitor).
// Removal is a handshake: a removed or finally released monitor is queued
// with a ticket, and Remove returns only when its ticket has been processed.
// Every monitor must be removed or released before the platform shuts down.
#pragma once

#include "Core/Basics/RefCount.h"

#include <cstdint>

// What a monitor reports; called on the watcher thread, outside the
// monitors' lock.
class IChangeNotify {
public:
    // The monitored path changed; its last-write time (a file time, 0 when
    // the path does not exist) as two words.
    virtual void OnChange(const char16_t* path, uint32_t timeLow, uint32_t timeHigh) = 0;
    // The monitor's removal has been processed (once).
    virtual void OnRemoved() = 0;

protected:
    virtual ~IChangeNotify() = default;
};

// A monitor. The final Release queues it for removal (OnRemoved follows);
// Release asserts "m_refCount.count" when no reference is left.
class IChangeMonitor : public IRefCount {
public:
    // Asks the watcher to check the path now: OnChange follows with its
    // last-write time, changed or not. With wait, returns only when that
    // call has been made (at once on the watcher thread itself).
    virtual void RequestScan(bool wait) = 0;
    // Queues the monitor for removal and waits until it has been processed
    // (OnRemoved has run). Asserts "!m_deleteId" when already queued.
    virtual void Remove() = 0;
};

// Creates a monitor for path (cut to 260 characters) that reports to notify;
// *monitor receives the caller's reference. Starts the platform and the
// watcher on first use.
void ChangeMonitorCreate(const char16_t* path, IChangeNotify* notify, IChangeMonitor** monitor);
