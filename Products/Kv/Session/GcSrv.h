// GcSrv: the server records and the main context's handler of the network
// event (event 30, codes 4-9). One record per connected socket, keyed by
// the connection attempt's id, hands every notification to the socket
// callback of its kind: the authentication session for kind 3, the game
// session for kind 0. The sessions see the network only through these
// posted events, so a recorded event file replays all server traffic: in
// playback the records are made without sockets.
#pragma once

#include <cstdint>

struct EvtEvent;
struct ExeSocket;
struct GcConnectedRecord;
class CGcRequest;

// Codes of a kind's socket callback.
enum : uint32_t {
    GC_SOCKET_FAILED = 0,      // the attempt failed for good; data: u32 kind, size 4; socket null
    GC_SOCKET_CONNECTED = 1,   // data: the GcConnectedRecord; result 0 refuses (the socket is shut down)
    GC_SOCKET_CLOSED = 2,      // the socket is gone
    GC_SOCKET_DESTROY = 3,     // the record is being destroyed; the last call for it
    GC_SOCKET_DATA = 4,        // data: the received bytes; result 0 shuts the socket down
};

// A kind's socket callback: (code, socket (null in playback and for code
// 0), size, data, session slot) -> result. The session slot is the
// record's word the callback fills with its session object on code 1 and
// finds there on the later codes.
typedef uint32_t (*GcSrvSocketProc)(uint32_t code, ExeSocket* socket, uint32_t size, const void* data,
                                    void** session);

// The game session's socket callback (kind 0), defined by the game session
// module. Kind 3 goes to GcAuthOnSocket (GcAuth.h).
uint32_t GcGameOnSocketEvent(uint32_t code, ExeSocket* socket, uint32_t size, const void* data, void** session);
// The account request queue's run (defined by the request queue module):
// the request then at the head, or null.
CGcRequest* GcProcessRequests();

// Registers GcSrvOnEvent for event 30 on the current (main) context with
// priority 1.
void GcSrvRegister();
// The event 30 handler: codes 4-9 are dispatched, marked handled and
// followed by GcProcessRequests; other codes are left to other handlers.
void GcSrvOnEvent(const EvtEvent* event, const void* data);
// Makes the record of a connected socket and calls its kind's callback
// with code 1; a refusal shuts the socket down (codes 2 and 3 follow).
void GcSrvOpen(const GcConnectedRecord* record);
// Code 2 to the record's callback, then posts notification 7 for the key
// to the running context. Unknown keys are ignored.
void GcSrvClose(uint32_t key);
// Code 3 to the record's callback, releases its attempt, frees it.
// Unknown keys are ignored.
void GcSrvDestroy(uint32_t key);
// Code 4 with the bytes; a 0 result shuts the socket down. Unknown keys
// are ignored.
void GcSrvOnData(uint32_t key, const void* bytes, uint32_t size);
// Shuts down the socket of every record (with notification).
void GcSrvShutdownAll();
// Code 3, attempt release and free for every record.
void GcSrvDestroyAll();

// Tests: replaces the callbacks of kind 0 and kind 3 (null: the sessions').
void GcSrvTestSetProcs(GcSrvSocketProc game, GcSrvSocketProc auth);
// Tests: the number of records.
uint32_t GcSrvTestCount();
