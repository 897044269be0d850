// The executive's TCP client sockets. Every socket is non-blocking; its
// network events arrive as messages on one hidden window, "IoSelectWindow",
// owned by the socket thread "W9xSock", and every notification of a socket
// (connected, connection failed, data, closed, sent) is a call of the
// socket's notify procedure on that thread. Users never block on a socket:
// bytes that cannot be sent at once wait in the socket, in order, and go
// out as the connection takes them.
//
// Every call goes through the executive interface table (slots 18-24 and
// 26) after checking its arguments and making sure the executive runs. The
// socket thread starts with the first connect and is ended by SocketQuit
// (the worker pool's stop calls it).
//
// Life of a socket: pending from SocketConnect until its connect completion
// (code 1 connected, or code 0 failed, after which the socket no longer
// exists), then connected until its closed notification (code 2), then
// closed until the owner calls SocketDestroy.
#pragma once

#include "Base/platform/ExeAddr.h"
#include "Base/platform/ExeIo.h"

#include <cstdint>

// Notification codes of ExeSocketProc.
enum : uint32_t {
    SOCKET_FAILED = 0,      // connection failed; no socket; record: SocketConnectRecord; result ignored
    SOCKET_CONNECTED = 1,   // record: SocketConnectRecord; result 0 shuts the socket down and reports it closed
    SOCKET_CLOSED = 2,      // no record; result ignored; the owner must call SocketDestroy
    SOCKET_DATA = 4,        // record: SocketDataRecord; result 0 shuts the socket down
    SOCKET_SENT = 5,        // a send with notice was handed on; record: SocketDataRecord; result 0 shuts down
};

// The Windows Sockets error of a connection the peer refused (WSAECONNREFUSED).
constexpr uint32_t SOCKET_ERROR_REFUSED = 10061;

// Size of a socket's receive buffer: a callback sees at most this many bytes.
constexpr uint32_t SOCKET_RECEIVE_BYTES = 2920;

// Record of codes 0 and 1.
struct SocketConnectRecord {
    uintptr_t user;          // the user value given to SocketConnect
    uint32_t error;          // 0 for code 1; for code 0 the attempt's Windows Sockets error (the design
                             // leaves 0 here; the file servers' connection tells refusals apart by it)
    uint8_t zeros[24];
    NetAddr peer;            // the peer's address (zero when the connection failed)
    uint32_t firstByte;      // the first byte of the initial data, 0 without
};

// Record of codes 4 and 5.
struct SocketDataRecord {
    uintptr_t user;          // 4: 0; 5: the user value of the send
    uint32_t zero;
    const uint8_t* data;     // 4: the bytes held; 5: the caller's pointer given to the send (not copied)
    uint32_t count;          // 4: bytes held; 5: the send's length
    uint32_t consumed;       // 4: set by the callback: bytes to drop from the front; 5: 0
};

// Starts a connection to address (family 2) with notify as the socket's
// procedure. The socket id goes to *id (it serves only SocketAbortConnect).
// The length bytes of data (may be 0) are sent as soon as the connection is
// up, before anything sent later. Buffer sizes of 0 keep the system's.
// Returns 0 or the Windows Sockets error of connect (normally 10035,
// WSAEWOULDBLOCK); either way the outcome arrives as code 1 or 0. Null id,
// address or notify, or data null with a length, is an assertion. Any thread.
uint32_t SocketConnect(uint32_t* id, const NetAddr* address, ExeSocketProc notify, uintptr_t user,
                       const void* data, uint32_t length, uint32_t sendBufferSize, uint32_t receiveBufferSize);
// Ends pending connection attempts: with an id, that socket's; with id 0,
// those of every socket whose procedure is notify. Each reports code 0 and
// is destroyed on the socket thread; a connected socket is not affected.
void SocketAbortConnect(ExeSocketProc notify, uint32_t id);
// Sends length bytes (copied when they cannot go at once). Returns 1, or 0
// when the socket is closed. Errors are reported later, as code 2. Any thread.
uint32_t SocketSend(ExeSocket* socket, const void* data, uint32_t length);
// SocketSend, and a code-5 notification with user and the caller's pointer
// follows on the socket thread once the bytes were handed on.
uint32_t SocketSendNotify(ExeSocket* socket, const void* data, uint32_t length, uintptr_t user);
// Shuts both directions down (a closed socket: nothing); with notify set
// the closed handling follows on the socket thread.
void SocketShutdown(ExeSocket* socket, uint32_t notify);
// Closes and frees the socket. A socket that is connected and not yet
// closed is an assertion: shut it down and wait for code 2 first.
void SocketDestroy(ExeSocket* socket);
// Sets TCP_NODELAY to !delay (delay 0: small writes go out at once).
void SocketSetDelay(ExeSocket* socket, uint32_t delay);
// Not supported: an assertion "SocketSetNotifyProc".
void SocketSetNotifyProc();
// Ends the socket thread (its window closes; sockets are not touched) and
// waits for it. Does nothing when it does not run. Not on the socket thread.
void SocketQuit();

// Fills the socket slots of the executive interface (the executive's start-up).
void ExeSocketFillInterface(ExeInterface* table);

// Tests: sets the counters, so the next socket gets id lastId + 1 (0
// skipped) and select message 0x8000 | (messageCount & 0x3FFF).
void ExeSocketTestSetCounters(uint32_t lastId, uint32_t messageCount);
// Tests: the socket's id and select message.
uint32_t ExeSocketTestId(const ExeSocket* socket);
uint32_t ExeSocketTestSelectMessage(const ExeSocket* socket);
