// The feat boards: messages 388 (an entry) and 389 (a board is complete),
// the entry query and the board request.
#include "Products/Kv/State/MsCliFeat.h"

#include "Base/rtl/Time.h"
#include "Products/Kv/Game/MsMsg.h"
#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateRec.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kTitleMax = 64;
constexpr uint32_t kNameMax = 20;

// The board id fills the high 16 bits and the page the low 16, so board 3, page 2 gives 0x30002.
// The messages mask the board to 16 bits and the page to 8; a page above 0xFFFF would run into the
// board's bits.
uint32_t Key(uint32_t boardId, uint32_t page) { return boardId << 16 | page; }

MsCliFeatGroup* Find(MsCliContext* ctx, uint32_t boardId, uint32_t page)
{
    const auto it = ctx->feats.groups.find(Key(boardId, page));
    return it == ctx->feats.groups.end() ? nullptr : it->second.get();
}

// The entry of 388 with the title and the names copied into one buffer.
std::unique_ptr<MsCliFeatEntry> Build(CStateRec& r, uint32_t boardId)
{
    // The value initialisation leaves the name pointers past the count null. Each read takes the
    // next field, so the reads must keep this order; Add has already taken the board id.
    auto entry = std::make_unique<MsCliFeatEntry>();
    entry->boardId = boardId;
    // The wire's widths: byte value, page and index are bytes.
    entry->byteValue = r.U() & 0xFF;
    entry->page = r.U() & 0xFF;
    entry->index = r.U() & 0xFF;
    entry->value = r.U();
    const char16_t* title = r.S(kTitleMax);
    // The names array has eight places, so a count of 10 is cut to 8 and the last two names are
    // not read.
    entry->count = std::min(r.U(), MSCLI_FEAT_NAMES);
    const char16_t* names[MSCLI_FEAT_NAMES] = {};
    // The lengths are added up first, terminators included, so that one allocation holds all
    // texts: "ab" with the name "xyz" needs 3 + 4 = 7 units.
    size_t total = std::char_traits<char16_t>::length(title) + 1;
    for (uint32_t i = 0; i < entry->count; ++i) {
        names[i] = r.S(kNameMax);
        total += std::char_traits<char16_t>::length(names[i]) + 1;
    }
    entry->buffer = std::make_unique<char16_t[]>(total);
    char16_t* at = entry->buffer.get();
    // Copies a text with its terminator, moves the write position past it and returns where it
    // starts. The byte count is 2 * n because n counts char16_t units.
    const auto put = [&at](const char16_t* text) {
        const size_t n = std::char_traits<char16_t>::length(text) + 1;
        std::memcpy(at, text, 2 * n);
        const char16_t* start = at;
        at += n;
        return start;
    };
    entry->title = put(title);
    for (uint32_t i = 0; i < entry->count; ++i)
        entry->names[i] = put(names[i]);
    return entry;
}

void Add(MsCliContext* ctx, const void* record)
{
    CStateRec r(record);
    const uint32_t boardId = r.U() & 0xFFFF;
    std::unique_ptr<MsCliFeatEntry> entry = Build(r, boardId);
    // A new key gets a null slot here, which is how the branch below knows a new group.
    auto& slot = ctx->feats.groups[Key(boardId, entry->page)];
    if (slot == nullptr) {
        slot = std::make_unique<MsCliFeatGroup>();
        slot->key = Key(boardId, entry->page);
        slot->boardId = boardId;
        slot->page = entry->page;
    } else if (slot->complete != 0) {
        // The first entry after a completion begins a new listing, so the old entries go before it
        // is stored.
        slot->entries.clear();
        slot->complete = 0;
    }
    auto& entries = slot->entries;
    if (entry->index >= entries.size())
        entries.resize(entry->index + 1);
    // An entry with the same index is replaced. std::move only casts, so the index is still read
    // before the assignment empties the local pointer.
    entries[entry->index] = std::move(entry);
}

void Complete(MsCliContext* ctx, const void* record)
{
    CStateRec r(record);
    const uint32_t boardId = r.U() & 0xFFFF;
    const uint32_t page = r.U() & 0xFF;
    MsCliFeatGroup* group = Find(ctx, boardId, page);
    if (group == nullptr)
        return;
    // A second completion with no entry in between means the new listing is empty, so the old
    // entries are dropped.
    if (group->complete != 0)
        group->entries.clear();
    group->complete = 1;
    group->time = TimeGetMs();
    const MsCliFeatArg arg {boardId, page};
    StateMsgSend<UI_MSG_FEAT_BOARD>(arg);
}

} // namespace

// Any code other than 388 is handled as 389, so the caller must pass only these two.
void MsCliFeatMsg(uint32_t code, const void* record)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    if (code == 388)
        Add(ctx, record);
    else
        Complete(ctx, record);
}

void MsCliFeatReset(MsCliFeatStore* store) { store->groups.clear(); }

// Also null for an index whose entry has not arrived. The store owns the entry: the pointer ends
// when that index is replaced, a new listing begins or the store is reset.
const MsCliFeatEntry* MsCliGetFeatEntry(uint32_t boardId, uint32_t page, uint32_t index)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return nullptr;
    const MsCliFeatGroup* group = Find(ctx, boardId, page);
    if (group == nullptr || index >= group->entries.size())
        return nullptr;
    return group->entries[index].get();
}

void MsCliRequestFeatBoard(uint32_t boardId, uint32_t page)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    const MsCliFeatGroup* group = Find(ctx, boardId, page);
    // A board completed at 100000 ms is answered from the store up to 159999 and requested again
    // from 160000. The unsigned difference also holds when the clock wraps.
    if (group != nullptr && group->time != 0 && TimeGetMs() - group->time < MSCLI_FEAT_FRESH_MS) {
        const MsCliFeatArg arg {boardId, page};
        StateMsgSend<UI_MSG_FEAT_BOARD>(arg);
        return;
    }
    MsMsgSend134(boardId, page);
}
