// GcAuth: the client's session with an authentication server (protocol 3).
// A session opens the enciphered message connection when the connection
// layer reports a connected socket, introduces the client (hello, version,
// language), keeps the connection alive, keeps the message-of-the-day file
// (archive file 10) up to date, sends the account messages and handles the
// server's replies and notices. One session is current at a time: the first
// whose server answered the hello; new sockets are refused while one is.
//
// Everything here runs on the main event context's thread: the socket
// callback is called by the server records, the handlers by the message
// layer. Replies that name a queued account request are handed to the
// request sink (GcAuthSetRequestSink); without one they are ignored, as
// replies for a missing request are.
#pragma once

#include <cstdint>

#include "Products/Kv/Shell/EvtApi.h"

struct CEvtContext;
struct CMsgConn;
struct ExeSocket;
struct MsgFlushList;
struct NetAddr;

// Keep-alive period in seconds.
constexpr float GC_AUTH_KEEPALIVE_SECONDS = 120.0f;
// Largest stated size of a message-of-the-day file.
constexpr uint32_t GC_AUTH_MOTD_MAX = 32768;
// Largest total of the pieces of one message-of-the-day transfer: the
// 8-byte header and compressed data no longer than the stated size.
constexpr uint32_t GC_AUTH_MOTD_PIECES_MAX = 8 + GC_AUTH_MOTD_MAX;
// Most seconds a stored last good address is trusted.
constexpr uint32_t GC_AUTH_ADDRESS_MAX_AGE = 43199;
// Archive records of the session.
constexpr uint32_t GC_AUTH_RECORD_FILE = 2;      // streams 1 (machine id) and 2 (last good address)
constexpr uint32_t GC_AUTH_MOTD_FILE = 10;

// Session flags.
enum : uint32_t {
    GC_AUTH_HELLO_PENDING = 0x1,
    GC_AUTH_SYSINFO_SENT = 0x2,
    GC_AUTH_LOGGED_IN = 0x4,
    GC_AUTH_CLIENT_INFO_SENT = 0x8,
};

// Notification codes posted by the session (event 30 with key 0).
enum : uint32_t {
    GC_NOTIFY_AUTH_HELLO = 10,        // u32 message-of-the-day group
    GC_NOTIFY_LOGIN_STATE = 43,       // u32 logged in
    GC_NOTIFY_SERVER_NOTICE = 44,     // text (20), text (20), u32 number: 84 bytes
    GC_NOTIFY_SERVER_TEXT = 45,       // u32 number, name (20), text: 46 + text bytes
    GC_NOTIFY_SERVER_MESSAGE = 46,    // u32, u32, text (512), text (512): 2056 bytes
    GC_NOTIFY_FRIEND_ONLINE = 40,     // name (20), u32 x4: 56 bytes
    GC_NOTIFY_FRIEND_OFFLINE = 41,    // as 40
    GC_NOTIFY_MOTD = 51,              // no data
};

// One authentication session.
struct GcAuthSession {
    uint32_t id;              // the connection attempt's id (the server record's key)
    ExeSocket* socket;        // null in playback
    CMsgConn* conn;
    uint32_t challenge;       // from the server's hello
    uint32_t flags;           // GC_AUTH_* flags
    uint8_t* pieces;          // message-of-the-day bytes collected so far
    uint32_t pieceBytes;
    uint32_t pieceCapacity;
};

// The services the session uses outside itself. The defaults post to the
// main context and use the current context's timers; tests replace them.
struct GcAuthEnv {
    // Posts notification code with data to the main context.
    void (*post)(uint32_t code, const void* data, uint32_t size);
    // Sets / removes a one-shot timer of the current context.
    void (*setTimer)(EvtHandler callback, uint32_t data, float delay);
    void (*killTimer)(EvtHandler callback, uint32_t data);
};

// Receives the replies that name a queued account request (codes 2-5, 7-10,
// 0x10, 0x12-0x14, 0x16, 0x18, 0x1a, 0x1b, 0x22, 0x26, and 0x11 before the
// session's own handling) with the handler's record. Nonzero keeps parsing.
typedef uint32_t (*GcAuthRequestSink)(uint32_t code, const void* record, GcAuthSession* session);

// Set-up ------------------------------------------------------------------------

// Registers protocol 3 (send layouts and handlers) and opens the
// message-of-the-day file for reading when it exists.
void GcAuthRegister();
// Unregisters protocol 3 and closes the message-of-the-day file.
void GcAuthUnregister();
// The context notifications go to (null: none are posted) and the flush
// list the session's connection joins (may be null).
void GcAuthSetMainContext(CEvtContext* context, MsgFlushList* flushList);
// Replaces the outside services (null: the defaults).
void GcAuthSetEnv(const GcAuthEnv* env);
// Installs the request sink (null: such replies are ignored).
void GcAuthSetRequestSink(GcAuthRequestSink sink);
// Interface language (0: none sent) and typed password length, sent to the server.
void GcAuthSetLanguage(uint32_t language);
void GcAuthSetPasswordLength(uint32_t length);
// Tests: forgets every session and all cached state (machine identifier,
// last good address, CRC, hooks).
void GcAuthReset();

// Socket callback ---------------------------------------------------------------

// The socket callback of the authentication kind (a GcSrvSocketProc):
// code GC_SOCKET_*; for CONNECTED data is the GcConnectedRecord (socket
// null in playback), for DATA the received bytes. *slot holds the session
// stored at CONNECTED. Returns 0 to refuse or to shut the socket down.
uint32_t GcAuthOnSocket(uint32_t code, ExeSocket* socket, uint32_t size, const void* data, void** slot);
// Opens a session on a connected socket: 0 while a session is current.
uint32_t GcAuthOpen(ExeSocket* socket, uint32_t attemptId, const NetAddr* address, const uint8_t* random,
                    void** slot);
// Loses a session: not pending or current any more, logged-in state
// posted (and "Login server connection lost" logged when report is set).
void GcAuthLost(GcAuthSession* session, uint32_t report);

// Queries -----------------------------------------------------------------------

// The current session, or null.
GcAuthSession* GcAuthCurrent();
// The current session's connection, or null.
CMsgConn* GcAuthConn();
// 1 when a current session exists and is logged in.
uint32_t GcAuthIsLoggedIn();
// 1 while a session's hello is pending.
uint32_t GcAuthHelloPending();
// The extended-login flag of the last server hello.
uint32_t GcAuthExtendedLogin();
// The current session stops being current (its keep-alive ends).
void GcAuthForget();
// The last good address (zeros when none or too old); out not null.
void GcAuthLastGoodAddress(NetAddr* out);
// Stores address as the last good one (record 2, 2, with the time).
void GcAuthStoreLastGoodAddress(const NetAddr* address);
// The 16-byte machine identifier, made once per process.
const uint8_t* GcAuthMachineId();
// The kept CRC-32 of the message-of-the-day file.
uint32_t GcAuthMotdCrc();

// Senders (on the current session; nothing without one) -------------------------

// Sends a message from argument slots (slot 0 the code) as MsgSendArgs does.
void GcAuthSend(const uintptr_t* slots, uint32_t count);
// Message 13: logout; clears the logged-in flag.
void GcAuthLogout();
// Message 22: the language number.
void GcAuthSendLanguage(uint32_t language);
// Message 4 (or 18 when the server asked for the extended login, with the
// password text) with a fresh nonce and the proof of digest.
void GcAuthSendLogin(uint32_t transactionId, const uint8_t digest[20], const char16_t* account,
                     const char16_t* password, const char16_t* character, const char16_t* securityCode);
// Message 5: change e-mail; an e-mail equal to account is sent as empty text.
void GcAuthSendChangeEmail(uint32_t transactionId, const uint8_t digest[20], const uint8_t newDigest[20],
                           const char16_t* account, const char16_t* email);
// Message 25: change password.
void GcAuthSendChangePassword(uint32_t transactionId, const uint8_t oldDigest[20], const uint8_t newDigest[20]);

// Connection state --------------------------------------------------------------

// 0 with *id the current session's id; else *id 0 and -1 while a hello is
// pending, otherwise the connection layer's status (never 0).
int32_t GcAuthStatus(uint32_t* id);
// Ensures a connection in mode with the last good address; when the mode
// changed, the current session stops being current. 1 when it changed.
uint32_t GcAuthReconnect(uint32_t mode);

// Request senders: each sends its message on the current session (nothing
// without one), the request's transaction id first. Texts are terminated
// UTF-16 within the message's maximum; blocks are 16 bytes.

// Message 7: delete the character name.
void GcAuthSendDeleteCharacter(uint32_t transactionId, const char16_t* name);
// Message 9: store a character summary of size bytes (at most 64).
void GcAuthSendStoreSummary(uint32_t transactionId, const char16_t* name, uint32_t size, const void* data);
// Message 10: play the character name.
void GcAuthSendPlayCharacter(uint32_t transactionId, const char16_t* name);
// Message 11: district counts.
void GcAuthSendDistrictCounts(uint32_t transactionId, uint32_t first, uint32_t second, uint32_t third);
// Message 12: set friend of kind.
void GcAuthSendSetFriend(uint32_t transactionId, uint32_t kind, const char16_t* name);
// Message 14: online status.
void GcAuthSendOnlineStatus(uint32_t status);
// Message 17: canned text.
void GcAuthSendCannedText(const char16_t* text);
// Message 23: validation request.
void GcAuthSendValidation(uint32_t transactionId);
// Message 24: password reset for name.
void GcAuthSendPasswordReset(uint32_t transactionId, const char16_t* name);
// Message 26: set friend of kind with an alias.
void GcAuthSendSetFriendAlias(uint32_t transactionId, uint32_t kind, const char16_t* alias, const char16_t* name);
// Message 32: a preference piece of size bytes (at most 512).
void GcAuthSendPreferencePiece(uint32_t transactionId, uint32_t size, const void* data);
// Message 33: the preference record's size.
void GcAuthSendPreferenceSize(uint32_t transactionId, uint32_t size);
// Message 34: get the postal address.
void GcAuthSendGetPostalAddress(uint32_t transactionId);
// Message 37: travel with a 16-byte block.
void GcAuthSendTravelBlock(uint32_t transactionId, uint32_t kind, uint32_t value1, uint32_t value2,
                           uint32_t territory, const uint8_t block[16]);
// Message 38: the end-user agreement answer (one byte).
void GcAuthSendAgreementAnswer(uint32_t answer);
// Message 40: set the postal address (seven texts).
void GcAuthSendSetPostalAddress(uint32_t transactionId, const char16_t* const texts[7]);
// Message 41: travel.
void GcAuthSendTravel(uint32_t transactionId, uint32_t kind, uint32_t value1, uint32_t value2, uint32_t territory,
                      uint32_t value3);
// Message 42: rename a character.
void GcAuthSendRenameCharacter(uint32_t transactionId, const char16_t* oldName, const char16_t* newName);
// Message 50: matrix-card answer.
void GcAuthSendMatrixAnswer(uint32_t transactionId, const char16_t* answer);
// Message 53: online status query.
void GcAuthSendOnlineStatusQuery(uint32_t transactionId);
// Message 56: token login.
void GcAuthSendTokenLogin(uint32_t transactionId, const uint8_t user[16], const uint8_t token[16],
                          const char16_t* character, const char16_t* securityCode);
