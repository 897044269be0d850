// GcConn: the server connection layer. It opens the TCP connections of both
// server sessions: for the authentication server it finds the addresses (a
// host lookup of the built host name, or one fixed address given at start-
// up), picks one (the last address that worked first, otherwise one at
// random), connects with the 16-byte preamble and retries once; for the
// game server it connects to the address the enter-game request gives and
// retries twice. Every live connection attempt sits in a table keyed by
// the hash of its id. The socket thread's notifications and the lookup
// thread's results become event 30 notifications (codes 4-9) posted to the
// main context, where the server records (GcSrv) hand them to the sessions;
// the callbacks never call into a session themselves.
#pragma once

#include <cstdint>

#include "Base/platform/ExeAddr.h"

struct ExeSocket;
struct RandomGen;
struct CGcConnAttempt;

// Kinds of connection (and of server record).
enum : uint32_t {
    GC_KIND_GAME = 0,   // game server
    GC_KIND_AUTH = 3,   // authentication server
};

// Codes of the event 30 notifications posted by the layer (and 7 by GcSrv).
enum : uint32_t {
    GC_NOTIFY_FAILED = 4,     // key 0, record: u32 kind; an attempt failed with no retries left
    GC_NOTIFY_CONNECTED = 5,  // key 0, record: GcConnectedRecord
    GC_NOTIFY_CLOSED = 6,     // key: attempt id; a connected socket closed
    GC_NOTIFY_DESTROY = 7,    // key: attempt id; posted by the close handling of the records
    GC_NOTIFY_DATA = 8,       // key: attempt id; record: the received bytes
    GC_NOTIFY_LOOKUP = 9,     // key 0; a host lookup delivered addresses
};

// Connection modes of GcConnEnsure.
enum : uint32_t {
    GC_CONN_MODE_DEFAULT = 0,
    GC_CONN_MODE_KEEP = 1,    // keep the current mode
};

// GcConnStatus results besides -1 (a lookup or an attempt is under way).
enum : int32_t {
    GC_CONN_STATUS_BUSY = -1,
    GC_CONN_STATUS_NO_ADDRESS = 26,   // no server address is known
    GC_CONN_STATUS_IDLE = 58,         // addresses known, no attempt running
};

// The build number sent in the authentication preamble.
constexpr uint32_t GC_BUILD_NUMBER = 36202;
// Default port of both servers.
constexpr uint32_t GC_DEFAULT_PORT = 6112;
// Random bytes of a connection's key agreement.
constexpr uint32_t GC_CONN_RANDOM_BYTES = 20;

// The first 16 bytes sent on every new authentication socket.
#pragma pack(push, 1)
struct GcAuthPreamble {
    uint8_t zero;      // 0
    uint8_t server;    // 4: authentication server
    uint16_t size;     // 12
    uint32_t build;    // GC_BUILD_NUMBER
    uint32_t one;      // 1
    uint32_t four;     // 4
};
#pragma pack(pop)
static_assert(sizeof(GcAuthPreamble) == 16);

// The record of notification 5. The socket and attempt words are pointer-
// sized and meaningful only in the running process (playback ignores them);
// the 20 random bytes travel in the record so that a recorded event file
// replays the connection's key agreement exactly.
struct GcConnectedRecord {
    ExeSocket* socket;                        // the connected socket
    CGcConnAttempt* attempt;                  // the attempt (one reference held for the record)
    NetAddr address;                          // the server's address
    uint32_t kind;                            // GC_KIND_*
    uint32_t attemptId;                       // key of the later notifications
    uint8_t random[GC_CONN_RANDOM_BYTES];     // key-agreement secret for MsgConnOpen
};
static_assert(sizeof(GcConnectedRecord) == 72);

// Remembers the calling thread's event context as the main context and the
// port (host order), seeds the layer's generator from the random pool and
// sets the mode to keep. Main context, once before the other calls.
void GcConnInit(uint32_t port);
// The start-up's fixed authentication server (the authsrv switch, parsed
// and logged by the start-up): a non-null address becomes the only entry of
// the address list and sets the fixed flag; null clears the flag and leaves
// the list as it is.
void GcConnSetFixed(const NetAddr* address);
// Switches to mode (GC_CONN_MODE_KEEP keeps it) and takes lastGood (may be
// null: unknown) as the last good address unless the address is fixed;
// then connects when addresses are known, else starts a lookup. 1 when the
// mode changed (live authentication attempts were closed), else 0.
uint32_t GcConnEnsure(uint32_t mode, const NetAddr* lastGood);
// -1 while a lookup runs or an attempt is current; else 58 when addresses
// are known, 26 when none are.
int32_t GcConnStatus();
// Opens a game-server connection (kind 0, 2 retries) to address with the
// layer's port, sending size bytes of preamble first. Nothing in playback.
void GcConnOpenGame(const NetAddr* address, const void* preamble, uint32_t size);
// Closes every live attempt of kind (its close or failure notification follows).
void GcConnDrop(uint32_t kind);
// Drops one reference of the attempt (null: nothing); the last destroys it
// and its socket.
void GcConnRelease(CGcConnAttempt* attempt);
// Aborts the layer's pending connects and lookups, forgets the main context
// and closes every live attempt; no notification is posted afterwards.
void GcConnStop();
// After GcConnStop (asserted): sleeps 10 ms at a time until every attempt
// and lookup has drained.
void GcConnWait();

// The address an authentication attempt uses: the index of the first entry
// equal in all 24 bytes to lastGood (when not null and not zero), else the
// next value of random modulo count. count must not be 0.
uint32_t GcConnChooseAddress(const NetAddr* list, uint32_t count, const NetAddr* lastGood, RandomGen* random);

// Tests: the address list (up to max entries copied to out) and its count.
uint32_t GcConnTestAddresses(NetAddr* out, uint32_t max);
// Tests: the layer's last good address (zero when unknown).
void GcConnTestLastGood(NetAddr* out);
// Tests: live attempts plus lookups not yet reported back.
uint32_t GcConnTestLiveCount();
// Tests: replaces the host name looked up (null: the built "Auth1" name),
// e.g. "localhost" to resolve loopback.
void GcConnTestSetHostName(const char16_t* host);
// Tests: after GcConnStop and GcConnWait, forgets every state (addresses,
// fixed flag, mode, last good address, counters) as before GcConnInit.
void GcConnTestReset();
