// Request/reply transactions: keys, the default outcome table of a notify,
// the transaction records and the manager's transaction machinery (sending,
// scheduling, the timer, reply matching, answering and reply routes).
//
// Ownership rule: whoever takes a transaction out of its table and queue
// under the manager lock owns its ending. A transaction whose reply is
// being handled is in no table and no queue, so the timer, Stop and Cancel
// cannot end it under the delivering thread's feet; it is put back when it
// still waits afterwards.
#include "Services/StsInetSocket/StsInetSocket.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Host/HostThread.h"
#include "Services/InetMsg/InetMsg.h"
#include "Services/InetMsg/InetMsgOut.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t FLAG_STARTLINE = CInetMsgOut::FLAG_STARTLINE;

// A server of 0 marks an error raised on this side. Errors read from a peer's reply get a nonzero
// server in HandleTransReply, and the outcome table uses the difference to tell a bare answer from
// a local result.
StsError Error(uint32_t code, uint32_t line, const char* text = nullptr)
{
    return {code, 0, STS_MODULE_INET_SOCKET, line, text};
}

// The text of a header value's part (nullptr name: the main value), "" when absent.
std::string PartText(CInetMsg* msg, IInetValue* value, const char* name)
{
    IInetPart* part = msg->GetPart(value, name);
    // A missing part and a part without a value both give "", so callers can use the result as a
    // key field without a null check. The text is copied by length, not up to a terminator.
    if (part == nullptr || part->Value() == nullptr)
        return {};
    return std::string(part->Value(), part->ValueLength());
}

// Adds a route header (Reply-To or To) with its protocol parameter.
void WriteRouteHeader(CInetMsgOut* msg, char code, const std::string& route, const std::string& protocol)
{
    msg->BeginHeaderCode(code);
    msg->AddValue(route.c_str(), static_cast<int32_t>(route.size()));
    if (!protocol.empty())
        msg->AddParam("protocol", protocol.c_str(), -1, static_cast<int32_t>(protocol.size()));
    msg->EndHeader();
}

void EndHead(CInetMsgOut* msg)
{
    // The check makes this callable on a message whose head the caller already closed.
    if (!msg->IsHeadEnded())
        msg->EndHead();
}

// Milliseconds from now to due (0 when due has passed).
uint32_t Remaining(uint32_t due, uint32_t now)
{
    // The difference is unsigned, so it also holds across a wrap of the tick counter: due 5 and
    // now 0xFFFFFFFB give 10.
    return PriorityTimeBefore(now, due) ? due - now : 0;
}

} // namespace

// ---- Keys ----------------------------------------------------------------------------------

uint32_t StsInetTransHashKey::Hash() const
{
    // The key is laid out as four bytes of id, four bytes of reply index and then the route,
    // lowest byte first, so id 0x01020304 starts with 04 03 02 01. The protocol is left out on
    // purpose: Matches lets an empty protocol match any other, and two keys that match must land
    // on the same hash.
    std::string bytes(8 + route.size(), '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((m_txnId >> (8 * i)) & 0xFF);
        bytes[4 + i] = static_cast<char>((replyIndex >> (8 * i)) & 0xFF);
    }
    memcpy(bytes.data() + 8, route.data(), route.size());
    return HashBytes(bytes.data(), bytes.size());
}

// The match is one-sided. An empty protocol on this side accepts any protocol, while an empty one
// in other matches only an empty one here. Find therefore calls it on the stored transaction and
// passes the wanted key as other.
bool StsInetTransHashKey::Matches(const StsInetTransHashKey& other) const
{
    return m_txnId == other.m_txnId && replyIndex == other.replyIndex && route == other.route &&
           (protocol.empty() || protocol == other.protocol);
}

// Builds the key that identifies a request by its sender: the id the sender chose plus the route
// and protocol from its Reply-To header. Without that header both texts stay empty.
// AddRouteForRequest keeps these values so that the answer can carry them back.
StsInetTransHashKey StsInetMsgTransKey(CInetMsg* msg)
{
    StsInetTransHashKey key;
    key.m_txnId = msg->GetSequence();
    key.replyIndex = msg->GetReplyIndex();
    IInetValue* replyTo = msg->FirstValueCode(INET_REPLY_TO);
    if (replyTo != nullptr) {
        key.route = PartText(msg, replyTo, nullptr);
        key.protocol = PartText(msg, replyTo, "protocol");
    }
    return key;
}

// ---- The notify's default outcome table ----------------------------------------------------

void IStsInetTransNotify::OnTransReply(const StsError& error, CInetMsg* reply)
{
    // Checks the outcome against what the notify's flags allow. A null problem means the outcome
    // passes on unchanged; otherwise the notify gets one STS_ERROR_BAD_REPLY with the problem as
    // text. Either way, exactly one of OnTransMessage and OnTransError is called.
    const char* problem = nullptr;
    if (reply != nullptr) {
        if (reply->IsFinalReply()) {
            // A final reply with index 0 is a single answer and needs the ONE flag. A final reply
            // with a higher index closes a set and needs MANY, as do the intermediate replies
            // before it.
            if (error.code != STS_ERROR_SUCCESS)
                problem = "invalid set of replies";
            else if (reply->GetReplyIndex() != 0)
                problem = (flags & STS_TRANS_NOTIFY_MANY) != 0 ? nullptr : "has many replies";
            else
                problem = (flags & STS_TRANS_NOTIFY_ONE) != 0 ? nullptr : "reply not pass/fail";
        } else if (error.code != STS_ERROR_INTERMEDIATE) {
            problem = "invalid one/many reply";
        } else {
            problem = (flags & STS_TRANS_NOTIFY_MANY) != 0 ? nullptr : "has many replies";
        }
        if (problem == nullptr) {
            OnTransMessage(reply);
            return;
        }
    } else if (error.code == STS_ERROR_SUCCESS) {
        // Success without a message is fine for a notify that expects no body. The server test
        // limits the complaint to answers that came from a peer, since a success made on this side
        // has server 0.
        if ((flags & STS_TRANS_NOTIFY_NO_BODY) == 0 && error.server != 0)
            problem = "reply not message";
    } else if (error.code == STS_ERROR_INTERMEDIATE) {
        problem = "invalid one/many reply";
    }
    if (problem == nullptr) {
        OnTransError(error);
        return;
    }
    OnTransError(Error(STS_ERROR_BAD_REPLY, __LINE__, problem));
}

// The default bodies only assert. A notify that keeps the default OnTransReply must override this
// one if its flags admit messages.
void IStsInetTransNotify::OnTransMessage(CInetMsg*)
{
    CORE_ASSERT_FAIL("not implemented");
}

// Any notify that keeps the default OnTransReply can end up here, because timeouts and rejected
// replies are reported as errors whatever its flags say.
void IStsInetTransNotify::OnTransError(const StsError&)
{
    CORE_ASSERT_FAIL("not implemented");
}

// ---- Tables --------------------------------------------------------------------------------

void CStsInetTransTable::Insert(CStsInetTransaction* txn)
{
    // A transaction is in at most one table at a time. The hash is stored at insertion because
    // Remove searches with the stored value; the key fields that feed it must be set before this
    // call.
    CORE_ASSERT_MSG(txn->m_table == nullptr, "!m_hashLink.IsLinked()");
    txn->m_hash = txn->Hash();
    txn->m_table = this;
    m_map.emplace(txn->m_hash, txn);
}

// Several transactions can share a hash, so the entry is picked by pointer within the equal range.
// Clearing m_table is what marks the transaction as out of the table for UnlinkLocked, Insert and
// the destructor.
void CStsInetTransTable::Remove(CStsInetTransaction* txn)
{
    CORE_ASSERT(txn->m_table == this);
    auto range = m_map.equal_range(txn->m_hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == txn) {
            m_map.erase(it);
            txn->m_table = nullptr;
            return;
        }
    }
    CORE_ASSERT_FAIL("transaction in its table");
}

// The hash only narrows the search; Matches decides, which is where the protocol comes in. The
// transaction stays in the table, and the pointer is only good while the lock that guards the
// table is held.
CStsInetTransaction* CStsInetTransTable::Find(const StsInetTransHashKey& key) const
{
    auto range = m_map.equal_range(key.Hash());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->Matches(key))
            return it->second;
    }
    return nullptr;
}

// Returns a copy of the pointers, so a caller such as AbandonSocketLocked can remove entries while
// it walks the result.
std::vector<CStsInetTransaction*> CStsInetTransTable::All() const
{
    std::vector<CStsInetTransaction*> all;
    all.reserve(m_map.size());
    for (const auto& entry : m_map)
        all.push_back(entry.second);
    return all;
}

// ---- Transactions --------------------------------------------------------------------------

CStsInetTransaction::CStsInetTransaction(CStsInetSocketManager* manager, IStsInetTransNotify* notify,
                                         const char* protocolText, const char* routeText, uint32_t timeoutMs,
                                         const uint8_t* trace)
    : m_manager(manager), m_notify(notify), m_boundNotify(notify), m_timeoutMs(timeoutMs)
{
    CORE_ASSERT(notify != nullptr);
    // A notify serves one waiting transaction at a time. It may still point to an older one whose
    // m_notify is already null, which is the state during the final callback, so a notify can
    // start its next transaction from inside that callback.
    CORE_ASSERT_MSG(notify->txn == nullptr || notify->txn->m_notify == nullptr,
                    "!m_notify->txn || !m_notify->txn->m_notify");
    notify->txn = this;
    if (protocolText != nullptr)
        protocol = protocolText;
    if (routeText != nullptr)
        route = routeText;
    if (trace != nullptr)
        memcpy(m_trace, trace, sizeof(m_trace));
    StsInetSocketPerfAdd(STS_INET_PERF_TRANS_TOTAL, 1);
    StsInetSocketPerfAdd(STS_INET_PERF_TRANS_CURRENT, 1);
}

// By now the transaction must be out of its queue and table and its outcome flag detached, or one
// of them would keep a dangling pointer. The socket reference taken in SendTransOnSocketLocked is
// given back here.
CStsInetTransaction::~CStsInetTransaction()
{
    CORE_ASSERT_MSG(!IsLinked(), "!m_priority.IsLinked()");
    CORE_ASSERT_MSG(m_table == nullptr, "!m_hashLink.IsLinked()");
    CORE_ASSERT_MSG(m_notifyDelete == nullptr, "!m_notifyDelete");
    if (m_socket != nullptr)
        m_socket->Release();
    StsInetSocketPerfAdd(STS_INET_PERF_TRANS_CURRENT, -1);
}

StsInetMsgIncomplete* CStsInetTransaction::TakeIncomplete(const StsInetTransHashKey& key)
{
    // Only the thread handling this transaction's reply reaches its table.
    return m_incomplete.Take(key);
}

void CStsInetTransaction::PutIncomplete(StsInetMsgIncomplete* record)
{
    m_incomplete.Put(record);
}

// ---- The manager's incomplete requests -----------------------------------------------------

StsInetMsgIncomplete* CStsInetSocketManager::CIncompletes::TakeIncomplete(const StsInetTransHashKey& key)
{
    CSyncLockScope scope(&m_owner->m_lock);
    return m_owner->m_incomplete.Take(key);
}

// Stores a partly received request under the manager lock and arms the timer for its due tick, so
// that OnTimer can drop it if the remaining fragments do not arrive.
void CStsInetSocketManager::CIncompletes::PutIncomplete(StsInetMsgIncomplete* record)
{
    CSyncLockScope scope(&m_owner->m_lock);
    m_owner->m_incomplete.Put(record);
    m_owner->ArmTimerLocked(record->GetTime());
}

// ---- Sending -------------------------------------------------------------------------------

void CStsInetSocketManager::SendTrans(CInetMsgOut* msg, IStsInetTransNotify* notify, uint32_t timeoutMs)
{
    // No preferred socket: SendTransOn takes the first connected one. The null protocol and route
    // leave the transaction's key texts empty.
    SendTransOn(nullptr, msg, notify, nullptr, nullptr, timeoutMs);
}

// An explicit route needs manager-wide transactions: the reply may come in over another
// connection, so it has to be looked up in the manager's table and not in one socket's.
void CStsInetSocketManager::SendTransRouted(CInetMsgOut* msg, IStsInetTransNotify* notify, const char* protocol,
                                            const char* route, uint32_t timeoutMs)
{
    CORE_ASSERT_MSG((m_managerFlags & STS_MGR_FLAG_MANAGER_TRANS) != 0,
                    "OptionFlags() & STS_MGR_FLAG_MANAGER_TRANS");
    SendTransOn(nullptr, msg, notify, protocol, route, timeoutMs);
}

// Picks the connection in this order: the preferred socket if it can send, then the first
// connected one, then the unsent queue if the manager queues transactions. If none of these takes
// it, the transaction is abandoned, and the notify hears of the failure from the timer rather than
// from inside this call.
void CStsInetSocketManager::SendTransOn(CStsInetSocket* preferred, CInetMsgOut* msg, IStsInetTransNotify* notify,
                                        const char* protocol, const char* route, uint32_t timeoutMs)
{
    auto* txn = new CStsInetTransaction(this, notify, protocol, route, timeoutMs, nullptr);
    // The route headers go in while the head is open; the Subject is
    // stamped once the id is known (also into an ended head).
    if (!msg->IsHeadEnded() && !msg->HasHeader(INET_REPLY_TO)) {
        if (route != nullptr)
            WriteRouteHeader(msg, INET_REPLY_TO, route, protocol != nullptr ? protocol : "");
        else if ((m_managerFlags & STS_MGR_FLAG_ENABLE_TRANS_ROUTING) != 0)
            WriteRouteHeader(msg, INET_REPLY_TO, m_routeText, "");
    }
    CSyncLockScope scope(&m_lock);
    CStsInetSocket* socket = preferred != nullptr && preferred->CanSendLocked() ? preferred : nullptr;
    if (socket == nullptr && !m_socketsConnected.empty())
        socket = static_cast<CStsInetSocket*>(m_socketsConnected.front());
    if (socket != nullptr) {
        SendTransOnSocketLocked(socket, msg, txn, timeoutMs);
        return;
    }
    // The head is closed before the message is queued, so no more headers can be added to it while
    // it waits.
    EndHead(msg);
    if ((m_managerFlags & STS_MGR_FLAG_QUEUE_TRANSACTIONS) == 0 || !QueueLocked(msg, txn))
        AbandonLocked(txn);
}

// Gives the transaction its id, makes it findable, starts its timeout and sends the message. All
// of it happens under the lock, which HandleReply also takes for its lookup, so a fast reply
// cannot arrive before the transaction is in its table.
void CStsInetSocketManager::SendTransOnSocketLocked(CStsInetSocket* socket, CInetMsgOut* msg,
                                                    CStsInetTransaction* txn, uint32_t timeoutMs)
{
    if (socket->m_conn == nullptr || socket->IsClosingLocked()) {
        AbandonLocked(txn);
        return;
    }
    const bool managerTrans = (m_managerFlags & STS_MGR_FLAG_MANAGER_TRANS) != 0;
    CStsInetTransTable* const table = TableFor(socket);
    // Ids come from the counter that belongs to the chosen table: the manager's counter for the
    // shared table, the socket's own otherwise. The transaction itself serves as the key, so its
    // route and protocol take part in the search for a free id.
    txn->m_txnId = NextTransIdLocked(managerTrans ? &m_transCounter : &socket->m_transId, *table, *txn);
    // The reference keeps the socket alive for as long as the transaction points to it. The
    // destructor releases it.
    if (txn->m_socket == nullptr) {
        socket->AddRef();
        txn->m_socket = socket;
    }
    table->Insert(txn);
    ScheduleLocked(txn, static_cast<int32_t>(timeoutMs));
    // A timeout of 0 on the wire stands for the default, and AddRouteForRequest reads it back that
    // way.
    msg->WriteTransaction(txn->m_txnId, timeoutMs == STS_INET_DEFAULT_TRANS_MS ? 0 : timeoutMs);
    EndHead(msg);
    // A client in http mode on a listening manager cannot be sent a request. The transaction is
    // already in its table and queue at this point, so AbandonLocked takes it out of both and lets
    // it fail through the timer.
    if (socket->IsHttpMode() && QueryListening()) {
        StsErrorLog(2, Error(STS_ERROR_REFUSED, __LINE__), "StsInetSocket: request to http client");
        AbandonLocked(txn);
        return;
    }
    socket->SendLocked(msg);
}

CStsInetTransTable* CStsInetSocketManager::TableFor(CStsInetSocket* socket)
{
    return (m_managerFlags & STS_MGR_FLAG_MANAGER_TRANS) != 0 ? &m_transTable : &socket->m_transActive;
}

// Counts up until the id is neither 0 nor taken by a matching entry. Zero is skipped because
// HandleReply treats it as no transaction. With the counter at 0xFFFFFFFF the next step gives 0,
// which is passed over, and 1 is tried.
uint32_t CStsInetSocketManager::NextTransIdLocked(uint32_t* counter, const CStsInetTransTable& table,
                                                  const StsInetTransHashKey& key)
{
    StsInetTransHashKey probe = key;
    for (;;) {
        probe.m_txnId = ++*counter;
        if (probe.m_txnId != 0 && table.Find(probe) == nullptr)
            return probe.m_txnId;
    }
}

// ---- Scheduling and the timer --------------------------------------------------------------

void CStsInetSocketManager::ScheduleLocked(CStsInetTransaction* txn, int32_t ms)
{
    // Unlinking first lets the same call reschedule a transaction that is already queued. A
    // negative ms ends here and leaves it in no queue; the callers cast from uint32_t, so
    // 0xFFFFFFFF arrives as -1 and sets no timeout.
    txn->Unlink();
    if (ms < 0)
        return;
    // While the manager stops, a long timeout would hold it up, so each scheduled transaction
    // becomes due after one millisecond.
    if (Stopping())
        ms = 1;
    const uint32_t due = CoreTimeGetMs() + static_cast<uint32_t>(ms);
    txn->SetTime(due);
    (txn->m_abandoned != 0 ? m_transCancel : m_transTimeout).Insert(txn);
    ArmTimerLocked(due);
}

// Gives up on a transaction without calling its notify here. It leaves its table, so a late reply
// no longer finds it, and waits in the cancel queue for OnTimer to report it. m_abandoned must be
// set before ScheduleLocked, which picks the queue by it.
void CStsInetSocketManager::AbandonLocked(CStsInetTransaction* txn)
{
    if (txn->m_table != nullptr)
        UnlinkLocked(txn);
    txn->m_abandoned = 1;
    ScheduleLocked(txn, static_cast<int32_t>(STS_INET_ABANDON_MS));
}

void CStsInetSocketManager::ArmTimerLocked(uint32_t dueTick)
{
    // The timer counts the delay from its own reading of the clock: when the
    // clock moved meanwhile, the timer is moved earlier again.
    uint32_t now = CoreTimeGetMs();
    // Repeats until the clock reads the same before and after the call. With due 1500 and now 1000
    // the timer gets 500; if the clock then shows 1002, it is set again with 498.
    for (;;) {
        StsTimerSet(&m_timer, static_cast<int32_t>(Remaining(dueTick, now)), true);
        const uint32_t after = CoreTimeGetMs();
        if (after == now)
            break;
        now = after;
    }
}

// Ends what is due and returns the delay until the next due time: -1 when nothing is left to wait
// for, 0 to run again at once. FailByTimeLocked lets go of the lock for each notify call, so the
// loops read the queue head afresh in every round and keep no iterator.
int32_t CStsInetSocketManager::OnTimer()
{
    CSyncLockScope scope(&m_lock);
    // Abandoned transactions end on the first timer pass after they were queued, without a look at
    // their due tick. That tick only decides when the timer is armed.
    while (CStsInetTransaction* txn = m_transCancel.Head())
        FailByTimeLocked(txn, false);
    const bool disabled = (GetOptionBits() & STS_SOCKET_DISABLE_TRANS_TIMEOUT) != 0;
    // On a stop nothing waits for its due time: transactions, reply routes and partly received
    // requests all go in this pass, even if transaction timeouts are disabled.
    if (Stopping()) {
        FailAllAtOnceLocked();
        while (StsInetTransReplyTo* route = m_routeQueue.Head())
            FreeRouteLocked(TakeRouteLocked(route->routeId));
        m_incomplete.DropAll();
    } else if (!disabled) {
        for (;;) {
            CStsInetTransaction* txn = m_transTimeout.Head();
            if (txn == nullptr || PriorityTimeBefore(CoreTimeGetMs(), txn->GetTime()))
                break;
            FailByTimeLocked(txn, false);
        }
        const uint32_t now = CoreTimeGetMs();
        for (;;) {
            StsInetTransReplyTo* route = m_routeQueue.Head();
            if (route == nullptr || PriorityTimeBefore(now, route->GetTime()))
                break;
            FreeRouteLocked(TakeRouteLocked(route->routeId));
        }
        m_incomplete.DropDue(now);
    }
    // The delay until the earliest due time left.
    const uint32_t now = CoreTimeGetMs();
    // The smallest delay wins and overdue entries count as 0. With now at 1000 and due ticks 1500,
    // 1200 and 900, the delays are 500, 200 and 0, so the result is 0. The signed 64-bit type
    // keeps -1 apart from every real delay.
    int64_t next = -1;
    auto consider = [&](uint32_t due) {
        const int64_t delay = Remaining(due, now);
        if (next < 0 || delay < next)
            next = delay;
    };
    if (CStsInetTransaction* txn = m_transCancel.Head())
        consider(txn->GetTime());
    // With timeouts disabled these queues are not worked off above, so their due ticks must not
    // count here either. An overdue entry would otherwise make the timer run again without end.
    if (!disabled) {
        if (CStsInetTransaction* txn = m_transTimeout.Head())
            consider(txn->GetTime());
        if (StsInetTransReplyTo* route = m_routeQueue.Head())
            consider(route->GetTime());
        if (!m_incomplete.Empty())
            consider(m_incomplete.NextDue());
    }
    // The timer adds the delay to its own reading of the clock: when the
    // clock moved meanwhile, look again at once.
    if (next > 0 && CoreTimeGetMs() != now)
        return 0;
    return static_cast<int32_t>(next);
}

// Takes the transaction out of its queue and table. If it was the last one that a socket with a
// pending close waited for, the close is carried out here, so a caller must expect the socket to
// close within this call.
void CStsInetSocketManager::UnlinkLocked(CStsInetTransaction* txn)
{
    txn->Unlink();
    if (txn->m_table == nullptr)
        return;
    txn->m_table->Remove(txn);
    CStsInetSocket* const socket = txn->m_socket;
    // m_closePending is cleared before CloseLocked so that the deferred close is not started a
    // second time.
    if (socket != nullptr && socket->m_closePending && !WaitingOnLocked(socket)) {
        socket->m_closePending = false;
        socket->CloseLocked();
    }
}

// Tells whether any transaction in a table still belongs to the socket. In the shared table this
// takes a walk over all entries, because that table is not split by socket. A transaction whose
// reply is being handled is in no table and does not count.
bool CStsInetSocketManager::WaitingOnLocked(CStsInetSocket* socket)
{
    if (!socket->m_transActive.empty())
        return true;
    if ((m_managerFlags & STS_MGR_FLAG_MANAGER_TRANS) == 0)
        return false;
    const std::vector<CStsInetTransaction*> all = m_transTable.All();
    return std::any_of(all.begin(), all.end(), [socket](CStsInetTransaction* txn) { return txn->m_socket == socket; });
}

// Unbinds the notify and tells it the final outcome. Without the lock.
static void Tell(CStsInetTransaction* txn, const StsError& error, CInetMsg* reply)
{
    IStsInetTransNotify* const notify = txn->m_notify;
    CORE_ASSERT_MSG(notify != nullptr && notify->txn == txn, "notify->txn == this");
    // The link is cut before the call, so the notify may start a new transaction from inside it;
    // the constructor accepts a notify whose old transaction has a null m_notify.
    txn->m_notify = nullptr;
    notify->OnTransReply(error, reply);
}

// Reports a timeout to the notify and deletes the transaction. It is entered and left with the
// lock held but lets go of it in between, so the caller must look at any shared state again
// afterwards. Unlinking comes first: once it is out of its table and queue, no other thread can
// end it as well.
void CStsInetSocketManager::FailByTimeLocked(CStsInetTransaction* txn, bool allAtOnce)
{
    UnlinkLocked(txn);
    txn->m_abandoned = 1;
    Unlock();
    if (!allAtOnce && (GetOptionBits() & STS_SOCKET_DISABLE_TRANS_TIMEOUT_LOGGING) == 0)
        StsErrorLog(2, Error(STS_ERROR_TIMEOUT, __LINE__), "StsInetSocket: %S, transaction timeout {#%u}", GetName(),
                    txn->m_txnId);
    StsInetSocketPerfAdd(STS_INET_PERF_TRANS_TIMEOUTS, 1);
    Tell(txn, Error(STS_ERROR_TIMEOUT, __LINE__), nullptr);
    ReleaseTrans(txn);
    Lock();
}

// Fails the whole queue in order, whatever the due ticks say. The true argument suppresses the log
// entry for each transaction.
void CStsInetSocketManager::FailQueueAtOnceLocked(TPriorityTime<CStsInetTransaction>* queue)
{
    while (CStsInetTransaction* txn = queue->Head())
        FailByTimeLocked(txn, true);
}

void CStsInetSocketManager::FailAllAtOnceLocked()
{
    // A connection lost while the lock is let go for a notify call moves its
    // transactions from one queue to the other: repeat until both are empty.
    while (!m_transTimeout.IsEmpty() || !m_transCancel.IsEmpty()) {
        FailQueueAtOnceLocked(&m_transCancel);
        FailQueueAtOnceLocked(&m_transTimeout);
    }
}

// The last step for a transaction that has had its outcome, called without the lock. It tells the
// notify that it is released, removes the remaining traces under the lock and deletes the object.
// The transaction must not be used after this.
void CStsInetSocketManager::ReleaseTrans(CStsInetTransaction* txn)
{
    CORE_ASSERT_MSG(txn->m_notify == nullptr, "!m_notify");
    IStsInetTransNotify* const notify = txn->m_boundNotify;
    // The notify may have started another transaction during its callback and now point to that
    // one, in which case the pointer must stay.
    if (notify->txn == txn)
        notify->txn = nullptr;
    notify->OnTransRelease();
    {
        CSyncLockScope scope(&m_lock);
        UnlinkLocked(txn);
        // The message may still sit in the unsent queue with a pointer to this transaction. It is
        // removed so that no dangling pointer remains, and its size comes off the byte count.
        if (txn->m_unsent) {
            for (auto it = m_unsentMsgs.begin(); it != m_unsentMsgs.end(); ++it) {
                if (it->trans == txn) {
                    m_unsentMsgBytes -= static_cast<uint32_t>(it->bytes.size());
                    m_unsentMsgs.erase(it);
                    break;
                }
            }
            txn->m_unsent = false;
        }
        // The flag lives on the stack of the thread that handles the reply. It tells
        // HandleTransReply that the transaction is gone, and the assert keeps the write on that
        // same thread.
        if (txn->m_notifyDelete != nullptr) {
            CORE_ASSERT_MSG(txn->m_notifyThreadId == HostThreadGetCurrentId(),
                            "m_notifyThreadId == ThreadGetCurrentId()");
            *txn->m_notifyDelete = true;
            txn->m_notifyDelete = nullptr;
        }
    }
    delete txn;
}

// Called for a socket whose transactions can get no more replies. They leave their tables, so late
// replies do not find them, and fail through the cancel queue. The list is gathered from copies
// first, because the loop changes the tables.
void CStsInetSocketManager::AbandonSocketLocked(CStsInetSocket* socket)
{
    std::vector<CStsInetTransaction*> waiting = socket->m_transActive.All();
    if ((m_managerFlags & STS_MGR_FLAG_MANAGER_TRANS) != 0) {
        for (CStsInetTransaction* txn : m_transTable.All()) {
            if (txn->m_socket == socket)
                waiting.push_back(txn);
        }
    }
    for (CStsInetTransaction* txn : waiting) {
        // Remove is used instead of UnlinkLocked so that a pending close runs once, after the
        // loop, and not in the middle of it.
        txn->m_table->Remove(txn);
        if (txn->m_abandoned == 0) {
            txn->m_abandoned = 1;
            ScheduleLocked(txn, static_cast<int32_t>(STS_INET_ABANDON_MS));
        }
    }
    if (socket->m_closePending) {
        socket->m_closePending = false;
        socket->CloseLocked();
    }
}

// ---- Replies -------------------------------------------------------------------------------

void CStsInetSocketManager::HandleReply(CStsInetSocket* socket, CInetMsg* msg, IStsInetSocketNotify* user)
{
    // A malformed reply is reported here, but the lookup still goes on. If it names a waiting
    // transaction, HandleTransReply puts that transaction back to wait.
    if (msg->GetMethod() != nullptr)
        StsMsgError(msg, Error(STS_ERROR_PROTOCOL, __LINE__), "StsInetSocket: request with reply code");
    else if (!msg->IsReply())
        StsMsgError(msg, Error(STS_ERROR_PROTOCOL, __LINE__), "StsInetSocket: reply without transaction code");

    StsInetTransHashKey key;
    key.m_txnId = msg->GetSequence();
    std::string toProtocol;
    IInetValue* to = msg->FirstValueCode(INET_TO);
    if (to != nullptr) {
        const std::string toRoute = PartText(msg, to, nullptr);
        // A reply addressed to this manager's own route leaves key.route empty, which matches
        // transactions sent without an explicit route. Any other route is either handed to the
        // user as a plain message or used as part of the key, which finds transactions sent with
        // that route.
        if (toRoute != m_routeText) {
            if ((m_managerFlags & STS_MGR_FLAG_DELIVER_FOREIGN_REPLIES) != 0) {
                user->OnMessage(msg);
                return;
            }
            key.route = toRoute;
        }
        toProtocol = PartText(msg, to, "protocol");
    }
    if (msg->GetMethod() != nullptr)
        key.protocol = msg->GetProtocol();
    else
        key.protocol = !toProtocol.empty() ? toProtocol : "Sts";

    bool released = false;
    CStsInetTransaction* txn = nullptr;
    CStsInetTransTable* table = nullptr;
    {
        CSyncLockScope scope(&m_lock);
        table = TableFor(socket);
        txn = key.m_txnId != 0 ? table->Find(key) : nullptr;
        if (txn != nullptr) {
            CORE_ASSERT_MSG(txn->m_notifyDelete == nullptr, "!m_notifyDelete");
            // While its reply is handled the transaction is in no table or
            // queue; its due tick stays for the put-back.
            txn->Unlink();
            table->Remove(txn);
            txn->m_notifyDelete = &released;
            txn->m_notifyThreadId = HostThreadGetCurrentId();
        }
    }
    // Nobody waits for this reply, for instance because the transaction has timed out. The user
    // only gets OnPing and not the message.
    if (txn == nullptr) {
        user->OnPing();
        return;
    }
    HandleTransReply(socket, txn, msg, &released);
}

// Puts a transaction whose reply was handled back to wait: into its table
// and queue with the due tick it had, or, when its connection went away
// meanwhile, abandoned.
static void PutBack(CStsInetTransaction* txn, CStsInetTransTable* table, TPriorityTime<CStsInetTransaction>* queue,
                    bool stopping, bool connected)
{
    // The pointer refers to a local variable of HandleReply, so it must be detached before the
    // transaction can outlive that call.
    txn->m_notifyDelete = nullptr;
    if (!connected || stopping)
        return;   // the caller abandons or reschedules
    table->Insert(txn);
    queue->Insert(txn);
}

// Checks one reply, joins fragments, tells the notify and then either releases the transaction or
// puts it back. Each path must do one of the two, because the transaction is in no table or queue
// here and would otherwise be lost.
void CStsInetSocketManager::HandleTransReply(CStsInetSocket* socket, CStsInetTransaction* txn, CInetMsg* msg,
                                             bool* released)
{
    const bool final = msg->IsFinalReply();
    auto keepWaiting = [&] {
        CSyncLockScope scope(&m_lock);
        // The transaction's own socket counts, which with a shared table need not be the one that
        // delivered the reply. A transaction from AddManagerTrans may have no socket; it counts as
        // connected and belongs to the manager's table.
        CStsInetSocket* const socket = txn->m_socket;
        const bool connected = socket == nullptr || (socket->m_conn != nullptr && socket->m_closed == 0);
        CStsInetTransTable* const table = socket != nullptr ? TableFor(socket) : &m_transTable;
        PutBack(txn, table, &m_transTimeout, Stopping(), connected);
        // This deletes the transaction, so nothing may touch it once keepWaiting has returned.
        if (Stopping())
            FailByTimeLocked(txn, true);   // Stop missed it while it was being handled
        else if (!connected)
            AbandonLocked(txn);
        else
            ArmTimerLocked(txn->GetTime());
    };
    auto fail = [&](const StsError& error) {
        Tell(txn, error, nullptr);
        ReleaseTrans(txn);
    };

    if (msg->GetMethod() != nullptr) {
        StsMsgError(msg, Error(STS_ERROR_PROTOCOL, __LINE__), "StsInetSocket: request with transaction response code");
        keepWaiting();
        return;
    }
    const uint32_t index = msg->GetReplyIndex();
    // The replies of a set must arrive in order without gaps. After replies 1 and 2 m_replyCount
    // is 2, so index 3 is accepted and index 4 ends the transaction. Index 0 belongs to a single
    // reply and is not checked.
    if (index != 0 && index != txn->m_replyCount + 1) {
        fail(Error(STS_ERROR_TIMEOUT, __LINE__));
        return;
    }
    switch (StsInetFragmentAdd(msg, txn, socket->m_fragments)) {
    case StsInetFragmentResult::Overflow:
        socket->StopDispatch();
        fail(Error(STS_ERROR_BAD_REPLY, __LINE__));
        return;
    case StsInetFragmentResult::Invalid:
        StsMsgError(msg, Error(STS_ERROR_PROTOCOL, __LINE__),
                    "StsInetSocket: invalid or overlapping message fragment");
        fail(Error(STS_ERROR_BAD_REPLY, __LINE__));
        return;
    // The message is not complete yet, or this piece was not taken. In both cases the notify hears
    // nothing and the transaction waits on with its old due tick.
    case StsInetFragmentResult::Refused:
    case StsInetFragmentResult::Waiting:
        keepWaiting();
        return;
    case StsInetFragmentResult::NotFragment:
    case StsInetFragmentResult::Complete:
        break;
    }

    IStsInetTransNotify* const notify = txn->m_notify;
    if (msg->GetStatus() < 400) {
        if (final) {
            // Tell unbinds the notify because this is its last call. An intermediate reply calls
            // the notify directly and leaves it bound for the replies that follow.
            Tell(txn, Error(STS_ERROR_SUCCESS, __LINE__), msg);
        } else {
            CORE_ASSERT_MSG(notify->txn == txn, "notify->txn == this");
            notify->OnTransReply(Error(STS_ERROR_INTERMEDIATE, __LINE__), msg);
        }
    } else {
        StsError error{};
        RapidXml::CXElem* const root = msg->GetXmlDoc();
        // An intermediate code makes no sense in an error body, since it would announce more
        // replies, so it is treated like an unreadable one. A success code is let through: it is
        // the answer without a message that SendReplyOn writes.
        if (root == nullptr || !StsErrorRead(&error, root) || error.code == STS_ERROR_INTERMEDIATE)
            error = Error(STS_ERROR_BAD_REPLY, __LINE__, "StsInetSocket: invalid transaction reply");
        else if (error.server == 0)
            error.server = 0xFFFF;   // the peer named no server
        fail(error);
    }
    // The error path has already released the transaction through fail, so txn is a dangling
    // pointer here and only the flag can be read.
    if (*released)
        return;
    if (index != 0)
        ++txn->m_replyCount;
    if (final || txn->m_notify == nullptr)
        ReleaseTrans(txn);
    else
        keepWaiting();
}

// ---- Answering -----------------------------------------------------------------------------

void CStsInetSocketManager::SendReply(uint32_t transId, const StsError& error, CInetMsgOut* msg)
{
    SendReplyOn(nullptr, transId, error, msg);
}

void CStsInetSocketManager::SendErrorReplyText(CInetMsg* msg, const StsError& error, const char* format,
                                               va_list args)
{
    CORE_ASSERT_MSG((m_managerFlags & STS_MGR_FLAG_ENABLE_TRANS_ROUTING) != 0,
                    "OptionFlags() & STS_MGR_FLAG_ENABLE_TRANS_ROUTING");
    SendErrorReplyOn(nullptr, msg, error, format, args);
}

void CStsInetSocketManager::SendErrorReplyOn(CStsInetSocket* socket, CInetMsg* msg, const StsError& error,
                                             const char* format, va_list args)
{
    // The text is cut to the buffer size. It lives on this stack frame, so reply.text is valid
    // only until SendReplyOn returns.
    char text[STS_ERROR_TEXT_CHARS];
    vsnprintf(text, sizeof(text), format, args);
    // The finished text goes through "%s" so that percent signs in it are not read as format codes
    // again.
    StsMsgError(msg, error, "%s", text);
    StsError reply = error;
    reply.text = text;
    SendReplyOn(socket, msg->GetSequence(), reply, nullptr);
}

// Answers a request either with the given message or, for an error or a bare success, with an
// error reply built here. With routing on, transId is a route id that is translated back to the
// requester's id, and an unknown one sends nothing. An intermediate answer keeps the route, a
// final one uses it up.
void CStsInetSocketManager::SendReplyOn(CStsInetSocket* socket, uint32_t transId, StsError error,
                                        CInetMsgOut* msg)
{
    bool final = error.code != STS_ERROR_INTERMEDIATE;
    if (!final)
        CORE_ASSERT_MSG(msg != nullptr, "msg");
    bool useMsg = msg != nullptr && (error.code == STS_ERROR_SUCCESS || !final);
    CSyncLockScope scope(&m_lock);
    if (socket == nullptr && !m_socketsConnected.empty())
        socket = static_cast<CStsInetSocket*>(m_socketsConnected.front());
    const bool http = socket != nullptr && socket->IsHttpMode();
    // Http answers carry no id that could sort them out, so they must leave in request order.
    // m_httpResponse is the number of the next answer due: if it is 3, an answer to 4 is refused,
    // the client gets an error instead and dispatching stops.
    if (http && transId != socket->m_httpResponse) {
        error = Error(STS_ERROR_REFUSED, __LINE__, "Out of order http response");
        final = true;
        useMsg = false;
        socket->StopDispatch();
    }
    if (useMsg) {
        CORE_ASSERT_MSG(!msg->IsRequest(), "!msg->IsRequest()");
        if (socket != nullptr && msg->IsHttp() != http) {
            error = Error(STS_ERROR_REFUSED, __LINE__,
                          http ? "StsInetSocket: non-http response to http client"
                               : "StsInetSocket: http response to non-http client");
            final = true;
            useMsg = false;
        }
    }
    uint32_t replyId = transId;
    uint32_t index = 0;
    StsInetTransReplyTo* route = nullptr;
    if ((m_managerFlags & STS_MGR_FLAG_ENABLE_TRANS_ROUTING) != 0) {
        route = TakeRouteLocked(transId);
        if (route == nullptr)
            return;   // unknown or expired: nobody waits for the answer
        replyId = route->requesterTxnId;
        // A single final answer has index 0; the answers of a set count from 1 and include the
        // last. Two intermediate answers and a final one get 1, 2 and 3, which is the order
        // HandleTransReply checks on the other side.
        if (!final || route->replyCount != 0)
            index = ++route->replyCount;
    }
    auto writeTo = [&](CInetMsgOut* out) {
        if (route == nullptr || route->route.empty())
            return;
        CORE_ASSERT_MSG(!out->HasHeader(INET_TO), "!msg->HasHeader(INET_TO)");
        WriteRouteHeader(out, INET_TO, route->route, route->protocol);
    };
    CInetMsgOut errorReply(http ? static_cast<uint32_t>(CInetMsgOut::INET_OUT_HTTP) : 0u);
    CInetMsgOut* out = msg;
    if (useMsg) {
        if ((msg->GetFlags() & FLAG_STARTLINE) == 0)
            msg->WriteStatusLine(200);
        msg->WriteReplyTransaction(replyId, final, index);
        // A To header can only be added while the head is open; a message that arrives with a
        // closed head goes out without one.
        if (!msg->IsHeadEnded())
            writeTo(msg);
        EndHead(msg);
    } else {
        out = &errorReply;
        errorReply.WriteStatusLine(400, error.code == STS_ERROR_SUCCESS ? "Success" : "Error");
        errorReply.WriteReplyTransaction(replyId, final, index);
        writeTo(&errorReply);
        StsError body = error;
        if (body.server == 0)
            body.server = m_identity.productType & 0xFFFF;
        StsErrorWrite(body, &errorReply);
        errorReply.EndHead();
    }
    // If the socket cannot send, the answer waits in the unsent queue, or is dropped if the
    // manager does not queue. The route is treated the same way below in all of these cases.
    if (socket != nullptr && socket->CanSendLocked()) {
        socket->SendLocked(out);
        if (http)
            ++socket->m_httpResponse;
    } else if ((m_managerFlags & STS_MGR_FLAG_QUEUE_TRANSACTIONS) != 0) {
        QueueLocked(out, nullptr);
    }
    if (route != nullptr) {
        if (final)
            FreeRouteLocked(route);
        else
            RegisterRouteLocked(route, route->GetTime(), false);
    }
}

// ---- Reply routes --------------------------------------------------------------------------

uint32_t CStsInetSocketManager::RegisterRouteLocked(StsInetTransReplyTo* route, uint32_t dueTick, bool newId)
{
    if (newId) {
        // Skips 0, which ForwardRequest takes to mean no route, and ids still in use, which can
        // come up again once the counter has wrapped.
        do {
            route->routeId = ++m_routeCounter;
        } while (route->routeId == 0 || m_routes.count(route->routeId) != 0);
    }
    m_routes[route->routeId] = route;
    route->SetTime(dueTick);
    m_routeQueue.Insert(route);
    ArmTimerLocked(dueTick);
    return route->routeId;
}

// Takes the route out of both the map and the queue, so the caller owns it and must either free it
// or register it again. Returns null for an unknown id.
StsInetTransReplyTo* CStsInetSocketManager::TakeRouteLocked(uint32_t routeId)
{
    auto it = m_routes.find(routeId);
    if (it == m_routes.end())
        return nullptr;
    StsInetTransReplyTo* const route = it->second;
    m_routes.erase(it);
    route->Unlink();
    return route;
}

// Expects a route already taken out with TakeRouteLocked. The counter matches the one raised in
// NewRoute.
void CStsInetSocketManager::FreeRouteLocked(StsInetTransReplyTo* route)
{
    delete route;
    StsInetSocketPerfAdd(STS_INET_PERF_WAITERS_CURRENT, -1);
}

static StsInetTransReplyTo* NewRoute(uint32_t requesterTxnId, const std::string& protocol, const std::string& route,
                                     uint32_t replyCount, const uint8_t* trace)
{
    auto* record = new StsInetTransReplyTo;
    record->requesterTxnId = requesterTxnId;
    record->protocol = protocol;
    record->route = route;
    record->replyCount = replyCount;
    if (trace != nullptr)
        memcpy(record->trace, trace, sizeof(record->trace));
    StsInetSocketPerfAdd(STS_INET_PERF_WAITERS_TOTAL, 1);
    StsInetSocketPerfAdd(STS_INET_PERF_WAITERS_CURRENT, 1);
    return record;
}

// Remembers who sent a request and returns the local id under which SendReply finds the requester
// again. The route expires with the request's own timeout, or with the default if the request
// names none.
uint32_t CStsInetSocketManager::AddRouteForRequest(CInetMsg* msg)
{
    const StsInetTransHashKey key = StsInetMsgTransKey(msg);
    StsInetTransReplyTo* const route = NewRoute(key.m_txnId, key.protocol, key.route, 0, nullptr);
    const uint32_t timeout = msg->GetTimeout() != 0 ? msg->GetTimeout() : STS_INET_DEFAULT_TRANS_MS;
    CSyncLockScope scope(&m_lock);
    return RegisterRouteLocked(route, CoreTimeGetMs() + timeout, true);
}

// Registers a route from given values instead of from a message. The reply count comes along, so a
// set of answers that has already begun goes on with the right index: with a count of 2 the next
// answer gets 3.
uint32_t CStsInetSocketManager::AddReplyRoute(const StsInetReplyRouteInfo& record)
{
    CORE_ASSERT_MSG((m_managerFlags & STS_MGR_FLAG_MANAGER_TRANS) != 0,
                    "OptionFlags() & STS_MGR_FLAG_MANAGER_TRANS");
    StsInetTransReplyTo* const route =
        NewRoute(record.requesterTxnId, record.protocol, record.route, record.replyCount, record.trace);
    CSyncLockScope scope(&m_lock);
    return RegisterRouteLocked(route, CoreTimeGetMs() + record.timeoutMs, true);
}

// Reads a route without using it up. A route whose time has run out counts as missing even if the
// timer has not removed it yet, so a true result always has a timeoutMs above 0. On false, out
// holds default values.
bool CStsInetSocketManager::QueryReplyRoute(StsInetReplyRouteInfo* out, uint32_t routeId)
{
    CORE_ASSERT_MSG((m_managerFlags & STS_MGR_FLAG_ENABLE_TRANS_ROUTING) != 0,
                    "OptionFlags() & STS_MGR_FLAG_ENABLE_TRANS_ROUTING");
    *out = StsInetReplyRouteInfo{};
    CSyncLockScope scope(&m_lock);
    auto it = m_routes.find(routeId);
    if (it == m_routes.end())
        return false;
    const StsInetTransReplyTo* const route = it->second;
    const uint32_t remaining = Remaining(route->GetTime(), CoreTimeGetMs());
    if (remaining == 0)
        return false;
    out->requesterTxnId = route->requesterTxnId;
    out->route = route->route;
    out->protocol = route->protocol;
    out->replyCount = route->replyCount;
    out->timeoutMs = remaining;
    memcpy(out->trace, route->trace, sizeof(out->trace));
    return true;
}

void CStsInetSocketManager::SetReplyRouteTimeout(uint32_t routeId, uint32_t ms)
{
    CSyncLockScope scope(&m_lock);
    auto it = m_routes.find(routeId);
    if (it == m_routes.end())
        return;
    const uint32_t due = CoreTimeGetMs() + ms;
    it->second->SetTime(due);
    ArmTimerLocked(due);
}

// Passes a request on under the original requester's id, Reply-To route and remaining time, so
// that the receiver can answer the requester directly. The local route is used up by this. With
// routeId 0 the message goes out as it is; with an unknown id nothing is sent.
void CStsInetSocketManager::ForwardRequest(uint32_t routeId, CInetMsgOut* msg)
{
    CORE_ASSERT_MSG((m_managerFlags & STS_MGR_FLAG_ENABLE_TRANS_ROUTING) != 0,
                    "OptionFlags() & STS_MGR_FLAG_ENABLE_TRANS_ROUTING");
    if (routeId != 0) {
        CSyncLockScope scope(&m_lock);
        StsInetTransReplyTo* const route = TakeRouteLocked(routeId);
        if (route == nullptr)
            return;
        // A route whose time is up still goes out with the shortest time.
        const uint32_t remaining = std::max<uint32_t>(Remaining(route->GetTime(), CoreTimeGetMs()), 1);
        msg->WriteTransaction(route->requesterTxnId, remaining == STS_INET_DEFAULT_TRANS_MS ? 0 : remaining);
        if (!msg->IsHeadEnded() && !msg->HasHeader(INET_REPLY_TO) && !route->route.empty())
            WriteRouteHeader(msg, INET_REPLY_TO, route->route, route->protocol);
        FreeRouteLocked(route);
    }
    // Sent after the scope above has ended, so the lock is not held here.
    SendMsg(msg);
}

// Makes the manager wait for a reply to a request that is not sent here. A record with id 0 gets a
// fresh id. A given id is kept if it is free for this route and protocol; if it is taken, the
// result is false and the notify can be used again.
bool CStsInetSocketManager::AddManagerTrans(const StsInetManagerTrans& record)
{
    CORE_ASSERT_MSG((m_managerFlags & STS_MGR_FLAG_MANAGER_TRANS) != 0,
                    "OptionFlags() & STS_MGR_FLAG_MANAGER_TRANS");
    auto* txn = new CStsInetTransaction(this, record.notify, record.protocol, record.route, record.timeoutMs,
                                        record.trace);
    {
        CSyncLockScope scope(&m_lock);
        if (record.txnId == 0) {
            txn->m_txnId = NextTransIdLocked(&m_transCounter, m_transTable, *txn);
        } else {
            txn->m_txnId = record.txnId;
            // The search runs before the insertion, so a hit is another transaction. The id is set
            // to 0 to mark the failure for the test below.
            if (m_transTable.Find(*txn) != nullptr)
                txn->m_txnId = 0;
        }
        if (txn->m_txnId != 0) {
            txn->m_replyCount = record.replyCount;
            m_transTable.Insert(txn);
            ScheduleLocked(txn, static_cast<int32_t>(record.timeoutMs));
            return true;
        }
    }
    // The id is in use: the transaction is discarded without a notify call.
    record.notify->txn = nullptr;
    txn->m_notify = nullptr;
    delete txn;
    return false;
}

uint32_t CStsInetSocketManager::ReplyRouteCount()
{
    CSyncLockScope scope(&m_lock);
    return static_cast<uint32_t>(m_routes.size());
}

// The next id tried is the given value plus one, so 0xFFFFFFFF lets a test reach the wrap and the
// skipped 0.
void CStsInetSocketManager::SetCountersForTests(uint32_t transCounter, uint32_t routeCounter)
{
    CSyncLockScope scope(&m_lock);
    m_transCounter = transCounter;
    m_routeCounter = routeCounter;
}

// ---- The socket's operations ---------------------------------------------------------------

void CStsInetSocket::SendTrans(CInetMsgOut* msg, IStsInetTransNotify* notify, uint32_t timeoutMs)
{
    // This socket is only preferred: if it cannot send, SendTransOn falls back to another
    // connected one or to the queue.
    InetManager()->SendTransOn(this, msg, notify, nullptr, nullptr, timeoutMs);
}

void CStsInetSocket::SendTransRouted(CInetMsgOut* msg, IStsInetTransNotify* notify, const char* protocol,
                                     const char* route, uint32_t timeoutMs)
{
    InetManager()->SendTransOn(this, msg, notify, protocol, route, timeoutMs);
}

// Unlike a request, an answer stays with this socket: SendReplyOn looks for another connection
// only when it is given none.
void CStsInetSocket::SendReply(uint32_t transId, const StsError& error, CInetMsgOut* msg)
{
    InetManager()->SendReplyOn(this, transId, error, msg);
}

void CStsInetSocket::SendErrorReplyV(CInetMsg* msg, const StsError& error, const char* format, va_list args)
{
    InetManager()->SendErrorReplyOn(this, msg, error, format, args);
}

// Affects only transactions numbered per socket; with manager-wide transactions the ids come from
// the manager's counter.
void CStsInetSocket::SetTransCounterForTests(uint32_t counter)
{
    m_manager->Lock();
    m_transId = counter;
    m_manager->Unlock();
}

// Packs the variable arguments into a va_list, the form that SendErrorReplyV can pass down to the
// formatting in SendErrorReplyOn.
void IStsInetSocket::SendErrorReply(CInetMsg* msg, const StsError& error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SendErrorReplyV(msg, error, format, args);
    va_end(args);
}
