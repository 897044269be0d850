// The observed-match list: messages 398 (collect) and 399 (publish), the
// queries and the two requests.
#include "Products/Kv/State/MsCliObserve.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Time.h"
#include "Products/Kv/Game/MsMsg.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateRec.h"

#include <algorithm>

namespace {

// Collects observed matches one record at a time and makes them visible to readers as a whole
// list. Message 398 is parsed by Build and appended to the incoming list; 399 makes Publish swap
// that list into place, rebuild the key index and tell the UI. The queries read only the published
// list, so a half-received one never shows. Records are owned by the two lists, and the index
// merely points into the published one.
constexpr uint32_t kSideNameMax = 48;

// Builds the record of 398: the fields, then the sides with their names in
// one text buffer (reserved whole first, so the name pointers stay valid).
std::unique_ptr<MsCliObservedRecord> Build(CStateRec& r)
{
    // The reads below must stay in the record's field order, because each one takes the next value
    // from the reader.
    auto record = std::make_unique<MsCliObservedRecord>();
    MsCliObservedMatch& m = record->match;
    m.key = r.U();
    m.valueA = r.U();
    m.valueB = r.U();
    m.valueC = r.U();
    m.valueD = r.U();
    m.valueE = r.U();
    // A larger count is cut to 2, the size of the sides array; further sides are not read.
    m.sideCount = std::min<uint32_t>(r.U(), 2);
    const char16_t* names[2] = {};
    uint32_t lengths[2] = {};
    for (uint32_t i = 0; i < m.sideCount; ++i) {
        MsCliObservedSide& side = m.sides[i];
        const uint32_t first = r.U();
        side.value = r.U();
        // A first value of 2 gives bit0 = 0 and bit1 = 1; 3 sets both.
        side.bit0 = first & 1;
        side.bit1 = (first >> 1) & 1;
        for (uint32_t& b : side.bytes)
            b = r.U();
        side.value16 = r.U();
        side.last = r.U();
        names[i] = r.S(kSideNameMax);
        lengths[i] = uint32_t(std::char_traits<char16_t>::length(names[i]));
    }
    // Names of 3 and 4 characters need 3 + 4 + 2 = 9, the 2 being the terminators; the second name
    // then starts at 4.
    record->names.reserve(lengths[0] + lengths[1] + 2);
    uint32_t at[2] = {};
    for (uint32_t i = 0; i < m.sideCount; ++i) {
        at[i] = uint32_t(record->names.size());
        record->names.append(names[i], lengths[i]);
        record->names.push_back(u'\0');
    }
    for (uint32_t i = 0; i < m.sideCount; ++i)
        m.sides[i].name = record->names.data() + at[i];
    return record;
}

void Publish(MsCliObserveStore* store)
{
    store->published.clear();
    store->byKey.clear();
    // The swap also leaves incoming empty, ready for the next list. Pointers handed out from the
    // old list are dead from here on.
    store->published.swap(store->incoming);
    // A later record with the same key overwrites the earlier one in the index, but both stay
    // reachable by position.
    for (auto& record : store->published)
        store->byKey[record->match.key] = record.get();
    StateMsgSend<UI_MSG_OBSERVED_MATCHES>();
}

} // namespace

void MsCliObserveMsg(uint32_t code, const void* record)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    MsCliObserveStore* store = &ctx->observed;
    if (code == 399) {
        Publish(store);
        return;
    }
    // A refused record is dropped; those already collected stay and can still be published.
    if (store->incoming.size() >= MSCLI_OBSERVED_MAX) {
        StateProtocolError("MsCli", code, "too many observed matches before their list ended");
        return;
    }
    CStateRec r(record);
    store->incoming.push_back(Build(r));
}

void MsCliObserveReset(MsCliObserveStore* store)
{
    store->incoming.clear();
    store->published.clear();
    store->byKey.clear();
}

const MsCliObservedMatch* MsCliGetObservedMatch(uint32_t index)
{
    const MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr || index >= ctx->observed.published.size())
        return nullptr;
    return &ctx->observed.published[index]->match;
}

const MsCliObservedMatch* MsCliFindObservedMatch(uint32_t key)
{
    const MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return nullptr;
    const auto it = ctx->observed.byKey.find(key);
    return it == ctx->observed.byKey.end() ? nullptr : &it->second->match;
}

uint32_t MsCliGetObservedMatchCount()
{
    const MsCliContext* ctx = MsCliCtx();
    return ctx == nullptr ? 0 : uint32_t(ctx->observed.published.size());
}

void MsCliRequestObserve(uint32_t key)
{
    ED_ASSERT_MSG(MsCliFindObservedMatch(key) != nullptr, "MsCliRequestObserve: the match is not published");
    MsMsgSend135(key);
}

void MsCliRequestMatchList()
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    const uint32_t now = TimeGetMs();
    // 0 means no request was made yet. The unsigned subtraction stays right when the millisecond
    // clock wraps.
    if (ctx->lastMatchRequest != 0 && now - ctx->lastMatchRequest < MSCLI_MATCH_LIST_SPACING_MS) {
        StateMsgSend<UI_MSG_OBSERVED_MATCHES>();
        return;
    }
    MsMsgSend136();
    ctx->lastMatchRequest = now;
}
