// The authentication client: the library's process-wide login state, the
// method tables of its four protocols and the client of the account
// service's connection (TLS login, final login request, pushes).
#include "Services/PortalCli/PortalCliInt.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeAddress.h"
#include "Core/Platform/Windows/Exe/ExeRandom.h"
#include "Services/InetMsg/InetMsg.h"
#include "Services/InetMsg/InetMsgOut.h"
#include "Services/RapidXml/RapidXml.h"
#include "Services/RapidXml/RapidXmlBuilder.h"
#include "Services/StsLib/StsAddressMonitor.h"
#include "Services/Tls/TlsClient.h"
#include "Services/TlsSrp/TlsSrp.h"
#include "Services/TokenTable/TokenTable.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// ---- Process-wide state ----

std::atomic<PortalCliNotifyProc> s_notify{nullptr};
std::atomic<int> s_notifyUser{0};
std::atomic<uint32_t> s_cancel{0};
std::atomic<IStsInetSocketManager*> s_socketManager{nullptr};
// The host-name monitor made for the manager, if any.
std::atomic<IStsAddressMonitor*> s_monitor{nullptr};

// Look-ups of the service's address: only the newest one may change the
// address list. Set when the newest one found nothing, until an address is
// set again: requests then fail at once instead of waiting for a connection
// that cannot come. The lock keeps the manager alive while a look-up's
// answer is applied (a report made meanwhile may call the exports again on
// the same thread).
std::atomic<uint32_t> s_addressGeneration{0};
std::atomic<bool> s_addressFailed{false};
std::recursive_mutex s_addressLock;

// Login generations: the newest one and the newest one that has ended.
std::atomic<uint32_t> s_generation{0};
std::atomic<uint32_t> s_generationEnded{0};

// The current client and the pending lists of every client.
CSyncLockStatic s_clientLock;
CSyncLockStatic s_pendingLock;
CPortalCli* s_current = nullptr;

Uuid s_userId{};
std::mutex s_userIdLock;

TStsInetSocketFactory<CPortalCli> s_factory;

// Marks generation ended; true when this call ended it.
bool EndGeneration(uint32_t generation)
{
    uint32_t ended = s_generationEnded.load();
    while (true) {
        if (generation != s_generation.load() || ended >= generation)
            return false;
        if (s_generationEnded.compare_exchange_weak(ended, generation))
            return true;
    }
}

// ---- Method tables ----

const char* const s_protocolNames[] = {"Auth", "Auth2f", "Channel", "Presence"};

// Auth: the methods the library sends keep their fixed handles; the others
// get handles of their own above them.
constexpr const char* kAuthNames[] = {
    "BanUser", "ChangeLoginName", "ChangeMyLoginName", "ChangeMyPassword", "ChangePassword", "ChangePasswordRaw",
    "ChangeUserName", "CheckIp", "CheckPassword", "CheckUserName", "ConsumeGameToken", "CreateAccount",
    "CreateAccountTrusted", "CreateGameAccount", "CreateGameAccountTrusted", "FindSession", "Flush",
    "GetAccountFeatures", "GetGridData", "GetIpInfo", "GetUserEmail", "GetUserInfo", "GetUserLanguage", "GrantRole",
    "LinkGameAccount", "ListGameAccounts", "ListMyGameAccounts", "LoginAdFinish", "LoginAdKeyData", "LoginAdStart",
    "LoginCancel", "LoginCompleted", "LoginFinish", "LoginSrpFinish", "LoginSrpKeyData", "LoginSrpStart",
    "LoginToken", "LoginTrusted", "LogoutMyClient", "PitchGameAccount", "RemoveGameAccount", "RequestGameToken",
    "ResendMail", "ResetAcctFinish", "ResetLoginName", "ResetPassword", "SearchGameAccounts", "SetMailList",
    "SetRole", "StartTls", "VerifyAccount", "LoginCheck", "WhitelistIp", "WhitelistAttemptedIp", "CreateToken",
    "TouchToken"};
static_assert(std::size(kAuthNames) == 56);

constexpr const char* kAuth2fNames[] = {
    "Check", "Register", "Sync", "Unregister", "Upgrade", "LoginSrpStart", "LoginSrpKeyData", "LoginSrpFinish",
    "WaitForAuthz", "PhoneBlock", "PhoneGetOtp", "PhoneRegisterStart", "PhoneRegisterFinish", "PhoneUnblock",
    "PhoneUnregister", "GetPhoneNumber", "DenyAuthz", "GrantAuthz", "SendAuthzInfo", "AuthzInfo", "RequestAuthz",
    "AuthzRequest", "SendPendingAuthzRequest"};
constexpr const char* kChannelNames[] = {
    "GetChannelInfo", "Invite", "Join", "JoinExisting", "SetChannelData", "SetPassword", "SetRole",
    "SetRoleData", "Talk", "ChannelInfo", "BackTalk", "SetWatch", "SendChannelInfo", "UserInfo"};
constexpr const char* kPresenceNames[] = {
    "GetUserInfo", "SetContactRelation", "SetContactData", "SetUserData", "SetStatus", "Whisper", "UserInfo",
    "ContactInfo", "Broadcast", "CheckUnblocked", "QueryUserData", "SetWatch", "SetChar", "Disconnect", "Exec",
    "Flush", "Forward", "Login", "Login2", "Logout", "Resume", "Reversed", "SendUserInfo", "SetAccount",
    "SetGroupRole", "SetUserName", "Talk"};

// The fixed Auth handles; every other Auth method gets 100 + its place.
int32_t AuthId(const char* name, int32_t place)
{
    static const struct {
        const char* name;
        int32_t id;
    } fixed[] = {{"LinkGameAccount", AUTH_LINK_GAME_ACCOUNT},     {"ListMyGameAccounts", AUTH_LIST_MY_GAME_ACCOUNTS},
                 {"LoginFinish", AUTH_LOGIN_FINISH},              {"RequestGameToken", AUTH_REQUEST_GAME_TOKEN},
                 {"StartTls", AUTH_START_TLS},                    {"WhitelistIp", AUTH_WHITELIST_IP}};
    for (const auto& entry : fixed)
        if (std::strcmp(entry.name, name) == 0)
            return entry.id;
    return 100 + place;
}

struct MethodTables {
    TokenTable tables[4];

    MethodTables()
    {
        Build(&tables[PORTAL_PROTOCOL_AUTH], kAuthNames, std::size(kAuthNames), true);
        Build(&tables[PORTAL_PROTOCOL_AUTH2F], kAuth2fNames, std::size(kAuth2fNames), false);
        Build(&tables[PORTAL_PROTOCOL_CHANNEL], kChannelNames, std::size(kChannelNames), false);
        Build(&tables[PORTAL_PROTOCOL_PRESENCE], kPresenceNames, std::size(kPresenceNames), false);
    }

    static void Build(TokenTable* table, const char* const* names, size_t count, bool auth)
    {
        TokenEntry entries[64];
        for (size_t i = 0; i < count; ++i)
            entries[i] = {names[i], auth ? AuthId(names[i], static_cast<int32_t>(i)) : static_cast<int32_t>(i + 1)};
        TokenTableInit(table, static_cast<uint32_t>(count), entries);
    }
};

const MethodTables& Tables()
{
    static const MethodTables tables;
    return tables;
}

// Copies text into a fixed field of size bytes (at most size - 1 and a zero).
void CopyField(char* field, size_t size, const char* text, size_t length)
{
    const size_t count = length < size - 1 ? length : size - 1;
    std::memcpy(field, text, count);
    field[count] = '\0';
}

// The text of root's child name, or null.
const char* ChildText(RapidXml::CXElem* root, const char* name)
{
    uint32_t size = 0;
    return root->GetChildText(name, &size);
}

// The longest host text accepted: a DNS name, then ":65535".
constexpr size_t kMaxHostText = 253 + 6;

bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Starts the library's asynchronous look-up of host text with defaultPort.
void LookUp(const char* text, uint32_t defaultPort, IAddressNotify* notify)
{
    char16_t name[kMaxHostText + 1];
    StrFromUtf8(name, kMaxHostText + 1, text);
    uint32_t requestId = 0;
    AddressLookupName(&requestId, name, defaultPort, notify);
}

// Sets the manager's address list (none: empty). Under s_addressLock.
void SetManagerAddresses(const NetAddress* address, uint32_t flags)
{
    IStsInetSocketManager* const manager = PortalCliManager();
    if (manager != nullptr)
        manager->SetNetAddresses(address != nullptr ? 1 : 0, address, flags);
}

// One look-up of the service's address, for the generation it started in.
class CServiceLookup final : public IAddressNotify {
public:
    CServiceLookup(uint32_t generation, uint32_t flags, const char* text)
        : m_generation(generation), m_flags(flags), m_text(text)
    {
    }

    void OnAddresses(const char16_t*, uint32_t count, const NetAddress* addrs) override
    {
        {
            std::lock_guard<std::recursive_mutex> guard(s_addressLock);
            IStsInetSocketManager* const manager = PortalCliManager();
            if (manager != nullptr && s_addressGeneration.load() == m_generation) {
                if (count > 0) {
                    SetManagerAddresses(&addrs[0], m_flags);
                } else {
                    // Reported as any failure to reach the service: every
                    // request waiting for a connection fails now (code 42,
                    // through its own notify code), and later ones fail at
                    // once until an address is set.
                    CoreLogPrint(2, "PortalCli: the service's address '%s' did not resolve", m_text.c_str());
                    s_addressFailed.store(true);
                    SetManagerAddresses(nullptr, 0);
                    manager->Cancel();
                }
            }
        }
        delete this;
    }

private:
    const uint32_t m_generation;
    const uint32_t m_flags;
    const std::string m_text;
};

// Reports an authorisation request (code 11) with copies of its texts.
struct AuthzReport {
    PortalCliAuthzRequest request;
    std::string texts[3];
    bool present[3] = {false, false, false};

    void Send()
    {
        const char** targets[3] = {&request.country, &request.region, &request.city};
        for (int i = 0; i < 3; ++i)
            *targets[i] = present[i] ? texts[i].c_str() : nullptr;
        PortalCliNotify(PORTAL_CLI_NOTIFY_AUTHZ_REQUEST, sizeof request, &request);
    }
};

// An authorisation request whose address is a host name: reported when the
// look-up ends, with the first address found, or with no address (all zero,
// as for a request that gave none) when the name did not resolve. A look-up
// that ends after the library stopped reports nothing.
class CAuthzLookup final : public IAddressNotify {
public:
    CAuthzLookup(const AuthzReport& report, const char* name) : m_report(report), m_name(name) {}

    void OnAddresses(const char16_t*, uint32_t count, const NetAddress* addrs) override
    {
        if (PortalCliManager() != nullptr) {
            if (count > 0)
                m_report.request.address = addrs[0];
            else
                CoreLogPrint(2, "PortalCli: the requester's address '%s' did not resolve", m_name.c_str());
            m_report.Send();
        }
        delete this;
    }

private:
    AuthzReport m_report;
    const std::string m_name;
};

} // namespace

// ---- Process-wide state ----

void PortalCliSetNotify(PortalCliNotifyProc callback, int user)
{
    s_notifyUser.store(user);
    s_notify.store(callback);
}

void PortalCliNotify(int code, int size, const void* data)
{
    const PortalCliNotifyProc callback = s_notify.load();
    if (callback != nullptr)
        callback(code, size, data, s_notifyUser.load());
}

void PortalCliSetCancel(bool set)
{
    s_cancel.store(set ? 1u : 0u);
}

bool PortalCliCancelled()
{
    return s_cancel.load() != 0;
}

void PortalCliSetManager(IStsInetSocketManager* manager)
{
    s_socketManager.store(manager);
}

IStsInetSocketManager* PortalCliManager()
{
    return s_socketManager.load();
}

IStsInetSocketFactory* PortalCliFactory()
{
    return &s_factory;
}

IStsInetSocketManager* PortalCliCreateManager(uint32_t build, uint32_t program)
{
    IStsInetSocketManager* const manager =
        StsInetSocketManagerCreate(u"Cli2Auth", &s_factory, 400, 0, 0, 0x401, 100000, build, program, 0);
    PortalCliSetManager(manager);
    return manager;
}

void PortalCliSetAddress(const void* netAddress, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> guard(s_addressLock);
    ++s_addressGeneration;
    s_addressFailed.store(false);
    if (netAddress == nullptr) {
        SetManagerAddresses(nullptr, flags);
        return;
    }
    NetAddress address;
    std::memcpy(&address, netAddress, sizeof address);
    SetManagerAddresses(&address, flags);
}

bool PortalCliIsHostText(const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length == 0 || length > kMaxHostText)
        return false;
    const char* colon = std::strchr(text, ':');
    const size_t nameLength = colon != nullptr ? static_cast<size_t>(colon - text) : length;
    if (nameLength == 0 || text[0] == '.' || text[0] == '-')
        return false;
    bool hasName = false;
    for (size_t i = 0; i < nameLength; ++i) {
        if (!IsHostChar(text[i]))
            return false;
        hasName = hasName || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.');
    }
    if (!hasName)
        return false;
    if (colon == nullptr)
        return true;
    const char* port = colon + 1;
    const size_t digits = std::strlen(port);
    if (digits == 0 || digits > 5)
        return false;
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (port[i] < '0' || port[i] > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(port[i] - '0');
    }
    return value <= 65535;
}

void PortalCliLookupAddress(const char* text, uint32_t defaultPort, uint32_t flags)
{
    uint32_t generation = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(s_addressLock);
        generation = ++s_addressGeneration;
        s_addressFailed.store(false);
    }
    LookUp(text, defaultPort, new CServiceLookup(generation, flags, text));
}

bool PortalCliAddressFailed()
{
    return s_addressFailed.load();
}

void PortalCliWatchHost(const char16_t* hostName, int32_t port)
{
    IStsInetSocketManager* const manager = PortalCliManager();
    if (manager == nullptr)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(s_addressLock);
        ++s_addressGeneration;
        s_addressFailed.store(false);
    }
    IStsAddressMonitor* const monitor = StsInetSocketManagerWatchHost(manager, hostName, port, u"Portal", 0);
    if (IStsAddressMonitor* const previous = s_monitor.exchange(monitor))
        previous->StopMonitor();
}

void PortalCliStopManager()
{
    IStsInetSocketManager* const manager = PortalCliManager();
    if (manager != nullptr)
        manager->Stop();
}

bool PortalCliManagerStopped()
{
    IStsInetSocketManager* const manager = PortalCliManager();
    return manager == nullptr || manager->QueryStopped();
}

void PortalCliDeleteManager()
{
    // The monitor delivers to the manager: it ends first.
    if (IStsAddressMonitor* const monitor = s_monitor.exchange(nullptr))
        monitor->StopMonitor();
    // A look-up still running finds no manager to change.
    IStsInetSocketManager* manager = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(s_addressLock);
        ++s_addressGeneration;
        s_addressFailed.store(false);
        manager = s_socketManager.exchange(nullptr);
    }
    if (manager != nullptr)
        manager->Delete();
    PortalCliFreeAccountList();
}

const void* PortalCliUserId()
{
    return &s_userId;
}

void PortalCliSetUserId(const Uuid& id)
{
    std::lock_guard<std::mutex> guard(s_userIdLock);
    s_userId = id;
}

bool PortalCliParseUuid(const char* text, Uuid* id)
{
    *id = Uuid{};
    if (text == nullptr)
        return false;
    // The GUID form: 8-4-4-4-12 hexadecimal digits.
    static const size_t groups[] = {8, 4, 4, 4, 12};
    const char* cursor = text;
    for (size_t g = 0; g < 5; ++g) {
        for (size_t i = 0; i < groups[g]; ++i, ++cursor)
            if (!std::isxdigit(static_cast<unsigned char>(*cursor)))
                return false;
        if (g < 4 && *cursor++ != '-')
            return false;
    }
    if (*cursor != '\0')
        return false;
    return UuidFromText(text, id);
}

PortalCliResult PortalCliOwnResult(uint16_t code, uint32_t line)
{
    return {code, 0, PORTAL_CLI_MODULE, static_cast<uint16_t>(line)};
}

PortalCliResult PortalCliResultOf(const StsError& error)
{
    return {static_cast<uint16_t>(error.code), static_cast<uint16_t>(error.server),
            static_cast<uint16_t>(error.module), static_cast<uint16_t>(error.line)};
}

void PortalCliNotifyResult(int code, const PortalCliResult& result)
{
    PortalCliNotify(code, sizeof result, &result);
}

// ---- Login generations ----

uint32_t PortalCliLoginBegin()
{
    return ++s_generation;
}

void PortalCliLoginEnd(uint32_t generation)
{
    EndGeneration(generation);
}

uint32_t PortalCliLoginCurrent()
{
    return s_generation.load();
}

bool PortalCliReportLogin(uint32_t generation, const PortalCliResult& result)
{
    if (result.code != 0 && PortalCliCancelled())
        return false;
    if (!EndGeneration(generation))
        return false;
    PortalCliNotifyResult(PORTAL_CLI_NOTIFY_LOGIN, result);
    return true;
}

bool PortalCliReportAuthType(uint32_t generation, uint32_t type)
{
    if (PortalCliCancelled() || !EndGeneration(generation))
        return false;
    PortalCliNotify(PORTAL_CLI_NOTIFY_AUTH_TYPE, sizeof type, &type);
    return true;
}

void PortalCliCancelLogin()
{
    PortalCliSetCancel(true);
    EndGeneration(PortalCliLoginCurrent());
    IStsInetSocketManager* const manager = PortalCliManager();
    if (manager != nullptr)
        manager->Cancel();
    PortalCliSetCancel(false);
    const PortalCliResult cancelled{1, 0, 0, 0};
    PortalCliNotifyResult(PORTAL_CLI_NOTIFY_LOGIN, cancelled);
}

// ---- Method tables ----

const char* PortalProtocolName(PortalProtocol protocol)
{
    return s_protocolNames[protocol];
}

const char* PortalMethodName(PortalProtocol protocol, int32_t id)
{
    const char* name = nullptr;
    if (!TokenTableFindValue(&Tables().tables[protocol], id, &name) || name == nullptr)
        return "Invalid";
    return name;
}

int32_t PortalMethodId(PortalProtocol protocol, const char* name)
{
    int32_t id = 0;
    if (name == nullptr || !TokenTableFindName(&Tables().tables[protocol], name, &id))
        return 0;
    // The table finds names in any case; methods match exactly.
    return std::strcmp(PortalMethodName(protocol, id), name) == 0 ? id : 0;
}

void PortalBeginRequest(CInetMsgOut* out, PortalProtocol protocol, int32_t id)
{
    out->BeginRequest(PortalMethodName(protocol, id), PortalProtocolName(protocol));
}

// ---- The callback requests ----

CPortalCliTxn::CPortalCliTxn(CPortalCli* owner, Callback callback)
    : IStsInetTransNotify(0xFFFFFFFFu), m_owner(owner), m_callback(callback)
{
}

CPortalCliTxn::~CPortalCliTxn()
{
    CSyncLockScope scope(s_pendingLock.Get());
    if (m_link.IsLinked())
        m_link.Unlink();
}

void CPortalCliTxn::OnTransReply(const StsError& error, CInetMsg* reply)
{
    // The lock keeps the owner alive while it handles the reply (a client
    // unlinks its requests under it before it goes).
    CSyncLockScope scope(s_pendingLock.Get());
    if (m_link.IsLinked())
        (m_owner->*m_callback)(error, reply);
}

// ---- The client ----

CPortalCli::CPortalCli(IStsInetSocket* socket) : m_socket(socket)
{
    m_socket->AddRef();
    // The connection carries a TLS login: the peer's fragments wait for it.
    m_socket->SetFragmentsAllowed(false);
}

CPortalCli::~CPortalCli()
{
    {
        CSyncLockScope scope(s_pendingLock.Get());
        while (CPortalCliTxn* txn = m_pending.Head())
            m_pending.Unlink(txn);
    }
    {
        CSyncLockScope scope(s_clientLock.Get());
        if (s_current == this)
            s_current = nullptr;
    }
    m_socket->Release();
}

void CPortalCli::OnConnected()
{
    {
        CSyncLockScope scope(s_clientLock.Get());
        s_current = this;
    }
    m_socket->FlushUnsent();
}

void CPortalCli::OnDisconnected()
{
    {
        CSyncLockScope scope(s_clientLock.Get());
        if (s_current == this)
            s_current = nullptr;
    }
    if (m_tls != nullptr && m_finishSent == 0 && m_alertReported == 0)
        PortalCliReportLogin(m_generation, PortalCliOwnResult(PORTAL_CLI_RESULT_CLOSED, __LINE__));
    // The TLS socket goes with the connection's filter chain.
    m_tls = nullptr;
    CSyncLockScope scope(s_pendingLock.Get());
    while (CPortalCliTxn* txn = m_pending.Head())
        m_pending.Unlink(txn);
}

void CPortalCli::OnMessage(CInetMsg* msg)
{
    const char* const protocol = msg->GetProtocol();
    if (protocol == nullptr)
        return;
    const bool channel = std::strcmp(protocol, "Channel") == 0;
    const bool presence = std::strcmp(protocol, "Presence") == 0;
    const bool auth2f = std::strcmp(protocol, "Auth2f") == 0;
    // Pushes are the server's word only once TLS has proven who it is.
    if (!m_tlsUp.load()) {
        CoreLogPrint(2, "PortalCli: a push before the TLS handshake was ignored");
        return;
    }
    RapidXml::CXElem* const root = msg->GetXmlDoc();
    if (root == nullptr)
        return;
    if (!channel && !presence && !auth2f) {
        CoreLogPrint(2, "PortalCli: a push of an unknown protocol was ignored");
        return;
    }
    if (channel) {
        if (PortalMethodId(PORTAL_PROTOCOL_CHANNEL, msg->GetCommand()) == CHANNEL_TALK)
            OnChannelTalk(msg, root);
    } else if (presence) {
        const int32_t method = PortalMethodId(PORTAL_PROTOCOL_PRESENCE, msg->GetCommand());
        if (method == PRESENCE_WHISPER) {
            // The whisper's text is the server's: it is not shown here.
            const uint8_t zero[20] = {};
            PortalCliNotify(PORTAL_CLI_NOTIFY_WHISPER, sizeof zero, zero);
        } else if (method == PRESENCE_USER_INFO) {
            OnPresenceUserInfo(root);
        }
    } else if (PortalMethodId(PORTAL_PROTOCOL_AUTH2F, msg->GetCommand()) == AUTH2F_AUTHZ_REQUEST) {
        OnAuthzRequest(root);
    }
}

void CPortalCli::OnChannelTalk(CInetMsg* msg, RapidXml::CXElem* root)
{
    PortalCliChannelTalk talk;
    std::memset(&talk, 0, sizeof talk);
    uint32_t size = 0;
    if (const char* text = root->GetChildText("Text", &size))
        CopyField(talk.text, sizeof talk.text, text, std::strlen(text));
    if (IInetValue* from = msg->FirstValueCode(INET_FROM)) {
        const std::string value(from->Text(), from->Length());
        const size_t first = value.find(';');
        const std::string part1 = value.substr(0, first);
        CopyField(talk.sender1, sizeof talk.sender1, part1.data(), part1.size());
        if (first != std::string::npos) {
            const size_t second = value.find(';', first + 1);
            const std::string part2 = value.substr(first + 1, second == std::string::npos ? second : second - first - 1);
            CopyField(talk.sender2, sizeof talk.sender2, part2.data(), part2.size());
        }
    }
    PortalCliNotify(PORTAL_CLI_NOTIFY_CHANNEL_TALK, sizeof talk, &talk);
}

void CPortalCli::OnPresenceUserInfo(RapidXml::CXElem* root)
{
    PortalCliUserInfo info;
    std::memset(&info, 0, sizeof info);
    PortalCliParseUuid(ChildText(root, "UserId"), &info.userId);
    const char* const status = ChildText(root, "Status");
    const std::string statusText = status != nullptr ? status : "";
    info.status = status != nullptr ? statusText.c_str() : nullptr;
    PortalCliNotify(PORTAL_CLI_NOTIFY_USER_INFO, sizeof info, &info);
}

void CPortalCli::OnAuthzRequest(RapidXml::CXElem* root)
{
    AuthzReport report;
    std::memset(&report.request, 0, sizeof report.request);
    PortalCliParseUuid(ChildText(root, "RequestId"), &report.request.requestId);
    const char* const fields[3] = {ChildText(root, "Country"), ChildText(root, "Region"), ChildText(root, "City")};
    for (int i = 0; i < 3; ++i) {
        if (fields[i] != nullptr) {
            report.texts[i] = fields[i];
            report.present[i] = true;
        }
    }
    // A numeric address (default port 1) is taken as it stands; a host name
    // is looked up without holding up the connection's thread, and the
    // request is reported when the look-up ends.
    const char* const address = ChildText(root, "NetAddress");
    if (address != nullptr && AddressFromStringA(&report.request.address, address, 1) == 0) {
        std::memset(&report.request.address, 0, sizeof report.request.address);
        if (PortalCliIsHostText(address)) {
            LookUp(address, 1, new CAuthzLookup(report, address));
            return;
        }
    }
    report.Send();
}

void CPortalCli::OnAlert(uint8_t level, uint8_t description)
{
    if (level != 2)
        return;
    m_alertReported = 1;
    const uint16_t code = description == 20 ? PORTAL_CLI_RESULT_BAD_CREDENTIALS : PORTAL_CLI_RESULT_TLS_ALERT;
    PortalCliReportLogin(m_generation, PortalCliOwnResult(code, __LINE__));
}

void CPortalCli::OnError(uint8_t level, uint8_t description)
{
    if (m_tls != nullptr)
        m_tls->SendAlert(level, description);
}

void CPortalCli::OnReadyToFinish()
{
    if (m_tls != nullptr)
        m_tls->StartExtensionEvents();
}

void CPortalCli::OnHandshakeComplete()
{
    m_finishSent = 1;
    m_tlsUp.store(true);
    m_socket->SetFragmentsAllowed(true);
    CInetMsgOut request;
    PortalBeginRequest(&request, PORTAL_PROTOCOL_AUTH, AUTH_LOGIN_FINISH);
    request.BeginElement("Request");
    if (!m_language.empty())
        request.Element("Language", m_language.c_str(), static_cast<int32_t>(m_language.size()));
    request.EndElement();
    SendWithCallback(&request, &CPortalCli::LoginFinishDone, 30000);
}

void CPortalCli::SendWithCallback(CInetMsgOut* request, CPortalCliTxn::Callback callback, uint32_t timeoutMs)
{
    CPortalCliTxn* const txn = new CPortalCliTxn(this, callback);
    {
        CSyncLockScope scope(s_pendingLock.Get());
        m_pending.InsertTail(txn);
    }
    m_socket->SendTrans(request, txn, timeoutMs);
}

void CPortalCli::LoginFinishDone(const StsError& error, CInetMsg* msg)
{
    // Intermediate replies are not the outcome.
    if (error.code == STS_ERROR_INTERMEDIATE)
        return;
    if (msg == nullptr) {
        PortalCliReportLogin(m_generation, PortalCliResultOf(error));
        return;
    }
    RapidXml::CXElem* const root = msg->GetXmlDoc();
    if (root == nullptr) {
        PortalCliReportLogin(m_generation, PortalCliOwnResult(PORTAL_CLI_RESULT_BAD_REPLY, __LINE__));
        return;
    }
    // An error reply with a body arrives here too: its code is the outcome.
    if (error.code != 0) {
        PortalCliReportLogin(m_generation, PortalCliResultOf(error));
        return;
    }
    Uuid id{};
    PortalCliParseUuid(ChildText(root, "UserId"), &id);
    // Only the login that is still waiting for its outcome stores its user.
    if (m_generation == PortalCliLoginCurrent() && !PortalCliCancelled())
        PortalCliSetUserId(id);
    PortalCliReportLogin(m_generation, PortalCliResult{0, 0, 1, static_cast<uint16_t>(__LINE__)});
}

void CPortalCli::StartTlsLogin(uint32_t generation, const char* loginName, const char* password, const void* hash,
                               uint32_t hashBytes, const char* language)
{
    CORE_ASSERT_MSG(!password[0] || !hashBytes, "!password[0] || !kv1PasswordHashbytes");
    m_generation = generation;
    CTlsClientSocket* const tls = TlsClientSocketCreate(this, CoreRandomFill);
    // The connection's filter chain holds the one reference; the socket
    // deletes itself when the connection closes.
    tls->AddRef();
    m_tls = tls;
    m_socket->SetFilter(tls->GetFilter());
    m_language = language != nullptr ? language : "";
    if (password[0] != '\0')
        TlsSrpClientSetup(tls, loginName, password, CoreRandomFill);
    else
        TlsSrpClientSetupHash(tls, loginName, hash, hashBytes, CoreRandomFill);
    tls->StartHandshake();
}

// ---- The current client ----

CPortalCli* PortalCliCurrentForTests()
{
    CSyncLockScope scope(s_clientLock.Get());
    return s_current;
}

IStsInetSocket* PortalCliCurrentSocket()
{
    CSyncLockScope scope(s_clientLock.Get());
    if (s_current == nullptr)
        return nullptr;
    s_current->Socket()->AddRef();
    return s_current->Socket();
}

void PortalCliDropCurrent()
{
    CSyncLockScope scope(s_clientLock.Get());
    // A connection that carried a TLS login goes; a connection without one
    // stays current, because the next StartTls travels on it and its reply
    // must find the client that starts TLS there.
    if (s_current != nullptr && s_current->HasTls()) {
        s_current->Socket()->Disconnect();
        s_current->Socket()->Suspend(0);
        s_current = nullptr;
    }
}

void PortalCliStartTlsOnCurrent(uint32_t generation, const char* loginName, const char* password, const void* hash,
                                uint32_t hashBytes, const char* language)
{
    // The lock keeps the client current (and alive) while the login starts.
    CSyncLockScope scope(s_clientLock.Get());
    CPortalCli* const client = s_current;
    // A connection carries one login: one that already has TLS is never reused.
    if (client == nullptr || client->HasTls()) {
        CoreLogPrint(2, "PortalCli: StartTls succeeded without a connection to log in on");
        PortalCliReportLogin(generation, PortalCliOwnResult(PORTAL_CLI_RESULT_CLOSED, __LINE__));
        return;
    }
    client->StartTlsLogin(generation, loginName, password, hash, hashBytes, language);
}
