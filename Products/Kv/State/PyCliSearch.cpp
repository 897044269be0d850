// The party search board: the entries parties advertise (message 462), the
// own entry (463), the requests open between the own entry and the others
// (460, 461, 464), the entries' changes (465, 466), and the requests that
// publish, change and withdraw the own entry and open and end requests
// (163-167).
#include "Products/Kv/State/PyCli.h"
#include "Products/Kv/State/PyCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateRec.h"

#include "Products/Kv/Game/PyMsg.h"

#include <algorithm>

namespace {

// Keeps the search board in the party context: an array that owns the entries by index, with null
// in unused slots, the index of the own entry, and two bit sets for the requests sent from it and
// received by it. The message handlers change this state and then announce the change to the user
// interface. The queries read it, and the request functions only check it and send, so the board
// changes when a message arrives and not when a request leaves. Index 0 stands for no entry in the
// own index and in the publish target.
constexpr const char* kModule = "PyCli";

// Bit sets of entry indexes: bit n in word n / 32; no trailing zero words.
bool TestBit(const std::vector<uint32_t>& set, uint32_t n)
{
    // For n = 37 this reads word 1, bit 5. An index beyond the last word counts as clear, which
    // lets the sets stay short.
    return n / 32 < set.size() && (set[n / 32] & (1u << (n % 32))) != 0;
}

void SetBit(std::vector<uint32_t>* set, uint32_t n)
{
    if (n / 32 >= set->size())
        set->resize(n / 32 + 1, 0);
    (*set)[n / 32] |= 1u << (n % 32);
}

void ClearBit(std::vector<uint32_t>* set, uint32_t n)
{
    // A bit beyond the last word is already clear, so the set must not grow for it.
    if (n / 32 >= set->size())
        return;
    (*set)[n / 32] &= ~(1u << (n % 32));
    // Keeps the rule that the last word is nonzero. Clearing 37 in {1, 32} leaves {1}, and
    // clearing 0 after that leaves the set empty.
    while (!set->empty() && set->back() == 0)
        set->pop_back();
}

PyCliSearchEntry* Entry(PyCliContext* ctx, uint32_t index)
{
    // Gives null both for an index beyond the array and for an empty slot, so callers need one
    // test.
    return index < ctx->search.size() ? ctx->search[index].get() : nullptr;
}

// The entry messages 465 and 466 change: an index beyond the array is a
// protocol error, an empty slot changes nothing (both null).
PyCliSearchEntry* EntryToChange(PyCliContext* ctx, uint32_t code, uint32_t index)
{
    if (index >= ctx->search.size()) {
        StateProtocolError(kModule, code, "a search entry index beyond the array");
        return nullptr;
    }
    return Entry(ctx, index);
}

// Messages 465 and 466: {index, two fields} of an existing entry. apply
// stores the fields and answers the changed mask; a change is announced.
template <class Apply>
uint32_t ChangeEntry(const void* record, uint32_t code, Apply apply)
{
    return StateRecWith(PyCliCtx(), record, [code, apply](PyCliContext* ctx, CStateRec& rec) {
        // The three declarators are evaluated from left to right, which matches the order of the
        // fields in the record. Passing the reads as arguments of one call would lose that order.
        const uint32_t index = rec.U(), a = rec.U(), b = rec.U();
        PyCliSearchEntry* e = EntryToChange(ctx, code, index);
        if (e == nullptr)
            return;
        // A mask of 0 means the values were already stored, and no change is announced.
        if (const uint32_t mask = apply(e, a, b); mask != 0)
            StateMsgSend<UI_MSG_SEARCH_CHANGED>(PyCliUiSearch{e, mask});
    });
}

} // namespace

// Messages --------------------------------------------------------------------------------

// Message 460 (party): Int(2) x2.
uint32_t PyCliMsg460(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t from = rec.U(), to = rec.U();
        // Both ends must be on the board, otherwise the message is dropped without an error.
        if (Entry(ctx, from) == nullptr || Entry(ctx, to) == nullptr)
            return;
        // The sets hold the index of the other entry. With own entry 3, the pair 3, 7 sets bit 7
        // in searchSent and the pair 7, 3 sets bit 7 in searchReceived. A pair without the own
        // entry changes nothing.
        if (from == ctx->ownSearch) {
            SetBit(&ctx->searchSent, to);
            PyCliBroadcastWords<UI_MSG_SEARCH_REQUEST_OUT>(to);
        } else if (to == ctx->ownSearch) {
            SetBit(&ctx->searchReceived, from);
            PyCliBroadcastWords<UI_MSG_SEARCH_REQUEST_IN>(from);
        }
    });
}

// Message 461 (party): Int(2) x2.
uint32_t PyCliMsg461(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t from = rec.U(), to = rec.U();
        if (Entry(ctx, from) == nullptr || Entry(ctx, to) == nullptr)
            return;
        uint32_t other = 0;
        if (from == ctx->ownSearch) {
            // Undoes what message 460 set for the same pair; a bit that is already clear stays so.
            ClearBit(&ctx->searchSent, to);
            other = to;
        } else if (to == ctx->ownSearch) {
            ClearBit(&ctx->searchReceived, from);
            other = from;
        }
        PyCliBroadcastWords<UI_MSG_SEARCH_REQUEST_ENDED>(other);
    });
}

// Message 462 (party): Int(2) x2, Int(1) x5, String(32), String(20), Int(1) x3, Int(4).
uint32_t PyCliMsg462(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t index = rec.U();
        // Entries may arrive in any order. Index 5 in an array of 2 grows it to 6 and leaves slots
        // 2 to 4 null, which the other functions treat as empty.
        if (index >= ctx->search.size())
            ctx->search.resize(index + 1);
        // Taken before the slot is filled, because afterwards an added entry could not be told
        // from a changed one.
        const bool fresh = ctx->search[index] == nullptr;
        if (fresh)
            ctx->search[index] = std::make_unique<PyCliSearchEntry>();
        // An existing entry is overwritten in place, so pointers that PyCliFindSearchEntry gave
        // out earlier stay valid and show the new values.
        PyCliSearchEntry* e = ctx->search[index].get();
        e->index = index;
        // Each read moves on through the record, so these lines must keep the order of the
        // message's fields.
        e->f2 = rec.U();
        e->f3 = rec.U();
        e->f4 = rec.U();
        e->f5 = rec.U();
        e->f6 = rec.U();
        e->f7 = rec.U();
        PyCliCopyText(e->message, rec.S(32));
        PyCliCopyText(e->name, rec.S(20));
        e->f10 = rec.U();
        e->f11 = rec.U();
        e->f12 = rec.U();
        e->f13 = rec.U();
        const PyCliUiSearch ui{e, 0};
        if (fresh)
            StateMsgSend<UI_MSG_SEARCH_ADDED>(ui);
        else
            StateMsgSend<UI_MSG_SEARCH_CHANGED>(ui);
    });
}

// Message 463 (party): Int(2).
uint32_t PyCliMsg463(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t index = rec.U();
        // Both sets are relative to the own entry, so they lose their meaning when it changes.
        // They are emptied before the announcement, so that listeners do not see old requests
        // beside the new index.
        ctx->searchSent.clear();
        ctx->searchReceived.clear();
        ctx->ownSearch = index;
        PyCliBroadcastWords<UI_MSG_SEARCH_OWN>(index);
    });
}

// Message 464 (party): Int(2).
uint32_t PyCliMsg464(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t index = rec.U();
        if (Entry(ctx, index) == nullptr) {
            StateProtocolError(kModule, 464, "removing a search entry that does not exist");
            return;
        }
        // Ends an open request in either direction while the entry still exists, so listeners can
        // still look it up. One announcement covers both sets.
        if (TestBit(ctx->searchSent, index) || TestBit(ctx->searchReceived, index)) {
            ClearBit(&ctx->searchSent, index);
            ClearBit(&ctx->searchReceived, index);
            PyCliBroadcastWords<UI_MSG_SEARCH_REQUEST_ENDED>(index);
        }
        // Frees the entry but keeps the slot, so the other indexes do not shift. Pointers to this
        // entry are invalid from here on.
        ctx->search[index].reset();
        PyCliBroadcastWords<UI_MSG_SEARCH_REMOVED>(index);
    });
}

// Message 465 (party): Int(2), Int(1) x2.
uint32_t PyCliMsg465(const void* record, void*)
{
    return ChangeEntry(record, 465, [](PyCliSearchEntry* e, uint32_t f4, uint32_t f5) {
        e->f4 = f4;
        e->f5 = f5;
        // Reports a change even when both values are the same as before, unlike message 466.
        return 1u;
    });
}

// Message 466 (party): Int(2), Int(1) x2.
uint32_t PyCliMsg466(const void* record, void*)
{
    return ChangeEntry(record, 466, [](PyCliSearchEntry* e, uint32_t f6, uint32_t f7) {
        uint32_t mask = 0;
        // Each field is compared on its own: a new f6 gives 4, a new f7 gives 2, both give 6, and
        // equal values give 0.
        if (e->f6 != f6) {
            e->f6 = f6;
            mask |= 4;
        }
        if (e->f7 != f7) {
            e->f7 = f7;
            mask |= 2;
        }
        return mask;
    });
}

// Queries ---------------------------------------------------------------------------------

uint32_t PyCliGetOwnSearchIndex()
{
    const PyCliContext* ctx = PyCliCtx();
    // Gives 0 without a context too, so the caller cannot tell that from having no own entry.
    return ctx != nullptr ? ctx->ownSearch : 0;
}

const PyCliSearchEntry* PyCliFindSearchEntry(uint32_t index)
{
    PyCliContext* ctx = PyCliCtx();
    return ctx != nullptr ? Entry(ctx, index) : nullptr;
}

const PyCliSearchEntry* PyCliNextSearchEntry(uint32_t* cursor)
{
    const PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return nullptr;
    // The caller starts with a cursor of 0. For slots null, A, null, B the calls give A with
    // cursor 2, B with cursor 4, then null.
    for (uint32_t i = *cursor; i < ctx->search.size(); ++i)
        if (ctx->search[i] != nullptr) {
            *cursor = i + 1;
            return ctx->search[i].get();
        }
    *cursor = static_cast<uint32_t>(ctx->search.size());
    return nullptr;
}

bool PyCliIsSearchEntryA(uint32_t index)
{
    const PyCliContext* ctx = PyCliCtx();
    // A stands for entries that sent a request to the own entry.
    return ctx != nullptr && TestBit(ctx->searchReceived, index);
}

bool PyCliIsSearchEntryB(uint32_t index)
{
    const PyCliContext* ctx = PyCliCtx();
    // B stands for entries to which the own entry sent a request.
    return ctx != nullptr && TestBit(ctx->searchSent, index);
}

// Requests --------------------------------------------------------------------------------

void PyCliPublishSearchEntry(uint32_t value, const char16_t* message, uint32_t target)
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr || !PyCliLeads(ctx))
        return;
    // A target that is no longer on the board is sent as 0, and the entry is still published.
    PyMsgSend163(value, message, Entry(ctx, target) != nullptr ? target : 0);
}

void PyCliWithdrawSearchEntry()
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx != nullptr && PyCliLeads(ctx))
        PyMsgSend164();
}

void PyCliSendSearchRequest(uint32_t index)
{
    PyCliContext* ctx = PyCliCtx();
    // Does not set the bit in searchSent; message 460 does that.
    if (ctx != nullptr && Entry(ctx, index) != nullptr)
        PyMsgSend165(index);
}

void PyCliWithdrawSearchRequest(uint32_t index)
{
    PyCliContext* ctx = PyCliCtx();
    // Checks only that the entry exists, not that a request to it is open.
    if (ctx != nullptr && Entry(ctx, index) != nullptr)
        PyMsgSend166(index);
}

void PyCliSetSearchValue(uint32_t value)
{
    PyCliContext* ctx = PyCliCtx();
    // Needs a published own entry but, unlike publishing and withdrawing, not leadership.
    if (ctx != nullptr && ctx->ownSearch != 0)
        PyMsgSend167(value);
}
