// The exported interface of the authentication library Lanthorn.
//
// A game client loads the library at run time and calls these 25 functions
// (C calling convention, plain C types). Every result comes back through one
// notify callback: PortalNotifyProc(code, size, data, user), where code is a
// PORTAL_NOTIFY_* value, data points at the record given with the code and
// size is that record's size. Records and the texts they point at are valid
// only during the callback, which runs on the library's threads (except for
// the failures reported by PortalCancelLogin and PortalStartCleanup, which
// run on the caller's thread before the export returns); the callback must
// not block for long and must copy what it keeps.
//
// Wide strings are zero-terminated UTF-16 (char16_t); narrow ones UTF-8.
// Records are laid out naturally for x86-64 (pointers are 8 bytes).
//
// A login: PortalInitialize (or a variant) once, PortalRegisterNotify,
// PortalLogin; on PORTAL_NOTIFY_LOGIN with code 0, PortalListGameAccounts;
// on PORTAL_NOTIFY_GAME_ACCOUNTS, PortalRequestGameToken for the chosen
// alias; on PORTAL_NOTIFY_GAME_TOKEN, the token. At the end
// PortalStartCleanup, then PortalDestroy.
#pragma once

#include <cstddef>
#include <cstdint>

#define LANTHORN_API __attribute__((visibility("default")))

extern "C" {

// ---- Records -------------------------------------------------------------------

// A 16-byte identifier in GUID layout.
struct PortalUuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// A network address: an IPv4 or IPv6 socket address and its port. Bytes a
// family does not use are zero; family 0 with all bytes zero is no address.
struct NetAddress {
    uint16_t family;   // 2 IPv4, 23 IPv6
    uint16_t port;     // network byte order
    union {
        uint32_t ipv4;       // IPv4: the address, network byte order
        uint32_t flowInfo;   // IPv6: flow information
    };
    uint8_t ipv6[16];  // IPv6: the address; IPv4: zero
    uint32_t scopeId;  // IPv6: the scope id; IPv4: zero
};

// The outcome of a request: code 0 is success (PORTAL_RESULT_*, or the
// account service's own code); module tells who produced a failure (1 the
// library's client, 9001 the message transport, else the account service);
// server and line identify the reporting site. Callers look only at code.
struct PortalResult {
    uint16_t code;
    uint16_t server;
    uint16_t module;
    uint16_t line;
};

// PORTAL_NOTIFY_GAME_TOKEN: the token is all zero unless result.code is 0.
struct PortalGameToken {
    PortalResult result;
    PortalUuid token;
};

// PORTAL_NOTIFY_GAME_ACCOUNTS and PortalGetGameAccountList: count aliases,
// each a zero-terminated UTF-16 string of at most 63 characters; null and 0
// unless result.code is 0. The array stays valid until the next account
// list reply or PortalDestroy.
struct PortalGameAccountList {
    PortalResult result;
    const char16_t* const* aliases;
    uint32_t count;
};

// PORTAL_NOTIFY_PRESENCE_USER_INFO.
struct PortalUserInfo {
    PortalUuid userId;
    uint32_t reserved;    // zero
    const char* status;   // UTF-8 status text, or null
};

// PORTAL_NOTIFY_AUTHZ_REQUEST: a request for a second-factor authorisation.
struct PortalAuthzRequest {
    PortalUuid requestId;
    NetAddress address;   // the requester's address; all zero when none was given
    const char* country;  // UTF-8 texts, or null
    const char* region;
    const char* city;
};

// PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK: zero-terminated UTF-8 strings in a
// record zero-filled first.
struct PortalChannelTalk {
    char text[256];
    char sender1[128];
    char sender2[128];
};

// PORTAL_NOTIFY_PRESENCE_WHISPER: 20 zero bytes.
struct PortalWhisper {
    uint8_t reserved[20];
};

// ---- Codes -----------------------------------------------------------------------

enum PortalNotifyCode : int {
    PORTAL_NOTIFY_LOGIN = 0,                     // PortalResult: a login ended
    PORTAL_NOTIFY_AUTH_TYPE = 1,                 // uint32_t PORTAL_AUTH_TYPE_*
    PORTAL_NOTIFY_GAME_TOKEN = 2,                // PortalGameToken
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4,             // PortalGameAccountList
    PORTAL_NOTIFY_MIGRATE_ACCOUNT = 5,           // PortalResult of PortalLinkGameAccount
    PORTAL_NOTIFY_PRESENCE_USER_INFO = 6,        // PortalUserInfo
    PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE = 7,     // never produced
    PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE = 8,  // never produced
    PORTAL_NOTIFY_AUTH_PORTAL_ID = 9,            // never produced
    PORTAL_NOTIFY_REGISTER_PHONE = 10,           // PortalResult of PortalRegisterPhone
    PORTAL_NOTIFY_AUTHZ_REQUEST = 11,            // PortalAuthzRequest
    PORTAL_NOTIFY_GRANT_AUTHZ = 12,              // PortalResult of PortalGrantAuthz
    PORTAL_NOTIFY_DENY_AUTHZ = 13,               // PortalResult of PortalDenyAuthz
    PORTAL_NOTIFY_WHITELIST_IP = 14,             // PortalResult of PortalWhitelistIp
    PORTAL_NOTIFY_PRESENCE_WHISPER = 15,         // PortalWhisper
    PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK = 16,    // PortalChannelTalk
};

// Second-factor types of PORTAL_NOTIFY_AUTH_TYPE.
enum PortalAuthType : uint32_t {
    PORTAL_AUTH_TYPE_NONE = 0,
    PORTAL_AUTH_TYPE_SMS = 1,
    PORTAL_AUTH_TYPE_SMARTPHONE = 2,
    PORTAL_AUTH_TYPE_VASCO = 3,
};

// Result codes of a PortalResult; any other code is the account service's.
enum PortalResultCode : uint16_t {
    PORTAL_RESULT_SUCCESS = 0,
    PORTAL_RESULT_CANCELLED = 1,          // PortalCancelLogin
    PORTAL_RESULT_BAD_REPLY = 4,          // a reply of the wrong form
    PORTAL_RESULT_CLOSED = 7,             // the connection closed during the TLS login
    PORTAL_RESULT_BAD_CREDENTIALS = 11,   // login name or password not accepted
    PORTAL_RESULT_NO_REPLY = 42,          // no reply in time, or abandoned
    PORTAL_RESULT_TLS_ALERT = 48,         // the TLS login ended with another fatal alert
    PORTAL_RESULT_MISSING_PART = 63,      // a reply lacked a required part
    PORTAL_RESULT_UNSUPPORTED_CHARACTER = 87,  // a login name or password holds a character
                                               // outside the Basic Multilingual Plane; nothing was sent
};

// The notify callback: code, size of the record at data, the record, and the
// user value given to PortalRegisterNotify.
typedef void (*PortalNotifyProc)(int code, int size, const void* data, int user);

// ---- Exports ---------------------------------------------------------------------

// PortalInitializeWithParams(301 % 100, 1002, no address, u"Kv2Client").
LANTHORN_API int PortalInitialize();
// Starts the library once per load (a second call is a fatal usage error):
// build 0 becomes 1002, a null programName "Kv2Client"; with an address the
// service is reached there, otherwise at the account service's host for the
// program number, port 6600. The result is not meaningful.
LANTHORN_API int PortalInitializeWithParams(int program, int build, const NetAddress* address,
                                            const char16_t* programName);
// As PortalInitializeWithParams with address parsed from text (host name or
// numeric address, optional ":port", default port 6600); a null or empty
// address means none. 0 when the address does not parse (nothing is
// started), else 1. A host name is looked up without waiting; one that does
// not resolve is reported as an unreachable service: the requests waiting
// for it, and any sent later until another address is set, fail with
// PORTAL_RESULT_NO_REPLY through their own notify codes.
LANTHORN_API int PortalInitializeWithAddressString(int program, int build, const char* address,
                                                   const char16_t* programName);
// Replaces the service's address by the parsed one (null or empty: none).
// 0 when the address does not parse (nothing changes), else 1. A host name
// is looked up as for PortalInitializeWithAddressString; one that does not
// resolve leaves no address and fails the requests the same way.
LANTHORN_API int PortalUpdateAddress(const char* address);
// Registers the notify callback and its user value (a null callback is a
// fatal usage error). May be replaced at any time.
LANTHORN_API void PortalRegisterNotify(PortalNotifyProc callback, int user);
// Clears the cancel state and logs in over TLS (PORTAL_NOTIFY_LOGIN).
// language may be null. A login name or password holding a character
// outside the Basic Multilingual Plane is refused at once (here and in every
// login and phone registration export): PORTAL_RESULT_UNSUPPORTED_CHARACTER,
// nothing sent.
LANTHORN_API void PortalLogin(const char16_t* loginName, const char16_t* password, const char16_t* language);
// PortalLogin with UTF-8 texts (does not clear the cancel state).
LANTHORN_API void PortalLoginC(const char* loginName, const char* password, const char* language);
// Logs in with the older game's password hash in place of a password
// (PORTAL_NOTIFY_LOGIN); clears the cancel state.
LANTHORN_API void PortalLoginKv1Hash(const char16_t* loginName, const void* hash, int kv1PasswordHashbytes,
                                     const char16_t* language);
// PortalLoginKv1Hash with UTF-8 texts (does not clear the cancel state).
LANTHORN_API void PortalLoginKv1HashC(const char* loginName, const void* hash, int kv1PasswordHashbytes,
                                      const char* language);
// Phone login with SRP (PORTAL_NOTIFY_LOGIN: code 1 when a second factor is
// named, else 0).
LANTHORN_API void PortalLoginPhone(const char16_t* userId, const char16_t* password);
LANTHORN_API void PortalLoginPhoneC(const char* userId, const char* password);
// Accepts a second-factor code; has no further effect.
LANTHORN_API void PortalLoginSecondaryAuth(const char16_t* code);
// Cancels the login: its requests fail unreported, then PORTAL_NOTIFY_LOGIN
// reports PORTAL_RESULT_CANCELLED on the calling thread; that is the login's
// one outcome (a success arriving later is not reported).
LANTHORN_API void PortalCancelLogin();
// The 16-byte id of the user of the last successful login (zero until then).
LANTHORN_API const PortalUuid* PortalGetUserId();
// Asks for the player's game accounts of gameCode (PORTAL_NOTIFY_GAME_ACCOUNTS).
LANTHORN_API void PortalListGameAccounts(const char16_t* gameCode);
// Fills out with a zero result and the stored alias array and count.
LANTHORN_API void PortalGetGameAccountList(PortalGameAccountList* out);
// Asks for a game token for an account alias (PORTAL_NOTIFY_GAME_TOKEN).
LANTHORN_API void PortalRequestGameToken(const char16_t* gameCode, const char16_t* accountAlias);
// Links a game account (PORTAL_NOTIFY_MIGRATE_ACCOUNT).
LANTHORN_API void PortalLinkGameAccount(const char16_t* gameCode, const char16_t* gameAccount,
                                        const char16_t* alias, const char16_t* creationTime);
// Registers a phone with SRP salt and verifier (PORTAL_NOTIFY_REGISTER_PHONE).
LANTHORN_API void PortalRegisterPhone(const char16_t* userId, const char16_t* password);
LANTHORN_API void PortalRegisterPhoneC(const char* userId, const char* password);
// Grants or denies an authorisation request (PORTAL_NOTIFY_GRANT_AUTHZ / _DENY_AUTHZ).
LANTHORN_API void PortalGrantAuthz(const PortalUuid* requestId);
LANTHORN_API void PortalDenyAuthz(const PortalUuid* requestId);
// Allows a network address (PORTAL_NOTIFY_WHITELIST_IP).
LANTHORN_API void PortalWhitelistIp(const NetAddress* address);
// Starts stopping: waiting messages are dropped and every pending request
// fails at once with PORTAL_RESULT_NO_REPLY, on the calling thread.
LANTHORN_API void PortalStartCleanup();
// Waits (at most about 15 s, asking every 5 ms) for the connections to
// stop, then stops the library. Call before unloading it.
LANTHORN_API void PortalDestroy();

} // extern "C"

static_assert(sizeof(PortalUuid) == 16);
static_assert(sizeof(NetAddress) == 28);
static_assert(sizeof(PortalResult) == 8);
static_assert(sizeof(PortalGameToken) == 24);
static_assert(sizeof(PortalGameAccountList) == 24);
static_assert(offsetof(PortalGameAccountList, aliases) == 8);
static_assert(offsetof(PortalGameAccountList, count) == 16);
static_assert(sizeof(PortalUserInfo) == 32);
static_assert(offsetof(PortalUserInfo, status) == 24);
static_assert(sizeof(PortalAuthzRequest) == 72);
static_assert(offsetof(PortalAuthzRequest, address) == 16);
static_assert(offsetof(PortalAuthzRequest, country) == 48);
static_assert(offsetof(PortalAuthzRequest, region) == 56);
static_assert(offsetof(PortalAuthzRequest, city) == 64);
static_assert(sizeof(PortalChannelTalk) == 512);
static_assert(sizeof(PortalWhisper) == 20);
