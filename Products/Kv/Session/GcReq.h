// GcReq: the account request queue. Every account operation that expects an
// answer from a server is a CGcRequest in one first-in-first-out queue; only
// the head is advanced, so at most one request is in flight. Requests of kind
// 3 travel on the authentication connection, the enter-game request (kind 0)
// opens the game connection. A finished request posts one notification
// (event 30, key 0) whose record begins with its u32 result.
//
// The queue, its requests and all session data belong to the main context's
// thread; there is no lock.
#pragma once

#include <cstdint>

#include "Base/platform/ExeAddr.h"
#include "Base/rtl/List.h"

struct GcAuthSession;

// A request's type: the request number in bits 0-15 and the flags below.
typedef uint32_t GcRequestType;

enum : uint32_t {
    GC_REQ_TYPE_BASE = 0x80000000u,          // set in every request
    GC_REQ_TYPE_TRAVEL = 0x40000000u,        // the travel class (requests 14, 15, 16)
    GC_REQ_TYPE_LEAVE_GAME = 0x20000000u,    // only in cancellation masks: also leave the game server
    GC_REQ_TYPE_LOGIN_STATE = 0x10000000u,   // the request changed the login state: post notification 43
    GC_REQ_TYPE_NUMBER = 0x0000FFFFu,
};

// Request numbers.
enum : uint32_t {
    GC_REQ_CREATE_ACCOUNT = 0,
    GC_REQ_LOGIN = 1,
    GC_REQ_CHANGE_EMAIL = 2,
    GC_REQ_VALIDATION = 3,
    GC_REQ_PASSWORD_RESET = 4,
    GC_REQ_CHANGE_PASSWORD = 5,
    GC_REQ_STORE_PREFERENCES = 7,
    GC_REQ_SET_POSTAL_ADDRESS = 9,
    GC_REQ_GET_POSTAL_ADDRESS = 10,
    GC_REQ_DELETE_CHARACTER = 12,
    GC_REQ_DISTRICT_COUNTS = 14,
    GC_REQ_TRAVEL = 15,
    GC_REQ_ENTER_GAME = 16,
    GC_REQ_PLAY_CHARACTER = 17,
    GC_REQ_STORE_SUMMARY = 18,
    GC_REQ_RENAME_CHARACTER = 19,
    GC_REQ_SET_FRIEND = 22,
    GC_REQ_ONLINE_STATUS = 37,
    GC_REQ_MATRIX_ANSWER = 38,
};

// Cancellation masks.
enum : uint32_t {
    GC_CANCEL_ALL = 0xFFFFFFFFu,            // logout: all, and the game server is left
    GC_CANCEL_ALL_KEEP_GAME = 0xDFFFFFFFu,  // login: all, the game server is kept
    GC_CANCEL_TRAVEL = 0x40000000u,         // travel: the travel class
    GC_CANCEL_TRAVEL_LEAVE = 0x60000000u,   // enter game: the travel class, and the game server is left
};

// Request kinds (the connection a request uses); GC_KIND_* of GcConn.h.
enum : uint32_t {
    GC_REQ_KIND_GAME = 0,
    GC_REQ_KIND_AUTH = 3,
};

// Request states.
enum : uint32_t {
    GC_REQ_STATE_NEW = 0,
    GC_REQ_STATE_DONE = 1,    // reply complete
    GC_REQ_STATE_READY = 2,   // connection ready
    GC_REQ_STATE_SENT = 3,    // sent, waiting for the reply
};

// Request results besides the server's own codes (passed through unchanged).
enum : uint32_t {
    GC_RESULT_OK = 0,
    GC_RESULT_CANCELLED = 1,
    GC_RESULT_CONN_LOST = 7,        // the connection went away or was replaced
    GC_RESULT_LOGIN_STATE = 14,     // always followed by the logged-in state notification
    GC_RESULT_NO_ADDRESS = 26,      // no authentication server address is known
    GC_RESULT_UNREACHABLE = 58,     // addresses known, no connection attempt running
};

// Notification codes of the account session (event 30, key 0). Record sizes
// in bytes; every request notification's record begins with the u32 result.
// The game session's own codes (31, 46, 162) are in GcGame.h.
enum GcNotifyCode : uint32_t {
    GC_NOTIFY_CREATE_ACCOUNT = 13,      // 184: GcCreateAccountRecord
    GC_NOTIFY_LOGIN_RESULT = 14,        // 336: GcLoginResult
    GC_NOTIFY_LOGIN_KIND = 15,          // 4
    GC_NOTIFY_CHANGE_EMAIL = 16,        // 260: result, account name (64), new e-mail (64)
    GC_NOTIFY_VALIDATION = 17,          // 4
    GC_NOTIFY_PASSWORD_RESET = 18,      // 132: result, name (64)
    GC_NOTIFY_CHANGE_PASSWORD = 19,     // 132: result, account name (64)
    GC_NOTIFY_STORE_PREFERENCES = 21,   // 4
    GC_NOTIFY_SET_POSTAL_ADDRESS = 23,  // 4
    GC_NOTIFY_GET_POSTAL_ADDRESS = 24,  // 380: result, seven texts
    GC_NOTIFY_ACCOUNT_UPDATE = 26,      // 0: masks and feature list replaced
    GC_NOTIFY_DISTRICT_COUNTS = 27,     // 64: result, a, b, c, total, 11 counts
    GC_NOTIFY_TRAVEL = 29,              // 84
    GC_NOTIFY_ENTER_GAME = 30,          // 48
    GC_NOTIFY_DELETE_CHARACTER = 33,    // 44: result, name (20)
    GC_NOTIFY_PLAY_CHARACTER = 35,      // 88
    GC_NOTIFY_STORE_SUMMARY = 36,       // 112: result, size, name (20), data (64)
    GC_NOTIFY_RENAME_CHARACTER = 37,    // 84: result, new name (20), old name (20)
    GC_NOTIFY_FRIEND = 38,              // 88: result, kind, alias (20), name (20)
    GC_NOTIFY_LOGGED_IN = 43,           // 4: GcIsLoggedIn
    GC_NOTIFY_FRIEND_ADDED = 48,        // 16: friend identifier
    GC_NOTIFY_FRIENDS_COMPLETE = 50,    // 4: number of friends
    GC_NOTIFY_MATRIX_ANSWER = 191,      // 4
    GC_NOTIFY_ONLINE_STATUS = 193,      // 8: result, status
    GC_NOTIFY_PORTAL_STATUS = 205,      // 4: authentication-library status value
};

// One queued account request. The six virtual operations are its table of
// operations; a request is made with new, constructed (which queues it) and
// freed by the queue when it completes.
class CGcRequest {
public:
    // Sets the common fields (state 0, result 0), takes the next transaction
    // id and appends the request to the queue. kind must be 0 or 3.
    CGcRequest(GcRequestType type, uint32_t kind);
    virtual ~CGcRequest();
    CGcRequest(const CGcRequest&) = delete;
    CGcRequest& operator=(const CGcRequest&) = delete;

    // Unlinks the request from the queue; frees it when bit 0 of flags is set.
    virtual void Destroy(uint32_t flags);
    // Makes sure the needed connection exists or is being made: nonzero lets
    // the request go on to state 2, zero makes it wait. The common version
    // (kind 3 only) ensures an authentication connection and returns 1.
    virtual uint32_t Connect();
    // Sends the request's message.
    virtual void Send() = 0;
    // Writes the result into the record, applies side effects, posts the
    // notification.
    virtual void Complete() = 0;
    // A reply text (at most 2048 characters) arrived. Common: nothing.
    virtual void OnText(const char16_t* text);
    // A server address and a value arrived. Common: nothing.
    virtual void OnAddress(const NetAddr* address, uint32_t value);

    // The request number (bits 0-15 of the type).
    uint32_t Number() const { return m_type & GC_REQ_TYPE_NUMBER; }

    ListNode m_link;            // queue link
    GcRequestType m_type;
    uint32_t m_kind;            // GC_REQ_KIND_*
    uint32_t m_state;           // GC_REQ_STATE_*
    uint32_t m_result;          // GC_RESULT_* or the server's code
    uint32_t m_connId;          // the connection the message was sent on
    uint32_t m_transactionId;   // never 0
};

// The queue -----------------------------------------------------------------------

// Runs the queue: advances the head until it must wait; returns the request
// then at the head, or null when the queue is empty.
CGcRequest* GcProcessRequests();
// Advances one request until it must wait or has completed (then it is
// completed, destroyed and freed).
void GcRequestStep(CGcRequest* request);
// Connection status of a kind: 0 usable (with *id the connection's id), -1
// while being set up, else the reason it cannot be used. kind 0 or 3.
int32_t GcRequestConnStatus(uint32_t kind, uint32_t* id);
// Gives result 1 to every queued request whose type shares a bit with the
// high half of mask or whose number equals its low half; with bit 29 the
// game session is then left.
void GcCancelRequests(uint32_t mask);
// Cancels the requests of one number (the login also cancels the library's
// login) and runs the queue.
void GcCancelRequestType(uint32_t number);
// Destroys every queued request without completing it (shutdown).
void GcRequestDestroyAll();
// The head request, or null.
CGcRequest* GcRequestHead();
// Tests: the request queued after r, or null.
CGcRequest* GcRequestNextForTests(CGcRequest* r);

// Reply hooks ---------------------------------------------------------------------

// The queued request with that transaction id, or null.
CGcRequest* GcRequestFind(uint32_t id);
// For a request waiting in state 3: state 1 and result code; returns 1 when
// code is 0. Returns 0 otherwise (also when no such request waits).
uint32_t GcRequestDone(uint32_t id, uint32_t code);
// For a request waiting in state 3: its OnText (text); state unchanged.
void GcRequestText(uint32_t id, const char16_t* text);
// For a request waiting in state 3: its OnAddress (address, value), then
// state 1 and result code.
void GcRequestAddress(uint32_t id, uint32_t value, const NetAddr* address, uint32_t code);
// The authentication session's request sink (GcAuthSetRequestSink): applies
// the replies of the account protocol to the waiting request or the session
// data. Nonzero keeps the connection's parsing going.
uint32_t GcRequestAuthSink(uint32_t code, const void* record, GcAuthSession* session);

// Notifications -------------------------------------------------------------------

// Posts notification code with size bytes of data to the main context
// (through the post hook when one is set).
void GcRequestPost(uint32_t code, const void* data, uint32_t size);
// Posts notification 43 with GcIsLoggedIn.
void GcPostLoginState();
// Tests: replaces the posting of notifications (null: post to the main context).
void GcRequestSetPostHook(void (*post)(uint32_t code, const void* data, uint32_t size));

// Tests ---------------------------------------------------------------------------

// Sets the transaction counter (the next request takes value + 1, or 1 after 0xFFFFFFFF).
void GcRequestTestSetCounter(uint32_t value);
