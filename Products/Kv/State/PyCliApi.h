// PyCliApi: the party client (slot 19): the parties the game server describes
// to this player (the own party, the parties that invited it and those it
// invited), each with its players, the heroes its players brought, its
// henchmen and its minions; the party's request state; the battle guide's
// entries; the formation lists; and the party search board. The server's
// messages (PyCli.h) change it, the windows read it through the queries and
// change it only through the requests. Party id 0 names the own party in
// every query and every UI message. Main event context's thread.
#pragma once

#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

#include <array>
#include <cstdint>
#include <vector>

// State flags (PyCliContext::stateFlags).
enum : uint32_t {
    PYCLI_FLAG_REGISTER = 1u << 0,  // 145/146 waiting for 425
    PYCLI_FLAG_CANCEL = 1u << 1,    // 156 waiting for 455
    PYCLI_FLAG_MISSION = 1u << 2,   // 157-160 waiting for 467-469
    PYCLI_FLAG_NOTICE = 1u << 3,
    PYCLI_FLAG_OPTION = 1u << 4,
    PYCLI_FLAG_REDIRECT = 1u << 5,
    PYCLI_FLAG_ACTIVITY = 1u << 6,
    PYCLI_FLAG_LEADER = 1u << 7,
    PYCLI_FLAG_8 = 1u << 8,
    PYCLI_FLAGS_IN_FLIGHT = PYCLI_FLAG_REGISTER | PYCLI_FLAG_CANCEL | PYCLI_FLAG_MISSION,
};

// Result codes the client uses itself, and the answers' success code.
enum : uint32_t {
    PYCLI_RESULT_WAITING = 2,     // a request of the same family waits for its answer
    PYCLI_RESULT_STATE = 42,      // the party is not in the state the request needs
    PYCLI_RESULT_NOT_LEADER = 55, // the own character does not lead the party
    PYCLI_RESULT_SUCCESS = 80,    // never looked up in table A
};

// The map id that means no map: PyCliStartMission sends 158 for it.
constexpr uint32_t PYCLI_NO_MAP = 877;

struct PyCliPlayer {
    uint32_t player;
    uint32_t mark;   // an agent id the character client set, 0 none
    uint32_t flags;  // bits 0-2; bit 1 is what PyCliPartyQuery reports
};

struct PyCliHenchman {
    uint32_t agent;
    char16_t name[20];
    uint32_t value1;
    uint32_t value2;
};

struct PyCliHero {
    uint32_t agent;
    uint32_t owner;  // player number
    uint32_t value1;
    uint32_t zero1;
    uint32_t zero2;
    uint32_t value2;
};

enum : uint32_t { PYCLI_ORDER_PLAYER = 0, PYCLI_ORDER_AGENT = 1 };

struct PyCliOrderEntry {
    uint32_t position;
    uint32_t kind;  // PYCLI_ORDER_*
    uint32_t id;    // player number or agent id
};

struct PyCliBattleEntry {
    uint32_t index;
    uint32_t kind;
    char16_t name[32];
    uint32_t value1;
    uint32_t value2;
    uint32_t tournament;  // 0: none
};

// The formation lists of message 456: at most 16 values, at most 16 groups.
struct PyCliFormation {
    std::vector<uint32_t> values;
    std::vector<std::array<uint32_t, 3>> groups;
};

// A party search board entry (message 462's fields; F6 is what requests 163
// and 167 set for the own entry).
struct PyCliSearchEntry {
    uint32_t index;
    uint32_t f6;
    uint32_t f7;
    uint32_t f2;
    uint32_t f3;
    uint32_t f4;
    uint32_t f5;
    char16_t message[32];
    char16_t name[20];
    uint32_t f10;
    uint32_t f11;
    uint32_t f12;
    uint32_t f13;
};

// UI argument records.
struct PyCliUiWords {
    uint32_t w[4];
};
struct PyCliUiEntry {
    uint32_t party;
    const void* entry;
};
struct PyCliUiResult {
    uint32_t code;
    EncodedText text;  // null: the code has no text
};
struct PyCliUiAnswer {
    uint32_t code;
    uint32_t value;
    EncodedText text;
};
struct PyCliUiText {
    const char16_t* text;
};
struct PyCliUiNotice {
    const char16_t* text;
    uint32_t flag;
    uint32_t number;
};
struct PyCliUiPending {
    uint32_t pending;  // 1 a request arrived, 0 it ended
    uint32_t second;
    const char16_t* text;  // null when the message's text is empty
};
struct PyCliUiSearch {
    const PyCliSearchEntry* entry;
    uint32_t mask;
};

// Result texts: table A's and table B's encoded text of a code (null for a
// code without one). Table A's codes 46, 47 and 68 take their numbers from
// the current map's mission record, 70 a nested text.
EncodedText PyCliResultText(uint32_t code);
EncodedText PyCliResultTextB(uint32_t code);
// Table A's string id of a code (codes 2, 33, 40, 41 give 2599), 0 beyond it.
uint32_t PyCliResultStringId(uint32_t code);

// Queries (party: a party id, 0 the own party). A party without a record,
// or an index beyond a list, answers 0, null or false.
uint32_t PyCliGetOwnPartyId();
uint32_t PyCliGetPartyPlayerCount(uint32_t party);
const PyCliPlayer* PyCliGetPartyPlayer(uint32_t party, uint32_t k);
uint32_t PyCliGetPartyHeroCount(uint32_t party);
const PyCliHero* PyCliGetPartyHero(uint32_t party, uint32_t k);
uint32_t PyCliGetPartyMemberCount(uint32_t party);
const PyCliHenchman* PyCliGetPartyHenchman(uint32_t party, uint32_t k);
uint32_t PyCliGetPartyMinionCount(uint32_t party);
const uint32_t* PyCliGetPartyMinion(uint32_t party, uint32_t k);
uint32_t PyCliGetPartyExtraCount(uint32_t party);
// Whether the player (the henchman agent) is listed; its list position in
// *position (0 when absent; position may be null).
bool PyCliFindPartyPlayer(uint32_t party, uint32_t player, uint32_t* position);
bool PyCliFindPartyMember(uint32_t party, uint32_t agent, uint32_t* position);
bool PyCliFindPartyHeroOwner(uint32_t party, uint32_t agent, uint32_t* owner);
bool PyCliIsInvitedPlayer(uint32_t player);
// Bit 1 of the player's flags; 1 when the party has no record.
uint32_t PyCliPartyQuery(uint32_t party, uint32_t player);
// The display order (rebuilt first when a membership change made it stale).
uint32_t PyCliGetOrderCount(uint32_t party);
const PyCliOrderEntry* PyCliGetOrderEntry(uint32_t party, uint32_t k);
const PyCliOrderEntry* PyCliFindOrderByAgent(uint32_t party, uint32_t agent);
const PyCliOrderEntry* PyCliFindOrderByPlayer(uint32_t party, uint32_t player);
// The own party's player marked k-th most recently (0 the latest).
const PyCliPlayer* PyCliGetMarkedPlayer(uint32_t k);
void PyCliGetInvitationsReceived(std::vector<uint32_t>* out);
void PyCliGetInvitationsSent(std::vector<uint32_t>* out);
const PyCliBattleEntry* PyCliGetBattleEntry(uint32_t index);
// The next entry at or after *cursor that is not null and passes the
// tournament test; *cursor moves past it. Null at the end.
const PyCliBattleEntry* PyCliNextBattleEntry(uint32_t* cursor);
bool PyCliIsFlag4();
bool PyCliIsFlag6();
bool PyCliIsFlag7();
bool PyCliIsFlag8();
bool PyCliIsBusy();
bool PyCliHasPendingRequest();
bool PyCliIsEntryPending();
const PyCliFormation* PyCliGetFormation();  // null until 456 arrived

// Party search.
uint32_t PyCliGetOwnSearchIndex();
const PyCliSearchEntry* PyCliFindSearchEntry(uint32_t index);
const PyCliSearchEntry* PyCliNextSearchEntry(uint32_t* cursor);
bool PyCliIsSearchEntryA(uint32_t index);  // a request from the entry is open
bool PyCliIsSearchEntryB(uint32_t index);  // a request to the entry is open

// Requests. Each checks its preconditions and sends nothing when one fails;
// a refusal with a result code is shown as the request family's result.
void PyCliRegisterParty();
void PyCliUnregisterParty();
void PyCliRequestFormation();
void PyCliSetOptionFlag(uint32_t flag);
void PyCliSendRequest149(uint32_t party);
void PyCliCancelInvitation(uint32_t party);
void PyCliSendRequest151(uint32_t party);
void PyCliAddHenchman(uint32_t agent);
void PyCliInvitePlayer(uint32_t player);
void PyCliInviteByName(const char16_t* name);
void PyCliLeaveParty();
void PyCliCancelRequest();
void PyCliEnterBattle(uint32_t index, const char16_t* text);
void PyCliEnterTournamentBattle(uint32_t tournament);
void PyCliStartMission(uint32_t map, uint32_t value32, uint32_t value8);
void PyCliFollowRedirect();
void PyCliRemoveHenchman(uint32_t agent);
void PyCliKickPlayer(uint32_t player);
void PyCliSetPlayerFlag(uint32_t flag);
void PyCliTravelByKey(const uint8_t* destination, uint32_t value);
void PyCliTravelToMap(uint32_t map, uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value);
void PyCliTravelPlain(uint32_t value);
// Party search requests.
void PyCliPublishSearchEntry(uint32_t value, const char16_t* message, uint32_t target);
void PyCliWithdrawSearchEntry();
void PyCliSendSearchRequest(uint32_t index);
void PyCliWithdrawSearchRequest(uint32_t index);
void PyCliSetSearchValue(uint32_t value);

// Updates called by the character client (declared in ChCliInt.h too) and
// the map client's end-of-game reset (MsCliNeighbour.h):
// PyCliSetPlayerMark, PyCliAddMinion, PyCliRemoveMinion, PyCliReset.
