// The party client's context (slot 19) and party records: the lookup rule,
// the display order with its sorted indexes, marks, minions, battle entries,
// the busy count, the reset and the queries.
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/State/PyCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgAvatar.h"

#include <algorithm>

namespace {

// Holds the party state and answers questions about it. Queries take a party id, resolve it to a
// record (0 is the own party) and read one of its lists, answering a neutral value when there is
// no context or record. The display order and its two sorted indexes are derived data: member
// changes set orderStale, and the order queries rebuild them before reading. The parties array
// owns the committed records, while the own party and the invitation lists only point at them, so
// those must be dropped together. Returned pointers lead into live lists and end with the next
// change.
template <typename T>
const T* At(const std::vector<T>& list, uint32_t k)
{
    return k < list.size() ? &list[k] : nullptr;
}

// Null has two causes, no context or no such record, and the queries below treat both alike.
PyCliParty* Party(uint32_t party)
{
    PyCliContext* ctx = PyCliCtx();
    return ctx != nullptr ? PyCliFind(ctx, party) : nullptr;
}

// A list of the party's record: its length and entry k (0 and null
// without a record).
template <typename T>
uint32_t ListCount(uint32_t party, std::vector<T> PyCliParty::*list)
{
    // The member pointer selects the list, so one body serves players, heroes, henchmen and
    // minions.
    const PyCliParty* p = Party(party);
    return p != nullptr ? static_cast<uint32_t>((p->*list).size()) : 0;
}

// A position at or past the end gives null through At, so callers may count up until null.
template <typename T>
const T* ListAt(uint32_t party, std::vector<T> PyCliParty::*list, uint32_t k)
{
    const PyCliParty* p = Party(party);
    return p != nullptr ? At(p->*list, k) : nullptr;
}

// Whether the party's list has an entry whose key is key; its position in
// *position (0 when absent; position may be null).
template <typename T>
bool FindInList(uint32_t party, std::vector<T> PyCliParty::*list, uint32_t T::*field, uint32_t key, uint32_t* position)
{
    // Written before any early return. Position 0 therefore means either absent or first, and only
    // the return value tells which.
    if (position != nullptr)
        *position = 0;
    const PyCliParty* p = Party(party);
    if (p == nullptr)
        return false;
    const std::vector<T>& entries = p->*list;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].*field == key) {
            if (position != nullptr)
                *position = static_cast<uint32_t>(i);
            return true;
        }
    return false;
}

// The party's record with its order current (null without a record).
PyCliParty* Ordered(uint32_t party)
{
    PyCliParty* p = Party(party);
    // A query may thus modify the record: the first one after a change pays for the rebuild and
    // later ones find the order current.
    if (p != nullptr)
        PyCliRebuildOrder(p);
    return p;
}

// The order entry of the first index entry whose key is key (binary search).
const PyCliOrderEntry* Lookup(PyCliParty* party, const std::vector<PyCliIndexEntry>& index, uint32_t key)
{
    // Needs the index sorted by key. With keys 3, 7, 9 a search for 7 stops at 7, while one for 8
    // stops at 9 and is turned down by the comparison below.
    const auto at = std::lower_bound(index.begin(), index.end(), key,
                                     [](const PyCliIndexEntry& e, uint32_t k) { return e.key < k; });
    if (at == index.end() || at->key != key)
        return nullptr;
    // The index stores a position and not a pointer, so it is valid only together with the order
    // it was built with.
    return At(party->order, at->position);
}

void SortIndex(std::vector<PyCliIndexEntry>* index)
{
    // Entries with equal keys come out in no fixed order, since std::sort is not stable.
    std::sort(index->begin(), index->end(),
              [](const PyCliIndexEntry& a, const PyCliIndexEntry& b) { return a.key < b.key; });
}

// The own party's player marked k-th most recently. A position the player
// list no longer reaches (players left after the mark) answers null.
const PyCliPlayer* MarkedOf(const PyCliContext* ctx, uint32_t k)
{
    if (ctx == nullptr || ctx->own == nullptr || k >= ctx->marked.size())
        return nullptr;
    // The latest mark is last in the list, so k counts from the end: with 3 marks, k 0 reads
    // element 2 and k 2 reads element 0. The test of k above keeps the subtraction from wrapping.
    return At(ctx->own->players, ctx->marked[ctx->marked.size() - 1 - k]);
}

// A battle entry passes unless it names a tournament the map client does
// not hold, or its kind needs that tournament's entry value to be 0 (6) or
// non-zero (7, 8).
bool PassesTournamentTest(const PyCliBattleEntry& entry)
{
    if (entry.tournament == 0)
        return true;
    // The tournament must be held before its entry value means anything, so this comes first and
    // applies to all kinds.
    if (MsCliGetTournament(entry.tournament) == nullptr)
        return false;
    const uint32_t value = MsCliGetTournamentEntryValue(entry.tournament);
    // With an entry value of 0, kind 6 passes and kinds 7 and 8 are hidden; with any other value
    // it is the reverse. Other kinds need only the tournament.
    switch (entry.kind) {
    case 6: return value == 0;
    case 7:
    case 8: return value != 0;
    default: return true;
    }
}

} // namespace

// Context -------------------------------------------------------------------------------

PyCliContext* PyCliCtx() { return static_cast<PyCliContext*>(PropGetSlot(CLI_SLOT_PARTY)); }

PyCliParty* PyCliFind(PyCliContext* ctx, uint32_t party)
{
    // The own party may be null as well, so callers must test the result for id 0 too.
    if (party == 0)
        return ctx->own;
    // Ids inside the array can still be null, because the array grows with gaps.
    return party < ctx->parties.size() ? ctx->parties[party].get() : nullptr;
}

uint32_t PyCliAnnounceId(const PyCliContext* ctx, const PyCliParty* party)
{
    // Compares the records and not the ids. An own party stored under id 5 is announced as 0,
    // which PyCliFind maps back to the same record.
    return party == ctx->own ? 0 : party->id;
}


std::unique_ptr<PyCliParty> PyCliTakeRecord(PyCliContext* ctx, uint32_t id)
{
    std::unique_ptr<PyCliParty> record;
    // A reused record is overwritten with an empty one, so no members, link or stale flag carry
    // over from its former use.
    if (!ctx->pool.empty()) {
        record = std::move(ctx->pool.back());
        ctx->pool.pop_back();
        *record = PyCliParty();
    } else {
        record = std::make_unique<PyCliParty>();
    }
    record->id = id;
    return record;
}

void PyCliChangeBusy(PyCliContext* ctx, int32_t delta)
{
    const int32_t before = ctx->busy;
    ctx->busy += delta;
    // The count is already changed when the UI message goes out. Going from 0 to 1 sends 1, from 1
    // to 2 sends nothing, and from 1 to 0 sends 0.
    if (before == 0 && ctx->busy > 0)
        PyCliBroadcastWords<UI_MSG_PARTY_BUSY>(1);
    else if (before > 0 && ctx->busy == 0)
        PyCliBroadcastWords<UI_MSG_PARTY_BUSY>(0);
}

// Empties the context without sending UI messages, not even for a busy count that drops to 0. The
// server's word from 430 is left alone.
void PyCliResetOf(PyCliContext* ctx)
{
    if (ctx == nullptr)
        return;
    ctx->building.reset();
    // These lists point into the parties array and are emptied before the records are freed.
    ctx->invitationsReceived.clear();
    ctx->invitationsSent.clear();
    ctx->parties.clear();
    ctx->pool.clear();
    ctx->battle.clear();
    ctx->busy = 0;
    ctx->stateFlags = 0;
    ctx->pending = 0;
    // The record it pointed to went with the parties array, so the pointer must not outlive this
    // call.
    ctx->own = nullptr;
    ctx->marked.clear();
    ctx->formation = PyCliFormation();
    // Clears only bit 0, after which PyCliGetFormation answers null instead of the empty
    // formation.
    ctx->contextFlags &= ~1u;
    // The party search's entries go; its own index and request sets stay.
    ctx->search.clear();
}

// Display order ---------------------------------------------------------------------------

void PyCliRebuildOrder(PyCliParty* party)
{
    if (!party->orderStale)
        return;
    party->order.clear();
    party->agentIndex.clear();
    party->playerIndex.clear();
    // Serves to reserve space only. Heroes without a listed owner are counted here but never
    // appended.
    const size_t agents = party->heroes.size() + party->henchmen.size() + party->minions.size();
    party->order.reserve(party->players.size() + agents);
    party->agentIndex.reserve(agents);
    party->playerIndex.reserve(party->players.size());
    // The position is taken before the entry is added, so it is the entry's own index. Players and
    // agents get separate indexes because the same number may occur as both.
    const auto append = [party](uint32_t kind, uint32_t id) {
        const auto position = static_cast<uint32_t>(party->order.size());
        party->order.push_back({position, kind, id});
        (kind == PYCLI_ORDER_PLAYER ? party->playerIndex : party->agentIndex).push_back({id, position});
    };
    // Each player is followed by the heroes they own, then come henchmen and minions. Players 4
    // and 9, hero 20 of 9, hero 21 of 4, henchman 30 and minion 40 give the order 4, 21, 9, 20,
    // 30, 40.
    for (const PyCliPlayer& player : party->players) {
        append(PYCLI_ORDER_PLAYER, player.player);
        for (const PyCliHero& hero : party->heroes)
            if (hero.owner == player.player)
                append(PYCLI_ORDER_AGENT, hero.agent);
    }
    for (const PyCliHenchman& henchman : party->henchmen)
        append(PYCLI_ORDER_AGENT, henchman.agent);
    for (uint32_t minion : party->minions)
        append(PYCLI_ORDER_AGENT, minion);
    // Appending follows the display order and not the keys, so the indexes must be sorted before
    // Lookup can search them.
    SortIndex(&party->agentIndex);
    SortIndex(&party->playerIndex);
    party->orderStale = false;
}

// Marks and minions ---------------------------------------------------------------------

void PyCliSetPlayerMarkOf(PyCliContext* ctx, uint32_t player, uint32_t mark)
{
    if (ctx == nullptr || ctx->own == nullptr)
        return;
    auto& players = ctx->own->players;
    const auto it = std::find_if(players.begin(), players.end(),
                                 [player](const PyCliPlayer& p) { return p.player == player; });
    if (it == players.end())
        return;
    const uint32_t old = it->mark;
    it->mark = mark;
    // Marks are kept as positions in the own party's player list, in the order they were set.
    const auto position = static_cast<uint32_t>(it - players.begin());
    bool wasLatest = false;
    // The old position is taken out first, so marking a player again moves them to the end instead
    // of listing them twice.
    if (old != 0) {
        const auto at = std::find(ctx->marked.begin(), ctx->marked.end(), position);
        if (at != ctx->marked.end()) {
            // Determined before the erase, which invalidates the iterator.
            wasLatest = at + 1 == ctx->marked.end();
            ctx->marked.erase(at);
        }
    }
    if (mark != 0) {
        ctx->marked.push_back(position);
        PyCliBroadcastWords<UI_MSG_PARTY_MARK>(player, mark, 0);
        return;
    }
    // If the latest mark ended, the one before it is announced as current. With positions 2, 0
    // marked, clearing 0 sends player 2's number and mark, while clearing 2 sends 0 and 0. The
    // third word names the player whose mark ended.
    const PyCliPlayer* latest = wasLatest ? MarkedOf(ctx, 0) : nullptr;
    PyCliBroadcastWords<UI_MSG_PARTY_MARK>(latest != nullptr ? latest->player : 0, latest != nullptr ? latest->mark : 0,
                        player);
}

void PyCliAddMinionOf(PyCliContext* ctx, uint32_t party, uint32_t agent)
{
    if (ctx == nullptr)
        return;
    // Refused before the lookup, because an unknown party makes the array grow to its id.
    if (party >= PYCLI_CAP_PARTY) {
        LogMsg(LOG_LEVEL_ERROR, "PyCli: minion %u of party %u refused: the party id is beyond the table", agent, party);
        return;
    }
    PyCliParty* record = PyCliFind(ctx, party);
    // A minion can be the first thing known of a party, so a record is made for it here without
    // 451 and 452.
    if (record == nullptr) {
        if (party >= ctx->parties.size())
            ctx->parties.resize(party + 1);
        ctx->parties[party] = PyCliTakeRecord(ctx, party);
        record = ctx->parties[party].get();
    }
    auto& minions = record->minions;
    // A repeated agent changes nothing and sends no UI message.
    if (std::find(minions.begin(), minions.end(), agent) != minions.end())
        return;
    minions.push_back(agent);
    record->orderStale = true;
    const PyCliUiEntry ui{PyCliAnnounceId(ctx, record), &minions.back()};
    StateMsgSend<UI_MSG_PARTY_MINION_ADDED>(ui);
    AvRefreshCharacter(agent);
}

void PyCliRemoveMinionOf(PyCliContext* ctx, uint32_t party, uint32_t agent)
{
    if (ctx == nullptr)
        return;
    PyCliParty* record = PyCliFind(ctx, party);
    // Removal never creates a record, unlike adding.
    if (record == nullptr)
        return;
    auto& minions = record->minions;
    const auto at = std::find(minions.begin(), minions.end(), agent);
    if (at != minions.end()) {
        minions.erase(at);
        record->orderStale = true;
        PyCliBroadcastWords<UI_MSG_PARTY_MINION_REMOVED>(PyCliAnnounceId(ctx, record), agent);
    }
    // The character is refreshed even when it was not in the list; only the UI message depends on
    // that.
    AvRefreshCharacter(agent);
}

// Queries ---------------------------------------------------------------------------------

uint32_t PyCliGetOwnPartyIdOf(const PyCliContext* ctx)
{
    // Gives the stored id and not the 0 used in UI messages; 0 here means there is no own party or
    // its id is 0.
    return ctx != nullptr && ctx->own != nullptr ? ctx->own->id : 0;
}

uint32_t PyCliGetPartyPlayerCount(uint32_t party) { return ListCount(party, &PyCliParty::players); }
const PyCliPlayer* PyCliGetPartyPlayer(uint32_t party, uint32_t k) { return ListAt(party, &PyCliParty::players, k); }
uint32_t PyCliGetPartyHeroCount(uint32_t party) { return ListCount(party, &PyCliParty::heroes); }
const PyCliHero* PyCliGetPartyHero(uint32_t party, uint32_t k) { return ListAt(party, &PyCliParty::heroes, k); }
// Counts henchmen alone, the same list PyCliFindPartyMember searches; heroes and minions have
// counts of their own.
uint32_t PyCliGetPartyMemberCount(uint32_t party) { return ListCount(party, &PyCliParty::henchmen); }
const PyCliHenchman* PyCliGetPartyHenchman(uint32_t party, uint32_t k)
{
    return ListAt(party, &PyCliParty::henchmen, k);
}
uint32_t PyCliGetPartyMinionCount(uint32_t party) { return ListCount(party, &PyCliParty::minions); }
const uint32_t* PyCliGetPartyMinion(uint32_t party, uint32_t k) { return ListAt(party, &PyCliParty::minions, k); }

uint32_t PyCliGetPartyExtraCount(uint32_t party)
{
    const PyCliParty* p = Party(party);
    return p != nullptr ? p->extraCount : 0;
}

bool PyCliFindPartyPlayer(uint32_t party, uint32_t player, uint32_t* position)
{
    return FindInList(party, &PyCliParty::players, &PyCliPlayer::player, player, position);
}

bool PyCliFindPartyMember(uint32_t party, uint32_t agent, uint32_t* position)
{
    return FindInList(party, &PyCliParty::henchmen, &PyCliHenchman::agent, agent, position);
}

bool PyCliFindPartyHeroOwner(uint32_t party, uint32_t agent, uint32_t* owner)
{
    const PyCliParty* p = Party(party);
    if (p == nullptr)
        return false;
    // When no hero matches, owner is left untouched, unlike the position in FindInList, which is
    // set to 0.
    for (const PyCliHero& hero : p->heroes)
        if (hero.agent == agent) {
            if (owner != nullptr)
                *owner = hero.owner;
            return true;
        }
    return false;
}

bool PyCliIsInvitedPlayer(uint32_t player)
{
    const PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return false;
    // Looks through the parties in the sent list only; those in the received list do not count.
    for (const PyCliParty* party : ctx->invitationsSent)
        for (const PyCliPlayer& p : party->players)
            if (p.player == player)
                return true;
    return false;
}

uint32_t PyCliPartyQuery(uint32_t party, uint32_t player)
{
    const PyCliParty* p = Party(party);
    if (p == nullptr)
        return 1;
    // Answers bit 1 of the player's flags, the one message 450 changes: flags 2 give 1 and flags 5
    // give 0. An unlisted player gives 0, but a missing record gives 1.
    for (const PyCliPlayer& entry : p->players)
        if (entry.player == player)
            return (entry.flags >> 1) & 1;
    return 0;
}

uint32_t PyCliGetOrderCount(uint32_t party)
{
    const PyCliParty* p = Ordered(party);
    return p != nullptr ? static_cast<uint32_t>(p->order.size()) : 0;
}

const PyCliOrderEntry* PyCliGetOrderEntry(uint32_t party, uint32_t k)
{
    PyCliParty* p = Ordered(party);
    return p != nullptr ? At(p->order, k) : nullptr;
}

const PyCliOrderEntry* PyCliFindOrderByAgent(uint32_t party, uint32_t agent)
{
    PyCliParty* p = Ordered(party);
    return p != nullptr ? Lookup(p, p->agentIndex, agent) : nullptr;
}

const PyCliOrderEntry* PyCliFindOrderByPlayer(uint32_t party, uint32_t player)
{
    PyCliParty* p = Ordered(party);
    return p != nullptr ? Lookup(p, p->playerIndex, player) : nullptr;
}

const PyCliPlayer* PyCliGetMarkedPlayer(uint32_t k) { return MarkedOf(PyCliCtx(), k); }

namespace {

void AppendIds(const std::vector<PyCliParty*>& list, std::vector<uint32_t>* out)
{
    // Appends to what out already holds, so a caller that wants only these ids passes an empty
    // vector. The ids are the stored ones, even for the own party.
    for (const PyCliParty* party : list)
        out->push_back(party->id);
}

} // namespace

void PyCliGetInvitationsReceived(std::vector<uint32_t>* out)
{
    if (const PyCliContext* ctx = PyCliCtx())
        AppendIds(ctx->invitationsReceived, out);
}

void PyCliGetInvitationsSent(std::vector<uint32_t>* out)
{
    if (const PyCliContext* ctx = PyCliCtx())
        AppendIds(ctx->invitationsSent, out);
}

const PyCliBattleEntry* PyCliGetBattleEntry(uint32_t index)
{
    const PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr || index >= ctx->battle.size())
        return nullptr;
    // May still be null, for a slot that was skipped or emptied by 424.
    return ctx->battle[index].get();
}

const PyCliBattleEntry* PyCliNextBattleEntry(uint32_t* cursor)
{
    const PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return nullptr;
    // The cursor names the next index to look at, so start with 0 and pass it back unchanged. With
    // entries at 0 and 2, the calls return 0 (cursor 1), 2 (cursor 3) and then null. Without a
    // context the cursor is not moved.
    for (uint32_t i = *cursor; i < ctx->battle.size(); ++i) {
        const PyCliBattleEntry* entry = ctx->battle[i].get();
        if (entry != nullptr && PassesTournamentTest(*entry)) {
            *cursor = i + 1;
            return entry;
        }
    }
    *cursor = static_cast<uint32_t>(ctx->battle.size());
    return nullptr;
}

namespace {

bool Flag(uint32_t bit)
{
    const PyCliContext* ctx = PyCliCtx();
    // Without a context every flag reads as not set.
    return ctx != nullptr && (ctx->stateFlags & bit) != 0;
}

} // namespace

bool PyCliIsFlag4() { return Flag(PYCLI_FLAG_OPTION); }
bool PyCliIsFlag6() { return Flag(PYCLI_FLAG_ACTIVITY); }
bool PyCliIsFlag7() { return Flag(PYCLI_FLAG_LEADER); }
bool PyCliIsFlag8() { return Flag(PYCLI_FLAG_8); }

bool PyCliIsBusy()
{
    const PyCliContext* ctx = PyCliCtx();
    return ctx != nullptr && ctx->busy > 0;
}

bool PyCliHasPendingRequest()
{
    const PyCliContext* ctx = PyCliCtx();
    return ctx != nullptr && ctx->pending != 0;
}

bool PyCliIsEntryPending()
{
    const PyCliContext* ctx = PyCliCtx();
    // Either source is enough: a pending value of exactly 3 from message 458, or bit 0 of the word
    // from message 430.
    return ctx != nullptr && (ctx->pending == 3 || (ctx->serverFlags & 1) != 0);
}

const PyCliFormation* PyCliGetFormation()
{
    const PyCliContext* ctx = PyCliCtx();
    // The address is that of the context's own member, so a later 456 changes what the pointer
    // shows.
    return ctx != nullptr && (ctx->contextFlags & 1) != 0 ? &ctx->formation : nullptr;
}
