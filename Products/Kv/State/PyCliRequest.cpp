// The party client's requests 145-162 and 168-171: each checks its
// preconditions, in the order the family needs, and sends nothing when one
// fails. Refusals with a result code are shown as the family's result:
// 145, 146 and 156 in chat with UI_MSG_PARTY_REQUEST_RESULT, 157-159 as an
// answer of message 467. The requests of bits 0-2 wait for their answers.
#include "Products/Kv/State/PyCliInt.h"

#include "Base/rtl/Log.h"
#include "Products/Kv/Game/PyMsg.h"

#include <algorithm>

namespace {

// Turns the party actions of the user interface into outgoing messages, each function testing the
// shared party context first and then calling one PyMsgSend function. WithOwnParty and AsLeader do
// the common checks and give null when the request must stop. Requests 145, 146 and 156 to 160
// also set a bit in stateFlags just before sending, and that bit makes later calls stop while the
// answer is outstanding. Some refusals are shown to the user and others are silent, so the order
// of the checks decides what the user sees.
bool InFlight(const PyCliContext* ctx) { return (ctx->stateFlags & PYCLI_FLAGS_IN_FLIGHT) != 0; }

// The party context when the own party exists. The windows offer these
// requests only with an own party; a call without one is logged and sends
// nothing.
PyCliContext* WithOwnParty(const char* request)
{
    // A missing context ends the request silently; only a context without an own party is logged.
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return nullptr;
    if (ctx->own == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "PyCli: %s without an own party; nothing is sent", request);
        return nullptr;
    }
    return ctx;
}

// The party context when the own party exists and the own character leads.
PyCliContext* AsLeader(const char* request)
{
    PyCliContext* ctx = WithOwnParty(request);
    // Null stands for three cases: no context, no own party, or an own character that does not
    // lead. The last gives neither a log line nor a result, so callers that must show a refusal
    // test PyCliLeads themselves.
    return ctx != nullptr && PyCliLeads(ctx) ? ctx : nullptr;
}

// Returns void so that a void caller can show the code and leave in a single return statement.
void Refuse(uint32_t code) { PyCliShowRequestResult(code); }

// Whether the party id names a record of the invitation list.
bool Listed(const std::vector<PyCliParty*>& list, uint32_t party)
{
    // An empty list gives false. The pointers are followed without a test, so the list must not
    // hold null.
    return std::any_of(list.begin(), list.end(), [party](const PyCliParty* p) { return p->id == party; });
}

// Requests 145 and 146: the register family (bit 0); bit 6 must be clear
// (145) or set (146).
void Register(const char* request, bool activity, void (*send)())
{
    PyCliContext* ctx = WithOwnParty(request);
    if (ctx == nullptr)
        return;
    // Tested before bit 6, so a second click during an open request reports waiting and not a
    // wrong state.
    if (InFlight(ctx))
        return Refuse(PYCLI_RESULT_WAITING);
    // The masked bit is 0 or 64, so it is turned into a bool before the comparison. For 146 with
    // the bit set, 64 != 0 is true, equals activity, and the request goes on.
    if (((ctx->stateFlags & PYCLI_FLAG_ACTIVITY) != 0) != activity)
        return Refuse(PYCLI_RESULT_STATE);
    if (!PyCliLeads(ctx))
        return Refuse(PYCLI_RESULT_NOT_LEADER);
    // Set before the send, so the request already counts as open when the message goes out.
    ctx->stateFlags |= PYCLI_FLAG_REGISTER;
    send();
}

} // namespace

void PyCliRegisterParty() { Register("PyCliRegisterParty", false, PyMsgSend145); }

void PyCliUnregisterParty() { Register("PyCliUnregisterParty", true, PyMsgSend146); }

void PyCliRequestFormation()
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return;
    // With bit 0 set, the stored formation is announced locally and no message is sent. No own
    // party is needed on either path.
    if ((ctx->contextFlags & 1) != 0) {
        StateMsgSend<UI_MSG_PARTY_FORMATION>(ctx->formation);
        return;
    }
    PyMsgSend147();
}

void PyCliSetOptionFlag(uint32_t flag)
{
    PyCliContext* ctx = WithOwnParty("PyCliSetOptionFlag");
    if (ctx == nullptr)
        return;
    // Any nonzero value sets the one option bit, but the message carries the value unchanged: 5
    // sets the bit and sends 5. The local bit changes at once, without waiting for an answer.
    if (flag != 0)
        ctx->stateFlags |= PYCLI_FLAG_OPTION;
    else
        ctx->stateFlags &= ~PYCLI_FLAG_OPTION;
    PyMsgSend148(flag);
}

void PyCliSendRequest149(uint32_t party)
{
    const PyCliContext* ctx = AsLeader("PyCliSendRequest149");
    // An id that is not in the received list is dropped silently, for instance when the invitation
    // has gone since the window was drawn.
    if (ctx != nullptr && Listed(ctx->invitationsReceived, party))
        PyMsgSend149(party);
}

void PyCliCancelInvitation(uint32_t party)
{
    const PyCliContext* ctx = AsLeader("PyCliCancelInvitation");
    // Looks in the list of sent invitations, whereas requests 149 and 151 look in the received
    // one.
    if (ctx != nullptr && Listed(ctx->invitationsSent, party))
        PyMsgSend150(party);
}

void PyCliSendRequest151(uint32_t party)
{
    const PyCliContext* ctx = AsLeader("PyCliSendRequest151");
    if (ctx != nullptr && Listed(ctx->invitationsReceived, party))
        PyMsgSend151(party);
}

void PyCliAddHenchman(uint32_t agent)
{
    // Only leadership is checked here; the agent number goes out as given.
    if (AsLeader("PyCliAddHenchman") != nullptr)
        PyMsgSend152(agent);
}

void PyCliInvitePlayer(uint32_t player)
{
    if (AsLeader("PyCliInvitePlayer") != nullptr)
        PyMsgSend153(player);
}

void PyCliInviteByName(const char16_t* name)
{
    if (AsLeader("PyCliInviteByName") != nullptr)
        PyMsgSend154(name);
}

void PyCliLeaveParty()
{
    const PyCliContext* ctx = WithOwnParty("PyCliLeaveParty");
    if (ctx == nullptr)
        return;
    const PyCliParty* own = ctx->own;
    // Counts players, henchmen and heroes together. One player alone gives 1 and sends nothing;
    // one player with one hero gives 2 and sends.
    if (own->players.size() + own->henchmen.size() + own->heroes.size() >= 2)
        PyMsgSend155();
}

void PyCliCancelRequest()
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return;
    // Tests the cancel and mission bits only, so an open register request does not block this one.
    // It comes before the own party check, so the refusal is shown even without a party.
    if ((ctx->stateFlags & (PYCLI_FLAG_CANCEL | PYCLI_FLAG_MISSION)) != 0)
        return Refuse(PYCLI_RESULT_STATE);
    if (WithOwnParty("PyCliCancelRequest") == nullptr)
        return;
    ctx->stateFlags |= PYCLI_FLAG_CANCEL;
    PyMsgSend156();
}

void PyCliEnterBattle(uint32_t index, const char16_t* text)
{
    PyCliContext* ctx = WithOwnParty("PyCliEnterBattle");
    if (ctx == nullptr)
        return;
    if (InFlight(ctx))
        return PyCliMissionRefused(ctx, PYCLI_RESULT_WAITING);
    // Needs bit 6 set, the state that PyCliUnregisterParty also requires, and nothing pending.
    if ((ctx->stateFlags & PYCLI_FLAG_ACTIVITY) == 0 || ctx->pending != 0)
        return PyCliMissionRefused(ctx, PYCLI_RESULT_STATE);
    if (!PyCliLeads(ctx))
        return PyCliMissionRefused(ctx, PYCLI_RESULT_NOT_LEADER);
    // Index 0 is refused as no battle. With a list of 4, indexes 1 to 3 pass if their slot is
    // filled.
    if (index == 0 || index >= ctx->battle.size() || ctx->battle[index] == nullptr)
        return PyCliMissionRefused(ctx, PYCLI_RESULT_STATE);
    ctx->stateFlags |= PYCLI_FLAG_MISSION;
    PyMsgSend157(index, text);
}

void PyCliEnterTournamentBattle(uint32_t tournament)
{
    // The cursor starts at 0 and is advanced by PyCliNextBattleEntry; the first entry with the
    // tournament wins.
    uint32_t cursor = 0;
    uint32_t index = 0;
    while (const PyCliBattleEntry* entry = PyCliNextBattleEntry(&cursor))
        if (entry->tournament == tournament) {
            index = entry->index;
            break;
        }
    // Without a match index is still 0, which PyCliEnterBattle refuses, so the failed search needs
    // no handling of its own.
    PyCliEnterBattle(index, u"");
}

void PyCliStartMission(uint32_t map, uint32_t value32, uint32_t value8)
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return;
    if (InFlight(ctx))
        return PyCliMissionRefused(ctx, PYCLI_RESULT_WAITING);
    if (ctx->pending != 0)
        return PyCliMissionRefused(ctx, PYCLI_RESULT_STATE);
    // Leadership is tested before the own party, so a caller who does not lead gets the result
    // code and not the log line.
    if (!PyCliLeads(ctx))
        return PyCliMissionRefused(ctx, PYCLI_RESULT_NOT_LEADER);
    if (WithOwnParty("PyCliStartMission") == nullptr)
        return;
    ctx->stateFlags |= PYCLI_FLAG_MISSION;
    // Without a map, message 158 carries value8 alone and value32 is dropped.
    if (map == PYCLI_NO_MAP)
        PyMsgSend158(value8);
    else
        PyMsgSend159(map, value32, value8);
}

void PyCliFollowRedirect()
{
    PyCliContext* ctx = PyCliCtx();
    if (ctx == nullptr)
        return;
    const uint32_t needed = PYCLI_FLAG_REDIRECT | PYCLI_FLAG_LEADER;
    // Comparing with the whole mask demands both bits; testing for nonzero would accept either
    // one. Every refusal here is silent, unlike in PyCliStartMission.
    if ((ctx->stateFlags & needed) != needed || InFlight(ctx) || ctx->pending != 0)
        return;
    ctx->stateFlags |= PYCLI_FLAG_MISSION;
    PyMsgSend160();
}

void PyCliRemoveHenchman(uint32_t agent)
{
    if (AsLeader("PyCliRemoveHenchman") != nullptr)
        PyMsgSend161(agent);
}

void PyCliKickPlayer(uint32_t player)
{
    if (AsLeader("PyCliKickPlayer") != nullptr)
        PyMsgSend162(player);
}

void PyCliSetPlayerFlag(uint32_t flag)
{
    // Open to members who do not lead, since only the own party is required.
    if (WithOwnParty("PyCliSetPlayerFlag") != nullptr)
        PyMsgSend168(flag);
}

// The three travel requests read no party context, so they go out with or without a party.
void PyCliTravelByKey(const uint8_t* destination, uint32_t value) { PyMsgSend169(destination, value); }

void PyCliTravelToMap(uint32_t map, uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value)
{
    PyMsgSend170(map, value1, value2, value3, value);
}

void PyCliTravelPlain(uint32_t value) { PyMsgSend171(value); }
