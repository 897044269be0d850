// MsgConn: enciphered message connections. A connection is the client's end
// of one message stream to a server over a connected executive socket: it
// agrees keys with the server (Diffie-Hellman against the server's stored
// public value, then RC4 in both directions), batches outgoing messages into
// a 1460-byte send buffer that is enciphered as a whole when flushed, and
// deciphers and parses incoming bytes into records for the protocol's
// handlers. Flush lists send the batched bytes of their connections at an
// interval, each connection under its own rate limit.
//
// A connection and its flush list are used only on the thread of the main
// event context; received bytes reach it as events, never directly from the
// socket thread.
#pragma once

#include <cstdint>

#include "Base/rtl/CptRc4.h"
#include "Base/rtl/List.h"
#include "Net/Msg/Msg.h"

struct ExeSocket;
struct MsgFlushList;

// Bytes of the send buffer (one TCP segment).
constexpr uint32_t MSG_SEND_BUFFER_BYTES = 1460;
// Bytes of the key-agreement secret and of the key material.
constexpr uint32_t MSG_SECRET_BYTES = 20;
// Size of the stored Diffie-Hellman parameter block.
constexpr uint32_t MSG_DH_PARAMS_BYTES = 136;
// Largest public value in bytes (512 bits).
constexpr uint32_t MSG_DH_VALUE_BYTES = 64;

// Connection states.
enum : uint32_t {
    MSG_CONN_KEYING = 1,   // keys being agreed
    MSG_CONN_KEYED = 2,    // RC4 in both directions
};

// The stored Diffie-Hellman parameter block (a fixed data format).
struct MsgDhParams {
    uint32_t format;                          // 1; any other value leaves the keys unagreed
    uint32_t generator;                       // g
    uint8_t prime[MSG_DH_VALUE_BYTES];        // p, least significant byte first
    uint8_t serverPublic[MSG_DH_VALUE_BYTES]; // the server's static Y, least significant byte first
};
static_assert(sizeof(MsgDhParams) == MSG_DH_PARAMS_BYTES);

// An RC4 cipher state: i, j and S.
typedef CptRc4State MsgRc4State;

// Reader over the deciphered bytes of a delivery; bits are taken least
// significant first, so an n-byte value reads as a little-endian integer.
struct MsgBitReader {
    const uint8_t* position;
    const uint8_t* end;
    uint32_t bits;       // bits gathered of an unfinished read
    uint32_t bitCount;
};

// Flush rate limit: at most maximum flushes from a flush list within any
// window of windowMs milliseconds (no limit while windowMs is 0).
struct MsgRateLimiter {
    uint32_t windowMs;
    uint32_t maximum;
    uint32_t* times;     // FIFO of recent flush times, at most maximum kept
    uint32_t count;
};

// Called when the keys are in place (code 0: a nonzero result keeps the
// connection, 0 fails the delivery) or with the server's refusal code.
typedef uint32_t (*MsgConnectCallback)(void* user, uint32_t code);

// One connection. The receive record (recordBytes) follows the structure in
// the same block.
struct CMsgConn {
    ListNode flushLink;            // link in its flush list while it has bytes to flush
    ListNode attachLink;           // link among the connections attached to that list
    MsgFlushList* flushList;       // or null
    ExeSocket* socket;             // or null
    uint32_t protocolId;
    MsgProtocol* protocol;         // one reference held

    // Receive parser: the entry of the message being parsed (null between
    // messages), the index of the current field code, the first field of the
    // repeat group and the entries left, the bytes read of the current field,
    // its byte length and its slot size, the phase of a two-part field, and
    // the last count read (for the array after it).
    const MsgHandlerEntry* parseEntry;
    uint32_t parseField;
    uint32_t repeatFirst;
    uint32_t repeatLeft;
    uint32_t fieldDone;
    uint32_t fieldBytes;
    uint32_t fieldSlot;
    uint32_t fieldPhase;
    uint32_t countValue;
    MsgFieldCode countCode;

    uint32_t receiveEnabled;       // cleared for good when a delivery fails
    uint32_t sendEnabled;
    uint32_t outPosition;          // output position in the receive record
    uint32_t sendPosition;         // write position in the send buffer
    MsgBitReader reader;
    MsgRateLimiter limiter;
    uint32_t state;                // MSG_CONN_KEYING or MSG_CONN_KEYED
    MsgConnectCallback callback;
    uint8_t secret[MSG_SECRET_BYTES];
    MsgRc4State receiveCipher;
    MsgRc4State sendCipher;
    uint8_t handshake[256];        // a handshake message being reassembled
    uint32_t handshakeBytes;
    uint8_t sendBuffer[MSG_SEND_BUFFER_BYTES];
    uint32_t recordBytes;          // size of the receive record
    uint8_t* record;               // the receive record (behind this structure)
};

// A list of connections with bytes to send, run at an interval.
struct MsgFlushList {
    List connections;              // attached connections with bytes to flush, in order
    List attached;                 // every attached connection (detached when the list dies)
    uint32_t lastRun;              // ms, executive clock
    uint32_t intervalMs;
};

// Connections ----------------------------------------------------------------

// Creates a connection for the registered protocol (id, side 0), stores the
// callback and the secret (up to 20 bytes; length 0 takes 20 random bytes)
// and runs the key exchange, sending the client's public value at once when
// there is a socket. Null when the protocol is not registered (nothing sent).
CMsgConn* MsgConnOpen(ExeSocket* socket, uint32_t protocolId, MsgConnectCallback callback, uint32_t paramsSize,
                      const void* params, uint32_t secretLength, const void* secret);
// Drops the protocol reference, destroys the socket when there is one and
// destroySocket is set, clears entry slotIndex of the context's connection
// array when slotIndex is nonzero, leaves the flush list and frees the
// connection (keys wiped).
void MsgConnClose(CMsgConn* connection, uint32_t destroySocket, uint32_t slotIndex);
// Sets the key-agreement secret: up to 20 bytes copied (the rest zero);
// length 0 takes 20 bytes of the random pool.
void MsgConnSetSecret(CMsgConn* connection, uint32_t length, const void* secret);
// Sets TCP_NODELAY to !delay when the connection has a socket.
void MsgConnSetDelay(CMsgConn* connection, uint32_t delay);
// Sets the rate limit of flushes from the flush list (windowMs 0 asserts).
void MsgConnSetRateLimit(CMsgConn* connection, uint32_t windowMs, uint32_t maximum);
// Attaches the connection to a flush list (or none).
void MsgConnSetFlushList(CMsgConn* connection, MsgFlushList* list);
// Flushes the send buffer when it holds bytes.
void MsgFlushPending(CMsgConn* connection);
// Takes one delivery of received bytes: handshake messages until keyed, then
// enciphered messages for the handlers (user is handed to them and to the
// connect callback). 1 when taken, 0 when the connection has failed (the
// caller shuts the socket down); after a failure every delivery returns 0.
uint32_t MsgOnReceive(CMsgConn* connection, const void* bytes, uint32_t length, void* user);
// The stored parameter block; *size (may be null) receives 136.
const void* MsgGetDhParams(uint32_t* size);

// Flush lists ------------------------------------------------------------------

// A new empty list that is due at once.
MsgFlushList* MsgFlushListCreate(uint32_t intervalMs);
// Detaches every connection and frees the list.
void MsgFlushListDestroy(MsgFlushList* list);
// Seconds until the list is due (negative or 0: due); infinity when empty.
float MsgFlushListDelay(const MsgFlushList* list);
// Flushes each connection of the list that has bytes and is not rate
// limited; flushed and empty ones leave the list, limited ones stay.
void MsgFlushListRun(MsgFlushList* list);

// Parts of the connection used by the marshalling and by tests ----------------

// Copies bytes into the send buffer, flushing each time it becomes full.
void MsgWrite(CMsgConn* connection, const void* bytes, uint32_t length);
// Enciphers the buffered bytes, hands them to the socket and empties the
// buffer; the connection must be keyed (asserts).
void MsgFlush(CMsgConn* connection);
// Keys an RC4 state from at most 20 bytes of key material (more asserts):
// zero-padded to 20, mixed, then the standard key schedule.
void MsgRc4Init(MsgRc4State* state, const void* key, uint32_t length);
// out = in XOR the next length keystream bytes (out may be in).
void MsgRc4Crypt(MsgRc4State* state, void* out, const void* in, uint32_t length);
// Records a flush at now.
void MsgRateLimiterRecord(MsgRateLimiter* limiter, uint32_t now);
// Whether the flushes within the window before now reached the maximum.
bool MsgRateLimiterIsLimited(MsgRateLimiter* limiter, uint32_t now);
// Reads bits (8, 16, 24 or 32) into destination (size 1 or 4) masked;
// 0 when the input ran out (the bytes gathered stay for the retry).
uint32_t MsgBitReaderRead(MsgBitReader* reader, uint32_t bits, uint32_t mask, void* destination,
                          uint32_t destinationSize);
// Parses the bytes of the connection's reader; 1 when they are used up
// (possibly mid-message), 0 on an unknown code, a count or length over its
// maximum or a handler's refusal.
uint32_t MsgReceive(CMsgConn* connection, void* user);
