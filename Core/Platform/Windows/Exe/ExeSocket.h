// TCP connections and listening sockets on the Socket completion-port pool.
//
// A socket connects with ConnectEx (optionally sending initial data), reads
// into a fixed 1460-byte buffer whose bytes it hands to its ISocketNotify,
// and writes either caller-owned buffers (SendWithNotify) or data it copies
// into send buffers, one write in flight at a time and in issue order. One
// thread, "SocketListen", waits on every listening socket, accepts new
// connections and aborts connects whose time-out has passed. Every connect
// ends in OnConnect or OnConnectFailed; every connection that was up ends in
// OnDisconnect once no I/O is left.
#pragma once

#include "Core/Basics/RefCount.h"
#include "Core/Platform/Common/Address.h"
#include "Host/HostTcp.h"

#include <cstdint>

template <class T>
class TFArray;

// Socket and listener flags.
enum : uint32_t {
    FLAG_ENABLE_DUP = 0x1,   // the socket may be duplicated (its completions come through events)
};

// Bytes of a socket's receive buffer.
constexpr uint32_t SOCKET_BUFFER_BYTES = 1460;
// Bytes of the protocol information that describes a duplicated socket.
constexpr uint32_t SOCKET_PROTOCOL_INFO_BYTES = 372;
// The connect time-out used when 0 is given, in milliseconds.
constexpr uint32_t SOCKET_CONNECT_TIMEOUT_MS = 10000;

class ISocket;

// One buffer of the buffer-list Send.
struct SocketBuffer {
    uint32_t bytes;
    const void* data;
};

// The user of a connection. Called on Socket pool threads (OnConnectFailed
// may also come from the thread that started the connect).
class ISocketNotify {
public:
    // The connection is up; addresses = {remote, local}. True to start reading.
    virtual bool OnConnect(ISocket* socket, const NetAddress* addresses) = 0;
    // The connect failed, timed out or was cancelled; addresses = {target, local}.
    virtual void OnConnectFailed(const NetAddress* addresses) = 0;
    // The connection is gone and no I/O is left; the last call on this notify.
    virtual void OnDisconnect(ISocket* socket) = 0;
    // bytes are available at data: sets *processed to the length of the
    // prefix consumed (the rest comes again with the next bytes). True to
    // keep reading.
    virtual bool OnRead(ISocket* socket, uint32_t bytes, uint8_t* data, uint32_t* processed) = 0;
    virtual ~ISocketNotify() = default;
};

// The user of a listener.
class ISocketAcceptNotify {
public:
    // A new connection (addresses = {remote, local}): its notify, or null to refuse it.
    virtual ISocketNotify* OnAccept(ISocket* socket, const NetAddress* addresses) = 0;
    // Called once, on the "SocketListen" thread, when the listener has been closed.
    virtual void OnListenerClosed() = 0;

protected:
    ~ISocketAcceptNotify() = default;
};

// The completion of a SendWithNotify.
class ISocketSendNotify {
public:
    // The write of data (bytes long) has ended, successfully or not. False aborts the socket.
    virtual bool OnSendDone(ISocket* socket, bool success, uint32_t bytes, const void* data) = 0;

protected:
    ~ISocketSendNotify() = default;
};

// A connection. Every call may come from any thread.
class ISocket : public IRefCount {
public:
    // Abortive close: the peer sees a reset; pending I/O ends.
    virtual void Disconnect() = 0;
    // nagle 1 keeps the Nagle delay, 0 switches it off (TCP_NODELAY).
    virtual void SetNoDelay(bool nagle) = 0;
    // Sends the buffers in order (copied when they cannot go out at once).
    // False when the socket is closed or was aborted on the way.
    virtual bool Send(uint32_t count, const SocketBuffer* buffers) = 0;
    // Send of one buffer; asserts "bytes" for 0 bytes.
    virtual bool Send(uint32_t bytes, const void* data) = 0;
    // Writes a caller-owned buffer (valid until OnSendDone) after every
    // earlier send; asserts "dataBytes" for 0 bytes. False when closed.
    virtual bool SendWithNotify(ISocketSendNotify* notify, uint32_t bytes, const void* data) = 0;
    // Fills *info with the description of the socket for another process
    // (asserts "m_flags & FLAG_ENABLE_DUP"); empties it and returns false on
    // failure. Either way no further read is issued on this socket.
    virtual bool Duplicate(TFArray<uint8_t>* info, uint32_t processId) = 0;
    // Graceful close; pending I/O ends.
    virtual void Close() = 0;
    virtual void Reserved1() = 0;   // does nothing
    virtual void Reserved2() = 0;   // does nothing
};

// A listening socket.
class IListener : public IRefCount {
public:
    // Sets the listening socket's send and receive buffer sizes (0 keeps one).
    virtual void SetBufferSizes(uint32_t sendBytes, uint32_t recvBytes) = 0;
    // Closes the listener; on return no further accept happens. Asserts
    // "!m_closed" when already closed. Never on the "SocketListen" thread.
    virtual void Close() = 0;
    // Adopts a socket duplicated from another process (asserts that infoBytes
    // is SOCKET_PROTOCOL_INFO_BYTES); the initial data are handled as the
    // first bytes read. 1 on success, 0 when the socket cannot be adopted.
    virtual int AcceptDuplicated(uint32_t infoBytes, const void* info, uint32_t initialBytes,
                                 const void* initialData) = 0;
    // The listening port.
    virtual uint16_t GetPort() = 0;
};

// Connects to target (starting the platform if needed). *connectId receives
// the connect's id (never 0). The initial data (may be none) are sent as
// soon as the connection is up, before anything else. timeoutMs 0 means
// SOCKET_CONNECT_TIMEOUT_MS. localAddress (may be null) and localPort choose
// the local end; buffer sizes of 0 keep the system's. The outcome always
// arrives through notify's OnConnect or OnConnectFailed.
void SocketConnect(uint32_t* connectId, const NetAddress& target, ISocketNotify* notify, uint32_t initialBytes,
                   const void* initialData, uint32_t timeoutMs, const NetAddress* localAddress, uint16_t localPort,
                   uint32_t sendBufferBytes, uint32_t recvBufferBytes, uint32_t flags);
// Aborts the pending connect with that id, which then ends in
// OnConnectFailed; does nothing when it is no longer pending.
void SocketCancelConnect(uint32_t connectId);
// Opens a listener on port (0: the system chooses; GetPort tells) at
// localAddress (null or empty: every address, IPv4 and IPv6). Returns true
// with *listener holding one reference, or false with *listener null.
bool ListenerCreate(uint16_t port, ISocketAcceptNotify* notify, IListener** listener, uint32_t sendBufferBytes,
                    uint32_t recvBufferBytes, const NetAddress* localAddress, uint32_t flags);
// Sets SO_SNDBUF and SO_RCVBUF of a socket, each only when not 0.
void SocketSetBufferSizes(uint32_t sendBytes, uint32_t recvBytes, HHostTcp socket);

// Tests: the number of passes the "SocketListen" thread has completed.
uint32_t SocketListenPasses();
