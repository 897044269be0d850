// Gc: the game-client API, the sessions' face to the rest of the client:
// start-up and shutdown of the server sessions, the login in its two modes
// (the client's own exchange with the authentication server, or the
// authentication library's game token), logout, the account data the login
// brings and one operation per account request (GcReq.h). Main context only,
// except where a declaration says otherwise. Results reach the interface as
// notifications (GcNotifyCode, GcReq.h) posted to the main context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/platform/ExeAddr.h"

struct CEvtContext;
struct CMsgConn;

// Text sizes in characters (with the terminator).
constexpr uint32_t GC_ACCOUNT_CHARS = 64;
constexpr uint32_t GC_PASSWORD_CHARS = 100;
constexpr uint32_t GC_CHARACTER_CHARS = 20;
constexpr uint32_t GC_SECURITY_CHARS = 20;
// Game code handed to the authentication library.
constexpr char16_t GC_GAME_CODE[] = u"kv1";
// Most feature entries of a login.
constexpr uint32_t GC_FEATURES_MAX = 50;

// The record of notification 14.
struct GcLoginResult {
    uint32_t result;
    char16_t accountName[64];     // lower-cased
    char16_t characterName[20];
    char16_t securityCode[20];
    NetAddr address;              // from reply message 8
    int32_t territory;            // reply 0x11, or the value of reply 8
    uint32_t fromLibrary;         // 1 when posted by the authentication-library path
    uint32_t loginKind;           // reply 0x14
    uint32_t loginValue;          // second login value
    uint32_t accountFlags;
    uint8_t accountId[16];
    uint8_t characterId[16];
    uint64_t maskA;               // access
    uint64_t maskB;               // features
    uint32_t byteValue;           // the one-byte value of reply 0x11, widened
    uint32_t accountCounter;
    uint32_t values[2];           // reply 0x1b
    uint32_t haveExtra;           // 1 when reply 0x22 arrived
    uint8_t extra[12];            // reply 0x22
};
static_assert(sizeof(GcLoginResult) == 336);
static_assert(offsetof(GcLoginResult, address) == 212);
static_assert(offsetof(GcLoginResult, fromLibrary) == 240);
static_assert(offsetof(GcLoginResult, accountId) == 256);
static_assert(offsetof(GcLoginResult, maskA) == 288);
static_assert(offsetof(GcLoginResult, values) == 312);
static_assert(offsetof(GcLoginResult, extra) == 324);

// One entry of the character list.
struct GcCharSummary {
    uint32_t status;              // 0, or 3600 after a successful delete
    uint32_t size;                // bytes of data
    uint8_t value[16];
    char16_t name[20];
    uint8_t data[64];
    uint32_t serverStatus;
};
static_assert(sizeof(GcCharSummary) == 132);

// One entry of the friends list.
struct GcFriendRecord {
    uint8_t id[16];
    uint32_t value;
    char16_t name[20];
    char16_t alias[20];
    uint64_t time;                // file time
    char16_t text[256];
};
static_assert(sizeof(GcFriendRecord) == 624);
static_assert(offsetof(GcFriendRecord, time) == 104);

// The records of the account requests' notifications (GcNotifyCode of
// GcReq.h); each begins with the request's u32 result.
// Characters of the seven postal-address texts, which a postal record holds
// one after the other.
constexpr uint32_t GC_POSTAL_CHARS[7] = {28, 28, 32, 32, 12, 28, 28};
constexpr uint32_t GC_POSTAL_TOTAL = 28 + 28 + 32 + 32 + 12 + 28 + 28;
// Notifications 15, 17, 21, 23, 191 (and 205: the library's status value).
struct GcResultRecord {
    uint32_t result;
};
// Notification 16.
struct GcChangeEmailRecord {
    uint32_t result;
    char16_t account[64];
    char16_t email[64];
};
// Notification 13: the account-creation result.
struct GcCreateAccountRecord {
    uint32_t result;
    uint8_t reserved[20];
    char16_t account[64];         // offset 24
    uint8_t server[24];           // offset 152: the answering server's address
    uint8_t tail[8];
};
static_assert(sizeof(GcCreateAccountRecord) == 184 && offsetof(GcCreateAccountRecord, server) == 152);
// Notifications 18 and 19.
struct GcName64Record {
    uint32_t result;
    char16_t name[64];
};
// Notification 24.
struct GcPostalRecord {
    uint32_t result;
    char16_t texts[GC_POSTAL_TOTAL];
};
// Notification 33.
struct GcName20Record {
    uint32_t result;
    char16_t name[20];
};
// Notification 35.
struct GcPlayRecord {
    uint32_t result;
    char16_t name[20];
    uint8_t characterId[16];
    NetAddr address;
    int32_t territory;
};
// Notification 36.
struct GcSummaryRecord {
    uint32_t result;
    uint32_t size;
    char16_t name[20];
    uint8_t data[64];
};
// Notification 37.
struct GcRenameRecord {
    uint32_t result;
    char16_t newName[20];
    char16_t oldName[20];
};
// Notification 27.
struct GcDistrictRecord {
    uint32_t result;
    uint32_t a, b, c;
    uint32_t total;
    uint32_t counts[11];
};
// Notification 29.
struct GcTravelRecord {
    uint32_t result;
    uint32_t kind;
    uint32_t value1;
    uint32_t value2;
    int32_t territory;
    uint32_t value3;
    uint8_t characterId[16];
    uint8_t block[16];
    NetAddr address;
    uint32_t replyValue;
};
// Notification 30.
struct GcEnterGameRecord {
    uint32_t result;
    uint32_t value1;
    uint32_t value2;
    NetAddr address;
    uint32_t value3;
    uint32_t value4;
    uint32_t value5;
};
// Notification 38.
struct GcSetFriendRecord {
    uint32_t result;
    uint32_t kind;
    char16_t alias[20];
    char16_t name[20];
};
// Notification 193.
struct GcStatusRecord {
    uint32_t result;
    uint32_t status;
};
static_assert(sizeof(GcChangeEmailRecord) == 260 && sizeof(GcName64Record) == 132 && sizeof(GcPostalRecord) == 380);
static_assert(sizeof(GcName20Record) == 44 && sizeof(GcPlayRecord) == 88 && sizeof(GcSummaryRecord) == 112);
static_assert(sizeof(GcRenameRecord) == 84 && sizeof(GcDistrictRecord) == 64 && sizeof(GcTravelRecord) == 84);
static_assert(sizeof(GcEnterGameRecord) == 48 && sizeof(GcSetFriendRecord) == 88 && sizeof(GcStatusRecord) == 8);

// The account masks as the login gave them and their adjusted copies.
struct GcAccountMasks {
    uint64_t maskA;
    uint64_t maskB;
    uint64_t adjustedA;
    uint64_t adjustedB;
};

// The game accounts of the library's player.
struct GcGameAccountList {
    const char16_t* const* items;
    uint32_t count;
};

// Start-up and shutdown -------------------------------------------------------------

// Starts every server session on the calling (main) context; port serves the
// authentication and the game servers.
void GcInitialize(uint32_t port);
// Shuts every server session down (the main context's quit handler); waits
// for connection attempts with a time-out.
void GcShutdown();
// The main context (null before GcInitialize).
CEvtContext* GcMainContext();
// Flushes the flush group's connections when due (once a frame).
void GcFlushConnections();

// The login road --------------------------------------------------------------------

// Logs in: cancels every request but the game connection's; in library mode
// (libraryMode nonzero) hands the credentials to the authentication library
// (null account or password: asks for a game token of the chosen account);
// otherwise queues the login request. Null account, password and security
// code reuse the stored digest, confirmed account name and security code; a
// null characterName uses the current one.
void GcLogin(const char16_t* account, const char16_t* password, const char16_t* characterName,
             const char16_t* securityCode, uint32_t libraryMode);
// The own login with the last library-mode credentials (fallback).
void GcRelogin();
// Main context: queues the token login (request 1 sending message 56) with
// the library's user identifier and game token, then runs the queue. Called
// by the library binding's main-context handler of the token notification.
void GcQueueTokenLogin(const uint8_t userId[16], const uint8_t token[16]);
// Posts notification 14 with a zeroed GcLoginResult holding result and the
// library flag. Safe from any thread.
void GcPostLoginFailure(uint32_t result, uint32_t fromLibrary);
// Posts notification code with size bytes of data to the main context. Safe
// from any thread.
void GcPostNotify(uint32_t code, const void* data, uint32_t size);
// Stores the chosen game account (64 characters) and asks the library for its token.
void GcChooseGameAccount(const char16_t* name);
// Stores the chosen game account only (the library binding's one-account case).
void GcSetChosenGameAccount(const char16_t* name);
// The chosen game account (terminated).
const char16_t* GcGetChosenGameAccount();
// Fills out from the library's game-account list (empty without the library).
void GcGetGameAccountList(GcGameAccountList* out);
// Cancels every request, leaves the game server, logs out.
void GcLogout();
// Forgets the current character, the friends list, the preferences, the
// second login value and the feature list.
void GcClearAccountData();
// Empties the current character name and identifier.
void GcClearCharacter();

// Account queries -------------------------------------------------------------------

// Copies the confirmed account name into buffer (count characters, not null).
void GcGetAccountName(char16_t* buffer, uint32_t count);
// The account's and the current territory; GcSetTerritory ignores -3.
int32_t GcGetAccountTerritory();
int32_t GcGetTerritory();
void GcSetTerritory(int32_t value);
// The account flags word.
uint32_t GcGetAccountFlags();
// Mask A (access) or its adjusted copy when adjusted is nonzero.
uint64_t GcGetAccountAccess(uint32_t adjusted);
// Mask B (features) or its adjusted copy when adjusted is nonzero.
uint64_t GcGetAccountFeatures(uint32_t adjusted);
// The account counter and its increment.
uint32_t GcGetAccountCounter();
void GcIncrementAccountCounter();
// The count of feature featureId, 0 when absent.
uint32_t GcGetFeatureCount(uint32_t featureId);
// 1 when a character is current and the authentication session is logged in.
uint32_t GcIsLoggedIn();
// Copies summary index into out and returns 1; past the end zero-fills out, 0.
uint32_t GcGetCharacter(uint32_t index, GcCharSummary* out);
// Zero-fills out, then copies the summary named name (null: the current one).
void GcGetCharacterByName(const char16_t* name, GcCharSummary* out);
// Copies the first friend with identifier id into out (not null): 1, else 0.
uint32_t GcGetFriend(const uint8_t id[16], GcFriendRecord* out);
// The number of friends.
uint32_t GcGetFriendCount();
// Copies the stored preference record (state must not be -1); returns its size.
uint32_t GcGetStoredPreferences(uint8_t* out, uint32_t capacity);
// The stored-preferences state: -1 unknown, 0 known, or the last store's result.
int32_t GcGetStoredPreferencesState();
// out = message-of-the-day group; returns the hello state or the connection status.
int32_t GcGetMotdGroup(int32_t* out);
// The message-of-the-day state (-1, 0 once a transfer ended).
int32_t GcGetMotdState();
// The authentication connection's status (GcAuthStatus).
int32_t GcGetAuthStatus();
// GcGetPing (the game-server round-trip samples) is the game session's (GcGame.h).
// The current character name (terminated) and identifier (16 bytes).
const char16_t* GcGetCharacterName();
const uint8_t* GcGetCharacterId();
// The account identifier (16 bytes).
const uint8_t* GcGetAccountId();
// The interface language (0-10).
uint32_t GcGetLanguage();

// Account requests ------------------------------------------------------------------

// Request 2: changes the account's e-mail, proving password.
void GcChangeEmail(const char16_t* newEmail, const char16_t* password);
// Request 0: account creation. Accounts are created outside the client (the
// authentication protocol has no message for it): nothing is sent, and
// event 13 is posted at once with a GcCreateAccountRecord of code 58 (a
// request whose connection cannot be made) and the e-mail lower-cased as the
// account name (docs/deviations.md).
void GcCreateAccount(const char16_t* email, const char16_t* password);
// Request 3: asks for the account's validation message.
void GcRequestValidation();
// Request 4: asks for a password reset of account name.
void GcRequestPasswordReset(const char16_t* name);
// Request 5: replaces the password.
void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword);
// Request 7: stores the preference record (at most 1024 bytes). 0 while the
// server's copy is unknown; 1 otherwise (a request only when the bytes differ).
uint32_t GcStorePreferences(uint32_t size, const void* data);
// Request 9: stores the postal address (seven terminated texts).
void GcSetPostalAddress(const char16_t* const texts[7]);
// Request 10: asks for the postal address.
void GcGetPostalAddress();
// Request 12: deletes a character.
void GcDeleteCharacter(const char16_t* name);
// Request 17: chooses the character to play.
void GcPlayCharacter(const char16_t* name);
// Request 18: stores a character summary (value 16 bytes, size at most 64).
void GcStoreCharacterSummary(const char16_t* name, const uint8_t value[16], uint32_t size, const void* data);
// Request 19: renames a character.
void GcRenameCharacter(const char16_t* oldName, const char16_t* newName);
// Request 14: asks for the district counts (sent as a, c, b).
void GcQueryDistrictCounts(uint32_t a, uint32_t b, uint32_t c);
// Request 15: travels to the current territory's home.
void GcTravelHome();
// Request 15: travels (territory -3: the current one; characterId and travelBlock 16 bytes).
void GcTravel(uint32_t kind, uint32_t value1, uint32_t value2, int32_t territory, const char16_t* characterName,
              const uint8_t characterId[16], const uint8_t travelBlock[16], uint32_t value3);
// Request 16: opens the game connection to address with the five values.
void GcEnterGame(uint32_t value1, uint32_t value2, const NetAddr* address, uint32_t value3, uint32_t value4,
                 uint32_t value5);
// Request 22: sets a friend of kind.
void GcSetFriend(const char16_t* name, uint32_t kind);
// Request 22: sets a friend of kind with an alias.
void GcSetFriendAlias(const char16_t* alias, const char16_t* name, uint32_t kind);
// Request 37: asks for the online status.
void GcQueryOnlineStatus();
// Request 38: answers the matrix-card challenge (at most 9 characters).
void GcSendMatrixAnswer(const char16_t* answer);

// Messages without a request (only with an established authentication connection) ----

// Message 38 with the low byte of answer; returns the connection status.
int32_t GcSendEulaAnswer(uint32_t answer);
// Message 14; returns the connection status.
int32_t GcSetOnlineStatus(uint32_t status);
// Message 17 with at most 256 characters.
void GcSendCannedText(const char16_t* text);
// Remembers the language (below 11) and sends it when a session exists.
void GcSetLanguage(uint32_t language);
// Remembers the typed password's length.
void GcSetPasswordLength(uint32_t length);

// The authentication library binding (defined by the binding module) ------------------

// Loads and initialises the library with the text of switch portal: 1 when
// library mode is available.
uint32_t GcPortalLoad(const char16_t* portal);
// 1 while the library is loaded.
uint32_t GcPortalIsLoaded();
// PortalStartCleanup when the library is loaded.
void GcPortalStartCleanup();
// PortalDestroy, unload and delete the temporary copy when loaded.
void GcPortalUnload();
// Direct calls of the library's exports (nothing when it is not loaded).
void GcPortalRegisterNotify(void (*callback)(int code, int size, const void* data, int user), int user);
void GcPortalLogin(const char16_t* loginName, const char16_t* password);
void GcPortalRequestGameToken(const char16_t* gameCode, const char16_t* accountName);
void GcPortalCancelLogin();
void GcPortalGetGameAccountList(GcGameAccountList* out);
// The library's notify callback (runs on the library's threads).
void GcPortalNotify(int code, int size, const void* data, int user);

// Tests -----------------------------------------------------------------------------

// Tests: whether the session's record or a live request's block holds the
// text's UTF-16 bytes.
bool GcTestHoldsText(const char16_t* text);
// Tests: forgets all session data (requests, account data, library fields)
// as before GcInitialize, without touching the connections.
void GcTestReset();
