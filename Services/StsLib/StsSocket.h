// Socket managers and their sockets: the managed connections of one protocol.
//
// A CStsSocketManager keeps one CStsSocket per server address it is given
// (or, in single-connection mode, one socket that moves through the list in
// a random order). A socket connects through the socket service, reconnects
// at least 5 seconds after its previous attempt when its connection fails
// or closes, ticks its notify every keep-alive interval while connected and,
// on a listening manager, drops connections that stay idle. The user of a
// socket supplies an IStsSocketNotify, called without the manager lock.
//
// One recursive lock per manager guards the manager and all its sockets.
// The process-wide list of managers has its own lock, taken before a
// manager's. Notify calls, enumeration callbacks and the destruction of a
// notify happen outside the manager lock; sends, disconnects and duplicates
// inside it. Timers run on the timer system of StsTimer.h, which must run.
#pragma once

#include "Core/Platform/Common/Address.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Services/StsLib/StsTimer.h"
#include "Services/VeyrSocket/VeyrSocket.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// An address with the selector words of the peer it names: product type,
// application index, deployment and epoch (0: unspecified).
struct StsAddressEntry {
    NetAddress address;
    uint32_t productType;
    uint32_t appIndex;
    uint32_t deployment;
    uint32_t epoch;
};
static_assert(sizeof(StsAddressEntry) == 44);

// Equal when the address, its port and all four words are equal.
bool StsAddressEntryEqual(const StsAddressEntry& a, const StsAddressEntry& b);
// Sort order (to find duplicates): the address (AddressCompare), its port,
// then words one to three by signed difference, then word four. <0, 0 or >0.
int StsAddressEntryCompare(const StsAddressEntry& a, const StsAddressEntry& b);

// Option bits of a manager (SetFlags).
enum : uint32_t {
    STS_SOCKET_DISABLE_TRANS_TIMEOUT = 1,
    STS_SOCKET_DISABLE_IDLE_DISCONNECT = 2,
    STS_SOCKET_DISABLE_TRANS_TIMEOUT_LOGGING = 4,
};

// Manager flags fixed at construction.
enum : uint32_t {
    STS_MGR_FLAG_SINGLE_CONNECTION = 0x1,   // one socket that moves through the address list
    STS_MGR_FLAG_MESSAGE = 0x400,           // read by the message connections
};

// Manager states.
enum : uint32_t {
    STS_MGR_STATE_RUNNING = 0,
    STS_MGR_STATE_STOPPING = 1,   // a listening manager waits for its listener's end
    STS_MGR_STATE_STOPPED = 2,
};

// Flags of SetAddresses / SetNetAddresses.
enum : uint32_t {
    STS_ADDRESSES_ONLY_ADD = 0x1,   // keep the sockets of addresses missing from the list
};

// Socket states reported by GetInfo (tested in this order).
enum : uint32_t {
    STS_SOCKET_STATE_CLOSED = 0,
    STS_SOCKET_STATE_DEACTIVATED = 1,
    STS_SOCKET_STATE_WAITING_CONTINUE = 2,
    STS_SOCKET_STATE_CONNECTED = 3,
    STS_SOCKET_STATE_NOT_CONNECTED = 4,
};

// Defaults and limits of the manager's times, in milliseconds.
constexpr uint32_t STS_SOCKET_DEFAULT_TIMEOUT_MS = 60000;
constexpr uint32_t STS_SOCKET_DEFAULT_INTERVAL_MS = 30000;
constexpr uint32_t STS_SOCKET_RECONNECT_PAUSE_MS = 5000;
constexpr uint32_t STS_SOCKET_LONG_CONNECTION_MS = 10000;
// Wide characters kept of a manager's name (terminator not counted).
constexpr uint32_t STS_SOCKET_MANAGER_NAME_CHARS = 63;

class CStsSocket;
class CStsSocketManager;
class IStsSocketNotify;

// Received bytes handed to IStsSocketNotify::OnData.
struct StsSocketData {
    uint32_t bytes;
    uint8_t* data;
    uint32_t* consumed;   // 0 on entry; the notify stores how many bytes it used
};

// What IStsSocketNotify::OnAccepted learns of an accepted connection.
struct StsSocketAcceptInfo {
    uint32_t bytes;       // bytes that came with the connection
    uint8_t* data;
    uint32_t* consumed;
    NetAddress remote;
    NetAddress local;
    uint32_t type;
    uint32_t qualifier1;
    uint32_t qualifier2;
};

// What IStsSocket::GetInfo reports.
struct StsSocketInfo {
    const char16_t* managerName;   // valid while the manager lives
    bool listening;
    uint32_t state;          // STS_SOCKET_STATE_*
    uint32_t lastActivity;   // millisecond tick; bit 0: data arrived on the current connection
    uint64_t connectTime;    // system file time of the current connection's start
};

// A managed connection, as its user sees it. Every call may come from any thread.
class IStsSocket : public IRefCount {
public:
    // Deleting destructor (slot after the count operations).
    virtual void Destroy() = 0;
    // Cancels the pending connect and aborts the connection; it reconnects later.
    virtual void Disconnect() = 0;
    // Takes the connected socket out of the connected list (no keep-alive, no
    // sends) and lets the manager move on (QueryReconnect).
    virtual void Suspend() = 0;
    // The connection's Duplicate; false without a connection.
    virtual bool Duplicate(TFArray<uint8_t>* info, uint32_t processId) = 0;
    // Cancels the pending connect and closes the connection gracefully.
    virtual void Shutdown() = 0;
    // Attaches a filter to the connection (takes over the reference); nothing without one.
    virtual void SetFilter(IVeyrSocketFilter* filter) = 0;
    // Sends on the connection (asserts "!m_suspended"); nothing without one.
    virtual void SendBuffers(uint32_t count, const SocketBuffer* buffers) = 0;
    // SendBuffers with one buffer.
    virtual void Send(uint32_t bytes, const void* data) = 0;
    // Starts the connect attempt asked for by OnConnectNeeded (asserts
    // "m_needContinue"); data (its first byte the connection type) is sent first.
    virtual void Continue(uint32_t bytes, const void* data) = 0;
    // The socket's address entry (GetAddress forwards to Address).
    virtual void GetAddress(StsAddressEntry* out) = 0;
    virtual const StsAddressEntry& Address() = 0;
    // Makes no further attempts; the socket finishes once its connection is gone.
    virtual void Close() = 0;
    // Whether transactions wait on the socket (false here; message connections override).
    virtual bool HasTransactions() = 0;
    // Fills *info.
    virtual void GetInfo(StsSocketInfo* info) = 0;
    // Applies port settings: a changed nagling at once on a live connection,
    // the buffer sizes from the next connect.
    virtual void ApplyPortSettings(uint32_t sendBytes, uint32_t recvBytes, uint32_t nagling) = 0;
};

// The user of a socket. Called without the manager lock. Only OnData is
// required; the others do nothing by default.
class IStsSocketNotify {
public:
    // Received bytes; false ends the connection.
    virtual bool OnData(const StsSocketData* data) = 0;
    // The connection is gone.
    virtual void OnDisconnected() {}
    // The socket is finished: deletes the notify, which releases what it holds of the socket.
    virtual void Destroy() = 0;
    // An accepted connection; false refuses it.
    virtual bool OnAccepted(const StsSocketAcceptInfo* info) { (void)info; return true; }
    // The outgoing connection is up.
    virtual void OnConnected() {}
    // A connect attempt failed.
    virtual void OnConnectFailed() {}
    // The keep-alive tick of a connected, not suspended socket.
    virtual void OnKeepAlive() {}
    // A connect attempt is due: the notify must call the socket's Continue before it returns.
    virtual void OnConnectNeeded() {}
    virtual ~IStsSocketNotify() = default;
};

// The callback of EnumSockets / StsSocketEnumAll.
class IStsSocketEnum {
public:
    // One socket (a reference is held during the call). No manager lock held.
    virtual void OnSocket(const StsAddressEntry* address, IStsSocketNotify* notify, IStsSocket* socket) = 0;

protected:
    ~IStsSocketEnum() = default;
};

// Makes the notify of a new socket of a manager.
class IStsSocketFactory {
public:
    // The notify for socket. The notify takes over the socket's first
    // reference and releases it when it is destroyed (its Destroy).
    virtual IStsSocketNotify* CreateNotify(IStsSocket* socket) = 0;

protected:
    ~IStsSocketFactory() = default;
};

// The accept method of a listening manager.
class IStsAcceptMethod {
public:
    // An incoming connection: false refuses it.
    virtual bool Accept(const VeyrAcceptInfo* info) = 0;
    // An accepted socket with this address was destroyed.
    virtual void Released(const StsAddressEntry* address) = 0;

protected:
    ~IStsAcceptMethod() = default;
};

// A manager of connections, as its users see it.
class IStsSocketManager {
public:
    // Stops the manager: closes its sockets (and ends listening).
    virtual void Stop() = 0;
    // True once stopped and no socket is left; fatal report "!QueryRunning()" while running.
    virtual bool QueryStopped() = 0;
    // Destroys the manager (requires it stopped, with no socket).
    virtual void Delete() = 0;
    // Stores the option bits (STS_SOCKET_DISABLE_*).
    virtual void SetFlags(uint32_t bits) = 0;
    // Idle time-out of accepted connections; requires "timeoutMs > 10 * 1000".
    virtual void SetTimeout(uint32_t timeoutMs) = 0;
    // Keep-alive tick of outgoing connections; requires "intervalMs > 10 * 1000".
    virtual void SetInterval(uint32_t intervalMs) = 0;
    // Replaces the address list (deduplicated, shuffled) and connects to it
    // (single-connection mode: to its first entry). flags: STS_ADDRESSES_*.
    virtual void SetAddresses(uint32_t count, const StsAddressEntry* entries, uint32_t flags) = 0;
    // SetAddresses with entries of zero selector words.
    virtual void SetNetAddresses(uint32_t count, const NetAddress* addresses, uint32_t flags) = 0;
    // The first connected socket sends the buffers; nothing when none is connected.
    virtual void SendAnyBuffers(uint32_t count, const SocketBuffer* buffers) = 0;
    virtual void SendAny(uint32_t bytes, const void* data) = 0;
    // Every connected socket sends the buffers.
    virtual void SendAllBuffers(uint32_t count, const SocketBuffer* buffers) = 0;
    virtual void SendAll(uint32_t bytes, const void* data) = 0;
    // Calls callback for up to maximum sockets (0: all): the connected ones
    // when connectedOnly or listening, else every socket. Returns the number.
    virtual uint32_t EnumSockets(IStsSocketEnum* callback, bool connectedOnly, uint32_t maximum) = 0;
    // Every connected socket cancels its pending connect and disconnects.
    virtual void DisconnectAll() = 0;
    // Whether requests wait for a connection of this manager (queued
    // messages, waiting transactions). The address monitors keep looking a
    // name up while this holds. False here; message connections override.
    virtual bool QueryRequestsWaiting() = 0;
    virtual ~IStsSocketManager() = default;
};

class CStsSocketConfigMonitorInternal;

// The base manager (the message connections derive from it).
class CStsSocketManager : public IVeyrSocketNotify, public IStsSocketManager {
public:
    // name: the protocol name (up to 63 characters kept); factory may be null
    // when a subclass creates its sockets itself; managerFlags: STS_MGR_FLAG_*.
    CStsSocketManager(const char16_t* name, IStsSocketFactory* factory, uint32_t managerFlags);
    // Requires "!QueryRunning()", "m_state == STS_MGR_STATE_STOPPED" and no socket left.
    ~CStsSocketManager() override;
    CStsSocketManager(const CStsSocketManager&) = delete;
    CStsSocketManager& operator=(const CStsSocketManager&) = delete;

    // IStsSocketManager.
    void Stop() override;
    bool QueryStopped() override;
    void Delete() override;
    void SetFlags(uint32_t bits) override;
    void SetTimeout(uint32_t timeoutMs) override;
    void SetInterval(uint32_t intervalMs) override;
    void SetAddresses(uint32_t count, const StsAddressEntry* entries, uint32_t flags) override;
    void SetNetAddresses(uint32_t count, const NetAddress* addresses, uint32_t flags) override;
    void SendAnyBuffers(uint32_t count, const SocketBuffer* buffers) override;
    void SendAny(uint32_t bytes, const void* data) override;
    void SendAllBuffers(uint32_t count, const SocketBuffer* buffers) override;
    void SendAll(uint32_t bytes, const void* data) override;
    uint32_t EnumSockets(IStsSocketEnum* callback, bool connectedOnly, uint32_t maximum) override;
    void DisconnectAll() override;
    bool QueryRequestsWaiting() override { return false; }

    // IVeyrSocketNotify of the manager itself (listening).
    bool OnConnect(IVeyrSocket* socket, const VeyrConnectInfo* info) override;
    void OnConnectFailed(const VeyrConnectInfo* info) override;
    bool OnAccept(IVeyrSocket* socket, const VeyrAcceptInfo* info) override;
    void OnListenStopped() override;
    void OnDisconnect(IVeyrSocket* socket) override;
    bool OnData(IVeyrSocket* socket, uint32_t bytes, uint8_t* data, uint32_t* consumed) override;

    // Makes the socket for entry (connection: an accepted one, else null)
    // and its notify (the factory's). Called under the lock.
    virtual CStsSocket* CreateSocket(const StsAddressEntry& entry, IVeyrSocket* connection);
    // Registers / removes the listener with the stored parameters.
    virtual void StartListen();
    virtual void StopListen();
    // A socket lost or failed its connection: true to reconnect it, false
    // when the manager moved on to the next address. Called under the lock.
    virtual bool QueryReconnect(CStsSocket* socket, bool keepSame);

    // Starts listening (requires "StsAppWithListeners()", "acceptMethod" and
    // "QueryRunning()"); a second qualifier of -2 means the program number.
    void Listen(IStsAcceptMethod* acceptMethod, uint32_t type, uint32_t qualifier1, int32_t qualifier2,
                const char16_t* name);
    // The listen parameters; the result is whether the manager listens.
    bool QueryListen(IStsAcceptMethod** acceptMethod, uint32_t* type, int32_t* qualifier2, uint32_t* qualifier1,
                     const char16_t** name);
    // Gives socket a new entry of the same address (ChangeAddress rules).
    bool ChangeAddress(CStsSocket* socket, const StsAddressEntry& entry);

    bool QueryRunning() const { return m_state == STS_MGR_STATE_RUNNING; }
    bool QueryListening() const { return m_acceptMethod != nullptr; }
    const char16_t* GetName() const { return m_name; }
    uint32_t GetManagerFlags() const { return m_managerFlags; }
    uint32_t GetOptionBits() const { return m_optionBits; }
    uint32_t GetTimeout() const { return m_timeoutMs; }
    uint32_t GetInterval() const { return m_intervalMs; }
    // Tests and diagnostics: sockets in the manager, connected sockets, the address list.
    uint32_t SocketCount();
    uint32_t ConnectedCount();
    std::vector<StsAddressEntry> AddressList();

    // The manager lock (recursive).
    void Lock() { SyncLockEnter(&m_lock); }
    void Unlock() { SyncLockLeave(&m_lock); }

protected:
    friend class CStsSocket;
    friend class CStsSocketConfigMonitorInternal;

    // Under the lock: connects to the entries (see SetAddresses); a new
    // socket's first attempt waits for the pause after lastAttemptSeed (0: none).
    void ConnectList(uint32_t count, const StsAddressEntry* entries, uint32_t flags, uint32_t lastAttemptSeed);
    // Under the lock: takes a socket made by CreateSocket into the manager.
    void InsertSocket(CStsSocket* socket);
    void RemoveSocket(CStsSocket* socket);
    void LinkConnected(CStsSocket* socket);
    void UnlinkConnected(CStsSocket* socket);

    IStsSocketFactory* m_factory;
    IStsAcceptMethod* m_acceptMethod = nullptr;
    uint32_t m_state = STS_MGR_STATE_RUNNING;
    uint32_t m_optionBits = 0;
    uint32_t m_timeoutMs = STS_SOCKET_DEFAULT_TIMEOUT_MS;
    uint32_t m_intervalMs = STS_SOCKET_DEFAULT_INTERVAL_MS;
    uint32_t m_listenType = 0;
    uint32_t m_listenQualifier1 = 0;
    int32_t m_listenQualifier2Requested = 0;
    uint32_t m_listenQualifier2 = 0;
    std::u16string m_listenName;
    char16_t m_name[STS_SOCKET_MANAGER_NAME_CHARS + 1] = {};
    uint32_t m_managerFlags;
    CStsSocketConfigMonitorInternal* m_configMonitor = nullptr;
    std::vector<CStsSocket*> m_sockets;            // every socket, in creation order
    std::vector<CStsSocket*> m_socketsConnected;   // connected, not suspended, in connect order
    std::vector<StsAddressEntry> m_addresses;      // deduplicated and shuffled
    SyncLock m_lock;
};

// The base socket (the message connections derive from it).
class CStsSocket : public IStsSocket, public IVeyrSocketNotify, public IStsTimerNotify {
public:
    // A socket of manager for entry; connection: an accepted connection
    // (one reference taken), else null. Count 1.
    CStsSocket(CStsSocketManager* manager, const StsAddressEntry& entry, IVeyrSocket* connection);

    // IRefCount; Release asserts "m_refCount.count" and destroys at zero.
    uint32_t Release() override;
    uint32_t AddRef() override;
    uint32_t GetRefCount() const override;

    // IStsSocket.
    void Destroy() override { delete this; }
    void Disconnect() override;
    void Suspend() override;
    bool Duplicate(TFArray<uint8_t>* info, uint32_t processId) override;
    void Shutdown() override;
    void SetFilter(IVeyrSocketFilter* filter) override;
    void SendBuffers(uint32_t count, const SocketBuffer* buffers) override;
    void Send(uint32_t bytes, const void* data) override;
    void Continue(uint32_t bytes, const void* data) override;
    void GetAddress(StsAddressEntry* out) override { *out = Address(); }
    const StsAddressEntry& Address() override { return m_address; }
    void Close() override;
    bool HasTransactions() override { return false; }
    void GetInfo(StsSocketInfo* info) override;
    void ApplyPortSettings(uint32_t sendBytes, uint32_t recvBytes, uint32_t nagling) override;

    // IVeyrSocketNotify: the connection's events.
    bool OnConnect(IVeyrSocket* socket, const VeyrConnectInfo* info) override;
    void OnConnectFailed(const VeyrConnectInfo* info) override;
    bool OnAccept(IVeyrSocket* socket, const VeyrAcceptInfo* info) override;
    void OnListenStopped() override {}
    void OnDisconnect(IVeyrSocket* socket) override;
    bool OnData(IVeyrSocket* socket, uint32_t bytes, uint8_t* data, uint32_t* consumed) override;

    // IStsTimerNotify: connect attempts, keep-alive ticks, idle time-out, finishing.
    int32_t OnTimer() override;

    // The notify (null once finished). Set by the manager at creation.
    IStsSocketNotify* GetNotify() const { return m_notify; }
    void SetNotify(IStsSocketNotify* notify) { m_notify = notify; }
    CStsSocketManager* GetManager() const { return m_manager; }
    bool IsClosed() const { return m_closed != 0; }
    bool IsDeactivated() const { return m_deactivated != 0; }
    uint32_t GetLastAttempt() const { return m_lastAttempt; }

protected:
    friend class CStsSocketManager;
    // Removes the socket from its manager and stops its timer.
    ~CStsSocket() override;

    // Under the lock, after a failed attempt or a lost connection.
    void Reschedule();
    // Under the lock: Close's work.
    void CloseLocked();
    // Under the lock: cancels the pending connect.
    void CancelConnect();

    std::atomic<uint32_t> m_refCount{1};
    StsAddressEntry m_address;
    uint32_t m_lastActivity;
    uint64_t m_connectTime = 0;
    uint32_t m_closed = 0;
    uint32_t m_suspended = 0;
    IVeyrSocket* m_conn = nullptr;
    uint32_t m_needContinue = 0;
    uint32_t m_sendBufferBytes = 0;
    uint32_t m_recvBufferBytes = 0;
    uint32_t m_nagling = 0;
    uint32_t m_connectId = 0;
    uint32_t m_connecting = 0;   // a connect was started and has not reported yet
    uint32_t m_connectTick = 0;
    uint32_t m_lastAttempt = 0;
    CStsSocketManager* m_manager;
    IStsSocketNotify* m_notify = nullptr;
    uint32_t m_deactivated = 0;
};

// Calls EnumSockets on every manager in turn with the maximum still left
// (0: no limit), stopping once a non-zero maximum is used up. Returns the
// total. Holds the manager-list lock throughout.
uint32_t StsSocketEnumAll(IStsSocketEnum* callback, bool connectedOnly, uint32_t maximum);
// Tests: the number of managers alive.
uint32_t StsSocketManagerCount();
