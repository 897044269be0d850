// The account client's context (slot 10), its queries and its messages
// (the account group, server codes 4-18).
#include "Products/Kv/State/AcctCli.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/State/AcctCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateRec.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Base/rtl/Prop.h"
#include "Products/Kv/Text/ConstItemPvp.h"

#include <algorithm>

namespace {

// Words of a PvP upgrade record: its default modifier count and its first
// (and, in the built table, only) default modifier.
constexpr uint32_t kPvpWordDefaultCount = 8;
constexpr uint32_t kPvpWordDefaultList = 9;
// Bounds of the messages' lists.
constexpr uint32_t kNoticeWords = 8;
// Also sizes the buffer in AssignBits, so it must not be smaller than a maximum passed there.
constexpr uint32_t kSkillWords = 128;
constexpr uint32_t kUpgradeValues = 64;

// Reports a malformed message and returns 1, so the message still counts as handled. The handlers
// call it before changing the context, which leaves their state as it was.
uint32_t Refuse(uint32_t code, const char* reason)
{
    StateProtocolError("AcctCli", code, reason);
    return 1;
}

// Compares an entry with a bare upgrade number for std::lower_bound, which needs the entries in
// ascending upgrade order.
bool EntryLess(const AcctCliUpgradeEntry& e, uint32_t upgrade) { return e.upgrade < upgrade; }

} // namespace

// Bits -----------------------------------------------------------------------------------

void AcctCliBits::Set(uint32_t n)
{
    // Grows the vector just far enough: n = 70 lands in word 2, bit 6, so an empty set becomes
    // three words.
    if (n / 32 >= words.size())
        words.resize(n / 32 + 1, 0);
    words[n / 32] |= 1u << (n % 32);
}

// A bit beyond the stored words is already clear. Trailing zero words are then dropped, so the
// last stored word is non-zero and an empty set has no words; the queries report this trimmed
// length as their word count.
void AcctCliBits::Clear(uint32_t n)
{
    if (n / 32 < words.size())
        words[n / 32] &= ~(1u << (n % 32));
    while (!words.empty() && words.back() == 0)
        words.pop_back();
}

void AcctCliBits::Assign(const uint32_t* values, uint32_t count)
{
    // Trims as Clear does: the words {5, 0, 0} are stored as {5}, and a count of 0 leaves the set
    // empty.
    words.assign(values, values + count);
    while (!words.empty() && words.back() == 0)
        words.pop_back();
}

// Context ----------------------------------------------------------------------------------

void* AcctCliContextCreate() { return new AcctCliContext(); }

void AcctCliContextDestroy(void* context)
{
    // The records go with the context; nothing is announced while the
    // property context is being taken down.
    delete static_cast<AcctCliContext*>(context);
}

AcctCliContext* AcctCliCtx() { return static_cast<AcctCliContext*>(PropGetSlot(CLI_SLOT_ACCOUNT)); }

// Binary search that relies on the order kept by messages 14 and 16. The result points into the
// entries vector, so it must not be held across a message that inserts, erases or replaces
// entries.
const AcctCliUpgradeEntry* AcctCliFindUpgrade(const AcctCliContext* ctx, uint32_t upgrade)
{
    const auto& entries = ctx->upgrades.entries;
    const auto it = std::lower_bound(entries.begin(), entries.end(), upgrade, EntryLess);
    return it != entries.end() && it->upgrade == upgrade ? &*it : nullptr;
}

// Queries -----------------------------------------------------------------------------------

const uint32_t* AcctCliGetPvpUpgradeBits(uint32_t* words)
{
    // No context and an empty set look the same to the caller: 0 words and a null pointer.
    // Otherwise the pointer is into the context's own vector and holds only until the set next
    // changes.
    const AcctCliContext* ctx = AcctCliCtx();
    *words = ctx != nullptr ? uint32_t(ctx->upgrades.bits.words.size()) : 0;
    return *words != 0 ? ctx->upgrades.bits.words.data() : nullptr;
}

const uint32_t* AcctCliGetSkillBits(uint32_t* words)
{
    const AcctCliContext* ctx = AcctCliCtx();
    *words = ctx != nullptr ? uint32_t(ctx->skills.words.size()) : 0;
    return *words != 0 ? ctx->skills.words.data() : nullptr;
}

void AcctCliGetPvpUpgradeName(uint32_t upgrade, uint32_t flags, EncodedText* name, EncodedText* description)
{
    *name = nullptr;
    // The description is optional, but name must not be null. Both are cleared first so that the
    // early return leaves defined results.
    if (description != nullptr)
        *description = nullptr;
    const AcctCliContext* ctx = AcctCliCtx();
    if (ctx == nullptr || upgrade >= CONST_PVP_ITEM_ENTRY_COUNT)
        return;
    const AcctCliUpgradeEntry* entry = ctx->upgrades.bits.Test(upgrade) ? AcctCliFindUpgrade(ctx, upgrade) : nullptr;
    if (entry != nullptr) {
        // An entry's first is an offset into the shared values vector, not a pointer, so it
        // survives that vector's reallocation.
        ItCliGetPvpUpgradeName(upgrade, flags, entry->count, ctx->upgrades.values.data() + entry->first, name,
                               description);
        return;
    }
    // Locked (or, against the table's rule, unlocked without an entry): the
    // upgrade's default composition.
    const ConstPvpItemEntry* record = ConstGetPvpItemEntry(upgrade);
    // Passes at most one default modifier: a stored count of 3 becomes 1, and 0 stays 0.
    const uint32_t count = std::min(record->w[kPvpWordDefaultCount], 1u);
    ItCliGetPvpUpgradeName(upgrade, flags, count, &record->w[kPvpWordDefaultList], name, description);
}

uint32_t AcctCliIsPvpUpgradeTableLoaded()
{
    const AcctCliContext* ctx = AcctCliCtx();
    // Returns the masked flag itself, so test it for non-zero rather than for 1. Message 16 sets
    // it.
    return ctx != nullptr ? ctx->flags & ACCTCLI_FLAG_TABLE_LOADED : 0;
}

// Messages ----------------------------------------------------------------------------------

// Codes 4, 8, 9 and 10 change nothing on this client.
uint32_t AcctCliMsg4(const void*, void*) { return 1; }
// Message 8 (account): Int(1).
uint32_t AcctCliMsg8(const void*, void*) { return 1; }
// Message 9 (account): Int(1), Int(4) x2.
uint32_t AcctCliMsg9(const void*, void*) { return 1; }
// Message 10 (account): Int(1), Int(4).
uint32_t AcctCliMsg10(const void*, void*) { return 1; }

// Codes 5 and 7: a bit cleared and announced.
template <uint32_t Id>
static uint32_t ClearBit(const void* record, AcctCliBits AcctCliContext::*bits)
{
    // The member pointer picks which of the context's bit sets to change, so messages 5 and 7
    // share this body.
    return StateRecWith(AcctCliCtx(), record, [bits](AcctCliContext* ctx, CStateRec& r) {
        const uint32_t n = r.U();
        (ctx->*bits).Clear(n);
        // Sent even when the bit was already clear, since Clear doesn't report whether anything
        // changed.
        StateMsgSend<Id>({n});
    });
}

// Message 5 (account): Int(1).
uint32_t AcctCliMsg5(const void* record, void*)
{
    return ClearBit<UI_MSG_ACCT_NOTICE_CLEARED>(record, &AcctCliContext::notices);
}

// Message 6 (account): Int(2).
uint32_t AcctCliMsg6(const void* record, void*)
{
    AcctCliContext* ctx = AcctCliCtx();
    if (ctx == nullptr)
        return 1;
    const uint32_t upgrade = CStateRec(record).U();
    auto& entries = ctx->upgrades.entries;
    const auto it = std::lower_bound(entries.begin(), entries.end(), upgrade, EntryLess);
    // The entry decides, not the bit: without one the message is refused and the bit is left
    // alone.
    if (it == entries.end() || it->upgrade != upgrade)
        return Refuse(6, "removal of an upgrade without an entry");
    // The entry's composition stays behind in values, because closing the gap would shift the
    // offsets held by other entries.
    entries.erase(it);
    ctx->upgrades.bits.Clear(upgrade);
    StateMsgSend<UI_MSG_ACCT_UPGRADE_LOCKED>({upgrade});
    return 1;
}

// Message 7 (account): Int(2).
uint32_t AcctCliMsg7(const void* record, void*)
{
    return ClearBit<UI_MSG_ACCT_SKILL_LOCKED>(record, &AcctCliContext::skills);
}

// Message 11 (account): String(122).
uint32_t AcctCliMsg11(const void* record, void*)
{
    // Nothing is stored for this message; the context only decides whether the text is announced.
    if (AcctCliCtx() == nullptr)
        return 1;
    CStateRec r(record);
    StateMsgSend<UI_MSG_ACCT_11>(r.S(122));
    return 1;
}

// Message 12 (account): Int(1) x2, Int(4) x2, Int(1).
uint32_t AcctCliMsg12(const void* record, void*)
{
    AcctCliContext* ctx = AcctCliCtx();
    if (ctx == nullptr)
        return 1;
    CStateRec r(record);
    // Separate declarators are evaluated left to right, which matches the field order. As
    // arguments of a single call the reads would have no guaranteed order.
    const uint32_t n = r.U(), v1 = r.U(), v2 = r.U(), v3 = r.U(), quiet = r.U();
    // The bit is set whether or not the message is quiet; quiet holds back just the announcement.
    ctx->notices.Set(n);
    if (quiet == 0)
        StateMsgSend<UI_MSG_ACCT_NOTICE>({n, v1, v2, v3});
    return 1;
}

// Codes 13 and 18: the bits become the message's words.
template <uint32_t Id>
static uint32_t AssignBits(const void* record, uint32_t code, uint32_t max, AcctCliBits AcctCliContext::*bits)
{
    AcctCliContext* ctx = AcctCliCtx();
    if (ctx == nullptr)
        return 1;
    CStateRec r(record);
    const uint32_t count = r.U();
    // Checked before the words are copied, since Assign reads count words from the fixed buffer
    // below.
    if (count > max)
        return Refuse(code, "bit list beyond its maximum");
    uint32_t words[kSkillWords];
    // Reads max words although Assign takes just the first count: for message 13 with a count of
    // 3, eight are read and three kept, less trailing zeros.
    for (uint32_t i = 0; i < max; ++i)
        words[i] = r.U();
    (ctx->*bits).Assign(words, count);
    StateMsgSend<Id>();
    return 1;
}

// Message 13 (account): Count(8,shift2), Array.
uint32_t AcctCliMsg13(const void* record, void*)
{
    return AssignBits<UI_MSG_ACCT_NOTICES>(record, 13, kNoticeWords, &AcctCliContext::notices);
}

// Message 18 (account): Count(128,shift2), Array.
uint32_t AcctCliMsg18(const void* record, void*)
{
    return AssignBits<UI_MSG_ACCT_SKILLS>(record, 18, kSkillWords, &AcctCliContext::skills);
}

// Message 14 (account): Int(2), Int(1), Repeat(64), Int(4).
uint32_t AcctCliMsg14(const void* record, void*)
{
    AcctCliContext* ctx = AcctCliCtx();
    if (ctx == nullptr)
        return 1;
    CStateRec r(record);
    const uint32_t upgrade = r.U(), quiet = r.U(), count = r.U();
    // The number later indexes the upgrade table for the announcement. This check and the next
    // come before the first change, so a refused message leaves the table untouched.
    if (upgrade >= CONST_PVP_ITEM_ENTRY_COUNT)
        return Refuse(14, "upgrade beyond the upgrade table");
    if (count > kUpgradeValues)
        return Refuse(14, "composition beyond its maximum");
    uint32_t values[kUpgradeValues];
    for (uint32_t i = 0; i < count; ++i)
        values[i] = r.U();

    AcctCliUpgradeTable& table = ctx->upgrades;
    table.bits.Set(upgrade);
    auto& entries = table.entries;
    const auto it = std::lower_bound(entries.begin(), entries.end(), upgrade, EntryLess);
    // Taken before anything is appended, because it becomes the offset of a new or moved
    // composition.
    const uint32_t end = uint32_t(table.values.size());
    if (it != entries.end() && it->upgrade == upgrade) {
        // A composition of unchanged length is overwritten in place, and one of another length
        // moves to the end. With 40 values stored, an entry at offset 10 going from two values to
        // three gets offset 40, and slots 10 and 11 fall out of use so that other offsets stay
        // right.
        if (it->count == count) {
            std::copy(values, values + count, table.values.begin() + it->first);
        } else {
            it->first = end;
            it->count = count;
            table.values.insert(table.values.end(), values, values + count);
        }
    } else {
        // The search stopped at the first entry with a higher number, so inserting there keeps the
        // order that lookups depend on.
        entries.insert(it, {upgrade, end, count});
        table.values.insert(table.values.end(), values, values + count);
    }
    if (quiet == 0) {
        StateMsgAcctUpgrade message{upgrade, nullptr, nullptr, ConstGetPvpItemEntry(upgrade)->w[0]};
        // Must follow the table update: it looks the upgrade up again through the context and so
        // composes the name from the values just stored.
        AcctCliGetPvpUpgradeName(upgrade, 1, &message.name, &message.description);
        StateMsgSend<UI_MSG_ACCT_UPGRADE>(message);
    }
    return 1;
}

// Message 15 (account): Int(2), Repeat(64), Int(4).
uint32_t AcctCliMsg15(const void* record, void*)
{
    AcctCliContext* ctx = AcctCliCtx();
    if (ctx == nullptr)
        return 1;
    CStateRec r(record);
    const uint32_t upgrade = r.U(), count = r.U();
    if (upgrade >= CONST_PVP_ITEM_ENTRY_COUNT)
        return Refuse(15, "upgrade beyond the upgrade table");
    if (count > kUpgradeValues)
        return Refuse(15, "composition beyond its maximum");
    // Collects the table one upgrade at a time, apart from the live one, so queries keep answering
    // from the old table until message 16 swaps this one in.
    AcctCliUpgradeTable& staged = ctx->staged;
    staged.bits.Set(upgrade);
    // The offset is the size before the values are appended. Entries go in by arrival, unsorted
    // and possibly repeated, which message 16 puts right.
    staged.entries.push_back({upgrade, uint32_t(staged.values.size()), count});
    for (uint32_t i = 0; i < count; ++i)
        staged.values.push_back(r.U());
    return 1;
}

// Message 16 (account): no field.
uint32_t AcctCliMsg16(const void*, void*)
{
    AcctCliContext* ctx = AcctCliCtx();
    if (ctx == nullptr)
        return 1;
    // Bits, entries and values move together, since the entries' offsets mean something only with
    // their own values. If no message 15 came before, the live table becomes empty and still
    // counts as loaded.
    ctx->upgrades = std::move(ctx->staged);
    // A moved-from table has no guaranteed content, so staging restarts from a fresh one and the
    // next load can't inherit leftovers.
    ctx->staged = AcctCliUpgradeTable{};
    // The server sends the entries in upgrade order, one each; keeping them
    // sorted and single (a repeated upgrade keeps its last composition)
    // whatever arrives keeps every lookup and removal right.
    auto& entries = ctx->upgrades.entries;
    // Stability keeps repeats in arrival order, so the loop below ends on the latest: arrivals 7,
    // 3, 7 sort to 3, 7, 7, and the second 7 replaces the first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AcctCliUpgradeEntry& a, const AcctCliUpgradeEntry& b) { return a.upgrade < b.upgrade; });
    std::vector<AcctCliUpgradeEntry> single;
    single.reserve(entries.size());
    for (const AcctCliUpgradeEntry& e : entries) {
        if (!single.empty() && single.back().upgrade == e.upgrade)
            single.back() = e;
        else
            single.push_back(e);
    }
    entries.swap(single);
    // Set before the announcement, so a receiver that asks whether the table is loaded gets a
    // non-zero answer.
    ctx->flags |= ACCTCLI_FLAG_TABLE_LOADED;
    StateMsgSend<UI_MSG_ACCT_UPGRADES_LOADED>();
    return 1;
}

// Message 17 (account): Int(2), Int(1).
uint32_t AcctCliMsg17(const void* record, void*)
{
    AcctCliContext* ctx = AcctCliCtx();
    if (ctx == nullptr)
        return 1;
    CStateRec r(record);
    const uint32_t n = r.U(), quiet = r.U();
    // As with notices, a quiet message still unlocks the skill and merely skips the announcement.
    ctx->skills.Set(n);
    if (quiet == 0)
        StateMsgSend<UI_MSG_ACCT_SKILL>({n, 0});
    return 1;
}
