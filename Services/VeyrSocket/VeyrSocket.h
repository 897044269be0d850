// The socket service: one layer between the platform's TCP sockets and the
// library's connection users.
//
// A CVeyrSocket wraps one platform socket. It hands connection events to a
// user notify (IVeyrSocketNotify) with the connection type attached, lets an
// optional filter (IVeyrSocketFilter, e.g. TLS) sit between the user and the
// wire, and routes connections that arrive on a shared listening port by the
// connection header at the start of their stream to a listener of the
// in-process registry (Services/VeyrSocket/Standalone). The layer owns no
// thread: every notification runs on the platform thread that delivered the
// platform event.
//
// Connection header, at the start of a routed stream (little-endian):
//   short form: byte 0 is the connection type (not 0); the header is 1 byte;
//   long form:  byte 0 is 0, byte 1 the type, bytes 2-3 the header length
//               (at least 12), bytes 4-7 the first qualifier, bytes 8-11 the
//               second qualifier; bytes up to the header length are skipped.
// An accepted socket waits on the no-data list until its first bytes are
// routed; one that sends nothing is disconnected 10 to 12 seconds after it
// was created.
#pragma once

#include "Core/Basics/RefCount.h"
#include "Core/Collections/List.h"
#include "Core/Platform/Common/Address.h"
#include "Core/Platform/Windows/Exe/ExeSocket.h"

#include <atomic>
#include <cstdint>

class IStsTimerNotify;
class IVeyrSocket;

// Forms of a listener registration (how a connection identified itself).
enum : uint32_t {
    VEYR_FORM_NONE = 0,            // no valid connection header
    VEYR_FORM_SHORT_HEADER = 1,    // one type byte
    VEYR_FORM_LONG_HEADER = 2,     // the 12-byte (or longer) header
    VEYR_FORM_CONNECT_REQUEST = 3, // a parsed connect request
};

// The shortest long-form connection header.
constexpr uint32_t VEYR_LONG_HEADER_BYTES = 12;
// An accepted socket that sends nothing is disconnected this long after its creation.
constexpr uint32_t VEYR_NO_DATA_TIMEOUT_MS = 10000;
// The no-data timer never asks to run again sooner than this.
constexpr int32_t VEYR_NO_DATA_MIN_INTERVAL_MS = 2000;

// What OnConnect and OnConnectFailed learn of an outgoing connection.
struct VeyrConnectInfo {
    NetAddress remote;   // as reported by the platform socket
    NetAddress local;
    uint32_t type;       // the connection type (the socket's type byte)
};

// What OnAccept learns of a routed incoming connection.
struct VeyrAcceptInfo {
    NetAddress addresses[2];   // {remote, local} of the accepted connection
    uint32_t qualifier1;
    uint32_t qualifier2;
    int32_t port;              // the socket's port word (0 here), or a connect request's port
    uint32_t type;             // the connection type
    uint32_t bytes;            // received bytes that follow the connection header
    uint8_t* data;
    uint32_t* consumed;        // 0 on entry; the listener stores how many of the bytes it used
};

// A parsed connection header.
struct VeyrConnectionHeader {
    uint32_t form;      // VEYR_FORM_SHORT_HEADER, VEYR_FORM_LONG_HEADER or VEYR_FORM_NONE
    uint32_t type;
    uint32_t length;    // bytes of the header; 0 with VEYR_FORM_NONE
    uint32_t qualifier1;
    uint32_t qualifier2;
};

// The user of a connection; implemented by socket managers and listeners.
class IVeyrSocketNotify {
public:
    // An outgoing connection is established. False ends it.
    virtual bool OnConnect(IVeyrSocket* socket, const VeyrConnectInfo* info) = 0;
    // The outgoing connection failed; the socket is gone.
    virtual void OnConnectFailed(const VeyrConnectInfo* info) = 0;
    // An incoming connection was routed to this listener, which gives the
    // socket its own notify with SetNotify. False ends it.
    virtual bool OnAccept(IVeyrSocket* socket, const VeyrAcceptInfo* info) = 0;
    // A listener registration of this notify has ended.
    virtual void OnListenStopped() = 0;
    // The connection is closed; the last call for this socket.
    virtual void OnDisconnect(IVeyrSocket* socket) = 0;
    // Received bytes: *consumed (0 on entry) gets the number used; unused
    // bytes are offered again with the next call. False ends the connection.
    virtual bool OnData(IVeyrSocket* socket, uint32_t bytes, uint8_t* data, uint32_t* consumed) = 0;
    virtual ~IVeyrSocketNotify() = default;
};

// A filter between a connection's user and the wire (TLS, enciphering).
class IVeyrSocketFilter : public IRefCount {
public:
    // Binds the filter to socket, its current notify and the platform socket beneath.
    virtual void Attach(IVeyrSocket* socket, IVeyrSocketNotify* notify, ISocket* platformSocket) = 0;
    // Outgoing user data: transforms it and writes the result to platformSocket.
    virtual bool Send(ISocket* platformSocket, uint32_t count, const SocketBuffer* buffers) = 0;
    // Incoming wire bytes: hands the plain bytes to notify's OnData itself;
    // *consumed as for IVeyrSocketNotify::OnData. False ends the connection.
    virtual bool OnData(IVeyrSocketNotify* notify, IVeyrSocket* socket, uint32_t bytes, uint8_t* data,
                        uint32_t* consumed) = 0;
    // The connection closed: calls notify's OnDisconnect with socket, then
    // drops the reference the socket held on the filter.
    virtual void OnDisconnect(IVeyrSocketNotify* notify, IVeyrSocket* socket) = 0;
};

// A connection of the socket service. The ISocket operations assert
// "m_socket": they must not be called before OnConnect or OnAccept.
class IVeyrSocket : public ISocket {
public:
    // Sets the notify (asserts "notify"); no reference is held.
    virtual void SetNotify(IVeyrSocketNotify* notify) = 0;
    // Attaches filter (asserts "filter"), taking over the caller's reference;
    // the filter attached before is released. The filter is attached with
    // the current notify.
    virtual void SetFilter(IVeyrSocketFilter* filter) = 0;
};

namespace VeyrSocket {

class CVeyrSocket final : public IVeyrSocket, public ISocketNotify {
public:
    // An outgoing connection's socket: notify set, no platform socket yet.
    // Count 1, the platform's reference.
    static CVeyrSocket* Create(IVeyrSocketNotify* notify, uint32_t type);
    // An accepted connection's socket: no notify, one reference on socket,
    // addresses = {remote, local}; not yet on the no-data list. Count 1.
    static CVeyrSocket* CreateAccepted(ISocket* socket, const NetAddress* addresses);

    // IRefCount. Release asserts "m_refCount.count"; the last one unlinks
    // the socket from the no-data list and releases the platform socket
    // (never the filter, which drops its reference in its OnDisconnect).
    uint32_t Release() override;
    uint32_t AddRef() override;
    uint32_t GetRefCount() const override;

    // ISocket, forwarded to the platform socket (through the filter for Send).
    void Disconnect() override;   // also asserts "!m_noDataLink.IsLinked()"
    void SetNoDelay(bool nagle) override;
    bool Send(uint32_t count, const SocketBuffer* buffers) override;
    bool Send(uint32_t bytes, const void* data) override;
    bool SendWithNotify(ISocketSendNotify* notify, uint32_t bytes, const void* data) override;   // asserts "!m_filter"
    bool Duplicate(TFArray<uint8_t>* info, uint32_t processId) override;
    void Close() override;
    void Reserved1() override {}
    void Reserved2() override {}

    // IVeyrSocket.
    void SetNotify(IVeyrSocketNotify* notify) override;
    void SetFilter(IVeyrSocketFilter* filter) override;

    // ISocketNotify: the platform socket's events.
    bool OnConnect(ISocket* socket, const NetAddress* addresses) override;
    void OnConnectFailed(const NetAddress* addresses) override;
    void OnDisconnect(ISocket* socket) override;
    bool OnRead(ISocket* socket, uint32_t bytes, uint8_t* data, uint32_t* processed) override;

    IVeyrSocketNotify* GetNotify() const { return m_notify; }   // null until set or routed
    IVeyrSocketFilter* GetFilter() const { return m_filter; }   // null when none is attached
    uint32_t GetType() const { return m_type; }                  // the connection type (outgoing)
    uint32_t GetCreateTime() const { return m_createTime; }      // millisecond clock at creation
    // The offset of the no-data link, for the no-data list.
    static size_t NoDataLinkOffset();

private:
    CVeyrSocket();
    ~CVeyrSocket() override;

    // Hands received bytes to the filter, or else to the notify.
    bool DeliverData(uint32_t bytes, uint8_t* data, uint32_t* consumed);
    // Routes an accepted socket by the connection header at the start of data.
    bool Route(uint32_t bytes, uint8_t* data, uint32_t* processed);
    VeyrConnectInfo MakeConnectInfo(const NetAddress* addresses) const;

    std::atomic<uint32_t> m_refCount{1};
    TLink m_noDataLink;            // in the no-data list while an accepted socket waits for its first bytes
    ISocket* m_socket = nullptr;   // one reference held
    int32_t m_port = 0;            // never set here
    NetAddress m_addresses[2] = {};
    uint32_t m_createTime;
    IVeyrSocketNotify* m_notify = nullptr;   // no reference held
    uint32_t m_type = 0;
    IVeyrSocketFilter* m_filter = nullptr;   // one reference held
};

} // namespace VeyrSocket

// The connection type of initial data: its first byte; its second byte when
// the first is 0 and more than 11 bytes are given; 0 without data.
uint32_t VeyrSocketConnectionType(uint32_t bytes, const void* data);
// Parses the connection header at the start of data. Short form when byte 0
// is not 0; long form only with at least 12 bytes and a length field from 12
// to bytes; otherwise form VEYR_FORM_NONE and length 0. Pure.
VeyrConnectionHeader VeyrSocketParseHeader(uint32_t bytes, const uint8_t* data);

// Connects to remote for notify through the platform's SocketConnect, which
// gets the connect id, the addresses, the initial data, timeoutMs (0: the
// platform's default), localPort (0: any) and the buffer sizes unchanged.
// The initial data are sent first; the connection type comes from them. The
// outcome arrives through notify's OnConnect or OnConnectFailed.
void VeyrSocketConnect(uint32_t* connectId, const NetAddress& remote, IVeyrSocketNotify* notify,
                       uint32_t initialBytes, const void* initialData, const NetAddress* localAddress,
                       uint32_t timeoutMs, uint16_t localPort, uint32_t sendBufferBytes, uint32_t recvBufferBytes);
// Registers notify as a listener for (form, type, qualifiers); a qualifier
// of 0 accepts any value, type 0 any type without a registration of its own.
// name may be null. Never fails; duplicates are not checked.
void VeyrSocketListen(uint32_t form, uint32_t type, IVeyrSocketNotify* notify, uint32_t qualifier1,
                      uint32_t qualifier2, const char16_t* name);
// Removes the first registration of notify with exactly this key and name
// (compared case-sensitively, null = empty). Nothing when there is none.
void VeyrSocketStopListen(IVeyrSocketNotify* notify, uint32_t form, uint32_t type, uint32_t qualifier1,
                          uint32_t qualifier2, const char16_t* name);
// Hands socket to the listener for form and info's type and qualifiers
// (falling back to type 0): *result gets what its OnAccept returns. False
// with *result false when no listener is registered.
bool VeyrSocketRouteAccepted(bool* result, IVeyrSocket* socket, uint32_t form, const VeyrAcceptInfo* info);

// For a listening side that routes its accepted connections: makes the
// socket service's socket for a platform socket just accepted (addresses =
// {remote, local}), links it on the no-data list and arms the no-data
// timer. Returns it as the accepted socket's ISocketNotify; the platform
// holds its one reference.
ISocketNotify* VeyrSocketAccept(ISocket* socket, const NetAddress* addresses);

// Diagnostics and tests: the no-data timer and the sockets on the no-data list.
IStsTimerNotify* VeyrSocketNoDataTimer();
uint32_t VeyrSocketNoDataCount();
