// TCP connections and listeners (see ExeSocket.h).
//
// A CSocket is an I/O connection on the Socket pool. Its read operation is
// a member, reused for every read and never listed: each read holds one I/O
// reference of its own. Connects are not listed either; while pending they
// sit in the process-wide connect list (by deadline), which the
// "SocketListen" thread walks to abort those whose time has passed. Sends
// are listed, deferred operations: a write starts only when every earlier
// one has ended, so writes go out one at a time in issue order. When the
// last I/O reference goes, the socket closes itself, tells its notify
// OnDisconnect and drops the reference the I/O machinery held.
//
// Lock order: the socket-layer lock may be held while a socket's lock is
// taken (aborting a connect), never the other way round.
#include "Core/Platform/Windows/Exe/ExeSocket.h"

#include "Core/Basics/Assert.h"
#include "Core/Collections/Array.h"
#include "Core/Collections/List.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeInt.h"
#include "Core/Platform/Windows/Exe/ExeIoConn.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExePerf.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Platform/Windows/Exe/ExeThreadPool.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"

#include <atomic>
#include <cstring>
#include <new>

namespace Platform {

// Runs non-blocking TCP on the Socket pool, with one extra thread that accepts connections and
// enforces connect deadlines. An outgoing connection goes from SocketConnect through BeginConnect
// to ConnectDone, an incoming one from AcceptAll or AcceptDuplicated through Attach; both then
// alternate between IssueRead and DispatchRead. Sends try the socket directly and fall back to
// queued operations. Listeners and pending connects share the socket-layer lock, and a generation
// counter tells the thread that its set of listeners is stale. A socket's own lock covers its
// handle and flags, and nested calls take it again.
class CSocket;

// Socket operation types.
enum : uint32_t {
    SOCKET_OP_CONNECT = 0,
    SOCKET_OP_READ = 1,
    SOCKET_OP_SEND_WAITING = 2,   // a send that has not started
    SOCKET_OP_WRITE = 3,          // a write in flight
};

// One pending connect, allocated by BeginConnect and freed by ConnectDone, whether it was started,
// failed early or was aborted.
struct ConnectOp : IoOp {
    CSocket* socket;
    uint32_t connectId;
    NetAddress target;
    NetAddress local;
    uint32_t deadline;
    uint32_t initialBytesSent;
};

// One queued or running send. Its data either follows the record in the same allocation, with
// spare room for later sends, or is the caller's buffer; then filled equals capacity and nothing
// can be appended.
struct SendOp : IoOp {
    ISocketSendNotify* notify;
    uint32_t failed;
    // The time of the first bytes put in. Appending does not renew it, so the backlog rule sees
    // the age of the oldest data.
    uint32_t queuedAt;
    uint32_t filled;
    uint32_t capacity;
    uint8_t* data;   // the caller's buffer, or the inline buffer after the record
};

class CSocket final : public CIoConn, public ISocket {
public:
    static CSocket* Create(HHostTcp socket, uint32_t flags, ISocketNotify* notify);

    // IRefCount
    uint32_t Release() override;
    uint32_t AddRef() override { return static_cast<uint32_t>(CoreAtomicIncrement(&m_refCount)); }
    uint32_t GetRefCount() const override { return static_cast<uint32_t>(m_refCount); }
    // ISocket
    void Disconnect() override { Abort(); }
    void SetNoDelay(bool nagle) override;
    bool Send(uint32_t count, const SocketBuffer* buffers) override;
    bool Send(uint32_t bytes, const void* data) override;
    bool SendWithNotify(ISocketSendNotify* notify, uint32_t bytes, const void* data) override;
    bool Duplicate(TFArray<uint8_t>* info, uint32_t processId) override;
    // A plain close: bytes the system has already accepted may still be delivered, but queued
    // sends that have not started will fail.
    void Close() override { Shut(false); }
    void Reserved1() override {}
    void Reserved2() override {}
    // CIoConn
    uint32_t OnIoComplete(IoOp* op, uint32_t bytes) override;
    void OnIoIdle() override;

    // Starts the connect; the caller has taken an I/O reference for it.
    void BeginConnect(uint32_t connectId, const NetAddress& target, uint32_t initialBytes, const void* initialData,
                      uint32_t timeoutMs, const NetAddress* localAddress, uint16_t localPort);
    // Hands an accepted or adopted connection to its user.
    void Attach(const NetAddress& local, ISocketAcceptNotify* acceptNotify, uint32_t initialBytes,
                const void* initialData);
    // The abortive close (SO_LINGER on with time 0).
    void Abort() { Shut(true); }

private:
    enum : uint32_t {
        FLAG_DUPLICATED = 0x2,
        // Marks a read that IssueRead withheld because of FLAG_DUPLICATED. It keeps its I/O
        // reference, so the connection stays alive until Shut ends it.
        FLAG_READ_PARKED = 0x4,
    };

    CSocket(HHostTcp socket, uint32_t flags, ISocketNotify* notify);
    ~CSocket() override;

    void Shut(bool abortive);
    // With the lock: closes the socket handle once.
    void CloseHandleLocked(bool abortive);
    bool PrepareRead();
    void IssueRead();
    void DispatchRead(uint32_t bytes);
    void ConnectDone(ConnectOp* op);
    // With the lock: queues data behind the listed operations; returns the
    // new send operation made for them (null when they all fitted in the
    // last one). *aborted tells that the backlog rule aborted the socket.
    SendOp* QueueSendData(const uint8_t* data, uint32_t bytes, bool* aborted);
    bool StartWrite(SendOp* op);
    uint32_t WriteDone(SendOp* op, uint32_t bytes);
    void PostToSocketPool(IoOp* op, uint32_t bytes);

    HHostTcp m_socket;
    volatile int32_t m_refCount = 1;   // the I/O machinery's, dropped in OnIoIdle
    ISocketNotify* m_notify;
    uint32_t m_flags;
    uint32_t m_created;
    // Bytes at the front of the buffer that the user has not taken yet; the next read is placed
    // behind them.
    uint32_t m_bytesLeft = 0;
    IoOp m_readOp;
    bool m_readPrepared = false;
    uint8_t m_buffer[SOCKET_BUFFER_BYTES];
    // Initial data too large for m_buffer; freed after its delivery, or else by the destructor.
    uint8_t* m_overflow = nullptr;
    // Goes from 0 to 1 and not back. Reads, writes and sends test it under the lock before they
    // use the handle.
    volatile int32_t m_closed = 0;
};

class CListener final : public IListener {
public:
    CListener(HHostTcp socket, const NetAddress& local, uint16_t port, ISocketAcceptNotify* notify, uint32_t flags);

    // IRefCount
    uint32_t Release() override;
    uint32_t AddRef() override { return static_cast<uint32_t>(CoreAtomicIncrement(&m_refCount)); }
    uint32_t GetRefCount() const override { return static_cast<uint32_t>(m_refCount); }
    // IListener
    void SetBufferSizes(uint32_t sendBytes, uint32_t recvBytes) override;
    void Close() override;
    int AcceptDuplicated(uint32_t infoBytes, const void* info, uint32_t initialBytes,
                         const void* initialData) override;
    uint16_t GetPort() override { return static_cast<uint16_t>(m_port); }

    ISocketAcceptNotify* GetAcceptNotify() const { return m_notify; }

    // The "SocketListen" thread's work, with the socket-layer lock.
    void AcceptAll();
    void CloseSocket();
    static void Destroy(CListener* listener);

    TLink m_link;
    volatile int32_t m_refCount = 1;
    // Set by Close or by the last Release; the listening handle itself is closed later, by the
    // "SocketListen" thread.
    volatile int32_t m_closed = 0;
    HHostTcp m_socket;

private:
    ~CListener() override;
    // The local end of an accepted connection: the listener's address and port.
    void LocalAddress(NetAddress* out) const;

    NetAddress m_local;
    uint32_t m_port;
    ISocketAcceptNotify* m_notify;
    uint32_t m_flags;
};

} // namespace Platform

using Platform::CListener;
using Platform::ConnectOp;
using Platform::CSocket;
using Platform::SendOp;

namespace {

// Both limits must be reached before a send aborts the socket. Data that has waited 120 s on a
// socket 130 s old is tolerated; once the socket is 180 s old, the next send that has to queue
// aborts it.
constexpr uint32_t kBacklogQueuedMs = 120000;
constexpr uint32_t kBacklogSocketAgeMs = 180000;
// The smallest inline send buffer. A short send leaves the rest of it free for later sends to
// fill.
constexpr uint32_t kMinSendBuffer = 4096;
constexpr uint32_t kListenBacklog = 200;
// The longest wait between passes while listeners exist; without them it is kIdleWaitMs. Deadlines
// are checked once a pass, so an expired connect can be aborted about this much late.
constexpr uint32_t kSelectTimeoutMs = 1000;
constexpr uint32_t kIdleWaitMs = 250;
constexpr uint32_t kMaxListenSockets = 64;

CORE_INIT_PRIORITY(CORE_INIT_THREAD) CSyncLockStatic s_socketLock;
CORE_INIT_PRIORITY(CORE_INIT_THREAD) TList<CListener> s_listenerList(CalcLinkOffset(&CListener::m_link));
CORE_INIT_PRIORITY(CORE_INIT_THREAD) TList<ConnectOp> s_connectList(CalcLinkOffset(&ConnectOp::link));
Platform::IThread* s_listenThread = nullptr;
bool s_listenRunning = false;
// Raised under the socket-layer lock when a listener is added or closed. The thread copies it to
// s_processedGeneration after a rebuild, so a difference between the two means that a rebuild is
// due.
uint32_t s_generation = 0;
uint32_t s_processedGeneration = 0;
volatile int32_t s_connectIds = 0;
std::atomic<uint32_t> s_listenPasses{0};

uint16_t SwapPort(uint16_t port)
{
    // Swaps the two bytes between host and network order: port 80 (0x0050) becomes 0x5000, and a
    // second swap restores it.
    return static_cast<uint16_t>(port >> 8 | port << 8);
}

int32_t AddressBytes(const NetAddress& addr)
{
    return addr.family == ADDRESS_FAMILY_IPV4 ? HOST_SOCKADDR_IN_BYTES : HOST_SOCKADDR_IN6_BYTES;
}

void SetLingerAbort(HHostTcp socket)
{
    // The fields are on/off and seconds. On with zero seconds makes the close reset the connection
    // and discard unsent data.
    const uint16_t linger[2] = {1, 0};
    HostTcpSetOpt(socket, HOST_SOL_SOCKET, HOST_SO_LINGER, linger, sizeof(linger));
}

uint32_t NextConnectId()
{
    // Loops so that 0 is skipped when the counter wraps; no connect is given id 0.
    for (;;) {
        const uint32_t id = static_cast<uint32_t>(CoreAtomicIncrement(&s_connectIds));
        if (id != 0)
            return id;
    }
}

uint32_t ListenThreadProc(Platform::IThreadContext* context, void* param);

// With the socket-layer lock: starts "SocketListen" when it is not running.
void StartListenThreadLocked()
{
    if (s_listenThread != nullptr)
        return;
    s_listenRunning = true;
    // The lock held by the caller also holds back the new thread's first pass until s_listenThread
    // is set.
    ThreadCreate(&ListenThreadProc, nullptr, u"SocketListen", &s_listenThread);
}

// Makes the "SocketListen" thread look at its state now.
void WakeListenThread()
{
    CSyncLockScope scope(s_socketLock.Get());
    if (s_listenThread != nullptr)
        s_listenThread->Wake();
    // The thread waits either in its context or in the select call, and the caller cannot tell
    // which, so both waits are ended.
    HostTcpSelectInterrupt();
}

} // namespace

namespace Platform {

// ---- CSocket ------------------------------------------------------------------------------

CSocket* CSocket::Create(HHostTcp socket, uint32_t flags, ISocketNotify* notify)
{
    return new (MEM_BASIC_ALLOC(sizeof(CSocket), true)) CSocket(socket, flags, notify);
}

CSocket::CSocket(HHostTcp socket, uint32_t flags, ISocketNotify* notify)
    : CIoConn(HostTcpGetIo(socket), (flags & FLAG_ENABLE_DUP) != 0),
      m_socket(socket),
      m_notify(notify),
      m_flags(flags & FLAG_ENABLE_DUP),
      m_created(CoreTimeGetMs())
{
    InitOp(&m_readOp, 0, 0, true, nullptr);
    m_readOp.type = SOCKET_OP_READ;
    if (socket == nullptr)
        m_closed = 1;   // nothing to close; every send fails
    PerfIncrement(PERF_SOCKETS);
}

CSocket::~CSocket()
{
    DetachOp(&m_readOp);
    PerfDecrement(PERF_SOCKETS);
    MemBasicFree(m_overflow);
}

uint32_t CSocket::Release()
{
    CORE_ASSERT_MSG(m_refCount != 0, "m_refCount.count");
    const int32_t count = CoreAtomicDecrement(&m_refCount);
    if (count == 0) {
        // The object was built in place in MEM_BASIC_ALLOC memory, so it is destroyed and freed by
        // hand rather than with delete.
        this->~CSocket();
        MemBasicFree(this);
    }
    return static_cast<uint32_t>(count);
}

void CSocket::CloseHandleLocked(bool abortive)
{
    // The first closer decides how the socket closes: an Abort that follows a Close returns here
    // and no longer sets the linger option.
    if (m_closed != 0)
        return;
    m_closed = 1;
    if (abortive)
        SetLingerAbort(m_socket);
    HostTcpClose(m_socket);   // pending operations complete as aborted
}

void CSocket::Shut(bool abortive)
{
    Lock();
    CloseHandleLocked(abortive);
    const bool parked = (m_flags & FLAG_READ_PARKED) != 0;
    // Cleared under the lock, so that of several concurrent closers just one posts the parked
    // read.
    m_flags &= ~FLAG_READ_PARKED;
    Unlock();
    if (parked)
        PostOp(&m_readOp, 0);   // the parked read ends, so the connection winds down
}

void CSocket::SetNoDelay(bool nagle)
{
    Lock();
    if (m_closed == 0) {
        // The argument works in reverse of the method's name: true gives TCP_NODELAY 0 and keeps
        // small segments coalesced, false gives 1.
        const int32_t noDelay = nagle ? 0 : 1;
        HostTcpSetOpt(m_socket, HOST_IPPROTO_TCP, HOST_TCP_NODELAY, &noDelay, sizeof(noDelay));
    }
    Unlock();
}

bool CSocket::Duplicate(TFArray<uint8_t>* info, uint32_t processId)
{
    CORE_ASSERT_MSG(m_flags & FLAG_ENABLE_DUP, "m_flags & FLAG_ENABLE_DUP");
    info->SetCount(SOCKET_PROTOCOL_INFO_BYTES);
    Lock();
    const bool ok = m_closed == 0 && HostTcpDuplicate(m_socket, processId, info->Ptr()) == 0;
    if (!ok)
        info->SetCount(0);
    m_flags |= FLAG_DUPLICATED;   // no further read is issued on it
    Unlock();
    return ok;
}

void CSocket::PostToSocketPool(IoOp* op, uint32_t bytes)
{
    // Goes to the pool directly, so that BeginConnect can report a failure even when attaching
    // this connection to the pool is what failed.
    ThreadPoolPost(ThreadPoolGet(THREAD_POOL_SOCKET), this, op, bytes);
}

void CSocket::OnIoIdle()
{
    Lock();
    CloseHandleLocked(true);
    Unlock();
    ISocketNotify* notify = m_notify;
    // Cleared before the call, so OnDisconnect comes at most once. After a failed connect or a
    // refused accept it is already null, and the socket ends without that call.
    m_notify = nullptr;
    if (notify != nullptr)
        notify->OnDisconnect(this);
    // Drops the count that m_refCount started with. This can free the object, so nothing may
    // follow it.
    Release();
}

// Dispatches a finished or posted operation by its type. A send that had to wait passes through
// twice, first as SOCKET_OP_SEND_WAITING when its turn comes, then as SOCKET_OP_WRITE when the
// write ends. WriteDone returns 1; the other cases return 0, where ConnectDone has freed its own
// operation and the read operation is a member.
uint32_t CSocket::OnIoComplete(IoOp* op, uint32_t bytes)
{
    switch (op->type) {
    case SOCKET_OP_CONNECT:
        ConnectDone(static_cast<ConnectOp*>(op));
        return 0;
    case SOCKET_OP_READ:
        DispatchRead(bytes);
        return 0;
    case SOCKET_OP_SEND_WAITING:
        StartWrite(static_cast<SendOp*>(op));
        return 0;
    case SOCKET_OP_WRITE:
        return WriteDone(static_cast<SendOp*>(op), bytes);
    default:
        CORE_ASSERT_FAIL("No valid case for switch variable 'socketOp->type'");
    }
}

// ---- Connects -----------------------------------------------------------------------------

void CSocket::BeginConnect(uint32_t connectId, const NetAddress& target, uint32_t initialBytes,
                           const void* initialData, uint32_t timeoutMs, const NetAddress* localAddress,
                           uint16_t localPort)
{
    // Each path from here ends in ConnectDone: either ConnectEx completes, or a failing step posts
    // the operation with 0 bytes. The user therefore hears of an early failure in the same way as
    // of a late one.
    auto* op = new (MEM_BASIC_ALLOC(sizeof(ConnectOp), true)) ConnectOp;
    InitOp(op, 0, 0, true, nullptr);
    op->type = SOCKET_OP_CONNECT;
    op->socket = this;
    op->connectId = connectId;
    op->target = target;
    op->deadline = CoreTimeGetMs() + (timeoutMs != 0 ? timeoutMs : SOCKET_CONNECT_TIMEOUT_MS);
    op->initialBytesSent = 0;
    PerfIncrement(PERF_CONNECTS_PENDING);
    PerfIncrement(PERF_CONNECTS_STARTED);

    // The null socket is tested first, before anything tries to attach it. This path avoids
    // PostOp, since the connection may not be attached to the pool.
    if (m_socket == nullptr || !ThreadPoolAttach(ThreadPoolGet(THREAD_POOL_SOCKET), this) || !PrepareOp(op)) {
        PostToSocketPool(op, 0);
        return;
    }
    NetAddress& local = op->local;
    if (target.family == ADDRESS_FAMILY_IPV4) {
        local.family = ADDRESS_FAMILY_IPV4;
        local.port = SwapPort(localPort);
        if (localAddress != nullptr && AddressIsIPv4(*localAddress))
            local.ipv4 = localAddress->ipv4;
    } else if (target.family == ADDRESS_FAMILY_IPV6) {
        local.family = ADDRESS_FAMILY_IPV6;
        local.port = SwapPort(localPort);
        if (localAddress != nullptr && AddressIsIPv6(*localAddress))
            std::memcpy(local.ipv6, localAddress->ipv6, sizeof(local.ipv6));
    } else {
        CoreLogPrint(2, "BeginConnect: Invalid address family");
        PostOp(op, 0);
        return;
    }
    // ConnectEx requires a bound socket, so the bind is done even when the caller named no local
    // end; port 0 then lets the system choose.
    if (HostTcpBind(m_socket, &local, AddressBytes(local)) != 0) {
        CoreLogPrint(2, "bind(port %u) failed (%u)", localPort, static_cast<uint32_t>(HostWsaGetLastError()));
        PostOp(op, 0);
        return;
    }
    // ConnectEx is always offered by the Host, so there is no "not available" path.
    {
        // Listed before the connect starts, because its completion may run at once on a pool
        // thread and expects to unlink it.
        CSyncLockScope scope(s_socketLock.Get());
        StartListenThreadLocked();
        // Keeps the list in deadline order by searching from the tail, where a new deadline
        // usually belongs. With deadlines 1000, 3000 and 5000, a new 3000 passes over 5000 and
        // goes behind the equal one.
        ConnectOp* after = s_connectList.Tail();
        while (after != nullptr && CoreTimeDiff(after->deadline, op->deadline) > 0)
            after = s_connectList.Prev(after);
        if (after != nullptr)
            s_connectList.InsertAfter(op, after);
        else
            s_connectList.InsertHead(op);
    }
    Lock();
    // An expiry or a cancel may have aborted the socket since it was listed, hence the test under
    // the lock. ConnectEx returning false with HOST_ERROR_IO_PENDING is the normal asynchronous
    // start and counts as started.
    const bool started = m_closed == 0 &&
                         (HostTcpConnectEx(m_socket, &target, sizeof(NetAddress), initialData, initialBytes,
                                           &op->overlapped) ||
                          HostWsaGetLastError() == static_cast<int32_t>(HOST_ERROR_IO_PENDING));
    Unlock();
    if (!started)
        PostOp(op, 0);
}

void CSocket::ConnectDone(ConnectOp* op)
{
    {
        CSyncLockScope scope(s_socketLock.Get());
        // Done first, so that neither the deadline walk nor a cancel can reach the operation freed
        // below. Those two may already have unlinked it, and an early failure never listed it.
        op->link.Unlink();
    }
    NetAddress pair[2] = {op->target, {}};
    Lock();
    // Success is read from the socket and not from the completion: SO_CONNECT_TIME reports
    // 0xFFFFFFFF while there is no connection. Real failures and operations posted with 0 bytes
    // thus need no separate handling.
    uint32_t connectTime = 0xFFFFFFFFu;
    int32_t bytes = sizeof(connectTime);
    const bool connected = m_closed == 0 &&
                           HostTcpGetOpt(m_socket, HOST_SOL_SOCKET, HOST_SO_CONNECT_TIME, &connectTime, &bytes) == 0 &&
                           connectTime != 0xFFFFFFFFu;
    if (connected) {
        // After ConnectEx the socket lacks its full connected state until this option is set, and
        // the getsockname call below depends on it.
        HostTcpSetOpt(m_socket, HOST_SOL_SOCKET, HOST_SO_UPDATE_CONNECT_CONTEXT, &m_socket, sizeof(int32_t));
        int32_t nameBytes = sizeof(NetAddress);
        if (HostTcpGetSockName(m_socket, &pair[1], &nameBytes) != 0)
            pair[1] = NetAddress{};
    }
    Unlock();
    DetachOp(op);
    if (connected) {
        // When OnConnect returns false no read is issued. Unless a send still holds a reference,
        // the ReleaseIo at the end then makes the connection idle and it closes, with
        // OnDisconnect.
        if (m_notify->OnConnect(this, pair))
            IssueRead();
    } else {
        ISocketNotify* notify = m_notify;
        // Makes OnConnectFailed the last call to this notify; otherwise OnIoIdle would add an
        // OnDisconnect.
        m_notify = nullptr;
        notify->OnConnectFailed(pair);
    }
    CORE_ASSERT_MSG(!op->link.IsLinked(), "!op->link.IsLinked()");
    MemBasicFree(op);
    PerfDecrement(PERF_CONNECTS_PENDING);
    ReleaseIo();
}

// ---- Accepted sockets ----------------------------------------------------------------------

void CSocket::Attach(const NetAddress& local, ISocketAcceptNotify* acceptNotify, uint32_t initialBytes,
                     const void* initialData)
{
    CORE_ASSERT_MSG(m_notify == nullptr, "!m_notify");
    // Keeps the connection alive during OnAccept. If no read is issued below, the matching
    // ReleaseIo leaves no reference unless a send holds one, and the socket closes itself.
    AddIoRef();
    if (ThreadPoolAttach(ThreadPoolGet(THREAD_POOL_SOCKET), this)) {
        NetAddress pair[2] = {{}, local};
        int32_t bytes = sizeof(NetAddress);
        if (HostTcpGetPeerName(m_socket, &pair[0], &bytes) != 0)
            pair[0] = NetAddress{};
        // A peer that reached a dual-stack socket over IPv4 appears as an IPv4-mapped IPv6
        // address; the user is given the plain IPv4 form.
        AddressUnmapV4(&pair[0], pair[0]);
        // Comes before OnAccept, so a connection that cannot read is dropped without its user ever
        // hearing of it.
        if (PrepareRead()) {
            m_notify = acceptNotify->OnAccept(this, pair);
            if (m_notify != nullptr) {
                if (initialBytes != 0) {
                    uint8_t* target = m_buffer;
                    if (initialBytes > SOCKET_BUFFER_BYTES)
                        target = m_overflow = static_cast<uint8_t*>(MEM_BASIC_ALLOC(initialBytes, false));
                    std::memcpy(target, initialData, initialBytes);
                    // The posted operation needs a reference of its own, as a real read does,
                    // because DispatchRead releases one at its end.
                    AddIoRef();
                    PostOp(&m_readOp, initialBytes);   // handled like a received chunk
                } else {
                    IssueRead();
                }
            }
        }
    }
    ReleaseIo();
}

// ---- Reads ----------------------------------------------------------------------------------

bool CSocket::PrepareRead()
{
    if (m_readPrepared)
        return true;
    m_readPrepared = PrepareOp(&m_readOp);
    return m_readPrepared;
}

void CSocket::IssueRead()
{
    bool failed = false;
    Lock();
    if (m_closed == 0) {
        AddIoRef();
        // The reference is already taken at this point. A parked read holds it until Shut posts
        // the operation with 0 bytes, which makes DispatchRead release it.
        if (m_flags & FLAG_DUPLICATED) {
            m_flags |= FLAG_READ_PARKED;
        } else if (!PrepareRead()) {
            failed = true;
        } else {
            // The one overlapped record serves read after read, so the status and byte count of
            // the last one are reset.
            m_readOp.overlapped.internal = 0;
            m_readOp.overlapped.internalHigh = 0;
            // Reads behind the bytes not yet taken: with 40 left, it starts at offset 40 and may
            // take SOCKET_BUFFER_BYTES - 40. Immediate success and a pending result both count as
            // issued, and DispatchRead handles the data either way.
            failed = !HostTcpRead(m_socket, m_buffer + m_bytesLeft, SOCKET_BUFFER_BYTES - m_bytesLeft,
                                  &m_readOp.overlapped) &&
                     HostGetLastError() != HOST_ERROR_IO_PENDING;
        }
    }
    Unlock();
    // Done outside the lock, because dropping the last reference runs OnIoIdle, which calls the
    // user and can free this object.
    if (failed)
        ReleaseIo();
}

void CSocket::DispatchRead(uint32_t bytes)
{
    if (bytes == 0) {
        ReleaseIo();   // the peer closed or the read failed: no further read
        return;
    }
    m_bytesLeft += bytes;
    uint8_t* data = m_overflow != nullptr ? m_overflow : m_buffer;
    uint32_t processed = 0;
    ISocketNotify* notify = m_notify;
    // OnRead is given all bytes not yet taken, old and new, and reports how many it took. Of 100
    // bytes with 60 taken, the other 40 move to the front and are offered again with the next
    // data. Returning false ends the reading.
    if (notify == nullptr || !notify->OnRead(this, m_bytesLeft, data, &processed)) {
        ReleaseIo();
        return;
    }
    CORE_ASSERT_MSG(processed <= m_bytesLeft, "bytesProcessed <= m_bytesLeft");
    const uint32_t before = m_bytesLeft;
    m_bytesLeft -= processed;
    if (m_bytesLeft != 0) {
        // Leftovers from the overflow buffer are not carried over into m_buffer. A user that
        // receives initial data larger than the buffer must therefore take all of it in one call,
        // or reading ends here.
        if (m_bytesLeft > SOCKET_BUFFER_BYTES || before > SOCKET_BUFFER_BYTES) {
            CoreLogPrint(2, "SocketDispatchRead error for %p: %d %d %d\r\n", static_cast<void*>(notify), m_bytesLeft,
                         bytes, processed);
            ReleaseIo();
            return;
        }
        if (m_bytesLeft == SOCKET_BUFFER_BYTES) {
            // Nothing was taken from a full buffer: no read can make room,
            // so the connection would hang. It is aborted instead, and its
            // user learns of it through OnDisconnect.
            CoreLogPrint(2, "SocketDispatchRead stalled for %p", static_cast<void*>(notify));
            Abort();
            ReleaseIo();
            return;
        }
        if (processed != 0)
            std::memmove(m_buffer, m_buffer + processed, m_bytesLeft);
    }
    MemBasicFree(m_overflow);
    m_overflow = nullptr;
    // The next read takes its reference before this one is released. In the opposite order the
    // count could reach zero between two reads and close a healthy connection.
    IssueRead();
    ReleaseIo();
}

// ---- Sends -------------------------------------------------------------------------------------

bool CSocket::Send(uint32_t bytes, const void* data)
{
    CORE_ASSERT_MSG(bytes != 0, "bytes");
    const SocketBuffer buffer{bytes, data};
    return Send(1, &buffer);
}

// One lock is held over all buffers, so concurrent senders cannot mix their data into this call. A
// false result does not mean that nothing was sent: earlier buffers may already have gone out.
bool CSocket::Send(uint32_t count, const SocketBuffer* buffers)
{
    bool ok = true;
    Lock();
    for (uint32_t i = 0; i < count && ok; ++i) {
        if (m_closed != 0) {
            ok = false;
            break;
        }
        const auto* data = static_cast<const uint8_t*>(buffers[i].data);
        uint32_t left = buffers[i].bytes;
        // A direct send would overtake data that is still listed, so it is tried only while the
        // list is empty.
        const bool queued = FirstOp() != nullptr;
        if (!queued && left != 0) {
            // The socket may take just a part. Of 10000 bytes it might accept 6000; the other 4000
            // are then copied into an operation of capacity 4096. If it would block, it took
            // nothing and the whole buffer is queued.
            const int32_t sent = HostTcpSend(m_socket, data, static_cast<int32_t>(left));
            if (sent == HOST_SOCKET_ERROR) {
                if (HostWsaGetLastError() != HOST_WSAEWOULDBLOCK) {
                    // Takes the socket's lock again while this method holds it, so that lock has
                    // to be re-entrant. StartWrite below depends on the same.
                    Abort();
                    ok = false;
                    break;
                }
            } else {
                data += sent;
                left -= static_cast<uint32_t>(sent);
            }
        }
        if (left == 0)
            continue;
        bool aborted = false;
        // An operation made while the list was empty has no earlier one whose end would start it,
        // so it is started here. One made behind others waits for its turn, and null means that
        // the waiting tail took all the data.
        SendOp* created = QueueSendData(data, left, &aborted);
        if (aborted)
            ok = false;
        else if (created != nullptr && !queued && !StartWrite(created))
            ok = false;
    }
    Unlock();
    return ok;
}

SendOp* CSocket::QueueSendData(const uint8_t* data, uint32_t bytes, bool* aborted)
{
    *aborted = false;
    const uint32_t now = CoreTimeGetMs();
    // Looks at the first waiting send, which is the oldest since operations are appended in issue
    // order, and skips a write in flight. The unsigned subtraction keeps ages right when the clock
    // wraps: queued at 0xFFFFFFF0 and seen at 0x10 gives 32 ms.
    for (IoOp* op = FirstOp(); op != nullptr; op = NextOp(op)) {
        if (op->type != SOCKET_OP_SEND_WAITING)
            continue;
        const uint32_t queuedAge = now - static_cast<SendOp*>(op)->queuedAt;
        const uint32_t socketAge = now - m_created;
        if (queuedAge >= kBacklogQueuedMs && socketAge >= kBacklogSocketAgeMs) {
            PerfIncrement(PERF_SOCKETS_ABORTED_BACKLOG);
            CoreLogPrint(1, "Backlog, q:%u, i:%u", queuedAge, socketAge);
            Abort();
            *aborted = true;
            return nullptr;
        }
        break;
    }
    PerfAdd(PERF_SOCKET_BYTES_QUEUED, bytes);
    // Small sends are merged into a tail that is still waiting. With 200 of 4096 bytes filled
    // there is room for 3896, so a send of 4000 fills it up and leaves 104 for a new operation. A
    // tail made by SendWithNotify has no room, so the caller's buffer is not written to.
    if (IoOp* last = LastOp(); last != nullptr && last->type == SOCKET_OP_SEND_WAITING) {
        auto* tail = static_cast<SendOp*>(last);
        const uint32_t room = tail->capacity - tail->filled;
        const uint32_t take = bytes < room ? bytes : room;
        std::memcpy(tail->data + tail->filled, data, take);
        tail->filled += take;
        data += take;
        bytes -= take;
    }
    if (bytes == 0)
        return nullptr;
    const uint32_t capacity = bytes > kMinSendBuffer ? bytes : kMinSendBuffer;
    auto* op = new (MEM_BASIC_ALLOC(sizeof(SendOp) + capacity, true)) SendOp;
    InitOp(op, 0, 0, false, nullptr);
    op->type = SOCKET_OP_SEND_WAITING;
    op->notify = nullptr;
    op->failed = 0;
    op->queuedAt = now;
    op->filled = bytes;
    op->capacity = capacity;
    // The buffer starts right behind the record in the same allocation, so it lives and is freed
    // with the operation.
    op->data = reinterpret_cast<uint8_t*>(op + 1);
    std::memcpy(op->data, data, bytes);
    op->id = NextOpId();
    AppendOp(op);
    return op;
}

bool CSocket::SendWithNotify(ISocketSendNotify* notify, uint32_t bytes, const void* data)
{
    CORE_ASSERT_MSG(bytes != 0, "dataBytes");
    Lock();
    // False means that the operation was not taken and OnSendDone will not be called. After true,
    // the caller's buffer must stay valid until OnSendDone, because it is not copied.
    if (m_closed != 0) {
        Unlock();
        return false;
    }
    auto* op = new (MEM_BASIC_ALLOC(sizeof(SendOp), true)) SendOp;
    InitOp(op, 0, 0, false, nullptr);
    op->type = SOCKET_OP_SEND_WAITING;
    op->notify = notify;
    op->failed = 0;
    op->queuedAt = CoreTimeGetMs();
    op->filled = op->capacity = bytes;
    op->data = static_cast<uint8_t*>(const_cast<void*>(data));
    PerfAdd(PERF_SOCKET_BYTES_QUEUED, bytes);
    op->id = NextOpId();
    AppendOp(op);
    // With nothing ahead of it, no completion would start this send later. The result is not
    // needed: a write that fails to start is posted and reported through OnSendDone.
    if (FirstOp() == op)
        StartWrite(op);
    Unlock();
    return true;
}

bool CSocket::StartWrite(SendOp* op)
{
    // Moves the bytes from the queued counter to the writing one. WriteDone takes them off again,
    // also for a write that could not start.
    PerfSubtract(PERF_SOCKET_BYTES_QUEUED, op->filled);
    PerfAdd(PERF_SOCKET_BYTES_WRITING, op->filled);
    // Retyped before the write is issued, because the completion can run on another thread at once
    // and is dispatched by this type.
    op->type = SOCKET_OP_WRITE;
    bool started = false;
    Lock();
    if (m_closed == 0 && PrepareOp(op)) {
        started = HostTcpWrite(m_socket, op->data, op->filled, &op->overlapped) ||
                  HostGetLastError() == HOST_ERROR_IO_PENDING;
    }
    Unlock();
    if (!started) {
        // The failed operation still goes through WriteDone as a completion of 0 bytes. That
        // settles the counters and tells the notify, if there is one, that the send failed.
        op->failed = 1;
        Abort();
        PostOp(op, 0);
    }
    return started;
}

uint32_t CSocket::WriteDone(SendOp* op, uint32_t bytes)
{
    PerfSubtract(PERF_SOCKET_BYTES_WRITING, op->filled);
    // A write cut short (the socket closed under it) did not succeed.
    const bool success = op->failed == 0 && bytes == op->filled;
    // The notify can end the connection by returning false. It gets its data pointer back, so it
    // can free or reuse the buffer.
    if (op->notify != nullptr && !op->notify->OnSendDone(this, success, op->capacity, op->data))
        Abort();
    return 1;
}

// ---- CListener ------------------------------------------------------------------------------

CListener::CListener(HHostTcp socket, const NetAddress& local, uint16_t port, ISocketAcceptNotify* notify,
                     uint32_t flags)
    : m_socket(socket), m_local(local), m_port(port), m_notify(notify), m_flags(flags & FLAG_ENABLE_DUP)
{
}

CListener::~CListener()
{
    m_link.Unlink();
}

void CListener::Destroy(CListener* listener)
{
    listener->~CListener();
    MemBasicFree(listener);
}

uint32_t CListener::Release()
{
    CORE_ASSERT_MSG(m_refCount != 0, "m_refCount.count");
    CSyncLockScope scope(s_socketLock.Get());
    const int32_t count = CoreAtomicDecrement(&m_refCount);
    if (count != 0)
        return static_cast<uint32_t>(count);
    if (m_closed != 0) {
        Destroy(this);
        return 0;
    }
    // The "SocketListen" thread closes and destroys it.
    m_closed = 1;
    // Unlike Close, this does not wait for the thread. OnListenerClosed can come after this
    // Release has returned, so the accept notify must outlive the call.
    ++s_generation;
    if (s_listenThread != nullptr)
        s_listenThread->Wake();
    HostTcpSelectInterrupt();
    return 0;
}

void CListener::SetBufferSizes(uint32_t sendBytes, uint32_t recvBytes)
{
    CSyncLockScope scope(s_socketLock.Get());
    if (m_socket != nullptr)
        SocketSetBufferSizes(sendBytes, recvBytes, m_socket);
}

void CListener::Close()
{
    uint32_t generation;
    {
        CSyncLockScope scope(s_socketLock.Get());
        CORE_ASSERT_MSG(m_closed == 0, "!m_closed");
        m_closed = 1;
        // Keeps the value from before the increment. With both counters at 5, generation is 5 and
        // s_generation becomes 6; the loop below ends once the thread has rebuilt and
        // s_processedGeneration is 6, which proves that it saw this close.
        generation = s_generation++;
    }
    WakeListenThread();
    for (;;) {
        {
            CSyncLockScope scope(s_socketLock.Get());
            if (CoreTimeDiff(s_processedGeneration, generation) > 0 || s_listenThread == nullptr)
                return;
        }
        CORE_ASSERT_CAN_WAIT();
        // Sleeps without the socket-layer lock, which the thread needs for its rebuild. For the
        // same reason Close must not be called on the "SocketListen" thread, for example from
        // OnAccept: it would wait for itself.
        ThreadSleep(1);
    }
}

void CListener::LocalAddress(NetAddress* out) const
{
    *out = m_local;
    AddressSetPort(static_cast<uint16_t>(m_port), out);   // the empty address becomes [::]
}

int CListener::AcceptDuplicated(uint32_t infoBytes, const void* info, uint32_t initialBytes,
                                const void* initialData)
{
    CORE_ASSERT_MSG(infoBytes == SOCKET_PROTOCOL_INFO_BYTES, "sockInfoLen == sizeof(WSAPROTOCOL_INFO)");
    HHostTcp socket = HostTcpCreateFromInfo(info, infoBytes);
    if (socket == nullptr)
        return 0;
    HostTcpSetNonBlocking(socket, true);
    CSocket* adopted = CSocket::Create(socket, m_flags, nullptr);
    NetAddress local{};
    int32_t bytes = sizeof(local);
    if (HostTcpGetSockName(socket, &local, &bytes) != 0)
        local = NetAddress{};
    // Attach can drop the socket's last reference, so adopted is not used after it; the counting
    // below works on the local copy of the address.
    adopted->Attach(local, m_notify, initialBytes, initialData);
    PerfIncrement(PERF_SOCKETS_ACCEPTED);
    if (AddressIsIPv6(local))
        PerfIncrement(PERF_ACCEPTED_IPV6);
    // Tells that a socket could be made from the data, not that OnAccept took the connection.
    return 1;
}

void CListener::AcceptAll()
{
    // The set may date from before a close, so a listener closed since then is skipped here and
    // removed by the next rebuild.
    if (m_closed != 0 || m_socket == nullptr)
        return;
    NetAddress local;
    LocalAddress(&local);
    uint32_t accepted = 0;
    // Drains all waiting connections. The listening socket is non-blocking, so the call that finds
    // none returns null and ends the loop. On this path OnAccept runs with the socket-layer lock
    // held.
    while (HHostTcp socket = HostTcpAccept(m_socket, nullptr, nullptr)) {
        HostTcpSetNonBlocking(socket, true);
        CSocket* created = CSocket::Create(socket, m_flags, nullptr);
        created->Attach(local, m_notify, 0, nullptr);
        if (AddressIsIPv6(local))
            PerfIncrement(PERF_ACCEPTED_IPV6);
        ++accepted;
    }
    PerfAdd(PERF_SOCKETS_ACCEPTED, accepted);
}

void CListener::CloseSocket()
{
    if (m_socket == nullptr)
        return;
    HostTcpClose(m_socket);
    m_socket = nullptr;
}

} // namespace Platform

namespace {

// ---- The listening socket -------------------------------------------------------------------

// Fails a listening socket that exists: reset on close, no port.
HHostTcp ListenFail(HHostTcp socket, uint16_t* port)
{
    SetLingerAbort(socket);
    HostTcpClose(socket);
    *port = 0;
    return nullptr;
}

// The port goes in and out: 0 asks the system for a free one and receives its number. A failure
// returns null with the port set to 0. The port inside localAddress is not used for the bind.
HHostTcp ListenSocket(uint16_t* port, const NetAddress* localAddress, uint32_t sendBytes, uint32_t recvBytes)
{
    const NetAddress local = localAddress != nullptr ? *localAddress : NetAddress{};
    int32_t family;
    if (AddressIsIPv4(local))
        family = HOST_AF_INET;
    else if (AddressIsIPv6(local) || AddressIsEmpty(local))
        family = HOST_AF_INET6;   // the empty address: dual stack
    else {
        *port = 0;
        return nullptr;
    }
    HHostTcp socket = HostTcpCreate(family);
    if (socket == nullptr) {
        *port = 0;
        return nullptr;
    }
    SocketSetBufferSizes(sendBytes, recvBytes, socket);
    NetAddress bindAddress{};
    if (family == HOST_AF_INET) {
        bindAddress.family = ADDRESS_FAMILY_IPV4;
        bindAddress.ipv4 = local.ipv4;
    } else {
        if (AddressIsEmpty(local)) {
            // Windows makes IPv6 sockets IPv6-only by default. Turning that off lets the one
            // socket for the empty address take IPv4 connections as well; a specific IPv6 address
            // keeps the default.
            const int32_t off = 0;
            if (HostTcpSetOpt(socket, HOST_IPPROTO_IPV6, HOST_IPV6_V6ONLY, &off, sizeof(off)) != 0) {
                CoreLogPrint(2, "setsockopt for IPv6 dual-stack support failed (%u)",
                             static_cast<uint32_t>(HostWsaGetLastError()));
                return ListenFail(socket, port);
            }
        } else {
            bindAddress = local;
        }
        bindAddress.family = ADDRESS_FAMILY_IPV6;
    }
    bindAddress.port = SwapPort(*port);
    if (HostTcpBind(socket, &bindAddress, AddressBytes(bindAddress)) != 0) {
        // Read at once, before the formatting and logging calls can replace the thread's last
        // error.
        const uint32_t error = static_cast<uint32_t>(HostWsaGetLastError());
        if (!AddressIsEmpty(local)) {
            char16_t text[ADDRESS_STRING_CHARS];
            AddressToString(local, ADDRESS_STRING_CHARS, text, ADDRESS_FORMAT_PORT);
            CoreLogPrint(2, "bind(%S:%u) failed (%u)", text, static_cast<uint32_t>(*port), error);
        } else {
            CoreLogPrint(2, "bind(port %u) failed (%u)", static_cast<uint32_t>(*port), error);
        }
        return ListenFail(socket, port);
    }
    if (*port == 0) {
        NetAddress name{};
        int32_t bytes = sizeof(name);
        if (HostTcpGetSockName(socket, &name, &bytes) != 0 || name.port == 0)
            return ListenFail(socket, port);
        *port = SwapPort(name.port);
    }
    if (HostTcpSetNonBlocking(socket, true) != 0 || HostTcpListen(socket, kListenBacklog) != 0)
        return ListenFail(socket, port);
    return socket;
}

// ---- The "SocketListen" thread --------------------------------------------------------------

struct ListenSet {
    HHostTcp sockets[kMaxListenSockets];
    // Plain pointers without a reference, at the same index as the sockets. They rely on a closed
    // listener staying in memory until RebuildSet has dropped it from the set.
    CListener* owners[kMaxListenSockets];
    bool readable[kMaxListenSockets];
    uint32_t count = 0;
};

// With the socket-layer lock: closes and destroys the closed listeners and
// gathers the open ones' sockets.
void RebuildSet(ListenSet* set)
{
    set->count = 0;
    CListener* next = nullptr;
    for (CListener* listener = s_listenerList.Head(); listener != nullptr; listener = next) {
        // Fetched first, because the body may unlink and destroy this listener.
        next = s_listenerList.Next(listener);
        if (listener->m_closed != 0) {
            listener->CloseSocket();
            // Keeps the listener alive through the callback. After a last Release the count goes
            // 0, 1, 0 and the Release below destroys it. After Close with one user reference it
            // goes 1, 2, 1, and the user's own Release destroys it later. That Release takes the
            // socket-layer lock again, so this lock must be re-entrant too.
            listener->AddRef();
            listener->GetAcceptNotify()->OnListenerClosed();
            s_listenerList.Unlink(listener);
            listener->Release();
        } else if (set->count < kMaxListenSockets) {
            // Listeners beyond the 64 slots stay listed but accept nothing until a later rebuild
            // finds room for them.
            set->sockets[set->count] = listener->m_socket;
            set->owners[set->count] = listener;
            set->readable[set->count] = false;
            ++set->count;
        }
    }
    s_processedGeneration = s_generation;
}

// With the socket-layer lock: aborts the connects whose deadline has passed.
void AbortExpiredConnects()
{
    const uint32_t now = CoreTimeGetMs();
    while (ConnectOp* op = s_connectList.Head()) {
        // The list is in deadline order, so the first connect that still has time ends the walk.
        if (CoreTimeDiff(now, op->deadline) < 0)
            break;
        // The operation and its socket are certain to exist here: ConnectDone must take the
        // socket-layer lock to unlink the operation before it can free it.
        s_connectList.Unlink(op);
        op->socket->Abort();   // it completes through OnConnectFailed
    }
}

uint32_t ListenThreadProc(Platform::IThreadContext* context, void*)
{
    ListenSet set;
    for (;;) {
        bool running;
        {
            CSyncLockScope scope(s_socketLock.Get());
            // The results of the last select are used up before RebuildSet fills the arrays anew,
            // since they belong to the old indexes.
            for (uint32_t i = 0; i < set.count; ++i) {
                if (set.readable[i])
                    set.owners[i]->AcceptAll();
                set.readable[i] = false;
            }
            AbortExpiredConnects();
            if (s_generation != s_processedGeneration)
                RebuildSet(&set);
            // Read under the lock but acted on after the whole pass, so a stopping thread still
            // removes the listeners closed before it.
            running = s_listenRunning;
        }
        s_listenPasses.fetch_add(1);
        if (!running)
            break;
        if (set.count != 0) {
            // A timeout, an interrupt or an error marks nothing readable, so the next pass accepts
            // nothing and goes straight on to deadlines and the rebuild.
            if (HostTcpSelectRead(set.sockets, set.count, set.readable, kSelectTimeoutMs) <= 0) {
                for (uint32_t i = 0; i < set.count; ++i)
                    set.readable[i] = false;
            }
        } else {
            context->Wait(kIdleWaitMs);
        }
    }
    CSyncLockScope scope(s_socketLock.Get());
    // Connects that are still pending at the stop are aborted whatever their deadline, and their
    // users get OnConnectFailed.
    while (ConnectOp* op = s_connectList.Head()) {
        s_connectList.Unlink(op);
        op->socket->Abort();
    }
    return 0;
}

} // namespace

// ---- Entry points -----------------------------------------------------------------------------

void SocketSetBufferSizes(uint32_t sendBytes, uint32_t recvBytes, HHostTcp socket)
{
    if (sendBytes != 0)
        HostTcpSetOpt(socket, HOST_SOL_SOCKET, HOST_SO_SNDBUF, &sendBytes, sizeof(sendBytes));
    if (recvBytes != 0)
        HostTcpSetOpt(socket, HOST_SOL_SOCKET, HOST_SO_RCVBUF, &recvBytes, sizeof(recvBytes));
}

void SocketConnect(uint32_t* connectId, const NetAddress& target, ISocketNotify* notify, uint32_t initialBytes,
                   const void* initialData, uint32_t timeoutMs, const NetAddress* localAddress, uint16_t localPort,
                   uint32_t sendBufferBytes, uint32_t recvBufferBytes, uint32_t flags)
{
    PlatformInit();
    HHostTcp socket = HostTcpCreate(target.family == ADDRESS_FAMILY_IPV6 ? HOST_AF_INET6 : HOST_AF_INET);
    if (socket != nullptr && HostTcpSetNonBlocking(socket, true) != 0) {
        HostTcpClose(socket);
        socket = nullptr;
    }
    // Made even without a socket. BeginConnect then posts the failure, and the caller learns of it
    // through OnConnectFailed, as with any other failed connect.
    CSocket* created = CSocket::Create(socket, flags, notify);
    if (socket != nullptr)
        SocketSetBufferSizes(sendBufferBytes, recvBufferBytes, socket);
    const uint32_t id = NextConnectId();
    *connectId = id;
    // This reference belongs to the connect and is dropped by ConnectDone. The id has to be stored
    // by now, because callbacks can run on another thread before this function returns.
    created->AddIoRef();
    created->BeginConnect(id, target, initialBytes, initialData, timeoutMs, localAddress, localPort);
}

void SocketCancelConnect(uint32_t connectId)
{
    CSyncLockScope scope(s_socketLock.Get());
    for (ConnectOp* op = s_connectList.Head(); op != nullptr; op = s_connectList.Next(op)) {
        // An id that is not found, because the connect has finished or was aborted, is ignored.
        // Unlinking keeps the deadline walk from aborting the same connect again.
        if (op->connectId == connectId) {
            s_connectList.Unlink(op);
            op->socket->Abort();
            return;
        }
    }
}

bool ListenerCreate(uint16_t port, ISocketAcceptNotify* notify, IListener** listener, uint32_t sendBufferBytes,
                    uint32_t recvBufferBytes, const NetAddress* localAddress, uint32_t flags)
{
    PlatformInit();
    *listener = nullptr;
    CListener* created = nullptr;
    {
        CSyncLockScope scope(s_socketLock.Get());
        StartListenThreadLocked();
        HHostTcp socket = ListenSocket(&port, localAddress, sendBufferBytes, recvBufferBytes);
        if (socket == nullptr)
            return false;
        const NetAddress local = localAddress != nullptr ? *localAddress : NetAddress{};
        created = new (MEM_BASIC_ALLOC(sizeof(CListener), true)) CListener(socket, local, port, notify, flags);
        s_listenerList.InsertTail(created);
        // Makes the thread add the listener to its set. From then on OnAccept can be called,
        // possibly before this function has returned to its caller.
        ++s_generation;
    }
    *listener = created;
    WakeListenThread();
    return true;
}

void SocketShutdown()
{
    Platform::IThread* thread;
    {
        CSyncLockScope scope(s_socketLock.Get());
        s_listenRunning = false;
        thread = s_listenThread;
    }
    if (thread != nullptr) {
        HostTcpSelectInterrupt();
        // Called without the socket-layer lock, because the thread needs that lock to finish its
        // last pass and to abort the remaining connects.
        thread->Stop();
        thread->Release();
    }
    CSyncLockScope scope(s_socketLock.Get());
    s_listenThread = nullptr;
    // With the thread gone, both counters start level again, and a later listener or connect would
    // create a new thread.
    s_generation = s_processedGeneration = 0;
    CORE_ASSERT_MSG(!s_connectList.Head(), "!s_connectList.Head()");
    // Listeners are not closed by the shutdown itself; their users must have closed or released
    // them before the thread's last pass.
    CORE_ASSERT_MSG(!s_listenerList.Head(), "!s_listenerList.Head()");
}

uint32_t SocketListenPasses()
{
    return s_listenPasses.load();
}
