// Message fragments: bodies above 64 KiB travel as several "STS/1.0"
// messages, each carrying a "Content-Range" header "bytes FIRST-LAST/TOTAL",
// and the receiver puts them back together before handling the message.
//
// Fragments of one message are matched by the message's transaction key,
// or, for a message without transaction id, by the number in its
// "X-Sequence" header. A message being reassembled is a record
// (StsInetMsgIncomplete) holding the body buffer and the list of the ranges
// still missing (the holes, sorted by start). Records live in a table
// (CStsInetIncompleteTable): the manager's for requests, a transaction's
// for its replies; a record not complete 30000 ms after its first fragment
// is dropped without a report.
//
// Fragments are outside data: every malformed, overlapping or repeated
// fragment is reported as a message error and dropped, never asserted.
// What a peer can make the receiver hold is bounded per connection (its
// StsInetFragmentBudget): at most STS_INET_FRAGMENT_MAX_RECORDS open records
// and STS_INET_FRAGMENT_MAX_RESERVED bytes of buffers, a record's buffer
// growing as its pieces arrive rather than at the announced total. A
// fragment beyond either bound, or one arriving while the connection does
// not take fragments (before its TLS handshake completes), refuses the
// whole connection, with one log line per connection.
// Tables lock nothing; their owners hold the locks. A record being filled
// has been taken out of its table and belongs to the delivering thread.
#pragma once

#include "Core/Collections/Array.h"
#include "Services/StsInetSocket/StsInetTransaction.h"
#include "Services/StsLib/PriorityTime.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CInetMsg;
class CInetMsgOut;

// The largest body sent in one message; larger ones go as fragments.
constexpr uint32_t STS_INET_FRAGMENT_BYTES = 65536;
// The largest total body a fragmented message may announce (10 MiB).
constexpr uint32_t STS_INET_FRAGMENT_MAX_TOTAL = 0xA00000;
// How long a record waits for its missing fragments, from its first one.
constexpr uint32_t STS_INET_FRAGMENT_TIMEOUT_MS = 30000;
// The most records one connection may have open at once.
constexpr uint32_t STS_INET_FRAGMENT_MAX_RECORDS = 16;
// The most bytes the open records of one connection may hold (buffers and
// hole lists): two largest messages, with room for their hole lists.
constexpr uint64_t STS_INET_FRAGMENT_MAX_RESERVED = 2ull * STS_INET_FRAGMENT_MAX_TOTAL + 0x100000;

// What the open records of one connection hold. Shared by the connection
// and its records (a record may outlive the connection in a transaction's
// table); counted with atomics, since the tables have different locks.
struct StsInetFragmentBudget {
    std::atomic<uint32_t> records{0};
    std::atomic<uint64_t> reserved{0};
    // Cleared while the connection's TLS handshake is not done.
    std::atomic<bool> allowed{true};
    // Set at the first refusal, so that it is logged once.
    std::atomic<bool> refused{false};
};

// What became of a piece given to StsInetMsgIncomplete::AddPiece.
enum class StsInetPieceResult {
    Placed,       // the bytes are in the body
    Bad,          // not placed: total above the limit or changed, bytes not all missing
    OverBudget,   // not placed: the connection's bytes would pass their bound
};

// One missing range of a body being reassembled (end exclusive).
struct StsInetFragmentHole {
    uint32_t start;
    uint32_t end;
};

// One message being reassembled. Its due tick is the queue node's time.
struct StsInetMsgIncomplete : TBasePriority<StsInetMsgIncomplete, TPriorityTime<StsInetMsgIncomplete>> {
    // A record of the key, due at the tick; counts both incompletes
    // counters, and one record of the budget when there is one.
    StsInetMsgIncomplete(const StsInetTransHashKey& recordKey, uint32_t dueTick,
                         std::shared_ptr<StsInetFragmentBudget> budget = nullptr);
    // Counts the current incompletes down and gives back to the budget.
    ~StsInetMsgIncomplete() override;

    // Places bytes [first, first + length) of a body of total bytes. The
    // buffer grows to the end of the highest piece so far, charged to the
    // budget. Nothing changes unless the result is Placed.
    StsInetPieceResult AddPiece(const char* bytes, uint32_t first, uint32_t length, uint32_t total);
    // The bytes the record's buffers hold (charged to its budget).
    uint64_t Reserved() const { return m_reserved; }
    // Whether the body is sized and no hole is left.
    bool IsComplete() const { return m_sized && holes.Count() == 0; }
    // Whether a first piece gave the body its size.
    bool IsSized() const { return m_sized; }

    StsInetTransHashKey key;                     // the id is the transaction id or the sequence
    StsInetMsgIncomplete* hashNext = nullptr;    // the next record of the table's bucket
    TFArray<char> body{256};                     // up to the highest piece's end
    TFArray<StsInetFragmentHole> holes{32};      // sorted by start, never empty ranges

private:
    bool m_sized = false;
    uint32_t m_total = 0;
    uint64_t m_reserved = 0;
    std::shared_ptr<StsInetFragmentBudget> m_budget;
};

// A table of records keyed by StsInetTransHashKey (8 buckets at first),
// with the queue of their due ticks. Not locked: its owner holds the lock.
class CStsInetIncompleteTable {
public:
    CStsInetIncompleteTable();
    // Frees every record left.
    ~CStsInetIncompleteTable();
    CStsInetIncompleteTable(const CStsInetIncompleteTable&) = delete;
    CStsInetIncompleteTable& operator=(const CStsInetIncompleteTable&) = delete;

    // Finds the record whose key matches and takes it out of the table and
    // queue; null when there is none.
    StsInetMsgIncomplete* Take(const StsInetTransHashKey& key);
    // Inserts a record that is in no table, with its due tick. Asserts
    // "incom->m_txnId" (a record always has an id).
    void Put(StsInetMsgIncomplete* record);
    // Frees, silently, every record due at now; returns the milliseconds
    // until the earliest remaining due tick, or -1 when the table is empty.
    int32_t DropDue(uint32_t now);
    // Frees every record.
    void DropAll();
    bool Empty() const { return m_count == 0; }
    uint32_t Count() const { return m_count; }
    // The earliest due tick (the table must not be empty).
    uint32_t NextDue() const;

private:
    void Unhash(StsInetMsgIncomplete* record);
    void Grow();

    std::vector<StsInetMsgIncomplete*> m_buckets;
    uint32_t m_count = 0;
    TPriorityTime<StsInetMsgIncomplete> m_queue;
};

// The table a received fragment belongs to: the manager's (requests) or a
// transaction's (replies). The owner takes its lock inside the calls.
class IStsInetIncompleteNotify {
public:
    // Finds the record with the key and takes it out of the table; null
    // when there is none.
    virtual StsInetMsgIncomplete* TakeIncomplete(const StsInetTransHashKey& key) = 0;
    // Puts a record (back) into the table with its due tick.
    virtual void PutIncomplete(StsInetMsgIncomplete* record) = 0;

protected:
    ~IStsInetIncompleteNotify() = default;
};

// What became of a received message given to StsInetFragmentAdd.
enum class StsInetFragmentResult {
    NotFragment,   // no Content-Range: the message is handled unchanged
    Invalid,       // bad range or body length, or no id: reported, dropped
    Refused,       // a bad fragment: reported, dropped; the record keeps waiting
    Waiting,       // placed; the record went back into its table
    Complete,      // the message now carries the whole body
    Overflow,      // past the connection's bounds or before its TLS: the connection is to end
};

// Adds a received message to the table when it is a fragment. On Complete
// its "Content-Range" header (and "X-Sequence" when it has no transaction
// id) is gone and its body is the reassembled one, kept in its own pool.
// Every failure is reported with StsMsgError (code 10, module 9001); an
// Overflow is logged once per budget. Without a budget only the record's
// own growth rule applies (tests of the record logic).
StsInetFragmentResult StsInetFragmentAdd(CInetMsg* msg, IStsInetIncompleteNotify* table,
                                         const std::shared_ptr<StsInetFragmentBudget>& budget = nullptr);

// Sends a finished message (head ended, not HTTP) as fragments of at most
// STS_INET_FRAGMENT_BYTES: each piece repeats the start line and headers,
// adds "X-Sequence" (when sequence is not 0), "Reply-To" (when replyTo is
// not null and a sequence is given) and "Content-Range", and is handed to
// send with its head ended. Counts "socket inet msgs fragmented". A head
// no receiver could read (32 KiB or more) is logged and nothing is sent.
void StsInetFragmentSend(CInetMsgOut* msg, uint32_t sequence, const char* replyTo,
                         const std::function<void(CInetMsgOut* piece)>& send);
