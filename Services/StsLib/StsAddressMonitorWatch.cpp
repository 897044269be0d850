// The owner that connects an address monitor to a socket manager
// (StsSocketWatchAddresses): every list the monitor delivers goes to the
// manager's SetAddresses, and the manager's waiting requests keep a host
// name that did not resolve being looked up.
#include "Services/StsLib/StsAddressMonitor.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Services/StsLib/StsSocket.h"

namespace {

// Characters kept of a name or label converted to UTF-8, terminator included.
constexpr size_t kTextBytes = 1024;

class CStsSocketMonitorAddresses final : public IStsAddressNotify {
public:
    CStsSocketMonitorAddresses(IStsSocketManager* manager, uint32_t tag) : m_manager(manager), m_tag(tag) {}

    ~CStsSocketMonitorAddresses() override { CORE_ASSERT(!m_monitor); }

    void SetMonitor(IStsAddressMonitor* monitor) { m_monitor = monitor; }

    void OnNoAddresses() override {}

    void OnAddressList(const StsAddressEntry* entries, uint32_t count) override
    {
        m_manager->SetAddresses(count, entries, m_tag);
    }

    void OnMonitorReleased() override
    {
        m_monitor = nullptr;
        delete this;
    }

    bool QueryRequestsWaiting() override { return m_manager->QueryRequestsWaiting(); }

private:
    IStsSocketManager* const m_manager;
    const uint32_t m_tag;
    IStsAddressMonitor* m_monitor = nullptr;
};

} // namespace

IStsAddressMonitor* StsSocketWatchAddresses(IStsSocketManager* manager, const char16_t* name, int32_t defaultPort,
                                            const char16_t* label, uint32_t tag)
{
    CORE_ASSERT(manager);
    CORE_ASSERT(name);
    auto* owner = new CStsSocketMonitorAddresses(manager, tag);
    char narrowName[kTextBytes];
    StrToUtf8(narrowName, kTextBytes, name);
    char narrowLabel[kTextBytes];
    if (label != nullptr)
        StrToUtf8(narrowLabel, kTextBytes, label);
    IStsAddressMonitor* monitor =
        StsAddressMonitorCreate(owner, narrowName, defaultPort, label != nullptr ? narrowLabel : nullptr);
    owner->SetMonitor(monitor);
    return monitor;
}
