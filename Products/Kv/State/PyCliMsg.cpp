// The party group's server messages 419-459 and 467-470 (the party search's
// 460-466 are in PyCliSearch.cpp): party records and their building, the
// invitation lists, the battle guide, the request answers, the busy count
// and the server's pending request.
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/State/PyCli.h"
#include "Products/Kv/State/PyCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateRec.h"

#include "Engine/Agent/AgAvatar.h"

#include <algorithm>
#include <cstring>

namespace {

// Applies the server's party messages to the party context and announces the changes to the UI. A
// handler typically gets the context, reads the record's fields in wire order, checks them,
// changes the state and sends a UI message, often with a refresh of the characters concerned.
// Party records are built aside between 451 and 452: the add messages 432, 435 and 444 go to the
// record under construction when the ids match, and stay silent until 452 commits it. Adding or
// removing members marks the record's display order stale, and the queries rebuild it on demand.
constexpr const char* kModule = "PyCli";
// Result texts are shown on this chat channel.
constexpr uint32_t kResultChannel = 10;
// Message 467's and the mission refusals' second word.
constexpr uint32_t kMissionAnswerValue = 8;

// Callers return right after this and before they change the context, so a refused message leaves
// the party state as it was.
void Error(uint32_t code, const char* reason) { StateProtocolError(kModule, code, reason); }

// The bit argument is a mask, not a bit number: with mask 4, a word of 1 becomes 5 when on and
// stays 1 when off.
void SetBit(uint32_t* word, uint32_t bit, bool on)
{
    if (on)
        *word |= bit;
    else
        *word &= ~bit;
}

// The record an add message names: the record under construction when it
// has that id, else the committed record (null: none).
PyCliParty* AddTarget(PyCliContext* ctx, uint32_t party)
{
    // The record under construction wins over a committed one with the same id, so a rebuild of
    // party 5 fills the new lists while the old party 5 stays visible until 452.
    if (ctx->building != nullptr && ctx->building->id == party)
        return ctx->building.get();
    // Id 0 means the own party here, as in PyCliFind.
    return PyCliFind(ctx, party);
}

// Test for null before calling this: with nothing under construction building.get() is null too,
// and a null party would count as uncommitted.
bool Committed(const PyCliContext* ctx, const PyCliParty* party) { return party != ctx->building.get(); }

// The player's entry in the record (null when not listed).
PyCliPlayer* FindPlayer(PyCliParty* party, uint32_t player)
{
    const auto it = std::find_if(party->players.begin(), party->players.end(),
                                 [player](const PyCliPlayer& p) { return p.player == player; });
    // The pointer leads into the players vector, so it holds only until a player is added or
    // removed.
    return it != party->players.end() ? &*it : nullptr;
}

// Stores the entry of messages 420 and 422; false when it was refused.
bool StoreBattleEntry(PyCliContext* ctx, const void* record)
{
    // The fields must be read in the order of the wire layout, since each read moves on to the
    // next one.
    CStateRec rec(record);
    // The record's first word is the message's own number, which lets 420 and 422 share this code
    // and still report the right one.
    const uint32_t msgCode = *static_cast<const uint32_t*>(record);
    auto entry = std::make_unique<PyCliBattleEntry>();
    entry->index = rec.U();
    entry->kind = rec.U();
    PyCliCopyText(entry->name, rec.S(32));
    entry->value1 = rec.U();
    entry->value2 = rec.U();
    entry->tournament = rec.U();
    const uint32_t index = entry->index;
    // This check must come before the resize: the index comes from the server and would otherwise
    // set the table's size. The refused entry is freed on return.
    if (index >= PYCLI_CAP_BATTLE) {
        Error(msgCode, "a battle entry index beyond the table");
        return false;
    }
    // Slots skipped by the growth stay null. Index 5 with a table of 2 gives 6 slots, of which 2
    // to 4 are empty, so readers must expect null entries.
    if (index >= ctx->battle.size())
        ctx->battle.resize(index + 1);
    // An entry already at this index is freed and replaced.
    ctx->battle[index] = std::move(entry);
    return true;
}

// The party flag messages 445-448 and 450: bit is cleared (how 0), set (1)
// or set to the message's flag (-1); the player's entry after the change is
// announced with Id.
template <uint32_t Id>
uint32_t PlayerFlag(const void* record, uint32_t bit, int how)
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return 1;
    CStateRec rec(record);
    const uint32_t msgCode = *static_cast<const uint32_t*>(record);
    // The declarators are evaluated left to right, which keeps the reads in wire order. As
    // separate function arguments the reads would have no fixed order.
    const uint32_t party = rec.U(), player = rec.U();
    // Message 450 alone passes a negative how and carries a third field; 445 to 448 have none, so
    // nothing may be read for them.
    const uint32_t flag = how < 0 ? rec.U() : 0;
    // The lookup covers committed records and not the one under construction, so a flag message
    // must follow the commit that lists the player.
    PyCliParty* p = PyCliFind(ctx, party);
    if (p == nullptr) {
        Error(msgCode, "a player flag for a party without a record");
        return 1;
    }
    PyCliPlayer* entry = FindPlayer(p, player);
    if (entry == nullptr) {
        Error(msgCode, "a player flag for a player who is not listed");
        return 1;
    }
    // With how at -1 the message's flag decides. With 1 the bit is set and with 0 it is cleared.
    SetBit(&entry->flags, bit, how < 0 ? flag != 0 : how > 0);
    // The UI message carries a pointer to the live entry, so the flag has to be changed before it
    // is sent.
    const PyCliUiEntry ui{PyCliAnnounceId(ctx, p), entry};
    StateMsgSend<Id>(ui);
    return 1;
}

// Messages 437-442: linking a record into or out of an invitation list.
template <uint32_t Id>
uint32_t Invitation(const void* record, bool link, uint32_t list, uint32_t kind)
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return 1;
    CStateRec rec(record);
    const uint32_t code = *static_cast<const uint32_t*>(record);
    const uint32_t party = rec.U();
    PyCliParty* p = PyCliFind(ctx, party);
    if (p == nullptr) {
        Error(code, "an invitation message for a party without a record");
        return 1;
    }
    // The reference picks the list itself, not a copy, so the changes below land in the context.
    auto& members = list == PYCLI_LINK_SENT ? ctx->invitationsSent : ctx->invitationsReceived;
    if (link) {
        // A record has a single link field and can be in one list at a time. Linking it twice
        // would leave a pointer behind after the first unlink.
        if (p->link != PYCLI_LINK_NONE) {
            Error(code, "linking a record that is already in an invitation list");
            return 1;
        }
        p->link = list;
        members.push_back(p);
        PyCliBroadcastWords<Id>(PyCliAnnounceId(ctx, p));
        return 1;
    }
    // The record must be in the list the message names: taking it out of the
    // other one would break both lists' counts.
    if (p->link != list) {
        Error(code, "unlinking a record that is not in the named invitation list");
        return 1;
    }
    // The link test above guarantees that the record is found, because link and list are changed
    // together. Without that, find could return end, which erase must not be given.
    members.erase(std::find(members.begin(), members.end(), p));
    p->link = PYCLI_LINK_NONE;
    // The four ending messages share one UI message, and kind tells them apart: 439 sends 1, 440
    // sends 0, 441 sends 2 and 442 sends 3.
    PyCliBroadcastWords<Id>(PyCliAnnounceId(ctx, p), kind);
    return 1;
}

// A code without a text prints nothing in chat, but the UI message is still raised, with a null
// text, so listeners learn the code.
template <uint32_t Id>
void ShowResultOf(uint32_t code)
{
    const EncodedText text = PyCliResultText(code);
    if (text != nullptr)
        CommCliShowText(kResultChannel, text);
    const PyCliUiResult ui{code, text};
    StateMsgSend<Id>(ui);
}

// Messages 425 and 455: the answer to a request of the own, whose flag
// ends, shown as its result.
template <uint32_t Id>
uint32_t RequestAnswered(const void* record, uint32_t flag)
{
    // The flag is cleared before the result is raised, so the request no longer counts as running
    // when the UI message goes out.
    return StateRecWith(PyCliCtx(), record, [flag](PyCliContext* ctx, CStateRec& rec) {
        ctx->stateFlags &= ~flag;
        ShowResultOf<Id>(rec.U());
    });
}

// Messages 454 and 457: a state flag the server raises, announced.
template <uint32_t Id>
uint32_t FlagRaised(uint32_t flag)
{
    // The bit is raised first and the UI message, which has no payload, follows. Without a context
    // nothing is sent.
    if (PyCliContext* ctx = PyCliCtx()) {
        ctx->stateFlags |= flag;
        StateMsgSend<Id>();
    }
    return 1;
}

// Shared end of a mission request for 467, 468, 469 and the local refusals. The mission flag is
// dropped here, so each of those paths ends the request in the same way.
void MissionAnswer(PyCliContext* ctx, uint32_t code, uint32_t value, EncodedText text)
{
    ctx->stateFlags &= ~PYCLI_FLAG_MISSION;
    const PyCliUiAnswer ui{code, value, text};
    StateMsgSend<UI_MSG_PARTY_MISSION_ANSWER>(ui);
}

} // namespace

// Shared with the requests: a result shown in chat and raised with id, and a
// refusal of the mission requests reported as an answer of 467.
void PyCliShowRequestResult(uint32_t code) { ShowResultOf<UI_MSG_PARTY_REQUEST_RESULT>(code); }

// Message 467 calls this as well, so a refusal made on the client and one from the server reach
// the UI in the same form.
void PyCliMissionRefused(PyCliContext* ctx, uint32_t code)
{
    MissionAnswer(ctx, code, kMissionAnswerValue, PyCliResultText(code));
}

// Message 419 (party): Int(2), Int(1).
uint32_t PyCliMsg419(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t party = rec.U(), leader = rec.U();
        // The array is read directly instead of through PyCliFind, because PyCliFind would answer
        // 0 with the current own party. Id 5 with an array of 3 gives null and is refused below.
        PyCliParty* p = party < ctx->parties.size() ? ctx->parties[party].get() : nullptr;
        if (party != 0 && p == nullptr) {
            Error(419, "the own party names no committed party");
            return;
        }
        // The flags are cleared only once the party is known to exist, so a refused message does
        // not end requests in flight.
        ctx->stateFlags &= ~PYCLI_FLAGS_IN_FLIGHT;
        // Party 0 keeps the current own record, yet the leader flag and the messages below still
        // follow the new fields.
        if (party != 0)
            ctx->own = p;
        SetBit(&ctx->stateFlags, PYCLI_FLAG_LEADER, leader != 0);
        PyCliBroadcastWords<UI_MSG_PARTY_OWN>(party, leader);
        // This UI message is sent only when leadership is given here, while 443 sends it for both
        // values.
        if (leader != 0)
            StateMsgSend<UI_MSG_PARTY_LEADER>();
        // The own party decides what PyCliFind answers for id 0, so a change of it can concern any
        // character and not just one.
        AvRefreshAllCharacters();
    });
}

// Message 420 (party): Int(1) x2, String(32), Int(4), Int(1), Int(4).
uint32_t PyCliMsg420(const void* record, void*)
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return 1;
    if (!StoreBattleEntry(ctx, record))
        return 1;
    // StoreBattleEntry read the record with a reader of its own, so a fresh one starts again at
    // the first field to reach the kind.
    CStateRec rec(record);
    rec.U();  // the index
    if (rec.U() != 6)  // kind 6 is announced by 423
        StateMsgSend<UI_MSG_PARTY_BATTLE_ENTRIES>();
    return 1;
}

// Message 421 (party): no field.
uint32_t PyCliMsg421(const void*, void*)
{
    // Clearing the table frees the entries, so pointers handed out by the battle entry queries end
    // here.
    if (PyCliContext* ctx = PyCliCtx()) {
        ctx->battle.clear();
        StateMsgSend<UI_MSG_PARTY_BATTLE_ENTRIES>();
    }
    return 1;
}

// Message 422 (party): Int(1) x2, String(32), Int(4), Int(1), Int(4).
uint32_t PyCliMsg422(const void* record, void*)
{
    // Stores like 420 but stays silent whatever the kind, so a run of entries can be announced
    // once by 423.
    if (PyCliContext* ctx = PyCliCtx())
        StoreBattleEntry(ctx, record);
    return 1;
}

// Message 423 (party): no field.
uint32_t PyCliMsg423(const void*, void*)
{
    if (PyCliCtx() != nullptr)
        StateMsgSend<UI_MSG_PARTY_BATTLE_ENTRIES>();
    return 1;
}

// Message 424 (party): Int(1).
uint32_t PyCliMsg424(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t index = rec.U();
        if (index >= ctx->battle.size()) {
            Error(424, "a battle entry index beyond the array");
            return;
        }
        // The slot is emptied but not removed, so the other entries keep their indexes. Dropping
        // index 1 of 3 leaves 0 and 2 where they were.
        ctx->battle[index].reset();
        StateMsgSend<UI_MSG_PARTY_BATTLE_ENTRIES>();
    });
}

// Message 425 (party): Int(1).
uint32_t PyCliMsg425(const void* record, void*)
{
    return RequestAnswered<UI_MSG_PARTY_REGISTER_RESULT>(record, PYCLI_FLAG_REGISTER);
}

// Message 426 (party): no field.
uint32_t PyCliMsg426(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec&) {
        // Entering raises the busy count before the activity is announced, and 427 undoes this in
        // the opposite order.
        PyCliChangeBusy(ctx, 1);
        // Being in the activity ends the registration request, so one flag is raised as the other
        // is cleared.
        ctx->stateFlags = (ctx->stateFlags | PYCLI_FLAG_ACTIVITY) & ~PYCLI_FLAG_REGISTER;
        PyCliBroadcastWords<UI_MSG_PARTY_ACTIVITY>(1);
    });
}

// Message 427 (party): no field.
uint32_t PyCliMsg427(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec&) {
        // PyCliChangeBusy needs a count above 0 for -1. The test stands first so that a stray
        // message does not clear the battle table or the flags either.
        if (ctx->busy <= 0) {
            Error(427, "leaving an activity while the busy count is 0");
            return;
        }
        ctx->battle.clear();
        StateMsgSend<UI_MSG_PARTY_BATTLE_ENTRIES>();
        ctx->stateFlags &= ~(PYCLI_FLAG_REGISTER | PYCLI_FLAG_ACTIVITY);
        PyCliBroadcastWords<UI_MSG_PARTY_ACTIVITY>(0);
        PyCliChangeBusy(ctx, -1);
    });
}

// Message 428 (party): Int(2), Int(1), String(122).
uint32_t PyCliMsg428(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t number = rec.U(), flag = rec.U();
        const char16_t* text = rec.S(122);
        // The flag is kept as one state bit, while the UI message gets the field's full value.
        SetBit(&ctx->stateFlags, PYCLI_FLAG_NOTICE, flag != 0);
        const PyCliUiNotice ui{text, flag, number};
        StateMsgSend<UI_MSG_PARTY_NOTICE>(ui);
    });
}

// Message 429 (party): Int(1).
uint32_t PyCliMsg429(const void* record, void*)
{
    // Unlike 425 and 455, this result ends no request flag; it is only shown and raised.
    if (PyCliCtx() != nullptr)
        ShowResultOf<UI_MSG_PARTY_REQUEST_RESULT>(CStateRec(record).U());
    return 1;
}

// Message 430 (party): Int(4).
uint32_t PyCliMsg430(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        // The whole word is replaced, not merged. PyCliIsEntryPending reads its bit 0, and the
        // reminder update follows the store so that the new word is already in place.
        ctx->serverFlags = rec.U();
        MsCliUpdateTournamentReminder();
    });
}

// Message 431 (party): Int(1).
uint32_t PyCliMsg431(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t flag = rec.U();
        SetBit(&ctx->stateFlags, PYCLI_FLAG_OPTION, flag != 0);
        PyCliBroadcastWords<UI_MSG_PARTY_OPTION_FLAG>(flag);
    });
}

// Message 432 (party): Int(2) x2, String(20), Int(1) x2.
uint32_t PyCliMsg432(const void* record, void*)
{
    // The fields go into a local henchman first, so nothing is added to a record before the target
    // is known.
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t party = rec.U();
        PyCliHenchman henchman{};
        henchman.agent = rec.U();
        PyCliCopyText(henchman.name, rec.S(20));
        henchman.value1 = rec.U();
        henchman.value2 = rec.U();
        PyCliParty* p = AddTarget(ctx, party);
        if (p == nullptr)
            return;
        auto& list = p->henchmen;
        // A henchman is listed once per agent. A repeat is dropped without an error and the first
        // entry keeps its values.
        if (std::any_of(list.begin(), list.end(), [&](const PyCliHenchman& h) { return h.agent == henchman.agent; }))
            return;
        list.push_back(henchman);
        // This is set for a record under construction too: a new record is committed as it stands,
        // and its order has yet to be built.
        p->orderStale = true;
        // Members of a record under construction are not announced one by one; the commit
        // refreshes all characters instead.
        if (!Committed(ctx, p))
            return;
        // The address is taken after push_back, which may have moved the list. It is good only
        // until the list changes again.
        const PyCliUiEntry ui{PyCliAnnounceId(ctx, p), &list.back()};
        StateMsgSend<UI_MSG_PARTY_HENCHMAN_ADDED>(ui);
        AvRefreshCharacter(henchman.agent);
    });
}

// Message 433 (party): Int(2) x2.
uint32_t PyCliMsg433(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t party = rec.U(), agent = rec.U();
        // Removals look at committed records only, and an unknown party or agent is ignored
        // without an error.
        PyCliParty* p = PyCliFind(ctx, party);
        if (p == nullptr)
            return;
        auto& list = p->henchmen;
        const auto at =
            std::find_if(list.begin(), list.end(), [agent](const PyCliHenchman& h) { return h.agent == agent; });
        if (at == list.end())
            return;
        list.erase(at);
        p->orderStale = true;
        PyCliBroadcastWords<UI_MSG_PARTY_HENCHMAN_REMOVED>(PyCliAnnounceId(ctx, p), agent);
        AvRefreshCharacter(agent);
    });
}

// Message 434 (party): Int(2).
uint32_t PyCliMsg434(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        PyCliParty* p = PyCliFind(ctx, rec.U());
        if (p == nullptr)
            return;
        p->henchmen.clear();
        p->orderStale = true;
        PyCliBroadcastWords<UI_MSG_PARTY_HENCHMEN_CLEARED>(PyCliAnnounceId(ctx, p));
        // The agents are gone from the list by now, so all characters are refreshed instead of the
        // former henchmen one by one.
        AvRefreshAllCharacters();
    });
}

// Message 435 (party): Int(2) x3, Int(1) x2.
uint32_t PyCliMsg435(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t party = rec.U();
        PyCliHero hero{};
        hero.owner = rec.U();
        hero.agent = rec.U();
        hero.value1 = rec.U();
        hero.value2 = rec.U();
        PyCliParty* p = AddTarget(ctx, party);
        if (p == nullptr)
            return;
        // The owner is stored without a check against the player list. PyCliRebuildOrder shows a
        // hero only behind a listed owner, so the player may also arrive after the hero.
        p->heroes.push_back(hero);
        p->orderStale = true;
        if (!Committed(ctx, p))
            return;
        const PyCliUiEntry ui{PyCliAnnounceId(ctx, p), &p->heroes.back()};
        StateMsgSend<UI_MSG_PARTY_HERO_ADDED>(ui);
        AvRefreshCharacter(hero.agent);
    });
}

// Message 436 (party): Int(2) x3.
uint32_t PyCliMsg436(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        // The second field takes no part in the search, which goes by agent alone; it is merely
        // passed on in the UI message.
        const uint32_t party = rec.U(), value = rec.U(), agent = rec.U();
        PyCliParty* p = PyCliFind(ctx, party);
        if (p == nullptr)
            return;
        auto& list = p->heroes;
        const auto at =
            std::find_if(list.begin(), list.end(), [agent](const PyCliHero& h) { return h.agent == agent; });
        if (at == list.end())
            return;
        // Copied before the erase, which invalidates the iterator.
        const uint32_t value1 = at->value1;
        list.erase(at);
        p->orderStale = true;
        AvRefreshCharacter(agent);
        // A hero whose value1 is 0 leaves without a UI message, though the order and the character
        // are still updated.
        if (value1 != 0)
            PyCliBroadcastWords<UI_MSG_PARTY_HERO_REMOVED>(PyCliAnnounceId(ctx, p), agent, value, value1);
    });
}

// Message 437 (party): Int(2).
uint32_t PyCliMsg437(const void* r, void*) { return Invitation<UI_MSG_PARTY_INVITED>(r, true, PYCLI_LINK_SENT, 0); }
// Message 438 (party): Int(2).
uint32_t PyCliMsg438(const void* r, void*)
{
    return Invitation<UI_MSG_PARTY_INVITED_BY>(r, true, PYCLI_LINK_RECEIVED, 0);
}
// Message 439 (party): Int(2).
uint32_t PyCliMsg439(const void* r, void*)
{
    return Invitation<UI_MSG_PARTY_INVITATION_ENDED>(r, false, PYCLI_LINK_SENT, 1);
}
// Message 440 (party): Int(2).
uint32_t PyCliMsg440(const void* r, void*)
{
    return Invitation<UI_MSG_PARTY_INVITATION_ENDED>(r, false, PYCLI_LINK_RECEIVED, 0);
}
// Message 441 (party): Int(2).
uint32_t PyCliMsg441(const void* r, void*)
{
    return Invitation<UI_MSG_PARTY_INVITATION_ENDED>(r, false, PYCLI_LINK_RECEIVED, 2);
}
// Message 442 (party): Int(2).
uint32_t PyCliMsg442(const void* r, void*)
{
    return Invitation<UI_MSG_PARTY_INVITATION_ENDED>(r, false, PYCLI_LINK_SENT, 3);
}

// Message 443 (party): Int(1).
uint32_t PyCliMsg443(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        // The UI message below has no payload, so a listener has to ask for the flag, which must
        // be stored first.
        SetBit(&ctx->stateFlags, PYCLI_FLAG_LEADER, rec.U() != 0);
        StateMsgSend<UI_MSG_PARTY_LEADER>();
    });
}

// Message 444 (party): Int(2) x2, Int(1).
uint32_t PyCliMsg444(const void* record, void*)
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return 1;
    CStateRec rec(record);
    const uint32_t party = rec.U(), player = rec.U(), flags = rec.U();
    PyCliParty* p = AddTarget(ctx, party);
    if (p == nullptr) {
        Error(444, "a player for a party without a record");
        return 1;
    }
    // Only bits 0 and 1 are taken from the message: a field of 7 is stored as 3. Bit 2 starts
    // clear and is changed by 445 and 446.
    p->players.push_back({player, 0, flags & 3});
    p->orderStale = true;
    if (Committed(ctx, p)) {
        const PyCliUiEntry ui{PyCliAnnounceId(ctx, p), &p->players.back()};
        StateMsgSend<UI_MSG_PARTY_PLAYER_ADDED>(ui);
    }
    return 1;
}

// Message 445 (party): Int(2) x2.
uint32_t PyCliMsg445(const void* r, void*) { return PlayerFlag<UI_MSG_PARTY_PLAYER_FLAG2_CLEARED>(r, 4, 0); }
// Message 446 (party): Int(2) x2.
uint32_t PyCliMsg446(const void* r, void*) { return PlayerFlag<UI_MSG_PARTY_PLAYER_FLAG2_SET>(r, 4, 1); }
// Message 447 (party): Int(2) x2.
uint32_t PyCliMsg447(const void* r, void*) { return PlayerFlag<UI_MSG_PARTY_PLAYER_FLAG0_SET>(r, 1, 1); }
// Message 448 (party): Int(2) x2.
uint32_t PyCliMsg448(const void* r, void*) { return PlayerFlag<UI_MSG_PARTY_PLAYER_FLAG0_CLEARED>(r, 1, 0); }

// Message 449 (party): Int(2) x2.
uint32_t PyCliMsg449(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t party = rec.U(), player = rec.U();
        PyCliParty* p = PyCliFind(ctx, party);
        PyCliPlayer* entry = p != nullptr ? FindPlayer(p, player) : nullptr;
        if (entry == nullptr) {
            Error(449, "removing a player who is not listed");
            return;
        }
        // The difference of the pointers is the entry's index, which turns the pointer back into
        // the iterator erase needs.
        p->players.erase(p->players.begin() + (entry - p->players.data()));
        p->orderStale = true;
        AvRefreshCharacter(CharCliGetPlayerAgent(player));
        PyCliBroadcastWords<UI_MSG_PARTY_PLAYER_REMOVED>(PyCliAnnounceId(ctx, p), player);
    });
}

// Message 450 (party): Int(2) x2, Int(1).
uint32_t PyCliMsg450(const void* r, void*) { return PlayerFlag<UI_MSG_PARTY_PLAYER_FLAG1>(r, 2, -1); }

// Message 451 (party): Int(2).
uint32_t PyCliMsg451(const void* record, void*)
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return 1;
    // There is room for one record under construction. The earlier one is kept and goes on
    // collecting members.
    if (ctx->building != nullptr) {
        Error(451, "a party record begun while another is under construction");
        return 1;
    }
    // The record stays out of the parties array until 452, so lookups by id do not find it half
    // filled.
    ctx->building = PyCliTakeRecord(ctx, CStateRec(record).U());
    return 1;
}

// Message 452 (party): Int(2).
uint32_t PyCliMsg452(const void* record, void*)
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return 1;
    const uint32_t party = CStateRec(record).U();
    if (ctx->building == nullptr || ctx->building->id != party) {
        Error(452, "a commit without the record under construction or with another id");
        return 1;
    }
    // Taking the record out ends the construction, so the next 451 is accepted whichever branch
    // follows.
    std::unique_ptr<PyCliParty> built = std::move(ctx->building);
    PyCliParty* target = PyCliFind(ctx, party);
    if (target != nullptr) {
        // The lists move into the existing record, which stays in place because own and the
        // invitation lists hold raw pointers to it. Its minions, extra count and link are kept, as
        // the building messages do not carry them.
        target->players = std::move(built->players);
        target->henchmen = std::move(built->henchmen);
        target->heroes = std::move(built->heroes);
        target->orderStale = true;
        // The emptied shell is kept for reuse; PyCliTakeRecord resets it before handing it out.
        ctx->pool.push_back(std::move(built));
    } else {
        // The array is indexed by party id, so it grows up to the id: party 7 with an array of 4
        // gives 8 slots, with 4 to 6 null.
        if (party >= ctx->parties.size())
            ctx->parties.resize(party + 1);
        ctx->parties[party] = std::move(built);
    }
    AvRefreshAllCharacters();
    return 1;
}

// Message 453 (party): String(122).
uint32_t PyCliMsg453(const void* record, void*)
{
    if (PyCliCtx() != nullptr) {
        const PyCliUiText ui{CStateRec(record).S(122)};
        StateMsgSend<UI_MSG_PARTY_453_TEXT>(ui);
    }
    return 1;
}

// Message 454 (party): no field.
uint32_t PyCliMsg454(const void*, void*) { return FlagRaised<UI_MSG_PARTY_FLAG8>(PYCLI_FLAG_8); }

// Message 455 (party): Int(1).
uint32_t PyCliMsg455(const void* record, void*)
{
    return RequestAnswered<UI_MSG_PARTY_CANCEL_RESULT>(record, PYCLI_FLAG_CANCEL);
}

// Message 456 (party): Count(16,shift1), Array, Repeat(16), Int(4) x3.
uint32_t PyCliMsg456(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        constexpr uint32_t kMax = 16;
        uint32_t values[kMax];
        const uint32_t valueCount = rec.U();
        // The record always holds 16 value slots, so all are read even when fewer count. With a
        // count of 3 the other 13 are skipped this way, and the next read is the group count.
        for (uint32_t& v : values)
            v = rec.U();
        const uint32_t groupCount = rec.U();
        // Both counts are checked before they are used: values has 16 elements, and a larger count
        // would read past its end.
        if (valueCount > kMax || groupCount > kMax) {
            Error(456, "more than 16 formation values or groups");
            return;
        }
        // The lists are built in a local and moved in whole, so they replace the previous
        // formation instead of adding to it.
        PyCliFormation formation;
        formation.values.assign(values, values + valueCount);
        for (uint32_t g = 0; g < groupCount; ++g) {
            const uint32_t a = rec.U(), b = rec.U(), c = rec.U();
            formation.groups.push_back({a, b, c});
        }
        ctx->formation = std::move(formation);
        // Bit 0 is what makes PyCliGetFormation return the lists.
        ctx->contextFlags |= 1;
        StateMsgSend<UI_MSG_PARTY_FORMATION>(ctx->formation);
    });
}

// Message 457 (party): no field.
uint32_t PyCliMsg457(const void*, void*) { return FlagRaised<UI_MSG_PARTY_FLAG5>(PYCLI_FLAG_REDIRECT); }

// Message 458 (party): Int(1) x2, String(122).
uint32_t PyCliMsg458(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t pending = rec.U(), second = rec.U();
        const char16_t* text = rec.S(122);
        // Checked ahead of any change, because the end of a pending request lowers the busy count
        // by 1 further down.
        if (pending == 0 && ctx->pending != 0 && ctx->busy <= 0) {
            Error(458, "the pending request ended while the busy count is 0");
            return;
        }
        // These flags are updated even when the pending value stays the same, which is why the
        // early return comes after them.
        ctx->stateFlags &= ~(PYCLI_FLAG_CANCEL | PYCLI_FLAG_MISSION);
        SetBit(&ctx->stateFlags, PYCLI_FLAG_NOTICE, pending != 0 && second != 0);
        if (pending == ctx->pending)
            return;
        // An empty text is passed on as null, so listeners have one case for no text.
        const char16_t* shown = text[0] != 0 ? text : nullptr;
        // Only the steps from and to 0 are announced and counted. Going 0, 3, 5, 0 raises the busy
        // count at 3, just stores 5, and lowers the count at the last 0.
        if (ctx->pending == 0) {
            PyCliChangeBusy(ctx, 1);
            const PyCliUiPending ui{1, second, shown};
            StateMsgSend<UI_MSG_PARTY_PENDING>(ui);
            if (shown != nullptr) {
                const PyCliUiNotice notice{shown, second, 0};
                StateMsgSend<UI_MSG_PARTY_NOTICE>(notice);
            }
        } else if (pending == 0) {
            const PyCliUiPending ui{0, second, shown};
            StateMsgSend<UI_MSG_PARTY_PENDING>(ui);
            PyCliChangeBusy(ctx, -1);
        }
        // Stored before the reminder update, since PyCliIsEntryPending depends on this value.
        ctx->pending = pending;
        MsCliUpdateTournamentReminder();
    });
}

// Message 459 (party): Int(2), Int(1).
uint32_t PyCliMsg459(const void* record, void*)
{
    return StateRecWith(PyCliCtx(), record, [](PyCliContext* ctx, CStateRec& rec) {
        const uint32_t party = rec.U(), count = rec.U();
        PyCliParty* p = PyCliFind(ctx, party);
        if (p == nullptr)
            return;
        // The number replaces the old one and is not part of the display order, so the order stays
        // valid.
        p->extraCount = count;
        PyCliBroadcastWords<UI_MSG_PARTY_EXTRA_COUNT>(PyCliAnnounceId(ctx, p), count);
    });
}

// Message 467 (party): Int(1).
uint32_t PyCliMsg467(const void* record, void*)
{
    if (PyCliContext* ctx = PyCliCtx())
        PyCliMissionRefused(ctx, CStateRec(record).U());
    return 1;
}

// Message 468 (party): String(122).
uint32_t PyCliMsg468(const void* record, void*)
{
    if (PyCliContext* ctx = PyCliCtx()) {
        // The text comes from the message itself instead of a result table, and the cast changes
        // only the pointer's type.
        const auto* text = reinterpret_cast<EncodedText>(CStateRec(record).S(122));
        MissionAnswer(ctx, PYCLI_RESULT_SUCCESS, kMissionAnswerValue, text);
    }
    return 1;
}

// Message 469 (party): Int(1).
uint32_t PyCliMsg469(const void* record, void*)
{
    if (PyCliContext* ctx = PyCliCtx()) {
        const uint32_t code = CStateRec(record).U();
        // The field is sent as the answer's value and also picks the text, while the code reports
        // success.
        MissionAnswer(ctx, PYCLI_RESULT_SUCCESS, code, PyCliResultTextB(code));
    }
    return 1;
}

// Message 470 (party): Int(1).
uint32_t PyCliMsg470(const void* record, void*)
{
    // Uses the same text table as 469 but leaves the mission flag alone, so no request ends here.
    if (PyCliCtx() != nullptr) {
        const uint32_t code = CStateRec(record).U();
        const PyCliUiResult ui{code, PyCliResultTextB(code)};
        StateMsgSend<UI_MSG_PARTY_TABLE_B>(ui);
    }
    return 1;
}
