// The process-wide server configuration: rebuilding on each delivery of
// "StServer.ini" or "Network.ini", resolution, the program number, and the
// lookups under the read lock.
#include "Services/StsLib/StsConfigNotify.h"

#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Host/HostClock.h"
#include "Services/Config/Config.h"
#include "Services/StsLib/StsMain.h"

#include <string>

namespace {

// Which model a configuration builds, by the base name of its file.
enum class FileKind { Other, ServerList, Network };

// The file name is the one the subscription was made with, so it may carry a folder. Base moves
// past each separator of either kind: "conf\StServer.ini" leaves "StServer.ini", which matches
// without regard to case.
FileKind KindOf(const Config* config)
{
    const char16_t* name = ConfigGetFileName(config);
    const char16_t* base = name;
    for (const char16_t* p = name; *p != 0; ++p) {
        if (*p == u'/' || *p == u'\\')
            base = p + 1;
    }
    if (StrCmpNIW(base, u"StServer.ini", -1) == 0)
        return FileKind::ServerList;
    if (StrCmpNIW(base, u"Network.ini", -1) == 0)
        return FileKind::Network;
    return FileKind::Other;
}

// Holds the read lock for a scope.
class CReadScope {
public:
    explicit CReadScope(CLock* lock) : m_lock(lock) { m_lock->EnterRead(); }
    ~CReadScope() { m_lock->LeaveRead(); }
    // A copy would leave the read lock a second time when it is destroyed.
    CReadScope(const CReadScope&) = delete;
    CReadScope& operator=(const CReadScope&) = delete;

private:
    CLock* m_lock;
};

// A null or empty folder gives the bare file name. Otherwise one separator is added only where
// missing: "conf" and "conf/" both give "conf/Network.ini".
std::u16string PathIn(const char16_t* folder, const char16_t* file)
{
    std::u16string path = folder != nullptr ? folder : u"";
    if (!path.empty() && path.back() != u'/' && path.back() != u'\\')
        path += u'/';
    return path + file;
}

CStsConfigNotify& Global()
{
    // Never destroyed: lookups may come from threads that outlive static destruction.
    static CStsConfigNotify* const s_serverConfig = new CStsConfigNotify();
    return *s_serverConfig;
}

} // namespace

CStsConfigNotify::CStsConfigNotify() = default;

// Frees the two models but ends no subscription. The monitors keep a plain pointer to this object,
// so Unsubscribe has to come first.
CStsConfigNotify::~CStsConfigNotify()
{
    StsServerListFree(m_serverList);
    StsNetworkFree(m_network);
}

// Replaces the application's own identity for this object; a null product name becomes empty. The
// fields are written without the lock while OnConfig reads them on the delivering thread, so call
// this before Subscribe.
void CStsConfigNotify::SetIdentity(uintptr_t stackIndex, const char16_t* productName, uint32_t appIndex)
{
    m_hasIdentity = true;
    m_stackIndex = stackIndex;
    StrCopyW(m_productName, productName != nullptr ? productName : u"", sizeof(m_productName) / sizeof(char16_t));
    m_appIndex = appIndex;
}

// Without SetIdentity the application is asked on each call, so nothing is cached here.
uintptr_t CStsConfigNotify::StackIndex() const
{
    return m_hasIdentity ? m_stackIndex : StsAppGetStackIndex();
}

const char16_t* CStsConfigNotify::ProductName() const
{
    return m_hasIdentity ? m_productName : StsAppGetProductName();
}

uint32_t CStsConfigNotify::AppIndex() const
{
    return m_hasIdentity ? m_appIndex : StsAppGetAppIndex();
}

// Each creation delivers the file's current content on this thread before it returns, so OnConfig
// has run for both files by the end. A missing file still delivers an empty configuration. The
// slots are overwritten, so a second call needs an Unsubscribe before it.
void CStsConfigNotify::Subscribe(const char16_t* folder)
{
    const std::u16string network = PathIn(folder, u"Network.ini");
    const std::u16string servers = PathIn(folder, u"StServer.ini");
    m_monitors[0] = StsConfigMonitorCreate(network.c_str(), this);
    m_monitors[1] = StsConfigMonitorCreate(servers.c_str(), this);
}

void CStsConfigNotify::Unsubscribe()
{
    // OnConfigReleased is called from inside each Unsubscribe below. Without the flag, the first
    // release would clear both slots and the second subscription would never be ended.
    m_unsubscribing = true;
    for (IStsConfigMonitor*& monitor : m_monitors) {
        if (monitor != nullptr) {
            IStsConfigMonitor* ending = monitor;
            monitor = nullptr;
            // May wait for a delivery running on another thread, and that delivery takes m_lock
            // for writing; the caller must therefore not hold m_lock.
            ending->Unsubscribe();
        }
    }
    m_unsubscribing = false;
}

void CStsConfigNotify::OnConfigXml(RapidXml::CXElem*)
{
}

void CStsConfigNotify::OnConfigReleased()
{
    // Not through Unsubscribe: the monitors are being shut down, and every
    // subscription ends; none may be used afterwards.
    if (!m_unsubscribing) {
        m_monitors[0] = nullptr;
        m_monitors[1] = nullptr;
    }
}

// Builds the new model before taking the lock, so lookups are held up only for the exchange and
// the resolution. Runs on the subscribing thread for the first delivery and on a timer thread for
// later changes.
void CStsConfigNotify::OnConfig(const Config* config)
{
    const FileKind kind = KindOf(config);
    if (kind == FileKind::Other)
        return;
    CStsServerList* newList = nullptr;
    CStsNetwork* newNetwork = nullptr;
    if (kind == FileKind::ServerList)
        newList = StsServerListBuild(config, StackIndex());
    else
        newNetwork = StsNetworkBuild(config);
    const char16_t* productName = ProductName();
    const uint32_t appIndex = AppIndex();

    m_lock.EnterWrite();
    if (newList != nullptr) {
        CStsServerList* old = m_serverList;
        m_serverList = newList;
        // The local now holds the replaced model, which is freed after the lock is left; the other
        // local stays null.
        newList = old;
    } else {
        CStsNetwork* old = m_network;
        m_network = newNetwork;
        newNetwork = old;
    }
    m_loadTime = HostGetSystemTimeAsFileTime();
    // Resolution needs both models, so the first file to arrive is only stored. Afterwards a
    // change to either file resolves the pair again, including a server list that was resolved
    // before.
    if (m_serverList != nullptr && m_network != nullptr) {
        StsServerResolve(m_serverList, m_network, productName, appIndex);
        m_program = StsServerProgram(m_serverList, StsGetDefaultProgram());
        // Set under the lock: two files delivered at once on two timer
        // threads must not leave the older number announced.
        StsSetProgram(m_program);
    }
    m_lock.LeaveWrite();

    // The write lock waited for running lookups to finish, and later ones see the new model, so
    // the old one can be freed outside the lock.
    StsServerListFree(newList);
    StsNetworkFree(newNetwork);
}

uint32_t CStsConfigNotify::GetAddresses(TFArray<StsAddressEntry>* out, const char16_t* system, uint32_t flags,
                                        const char16_t* label, uint32_t appIndexFilter)
{
    CReadScope scope(&m_lock);
    // A server list without its network has not been resolved, so the search is given no list at
    // all.
    if (m_serverList == nullptr || m_network == nullptr)
        return StsServerListFind(nullptr, out, system, flags, label, appIndexFilter, nullptr, nullptr);
    return StsServerListFind(m_serverList, out, system, flags, label, appIndexFilter, nullptr, nullptr);
}

bool CStsConfigNotify::GetLocation(char16_t* datacenter, size_t datacenterChars, char16_t* network,
                                   size_t networkChars, const char16_t* system, uint32_t flags,
                                   const char16_t* label, uint32_t appIndexFilter)
{
    CReadScope scope(&m_lock);
    const CStsServerList* list = m_network != nullptr ? m_serverList : nullptr;
    const char16_t* center = nullptr;
    const char16_t* range = nullptr;
    if (StsServerListFind(list, nullptr, system, flags, label, appIndexFilter, &center, &range) == 0)
        return false;
    // Copied while the read lock is held, because a reload may free the models once it is
    // released. Either buffer may be null; on failure neither is written.
    if (datacenter != nullptr)
        StrCopyW(datacenter, center, datacenterChars);
    if (network != nullptr)
        StrCopyW(network, range, networkChars);
    return true;
}

// Needs only the server list, not the network model. Without a list, out is left as it was.
void CStsConfigNotify::GetOwnAddresses(TFArray<NetAddress>* out)
{
    CReadScope scope(&m_lock);
    if (m_serverList != nullptr)
        StsServerListGetOwn(m_serverList, out);
}

const ConfigOccurrence* CStsConfigNotify::Value(const Config* config, const char16_t* name, const char16_t* key)
{
    char16_t center[STS_SERVER_NAME_CHARS + 1] = {};
    char16_t network[STS_SERVER_NAME_CHARS + 1] = {};
    // The result is ignored on purpose: both buffers start zeroed, so a failed lookup passes empty
    // names on. The read lock is released again before the value is searched.
    GetLocation(center, STS_SERVER_NAME_CHARS + 1, network, STS_SERVER_NAME_CHARS + 1, ProductName(),
                STS_SERVER_SELECT_APPLICATION, nullptr, AppIndex());
    return StsServerConfigValue(config, center, network, name, key);
}

uint32_t CStsConfigNotify::GetProgram()
{
    CReadScope scope(&m_lock);
    return m_program;
}

// The time is set on each delivery of either file, even before both have arrived.
uint64_t CStsConfigNotify::GetLoadTime()
{
    CReadScope scope(&m_lock);
    return m_loadTime;
}

// ---- The process-wide object ---------------------------------------------------------

void ServerListSubscribe(const char16_t* folder)
{
    Global().Subscribe(folder);
}

// Ends the updates only: the models stay, so lookups go on answering from the last content.
void ServerListUnsubscribe()
{
    Global().Unsubscribe();
}

uint32_t ServerListGetAddresses(TFArray<StsAddressEntry>* out, const char16_t* system, uint32_t flags,
                                const char16_t* label, uint32_t appIndexFilter)
{
    return Global().GetAddresses(out, system, flags, label, appIndexFilter);
}

bool ServerListGetLocation(char16_t* datacenter, size_t datacenterChars, char16_t* network, size_t networkChars,
                           const char16_t* system, uint32_t flags, const char16_t* label, uint32_t appIndexFilter)
{
    return Global().GetLocation(datacenter, datacenterChars, network, networkChars, system, flags, label,
                                appIndexFilter);
}

void ServerListGetOwnAddresses(TFArray<NetAddress>* out)
{
    Global().GetOwnAddresses(out);
}

// The location comes from the process-wide models, while config may be a different parsed file.
const ConfigOccurrence* StsConfigValue(const Config* config, const char16_t* name, const char16_t* key)
{
    return Global().Value(config, name, key);
}

uint32_t StsConfigNumber(const Config* config, const char16_t* name, const char16_t* key, uint32_t index,
                         uint32_t defaultValue)
{
    return ConfigGetNumber(StsConfigValue(config, name, key), index, defaultValue);
}
