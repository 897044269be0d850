// Change monitors (see ExeChange.h).
//
// The watcher thread waits on its wake event and on one change handle per
// monitored folder (shared by the monitors of that folder); a folder that
// cannot be watched, or more folders than one wait takes, are polled once a
// second instead. After each wake-up it processes the removal queue, re-arms
// the signalled folders, and checks the monitors of changed folders and
// those with a requested scan: a scan always calls OnChange, a folder change
// only when the path's last-write time differs from the one last seen.
// Callbacks run outside the monitors' lock, each monitor held by a
// reference meanwhile.
#include "Core/Platform/Windows/Exe/ExeChange.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Collections/List.h"
#include "Core/Platform/Common/Path.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeInt.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Host/HostChangeNotify.h"
#include "Host/HostFileAsync.h"
#include "Host/HostThread.h"

#include <atomic>
#include <new>

namespace {

constexpr uint32_t kPathChars = 260;
constexpr uint32_t kMaxWatchedHandles = 63;   // one wait takes 64 objects, the wake event among them
constexpr uint32_t kPollMs = 1000;
constexpr uint32_t kChangeFilter = HOST_FILE_NOTIFY_CHANGE_FILE_NAME | HOST_FILE_NOTIFY_CHANGE_DIR_NAME |
                                   HOST_FILE_NOTIFY_CHANGE_SIZE | HOST_FILE_NOTIFY_CHANGE_LAST_WRITE |
                                   HOST_FILE_NOTIFY_CHANGE_ATTRIBUTES;

// A watched folder, shared by the monitors of paths in it.
struct FolderWatch {
    char16_t folder[kPathChars + 1];
    HHostObject handle;   // null: the folder cannot be watched (polled)
    uint32_t users;
    bool changed;
    FolderWatch* next;
};

// The last-write time of a path, 0 when it cannot be read.
uint64_t ReadLastWriteTime(const char16_t* path)
{
    HHostIo file = HostFileAsyncOpen(path, 0, HOST_FILE_SHARE_READ | HOST_FILE_SHARE_WRITE, HOST_OPEN_EXISTING);
    if (file == nullptr)
        return 0;
    uint64_t time = 0;
    if (!HostFileAsyncGetWriteTime(file, &time))
        time = 0;
    HostFileAsyncClose(file);
    return time;
}

} // namespace

namespace Platform {

class CChangeMonitor final : public IChangeMonitor {
public:
    static CChangeMonitor* Create(const char16_t* path, IChangeNotify* notify);

    uint32_t Release() override;
    uint32_t AddRef() override { return static_cast<uint32_t>(CoreAtomicIncrement(&m_refCount)); }
    uint32_t GetRefCount() const override { return static_cast<uint32_t>(m_refCount); }
    void RequestScan(bool wait) override;
    void Remove() override;

    TLink m_link;         // in the monitor list
    TLink m_removeLink;   // in the removal queue
    volatile int32_t m_refCount = 0;
    IChangeNotify* m_notify;
    char16_t m_path[kPathChars + 1];       // as given
    char16_t m_fullPath[kPathChars + 1];   // as watched
    uint32_t m_deleteId = 0;               // the removal ticket once queued
    uint32_t m_scanRequested = 0;          // the ticket of the last requested scan
    std::atomic<uint32_t> m_scanDone{0};   // the ticket of the last scan made
    uint64_t m_lastWriteTime = 0;
    FolderWatch* m_watch = nullptr;

private:
    CChangeMonitor(const char16_t* path, IChangeNotify* notify);
    ~CChangeMonitor() override;
};

} // namespace Platform

using Platform::CChangeMonitor;

namespace {

CORE_INIT_PRIORITY(CORE_INIT_THREAD) CSyncLockStatic s_monitorLock;
CORE_INIT_PRIORITY(CORE_INIT_THREAD) TList<CChangeMonitor> s_monitors(CalcLinkOffset(&CChangeMonitor::m_link));
CORE_INIT_PRIORITY(CORE_INIT_THREAD) TList<CChangeMonitor> s_removals(CalcLinkOffset(&CChangeMonitor::m_removeLink));
uint32_t s_lastTicket = 0;                      // under the lock
std::atomic<uint32_t> s_lastProcessed{0};       // written under the lock
uint32_t s_lastScanTicket = 0;                  // under the lock
FolderWatch* s_watches = nullptr;               // under the lock
HEvent s_wake = nullptr;                        // the watcher's wake event (auto-reset)
Platform::IThread* s_watcher = nullptr;         // under the lock
std::atomic<uint32_t> s_watcherId{0};           // the watcher's thread id once it runs
std::atomic<bool> s_watcherStarted{false};      // from its start to the shutdown
std::atomic<bool> s_watcherQuit{false};
std::atomic<bool> s_shutDown{false};

bool OnWatcherThread()
{
    const uint32_t id = s_watcherId.load();
    return id != 0 && id == HostThreadGetCurrentId();
}

bool WatcherRunning()
{
    return s_watcherStarted.load();
}

// With the lock: the watch of a folder, made on first use.
FolderWatch* AcquireWatchLocked(const char16_t* folder)
{
    for (FolderWatch* watch = s_watches; watch != nullptr; watch = watch->next) {
        if (StrCmpNW(watch->folder, folder, -1) == 0) {
            ++watch->users;
            return watch;
        }
    }
    auto* watch = static_cast<FolderWatch*>(MEM_BASIC_ALLOC(sizeof(FolderWatch), true));
    StrCopyW(watch->folder, folder, kPathChars + 1);
    watch->handle = HostChangeNotifyOpen(folder, false, kChangeFilter);
    watch->users = 1;
    watch->next = s_watches;
    s_watches = watch;
    return watch;
}

// With the lock: closes the watches no monitor uses (all with everything).
void PruneWatchesLocked(bool everything)
{
    for (FolderWatch** link = &s_watches; *link != nullptr;) {
        FolderWatch* watch = *link;
        if (watch->users != 0 && !everything) {
            link = &watch->next;
            continue;
        }
        *link = watch->next;
        if (watch->handle != nullptr)
            HostChangeNotifyClose(watch->handle);
        MemBasicFree(watch);
    }
}

void Wake()
{
    if (s_wake != nullptr)
        EventSet(s_wake);
}

// With the lock: queues a monitor for removal with a new ticket.
void QueueRemovalLocked(CChangeMonitor* monitor)
{
    if (++s_lastTicket == 0)
        s_lastTicket = 1;
    monitor->m_deleteId = s_lastTicket;
    s_monitors.Unlink(monitor);
    s_removals.InsertTail(monitor);
    Wake();
}

// With the lock (released around each OnRemoved): processes the queue.
void ProcessRemovalsLocked()
{
    while (CChangeMonitor* monitor = s_removals.Head()) {
        s_removals.Unlink(monitor);
        CORE_ASSERT_MSG(monitor->m_deleteId != 0, "m_deleteId");
        monitor->AddRef();
        SyncLockLeave(s_monitorLock.Get());
        monitor->m_notify->OnRemoved();
        SyncLockEnter(s_monitorLock.Get());
        s_lastProcessed.store(monitor->m_deleteId);
        monitor->Release();   // queued: the last reference destroys it
    }
}

void ProcessRemovals()
{
    CSyncLockScope scope(s_monitorLock.Get());
    ProcessRemovalsLocked();
}

// Checks one monitor (held by a reference): OnChange for a requested scan,
// or when the last-write time changed since it was last seen.
void ScanMonitor(CChangeMonitor* monitor)
{
    const uint64_t time = ReadLastWriteTime(monitor->m_fullPath);
    uint32_t ticket;
    bool deliver;
    {
        CSyncLockScope scope(s_monitorLock.Get());
        ticket = monitor->m_scanRequested;
        const bool requested = ticket != monitor->m_scanDone.load();
        deliver = monitor->m_deleteId == 0 && (requested || time != monitor->m_lastWriteTime);
        monitor->m_lastWriteTime = time;
    }
    if (deliver)
        monitor->m_notify->OnChange(monitor->m_path, static_cast<uint32_t>(time), static_cast<uint32_t>(time >> 32));
    monitor->m_scanDone.store(ticket);
}

// Checks the monitors that asked for a scan or whose folder changed (all
// polled folders when poll is set).
void ScanMonitors(bool poll)
{
    TFArray<CChangeMonitor*> due(16);
    {
        CSyncLockScope scope(s_monitorLock.Get());
        for (CChangeMonitor* m = s_monitors.Head(); m != nullptr; m = s_monitors.Next(m)) {
            const bool requested = m->m_scanRequested != m->m_scanDone.load();
            const bool changed = m->m_watch->changed || (poll && m->m_watch->handle == nullptr);
            if (requested || changed) {
                m->AddRef();
                due.Add(m);
            }
        }
        for (FolderWatch* watch = s_watches; watch != nullptr; watch = watch->next)
            watch->changed = false;
    }
    for (uint32_t i = 0; i < due.Count(); ++i) {
        ScanMonitor(due[i]);
        due[i]->Release();
    }
}

uint32_t WatcherProc(Platform::IThreadContext*, void*)
{
    s_watcherId.store(HostThreadGetCurrentId());
    for (;;) {
        HHostObject handles[kMaxWatchedHandles + 1];
        FolderWatch* watches[kMaxWatchedHandles];
        uint32_t count = 0;
        bool poll = false;
        {
            CSyncLockScope scope(s_monitorLock.Get());
            PruneWatchesLocked(false);
            handles[0] = s_wake;
            for (FolderWatch* watch = s_watches; watch != nullptr; watch = watch->next) {
                if (watch->handle == nullptr || count == kMaxWatchedHandles) {
                    poll = true;
                    continue;
                }
                watches[count] = watch;
                handles[1 + count++] = watch->handle;
            }
        }
        const uint32_t result = HostWaitForMultiple(1 + count, handles, false, poll ? kPollMs : HOST_INFINITE);
        if (s_watcherQuit.load())
            break;
        ProcessRemovals();
        {
            CSyncLockScope scope(s_monitorLock.Get());
            // Re-arm before the times are read, so that no later change is missed.
            for (uint32_t i = 0; i < count; ++i) {
                if (HostWaitForSingle(watches[i]->handle, 0) == HOST_WAIT_OBJECT_0) {
                    HostChangeNotifyNext(watches[i]->handle);
                    watches[i]->changed = true;
                }
            }
            // Folders beyond one wait's reach are polled too.
            for (FolderWatch* watch = s_watches; poll && watch != nullptr; watch = watch->next) {
                if (watch->handle != nullptr && HostWaitForSingle(watch->handle, 0) == HOST_WAIT_OBJECT_0) {
                    HostChangeNotifyNext(watch->handle);
                    watch->changed = true;
                }
            }
        }
        ScanMonitors(poll && result == HOST_WAIT_TIMEOUT);
    }
    s_watcherId.store(0);
    return 0;
}

// With the lock: starts the watcher once, unless the platform has shut down.
void StartWatcherLocked()
{
    if (s_watcher != nullptr || s_shutDown.load())
        return;
    if (s_wake == nullptr) {
        s_wake = EventCreate(false, true);
        CORE_ASSERT_MSG(s_wake != nullptr, "CreateEvent");
    }
    s_watcherQuit.store(false);
    ThreadCreate(&WatcherProc, nullptr, u"ChangeMonitor", &s_watcher);
    s_watcherStarted.store(true);
}

} // namespace

namespace Platform {

CChangeMonitor* CChangeMonitor::Create(const char16_t* path, IChangeNotify* notify)
{
    return new (MEM_BASIC_ALLOC(sizeof(CChangeMonitor), true)) CChangeMonitor(path, notify);
}

CChangeMonitor::CChangeMonitor(const char16_t* path, IChangeNotify* notify) : m_notify(notify)
{
    StrCopyW(m_path, path, kPathChars + 1);
    if (!CorePathGetFull(m_path, kPathChars + 1, m_fullPath))
        StrCopyW(m_fullPath, m_path, kPathChars + 1);
}

CChangeMonitor::~CChangeMonitor()
{
    m_link.Unlink();
    m_removeLink.Unlink();
    if (m_watch != nullptr)
        --m_watch->users;   // the watcher closes unused watches
}

uint32_t CChangeMonitor::Release()
{
    CORE_ASSERT_MSG(m_refCount != 0, "m_refCount.count");
    CSyncLockScope scope(s_monitorLock.Get());
    const int32_t count = CoreAtomicDecrement(&m_refCount);
    if (count != 0)
        return static_cast<uint32_t>(count);
    if (m_deleteId != 0) {
        this->~CChangeMonitor();
        MemBasicFree(this);
        return 0;
    }
    QueueRemovalLocked(this);
    if (!WatcherRunning())
        ProcessRemovalsLocked();   // no watcher: processed at once
    return 0;
}

void CChangeMonitor::RequestScan(bool wait)
{
    uint32_t ticket;
    {
        CSyncLockScope scope(s_monitorLock.Get());
        if (m_deleteId == 0) {
            s_monitors.InsertTail(this);   // to the end of the list
        }
        if (++s_lastScanTicket == 0)
            s_lastScanTicket = 1;
        ticket = m_scanRequested = s_lastScanTicket;
        Wake();
    }
    if (!WatcherRunning()) {
        AddRef();
        ScanMonitor(this);   // no watcher: scanned at once
        Release();
        return;
    }
    if (!wait || OnWatcherThread())
        return;
    while (static_cast<int32_t>(m_scanDone.load() - ticket) < 0)
        ThreadSleep(1);
}

void CChangeMonitor::Remove()
{
    uint32_t ticket;
    {
        CSyncLockScope scope(s_monitorLock.Get());
        CORE_ASSERT_MSG(m_deleteId == 0, "!m_deleteId");
        QueueRemovalLocked(this);
        ticket = m_deleteId;
        if (!WatcherRunning() || OnWatcherThread())
            ProcessRemovalsLocked();
    }
    while (static_cast<int32_t>(s_lastProcessed.load() - ticket) < 0)
        ThreadSleep(1);
}

} // namespace Platform

void ChangeMonitorCreate(const char16_t* path, IChangeNotify* notify, IChangeMonitor** monitor)
{
    CORE_ASSERT(path);
    CORE_ASSERT(notify);
    CORE_ASSERT(monitor);
    PlatformInit();
    CChangeMonitor* created = CChangeMonitor::Create(path, notify);
    created->AddRef();   // the caller's
    char16_t folder[kPathChars + 1];
    CorePathGetFolder(folder, created->m_fullPath, kPathChars + 1);
    {
        CSyncLockScope scope(s_monitorLock.Get());
        // The folder is watched before the time is read, so no change between is missed.
        created->m_watch = AcquireWatchLocked(folder);
        created->m_lastWriteTime = ReadLastWriteTime(created->m_fullPath);
        s_monitors.InsertTail(created);
        StartWatcherLocked();
        Wake();
    }
    *monitor = created;
}

void ChangeMonitorShutdown()
{
    Platform::IThread* watcher = nullptr;
    {
        CSyncLockScope scope(s_monitorLock.Get());
        s_shutDown.store(true);
        watcher = s_watcher;
        s_watcher = nullptr;
        s_watcherQuit.store(true);
        s_watcherStarted.store(false);
        Wake();
    }
    if (watcher != nullptr) {
        watcher->Stop();
        watcher->Release();
    }
    CSyncLockScope scope(s_monitorLock.Get());
    ProcessRemovalsLocked();
    CORE_ASSERT_MSG(s_monitors.Head() == nullptr, "!s_monitors.Head()");
    PruneWatchesLocked(true);
}
