// PtKit: the party window's scripted neighbours.
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

#include <string>

#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"

// Answers the party window's queries about parties, characters, missions and instance entries from
// one shared PtKitState, which a test fills in beforehand. Party data goes through Party and At,
// so an unlisted party or an index past the end gives 0 or null. The request functions change no
// scripted party data: they append a line to requests, and a test that wants the effect scripts or
// broadcasts it itself. GmAgentStatusProc is a frame procedure that keeps one barOf record per
// frame from attach to detach.
PtKitState& PtKit()
{
    static PtKitState state;
    return state;
}

// Assigns over the same object, so a reference from PtKit() stays good, but pointers into its
// lists and maps do not. Frames still alive lose their records, so reset before creating any.
void PtKitReset() { PtKit() = PtKitState(); }

namespace {

constexpr uint32_t kNameText = 8;

const PtKitParty* Party(uint32_t party)
{
    // With ownParty 40, Party(0) and Party(40) reach the same entry. A missing party gives null,
    // which the callers turn into the same answers as an empty one.
    const uint32_t id = party == 0 ? PtKit().ownParty : party;
    const auto it = PtKit().parties.find(id);
    return it == PtKit().parties.end() ? nullptr : &it->second;
}

template <class T>
const T* At(const std::vector<T>& list, uint32_t k)
{
    // The pointer reaches into the scripted vector itself, so it lasts only until a test changes
    // that list or resets the kit.
    return k < list.size() ? &list[k] : nullptr;
}

const PtKitAgent* Agent(uint32_t agent)
{
    // Uses find rather than operator[], so asking adds nothing; AvIsCharacter takes mere presence
    // in the map as a yes.
    const auto it = PtKit().agents.find(agent);
    return it == PtKit().agents.end() ? nullptr : &it->second;
}

void Request(const std::string& text) { PtKit().requests.push_back(text); }

} // namespace

uint32_t PyCliGetOwnPartyId() { return PtKit().ownParty; }
uint32_t PyCliGetPartyPlayerCount(uint32_t party) { return Party(party) ? uint32_t(Party(party)->players.size()) : 0; }
const PyCliPlayer* PyCliGetPartyPlayer(uint32_t party, uint32_t k) { return Party(party) ? At(Party(party)->players, k) : nullptr; }
uint32_t PyCliGetPartyHeroCount(uint32_t party) { return Party(party) ? uint32_t(Party(party)->heroes.size()) : 0; }
const PyCliHero* PyCliGetPartyHero(uint32_t party, uint32_t k) { return Party(party) ? At(Party(party)->heroes, k) : nullptr; }
uint32_t PyCliGetPartyMemberCount(uint32_t party) { return Party(party) ? uint32_t(Party(party)->henchmen.size()) : 0; }
const PyCliHenchman* PyCliGetPartyHenchman(uint32_t party, uint32_t k)
{
    return Party(party) ? At(Party(party)->henchmen, k) : nullptr;
}
uint32_t PyCliGetPartyMinionCount(uint32_t party) { return Party(party) ? uint32_t(Party(party)->minions.size()) : 0; }
const uint32_t* PyCliGetPartyMinion(uint32_t party, uint32_t k) { return Party(party) ? At(Party(party)->minions, k) : nullptr; }
uint32_t PyCliGetPartyExtraCount(uint32_t party) { return Party(party) ? Party(party)->extra : 0; }
bool PyCliFindPartyPlayer(uint32_t party, uint32_t player, uint32_t* position)
{
    if (const PtKitParty* p = Party(party))
        for (uint32_t k = 0; k < p->players.size(); ++k)
            if (p->players[k].player == player) {
                if (position != nullptr) *position = k;
                return true;
            }
    // Not found also writes 0, which is a valid position too, so only the return value tells the
    // two apart.
    if (position != nullptr) *position = 0;
    return false;
}
// The position counts within the henchmen alone; players and heroes do not shift it.
bool PyCliFindPartyMember(uint32_t party, uint32_t agent, uint32_t* position)
{
    if (const PtKitParty* p = Party(party))
        for (uint32_t k = 0; k < p->henchmen.size(); ++k)
            if (p->henchmen[k].agent == agent) {
                if (position != nullptr) *position = k;
                return true;
            }
    if (position != nullptr) *position = 0;
    return false;
}
void PyCliGetInvitationsReceived(std::vector<uint32_t>* out) { *out = PtKit().invitedBy; }
void PyCliGetInvitationsSent(std::vector<uint32_t>* out) { *out = PtKit().invited; }
bool PyCliIsFlag4() { return PtKit().flag4; }
bool PyCliIsFlag7() { return PtKit().leader; }
bool PyCliIsBusy() { return PtKit().busy; }

// The text is matched literally by tests: PyCliRemoveHenchman(900) records "161 900".
void PyCliRemoveHenchman(uint32_t agent) { Request("161 " + std::to_string(agent)); }
void PyCliKickPlayer(uint32_t player) { Request("162 " + std::to_string(player)); }
void PyCliCancelInvitation(uint32_t party) { Request("150 " + std::to_string(party)); }
void PyCliLeaveParty() { Request("155"); }
void PyCliSetOptionFlag(uint32_t flag) { Request("148 " + std::to_string(flag)); }
void PyCliSetPlayerFlag(uint32_t flag) { Request("168 " + std::to_string(flag)); }
void PyCliFollowRedirect() { Request("160"); }
void CharCliSendKickHero(uint32_t hero) { Request("kick hero " + std::to_string(hero)); }

uint32_t AvIsCharacter(uint32_t agent) { return Agent(agent) != nullptr ? 1 : 0; }
uint32_t AvGetPlayerOwner(uint32_t agent) { return Agent(agent) != nullptr ? Agent(agent)->owner : 0; }
uint32_t AvIsCharPartyNpc(uint32_t agent) { return Agent(agent) != nullptr && Agent(agent)->namedNpc ? 1 : 0; }
uint32_t CharCliHasSkillBar(uint32_t agent) { return Agent(agent) != nullptr && Agent(agent)->skillBar ? 1 : 0; }
const uint32_t* CharCliGetAgentNameRecord(uint32_t agent)
{
    // One record serves all agents, so the next call overwrites word 4; read the flags before
    // asking about another agent. The other words stay zero.
    static uint32_t record[8];
    if (Agent(agent) == nullptr)
        return nullptr;
    record[4] = Agent(agent)->recordFlags;
    return record;
}

// operator[] adds an empty name for an unknown number, so the lookup cannot fail but may grow the
// map. The instance entry getters below do the same with entries.
EncodedText CharCliGetPlayerName(uint32_t n) { return TextEncodeIdArgs(kNameText, 7, PtKit().playerNames[n].c_str(), 0); }

const uint16_t* MsCliGetInstanceEntryName(uint32_t index)
{
    return TextEncodeIdArgs(kNameText, 7, PtKit().entries[index].name.c_str(), 0);
}
uint32_t MsCliGetInstanceEntryValue(uint32_t index) { return PtKit().entries[index].value; }
uint32_t MsCliGetInstanceEntryFlags(uint32_t index) { return PtKit().entries[index].flags; }

const ConstMissionRecord* ConstGetMission(uint32_t mission)
{
    // Unlisted missions share this zeroed record, so the result is never null.
    static ConstMissionRecord none{};
    const auto it = PtKit().missions.find(mission);
    return it == PtKit().missions.end() ? &none : &it->second;
}

uint32_t GmAgentStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        ++PtKit().bars;
        PtKitBar bar;
        // The attach argument is the address of a word holding the creation parameter, hence the
        // extra read.
        bar.agent = arg != 0 ? uint32_t(*reinterpret_cast<const uintptr_t*>(arg)) : 0;
        bar.style = FrTestStyle(record->frame, 0xFFFFFFFFu);
        PtKit().barOf[record->frame] = bar;
        break;
    }
    case FR_MSG_DETACH:
        PtKit().barOf.erase(record->frame);
        break;
    case 65: PtKit().barOf[record->frame].active = uint32_t(arg); return 0;
    case 66: PtKit().barOf[record->frame].player = uint32_t(arg); return 0;
    case 67: PtKit().barOf[record->frame].selected = uint32_t(arg); return 0;
    default: break;
    }
    if (record->message == FR_MSG_MEASURE) {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
            m->size[0] = PtKit().bar[0];
            m->size[1] = PtKit().bar[1];
        }
        return 0;
    }
    // Attach and detach arrive here too after their bookkeeping, so the base procedure still sees
    // them; messages 65 to 67 and the measuring have already returned.
    return FrCallBaseProc(record, arg, out);
}

uint32_t MsCliGetOwnPlayerNumber() { return PtKit().ownPlayer; }

const ChCliActiveHero* CharCliFindHero(uint32_t agent)
{
    static ChCliActiveHero hero{};
    const auto it = PtKit().activeHeroes.find(agent);
    if (it == PtKit().activeHeroes.end()) return nullptr;
    // Blanked before filling so nothing carries over from the last agent asked. The record is
    // shared, so a second successful call changes what an earlier pointer shows.
    hero = ChCliActiveHero{};
    hero.hero = it->second;
    hero.agent = agent;
    return &hero;
}

