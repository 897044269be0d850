// PtFormKit: the formation panel's and the battle guide's neighbours for
// their tests: the party client's state bits and battle entries, the
// tournaments, the mode word and the start menu's search entry. Requests
// land in PtKit().requests: "145", "146", "147", "156", "158 value",
// "159 map value32 value8", "157 key text", "154 name", "152 agent",
// "153 player".
#pragma once

#include <cstdint>
#include <map>

#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/State/PyCliApi.h"

struct PtFormKitState {
    bool flag6 = false;                                  // PyCliIsFlag6
    bool pendingRequest = false;                         // PyCliHasPendingRequest
    uint32_t modeUnlocked = 0;                           // CharCliIsModeUnlocked
    uint32_t searchEntry = 0;                            // GmStartMenuEntryAvailable(14)
    std::map<uint32_t, PyCliBattleEntry> battles;        // by key, in key order
    std::map<uint32_t, MsCliTournament> tournaments;     // MsCliGetTournament
};
PtFormKitState& PtFormKit();
// A battle entry of a type, with its name and tournament.
PyCliBattleEntry PtFormKitBattle(uint32_t key, uint32_t type, const char16_t* name = u"", uint32_t tournament = 0);
