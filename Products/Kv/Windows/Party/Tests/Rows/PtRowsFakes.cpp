// PtRowsFakes: the member rows' neighbours for their tests: the hero pool and
// the activated heroes, the henchman list, the skill-bar places, the party's
// marked player and ready flags, the avatar selection's first slot (the
// avatars and the current selection are the windows' kit's, WinKit()), the agents' names,
// and recording stand-ins of the name label and the selection look. The
// buttons' captions are recorded (CtlButtonSetText); the party client's requests land in PtKit().requests as the kit's do.
#include <string>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/GmAgentNameLabel.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace ptrowsfakes {

// Steps through a list by a cursor that the caller starts at 0. With two entries the cursor goes
// 0, 1, 2, and the third call returns null and leaves it at 2. A null cursor also ends the walk.
// The pointer leads into the kit's own vector and is good only until that vector changes.
template <class T>
const T* Next(const std::vector<T>& list, uint32_t* cursor)
{
    if (cursor == nullptr || *cursor >= list.size())
        return nullptr;
    return &list[(*cursor)++];
}

} // namespace ptrowsfakes

const ChCliHeroPoolEntry* CharCliNextHeroData(uint32_t* cursor) { return ptrowsfakes::Next(PtKit().pool, cursor); }
const ChCliActiveHero* CharCliNextActiveHero(uint32_t* cursor) { return ptrowsfakes::Next(PtKit().active, cursor); }
// The first match wins, and the pointer leads into the pool, so adding a hero to the pool may
// invalidate it.
const ChCliHeroPoolEntry* CharCliFindHeroData(uint32_t hero)
{
    for (const ChCliHeroPoolEntry& h : PtKit().pool)
        if (h.heroId == hero) return &h;
    return nullptr;
}
uint32_t CharCliIsHeroDisabled(uint32_t hero) { return PtKit().disabledHeroes.count(hero) != 0 ? 1 : 0; }
uint32_t CharCliGetActiveHeroCount() { return uint32_t(PtKit().active.size()); }
uint32_t CharCliGetHeroDataCount() { return uint32_t(PtKit().pool.size()); }
uint32_t CharCliGetHeroLimit() { return PtKit().heroLimit; }
// Uses find instead of indexing so that a query adds no entry; an agent without a place gives 0.
uint32_t CharCliGetSkillBarPlace(uint32_t agent)
{
    const auto it = PtKit().skillPlace.find(agent);
    return it != PtKit().skillPlace.end() ? it->second : 0;
}
// 0 marks the end of the list, so a test must not use 0 as a henchman's id.
uint32_t CharCliNextHenchmanId(uint32_t* cursor)
{
    const uint32_t* id = ptrowsfakes::Next(PtKit().henchmanIds, cursor);
    return id != nullptr ? *id : 0;
}
// Recorded as a number and the hero's id, so adding hero 13 leaves "22 13" for a test to compare.
void CharCliSendAddHero(uint32_t hero) { PtKit().requests.push_back("22 " + std::to_string(hero)); }
// Indexing creates an empty name for an agent the test has not named, so plain is never null. The
// pointer belongs to the kit's string and lasts until that name changes.
CharCliName CharCliGetAgentName(uint32_t agent)
{
    CharCliName name;
    name.plain = PtKit().agentNames[agent].c_str();
    return name;
}
// A fixed rule in place of a table: player 3 has agent 1003. Tests should keep other agents off
// these numbers.
uint32_t CharCliGetPlayerAgent(uint32_t n) { return 1000 + n; }

// At most one player is marked, so any k above 0 ends a walk, and a markedPlayer of 0 means there
// is none. The record is static and rewritten by each successful call.
const PyCliPlayer* PyCliGetMarkedPlayer(uint32_t k)
{
    static PyCliPlayer marked{};
    if (k != 0 || PtKit().markedPlayer == 0) return nullptr;
    marked = PyCliPlayer{PtKit().markedPlayer, 1, 0};
    return &marked;
}
// The party is ignored: readiness depends on the player alone.
uint32_t PyCliPartyQuery(uint32_t, uint32_t player) { return PtKit().readyPlayers.count(player) != 0 ? 1 : 0; }
void PyCliSendRequest149(uint32_t party) { PtKit().requests.push_back("149 " + std::to_string(party)); }
void PyCliSendRequest151(uint32_t party) { PtKit().requests.push_back("151 " + std::to_string(party)); }

void AvSelectSetFirst(uint32_t agent) { PtKit().selectedFirst = agent; }

// A null text leaves an empty caption, and its length is never asked for. Captions are kept by
// frame, and a later call replaces the earlier one.
void CtlButtonSetText(HFrame frame, const uint16_t* text)
{
    std::vector<uint16_t>& words = PtKit().captions[frame];
    words.assign(text, text + (text != nullptr ? TextLength(text) : 0));
}

// The profession line of an agent: text 8 {7: "P<agent>"}.
EncodedText GmAgentProfessionText(uint32_t agent, bool)
{
    // The digits are plain ASCII, so widening them one by one is enough: agent 701 becomes P701.
    const std::string digits = std::to_string(agent);
    const std::u16string text = u"P" + std::u16string(digits.begin(), digits.end());
    return TextEncodeIdArgs(8, 7, text.c_str(), 0);
}

// Any index gets a record, with a text number derived from it: hero 11 gives 70011. There is just
// one static record, so a second call overwrites what the first returned.
const ConstHeroRecord* ConstGetHero(uint32_t index)
{
    static ConstHeroRecord record{};
    record = ConstHeroRecord{index, 0, 0, {70000 + index, 0, 0}};
    return &record;
}

// Keeps the last player and colour by frame so that tests can read them. A detaching frame loses
// its entry and the message still goes on to the base procedure; a colour message without a
// pointer is passed on too.
uint32_t GmAgentNameLabelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_DETACH) PtKit().looks.erase(record->frame);
    if (record->message == GMLABEL_MSG_PLAYER) {
        PtKit().looks[record->frame].player = uint32_t(arg);
        return 0;
    }
    if (record->message == GMLABEL_MSG_COLOUR && arg != 0) {
        PtKit().looks[record->frame].colour = *reinterpret_cast<const uint32_t*>(arg);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Shares the looks table with the name label. Here the argument is the state itself and not a
// pointer, so 0 is recorded as well and clears the hover or selection.
uint32_t GmCtlSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_DETACH) PtKit().looks.erase(record->frame);
    if (record->message == GM_CTL_SELECTION_MSG_HOVER) {
        PtKit().looks[record->frame].hover = uint32_t(arg);
        return 0;
    }
    if (record->message == GM_CTL_SELECTION_MSG_SELECTED) {
        PtKit().looks[record->frame].selected = uint32_t(arg);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
