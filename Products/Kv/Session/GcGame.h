// GcGame: the client's session with a game server (protocol 0). One game
// connection exists at a time. The enter-game request opens it (GcGameOpen);
// once the key agreement succeeds the server's code completes that request,
// and from then on the game-state modules send and receive on the session's
// message connection (GcGetGameConnection). The session handles the few
// messages of protocol 0 that belong to it: the server's end code, the
// frame-time query, round-trip samples, server texts and the result of a
// queued request. Leaving sends the leave message and closes the connection
// after four seconds unless the server closes it first.
//
// Everything here runs on the main event context's thread: the socket
// callback (GcGameOnSocketEvent, declared in GcSrv.h) is called by the server
// records, the handlers by the message layer.
#pragma once

#include <cstdint>

#include "Products/Kv/Shell/EvtApi.h"

struct CEvtContext;
struct CMsgConn;
struct MsgFlushList;
struct NetAddr;

// Seconds between the leave message and the forced close.
constexpr float GC_GAME_LEAVE_SECONDS = 4.0f;
// Round-trip samples kept, newest first.
constexpr uint32_t GC_GAME_PING_SAMPLES = 10;
// Largest round-trip sample stored, in ms.
constexpr uint32_t GC_GAME_PING_MAX = 5000;
// Frame time sent when the frame counter reads 0, in ms.
constexpr uint32_t GC_GAME_DEFAULT_FRAME_MS = 40;
// The graphics counter (and its form) whose value is the frame rate.
constexpr uint32_t GC_GAME_FRAME_COUNTER = 4;
constexpr uint32_t GC_GAME_FRAME_FORM = 3;

// End codes of the session (besides the code of a server end message).
enum : uint32_t {
    GC_GAME_END_NONE = 0,      // the game connection is usable
    GC_GAME_END_LEFT = 1,      // left by the client
    GC_GAME_END_FAILED = 5,    // the connection could not be made
    GC_GAME_END_CLOSED = 7,    // the connection closed
};

// Notification codes posted by the session (event 30 with key 0).
enum : uint32_t {
    GC_NOTIFY_GAME_ENDED = 31,      // u32 end code
    GC_NOTIFY_GAME_MESSAGE = 46,    // u32, u32, text (512), text (512): 2056 bytes
    GC_NOTIFY_GAME_PING = 162,      // no data
};

// The first 64 bytes sent on a new game socket.
#pragma pack(push, 1)
struct GcGamePreamble {
    uint8_t zero;             // 0
    uint8_t server;           // 5: game server
    uint16_t size;            // 12
    uint32_t build;           // GC_BUILD_NUMBER
    uint32_t one;             // 1
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint8_t account[16];      // the account identifier
    uint8_t character[16];    // the current character identifier
    uint32_t value4;
    uint32_t value5;
};
#pragma pack(pop)
static_assert(sizeof(GcGamePreamble) == 64);

// The services the session uses outside itself. The defaults post to the
// main context, use the current context's timers, read no frame counter
// (the frame time is then the default) and hand the agent tracker nothing;
// the client's start-up and tests replace them.
struct GcGameEnv {
    // Posts notification code with data to the main context.
    void (*post)(uint32_t code, const void* data, uint32_t size);
    // Sets / removes a one-shot timer of the current context.
    void (*setTimer)(EvtHandler callback, uint32_t data, float delay);
    void (*killTimer)(EvtHandler callback, uint32_t data);
    // The graphics performance counter (counter, form).
    uint32_t (*perfCounter)(uint32_t counter, uint32_t form);
    // Hands the agent tracker the game connection (null: none).
    void (*setAgentConnection)(CMsgConn* connection);
};

// Set-up --------------------------------------------------------------------

// Registers the session's send layouts and receive entries of protocol 0.
void GcGameRegister();
// Unregisters protocol 0 (with the game-state modules' entries).
void GcGameUnregister();
// The context notifications go to (null: none are posted) and the flush
// group the game connection joins (may be null).
void GcGameSetMainContext(CEvtContext* context, MsgFlushList* flushList);
// Replaces the outside services (null: the defaults).
void GcGameSetEnv(const GcGameEnv* env);
// Tests: closes the connection (without destroying its socket) and forgets
// every state, the round-trip samples and the outside services.
void GcGameReset();

// The enter-game request's side ---------------------------------------------

// Fills out with the preamble of a game socket: build number, the five
// values and both identifiers (16 bytes each, null: zeros).
void GcGameMakePreamble(GcGamePreamble* out, uint32_t value1, uint32_t value2, uint32_t value3,
                        uint32_t value4, uint32_t value5, const uint8_t* account, const uint8_t* character);
// Opens the game connection for the enter-game request transactionId: the
// end code becomes 0 and the connection layer connects to address (with the
// layer's port) sending size bytes of preamble first. An enter-game
// transaction still pending is an assertion.
void GcGameOpen(uint32_t transactionId, const NetAddr* address, uint32_t size, const void* preamble);
// 1 while an enter-game transaction is pending (from GcGameOpen until the
// attempt fails, the game is left without a connection, or the server
// record carrying the session is destroyed), else 0.
uint32_t GcGameIsOpening();
// The end code: 0 while the game connection is usable, else why it ended
// (GC_GAME_END_* or the server's end code). The enter-game request's
// connection status.
uint32_t GcGameEndCode();
// Forgets the ten round-trip samples (a new game connection starts).
void GcGameClearPing();

// Queries and leaving ---------------------------------------------------------

// The game connection (keyed or being keyed), or null.
CMsgConn* GcGetGameConnection();
// The game connection's frame step, once a frame from the game view: a keyed
// connection with buffered output sends it now rather than at the flush
// list's next turn. Nothing without a keyed connection.
void GcPollConnection();
// latest = the newest round-trip sample; average = the mean of the samples
// before the first zero (0 when the newest is 0). Both pointers required.
void GcGetPing(uint32_t* latest, uint32_t* average);
// Leaves the game: end code 1 unless one was recorded, the leave message
// when allowed; without a connection every game attempt is closed at once,
// otherwise a 4-second timer closes them (armed once).
void GcGameLeave();

// Parts used by the socket callback and by tests ------------------------------

// The key agreement's end (a MsgConnectCallback): the server's code
// completes the enter-game request; 1 keeps the connection (code 0 and a
// waiting request), 0 fails it.
uint32_t GcGameOnConnect(void* user, uint32_t code);
// Stores a round-trip sample (at most GC_GAME_PING_MAX ms) as the newest.
void GcGameAddPing(uint32_t ms);
// 1 while the 4-second leave timer is armed.
uint32_t GcGameLeaveTimerArmed();
