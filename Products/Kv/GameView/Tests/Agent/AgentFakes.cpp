// The agent panels' recording fakes (see AgentFakes.h).
#include "Products/Kv/GameView/Tests/Agent/AgentFakes.h"

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvHud.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/AvWalk.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmWalk.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"

// One instance lives for the whole test program and is handed out by reference, so tests script it
// by writing to its fields and the fakes below read it at call time.
AgentFakes& AgentFake()
{
    static AgentFakes fakes;
    return fakes;
}

// Only the AgentFakes record returns to its defaults. The lists behind AgentSpied and AgentFades
// are separate statics and keep their contents.
void AgentFakeReset()
{
    AgentFake() = AgentFakes{};
}

std::vector<std::pair<uint32_t, int64_t>> AgentBarMsgs(int32_t childId)
{
    std::vector<std::pair<uint32_t, int64_t>> out;
    // The argument is cut to 32 bits and then read as signed, so a recorded 0xFFFFFFFF comes back
    // as -1.
    for (const AgentFakeMsg& m : AgentFake().bars)
        if (m.childId == childId) out.emplace_back(m.message, static_cast<int32_t>(static_cast<uint32_t>(m.arg)));
    return out;
}

namespace {

// The scripted record of agent (its avatar may be gone: the character
// queries read the record as the real ones read the character data).
const AgentFakeAvatar* Char(uint32_t agent)
{
    const auto it = AgentFake().chars.find(agent);
    return it != AgentFake().chars.end() ? &it->second : nullptr;
}

// Builds one line of text per request, so a test can compare names, arguments and order together:
// Call("31", {5, 1}) appends "31(5, 1)".
void Call(const std::string& name, std::initializer_list<uint32_t> args)
{
    std::string line = name + "(";
    bool first = true;
    for (uint32_t a : args) {
        line += (first ? "" : ", ") + std::to_string(a);
        first = false;
    }
    AgentFake().calls.push_back(line + ")");
}

// Takes its own copy, since the sender's text need not outlive the message. A null or empty text
// gives an empty vector; otherwise the terminator is kept, so "Ann" gives four words.
std::vector<uint16_t> Copy(const uint16_t* text)
{
    std::vector<uint16_t> words;
    for (const uint16_t* w = text; w != nullptr && *w != 0; ++w) words.push_back(*w);
    if (!words.empty()) words.push_back(0);
    return words;
}

} // namespace

// Avatars ---------------------------------------------------------------------------------

uint32_t AvGetType(uint32_t agent)
{
    // The type needs both the scripted record and the agent's entry in the kit's avatar set. The
    // character queries below ask for the record alone, so erasing an agent from the set makes its
    // type 0 while its flags and marker still answer.
    const AgentFakeAvatar* c = Char(agent);
    return c != nullptr && HudFake().avatars.count(agent) != 0 ? c->type : 0;
}
uint32_t AvIsCharacter(uint32_t agent)
{
    // A record of type 219 counts as a character here, which is also the default type; one
    // scripted as 512 does not.
    const AgentFakeAvatar* c = Char(agent);
    return c != nullptr && c->type == 219 ? 1 : 0;
}
uint32_t AvGetCharFlags(uint32_t agent)
{
    const AgentFakeAvatar* c = Char(agent);
    return c != nullptr ? c->flags : 0;
}
uint32_t AvGetCharAllegiance(uint32_t agent)
{
    // An agent without a record answers 7, which differs from the default 3 of a scripted one.
    const AgentFakeAvatar* c = Char(agent);
    return c != nullptr ? c->allegiance : 7;
}
void AvGetCharColor(uint32_t* colour, uint32_t agent, uint32_t)
{
    const AgentFakeAvatar* c = Char(agent);
    *colour = c != nullptr ? c->colour : 0;
}
void AvGetCharHealth(uint32_t agent, AvBarInfo* out)
{
    // The output is written in either case, so a caller asking about an unknown agent does not
    // read an unset record.
    const AgentFakeAvatar* c = Char(agent);
    *out = c != nullptr ? c->health : AvBarInfo{1, 0, 0, 0, 0};
}
void AvGetCharEnergy(uint32_t agent, AvBarInfo* out)
{
    const AgentFakeAvatar* c = Char(agent);
    *out = c != nullptr ? c->energy : AvBarInfo{1, 0, 0, 0, 0};
}
uint32_t AvGetCharColorIndex(uint32_t agent)
{
    const AgentFakeAvatar* c = Char(agent);
    return c != nullptr ? c->colourIndex : 0;
}
uint32_t AvGetCharStatusByte(uint32_t agent)
{
    const AgentFakeAvatar* c = Char(agent);
    return c != nullptr ? c->marker : 0;
}
void AvGetCharProfessions(uint32_t agent, uint32_t* first, uint32_t* second)
{
    const AgentFakeAvatar* c = Char(agent);
    *first = c != nullptr ? c->primary : 0;
    *second = c != nullptr ? c->secondary : 0;
}
uint32_t AvGetCharLevel(uint32_t agent)
{
    const AgentFakeAvatar* c = Char(agent);
    return c != nullptr ? c->level : 0;
}
uint32_t AvHasExtra(uint32_t agent)
{
    const AgentFakeAvatar* c = Char(agent);
    return c != nullptr ? c->extra : 0;
}
uint32_t AvGetItemData(uint32_t agent)
{
    const AgentFakeAvatar* c = Char(agent);
    return c != nullptr ? c->item : 0;
}
void AvGetPosition(uint32_t agent, Vec3* out)
{
    *out = Vec3{static_cast<float>(agent) * 10, static_cast<float>(agent) * 20, 0};
}
// Uses the same rule as AvGetPosition, so agent 5 is at 50, 100 here too. It succeeds for any id,
// scripted or not.
bool AgGetPosition(AgPoint* out, uint32_t agent)
{
    *out = AgPoint{static_cast<float>(agent) * 10, static_cast<float>(agent) * 20, 2, 0};
    return true;
}

// The selection shown: the kit's first slot, else its second (the kit's
// AvSelectSetFirst raises 0x10000020 as the real selection does).
uint32_t AvSelectGetCurrent()
{
    return HudFake().firstSelected != 0 ? HudFake().firstSelected : HudFake().secondSelected;
}

// Map, party and players -------------------------------------------------------------------

uint32_t MsCliGetInstanceType() { return AgentFake().instanceType; }
uint32_t MsCliGetMapFlags() { return AgentFake().mapFlags; }
uint32_t MsCliGetMapKind() { return AgentFake().mapKind; }
void GmCamMarkMoveOrder() { AgentFake().calls.push_back("move order"); }
bool MsCliIsObserving() { return AgentFake().observing; }
// Observing overrides the key: with both callKey and observing set, the answer is false.
bool GmChatIsAction148Held() { return AgentFake().callKey && !AgentFake().observing; }
uint32_t CharCliGetPlayerAgentId() { return AgentFake().ownAgent; }
uint32_t CharCliGetPlayerAgent(uint32_t n)
{
    const auto it = AgentFake().playerAgents.find(n);
    return it != AgentFake().playerAgents.end() ? it->second : 0;
}
EncodedText CharCliGetPlayerName(uint32_t n)
{
    const auto it = AgentFake().playerNames.find(n);
    // Wraps the plain name as the string argument 7 of text 8, which the tests read back as id(8,
    // str7="Cy"). An unknown player gives null instead.
    return it != AgentFake().playerNames.end() ? TextEncodeIdArgs(8, 7, it->second.c_str(), 0) : nullptr;
}
CharCliName CharCliGetAgentName(uint32_t agent)
{
    const auto it = AgentFake().chars.find(agent);
    CharCliName name;
    // An unknown agent and a scripted one without a name both return the record as constructed.
    if (it != AgentFake().chars.end() && !it->second.name.empty()) name.plain = it->second.name.c_str();
    return name;
}
uint32_t CharCliGetAgentValue(uint32_t agent)
{
    const auto it = AgentFake().chars.find(agent);
    return it != AgentFake().chars.end() ? it->second.entryValue : 0;
}
uint32_t CharCliGetAgentBundleItem(uint32_t agent)
{
    return agent == AgentFake().ownAgent ? AgentFake().bundle : 0;
}
// The two party queries below answer only for this id 9; another party id gets false or 0.
uint32_t PyCliGetOwnPartyId() { return 9; }
bool PyCliFindPartyPlayer(uint32_t party, uint32_t player, uint32_t* position)
{
    // The position reported is 0 for each player; only the return value tells whether the player
    // is in ownParty.
    if (position != nullptr) *position = 0;
    return party == 9 && AgentFake().ownParty.count(player) != 0;
}
uint32_t PyCliPartyQuery(uint32_t party, uint32_t player)
{
    const auto it = AgentFake().ownParty.find(player);
    return party == 9 && it != AgentFake().ownParty.end() ? it->second : 0;
}
// Has to match the key 5 that ItCliGetEquippedItem tests, or the scripted weapon is not found.
uint32_t ItCliGetOwnInventoryId() { return 5; }
uint32_t ItCliGetEquippedItem(uint32_t key, uint32_t slot, uint32_t* usable)
{
    // The item is reported usable even when the slot is empty, so the returned 0 alone marks an
    // empty slot.
    if (usable != nullptr) *usable = 1;
    return key == 5 && slot == 0 ? AgentFake().weapon : 0;
}
bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    // Item 0 is refused first, because weapon is 0 until a test sets it and the comparison alone
    // would accept item 0.
    if (item == 0 || item != AgentFake().weapon) return false;
    // The one-byte model flags stay 0: the item flags word alone
    // carries the attack bit.
    *out = ItCliItemModel{1, 2, 0, 57400, AgentFake().weaponFlags};
    return true;
}

// Requests and the walk ----------------------------------------------------------------------

void CharCliSendRequest27(uint32_t kind, uint32_t agent) { Call("27", {kind, agent}); }
void CharCliSendCoreAction0(uint32_t agent, uint32_t flag) { Call("31", {agent, flag}); }
void CharCliSendInteract(uint32_t agent) { Call("44", {agent}); }
void CharCliSendCoreAction2(uint32_t agent, uint32_t flag) { Call("50", {agent, flag}); }
void CharCliSendCoreAction3(uint32_t agent, uint32_t flag) { Call("56", {agent, flag}); }
void CharCliSendCoreAction5(uint32_t agent, uint32_t flag) { Call("74", {agent, flag}); }
void GmWalkToPointNow(const GmWalkPoint* point)
{
    // The conversion drops fractions, so a walk to 50.9, 100.2 on plane 2 is recorded as "walk(50,
    // 100, 2)".
    Call("walk", {static_cast<uint32_t>(point->x), static_cast<uint32_t>(point->y), point->plane});
}

// The front end's controls as recording procedures ---------------------------------------------

uint32_t UiCtlProgressStatProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Control messages are recorded and end here with 0, with nothing written to out. Messages
    // outside the range, such as attaching, go to the base procedure.
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) {
        AgentFakeMsg m{FrGetChildId(record->frame), record->message, arg, {}};
        // Message 70 carries a pointer to text, so the words are copied now; the stored arg is
        // only good for comparison afterwards.
        if (record->message == 70) m.text = Copy(reinterpret_cast<const uint16_t*>(arg));
        AgentFake().bars.push_back(m);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiCtlDropMenuProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case UI_CTL_DROP_MSG_ADD:
    case UI_CTL_DROP_MSG_ADD_DISABLED: {
        const auto* entry = reinterpret_cast<const UiCtlMenuEntry*>(arg);
        // Both add messages share this path and differ only in the disabled mark. The fields are
        // copied out of the entry, which belongs to the sender.
        AgentFake().menu.push_back(AgentFakeEntry{entry->value, record->message == UI_CTL_DROP_MSG_ADD_DISABLED,
                                                  entry->fields.iconProc, Copy(entry->fields.caption)});
        return 0;
    }
    case UI_CTL_DROP_MSG_REFILL:
        // The count survives while the entries go, so menu holds what was added since the last
        // refill and refills tells how often that happened.
        ++AgentFake().refills;
        AgentFake().menu.clear();
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

// The spy ------------------------------------------------------------------------------------

std::vector<std::pair<uint32_t, uint32_t>>& AgentSpied()
{
    static std::vector<std::pair<uint32_t, uint32_t>> spied;
    return spied;
}

namespace {

uint32_t SpyProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Attaching and detaching are answered by the spy itself and are neither recorded nor passed
    // on.
    if (record->message == FR_MSG_ATTACH || record->message == FR_MSG_DETACH) return 0;
    if ((record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) || record->message == 0x7FFFFFFF) {
        // For these two messages the argument points to a word, and the word is recorded instead
        // of the address. A null pointer is recorded as 0.
        const bool pointer = record->message == 65 || record->message == 0x7FFFFFFF;
        const uint32_t value = pointer && arg != 0 ? *reinterpret_cast<const uint32_t*>(arg)
                                                                 : static_cast<uint32_t>(arg);
        AgentSpied().emplace_back(record->message, value);
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

void AgentSpyOn(HFrame frame)
{
    // The list is shared by all spied frames: spying on a second frame drops what the first one
    // recorded, and from then on both write to it.
    AgentSpied().clear();
    FrAddProc(frame, SpyProc, 0);
}

// Fades are recorded: {child id, flags, start, end, duration}; the frame
// takes the end opacity at once.
std::vector<AgentFakeFade>& AgentFades()
{
    static std::vector<AgentFakeFade> fades;
    return fades;
}

void FrFadeAlpha(HFrame frame, uint32_t flags, float start, float end, float duration)
{
    // The start, flags and duration affect only this record. Since the frame jumps to the end
    // opacity, a test can check it without stepping through time.
    AgentFades().push_back(AgentFakeFade{FrGetChildId(frame), flags, start, end, duration});
    FrSetAlpha(frame, end);
}
