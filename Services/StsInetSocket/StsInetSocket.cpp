// Message connections: the manager, its sockets and the notify between each
// socket and its user.
//
// The notify holds its socket's first reference and owns the connection's
// message; it reads received bytes into the message, dispatches each whole
// message and resets it for the next. The manager's lock guards the unsent
// queue, queue mode and every socket's identity; users are called outside it.
#include "Services/StsInetSocket/StsInetSocket.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Services/InetMsg/InetMsg.h"
#include "Services/InetMsg/InetMsgOut.h"
#include "Services/StsInetSocket/StsError.h"
#include "Services/StsInetSocket/StsInetListen.h"
#include "Services/StsLib/StsAddressMonitor.h"
#include "Services/StsLib/StsApp.h"
#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsPerf.h"

#include <algorithm>
#include <cstring>

namespace {

// The longest first line quoted by a size report.
constexpr uint32_t REPORT_LINE_BYTES = 199;

// The STS_INET_PERF_ constants index this table, so a new counter needs its row at the position of
// its constant.
StsPerfCounter s_counters[STS_INET_PERF_COUNT] = {
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"socket inet framing errors", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"socket inet incompletes (current)", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"socket inet incompletes (total)", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"socket inet msgs fragmented", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"transactions (current)", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"transactions (peak)", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"transactions (total)", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"trans timeouts", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"reply waiters (current)", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"reply waiters (peak)", {0}},
    {nullptr, STS_PERF_TYPE_UNSIGNED, u"reply waiters (total)", {0}},
};
// Guards s_countersRegistered, since managers may be constructed on several threads.
CSyncLockStatic s_countersLock;
bool s_countersRegistered = false;

// Each manager's constructor calls this, but only the first call registers the table; the counters
// are shared by the managers of the process.
void RegisterCounters()
{
    CSyncLockScope scope(s_countersLock.Get());
    if (s_countersRegistered)
        return;
    s_countersRegistered = true;
    StsPerfRegister(STS_INET_PERF_COUNT, s_counters);
}

// The builder's segments as socket buffers.
std::vector<SocketBuffer> Buffers(CInetMsgOut* msg)
{
    // The buffers hold pointers into the message, not copies, so msg must stay alive and unchanged
    // while they are in use. Empty segments are left out: lengths 120, 0 and 40 give two buffers.
    uint32_t count = 0;
    const Segment* segments = msg->GetMessageChunks(&count);
    std::vector<SocketBuffer> buffers;
    buffers.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (segments[i].length != 0)
            buffers.push_back(SocketBuffer{segments[i].length, segments[i].data});
    }
    return buffers;
}

// The whole message in one piece.
std::vector<char> Flatten(CInetMsgOut* msg)
{
    // Unlike Buffers, this copies, so the result outlives the message. The unsent queue needs
    // that, as does the connect request, which is passed on as one block.
    std::vector<char> bytes;
    bytes.reserve(msg->Bytes());
    for (const SocketBuffer& buffer : Buffers(msg)) {
        const char* data = static_cast<const char*>(buffer.data);
        bytes.insert(bytes.end(), data, data + buffer.bytes);
    }
    return bytes;
}

uint32_t BodyBytes(CInetMsgOut* msg)
{
    // The head must be ended before this is asked, which is why the send paths call EndHead first.
    return msg->Bytes() - msg->HeaderBytes();
}

// The size report: the manager's name, what happened, the sizes and the
// message's first line (at most 199 bytes, up to its first CR).
void ReportSize(const char16_t* protocol, const char* what, CInetMsgOut* msg)
{
    // The line is never terminated; length bounds both the search for the CR and the "%.*s" that
    // prints it.
    char line[REPORT_LINE_BYTES];
    uint32_t length = 0;
    for (const SocketBuffer& buffer : Buffers(msg)) {
        const char* data = static_cast<const char*>(buffer.data);
        for (uint32_t i = 0; i < buffer.bytes && length < REPORT_LINE_BYTES; ++i)
            line[length++] = data[i];
        if (length == REPORT_LINE_BYTES)
            break;
    }
    const char* cr = static_cast<const char*>(memchr(line, '\r', length));
    if (cr != nullptr)
        length = static_cast<uint32_t>(cr - line);
    StsErrorLog(2, {STS_ERROR_REFUSED, 0, STS_MODULE_INET_SOCKET, __LINE__, nullptr},
                "StsInetSocket: %S, %s (%u head + %u body), %.*s", protocol, what, msg->HeaderBytes(), BodyBytes(msg),
                static_cast<int>(length), line);
}

// Callers may pass a message with its head open or already ended; the check keeps it from being
// ended twice.
void EndHead(CInetMsgOut* msg)
{
    if (!msg->IsHeadEnded())
        msg->EndHead();
}

// Forwards an enumeration with the user and the message socket.
class CInetEnumAdapter final : public IStsSocketEnum {
public:
    explicit CInetEnumAdapter(IStsInetSocketEnum* callback) : m_callback(callback) {}
    void OnSocket(const StsAddressEntry* address, IStsSocketNotify* notify, IStsSocket* socket) override
    {
        // The casts hold because CreateSocket gives each of this manager's sockets exactly these
        // two classes. A socket without a notify is reported with a null user.
        auto* inetNotify = static_cast<CStsInetSocketNotify*>(notify);
        m_callback->OnSocket(address, inetNotify != nullptr ? inetNotify->User() : nullptr,
                             static_cast<CStsInetSocket*>(socket));
    }

private:
    IStsInetSocketEnum* m_callback;
};

} // namespace

uint32_t StsInetSocketPerfValue(uint32_t index)
{
    CORE_ASSERT(index < STS_INET_PERF_COUNT);
    // Read atomically because other threads may be changing the counter.
    return __atomic_load_n(&s_counters[index].value, __ATOMIC_SEQ_CST);
}

void StsInetSocketPerfAdd(uint32_t index, int32_t delta)
{
    CORE_ASSERT(index < STS_INET_PERF_COUNT);
    // One step is taken per unit, so that the peak is updated along with the current value. A
    // delta of 3 makes three increments and leaves delta at 0, so the second loop does nothing; a
    // delta of -2 skips this loop and makes two decrements, which leave the peak alone.
    for (; delta > 0; --delta) {
        if (index == STS_INET_PERF_TRANS_CURRENT)
            StsPerfIncrementPeak(s_counters, index, STS_INET_PERF_TRANS_PEAK);
        else if (index == STS_INET_PERF_WAITERS_CURRENT)
            StsPerfIncrementPeak(s_counters, index, STS_INET_PERF_WAITERS_PEAK);
        else
            StsPerfIncrement(&s_counters[index]);
    }
    for (; delta < 0; ++delta)
        StsPerfDecrement(&s_counters[index]);
}

// ---- Manager -------------------------------------------------------------------------------

CStsInetSocketManager::CStsInetSocketManager(const char16_t* protocol, IStsInetSocketFactory* factory,
                                             uint32_t connType, uint32_t notifyFlags, uint32_t versionFlags,
                                             uint32_t managerFlags, uint32_t parserBytes, uint32_t build,
                                             uint32_t program, uint32_t appIndex)
    : CStsSocketManager(protocol, nullptr, managerFlags),
      m_inetFactory(factory),
      m_identity{},
      m_parserBytes(parserBytes),
      m_queueMode(managerFlags & STS_MGR_FLAG_QUEUE_TRANSACTIONS)
{
    // The constructor fills m_identity as a template that each new socket copies. It describes
    // this process as the sender of connect requests; the socket puts the peer's address entry in
    // afterwards.
    RegisterCounters();
    NetAddress local{};
    StsAppGetAddress(&local);
    AddressSetPort(static_cast<uint16_t>(StsAppGetPortNumber()), &local);
    m_identity.netAddresses[1] = local;
    m_identity.process = StsAppGetProcessId();
    m_identity.productType = StsAppGetReserved();
    StrToUtf8(m_identity.productName, sizeof(m_identity.productName), StsAppGetProductName());
    // An appIndex of 0 means the application's own index; another value lets the manager appear
    // under an index of its own.
    m_identity.appIndex = appIndex != 0 ? appIndex : StsAppGetAppIndex();
    m_identity.deployment = StsAppGetFolderNumber();
    m_identity.epoch = StsAppGetEpoch();
    m_identity.connType = connType;
    m_identity.program = program;
    m_identity.build = build;
    m_identity.notifyFlags = notifyFlags;
    m_identity.versionFlags = versionFlags;

    StsAddressEntry own{};
    own.address = local;
    own.productType = m_identity.productType;
    own.appIndex = m_identity.appIndex;
    own.deployment = m_identity.deployment;
    own.epoch = m_identity.epoch;
    // SendLocked passes this text along with the fragments of a large message when transaction
    // routing is enabled.
    m_routeText[0] = '*';
    StsAppFormatAddressEntry(m_routeText + 1, STS_INET_ROUTE_CHARS + 1, own, 0);

    // A connection without a type (HTTP mode) sends no keep-alive pings.
    if (connType == 0)
        CStsSocketManager::SetInterval(static_cast<uint32_t>(-1));
}

CStsInetSocketManager::~CStsInetSocketManager()
{
    // The timer works on the transaction queues, so it is stopped before they are checked and torn
    // down. By now Stop must have emptied the queues; only leftover routes are freed here.
    StsTimerStop(&m_timer);
    CORE_ASSERT_MSG(m_transTimeout.IsEmpty(), "!m_transTimeout.Root()");
    CORE_ASSERT_MSG(m_transCancel.IsEmpty(), "!m_transCancel.Root()");
    CORE_ASSERT_MSG(m_unsentMsgs.empty(), "!m_unsentMsgs.Head()");
    while (StsInetTransReplyTo* route = m_routeQueue.Head())
        FreeRouteLocked(TakeRouteLocked(route->routeId));
}

void CStsInetSocketManager::Stop()
{
    CStsSocketManager::Stop();
    CSyncLockScope scope(&m_lock);
    // The records point at transactions, so they are dropped before those transactions are failed;
    // the other way round they would point at ended ones.
    DropUnsentLocked();
    CORE_ASSERT_MSG(m_unsentMsgBytes == 0, "!m_unsentMsgBytes");
    // Everything waiting ends now, on this thread.
    FailAllAtOnceLocked();
    while (StsInetTransReplyTo* route = m_routeQueue.Head())
        FreeRouteLocked(TakeRouteLocked(route->routeId));
    m_incomplete.DropAll();
}

bool CStsInetSocketManager::QueryStopped()
{
    // Stopped sockets are not enough: transactions still queued for a time-out or a cancel also
    // hold the manager back. While the answer is false, each call also checks the shutdown
    // time-out.
    if (CStsSocketManager::QueryStopped()) {
        Lock();
        const bool idle = m_transTimeout.IsEmpty() && m_transCancel.IsEmpty();
        Unlock();
        if (idle)
            return true;
    }
    StsAppCheckShutdownTimeout();
    return false;
}

void CStsInetSocketManager::Delete()
{
    delete this;
}

void CStsInetSocketManager::SetFlags(uint32_t bits)
{
    CStsSocketManager::SetFlags(bits);
    // Time-outs count again: the timer looks at the queues at once.
    if ((bits & STS_SOCKET_DISABLE_TRANS_TIMEOUT) == 0)
        StsTimerSet(&m_timer, 0, true);
}

void CStsInetSocketManager::SetMaxUnsentBytes(uint32_t maxBytes)
{
    CORE_ASSERT(maxBytes > 0);
    CSyncLockScope scope(&m_lock);
    // The new limit takes effect when the next message is queued; what already waits is not
    // trimmed here.
    m_maxUnsentBytes = maxBytes;
}

void CStsInetSocketManager::SendMsg(CInetMsgOut* msg)
{
    EndHead(msg);
    CSyncLockScope scope(&m_lock);
    SendOrQueueLocked(msg);
}

void CStsInetSocketManager::SendOrQueueLocked(CInetMsgOut* msg, CStsInetTransaction* txn)
{
    // Tries the first connected socket, then the queue, and otherwise gives up. The caller holds
    // the manager's lock, so the chosen socket cannot leave the list in between. A null txn means
    // a plain message, which is lost without notice when both ways fail.
    if (!m_socketsConnected.empty()) {
        auto* socket = static_cast<CStsInetSocket*>(m_socketsConnected.front());
        if (txn != nullptr)
            SendTransOnSocketLocked(socket, msg, txn, txn->m_timeoutMs);
        else
            socket->SendLocked(msg);
        return;
    }
    const bool queued = (m_managerFlags & STS_MGR_FLAG_QUEUE_TRANSACTIONS) != 0 && QueueLocked(msg, txn);
    // Otherwise there is nowhere to send it: a message is dropped, a
    // transaction abandoned.
    if (!queued && txn != nullptr)
        AbandonLocked(txn);
}

bool CStsInetSocketManager::QueueLocked(CInetMsgOut* msg, CStsInetTransaction* txn)
{
    // Queue mode is on while no socket is connected: OnSocketGoneLocked turns it on and
    // FlushUnsent turns it off.
    if (!QueryRunning() || m_queueMode == 0)
        return false;   // stopping, or the queue was flushed: dropped
    // A queued message is read back before it leaves: one the parser cannot
    // take back would stop the flush.
    if (msg->HeaderBytes() >= INET_MAX_HEAD_BYTES || BodyBytes(msg) > INET_MAX_BODY_BYTES) {
        // The two limits differ at the edge: a head of exactly INET_MAX_HEAD_BYTES is refused, a
        // body of exactly INET_MAX_BODY_BYTES is still queued.
        ReportSize(GetName(), "dropped overly large message", msg);
        return false;
    }
    // The record owns a copy of the bytes, so the caller may free msg after this returns. It keeps
    // only a pointer to the transaction, and m_unsent tells that such a record exists.
    UnsentMsg record{Flatten(msg), txn};
    m_unsentMsgBytes += static_cast<uint32_t>(record.bytes.size());
    m_unsentMsgs.push_back(std::move(record));
    if (txn != nullptr) {
        // Its time-out runs while it waits.
        txn->m_unsent = true;
        ScheduleLocked(txn, static_cast<int32_t>(txn->m_timeoutMs));
    }
    // Makes room by dropping the oldest messages first. With a limit of 1000 and 600 bytes
    // waiting, adding 500 gives 1100, so the 600 go and the 500 stay. A single message above the
    // limit is itself dropped.
    while (m_unsentMsgBytes > m_maxUnsentBytes) {
        UnsentMsg& oldest = m_unsentMsgs.front();
        m_unsentMsgBytes -= static_cast<uint32_t>(oldest.bytes.size());
        // The pointer is copied out because pop_front destroys the record that oldest refers to.
        // The record is gone and m_unsent cleared before the transaction is abandoned, so nothing
        // in the queue still points at it.
        CStsInetTransaction* const dropped = oldest.trans;
        m_unsentMsgs.pop_front();
        if (dropped != nullptr) {
            dropped->m_unsent = false;
            AbandonLocked(dropped);
        }
    }
    // True even if the new message was itself dropped by the loop: its transaction has then been
    // abandoned above, and a false would make SendOrQueueLocked abandon it a second time.
    return true;
}

void CStsInetSocketManager::DropUnsentLocked()
{
    // The transactions of the records stay in their queue and fail there.
    for (UnsentMsg& record : m_unsentMsgs) {
        // Clearing the flag matters because the record that the transaction believes it has is
        // about to go.
        if (record.trans != nullptr)
            record.trans->m_unsent = false;
    }
    m_unsentMsgs.clear();
    m_unsentMsgBytes = 0;
}

void CStsInetSocketManager::OnSocketGoneLocked()
{
    // While another socket is still connected, SendOrQueueLocked can use that one and the mode
    // stays as it is. Once the list is empty, messages wait for the next FlushUnsent.
    if ((m_managerFlags & STS_MGR_FLAG_QUEUE_TRANSACTIONS) != 0 && m_socketsConnected.empty())
        m_queueMode = 1;
}

void CStsInetSocketManager::Broadcast(CInetMsgOut* msg)
{
    EndHead(msg);
    bool nearLimit = false;
    // The size is checked once, before a single socket gets the message, so an overly large one
    // reaches nobody. Broadcasts do not go through SendLocked and so are not cut into fragments.
    if (!msg->CheckSize(&nearLimit)) {
        ReportSize(GetName(), "dropped overly large message", msg);
        return;
    }
    if (nearLimit)
        ReportSize(GetName(), "large message warning", msg);
    const std::vector<SocketBuffer> buffers = Buffers(msg);
    SendAllBuffers(static_cast<uint32_t>(buffers.size()), buffers.data());
}

uint32_t CStsInetSocketManager::EnumSockets(IStsInetSocketEnum* callback, bool connectedOnly, uint32_t maximum)
{
    CInetEnumAdapter adapter(callback);
    return CStsSocketManager::EnumSockets(&adapter, connectedOnly, maximum);
}

void CStsInetSocketManager::Cancel()
{
    // Only a queueing manager fails its unsent messages and transactions here. The lock is
    // released at the end of this block, so DisconnectAll runs without it.
    if ((m_managerFlags & STS_MGR_FLAG_QUEUE_TRANSACTIONS) != 0) {
        CSyncLockScope scope(&m_lock);
        DropUnsentLocked();
        FailAllAtOnceLocked();
    }
    DisconnectAll();
}

bool CStsInetSocketManager::QueryRequestsWaiting()
{
    CSyncLockScope scope(&m_lock);
    // Looks at the work held by the manager first and then at each socket, connected or not, for
    // requests that are still active there.
    if (!m_unsentMsgs.empty() || !m_transTimeout.IsEmpty() || !m_transCancel.IsEmpty() || !m_transTable.empty())
        return true;
    return std::any_of(m_sockets.begin(), m_sockets.end(), [](CStsSocket* socket) {
        return !static_cast<CStsInetSocket*>(socket)->m_transActive.empty();
    });
}

CStsSocket* CStsInetSocketManager::CreateSocket(const StsAddressEntry& entry, IVeyrSocket* connection)
{
    CORE_ASSERT(m_inetFactory);
    // The socket copies the manager's identity, and the notify's constructor then takes the
    // expected type, build and program from that copy. The order below matters: the socket must
    // exist before the user and the user before the notify, so the socket has no notify yet while
    // the factory runs.
    auto* socket = new CStsInetSocket(this, entry, connection, m_identity);
    // Accepted connections bring the message their listener read.
    CInetMsg* msg = QueryListening() ? nullptr : CInetMsg::Create(m_parserBytes, STS_INET_PARSER_CHUNK_BYTES);
    IStsInetSocketNotify* user = m_inetFactory->Create(socket);
    socket->SetNotify(new CStsInetSocketNotify(socket, user, msg, m_managerFlags));
    return socket;
}

void CStsInetSocketManager::StartListen()
{
    // StopListen must pass the same values, so the listen fields may not change while the manager
    // is listening.
    StsInetListen(this, m_listenType, m_listenQualifier1, m_listenQualifier2, m_listenName.c_str(), m_managerFlags);
}

void CStsInetSocketManager::StopListen()
{
    StsInetStopListen(this, m_listenType, m_listenQualifier1, m_listenQualifier2, m_listenName.c_str(),
                      m_managerFlags);
}

uint32_t CStsInetSocketManager::UnsentCount()
{
    CSyncLockScope scope(&m_lock);
    return static_cast<uint32_t>(m_unsentMsgs.size());
}

uint32_t CStsInetSocketManager::UnsentBytes()
{
    CSyncLockScope scope(&m_lock);
    return m_unsentMsgBytes;
}

bool CStsInetSocketManager::QueueMode()
{
    CSyncLockScope scope(&m_lock);
    return m_queueMode != 0;
}

// ---- Socket --------------------------------------------------------------------------------

CStsInetSocket::CStsInetSocket(CStsInetSocketManager* manager, const StsAddressEntry& entry, IVeyrSocket* connection,
                               const StsInetIdentity& identity)
    : CStsSocket(manager, entry, connection), m_identity(identity)
{
    // The copied identity describes this side; only its address entry belongs to the peer, so it
    // is replaced for each socket.
    m_identity.address = entry;
}

CStsInetSocket::~CStsInetSocket()
{
    // Transactions refer to their socket, so they must have finished or been abandoned before it
    // is freed; OnDisconnected abandons those left on a lost connection.
    CORE_ASSERT_MSG(m_transActive.empty(), "!m_transActive.Head()");
}

// Null until CreateSocket has set the notify, which is why callers that the user's factory may
// reach check the result.
CStsInetSocketNotify* CStsInetSocket::InetNotify() const
{
    return static_cast<CStsInetSocketNotify*>(m_notify);
}

void CStsInetSocket::SetFilter(IVeyrSocketFilter* filter)
{
    // Telling the notify makes Receive stop after the message being dispatched and report only the
    // bytes used so far. Without it, the bytes behind that message would be parsed before the new
    // filter has seen them.
    CStsInetSocketNotify* const notify = InetNotify();
    if (notify != nullptr)
        notify->SetFilterChanged();
    CStsSocket::SetFilter(filter);
}

void CStsInetSocket::Close()
{
    m_manager->Lock();
    // A socket with requests still waiting closes when the last one leaves.
    m_closePending = InetManager()->WaitingOnLocked(this);
    // Copied while the lock is held, since m_closePending may change as soon as it is released.
    // The base Close then runs outside the lock.
    const bool now = !m_closePending;
    m_manager->Unlock();
    if (now)
        CStsSocket::Close();
}

bool CStsInetSocket::HasTransactions()
{
    m_manager->Lock();
    // A snapshot: the answer may be out of date once the lock is released.
    const bool waiting = InetManager()->WaitingOnLocked(this);
    m_manager->Unlock();
    return waiting;
}

void CStsInetSocket::StopDispatch()
{
    // Takes effect in Receive, which returns false after the message in hand and leaves later ones
    // undispatched.
    CStsInetSocketNotify* const notify = InetNotify();
    if (notify != nullptr)
        notify->SetStop();
}

void CStsInetSocket::Suspend(uint32_t transId)
{
    // The reply goes out first, while the socket can still carry it. A transId of 0 means that
    // there is no request to answer.
    if (transId != 0)
        InetManager()->SendReplyOn(this, transId, StsErrorFromCode(STS_ERROR_SUCCESS), nullptr);
    m_manager->Lock();
    // Suspending and the queue-mode check share one hold of the lock, so no sender can find the
    // socket gone while queue mode is still off.
    CStsSocket::Suspend();
    InetManager()->OnSocketGoneLocked();
    m_manager->Unlock();
}

bool CStsInetSocket::SetAddress(const StsAddressEntry& entry)
{
    // The manager decides first; if it refuses, the identity keeps its old entry and the two stay
    // in step.
    if (!m_manager->ChangeAddress(this, entry))
        return false;
    m_manager->Lock();
    m_identity.address = entry;
    m_manager->Unlock();
    return true;
}

void CStsInetSocket::SetIdentityAddress(const StsAddressEntry& entry)
{
    // Changes the identity only; unlike SetAddress, it does not ask the manager to change the
    // socket's entry.
    m_manager->Lock();
    m_identity.address = entry;
    m_manager->Unlock();
}

void CStsInetSocket::SendMsg(CInetMsgOut* msg)
{
    EndHead(msg);
    m_manager->Lock();
    // A socket that cannot send passes the message to the manager, which may send it on another
    // connected socket or queue it.
    if (CanSendLocked())
        SendLocked(msg);
    else
        InetManager()->SendOrQueueLocked(msg);
    m_manager->Unlock();
}

void CStsInetSocket::SendLocked(CInetMsgOut* msg)
{
    const char16_t* const protocol = m_manager->GetName();
    // This only warns; the message is still sent, unless one of the checks below refuses it.
    if (msg->HeaderBytes() >= STS_INET_HEAD_WARN_BYTES || BodyBytes(msg) >= STS_INET_BODY_WARN_BYTES)
        ReportSize(protocol, "large message warning", msg);
    // A connection in HTTP mode takes HTTP messages only. On a listening manager even those are
    // refused here, because this path carries messages nobody asked for.
    if (IsHttpMode()) {
        if (!msg->IsHttp()) {
            StsErrorLog(2, {STS_ERROR_REFUSED, 0, STS_MODULE_INET_SOCKET, __LINE__, nullptr},
                        "StsInetSocket: non-http response to http client");
            return;
        }
        if (m_manager->QueryListening()) {
            StsErrorLog(2, {STS_ERROR_REFUSED, 0, STS_MODULE_INET_SOCKET, __LINE__, nullptr},
                        "StsInetSocket: unrequested response to http client");
            return;
        }
    }
    // A body of exactly STS_INET_WHOLE_BODY_BYTES still goes in one piece, and HTTP messages are
    // never cut.
    if (BodyBytes(msg) > STS_INET_WHOLE_BODY_BYTES && !msg->IsHttp()) {
        // Larger bodies travel as fragments, which the peer puts back
        // together; a message without a transaction id is matched by a
        // sequence number from this connection's counter.
        uint32_t sequence = 0;
        if (!msg->HasHeader(INET_SUBJECT)) {
            // 0 means "no sequence" in the call below, so the counter skips it when it wraps:
            // 0xFFFFFFFF goes to 0 and then on to 1.
            sequence = ++m_transId;
            if (sequence == 0)
                sequence = ++m_transId;
        }
        const bool routing = (InetManager()->GetManagerFlags() & STS_MGR_FLAG_ENABLE_TRANS_ROUTING) != 0;
        // The pieces are sent with the caller's lock held, so another SendMsg on this connection
        // cannot put its message between them.
        StsInetFragmentSend(msg, sequence, routing ? InetManager()->RouteText() : nullptr, [this](CInetMsgOut* piece) {
            const std::vector<SocketBuffer> buffers = Buffers(piece);
            CStsSocket::SendBuffers(static_cast<uint32_t>(buffers.size()), buffers.data());
        });
        return;
    }
    const std::vector<SocketBuffer> buffers = Buffers(msg);
    CStsSocket::SendBuffers(static_cast<uint32_t>(buffers.size()), buffers.data());
}

void CStsInetSocket::FlushUnsent()
{
    CStsInetSocketManager* const manager = InetManager();
    CORE_ASSERT((manager->GetManagerFlags() & STS_MGR_FLAG_QUEUE_TRANSACTIONS) != 0);
    manager->Lock();
    // Must be cleared before the loop: if this socket cannot send, SendOrQueueLocked would
    // otherwise put each message back into the queue being emptied, and the loop would not end.
    // With the mode off, a message that finds no socket is dropped or its transaction abandoned.
    manager->m_queueMode = 0;
    while (!manager->m_unsentMsgs.empty()) {
        // The record is moved out and removed first, because sending may call back into code that
        // works on the same queue.
        CStsInetSocketManager::UnsentMsg record = std::move(manager->m_unsentMsgs.front());
        manager->m_unsentMsgs.pop_front();
        const uint32_t dataLen = static_cast<uint32_t>(record.bytes.size());
        manager->m_unsentMsgBytes -= dataLen;
        CInetMsg* parsed = CInetMsg::Create(4096, STS_INET_PARSER_CHUNK_BYTES);
        bool complete = false;
        uint32_t bytesUsed = 0;
        const bool parsedOk = parsed->Parse(&complete, &bytesUsed, record.bytes.data(), dataLen);
        CORE_ASSERT_MSG(parsedOk && complete && bytesUsed == dataLen, "complete && bytesUsed == qm->dataLen");
        {
            // The block ends out before parsed is deleted below, since out is built on that
            // message.
            CInetMsgOut out(parsed, 0);
            CStsInetTransaction* const txn = record.trans;
            if (txn != nullptr) {
                // It leaves as a transaction with the time it has left, under
                // a new id of this connection.
                txn->m_unsent = false;
                const uint32_t now = CoreTimeGetMs();
                const uint32_t due = txn->GetTime();
                // With now at 1000 and due at 1500, 500 ms are left. An overdue transaction gets 1
                // ms instead of 0 or a huge unsigned difference, so it still leaves and then times
                // out soon.
                txn->m_timeoutMs = PriorityTimeBefore(now, due) ? due - now : 1;
                // Taken out of the queue where it waited, because sending it schedules it anew.
                txn->Unlink();
                if (CanSendLocked())
                    manager->SendTransOnSocketLocked(this, &out, txn, txn->m_timeoutMs);
                else
                    manager->SendOrQueueLocked(&out, txn);
            } else {
                EndHead(&out);
                if (CanSendLocked())
                    SendLocked(&out);
                else
                    manager->SendOrQueueLocked(&out);
            }
        }
        delete parsed;
    }
    manager->Unlock();
}

// ---- Notify --------------------------------------------------------------------------------

CStsInetSocketNotify::CStsInetSocketNotify(CStsInetSocket* socket, IStsInetSocketNotify* user, CInetMsg* msg,
                                           uint32_t managerFlags)
    : m_socket(socket),
      m_expectedConnType(socket->m_identity.connType),
      m_expectedBuild(socket->m_identity.build),
      m_expectedProgram(socket->m_identity.program),
      m_user(user),
      m_msg(msg),
      m_managerFlags(managerFlags)
{
}

CStsInetSocketNotify::~CStsInetSocketNotify()
{
    // The reference is released last, since it may be the one that keeps the socket alive.
    delete m_msg;
    m_socket->Release();
}

bool CStsInetSocketNotify::OnData(const StsSocketData* data)
{
    return Receive(data->bytes, data->data, data->consumed);
}

bool CStsInetSocketNotify::Receive(uint32_t bytes, uint8_t* data, uint32_t* consumed)
{
    // Only a filter installed during this pass should end it, so an earlier change is forgotten
    // here.
    m_filterChanged = false;
    // The caller's count says where to start, so bytes before it have already been handled. With
    // 100 bytes holding messages of 60 and 30, the loop dispatches at offsets 60 and 90, and the
    // last 10 bytes stay in m_msg as the start of the next message.
    uint32_t offset = *consumed;
    while (offset < bytes) {
        bool complete = false;
        uint32_t used = 0;
        if (!m_msg->Parse(&complete, &used, reinterpret_cast<char*>(data) + offset, bytes - offset)) {
            StsPerfIncrement(&s_counters[STS_INET_PERF_FRAMING_ERRORS]);
            CoreLogPrint(2, "%s", m_msg->GetError() != nullptr ? m_msg->GetError() : "");
            m_msg->Reset();
            return false;
        }
        // A successful parse that used nothing would keep this loop running forever.
        CORE_ASSERT(used);
        offset += used;
        if (!complete)
            continue;
        Dispatch(m_msg);
        if (m_stop) {
            *consumed = offset;
            // The count is written before returning, so it covers the dispatched message but
            // nothing behind it.
            return false;
        }
        m_msg->Reset();
        // A filter installed by the dispatch reads the bytes that follow.
        if (m_filterChanged)
            break;
    }
    *consumed = offset;
    return true;
}

void CStsInetSocketNotify::Dispatch(CInetMsg* msg)
{
    // Replies go to the transactions. A message with a method, or anything else on a connection of
    // type 0, counts as a request; of these, non-HTTP "Sts" requests are handled internally and
    // never reach the user's OnMessage. What is left is treated as a reply.
    if (msg->IsReply()) {
        DispatchReply(msg);
        return;
    }
    if (msg->GetMethod() != nullptr || m_socket->m_identity.connType == 0) {
        if (strcmp(msg->GetProtocol(), "Sts") == 0 && !msg->IsHttp())
            DispatchInternal(msg);
        else
            DispatchRequest(msg);
        return;
    }
    DispatchReply(msg);
}

void CStsInetSocketNotify::DispatchReply(CInetMsg* msg)
{
    // Matched to the transaction waiting for it; a reply that no request
    // waits for is a sign of life.
    m_socket->InetManager()->HandleReply(m_socket, msg, m_user);
}

void CStsInetSocketNotify::DispatchRequest(CInetMsg* msg)
{
    CStsInetSocketManager* const manager = m_socket->InetManager();
    // A fragment of a larger request is handled once the message is whole.
    const StsInetFragmentResult fragment = StsInetFragmentAdd(msg, &manager->m_incompletes, m_socket->m_fragments);
    // An overflow fails the next test too, so the message is discarded here, and the stop flag
    // makes Receive return false.
    if (fragment == StsInetFragmentResult::Overflow)
        SetStop();
    if (fragment != StsInetFragmentResult::NotFragment && fragment != StsInetFragmentResult::Complete)
        return;
    // In HTTP mode the connection numbers the request itself. With routing enabled, a nonzero
    // sequence is replaced by a route id, so that the reply can be led back to the sender; a
    // sequence of 0 is left alone.
    if (m_socket->IsHttpMode())
        msg->SetSequence(m_socket->NextTransId());
    else if ((m_managerFlags & STS_MGR_FLAG_ENABLE_TRANS_ROUTING) != 0 && msg->GetSequence() != 0)
        msg->SetSequence(manager->AddRouteForRequest(msg));
    m_user->OnMessage(msg);
}

void CStsInetSocketNotify::DispatchInternal(CInetMsg* msg)
{
    // A ping is only reported to the user and not answered here. Other commands get a protocol
    // error in reply.
    if (strcmp(msg->GetCommand(), "Ping") == 0) {
        m_user->OnPing();
        return;
    }
    StsMsgError(msg, {STS_ERROR_PROTOCOL, 0, STS_MODULE_INET_SOCKET, __LINE__, nullptr},
                "StsInetSocket: unknown internal message, '%s/%s'", msg->GetProtocol(), msg->GetCommand());
}

void CStsInetSocketNotify::OnDisconnected()
{
    CStsInetSocketManager* const manager = m_socket->InetManager();
    manager->Lock();
    // The transactions of the lost connection are dealt with before the queue-mode check, under
    // one hold of the lock. The user hears of the loss afterwards, without the lock, and so may
    // call back into the manager.
    manager->AbandonSocketLocked(m_socket);
    manager->OnSocketGoneLocked();
    manager->Unlock();
    m_user->OnDisconnected();
}

void CStsInetSocketNotify::Destroy()
{
    // The user goes first, while the notify and the socket it was created with still exist;
    // deleting the notify then releases the socket.
    m_user->Destroy();
    delete this;
}

bool CStsInetSocketNotify::OnAccepted(const StsSocketAcceptInfo* info)
{
    CORE_ASSERT_MSG(info->bytes == sizeof(StsInetDispatchData), "data.bytes == sizeof(StsInetDispatchData)");
    // The record is part of the listener's object and stays valid only during this call, so
    // whatever is needed later is copied or taken over.
    auto* dispatch = reinterpret_cast<StsInetDispatchData*>(info->data);
    CStsInetSocketManager* const manager = m_socket->InetManager();
    manager->Lock();
    // Overwrites the identity copied from the manager. That is why the constructor saved the
    // expected type, build and program, which are compared below.
    m_socket->m_identity = dispatch->identity;
    manager->Unlock();
    // A connection of a listening manager reads on with the listener's message.
    CInetMsg* const opening = dispatch->msg;
    if (m_msg == nullptr && opening != nullptr) {
        m_msg = opening;
        // Clearing the pointer moves ownership: the listener's destructor no longer deletes the
        // message, and its OnData sees that it was taken.
        dispatch->msg = nullptr;
    }
    const StsInetIdentity& identity = m_socket->m_identity;
    // An expected program of -2 stands for this process's own program, looked up when the
    // connection arrives.
    const uint32_t expectedProgram = m_expectedProgram == static_cast<uint32_t>(-2) ? StsGetProgram()
                                                                                    : m_expectedProgram;
    // An expected value of 0 accepts anything. A manager for type 300 with build 0 and program 0
    // takes each build and program, but refuses a connection of type 44.
    const bool matches = (m_expectedConnType == 0 || m_expectedConnType == identity.connType) &&
                         (m_expectedBuild == 0 || m_expectedBuild == identity.build) &&
                         (expectedProgram == 0 || expectedProgram == identity.program);
    // The user is asked only after the values match. On a refusal the message already belongs to
    // this notify and is freed with it.
    if (!matches || m_msg == nullptr || !m_user->OnAccepted(&identity))
        return false;
    // The request that opened the connection: an "Sts/Connect" was the
    // connect request itself and is done with; any other is the first
    // request for the user.
    if (opening != nullptr && opening->IsComplete()) {
        if (identity.msg == nullptr)
            Dispatch(opening);
        if (m_stop)
            return false;
        // Only a message taken over above is reset for further reading; one that still belongs to
        // the listener is left alone.
        if (opening == m_msg)
            m_msg->Reset();
    }
    manager->Lock();
    // This pointer refers to the message that is about to be reused for the next request, so it
    // must not stay in the identity.
    m_socket->m_identity.msg = nullptr;
    manager->Unlock();
    // Reads what came in behind the opening request. The count was set by the listener's parse, so
    // the request itself is not read twice.
    return Receive(dispatch->bytes, dispatch->data, dispatch->consumed);
}

void CStsInetSocketNotify::OnConnected()
{
    m_user->OnConnected();
}

void CStsInetSocketNotify::OnConnectFailed()
{
    m_user->OnConnectFailed();
}

void CStsInetSocketNotify::OnKeepAlive()
{
    // Goes through SendMsg like an ordinary message; a peer running this code receives it in
    // DispatchInternal and calls its user's OnPing.
    CInetMsgOut ping;
    ping.BeginRequest("Ping", "Sts");
    ping.EndHead();
    m_socket->SendMsg(&ping);
}

void CStsInetSocketNotify::OnConnectNeeded()
{
    CStsInetSocketManager* const manager = m_socket->InetManager();
    manager->Lock();
    const bool http = m_socket->m_identity.connType == 0;
    if (http)
        m_socket->m_identity.notifyFlags |= STS_INET_NOTIFY_HTTP;
    manager->Unlock();
    if (http) {
        // An HTTP connection opens without a connect request, so the socket goes on with nothing
        // to send first.
        m_socket->Continue(0, nullptr);
        return;
    }
    std::vector<uint8_t> bytes;
    BuildConnect(&bytes);
    m_socket->Continue(static_cast<uint32_t>(bytes.size()), bytes.data());
}

void CStsInetSocketNotify::BuildConnect(std::vector<uint8_t>* out)
{
    CStsInetSocketManager* const manager = m_socket->InetManager();
    manager->Lock();
    // A copy taken under the lock lets the message be built without holding it.
    const StsInetIdentity identity = m_socket->m_identity;
    manager->Unlock();

    CInetMsgOut msg;
    msg.BeginRequest("Connect", "Sts");
    msg.BeginElement("Connect");
    msg.ElementInt("ConnType", identity.connType);
    const struct {
        const char* name;
        uint32_t value;
    } selectors[] = {{"ConnProductType", identity.address.productType},
                     {"ConnAppIndex", identity.address.appIndex},
                     {"ConnDeployment", identity.address.deployment},
                     {"ConnEpoch", identity.address.epoch}};
    // These elements name the peer that is wanted. A 0 leaves the choice open and is not written;
    // DecodeXml reads the missing element back as 0.
    for (const auto& selector : selectors) {
        if (selector.value != 0)
            msg.ElementInt(selector.name, selector.value);
    }
    const NetAddress& local = identity.netAddresses[1];
    char address[ADDRESS_STRING_CHARS];
    AddressToStringA(local, ADDRESS_STRING_CHARS, address,
                     AddressGetPort(local) != 0 ? ADDRESS_FORMAT_PORT : ADDRESS_FORMAT_ADDRESS);
    msg.Element("Address", address);
    msg.ElementInt("ProductType", identity.productType);
    // The length is capped at 32 because a name that fills the array has no terminator to stop at.
    if (identity.productName[0] != '\0')
        msg.Element("ProductName", identity.productName, static_cast<int32_t>(strnlen(identity.productName, 32)));
    msg.ElementInt("AppIndex", identity.appIndex);
    if (identity.deployment != 0)
        msg.ElementInt("Deployment", identity.deployment);
    msg.ElementInt("Epoch", identity.epoch);
    // Program and build are never left at 0 when a default exists, because Decoded on the
    // receiving side refuses a request where either is 0.
    msg.ElementInt("Program", identity.program != 0 ? identity.program : StsGetProgram());
    msg.ElementInt("Build", identity.build != 0 ? identity.build : STS_INET_DEFAULT_BUILD);
    msg.ElementInt("Process", identity.process);
    if (identity.notifyFlags != 0)
        msg.ElementInt("NotifyFlags", identity.notifyFlags);
    if (identity.versionFlags != 0)
        msg.ElementInt("VersionFlags", identity.versionFlags);
    msg.EndElement();
    msg.EndHead();

    out->clear();
    // The type byte goes ahead of the request text, so the receiver's short-form routing sees it
    // first and not the first letter of the text.
    if ((m_managerFlags & STS_MGR_FLAG_CONNTYPE_PREFIX) != 0) {
        CORE_ASSERT_MSG(identity.connType <= 0xFF, "connType <= MAX_BYTE");
        out->push_back(static_cast<uint8_t>(identity.connType));
    }
    const std::vector<char> bytes = Flatten(&msg);
    out->insert(out->end(), bytes.begin(), bytes.end());
}

// ---- Free functions ------------------------------------------------------------------------

IStsInetSocketManager* StsInetSocketManagerCreate(const char16_t* protocol, IStsInetSocketFactory* factory,
                                                  uint32_t connType, uint32_t notifyFlags, uint32_t versionFlags,
                                                  uint32_t managerFlags, uint32_t parserBytes, uint32_t build,
                                                  uint32_t program, uint32_t appIndex)
{
    return new CStsInetSocketManager(protocol, factory, connType, notifyFlags, versionFlags, managerFlags,
                                     parserBytes, build, program, appIndex);
}

CStsInetSocketManager* StsInetSocketManagerFrom(IStsInetSocketManager* manager)
{
    // Valid only for managers made by StsInetSocketManagerCreate, since the cast is not checked at
    // run time.
    return static_cast<CStsInetSocketManager*>(manager);
}

IStsAddressMonitor* StsInetSocketManagerWatchHost(IStsInetSocketManager* manager, const char16_t* hostName,
                                                  int32_t defaultPort, const char16_t* label, uint32_t tag)
{
    // The way to the IStsSocketManager base leads through the concrete class, so the same
    // condition on manager applies here.
    IStsSocketManager* const base = StsInetSocketManagerFrom(manager);
    return StsSocketWatchAddresses(base, hostName, defaultPort, label, tag);
}
