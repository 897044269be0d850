// Placeholders for the exports, until the authentication client behind them
// is built. Each logs once and takes its empty or failure path: requests
// report nothing, queries answer zero. Starting and destroying the library
// already start and shut down its platform. The work that builds the
// exports replaces this file.
#include "Lanthorn/Portal.h"

#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"

#include <atomic>
#include <cstring>

namespace {

// Logs the first call of each export once.
#define PORTAL_PLACEHOLDER()                                                   \
    do {                                                                       \
        static std::atomic<bool> s_logged{false};                              \
        if (!s_logged.exchange(true))                                          \
            CoreLogPrint(2, "%s: placeholder, not built yet", __func__);      \
    } while (false)

// Keeps the exports callable without doing any account work: requests drop their arguments, and no
// callback is stored, so no notification follows. The three initializers meet in
// PortalInitializeWithParams, which starts the platform, and PortalDestroy shuts it down. The only
// state held here is this zero id and one log flag per function that expands the macro.
const PortalUuid s_userId = {};

// Null and "" both count as no text; a single space does not.
bool IsEmpty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

} // namespace

int PortalInitialize()
{
    // 301 % 100 is 1, so this starts program 1, build 1002, with no address. The log line comes
    // from the forwarded call and carries that function's name.
    return PortalInitializeWithParams(301 % 100, 1002, nullptr, u"Kv2Client");
}

int PortalInitializeWithParams(int program, int build, const NetAddress* address, const char16_t* programName)
{
    // The flag is static inside this expansion, so it belongs to this function alone. exchange
    // returns the old value, so when several threads arrive together only one sees false and logs.
    PORTAL_PLACEHOLDER();
    (void)program;
    (void)build;
    (void)address;
    (void)programName;
    PlatformInit();
    return 0;
}

int PortalInitializeWithAddressString(int program, int build, const char* address, const char16_t* programName)
{
    PORTAL_PLACEHOLDER();
    // No address parser yet: only "no address" is accepted.
    if (!IsEmpty(address))
        return 0;
    PortalInitializeWithParams(program, build, nullptr, programName);
    return 1;
}

int PortalUpdateAddress(const char* address)
{
    PORTAL_PLACEHOLDER();
    return IsEmpty(address) ? 1 : 0;
}

void PortalRegisterNotify(PortalNotifyProc callback, int user)
{
    // Neither the callback nor the user value is kept, so the caller's function is not called from
    // here.
    PORTAL_PLACEHOLDER();
    (void)callback;
    (void)user;
}

void PortalLogin(const char16_t* loginName, const char16_t* password, const char16_t* language)
{
    PORTAL_PLACEHOLDER();
    (void)loginName;
    (void)password;
    (void)language;
}

void PortalLoginC(const char* loginName, const char* password, const char* language)
{
    PORTAL_PLACEHOLDER();
    (void)loginName;
    (void)password;
    (void)language;
}

void PortalLoginKv1Hash(const char16_t* loginName, const void* hash, int kv1PasswordHashbytes,
                        const char16_t* language)
{
    // The hash is not read, so its pointer and byte count have no effect.
    PORTAL_PLACEHOLDER();
    (void)loginName;
    (void)hash;
    (void)kv1PasswordHashbytes;
    (void)language;
}

void PortalLoginKv1HashC(const char* loginName, const void* hash, int kv1PasswordHashbytes, const char* language)
{
    PORTAL_PLACEHOLDER();
    (void)loginName;
    (void)hash;
    (void)kv1PasswordHashbytes;
    (void)language;
}

void PortalLoginPhone(const char16_t* userId, const char16_t* password)
{
    PORTAL_PLACEHOLDER();
    (void)userId;
    (void)password;
}

void PortalLoginPhoneC(const char* userId, const char* password)
{
    PORTAL_PLACEHOLDER();
    (void)userId;
    (void)password;
}

void PortalLoginSecondaryAuth(const char16_t* code)
{
    PORTAL_PLACEHOLDER();
    (void)code;
}

void PortalCancelLogin()
{
    PORTAL_PLACEHOLDER();
}

const PortalUuid* PortalGetUserId()
{
    PORTAL_PLACEHOLDER();
    // Every call returns the same static zero id, so the pointer is not null and the caller must
    // not free it.
    return &s_userId;
}

void PortalListGameAccounts(const char16_t* gameCode)
{
    PORTAL_PLACEHOLDER();
    (void)gameCode;
}

void PortalGetGameAccountList(PortalGameAccountList* out)
{
    PORTAL_PLACEHOLDER();
    // Clearing the whole record keeps a caller's old contents from passing for a list: a stale
    // count of 2 becomes 0 and aliases becomes null. A null out is skipped.
    if (out != nullptr)
        std::memset(out, 0, sizeof(*out));
}

void PortalRequestGameToken(const char16_t* gameCode, const char16_t* accountAlias)
{
    PORTAL_PLACEHOLDER();
    (void)gameCode;
    (void)accountAlias;
}

void PortalLinkGameAccount(const char16_t* gameCode, const char16_t* gameAccount, const char16_t* alias,
                           const char16_t* creationTime)
{
    PORTAL_PLACEHOLDER();
    (void)gameCode;
    (void)gameAccount;
    (void)alias;
    (void)creationTime;
}

void PortalRegisterPhone(const char16_t* userId, const char16_t* password)
{
    PORTAL_PLACEHOLDER();
    (void)userId;
    (void)password;
}

void PortalRegisterPhoneC(const char* userId, const char* password)
{
    PORTAL_PLACEHOLDER();
    (void)userId;
    (void)password;
}

void PortalGrantAuthz(const PortalUuid* requestId)
{
    PORTAL_PLACEHOLDER();
    (void)requestId;
}

void PortalDenyAuthz(const PortalUuid* requestId)
{
    PORTAL_PLACEHOLDER();
    (void)requestId;
}

void PortalWhitelistIp(const NetAddress* address)
{
    PORTAL_PLACEHOLDER();
    (void)address;
}

void PortalStartCleanup()
{
    PORTAL_PLACEHOLDER();
}

void PortalDestroy()
{
    PORTAL_PLACEHOLDER();
    // Counterpart of the PlatformInit in PortalInitializeWithParams; PortalStartCleanup leaves the
    // platform running.
    PlatformShutdown();
}
