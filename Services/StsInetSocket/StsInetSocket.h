// Message connections: managed sockets that carry "STS/1.0" text messages.
//
// A CStsInetSocketManager is a socket manager whose sockets (CStsInetSocket)
// open every connection with a Connect request describing this side, read
// the received bytes into messages, answer the peer's "Sts/Ping" and ping
// the peer on every keep-alive tick, and hand every other message to the
// connection's user (IStsInetSocketNotify, made by the manager's factory).
// A CStsInetSocketNotify sits between each socket and its user and owns the
// connection's message parser.
//
// Messages sent while no connection exists wait, with
// STS_MGR_FLAG_QUEUE_TRANSACTIONS, in the manager's unsent queue (at most
// the unsent limit, 10 MiB by default: the oldest ones go first) until the
// user of a new connection calls FlushUnsent from its OnConnected.
//
// Requests sent with SendTrans are transactions (StsInetTransaction.h):
// the manager matches their replies, runs their time-outs on its timer and
// tells each notify exactly once how its transaction ended. Bodies above
// 64 KiB travel as fragments (StsInetFragment.h).
//
// Locking: the manager's lock (CStsSocketManager) guards the manager, its
// sockets, the unsent queue, the transaction tables and queues, the reply
// routes and the manager's incomplete messages. Users and transaction
// notifies are called without it; sending takes it. A connection's parser
// is used only by the thread delivering that connection's data.
#pragma once

#include "Services/StsInetSocket/StsInetFragment.h"
#include "Services/StsInetSocket/StsInetTransaction.h"
#include "Services/StsLib/StsSocket.h"
#include "Services/StsLib/StsTimer.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

class CInetMsg;
class CInetMsgOut;
class IStsAddressMonitor;
class CStsInetSocket;
class CStsInetSocketNotify;
class CStsInetTransaction;

// Manager flags beyond those of the socket managers.
enum : uint32_t {
    STS_MGR_FLAG_ENABLE_TRANS_ROUTING = 0x100,     // requests carry reply routes
    STS_MGR_FLAG_DELIVER_FOREIGN_REPLIES = 0x200,  // replies for other routes go to the user
    STS_MGR_FLAG_QUEUE_TRANSACTIONS = 0x400,       // messages wait for a connection
    STS_MGR_FLAG_MANAGER_TRANS = 0x800,            // transactions belong to the manager
    STS_MGR_FLAG_CONNTYPE_PREFIX = 0x1000,         // a connection-type byte precedes the Connect
};

// Size rules of sending.
constexpr uint32_t STS_INET_DEFAULT_UNSENT_BYTES = 10485760;   // the unsent limit
constexpr uint32_t STS_INET_WHOLE_BODY_BYTES = 65536;          // larger bodies go as fragments
constexpr uint32_t STS_INET_HEAD_WARN_BYTES = 29491;           // heads from here are reported
constexpr uint32_t STS_INET_BODY_WARN_BYTES = 9437184;         // bodies from here are reported
// Chunks of a connection's message pool after the first.
constexpr uint32_t STS_INET_PARSER_CHUNK_BYTES = 16384;
// The build announced when the manager was given 0.
constexpr uint32_t STS_INET_DEFAULT_BUILD = 15221;
// Characters of the route text after its "*".
constexpr uint32_t STS_INET_ROUTE_CHARS = 98;
// Bit of the notify flags that marks an HTTP-mode connection.
constexpr uint32_t STS_INET_NOTIFY_HTTP = 0x1;

// Who is at each end of a connection. For an outgoing connection: the peer's
// address entry, then this side (process, local address, numbers and
// names); the peer's product name and the remote address stay zero. For an
// accepted one: what the peer's connect request stated (the Conn* elements
// are the peer's view of this side) and both addresses of the connection.
struct StsInetIdentity {
    StsAddressEntry address;       // the peer's entry
    uint32_t process;
    char peerProductName[32];      // accepted connections: the peer's product name
    NetAddress netAddresses[2];    // {remote (accepted connections), local}
    uint32_t connType;
    uint32_t program;
    uint32_t build;
    uint32_t productType;
    char productName[32];          // UTF-8, zero-terminated
    uint32_t appIndex;
    uint32_t deployment;
    uint32_t epoch;
    uint32_t notifyFlags;          // STS_INET_NOTIFY_*
    uint32_t versionFlags;
    CInetMsg* msg;                 // accepted connections: the connect request of the XML form
};
static_assert(sizeof(StsInetIdentity) == 216, "208 bytes of 32-bit words with a pointer-sized message field");

// What a connect-request listener hands to the manager that accepts the
// connection (the accept info's bytes). The manager may take the message
// over by setting the field to null.
struct StsInetDispatchData {
    CInetMsg* msg;
    StsInetIdentity identity;
    uint32_t bytes;       // the received bytes of the listener's call
    uint8_t* data;
    uint32_t* consumed;   // how many of them the request used
};
static_assert(sizeof(StsInetDispatchData) == 248, "224 bytes of 32-bit words with pointer-sized fields");

// The user of one message connection. Called without the manager lock.
class IStsInetSocketNotify {
public:
    // A received message that is not a reply to one of our requests.
    virtual void OnMessage(CInetMsg* msg) = 0;
    // The connection is gone.
    virtual void OnDisconnected() = 0;
    // The socket is finished: the user deletes itself.
    virtual void Destroy() = 0;
    // The peer pinged, or a reply arrived that no request waits for.
    virtual void OnPing() = 0;
    // An accepted connection with its identity; false refuses it.
    virtual bool OnAccepted(const StsInetIdentity* identity) = 0;
    // The outgoing connection is up (the place to call FlushUnsent).
    virtual void OnConnected() = 0;
    // A connect attempt failed.
    virtual void OnConnectFailed() = 0;
    virtual ~IStsInetSocketNotify() = default;
};

// One message connection, as its user sees it. Any thread.
class IStsInetSocket : public IRefCount {
public:
    // Deleting destructor.
    virtual void Destroy() = 0;
    // Cancels the pending connect and aborts the connection (it reconnects later).
    virtual void Disconnect() = 0;
    // The data being delivered is not read further; the connection ends.
    virtual void StopDispatch() = 0;
    // Takes the socket out of the connected ones; with none left, messages queue again.
    virtual void Suspend(uint32_t transId) = 0;
    // The connection's Duplicate; false without a connection.
    virtual bool Duplicate(TFArray<uint8_t>* info, uint32_t processId) = 0;
    // Cancels the pending connect and closes the connection gracefully.
    virtual void Shutdown() = 0;
    // Attaches a filter; bytes after the current message wait for it.
    virtual void SetFilter(IVeyrSocketFilter* filter) = 0;
    // Gives the socket a new entry of the same address; on success the
    // identity takes it too.
    virtual bool SetAddress(const StsAddressEntry& entry) = 0;
    // Sets the identity's address entry.
    virtual void SetIdentityAddress(const StsAddressEntry& entry) = 0;
    // Whether the connection takes message fragments (on at first). A user
    // whose connection starts TLS clears it until the handshake is done: a
    // fragment arriving meanwhile ends the connection.
    virtual void SetFragmentsAllowed(bool allowed) = 0;
    // The socket's address entry.
    virtual void GetAddress(StsAddressEntry* out) = 0;
    // The connection identity (valid while the socket lives).
    virtual const StsInetIdentity& Identity() = 0;
    // Sends a built message on this connection (its head is ended here when
    // it is not yet); queued or dropped as the manager's rules say when the
    // socket cannot send.
    virtual void SendMsg(CInetMsgOut* msg) = 0;
    // Sends the manager's unsent messages on this connection, oldest first,
    // and stops queueing. Requires STS_MGR_FLAG_QUEUE_TRANSACTIONS.
    virtual void FlushUnsent() = 0;
    // Sends msg as a transaction on this connection (on another connected one
    // when this one is suspended); notify is told the outcome.
    virtual void SendTrans(CInetMsgOut* msg, IStsInetTransNotify* notify, uint32_t timeoutMs) = 0;
    // The same for a transaction of protocol (null: any) answered to route
    // (the request's Reply-To).
    virtual void SendTransRouted(CInetMsgOut* msg, IStsInetTransNotify* notify, const char* protocol,
                                 const char* route, uint32_t timeoutMs) = 0;
    // Answers request transId: code -1 sends msg as an intermediate reply,
    // code 0 sends msg (or, when null, a "Success" error reply), any other
    // code an error reply.
    virtual void SendReply(uint32_t transId, const StsError& error, CInetMsgOut* msg) = 0;
    // Reports msg's error, then answers it with an error reply whose text is
    // the formatted one (at most 1023 characters).
    virtual void SendErrorReplyV(CInetMsg* msg, const StsError& error, const char* format, va_list args) = 0;
    // SendErrorReplyV with variable arguments.
    void SendErrorReply(CInetMsg* msg, const StsError& error, const char* format, ...);
};

// Makes the user object of each new connection.
class IStsInetSocketFactory {
public:
    // The user for socket (called under the manager lock).
    virtual IStsInetSocketNotify* Create(IStsInetSocket* socket) = 0;

protected:
    ~IStsInetSocketFactory() = default;
};

// A factory that makes a new T(socket) for every connection.
template <class T>
class TStsInetSocketFactory final : public IStsInetSocketFactory {
public:
    IStsInetSocketNotify* Create(IStsInetSocket* socket) override { return new T(socket); }
};

// The callback of the manager's EnumSockets.
class IStsInetSocketEnum {
public:
    // One socket with its user (a reference is held during the call).
    virtual void OnSocket(const StsAddressEntry* address, IStsInetSocketNotify* notify, IStsInetSocket* socket) = 0;

protected:
    ~IStsInetSocketEnum() = default;
};

// A manager of message connections, as its users see it.
class IStsInetSocketManager {
public:
    // Stops the sockets; unsent messages are dropped.
    virtual void Stop() = 0;
    // True once stopped, no socket left and no transaction waiting.
    virtual bool QueryStopped() = 0;
    // Destroys the manager.
    virtual void Delete() = 0;
    // Option bits (STS_SOCKET_DISABLE_*).
    virtual void SetFlags(uint32_t bits) = 0;
    // As for the socket managers.
    virtual void SetTimeout(uint32_t timeoutMs) = 0;
    virtual void SetInterval(uint32_t intervalMs) = 0;
    // The unsent limit; requires "maxBytes > 0".
    virtual void SetMaxUnsentBytes(uint32_t maxBytes) = 0;
    // The servers to connect to (as for the socket managers).
    virtual void SetAddresses(uint32_t count, const StsAddressEntry* entries, uint32_t flags) = 0;
    virtual void SetNetAddresses(uint32_t count, const NetAddress* addresses, uint32_t flags) = 0;
    // Sends a message on the first connected socket, or queues it (see above).
    virtual void SendMsg(CInetMsgOut* msg) = 0;
    // Sends a message to every connected socket, unless it is too large for
    // the peer's parser (then it is reported and dropped).
    virtual void Broadcast(CInetMsgOut* msg) = 0;
    // Calls callback for the sockets (see IStsSocketManager::EnumSockets).
    virtual uint32_t EnumSockets(IStsInetSocketEnum* callback, bool connectedOnly, uint32_t maximum) = 0;
    // With STS_MGR_FLAG_QUEUE_TRANSACTIONS drops the unsent messages and
    // fails the waiting transactions at once; then disconnects every
    // connected socket.
    virtual void Cancel() = 0;
    // Sends msg as a transaction on the first connected socket (or queues
    // it); notify is told the outcome. The Reply-To header of a routing
    // manager goes only into a head that is still open.
    virtual void SendTrans(CInetMsgOut* msg, IStsInetTransNotify* notify, uint32_t timeoutMs) = 0;
    // The same with a protocol and route; requires STS_MGR_FLAG_MANAGER_TRANS.
    virtual void SendTransRouted(CInetMsgOut* msg, IStsInetTransNotify* notify, const char* protocol,
                                 const char* route, uint32_t timeoutMs) = 0;
    // Registers a transaction in the manager's table (requires
    // STS_MGR_FLAG_MANAGER_TRANS); false (notify unbound) when its id is in use.
    virtual bool AddManagerTrans(const StsInetManagerTrans& record) = 0;
    // Registers a reply route (requires STS_MGR_FLAG_MANAGER_TRANS); its id.
    virtual uint32_t AddReplyRoute(const StsInetReplyRouteInfo& record) = 0;
    // Answers request transId (see IStsInetSocket::SendReply) on the first
    // connected socket, or queues the answer.
    virtual void SendReply(uint32_t transId, const StsError& error, CInetMsgOut* msg) = 0;
    // Reports msg's error and answers it with an error reply of the
    // formatted text; requires STS_MGR_FLAG_ENABLE_TRANS_ROUTING.
    virtual void SendErrorReplyText(CInetMsg* msg, const StsError& error, const char* format, va_list args) = 0;
    // The route's record with its remaining time; false (out zero-filled)
    // when it does not exist or its time is up. Requires routing.
    virtual bool QueryReplyRoute(StsInetReplyRouteInfo* out, uint32_t routeId) = 0;
    // The route is due ms from now.
    virtual void SetReplyRouteTimeout(uint32_t routeId, uint32_t ms) = 0;
    // Sends msg as the route requester's request with the time the route has
    // left, and frees the route; an unknown route sends nothing, route 0
    // sends msg unchanged. Requires routing.
    virtual void ForwardRequest(uint32_t routeId, CInetMsgOut* msg) = 0;

protected:
    ~IStsInetSocketManager() = default;
};

// Transactions by key (a socket's or the manager's table). Under the manager lock.
class CStsInetTransTable {
public:
    // Adds a transaction with its key set; requires that it is in no table.
    void Insert(CStsInetTransaction* txn);
    // Takes a transaction out (it must be in this table).
    void Remove(CStsInetTransaction* txn);
    // The waiting transaction whose stored key matches key, or null.
    CStsInetTransaction* Find(const StsInetTransHashKey& key) const;
    bool empty() const { return m_map.empty(); }
    // The transactions, in no particular order.
    std::vector<CStsInetTransaction*> All() const;

private:
    std::unordered_multimap<uint32_t, CStsInetTransaction*> m_map;
};

// One request waiting for its answer. Made by the send operations, ended by
// the manager; the notify is told its final outcome exactly once.
class CStsInetTransaction final : public TBasePriority<CStsInetTransaction, TPriorityTime<CStsInetTransaction>>,
                                  public IStsInetIncompleteNotify,
                                  public StsInetTransHashKey {
public:
    // Binds notify ("!m_notify->txn || !m_notify->txn->m_notify": one
    // transaction at a time); counts the transaction.
    CStsInetTransaction(CStsInetSocketManager* manager, IStsInetTransNotify* notify, const char* protocol,
                        const char* route, uint32_t timeoutMs, const uint8_t* trace);
    // Requires "!m_priority.IsLinked()", "!m_hashLink.IsLinked()" and
    // "!m_notifyDelete"; releases the socket and the incomplete replies.
    ~CStsInetTransaction() override;

    // IStsInetIncompleteNotify: the transaction's own fragmented replies.
    StsInetMsgIncomplete* TakeIncomplete(const StsInetTransHashKey& key) override;
    void PutIncomplete(StsInetMsgIncomplete* record) override;

    CStsInetSocketManager* m_manager;
    IStsInetTransNotify* m_notify;          // null once told the final outcome
    IStsInetTransNotify* m_boundNotify;     // the notify it was made for
    CStsInetSocket* m_socket = nullptr;     // one reference held
    CStsInetTransTable* m_table = nullptr;  // the table it waits in
    uint32_t m_hash = 0;                    // the key's hash while in a table
    uint32_t m_abandoned = 0;
    uint32_t m_replyCount = 0;
    bool m_unsent = false;                  // its request waits in the unsent queue
    bool* m_notifyDelete = nullptr;         // set when released during a notify call
    uint32_t m_notifyThreadId = 0;
    uint32_t m_timeoutMs;
    uint8_t m_trace[32] = {};
    CStsInetIncompleteTable m_incomplete;
};

// The manager.
class CStsInetSocketManager final : public CStsSocketManager, public IStsInetSocketManager {
public:
    // See StsInetSocketManagerCreate.
    CStsInetSocketManager(const char16_t* protocol, IStsInetSocketFactory* factory, uint32_t connType,
                          uint32_t notifyFlags, uint32_t versionFlags, uint32_t managerFlags, uint32_t parserBytes,
                          uint32_t build, uint32_t program, uint32_t appIndex);
    // Requires "!m_transTimeout.Root()", "!m_transCancel.Root()" and "!m_unsentMsgs.Head()".
    ~CStsInetSocketManager() override;

    // IStsInetSocketManager (and the socket manager's operations of the same name).
    void Stop() override;
    bool QueryStopped() override;
    void Delete() override;
    void SetFlags(uint32_t bits) override;
    void SetTimeout(uint32_t timeoutMs) override { CStsSocketManager::SetTimeout(timeoutMs); }
    void SetInterval(uint32_t intervalMs) override { CStsSocketManager::SetInterval(intervalMs); }
    void SetMaxUnsentBytes(uint32_t maxBytes) override;
    void SetAddresses(uint32_t count, const StsAddressEntry* entries, uint32_t flags) override
    {
        CStsSocketManager::SetAddresses(count, entries, flags);
    }
    void SetNetAddresses(uint32_t count, const NetAddress* addresses, uint32_t flags) override
    {
        CStsSocketManager::SetNetAddresses(count, addresses, flags);
    }
    void SendMsg(CInetMsgOut* msg) override;
    void Broadcast(CInetMsgOut* msg) override;
    uint32_t EnumSockets(IStsInetSocketEnum* callback, bool connectedOnly, uint32_t maximum) override;
    uint32_t EnumSockets(IStsSocketEnum* callback, bool connectedOnly, uint32_t maximum) override
    {
        return CStsSocketManager::EnumSockets(callback, connectedOnly, maximum);
    }
    void Cancel() override;
    void SendTrans(CInetMsgOut* msg, IStsInetTransNotify* notify, uint32_t timeoutMs) override;
    void SendTransRouted(CInetMsgOut* msg, IStsInetTransNotify* notify, const char* protocol, const char* route,
                         uint32_t timeoutMs) override;
    bool AddManagerTrans(const StsInetManagerTrans& record) override;
    uint32_t AddReplyRoute(const StsInetReplyRouteInfo& record) override;
    void SendReply(uint32_t transId, const StsError& error, CInetMsgOut* msg) override;
    void SendErrorReplyText(CInetMsg* msg, const StsError& error, const char* format, va_list args) override;
    bool QueryReplyRoute(StsInetReplyRouteInfo* out, uint32_t routeId) override;
    void SetReplyRouteTimeout(uint32_t routeId, uint32_t ms) override;
    void ForwardRequest(uint32_t routeId, CInetMsgOut* msg) override;
    // Yes while the unsent queue or a transaction table is not empty.
    bool QueryRequestsWaiting() override;

    // The socket manager's own operations.
    CStsSocket* CreateSocket(const StsAddressEntry& entry, IVeyrSocket* connection) override;
    void StartListen() override;
    void StopListen() override;

    // The identity copied into every socket.
    const StsInetIdentity& Identity() const { return m_identity; }
    // "*" and the text of this side's address entry.
    const char* RouteText() const { return m_routeText; }
    uint32_t GetParserBytes() const { return m_parserBytes; }
    // Tests and diagnostics: the unsent queue's messages and bytes, queue mode.
    uint32_t UnsentCount();
    uint32_t UnsentBytes();
    bool QueueMode();
    // Tests: the manager's transaction and route counters (the next id follows).
    void SetCountersForTests(uint32_t transCounter, uint32_t routeCounter);
    // Tests: reply routes alive.
    uint32_t ReplyRouteCount();

    // The timer of transactions, reply routes and incomplete messages; the
    // delay until the earliest remaining due time, or -1.
    int32_t OnTimer();

private:
    friend class CStsInetSocket;
    friend class CStsInetSocketNotify;
    friend class CStsInetTransaction;

    // One message waiting for a connection: its finished bytes and the
    // transaction of a request.
    struct UnsentMsg {
        std::vector<char> bytes;
        CStsInetTransaction* trans;
    };
    // The manager timer's owner.
    class CTimer final : public IStsTimerNotify {
    public:
        explicit CTimer(CStsInetSocketManager* manager) : m_owner(manager) {}
        int32_t OnTimer() override { return m_owner->OnTimer(); }

    private:
        CStsInetSocketManager* m_owner;
    };
    // The manager's table of incomplete requests.
    class CIncompletes final : public IStsInetIncompleteNotify {
    public:
        explicit CIncompletes(CStsInetSocketManager* manager) : m_owner(manager) {}
        StsInetMsgIncomplete* TakeIncomplete(const StsInetTransHashKey& key) override;
        void PutIncomplete(StsInetMsgIncomplete* record) override;

    private:
        CStsInetSocketManager* m_owner;
    };

    // Under the lock: msg leaves on the first connected socket, else it is
    // queued or dropped (the queueing rules); txn is its transaction or null.
    void SendOrQueueLocked(CInetMsgOut* msg, CStsInetTransaction* txn = nullptr);
    // Under the lock: false when the message was not queued.
    bool QueueLocked(CInetMsgOut* msg, CStsInetTransaction* txn);
    void DropUnsentLocked();
    // Under the lock: a socket left the connected list.
    void OnSocketGoneLocked();

    // Transactions. Under the lock unless said otherwise.
    void SendTransOn(CStsInetSocket* preferred, CInetMsgOut* msg, IStsInetTransNotify* notify, const char* protocol,
                     const char* route, uint32_t timeoutMs);
    // Sends txn's request on a socket that can send (the id, the table, the time-out, the stamp).
    void SendTransOnSocketLocked(CStsInetSocket* socket, CInetMsgOut* msg, CStsInetTransaction* txn,
                                 uint32_t timeoutMs);
    // The table a socket's transactions wait in.
    CStsInetTransTable* TableFor(CStsInetSocket* socket);
    // The next id of counter not waiting in table (skipping 0).
    static uint32_t NextTransIdLocked(uint32_t* counter, const CStsInetTransTable& table,
                                      const StsInetTransHashKey& key);
    void ScheduleLocked(CStsInetTransaction* txn, int32_t ms);
    void AbandonLocked(CStsInetTransaction* txn);
    void ArmTimerLocked(uint32_t dueTick);
    // Takes txn out of its table (a closing socket left without waiting
    // transactions closes) and its queue.
    void UnlinkLocked(CStsInetTransaction* txn);
    // Fails txn by time (timer, Stop, Cancel); allAtOnce skips the report.
    void FailByTimeLocked(CStsInetTransaction* txn, bool allAtOnce);
    // Fails every transaction of queue at once.
    void FailQueueAtOnceLocked(TPriorityTime<CStsInetTransaction>* queue);
    // Fails every transaction of both queues at once (Stop, Cancel).
    void FailAllAtOnceLocked();
    // Without the lock: the final release of a told transaction.
    void ReleaseTrans(CStsInetTransaction* txn);
    // The connection of socket is gone: its transactions fail soon.
    void AbandonSocketLocked(CStsInetSocket* socket);
    // Whether a transaction waits on socket.
    bool WaitingOnLocked(CStsInetSocket* socket);
    // The transaction a received reply answers (null: none) and whether it
    // is ours; takes a final one out. On the delivering thread.
    void HandleReply(CStsInetSocket* socket, CInetMsg* msg, IStsInetSocketNotify* user);
    void HandleTransReply(CStsInetSocket* socket, CStsInetTransaction* txn, CInetMsg* msg, bool* handled);

    // Answers (shared by the manager's and the sockets' SendReply).
    void SendReplyOn(CStsInetSocket* socket, uint32_t transId, StsError error, CInetMsgOut* msg);
    void SendErrorReplyOn(CStsInetSocket* socket, CInetMsg* msg, const StsError& error, const char* format,
                          va_list args);
    // Reply routes, under the lock.
    uint32_t RegisterRouteLocked(StsInetTransReplyTo* route, uint32_t dueTick, bool newId);
    StsInetTransReplyTo* TakeRouteLocked(uint32_t routeId);
    void FreeRouteLocked(StsInetTransReplyTo* route);
    // A received request of a routing manager gets a reply route; its id.
    uint32_t AddRouteForRequest(CInetMsg* msg);
    bool Stopping() const { return !QueryRunning(); }

    IStsInetSocketFactory* m_inetFactory;
    StsInetIdentity m_identity;
    uint32_t m_parserBytes;
    uint32_t m_transCounter = 0;
    CStsInetTransTable m_transTable;   // STS_MGR_FLAG_MANAGER_TRANS
    // Abandoned transactions, and those waiting with a time-out.
    TPriorityTime<CStsInetTransaction> m_transCancel;
    TPriorityTime<CStsInetTransaction> m_transTimeout;
    uint32_t m_routeCounter = 0;
    std::unordered_map<uint32_t, StsInetTransReplyTo*> m_routes;
    TPriorityTime<StsInetTransReplyTo> m_routeQueue;
    CStsInetIncompleteTable m_incomplete;
    CIncompletes m_incompletes{this};
    CTimer m_timer{this};
    std::list<UnsentMsg> m_unsentMsgs;
    uint32_t m_unsentMsgBytes = 0;
    uint32_t m_maxUnsentBytes = STS_INET_DEFAULT_UNSENT_BYTES;
    uint32_t m_queueMode;
    char m_routeText[STS_INET_ROUTE_CHARS + 2] = {};
};

// A message connection.
class CStsInetSocket final : public CStsSocket, public IStsInetSocket {
public:
    CStsInetSocket(CStsInetSocketManager* manager, const StsAddressEntry& entry, IVeyrSocket* connection,
                   const StsInetIdentity& identity);

    // IRefCount (one count for both interfaces).
    uint32_t Release() override { return CStsSocket::Release(); }
    uint32_t AddRef() override { return CStsSocket::AddRef(); }
    uint32_t GetRefCount() const override { return CStsSocket::GetRefCount(); }

    // IStsSocket and IStsInetSocket.
    void Destroy() override { delete this; }
    void Disconnect() override { CStsSocket::Disconnect(); }
    void Suspend() override { Suspend(0); }
    bool Duplicate(TFArray<uint8_t>* info, uint32_t processId) override
    {
        return CStsSocket::Duplicate(info, processId);
    }
    void Shutdown() override { CStsSocket::Shutdown(); }
    void SetFilter(IVeyrSocketFilter* filter) override;
    void GetAddress(StsAddressEntry* out) override { CStsSocket::GetAddress(out); }
    void Close() override;
    bool HasTransactions() override;

    // IStsInetSocket.
    void StopDispatch() override;
    void Suspend(uint32_t transId) override;
    bool SetAddress(const StsAddressEntry& entry) override;
    void SetIdentityAddress(const StsAddressEntry& entry) override;
    void SetFragmentsAllowed(bool allowed) override { m_fragments->allowed.store(allowed); }
    const StsInetIdentity& Identity() override { return m_identity; }
    void SendMsg(CInetMsgOut* msg) override;
    void FlushUnsent() override;
    void SendTrans(CInetMsgOut* msg, IStsInetTransNotify* notify, uint32_t timeoutMs) override;
    void SendTransRouted(CInetMsgOut* msg, IStsInetTransNotify* notify, const char* protocol, const char* route,
                         uint32_t timeoutMs) override;
    void SendReply(uint32_t transId, const StsError& error, CInetMsgOut* msg) override;
    void SendErrorReplyV(CInetMsg* msg, const StsError& error, const char* format, va_list args) override;

    // Tests: the transaction counter (the next id follows it).
    void SetTransCounterForTests(uint32_t counter);

    CStsInetSocketManager* InetManager() const { return static_cast<CStsInetSocketManager*>(m_manager); }
    CStsInetSocketNotify* InetNotify() const;
    // Whether the connection is in HTTP mode.
    bool IsHttpMode() const { return (m_identity.notifyFlags & STS_INET_NOTIFY_HTTP) != 0; }
    // The next transaction id of this connection (requests of HTTP mode).
    uint32_t NextTransId() { return ++m_transId; }
    // Under the lock: whether the socket can send now.
    bool CanSendLocked() const { return m_conn != nullptr && m_suspended == 0; }
    // Under the lock: whether the socket is closing (or closed).
    bool IsClosingLocked() const { return m_closed != 0 || m_closePending; }
    // Under the lock: the size checks and the sending of a finished message.
    void SendLocked(CInetMsgOut* msg);

private:
    friend class CStsInetSocketManager;
    friend class CStsInetSocketNotify;
    // Requires "!m_transActive.Head()".
    ~CStsInetSocket() override;

    StsInetIdentity m_identity;
    CStsInetTransTable m_transActive;   // requests waiting on this connection
    uint32_t m_transId = 0;
    uint32_t m_httpResponse = 1;        // the next HTTP response number
    bool m_closePending = false;
    // What this connection's messages being reassembled may hold.
    std::shared_ptr<StsInetFragmentBudget> m_fragments = std::make_shared<StsInetFragmentBudget>();
};

// Between a socket and its user: the receive loop and the dispatch.
class CStsInetSocketNotify final : public IStsSocketNotify {
public:
    // Holds socket's first reference; msg (owned) may be null for an
    // accepted connection, which brings its own.
    CStsInetSocketNotify(CStsInetSocket* socket, IStsInetSocketNotify* user, CInetMsg* msg, uint32_t managerFlags);
    ~CStsInetSocketNotify() override;

    // IStsSocketNotify.
    bool OnData(const StsSocketData* data) override;
    void OnDisconnected() override;
    void Destroy() override;
    bool OnAccepted(const StsSocketAcceptInfo* info) override;
    void OnConnected() override;
    void OnConnectFailed() override;
    void OnKeepAlive() override;
    void OnConnectNeeded() override;

    IStsInetSocketNotify* User() const { return m_user; }
    void SetStop() { m_stop = true; }
    void SetFilterChanged() { m_filterChanged = true; }

private:
    // Reads bytes from *consumed on into messages and dispatches each whole one.
    bool Receive(uint32_t bytes, uint8_t* data, uint32_t* consumed);
    void Dispatch(CInetMsg* msg);
    void DispatchReply(CInetMsg* msg);
    void DispatchRequest(CInetMsg* msg);
    void DispatchInternal(CInetMsg* msg);
    // The Connect request's bytes (with the type byte first when asked for).
    void BuildConnect(std::vector<uint8_t>* out);

    CStsInetSocket* m_socket;
    uint32_t m_expectedConnType;
    uint32_t m_expectedBuild;
    uint32_t m_expectedProgram;
    IStsInetSocketNotify* m_user;
    CInetMsg* m_msg;
    uint32_t m_managerFlags;
    // Set by the user from any thread, read by the receive loop.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_filterChanged{false};
};

// Makes a manager for protocol (the manager's name): the factory makes the
// user of each connection; connType, notify and version flags, build and
// program (0: the library's defaults) and appIndex (0: the service's) go
// into the Connect request; parserBytes is the first pool size of each
// connection's message. The first call registers the transport's counters.
IStsInetSocketManager* StsInetSocketManagerCreate(const char16_t* protocol, IStsInetSocketFactory* factory,
                                                  uint32_t connType, uint32_t notifyFlags, uint32_t versionFlags,
                                                  uint32_t managerFlags, uint32_t parserBytes, uint32_t build,
                                                  uint32_t program, uint32_t appIndex);
// The manager behind an interface made by StsInetSocketManagerCreate.
CStsInetSocketManager* StsInetSocketManagerFrom(IStsInetSocketManager* manager);
// Follows host name (with defaultPort) for the manager with an address
// monitor; label and tag as for StsSocketWatchAddresses.
IStsAddressMonitor* StsInetSocketManagerWatchHost(IStsInetSocketManager* manager, const char16_t* hostName,
                                                  int32_t defaultPort, const char16_t* label, uint32_t tag);

// The transport's counters, in registration order.
enum : uint32_t {
    STS_INET_PERF_FRAMING_ERRORS = 0,
    STS_INET_PERF_INCOMPLETES_CURRENT,
    STS_INET_PERF_INCOMPLETES_TOTAL,
    STS_INET_PERF_MSGS_FRAGMENTED,
    STS_INET_PERF_TRANS_CURRENT,
    STS_INET_PERF_TRANS_PEAK,
    STS_INET_PERF_TRANS_TOTAL,
    STS_INET_PERF_TRANS_TIMEOUTS,
    STS_INET_PERF_WAITERS_CURRENT,
    STS_INET_PERF_WAITERS_PEAK,
    STS_INET_PERF_WAITERS_TOTAL,
    STS_INET_PERF_COUNT,
};
// The value of one of them.
uint32_t StsInetSocketPerfValue(uint32_t index);
// Adds delta to one of them (the peaks follow their current counters).
void StsInetSocketPerfAdd(uint32_t index, int32_t delta);
