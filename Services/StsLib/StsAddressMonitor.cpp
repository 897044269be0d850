// Address monitors (see StsAddressMonitor.h).
//
// One lock guards the global list of monitors and the lookup state of every
// DNS monitor (pending request id, stopping, delivering). Owners are called
// without it, except by the shut-down sweep, which destroys idle monitors
// under it. A DNS monitor's retry timer never runs while the monitor is
// stopping: StopMonitor waits for a running timer callback before it decides
// whether to delete the monitor or to cancel its lookup.
#include "Services/StsLib/StsAddressMonitor.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Collections/List.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeAddress.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Services/StsLib/StsConfigMonitor.h"
#include "Services/StsLib/StsConfigNotify.h"
#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsTimer.h"

#include <condition_variable>
#include <new>
#include <thread>

namespace {

// Characters of the address part of an entry text.
constexpr size_t kEntryAddressChars = STS_SERVER_ADDRESS_CHARS;
// Characters of a server-list reference kept as wide text, terminator included.
constexpr size_t kReferenceChars = 256;
// The port an entry text's address is parsed with; it stands for "none".
constexpr int32_t kEntryDefaultPort = 9;

char* CopyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t bytes = StrLen(text) + 1;
    char* copy = new char[bytes];
    CoreMemCopy(copy, text, bytes);
    return copy;
}

// Reads one decimal number of an entry text at *cursor: digits only, below 2^32.
bool ParseNumber(const char** cursor, uint32_t* value)
{
    const char* p = *cursor;
    uint64_t number = 0;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9') {
        number = number * 10 + static_cast<uint32_t>(*p - '0');
        if (number > 0xFFFFFFFFull)
            return false;
        ++p;
    }
    *value = static_cast<uint32_t>(number);
    *cursor = p;
    return true;
}

// The entry text "address p a d e[ n]".
bool ParseEntryText(const char* name, StsAddressEntry* entry)
{
    const char* blank = StrChrN(name, ' ', STR_NO_LIMIT);
    if (blank == nullptr)
        return false;
    const size_t length = static_cast<size_t>(blank - name);
    if (length == 0 || length > kEntryAddressChars)
        return false;
    char address[kEntryAddressChars + 1];
    CoreMemCopy(address, name, length);
    address[length] = 0;
    if (!AddressFromStringA(&entry->address, address, kEntryDefaultPort))
        return false;
    if (AddressGetPort(entry->address) == kEntryDefaultPort)
        AddressSetPort(0, &entry->address);

    uint32_t words[5] = {};
    const char* cursor = blank;
    uint32_t count = 0;
    while (count < 5 && *cursor == ' ') {
        ++cursor;
        if (!ParseNumber(&cursor, &words[count]))
            return false;
        ++count;
    }
    if (*cursor != 0 || count < 4)
        return false;
    entry->productType = words[0];
    entry->appIndex = words[1];
    entry->deployment = words[2];
    entry->epoch = words[3];
    return true;
}

} // namespace

// ---- The monitors ---------------------------------------------------------------------

class CStsAddressMonitor : public IStsAddressMonitor {
public:
    TLink m_link;

    void Start() override {}
    const char* GetName() override { return m_name; }
    int32_t GetPort() override { return m_port; }
    bool QueryGone() override { return true; }
    void OnLookupDone(const StsAddressEntry*, uint32_t) override {}

protected:
    CStsAddressMonitor(IStsAddressNotify* owner, const char* name, int32_t port, const char* label);
    // Tells the owner, then leaves the global list (or the sweep's list).
    ~CStsAddressMonitor() override;

    IStsAddressNotify* const m_owner;
    char* const m_name;
    const int32_t m_port;
    char* const m_label;
};

namespace {

CSyncLockStatic s_monitorLock;
// Signalled under s_monitorLock when a delivery a stopping monitor waits for
// has ended.
std::condition_variable_any s_deliveryEnded;

// s_monitorLock, already held by the caller, as a lock a condition variable
// can release while it waits (the lock is recursive: held once here).
struct MonitorLockRef {
    void lock() { SyncLockEnter(s_monitorLock.Get()); }
    void unlock() { SyncLockLeave(s_monitorLock.Get()); }
};

TList<CStsAddressMonitor> s_monitors(CalcLinkOffset(&CStsAddressMonitor::m_link));

} // namespace

CStsAddressMonitor::CStsAddressMonitor(IStsAddressNotify* owner, const char* name, int32_t port, const char* label)
    : m_owner(owner), m_name(CopyText(name)), m_port(port), m_label(CopyText(label))
{
    CSyncLockScope scope(s_monitorLock.Get());
    s_monitors.InsertTail(this);
}

CStsAddressMonitor::~CStsAddressMonitor()
{
    m_owner->OnMonitorReleased();
    {
        CSyncLockScope scope(s_monitorLock.Get());
        m_link.Unlink();
    }
    delete[] m_name;
    delete[] m_label;
}

// A literal address, delivered once by the constructor.
class CStsAddressRawMonitor final : public CStsAddressMonitor {
public:
    CStsAddressRawMonitor(IStsAddressNotify* owner, const char* name, int32_t port, const char* label)
        : CStsAddressMonitor(owner, name, port, label)
    {
        StsAddressEntry entry;
        if (StsAddressParseLiteral(name, port, &entry))
            m_owner->OnAddressList(&entry, 1);
    }

    void StopMonitor() override { delete this; }
};

// "@system[:letters]": the server list's addresses, again after every
// change of "StServer.ini".
class CStsAddressConfigMonitor final : public CStsAddressMonitor, public IStsConfigNotify {
public:
    CStsAddressConfigMonitor(IStsAddressNotify* owner, const char* name, int32_t port, const char* label)
        : CStsAddressMonitor(owner, name, port, label)
    {
        m_monitor = StsConfigMonitorCreate(u"StServer.ini", this);
    }

    ~CStsAddressConfigMonitor() override { CORE_ASSERT(!m_monitor); }

    void StopMonitor() override
    {
        // The release during Unsubscribe deletes this monitor.
        m_monitor->Unsubscribe();
    }

    void OnConfigXml(RapidXml::CXElem*) override {}

    void OnConfig(const Config*) override
    {
        char16_t reference[kReferenceChars];
        StrFromUtf8(reference, kReferenceChars, m_name + 1);
        const char16_t* letters = u"";
        if (char16_t* colon = const_cast<char16_t*>(StrChrNW(reference, u':', STR_NO_LIMIT))) {
            *colon = 0;
            letters = colon + 1;
        }
        char16_t label[kReferenceChars];
        if (m_label != nullptr)
            StrFromUtf8(label, kReferenceChars, m_label);
        TFArray<StsAddressEntry> entries;
        ServerListGetAddresses(&entries, reference, ServerListSelectionFlags(letters),
                               m_label != nullptr ? label : nullptr, 0);
        m_owner->OnAddressList(entries.Count() != 0 ? &entries[0] : nullptr, entries.Count());
    }

    void OnConfigReleased() override
    {
        m_monitor = nullptr;
        delete this;
    }

private:
    IStsConfigMonitor* m_monitor = nullptr;
};

// A host name, resolved by an asynchronous lookup; looked up again with
// back-off while the owner has requests waiting and the name finds nothing.
class CStsAddressDnsMonitor final : public CStsAddressMonitor, public IAddressNotify, public IStsTimerNotify {
public:
    CStsAddressDnsMonitor(IStsAddressNotify* owner, const char* name, int32_t port, const char* label)
        : CStsAddressMonitor(owner, name, port, label)
    {
        StrFromUtf8(m_wideName, kNameChars, name);
        CSyncLockScope scope(s_monitorLock.Get());
        AddressLookupName(&m_cancelId, m_wideName, static_cast<uint32_t>(port), this);
    }

    ~CStsAddressDnsMonitor() override
    {
        CORE_ASSERT(!m_cancelId);
        StsTimerStop(this);
    }

    void StopMonitor() override;
    bool QueryGone() override;
    void OnLookupDone(const StsAddressEntry* entries, uint32_t count) override;
    void OnAddresses(const char16_t* name, uint32_t count, const NetAddress* addrs) override;
    int32_t OnTimer() override;

private:
    static constexpr size_t kNameChars = 256;

    char16_t m_wideName[kNameChars] = {};
    uint32_t m_cancelId = 0;      // the pending lookup, 0 when none
    bool m_stopping = false;
    bool m_delivering = false;    // OnLookupDone is talking to the owner
    std::thread::id m_deliveryThread;  // the thread that does, while it does
    bool m_stopWaits = false;     // StopMonitor waits for that delivery to end
    bool m_stopOwned = false;     // StopMonitor works on the monitor outside the lock
    uint32_t m_retryMs = 0;       // the last back-off, 0 after a success
};

// Carries a lookup's result to a pool thread, where the monitor delivers it.
class CStsAddressLookupTask final : public IStsTaskNotify {
public:
    CStsAddressLookupTask(IStsAddressMonitor* monitor, uint32_t count, const NetAddress* addrs) : m_monitor(monitor)
    {
        m_entries.SetCount(count);
        for (uint32_t i = 0; i < count; ++i) {
            CoreMemZero(&m_entries[i], sizeof(StsAddressEntry));
            m_entries[i].address = addrs[i];
        }
    }

    void OnTask() override
    {
        m_monitor->OnLookupDone(m_entries.Count() != 0 ? &m_entries[0] : nullptr, m_entries.Count());
        delete this;
    }

private:
    IStsAddressMonitor* const m_monitor;
    TFArray<StsAddressEntry> m_entries;
};

void CStsAddressDnsMonitor::OnAddresses(const char16_t*, uint32_t count, const NetAddress* addrs)
{
    if (StsAppIsStopping()) {
        // Results that arrive during shut-down are dropped; the sweep finds
        // the monitor idle.
        CSyncLockScope scope(s_monitorLock.Get());
        m_cancelId = 0;
        return;
    }
    StsAppRunTask(new CStsAddressLookupTask(this, count, addrs));
}

void CStsAddressDnsMonitor::OnLookupDone(const StsAddressEntry* entries, uint32_t count)
{
    {
        CSyncLockScope scope(s_monitorLock.Get());
        m_cancelId = 0;
        if (m_stopping) {
            // While StopMonitor still works on the monitor (it stops the
            // retry timer outside the lock), it deletes the monitor itself.
            if (!m_stopOwned)
                delete this;
            return;
        }
        m_delivering = true;
        m_deliveryThread = std::this_thread::get_id();
    }

    bool retry = false;
    if (count != 0) {
        m_retryMs = 0;
        m_owner->OnAddressList(entries, count);
    } else if (m_owner->QueryRequestsWaiting()) {
        retry = true;
    } else {
        m_retryMs = 0;
        m_owner->OnNoAddresses();
    }

    CSyncLockScope scope(s_monitorLock.Get());
    m_delivering = false;
    if (m_stopWaits) {
        // StopMonitor, on another thread, goes on with the monitor.
        s_deliveryEnded.notify_all();
        return;
    }
    if (m_stopping) {
        delete this;
        return;
    }
    if (retry) {
        m_retryMs = m_retryMs == 0 ? STS_ADDRESS_RETRY_FIRST_MS : m_retryMs * 2;
        if (m_retryMs > STS_ADDRESS_RETRY_MAX_MS)
            m_retryMs = STS_ADDRESS_RETRY_MAX_MS;
        // Armed first: the line tells of a retry whose time already runs.
        StsTimerSet(this, static_cast<int32_t>(m_retryMs), false);
        CoreLogPrint(2, "StsAddress: no address for '%s'; looking it up again in %u ms", m_name, m_retryMs);
    }
}

int32_t CStsAddressDnsMonitor::OnTimer()
{
    // Asked before taking the lock: the owner takes its own locks.
    const bool waiting = m_owner->QueryRequestsWaiting();
    CSyncLockScope scope(s_monitorLock.Get());
    if (m_stopping || m_cancelId != 0)
        return STS_TIMER_CANCEL;
    if (!waiting) {
        m_retryMs = 0;
        return STS_TIMER_CANCEL;
    }
    AddressLookupName(&m_cancelId, m_wideName, static_cast<uint32_t>(m_port), this);
    return STS_TIMER_CANCEL;
}

void CStsAddressDnsMonitor::StopMonitor()
{
    {
        CSyncLockScope scope(s_monitorLock.Get());
        m_stopping = true;
        if (m_delivering && m_deliveryThread == std::this_thread::get_id())
            return;   // stopped by the owner inside the delivery: OnLookupDone deletes the monitor when it is done
        if (m_delivering) {
            // Another thread is delivering to the owner, which its caller may
            // be about to delete: no call reaches the owner once this returns.
            m_stopWaits = true;
            MonitorLockRef held;
            s_deliveryEnded.wait(held, [this] { return !m_delivering; });
            m_stopWaits = false;
        }
        // A lookup that completes meanwhile leaves the monitor to this call.
        m_stopOwned = true;
    }
    // A retry that is due starts no lookup from here on (stopping is set);
    // one that runs now finishes first.
    StsTimerStop(this);
    CSyncLockScope scope(s_monitorLock.Get());
    m_stopOwned = false;
    if (m_cancelId != 0) {
        AddressLookupCancel(m_cancelId);   // the cancelled completion deletes the monitor
        return;
    }
    delete this;
}

bool CStsAddressDnsMonitor::QueryGone()
{
    CSyncLockScope scope(s_monitorLock.Get());
    if (m_cancelId != 0 || m_delivering)
        return false;
    delete this;
    return true;
}

// ---- Creation and the shut-down sweep ---------------------------------------------------

bool StsAddressParseLiteral(const char* name, int32_t defaultPort, StsAddressEntry* entry)
{
    CORE_ASSERT(name);
    CORE_ASSERT(entry);
    CoreMemZero(entry, sizeof(*entry));
    if (ParseEntryText(name, entry))
        return true;
    CoreMemZero(entry, sizeof(*entry));
    // The plain form is the whole text: an address followed by anything
    // (a malformed entry text) is no literal.
    if (defaultPort >= 0 && StrChrN(name, ' ', STR_NO_LIMIT) == nullptr &&
        AddressFromStringA(&entry->address, name, static_cast<uint32_t>(defaultPort)))
        return true;
    CoreMemZero(entry, sizeof(*entry));
    return false;
}

IStsAddressMonitor* StsAddressMonitorCreate(IStsAddressNotify* owner, const char* name, int32_t defaultPort,
                                            const char* label)
{
    CORE_ASSERT(owner);
    CORE_ASSERT(name);
    StsAddressEntry entry;
    if (StsAddressParseLiteral(name, defaultPort, &entry))
        return new CStsAddressRawMonitor(owner, name, defaultPort, label);
    if (name[0] == '@')
        return new CStsAddressConfigMonitor(owner, name, defaultPort, label);
    return new CStsAddressDnsMonitor(owner, name, defaultPort, label);
}

void StsAddressMonitorsStop()
{
    TList<CStsAddressMonitor> stopping(CalcLinkOffset(&CStsAddressMonitor::m_link));
    for (;;) {
        CStsAddressMonitor* monitor;
        {
            CSyncLockScope scope(s_monitorLock.Get());
            monitor = s_monitors.Head();
            if (monitor == nullptr)
                break;
            stopping.InsertTail(monitor);
        }
        monitor->StopMonitor();
    }
    for (;;) {
        {
            CSyncLockScope scope(s_monitorLock.Get());
            CStsAddressMonitor* monitor = stopping.Head();
            if (monitor == nullptr)
                return;
            if (monitor->QueryGone()) {
                // A monitor that is gone has left the list by its destructor;
                // one that had nothing left to finish leaves it here.
                if (stopping.Head() == monitor)
                    stopping.Unlink(monitor);
                continue;
            }
        }
        ThreadSleep(1);
    }
}

uint32_t StsAddressMonitorCount()
{
    CSyncLockScope scope(s_monitorLock.Get());
    uint32_t count = 0;
    for (CStsAddressMonitor* monitor = s_monitors.Head(); monitor != nullptr; monitor = s_monitors.Next(monitor))
        ++count;
    return count;
}
