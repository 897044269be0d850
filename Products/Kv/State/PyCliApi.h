// PyCliApi: the party client (slot 19): the parties the game server describes
// to this player (the own party, the parties that invited it and those it
// invited), each with its players, the heroes its players brought, its
// henchmen and its minions; the party's request state; the battle guide's
// entries; the formation lists; and the party search board. The server's
// messages (PyCli.h) change it, the windows read it through the queries and
// change it only through the requests. Party id 0 names the own party in
// every query and every UI message. Main event context's thread.
#pragma once

#include "Products/Kv/Text/TextApi.h"

#include <array>
#include <cstdint>
#include <vector>

// UI messages of the party client. Argument records are the structs below;
// "none" raises a null argument.
enum : uint32_t {
    UI_MSG_PARTY_453_TEXT = 0x100000a7,        // PyCliUiText
    UI_MSG_PARTY_OWN = 0x10000111,             // PyCliUiWords {party, leader}
    UI_MSG_PARTY_MARK = 0x10000112,            // PyCliUiWords {player, mark, cleared player}
    UI_MSG_PARTY_BATTLE_ENTRIES = 0x10000113,  // none
    UI_MSG_PARTY_REGISTER_RESULT = 0x10000114, // PyCliUiResult
    UI_MSG_PARTY_ACTIVITY = 0x10000115,        // PyCliUiWords {1 entered, 0 left}
    UI_MSG_PARTY_REQUEST_RESULT = 0x10000116,  // PyCliUiResult
    UI_MSG_PARTY_OPTION_FLAG = 0x10000117,     // PyCliUiWords {flag}
    UI_MSG_PARTY_HENCHMAN_ADDED = 0x10000118,  // PyCliUiEntry (PyCliHenchman)
    UI_MSG_PARTY_HENCHMAN_REMOVED = 0x10000119,  // PyCliUiWords {party, agent}
    UI_MSG_PARTY_HENCHMEN_CLEARED = 0x1000011a,  // PyCliUiWords {party}
    UI_MSG_PARTY_HERO_ADDED = 0x1000011b,      // PyCliUiEntry (PyCliHero)
    UI_MSG_PARTY_HERO_REMOVED = 0x1000011c,    // PyCliUiWords {party, hero, value, value1}
    UI_MSG_PARTY_INVITED_BY = 0x1000011d,      // PyCliUiWords {party}
    UI_MSG_PARTY_INVITED = 0x1000011e,         // PyCliUiWords {party}
    UI_MSG_PARTY_LEADER = 0x1000011f,          // none
    UI_MSG_PARTY_PLAYER_ADDED = 0x10000120,    // PyCliUiEntry (PyCliPlayer)
    UI_MSG_PARTY_PLAYER_FLAG0_SET = 0x10000121,    // PyCliUiEntry (PyCliPlayer)
    UI_MSG_PARTY_PLAYER_FLAG2_CLEARED = 0x10000122,  // PyCliUiEntry (PyCliPlayer)
    UI_MSG_PARTY_PLAYER_FLAG0_CLEARED = 0x10000123,  // PyCliUiEntry (PyCliPlayer)
    UI_MSG_PARTY_PLAYER_FLAG2_SET = 0x10000124,      // PyCliUiEntry (PyCliPlayer)
    UI_MSG_PARTY_PLAYER_REMOVED = 0x10000125,  // PyCliUiWords {party, player}
    UI_MSG_PARTY_PLAYER_FLAG1 = 0x10000126,    // PyCliUiEntry (PyCliPlayer)
    UI_MSG_PARTY_BUSY = 0x10000127,            // PyCliUiWords {1 busy, 0 idle}
    UI_MSG_PARTY_FLAG8 = 0x10000128,           // none
    UI_MSG_PARTY_CANCEL_RESULT = 0x10000129,   // PyCliUiResult
    UI_MSG_PARTY_NOTICE = 0x1000012a,          // PyCliUiNotice
    UI_MSG_PARTY_FORMATION = 0x1000012b,       // PyCliFormation
    UI_MSG_PARTY_FLAG5 = 0x1000012c,           // none
    UI_MSG_PARTY_PENDING = 0x1000012d,         // PyCliUiPending
    UI_MSG_PARTY_INVITATION_ENDED = 0x1000012e,  // PyCliUiWords {party, 0-3 (440, 439, 441, 442)}
    UI_MSG_PARTY_EXTRA_COUNT = 0x1000012f,     // PyCliUiWords {party, count}
    UI_MSG_SEARCH_ADDED = 0x10000130,          // PyCliUiSearch {entry, 0}
    UI_MSG_SEARCH_OWN = 0x10000131,            // PyCliUiWords {index}
    UI_MSG_SEARCH_REMOVED = 0x10000132,        // PyCliUiWords {index}
    UI_MSG_SEARCH_CHANGED = 0x10000133,        // PyCliUiSearch {entry, change mask}
    UI_MSG_SEARCH_REQUEST_IN = 0x10000134,     // PyCliUiWords {from}
    UI_MSG_SEARCH_REQUEST_ENDED = 0x10000135,  // PyCliUiWords {other entry, 0 none}
    UI_MSG_SEARCH_REQUEST_OUT = 0x10000136,    // PyCliUiWords {to}
    UI_MSG_PARTY_MISSION_ANSWER = 0x10000137,  // PyCliUiAnswer
    UI_MSG_PARTY_MINION_ADDED = 0x10000138,    // PyCliUiEntry (the agent id)
    UI_MSG_PARTY_MINION_REMOVED = 0x10000139,  // PyCliUiWords {party, agent}
    UI_MSG_PARTY_TABLE_B = 0x1000013b,         // PyCliUiResult
};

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
