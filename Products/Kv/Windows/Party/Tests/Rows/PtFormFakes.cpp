// PtFormFakes: the formation panel's and the battle guide's scripted
// neighbours (see PtFormKit.h).
#include <string>

#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/ConstTournament.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"
#include "Products/Kv/Windows/Party/Tests/Rows/PtFormKit.h"

namespace ptformfakes {

// Scripts the answers and records the calls of the party client, the tournament look-up and the
// start menu. Calls that ask for something append one line to PtKit().requests, a number and then
// the arguments, so a test compares content and order as plain strings. Calls that read something
// answer from the single PtFormKit() state, which a test sets directly.
void Request(const std::string& text) { PtKit().requests.push_back(text); }

// Null gives an empty string. Each UTF-16 unit of 128 or above becomes one '?', so a surrogate
// pair leaves two.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out.push_back(*text < 128 ? char(*text) : '?');
    return out;
}

} // namespace ptformfakes

PtFormKitState& PtFormKit()
{
    // One instance for the whole program: what a test puts in stays until a fresh PtFormKitState
    // is assigned over it.
    static PtFormKitState state;
    return state;
}

PyCliBattleEntry PtFormKitBattle(uint32_t key, uint32_t type, const char16_t* name, uint32_t tournament)
{
    PyCliBattleEntry entry = {};
    entry.index = key;
    entry.kind = type;
    // Copies at most 31 units, indexes 0 to 30, so the zeroed entry above supplies the terminator.
    // The name is read at once and must not be null.
    for (uint32_t k = 0; name[k] != 0 && k + 1 < 32; ++k)
        entry.name[k] = name[k];
    entry.tournament = tournament;
    return entry;
}

bool PyCliIsFlag6() { return PtFormKit().flag6; }
bool PyCliHasPendingRequest() { return PtFormKit().pendingRequest; }
void PyCliRegisterParty() { ptformfakes::Request("145"); }
void PyCliUnregisterParty() { ptformfakes::Request("146"); }
void PyCliRequestFormation() { ptformfakes::Request("147"); }
void PyCliCancelRequest() { ptformfakes::Request("156"); }
void PyCliStartMission(uint32_t map, uint32_t value32, uint32_t value8)
{
    // Without a map the recorded line leaves value32 out.
    if (map == PYCLI_NO_MAP)
        ptformfakes::Request("158 " + std::to_string(value8));
    else
        ptformfakes::Request("159 " + std::to_string(map) + " " + std::to_string(value32) + " " + std::to_string(value8));
}
void PyCliEnterBattle(uint32_t index, const char16_t* text)
{
    ptformfakes::Request("157 " + std::to_string(index) + " " + ptformfakes::Narrow(text));
}
void PyCliInviteByName(const char16_t* name) { ptformfakes::Request("154 " + ptformfakes::Narrow(name)); }
void PyCliAddHenchman(uint32_t agent) { ptformfakes::Request("152 " + std::to_string(agent)); }
void PyCliInvitePlayer(uint32_t player) { ptformfakes::Request("153 " + std::to_string(player)); }

const PyCliBattleEntry* PyCliGetBattleEntry(uint32_t index)
{
    const auto it = PtFormKit().battles.find(index);
    return it != PtFormKit().battles.end() ? &it->second : nullptr;
}
const PyCliBattleEntry* PyCliNextBattleEntry(uint32_t* cursor)
{
    // The cursor is the lowest key still to visit. With keys 3 and 7, a cursor of 0 finds 3 and
    // becomes 4, then finds 7 and becomes 8, then gets null and stays at 8.
    const auto it = PtFormKit().battles.lower_bound(*cursor);
    if (it == PtFormKit().battles.end())
        return nullptr;
    *cursor = it->first + 1;
    return &it->second;
}

const MsCliTournament* MsCliGetTournament(uint32_t id)
{
    const auto it = PtFormKit().tournaments.find(id);
    return it != PtFormKit().tournaments.end() ? &it->second : nullptr;
}
uint32_t ConstGetTournamentText(uint32_t index) { return 90000 + index; }

uint32_t CharCliIsModeUnlocked() { return PtFormKit().modeUnlocked; }
uint32_t GmStartMenuEntryAvailable(uint32_t entry) { return entry == 14 ? PtFormKit().searchEntry : 0; }
