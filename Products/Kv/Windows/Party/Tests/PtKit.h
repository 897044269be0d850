// PtKit: scripted answers of the party, character and map neighbours for the
// party window's tests (linked before the libraries, beside the UI and
// windows' test kits; the map's kind, flags, instance type and observer
// state are the UI kit's UiKitMap()). The party client's requests are
// recorded as "message argument...". GmAgentStatusProc is a stand-in that
// measures bar, counts its frames and keeps what each was told (barOf).
// For the roster's and the window's tests (PtKitRows.cpp) the roster's rows
// and the formation and observer panels are recording stand-ins: each row
// keeps its procedure, child id, creation parameter and the last selection
// record sent to it (message 64), and measures 100 by rowHeight; the panels
// answer their height questions (65 and 64) with panelAnswer and measure
// panelSize. The member rows' tests (Rows/) link the real rows with the
// hero pool, selection and label fakes of Rows/PtRowsFakes.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Text/ConstMission.h"

struct PtKitParty {
    std::vector<PyCliPlayer> players;
    std::vector<PyCliHero> heroes;
    std::vector<PyCliHenchman> henchmen;
    std::vector<uint32_t> minions;
    uint32_t extra = 0;
};

struct PtKitAgent {
    uint32_t owner = 0;        // AvGetPlayerOwner: a player's number, 0 an NPC
    bool namedNpc = false;     // AvIsCharPartyNpc
    uint32_t recordFlags = 0;  // word 4 of CharCliGetAgentNameRecord
    bool skillBar = false;     // CharCliHasSkillBar
};

struct PtKitEntry {
    std::u16string name;       // MsCliGetInstanceEntryName, as text 8 {7: name}
    uint32_t value = 0;        // colour index
    uint32_t flags = 0;
};

struct PtKitRow {
    std::string proc;
    int32_t id = 0;
    uintptr_t param = 0;        // the creation parameter
    uint32_t firstWord = 0;     // the entry's first word (a player's number, an agent id)
    PtSelection shown = {};     // the last record of message 64
    uint32_t selects = 0;       // messages 64 received
};

struct PtKitBar {
    uint32_t agent = 0;        // the creation parameter
    uint32_t style = 0;
    uint32_t player = 0;       // message 66
    uint32_t active = 1;       // message 65
    uint32_t selected = 0;     // message 67
};

// What a name label or a selection look stand-in was told.
struct PtKitLook {
    uint32_t player = 0;       // label message 68
    uint32_t colour = 0;       // label message 65
    uint32_t hover = 0;        // selection message 64
    uint32_t selected = 0;     // selection message 65
};

struct PtKitState {
    uint32_t ownParty = 0;                      // PyCliGetOwnPartyId
    std::map<uint32_t, PtKitParty> parties;     // by party id; 0 and ownParty name the own one
    std::vector<uint32_t> invitedBy, invited;   // PyCliGetInvitationsReceived, PyCliGetInvitationsSent
    bool leader = false, busy = false;          // PyCliIsFlag7, PyCliIsBusy
    bool flag4 = false;                         // PyCliIsFlag4
    std::map<uint32_t, PtKitAgent> agents;      // agents with a character avatar
    std::map<uint32_t, PtKitEntry> entries;     // instance-table entries by party id
    std::map<uint32_t, ConstMissionRecord> missions;  // ConstGetMission (zeros otherwise)
    std::map<uint32_t, std::u16string> playerNames;   // CharCliGetPlayerName as text 8 {7: name}
    std::vector<std::string> requests;          // "155", "161 7", ...
    float bar[2] = {120, 18};                   // the agent status stand-in's measured size
    uint32_t bars = 0;                          // agent status stand-ins attached
    std::map<HFrame, PtKitRow> rows;            // the live rows
    uint32_t ownPlayer = 3;                     // MsCliGetOwnPlayerNumber
    std::map<uint32_t, uint32_t> activeHeroes;  // CharCliFindHero: agent -> hero id
    std::map<HFrame, std::vector<std::vector<uint16_t>>> tips;  // FrSetTip's texts, in order
    float rowHeight = 20;
    float panelAnswer = 0;
    float panelSize[2] = {180, 140};
    uint32_t panelState = 3;                    // the formation's answer to message 64
    std::vector<std::pair<uint32_t, uintptr_t>> panelMessages;  // control messages 65-67 the panels got
    std::map<HFrame, PtKitBar> barOf;           // the live agent status stand-ins
    // The member rows' neighbours (Rows/PtRowsFakes.cpp).
    std::vector<ChCliHeroPoolEntry> pool;       // CharCliNextHeroData, in pool order
    std::vector<ChCliActiveHero> active;        // CharCliNextActiveHero
    std::set<uint32_t> disabledHeroes;          // CharCliIsHeroDisabled
    uint32_t heroLimit = 7;                     // CharCliGetHeroLimit
    std::vector<uint32_t> henchmanIds;          // CharCliNextHenchmanId
    std::map<uint32_t, uint32_t> skillPlace;    // CharCliGetSkillBarPlace
    uint32_t markedPlayer = 0;                  // PyCliGetMarkedPlayer(0)'s player, 0 none
    std::set<uint32_t> readyPlayers;            // PyCliPartyQuery
    uint32_t selectedFirst = 0;                 // AvSelectSetFirst
    std::map<uint32_t, std::u16string> agentNames;   // CharCliGetAgentName (plain)
    std::map<HFrame, PtKitLook> looks;          // name label and selection stand-ins
    std::map<HFrame, std::vector<uint16_t>> captions;  // CtlButtonSetText's last text per button
};
PtKitState& PtKit();
void PtKitReset();
// The live row of a procedure name ("PtHenchmanProc", ...) and child id (0: none).
HFrame PtKitRowFrame(const std::string& proc, int32_t id);
