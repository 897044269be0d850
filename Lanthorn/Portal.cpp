// The library's exports: starting and stopping, the login requests and the
// queries, over the authentication client. Wide exports convert their texts
// to UTF-8 and do what their UTF-8 counterparts do.
#include "Lanthorn/Portal.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Lanthorn/PortalLib.h"
#include "Lanthorn/PortalWait.h"
#include "Services/PortalCli/PortalCli.h"

#include <atomic>
#include <cstring>
#include <string>

namespace {

// The default build and program name of PortalInitializeWithParams.
constexpr int kDefaultBuild = 1002;
constexpr char16_t kDefaultProgramName[] = u"Kv2Client";
// How long PortalDestroy waits for the connections to stop, and its pause
// between two questions.
constexpr uint32_t kDestroyWaitMs = 15000;
constexpr uint32_t kDestroyPollMs = 5;
// Characters of room for the service's host name or a host text (a DNS
// name of at most 253 characters and ":65535").
constexpr uint32_t kHostNameChars = 264;

// Whether the service layer runs (between start-up and PortalDestroy).
std::atomic<bool> s_servicesStarted{false};

// A wide text as UTF-8 (null stays null).
class CUtf8 {
public:
    explicit CUtf8(const char16_t* text) : m_null(text == nullptr)
    {
        if (m_null)
            return;
        m_text.resize(StrUtf8Length(text));
        StrToUtf8(m_text.data(), m_text.size(), text);
        m_text.resize(std::strlen(m_text.c_str()));
    }
    ~CUtf8() { CoreMemWipe(m_text.data(), m_text.size()); }
    CUtf8(const CUtf8&) = delete;
    CUtf8& operator=(const CUtf8&) = delete;

    const char* Get() const { return m_null ? nullptr : m_text.c_str(); }

private:
    std::string m_text;
    bool m_null;
};

// Whether a wide text holds a unit of a character outside the Basic
// Multilingual Plane (a surrogate).
bool HasWideNonBmp(const char16_t* text)
{
    for (; text != nullptr && *text != 0; ++text) {
        if (*text >= 0xD800 && *text <= 0xDFFF)
            return true;
    }
    return false;
}

// Whether a UTF-8 text holds a character outside the Basic Multilingual
// Plane: a four-byte sequence, or a surrogate written as three bytes.
bool HasNarrowNonBmp(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p != nullptr && *p != 0; ++p) {
        if ((*p & 0xF8) == 0xF0)
            return true;
        if (*p == 0xED && (p[1] & 0xE0) == 0xA0)
            return true;
    }
    return false;
}

// Reports a result record with code.
void Report(int code, uint16_t result, uint16_t line)
{
    const PortalResult record = {result, 0, 1, line};
    PortalCliNotify(code, sizeof(record), &record);
}

// The login names and passwords the service takes are BMP text: a character
// outside it is refused with code (a login or a phone registration) before
// anything is sent, rather than cut or changed into another password.
#define PORTAL_REFUSE_NON_BMP(code, hasNonBmp)                                     \
    do {                                                                           \
        if (hasNonBmp) {                                                           \
            Report((code), PORTAL_RESULT_UNSUPPORTED_CHARACTER, __LINE__);         \
            return;                                                                \
        }                                                                          \
    } while (false)

bool IsEmpty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// Starts the library: with an address, a host text to look up, or neither
// (the service's own host name for the program).
void Initialize(int program, int build, const NetAddress* address, const char* hostText,
                const char16_t* programName)
{
    CORE_ASSERT_MSG(PortalCliManager() == nullptr, "!s_socketManager");
    if (build == 0)
        build = kDefaultBuild;
    if (programName == nullptr)
        programName = kDefaultProgramName;
    PortalServicesStart(programName);
    s_servicesStarted = true;
    PortalCliCreateManager(static_cast<uint32_t>(build), static_cast<uint32_t>(program));
    if (address != nullptr) {
        PortalCliSetAddress(address, 1);
        return;
    }
    if (hostText != nullptr) {
        // The caller's host name is looked up once; a name that does not
        // resolve fails the requests as any unreachable service does.
        PortalCliLookupAddress(hostText, PORTAL_DEFAULT_PORT, 1);
        return;
    }
    char16_t hostName[kHostNameChars];
    PortalFormatHostName(static_cast<uint32_t>(program), hostName, kHostNameChars);
    PortalCliWatchHost(hostName, PORTAL_DEFAULT_PORT);
}

bool ManagerStopped()
{
    return PortalCliManagerStopped();
}

} // namespace

int PortalInitialize()
{
    return PortalInitializeWithParams(static_cast<int>(PortalConfiguredProgram() % 100), kDefaultBuild, nullptr,
                                      kDefaultProgramName);
}

int PortalInitializeWithParams(int program, int build, const NetAddress* address, const char16_t* programName)
{
    Initialize(program, build, address, nullptr, programName);
    return 1;
}

int PortalInitializeWithAddressString(int program, int build, const char* address, const char16_t* programName)
{
    if (IsEmpty(address)) {
        Initialize(program, build, nullptr, nullptr, programName);
        return 1;
    }
    NetAddress parsed;
    switch (PortalParseAddress(address, &parsed)) {
    case PortalAddressKind::Numeric:
        Initialize(program, build, &parsed, nullptr, programName);
        return 1;
    case PortalAddressKind::HostName:
        Initialize(program, build, nullptr, address, programName);
        return 1;
    case PortalAddressKind::Bad:
        break;
    }
    return 0;
}

int PortalUpdateAddress(const char* address)
{
    if (IsEmpty(address)) {
        PortalCliSetAddress(nullptr, 0);
        return 1;
    }
    NetAddress parsed;
    switch (PortalParseAddress(address, &parsed)) {
    case PortalAddressKind::Numeric:
        PortalCliSetAddress(&parsed, 0);
        return 1;
    case PortalAddressKind::HostName:
        PortalCliLookupAddress(address, PORTAL_DEFAULT_PORT, 0);
        return 1;
    case PortalAddressKind::Bad:
        break;
    }
    return 0;
}

void PortalRegisterNotify(PortalNotifyProc callback, int user)
{
    CORE_ASSERT(callback);
    PortalCliSetNotify(callback, user);
}

void PortalLogin(const char16_t* loginName, const char16_t* password, const char16_t* language)
{
    PortalCliSetCancel(false);
    PORTAL_REFUSE_NON_BMP(PORTAL_NOTIFY_LOGIN, HasWideNonBmp(loginName) || HasWideNonBmp(password));
    const CUtf8 name(loginName), secret(password), lang(language);
    PortalLoginC(name.Get(), secret.Get(), lang.Get());
}

void PortalLoginC(const char* loginName, const char* password, const char* language)
{
    PORTAL_REFUSE_NON_BMP(PORTAL_NOTIFY_LOGIN, HasNarrowNonBmp(loginName) || HasNarrowNonBmp(password));
    // An empty password is the player's input, not a usage error: it is
    // refused as credentials the service would not accept, before anything
    // is sent (the hash login has its own export). A kept difference from
    // the designed login, which would connect first (docs/deviations.md).
    if (IsEmpty(password)) {
        Report(PORTAL_NOTIFY_LOGIN, PORTAL_RESULT_BAD_CREDENTIALS, __LINE__);
        return;
    }
    PortalCliLogin(OrEmpty(loginName), OrEmpty(password), nullptr, 0, language);
}

void PortalLoginKv1Hash(const char16_t* loginName, const void* hash, int kv1PasswordHashbytes,
                        const char16_t* language)
{
    PortalCliSetCancel(false);
    PORTAL_REFUSE_NON_BMP(PORTAL_NOTIFY_LOGIN, HasWideNonBmp(loginName));
    const CUtf8 name(loginName), lang(language);
    PortalLoginKv1HashC(name.Get(), hash, kv1PasswordHashbytes, lang.Get());
}

void PortalLoginKv1HashC(const char* loginName, const void* hash, int kv1PasswordHashbytes, const char* language)
{
    PORTAL_REFUSE_NON_BMP(PORTAL_NOTIFY_LOGIN, HasNarrowNonBmp(loginName));
    CORE_ASSERT(hash || kv1PasswordHashbytes <= 0);
    const uint32_t bytes = kv1PasswordHashbytes > 0 ? static_cast<uint32_t>(kv1PasswordHashbytes) : 0;
    PortalCliLogin(OrEmpty(loginName), "", hash, bytes, language);
}

void PortalLoginPhone(const char16_t* userId, const char16_t* password)
{
    PORTAL_REFUSE_NON_BMP(PORTAL_NOTIFY_LOGIN, HasWideNonBmp(userId) || HasWideNonBmp(password));
    const CUtf8 id(userId), secret(password);
    PortalLoginPhoneC(id.Get(), secret.Get());
}

void PortalLoginPhoneC(const char* userId, const char* password)
{
    PORTAL_REFUSE_NON_BMP(PORTAL_NOTIFY_LOGIN, HasNarrowNonBmp(userId) || HasNarrowNonBmp(password));
    if (IsEmpty(userId) || IsEmpty(password)) {
        Report(PORTAL_NOTIFY_LOGIN, PORTAL_RESULT_BAD_CREDENTIALS, __LINE__);
        return;
    }
    PortalCliLoginPhone(OrEmpty(userId), OrEmpty(password));
}

void PortalLoginSecondaryAuth(const char16_t* code)
{
    // The second factor's code is converted and otherwise not used.
    const CUtf8 text(code);
    (void)text.Get();
}

void PortalCancelLogin()
{
    PortalCliCancelLogin();
}

const PortalUuid* PortalGetUserId()
{
    return static_cast<const PortalUuid*>(PortalCliUserId());
}

void PortalListGameAccounts(const char16_t* gameCode)
{
    const CUtf8 game(gameCode);
    PortalCliListGameAccounts(OrEmpty(game.Get()));
}

void PortalGetGameAccountList(PortalGameAccountList* out)
{
    CORE_ASSERT(out);
    std::memset(out, 0, sizeof(*out));
    PortalCliGetAccountList(&out->aliases, &out->count);
}

void PortalRequestGameToken(const char16_t* gameCode, const char16_t* accountAlias)
{
    const CUtf8 game(gameCode), alias(accountAlias);
    PortalCliRequestGameToken(OrEmpty(game.Get()), OrEmpty(alias.Get()));
}

void PortalLinkGameAccount(const char16_t* gameCode, const char16_t* gameAccount, const char16_t* alias,
                           const char16_t* creationTime)
{
    const CUtf8 game(gameCode), account(gameAccount), name(alias), created(creationTime);
    PortalCliLinkGameAccount(OrEmpty(game.Get()), OrEmpty(account.Get()), OrEmpty(name.Get()),
                             OrEmpty(created.Get()));
}

void PortalRegisterPhone(const char16_t* userId, const char16_t* password)
{
    PORTAL_REFUSE_NON_BMP(PORTAL_NOTIFY_REGISTER_PHONE, HasWideNonBmp(userId) || HasWideNonBmp(password));
    const CUtf8 id(userId), secret(password);
    PortalRegisterPhoneC(id.Get(), secret.Get());
}

void PortalRegisterPhoneC(const char* userId, const char* password)
{
    PORTAL_REFUSE_NON_BMP(PORTAL_NOTIFY_REGISTER_PHONE, HasNarrowNonBmp(userId) || HasNarrowNonBmp(password));
    PortalCliRegisterPhone(OrEmpty(userId), OrEmpty(password));
}

void PortalGrantAuthz(const PortalUuid* requestId)
{
    CORE_ASSERT(requestId);
    PortalCliGrantAuthz(requestId);
}

void PortalDenyAuthz(const PortalUuid* requestId)
{
    CORE_ASSERT(requestId);
    PortalCliDenyAuthz(requestId);
}

void PortalWhitelistIp(const NetAddress* address)
{
    CORE_ASSERT(address);
    PortalCliWhitelistIp(address);
}

void PortalStartCleanup()
{
    PortalCliStopManager();
}

void PortalDestroy()
{
    // A pause between the questions: the connections stop on the library's
    // own threads, which this caller must not starve.
    PortalWaitUntil(ManagerStopped, kDestroyWaitMs, kDestroyPollMs);
    // (Deleting the manager stops its host name's monitor first, and any
    // address look-up still running then changes nothing.)
    PortalCliDeleteManager();
    PortalCliFreeAccountList();
    if (s_servicesStarted.exchange(false))
        PortalServicesStop();
}
