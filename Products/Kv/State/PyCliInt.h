// PyCliInt: the party client's context (slot 19) and the operations its
// units share. The calls other modules make (PyCliAddMinion,
// PyCliRemoveMinion, PyCliSetPlayerMark, PyCliReset, PyCliGetOwnPartyId and
// the character client's member tests) are thin wrappers in units of their
// own over the ...Of forms below, so the other modules' tests can replace
// them with fakes while the party tests run the real operations.
#pragma once

#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateMsg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Which invitation list a party record is linked into.
enum : uint32_t { PYCLI_LINK_NONE = 0, PYCLI_LINK_SENT = 1, PYCLI_LINK_RECEIVED = 2 };

struct PyCliIndexEntry {
    uint32_t key;       // agent id or player number
    uint32_t position;  // into the order
};

// A party known to the client.
struct PyCliParty {
    uint32_t id = 0;
    std::vector<PyCliPlayer> players;
    std::vector<PyCliHenchman> henchmen;
    std::vector<PyCliHero> heroes;
    std::vector<uint32_t> minions;
    std::vector<PyCliOrderEntry> order;
    std::vector<PyCliIndexEntry> agentIndex;   // sorted by agent id
    std::vector<PyCliIndexEntry> playerIndex;  // sorted by player number
    uint32_t extraCount = 0;
    bool orderStale = false;
    uint32_t link = PYCLI_LINK_NONE;
};

struct PyCliContext {
    uint32_t contextFlags = 0;  // bit 0: the formation lists are held
    std::vector<std::unique_ptr<PyCliBattleEntry>> battle;
    uint32_t stateFlags = 0;
    uint32_t serverFlags = 0;   // message 430's word; kept by the reset
    std::vector<PyCliParty*> invitationsReceived;
    std::vector<PyCliParty*> invitationsSent;
    int32_t busy = 0;
    std::vector<std::unique_ptr<PyCliParty>> parties;  // by party id
    std::unique_ptr<PyCliParty> building;  // the record 451-452 build
    PyCliParty* own = nullptr;
    uint32_t pending = 0;       // message 458's first field
    std::vector<std::unique_ptr<PyCliParty>> pool;  // records to reuse
    std::vector<uint32_t> marked;  // positions in the own party's players, latest last
    PyCliFormation formation;
    // Party search.
    uint32_t ownSearch = 0;
    std::vector<uint32_t> searchSent;      // bit set of entry indexes
    std::vector<uint32_t> searchReceived;  // bit set of entry indexes
    std::vector<std::unique_ptr<PyCliSearchEntry>> search;
};

// Party ids and minion parties are capped here (the wire carries them in 16
// bits; the character client names mission-team parties).
constexpr uint32_t PYCLI_CAP_PARTY = 65536;
// Battle-entry indexes are capped like the other state tables: the wire
// carries them in one byte today, and a wider field must not let a server
// grow the table without bound.
constexpr uint32_t PYCLI_CAP_BATTLE = 65536;

// The current property context's party context (null: none).
PyCliContext* PyCliCtx();

// The record a message or query names: the own party for 0, else the
// parties array's entry (null when none).
PyCliParty* PyCliFind(PyCliContext* ctx, uint32_t party);
// The id a UI message carries for the record (0 for the own party).
uint32_t PyCliAnnounceId(const PyCliContext* ctx, const PyCliParty* party);
// Rebuilds the record's order and indexes when stale.
void PyCliRebuildOrder(PyCliParty* party);
// A record from the pool (or a new one), empty, with id.
std::unique_ptr<PyCliParty> PyCliTakeRecord(PyCliContext* ctx, uint32_t id);
// The busy count's change by delta (+1 or -1; -1 needs a count above 0),
// with UI_MSG_PARTY_BUSY when it leaves or reaches 0.
void PyCliChangeBusy(PyCliContext* ctx, int32_t delta);
// Sends Id with the words record {a, b, c, d}.
template <uint32_t Id>
void PyCliBroadcastWords(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0)
{
    StateMsgSend<Id>(PyCliUiWords{{a, b, c, d}});
}

// Whether the own character leads the own party (state flag 7).
inline bool PyCliLeads(const PyCliContext* ctx) { return (ctx->stateFlags & PYCLI_FLAG_LEADER) != 0; }

// Copies a wire text (fewer than N units and its terminator) into a field,
// cutting it to N - 1 units and filling the rest with 0.
template <size_t N>
void PyCliCopyText(char16_t (&field)[N], const char16_t* text)
{
    size_t n = 0;
    while (n + 1 < N && text[n] != 0) {
        field[n] = text[n];
        ++n;
    }
    std::fill(field + n, field + N, u'\0');
}

// Shows a result code's table-A text in chat (when it has one) and raises
// UI_MSG_PARTY_REQUEST_RESULT with {code, text}.
void PyCliShowRequestResult(uint32_t code);
// Reports a refused mission request (157-159) as an answer of message 467
// with code: bit 2 cleared, UI_MSG_PARTY_MISSION_ANSWER {code, 8, text}.
void PyCliMissionRefused(PyCliContext* ctx, uint32_t code);

// The forms the exported calls wrap.
uint32_t PyCliGetOwnPartyIdOf(const PyCliContext* ctx);
void PyCliResetOf(PyCliContext* ctx);
void PyCliSetPlayerMarkOf(PyCliContext* ctx, uint32_t player, uint32_t mark);
void PyCliAddMinionOf(PyCliContext* ctx, uint32_t party, uint32_t agent);
void PyCliRemoveMinionOf(PyCliContext* ctx, uint32_t party, uint32_t agent);
