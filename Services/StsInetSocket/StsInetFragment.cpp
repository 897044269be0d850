// Message fragments: splitting outgoing bodies and reassembling received
// ones (see StsInetFragment.h).
#include "Services/StsInetSocket/StsInetFragment.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Host/HostClock.h"
#include "Services/InetMsg/InetHeader.h"
#include "Services/InetMsg/InetMsg.h"
#include "Services/InetMsg/InetMsgOut.h"
#include "Services/StsInetSocket/StsError.h"
#include "Services/StsInetSocket/StsInetSocket.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* kSequenceHeader = "X-Sequence";
// Must be a power of two: a bucket is picked with Hash() & (size - 1), and Grow only doubles, so 8
// stays valid as 16, 32 and so on.
constexpr uint32_t kInitialBuckets = 8;

// Reports a fragment problem of msg as a message error of this module.
void ReportFragment(CInetMsg* msg, uint32_t line, const char* format)
{
    // The line is the caller's own, and StsMsgError tells repeated reports apart by protocol,
    // command and line, so each kind of fragment problem is held back separately. The format must
    // take exactly two strings, the protocol and the command.
    StsMsgError(msg, {STS_ERROR_PROTOCOL, 0, STS_MODULE_INET_SOCKET, line, nullptr}, format, msg->GetProtocol(),
                msg->GetCommand());
}

// The "X-Sequence" value read as an unsigned number with C base prefixes
// (decimal, "0x" hexadecimal, leading-0 octal); 0 when absent or unreadable.
uint32_t ReadSequenceHeader(CInetMsg* msg)
{
    IInetValue* value = msg->FirstValue(kSequenceHeader);
    if (value == nullptr || value->Text() == nullptr)
        return 0;
    const char* text = value->Text();
    char* end = nullptr;
    // Base 0 reads "0x10" as 16 and "010" as 8. Trailing characters are ignored, so "12abc" gives
    // 12, while text with no leading number leaves end at text and counts as no id.
    const unsigned long long number = std::strtoull(text, &end, 0);
    if (end == text)
        return 0;
    // Clamped rather than cut to 32 bits: 4294967296 would otherwise become 0, which the caller
    // takes for a missing id.
    return number > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(number);
}

// Whether a header name is the content length (the builder writes its own).
bool IsLengthHeader(const char* name, size_t length)
{
    return InetHeaderDefFind(name, static_cast<int32_t>(length))->Type() == TYP_LENGTH;
}

// The head text of a finished message without its length line, so that it
// parses as a message of its own whatever the body size.
std::string HeadWithoutLength(const Segment* segments, uint32_t count, uint32_t headBytes)
{
    std::string raw;
    raw.reserve(headBytes);
    for (uint32_t i = 0; i < count && raw.size() < headBytes; ++i) {
        // A segment may hold the end of the head and the start of the body, so only the bytes
        // still belonging to the head are taken from it.
        const size_t take = std::min<size_t>(segments[i].length, headBytes - raw.size());
        raw.append(static_cast<const char*>(segments[i].data), take);
    }
    std::string head;
    head.reserve(raw.size());
    size_t pos = 0;
    bool startLine = true;
    while (pos < raw.size()) {
        size_t end = raw.find("\r\n", pos);
        // The line keeps its CRLF, so the kept lines can be joined unchanged. A last line without
        // CRLF runs to the end of the text.
        end = end == std::string::npos ? raw.size() : end + 2;
        const std::string_view line(raw.data() + pos, end - pos);
        const size_t colon = line.find(':');
        // The start line is exempt because its path may contain a colon and would then be looked
        // up as a header name. The blank line that ends the head has no colon and is kept.
        const bool drop = !startLine && colon != std::string_view::npos && IsLengthHeader(line.data(), colon);
        if (!drop)
            head.append(line);
        startLine = false;
        pos = end;
    }
    return head;
}

// Reads body bytes [offset, offset + count) of a message's segments, the
// body starting headBytes into them.
class CBodyReader {
public:
    // The segments are borrowed from the message and read in place, so they must stay valid and
    // unchanged until the last Copy. With segments of 100 and 500 bytes and a head of 120, reading
    // starts in the second segment at offset 20.
    CBodyReader(const Segment* segments, uint32_t count, uint32_t headBytes)
        : m_segments(segments), m_count(count)
    {
        Skip(headBytes);
    }
    // Appends the next count bytes to the builder.
    void Copy(CInetMsgOut* out, uint32_t count)
    {
        // The position is kept between calls, so successive calls yield consecutive parts of the
        // body; a piece that spans several segments is appended in several steps.
        while (count != 0 && m_index < m_count) {
            const uint32_t available = m_segments[m_index].length - m_offset;
            const uint32_t take = std::min(available, count);
            out->PutText(static_cast<const char*>(m_segments[m_index].data) + m_offset, static_cast<int32_t>(take));
            Advance(take);
            count -= take;
        }
        CORE_ASSERT_MSG(count == 0, "the body holds the bytes it announces");
    }

private:
    void Skip(uint32_t count)
    {
        while (count != 0 && m_index < m_count) {
            const uint32_t take = std::min(m_segments[m_index].length - m_offset, count);
            Advance(take);
            count -= take;
        }
    }
    void Advance(uint32_t count)
    {
        m_offset += count;
        // A loop rather than a single step, so that empty segments are passed over too. Afterwards
        // the position is either inside a segment with bytes left or past the last one.
        while (m_index < m_count && m_offset == m_segments[m_index].length) {
            ++m_index;
            m_offset = 0;
        }
    }

    const Segment* m_segments;
    uint32_t m_count;
    uint32_t m_index = 0;
    uint32_t m_offset = 0;
};

// Writes the start line, the headers (but the length) and the transaction
// value of the source into an empty builder.
void WriteHeadOf(CInetMsg* source, CInetMsgOut* out)
{
    if (source->IsRequest())
        out->WriteStartLine(source->GetMethod(), source->GetPath(), source->GetVersion());
    else
        out->WriteStatusLine(source->GetStatus(), source->GetReason(), source->GetVersion());
    for (IInetHeader* header = source->FirstHeader(); header != nullptr; header = header->Next()) {
        const InetHeaderDef* def = InetHeaderDefFind(header->Name(), static_cast<int32_t>(header->NameLength()));
        // The length of the source describes the whole body and would be wrong for a piece. The
        // transaction value is left out here because it is written once, from the parsed fields,
        // after the loop.
        if (def->Type() == TYP_LENGTH || def->Type() == TYP_TRANSACTION)
            continue;
        const bool list = def->Type() == TYP_MULTI;
        // The inner loop advances value. A list header gets all its values in one header; any
        // other header is written anew for each value, so three values give three headers of the
        // same name.
        for (IInetValue* value = header->FirstValue(); value != nullptr;) {
            out->BeginHeader(header->Name(), static_cast<int32_t>(header->NameLength()));
            do {
                out->AddValue(value->Text(), static_cast<int32_t>(value->Length()));
                value = value->Next();
            } while (list && value != nullptr);
            out->EndHeader();
        }
    }
    if (source->IsReply())
        out->WriteReplyTransaction(source->GetSequence(), source->IsFinalReply(), source->GetReplyIndex());
    else
        out->WriteTransaction(source->GetSequence(), source->GetTimeout());
}

// The capacity an array would have after growing to hold wanted elements.
template <class T>
uint32_t GrownCapacity(const TFArray<T>& array, uint32_t wanted)
{
    // Foretells what the array will allocate, so that AddPiece can charge the budget before any
    // memory is taken. It has to follow the array's own growth rule, or the charge and the real
    // buffer would differ.
    if (wanted <= array.Capacity())
        return array.Capacity();
    uint32_t step = array.Step();
    return CoreArrayGrowSize(wanted, array.Capacity(), &step);
}

// Takes bytes from the budget when they fit under its bound.
bool Charge(StsInetFragmentBudget* budget, uint64_t bytes)
{
    if (budget == nullptr)
        return true;
    // The bound is tested and the bytes are taken as one atomic step. When another thread changes
    // the count in between, the exchange fails, reloads current and the bound is tested again, so
    // two records cannot both take the last free bytes.
    uint64_t current = budget->reserved.load();
    do {
        if (current + bytes > STS_INET_FRAGMENT_MAX_RESERVED)
            return false;
    } while (!budget->reserved.compare_exchange_weak(current, current + bytes));
    return true;
}

// Logs, once per connection, that its fragments end it.
void RefuseConnection(CInetMsg* msg, StsInetFragmentBudget* budget, const char* why)
{
    // The exchange returns the earlier value, so only the first caller gets past this line, even
    // when several threads refuse at once.
    if (budget->refused.exchange(true))
        return;
    StsErrorLog(2, {STS_ERROR_PROTOCOL, 0, STS_MODULE_INET_SOCKET, __LINE__, nullptr},
                "StsInetSocket: message fragments refused (%s), '%s/%s'; the connection ends", why,
                msg->GetProtocol(), msg->GetCommand());
}

// Lets a unique_ptr own the message that CInetMsg::Create returns.
struct MsgDeleter {
    void operator()(CInetMsg* msg) const { delete msg; }
};

}   // namespace

// ------------------------------------------------------------------ record

StsInetMsgIncomplete::StsInetMsgIncomplete(const StsInetTransHashKey& recordKey, uint32_t dueTick,
                                           std::shared_ptr<StsInetFragmentBudget> budget)
    : key(recordKey), m_budget(std::move(budget))
{
    // The due tick is set only here. A record that is taken out and put back keeps it, so later
    // fragments do not prolong the wait.
    SetTime(dueTick);
    StsInetSocketPerfAdd(STS_INET_PERF_INCOMPLETES_TOTAL, 1);
    StsInetSocketPerfAdd(STS_INET_PERF_INCOMPLETES_CURRENT, 1);
    if (m_budget != nullptr)
        m_budget->records.fetch_add(1);
}

StsInetMsgIncomplete::~StsInetMsgIncomplete()
{
    StsInetSocketPerfAdd(STS_INET_PERF_INCOMPLETES_CURRENT, -1);
    if (m_budget != nullptr) {
        m_budget->records.fetch_sub(1);
        // Returns exactly what AddPiece charged over the record's life; m_reserved grows only
        // after a successful charge. Deleting the record is therefore the one way its bytes and
        // its place in the budget are freed.
        m_budget->reserved.fetch_sub(m_reserved);
    }
}

// Works on the sorted list of missing ranges: finds the one hole that could contain the piece,
// requires the piece to lie wholly inside it, charges the budget for the growth, and only then
// changes the body and the holes. Pieces may come in any order. With a total of 100, the piece 40
// to 60 leaves the holes 0-40 and 60-100; the piece 0 to 40 then removes the first.
StsInetPieceResult StsInetMsgIncomplete::AddPiece(const char* bytes, uint32_t first, uint32_t length, uint32_t total)
{
    // Checked before anything is sized, so every later offset and capacity stays within the limit.
    if (total > STS_INET_FRAGMENT_MAX_TOTAL)
        return StsInetPieceResult::Bad;
    if (!m_sized) {
        // The first piece with a size names the total; a total of 0 has no
        // bytes to place. Nothing of the body is held yet.
        if (total == 0)
            return StsInetPieceResult::Bad;
        holes.SetCount(0);
        holes.Add({0, total});
        m_total = total;
        m_sized = true;
    } else if (total != m_total) {
        return StsInetPieceResult::Bad;
    }
    // The first hole whose end lies beyond first (holes are sorted and
    // disjoint, so their ends ascend).
    uint32_t low = 0;
    uint32_t high = holes.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (holes[mid].end > first)
            high = mid;
        else
            low = mid + 1;
    }
    // Every hole ends at or before first, so the piece starts in bytes already held or beyond the
    // total.
    if (low == holes.Count())
        return StsInetPieceResult::Bad;
    // Summed in 64 bits: with first 10 and length 0xFFFFFFFF a 32-bit sum would wrap to 9 and pass
    // the test against the hole's end. Once that test has passed, the end fits 32 bits again.
    const uint64_t pieceEnd = static_cast<uint64_t>(first) + length;
    // With holes 0-40 and 60-100, a piece starting at 50 finds the second hole but starts before
    // it and is refused. So is one from 30 to 50, which runs past the first hole. Overlaps and
    // repeats are refused whole, never trimmed, so placed bytes are not overwritten.
    if (length == 0 || first < holes[low].start || pieceEnd > holes[low].end)
        return StsInetPieceResult::Bad;
    const uint32_t end = static_cast<uint32_t>(pieceEnd);

    // What the buffers will hold once the piece is in: the body up to the
    // piece's end (never beyond the total), one more hole for a split.
    uint32_t bodyCapacity = body.Capacity();
    if (end > body.Count())
        bodyCapacity = std::min(GrownCapacity(body, end), m_total);
    // Only a piece that touches neither end of its hole adds an entry. The others shrink the hole
    // or remove it.
    const bool split = first != holes[low].start && end < holes[low].end;
    const uint32_t holeCapacity = split ? GrownCapacity(holes, holes.Count() + 1) : holes.Capacity();
    const uint64_t reserved = uint64_t{bodyCapacity} + uint64_t{holeCapacity} * sizeof(StsInetFragmentHole);
    // Only the increase is charged. The charge comes before the buffers grow, so a refusal leaves
    // the body and the holes as they were.
    if (reserved > m_reserved) {
        if (!Charge(m_budget.get(), reserved - m_reserved))
            return StsInetPieceResult::OverBudget;
        m_reserved = reserved;
    }
    if (end > body.Count()) {
        // The same test as in the capacity estimate above, made before the body grows, so the
        // buffer made here matches the bytes charged.
        if (GrownCapacity(body, end) > m_total) {
            // The growth rule would pass the total: the buffer is made
            // exactly the total's size instead.
            TFArray<char> whole(body.Step());
            whole.Reserve(m_total);
            if (body.Count() != 0)
                std::memcpy(whole.Ptr(), body.Ptr(), body.Count());
            whole.SetCount(end);
            body.Swap(whole);
        } else {
            body.SetCount(end);
        }
    }

    StsInetFragmentHole& hole = holes[low];
    if (first == hole.start) {
        if (end == hole.end) {
            // The address is formed as &holes[low] + 1 because low may be the last hole, where
            // index low + 1 does not exist; the count moved is then 0.
            std::memmove(&holes[low], &holes[low] + 1, (holes.Count() - low - 1) * sizeof(StsInetFragmentHole));
            holes.SetCount(holes.Count() - 1);
        } else {
            hole.start = end;
        }
    } else {
        // The old end is saved and the hole shortened before SetCount, which may move the array's
        // storage and leave the reference dangling. The hole is not used after that.
        const uint32_t oldEnd = hole.end;
        hole.end = first;
        if (end < oldEnd) {
            const uint32_t count = holes.Count();
            // The count is raised first so that index low + 1 exists even when the split hole was
            // the last. The later holes then move up by one and the right-hand remainder takes the
            // gap, which keeps the list sorted.
            holes.SetCount(count + 1);
            std::memmove(&holes[low + 1] + 1, &holes[low + 1], (count - low - 1) * sizeof(StsInetFragmentHole));
            holes[low + 1] = {end, oldEnd};
        }
    }
    // The bytes go straight to their final offset. Any gap before them holds no meaningful data
    // until its hole is filled, so the body may be read only once IsComplete is true.
    std::memcpy(body.Ptr() + first, bytes, length);
    return StsInetPieceResult::Placed;
}

// ------------------------------------------------------------------- table

CStsInetIncompleteTable::CStsInetIncompleteTable() : m_buckets(kInitialBuckets, nullptr) {}

CStsInetIncompleteTable::~CStsInetIncompleteTable()
{
    DropAll();
}

// The caller owns the record afterwards and must either Put it back or delete it.
StsInetMsgIncomplete* CStsInetIncompleteTable::Take(const StsInetTransHashKey& key)
{
    StsInetMsgIncomplete** link = &m_buckets[key.Hash() & (m_buckets.size() - 1)];
    for (; *link != nullptr; link = &(*link)->hashNext) {
        StsInetMsgIncomplete* record = *link;
        if (record->key.Matches(key)) {
            *link = record->hashNext;
            record->hashNext = nullptr;
            --m_count;
            // Out of the queue as well, so DropDue and DropAll cannot free the record while a
            // thread is filling it.
            record->Unlink();
            return record;
        }
    }
    return nullptr;
}

void CStsInetIncompleteTable::Put(StsInetMsgIncomplete* record)
{
    CORE_ASSERT(record != nullptr && !record->IsLinked());
    CORE_ASSERT_MSG(record->key.m_txnId != 0, "incom->m_txnId");
    // Keeps the average chain at two records or fewer: with 8 buckets the 17th record doubles the
    // table first. The bucket is chosen after this, since growing changes the mask.
    if (m_count >= 2 * m_buckets.size())
        Grow();
    StsInetMsgIncomplete*& bucket = m_buckets[record->key.Hash() & (m_buckets.size() - 1)];
    record->hashNext = bucket;
    bucket = record;
    ++m_count;
    m_queue.Insert(record);
}

void CStsInetIncompleteTable::Grow()
{
    // The records are relinked, not copied, and their places in the queue do not change. With one
    // more bit in the mask a record may move: hash 13 sits in bucket 5 of 8 and in bucket 13 of
    // 16.
    std::vector<StsInetMsgIncomplete*> buckets(m_buckets.size() * 2, nullptr);
    for (StsInetMsgIncomplete* head : m_buckets) {
        while (head != nullptr) {
            StsInetMsgIncomplete* next = head->hashNext;
            StsInetMsgIncomplete*& bucket = buckets[head->key.Hash() & (buckets.size() - 1)];
            head->hashNext = bucket;
            bucket = head;
            head = next;
        }
    }
    m_buckets.swap(buckets);
}

void CStsInetIncompleteTable::Unhash(StsInetMsgIncomplete* record)
{
    // Searches by address, not by key, so it removes this very record. The record must be in the
    // table, and its key must not have changed since Put, or the wrong chain is searched.
    StsInetMsgIncomplete** link = &m_buckets[record->key.Hash() & (m_buckets.size() - 1)];
    while (*link != record) {
        CORE_ASSERT(*link != nullptr);
        link = &(*link)->hashNext;
    }
    *link = record->hashNext;
    record->hashNext = nullptr;
    --m_count;
}

int32_t CStsInetIncompleteTable::DropDue(uint32_t now)
{
    // The queue yields the earliest due tick first, so the loop stops at the first record that is
    // not yet due.
    for (StsInetMsgIncomplete* head = m_queue.Head(); head != nullptr; head = m_queue.Head()) {
        if (PriorityTimeBefore(now, head->GetTime()))
            return static_cast<int32_t>(head->GetTime() - now);
        // Taken out of its bucket before the delete, or the chain would keep a pointer to freed
        // memory.
        Unhash(head);
        delete head;   // leaves the queue
    }
    return -1;
}

void CStsInetIncompleteTable::DropAll()
{
    while (StsInetMsgIncomplete* head = m_queue.Head()) {
        Unhash(head);
        delete head;
    }
    CORE_ASSERT(m_count == 0);
}

uint32_t CStsInetIncompleteTable::NextDue() const
{
    CORE_ASSERT(m_count != 0);
    return m_queue.Head()->GetTime();
}

// ------------------------------------------------------------- reassembly

StsInetFragmentResult StsInetFragmentAdd(CInetMsg* msg, IStsInetIncompleteNotify* table,
                                         const std::shared_ptr<StsInetFragmentBudget>& budget)
{
    // Between TakeIncomplete and the end, the record belongs to this call alone, and every path
    // either puts it back or deletes it. Messages without a Content-Range leave first, so the
    // budget's checks never touch them.
    CORE_ASSERT(msg != nullptr && table != nullptr);
    IInetHeader* rangeHeader = msg->FindHeaderCode(INET_CONTENT_RANGE);
    if (rangeHeader == nullptr)
        return StsInetFragmentResult::NotFragment;
    if (budget != nullptr && !budget->allowed.load()) {
        RefuseConnection(msg, budget.get(), "the connection's TLS handshake is not done");
        return StsInetFragmentResult::Overflow;
    }

    // The range must name at least one byte, and exactly the bytes carried.
    uint32_t first = 0, last = 0, total = 0;
    const uint32_t length = msg->GetBodyLength();
    const char* body = length != 0 ? msg->GetBody() : "";
    // The range's ends are inclusive, so 0-65535 must come with 65536 bytes. The length is
    // computed in 64 bits because 0-4294967295 would wrap to 0 and match an empty body. An empty
    // body never passes, as a range names at least one byte.
    if (!InetParseContentRange(msg->GetHeaderText(rangeHeader), &first, &last, &total) || last < first ||
        static_cast<uint64_t>(last) - first + 1 != length || body == nullptr) {
        ReportFragment(msg, __LINE__, "StsInetSocket: invalid content range, '%s/%s'");
        return StsInetFragmentResult::Invalid;
    }

    uint32_t id = msg->GetSequence();
    if (id == 0)
        id = ReadSequenceHeader(msg);
    if (id == 0) {
        ReportFragment(msg, __LINE__, "StsInetSocket: message fragment without txnId or sequence, '%s/%s'");
        return StsInetFragmentResult::Invalid;
    }

    StsInetTransHashKey key = StsInetMsgTransKey(msg);
    // Replaces the id in the key, so that a message without transaction id is matched by its
    // sequence number. The id is not 0 here, which Put requires.
    key.m_txnId = id;
    StsInetMsgIncomplete* record = table->TakeIncomplete(key);
    if (record == nullptr) {
        if (budget != nullptr && budget->records.load() >= STS_INET_FRAGMENT_MAX_RECORDS) {
            RefuseConnection(msg, budget.get(), "too many messages being reassembled");
            return StsInetFragmentResult::Overflow;
        }
        // The sum may wrap; due ticks are compared as wrapping times. The record is in no table
        // yet and is first put there after its piece has been tried.
        record = new StsInetMsgIncomplete(key, HostGetTickCount() + STS_INET_FRAGMENT_TIMEOUT_MS, budget);
    }

    switch (record->AddPiece(body, first, length, total)) {
    case StsInetPieceResult::Placed:
        break;
    case StsInetPieceResult::Bad:
        table->PutIncomplete(record);
        ReportFragment(msg, __LINE__, "StsInetSocket: bad fragment, '%s/%s'");
        return StsInetFragmentResult::Refused;
    case StsInetPieceResult::OverBudget:
        // The connection ends: its record goes now, not at its time-out.
        delete record;
        RefuseConnection(msg, budget.get(), "too many bytes being reassembled");
        return StsInetFragmentResult::Overflow;
    }
    if (!record->IsComplete()) {
        // The table owns the record from here, and another thread may take or free it, so it must
        // not be touched after this call.
        table->PutIncomplete(record);
        return StsInetFragmentResult::Waiting;
    }

    // Whole: the message carries the body as if it had arrived in one piece.
    msg->RemoveHeaderCode(INET_CONTENT_RANGE);
    // X-Sequence is removed only when it served as the id; a message with a transaction id keeps
    // the header if it has one.
    if (msg->GetSequence() == 0)
        msg->RemoveHeader(kSequenceHeader);
    // With no hole left, the highest piece ends at the total, so the count is the full body size.
    const uint32_t bytes = record->body.Count();
    // The body is copied into the message's own heap because the record's buffer goes with the
    // record. Deleting the record also returns its share of the budget.
    char* whole = static_cast<char*>(msg->GetHeap()->Alloc(bytes, false, 1));
    std::memcpy(whole, record->body.Ptr(), bytes);
    delete record;
    msg->SetBody(whole, bytes);
    return StsInetFragmentResult::Complete;
}

// ---------------------------------------------------------------- sending

void StsInetFragmentSend(CInetMsgOut* msg, uint32_t sequence, const char* replyTo,
                         const std::function<void(CInetMsgOut* piece)>& send)
{
    CORE_ASSERT(msg != nullptr && msg->IsHeadEnded() && !msg->IsHttp());
    StsInetSocketPerfAdd(STS_INET_PERF_MSGS_FRAGMENTED, 1);

    uint32_t count = 0;
    const Segment* segments = msg->GetMessageChunks(&count);
    const uint32_t headBytes = msg->HeaderBytes();
    const uint32_t total = msg->Bytes() - headBytes;

    // The head parsed once: its fields are copied into every piece.
    std::string headText = HeadWithoutLength(segments, count, headBytes);
    std::unique_ptr<CInetMsg, MsgDeleter> head(CInetMsg::Create());
    bool complete = false;
    uint32_t used = 0;
    if (!head->Parse(&complete, &used, headText.data(), static_cast<uint32_t>(headText.size())) || !complete) {
        // A head the receiver could not read either (too long): nothing goes.
        StsErrorLog(2, {STS_ERROR_PROTOCOL, 0, STS_MODULE_INET_SOCKET, __LINE__, nullptr},
                    "StsInetSocket: message head too large to fragment, %u bytes", headBytes);
        return;
    }

    auto scratch = std::make_unique<CInetMsgOut>();
    // The reader outlives each piece and walks the source's segments once, so send must not change
    // or free the source message.
    CBodyReader reader(segments, count, headBytes);
    for (uint32_t first = 0; first < total;) {
        // A body of 150000 bytes gives pieces of 65536, 65536 and 18928 bytes, with the ranges
        // 0-65535, 65536-131071 and 131072-149999.
        const uint32_t piece = std::min(STS_INET_FRAGMENT_BYTES, total - first);
        // One builder serves all pieces, so send must have finished with the piece, or copied it,
        // when it returns.
        scratch->Reset();
        WriteHeadOf(head.get(), scratch.get());
        if (sequence != 0) {
            scratch->BeginHeader(kSequenceHeader);
            scratch->AddValueInt(sequence);
            scratch->EndHeader();
            if (replyTo != nullptr) {
                scratch->BeginHeaderCode(INET_REPLY_TO);
                scratch->AddValue(replyTo);
                scratch->EndHeader();
            }
        }
        scratch->WriteContentRange(first, first + piece - 1, total);
        reader.Copy(scratch.get(), piece);
        scratch->EndHead();
        send(scratch.get());
        first += piece;
    }
}
