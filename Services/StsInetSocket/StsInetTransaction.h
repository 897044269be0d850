// Request/reply transactions of the message connections.
//
// A request that expects an answer travels as a transaction: it carries an
// id in its Subject header and a time-out, and its IStsInetTransNotify is
// told exactly once how it ended (answered, error reply, timed out,
// abandoned because its connection went away, cancelled or stopped), then
// released. Replies are matched to their transaction by key
// (StsInetTransHashKey): the id, the reply index, the protocol and the route.
//
// Received requests of a routing manager get a reply route: the id the user
// answers with SendReply, standing for the requester's id and route.
#pragma once

#include "Services/StsInetSocket/StsError.h"
#include "Services/StsLib/PriorityTime.h"

#include <cstdint>
#include <string>

class CInetMsg;
class CStsInetSocket;
class CStsInetSocketManager;
class CStsInetTransaction;

// The key of a transaction, a reply route and a message being reassembled.
struct StsInetTransHashKey {
    uint32_t m_txnId = 0;
    uint32_t replyIndex = 0;   // 0 for transactions
    std::string protocol;      // in a stored key, empty matches any protocol
    std::string route;         // the route text, empty when none

    // HashBytes over the id and the reply index (four bytes each, least
    // significant first), then the route text's bytes.
    uint32_t Hash() const;
    // Whether this stored key matches a looked-up key: id, index and route
    // equal, and this key's protocol empty or equal.
    bool Matches(const StsInetTransHashKey& other) const;
};

// The key of a received message: its transaction id, its reply index, and
// its Reply-To value and that value's "protocol" parameter (both empty
// without Reply-To).
StsInetTransHashKey StsInetMsgTransKey(CInetMsg* msg);

// The time-out a receiver assumes when a request names none.
constexpr uint32_t STS_INET_DEFAULT_TRANS_MS = 30000;
// How long an abandoned transaction waits before it fails.
constexpr uint32_t STS_INET_ABANDON_MS = 3000;

// Flags of a transaction notify.
enum : uint32_t {
    STS_TRANS_NOTIFY_NO_BODY = 0x1,    // no reply body expected: success is an error reply with code 0
    STS_TRANS_NOTIFY_ONE = 0x10,       // one final reply expected
    STS_TRANS_NOTIFY_MANY = 0x100,     // several replies allowed
};

// Receives the outcome of one transaction at a time. Called without the
// manager lock, on the thread that received the reply, ran the timer, or
// called Stop or Cancel.
class IStsInetTransNotify {
public:
    explicit IStsInetTransNotify(uint32_t notifyFlags = 0) : flags(notifyFlags) {}
    IStsInetTransNotify(const IStsInetTransNotify&) = delete;
    IStsInetTransNotify& operator=(const IStsInetTransNotify&) = delete;
    virtual ~IStsInetTransNotify() = default;
    // A reply (reply not null; error code 0 for a final one, -1 for an
    // intermediate one) or the end without one (error). The default sorts
    // by the flags into OnTransMessage and OnTransError.
    virtual void OnTransReply(const StsError& error, CInetMsg* reply);
    // The transaction is finished; no call for it follows.
    virtual void OnTransRelease() {}
    // An expected reply message. Fatal unless overridden.
    virtual void OnTransMessage(CInetMsg* reply);
    // The end without a reply message. Fatal unless overridden.
    virtual void OnTransError(const StsError& error);

    CStsInetTransaction* txn = nullptr;   // the bound transaction
    uint32_t flags;                       // STS_TRANS_NOTIFY_*
};

// A notify of a request with one final reply.
class IStsInetTransNotifyOne : public IStsInetTransNotify {
public:
    IStsInetTransNotifyOne() : IStsInetTransNotify(STS_TRANS_NOTIFY_ONE) {}
};

// A notify of a request answered without a body.
class IStsInetTransNotifyNone : public IStsInetTransNotify {
public:
    IStsInetTransNotifyNone() : IStsInetTransNotify(STS_TRANS_NOTIFY_NO_BODY) {}
};

// A transaction added to a manager's table by its owner (AddManagerTrans).
struct StsInetManagerTrans {
    uint32_t txnId;            // 0: the next free id
    uint32_t replyCount;
    IStsInetTransNotify* notify;
    const char* protocol;      // null: any
    const char* route;         // null: none
    uint32_t timeoutMs;
    uint8_t trace[32];
};

// A reply route added by its owner (AddReplyRoute), and what QueryReplyRoute tells.
struct StsInetReplyRouteInfo {
    uint32_t requesterTxnId;
    std::string route;
    std::string protocol;
    uint32_t replyCount;
    uint32_t timeoutMs;        // remaining ms when queried
    uint8_t trace[32];
};

// A reply route: how to answer a request received by a routing manager.
struct StsInetTransReplyTo : TBasePriority<StsInetTransReplyTo, TPriorityTime<StsInetTransReplyTo>> {
    uint32_t routeId = 0;
    uint32_t replyCount = 0;
    uint32_t requesterTxnId = 0;
    std::string protocol;
    std::string route;
    uint8_t trace[32] = {};
};
