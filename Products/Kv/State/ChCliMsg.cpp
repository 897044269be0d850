// The character client's messages about players, NPC definitions, character
// agents, minions, henchmen and the map entry. Every index the server names
// is checked against its table's cap, every entry a message needs is looked
// up first: a message that fails a check is reported (StateProtocolError)
// and changes nothing.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Base/rtl/File.h"
#include "Base/rtl/FileIdCheck.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Model/ModelPreload.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstCostume.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/TextApi.h"

#include <algorithm>
#include <bit>

namespace {

constexpr const char* kModule = "ChCli";
// The display name of a player: this string with the name as literal 7.
constexpr uint32_t kPlayerNameString = 2729;
// The preference block the server keeps for the character (message 169).
constexpr uint32_t kServerBlockMax = 256;
// Message 75 hands over at most this many composite ids.
constexpr uint32_t kCompositeMax = 8;

// The context of the message being handled; null (reported) in a context
// without the character client.
bool CheckPlayer(uint32_t code, uint32_t n)
{
    if (n < STATE_CAP_PLAYER)
        return true;
    StateProtocolError(kModule, code, "player number beyond the table");
    return false;
}

bool CheckNpc(uint32_t code, uint32_t n)
{
    if (n < STATE_CAP_TABLE)
        return true;
    StateProtocolError(kModule, code, "NPC number beyond the table");
    return false;
}

bool CheckAgent(uint32_t code, uint32_t agent)
{
    if (agent < STATE_CAP_AGENT_ID)
        return true;
    StateProtocolError(kModule, code, "agent id beyond the table");
    return false;
}

// Sets the player's name and its display name.
void SetPlayerName(ChCliPlayer* player, const char16_t* name)
{
    player->name = ChCliOrEmpty(name);
    const EncodedText display = TextEncodeIdArgs(kPlayerNameString, 7, player->name.c_str(), 0);
    player->displayName.assign(display, display + TextLength(display) + 1);
}

template <typename T, typename Key>
typename std::vector<T>::iterator FindSorted(std::vector<T>& list, Key key, uint32_t (*keyOf)(const T&))
{
    return std::lower_bound(list.begin(), list.end(), key,
                            [keyOf](const T& entry, Key k) { return keyOf(entry) < k; });
}

uint32_t MinionKey(const ChCliMinion& m) { return m.agent; }
uint32_t WordKey(const uint32_t& w) { return w; }

// In a combat instance, calls change(party, agent) for every mission team
// whose key is owner.
void ForOwnerTeams(uint32_t owner, uint32_t agent, void (*change)(uint32_t party, uint32_t agent))
{
    if (MsCliGetInstanceType() != 1)
        return;
    for (uint32_t n = 0;; ++n) {
        const uint32_t party = MsCliFindInstanceEntry(owner, n);
        if (party == 0)
            break;
        change(party, agent);
    }
}

// Message 50's removal of an agent's character data, also used by 78.
void RemoveAgent(ChCliContext* context, uint32_t agent)
{
    const auto minion = FindSorted(context->minions, agent, MinionKey);
    if (minion != context->minions.end() && minion->agent == agent) {
        const uint32_t owner = minion->owner;
        context->minions.erase(minion);
        ForOwnerTeams(owner, agent, PyCliRemoveMinion);
    }
    AvResetPlayerRecord(agent);
    if (agent < context->agentChars.size())
        context->agentChars[agent] = ChCliAgentChar{};
    const auto henchman = FindSorted(context->henchmen, agent, WordKey);
    if (henchman != context->henchmen.end() && *henchman == agent) {
        context->henchmen.erase(henchman);
        const StateMsgAgent record{agent};
        StateMsgSend<UI_MSG_HENCHMAN_REMOVED>(record);
    }
}

} // namespace

// Message 50 (character): Word.
void ChCliMsg50(uint32_t agent)
{
    ChCliContext* const context = ChCliContextOf(50);
    if (context == nullptr || !CheckAgent(50, agent))
        return;
    RemoveAgent(context, agent);
}

// Message 74 (character): Int(4) x6, Int(1) x2, String(8).
void ChCliMsg74(uint32_t n, const uint32_t* values, const char16_t* name)
{
    ChCliContext* const context = ChCliContextOf(74);
    if (context == nullptr || !CheckNpc(74, n))
        return;
    if (n >= context->npcDefs.size())
        context->npcDefs.resize(static_cast<size_t>(n) + 1);
    ChCliNpcDef& def = context->npcDefs[n];
    std::copy(values, values + 8, def.values);
    def.values[6] = 0;
    // The model and skin files are named by their ids: an id no file can
    // have is dropped (the NPC is then made without it).
    for (uint32_t k : {0u, 1u}) {
        if (def.values[k] != 0 && !FileIdIsNameable(def.values[k])) {
            StateProtocolError(kModule, 74, "a model or skin file id no file can have; dropped");
            def.values[k] = 0;
        }
    }
    def.name = ChCliOrEmpty(name);
    def.composites.clear();
}

// Message 75 (character): Int(4), Count(8,shift2), Array.
void ChCliMsg75(uint32_t n, const uint32_t* ids)
{
    ChCliContext* const context = ChCliContextOf(75);
    if (context == nullptr || !CheckNpc(75, n))
        return;
    if (n >= context->npcDefs.size())
        context->npcDefs.resize(static_cast<size_t>(n) + 1);
    // The ids come zero-filled beyond the received ones; an id no file can
    // have is left out.
    uint32_t count = 0;
    while (count < kCompositeMax && ids[count] != 0)
        ++count;
    std::vector<uint32_t>& composites = context->npcDefs[n].composites;
    composites.clear();
    for (uint32_t k = 0; k < count; ++k) {
        if (FileIdIsNameable(ids[k]))
            composites.push_back(ids[k]);
        else
            StateProtocolError(kModule, 75, "a composite file id no file can have; left out");
    }
}

// Message 76 (character): Int(4), String(32).
void ChCliMsg76(uint32_t n, const char16_t* name)
{
    ChCliContext* const context = ChCliContextOf(76);
    if (context == nullptr || !CheckPlayer(76, n))
        return;
    ChCliPlayer* const player = ChCliPlayerGrow(context, n);
    const uint32_t link = player->link;
    const uint32_t title = player->title;
    *player = ChCliPlayer{};
    player->link = link;
    player->title = title;
    SetPlayerName(player, name);
}

// Message 77 (character): Int(4), Word, Int(4), Int(1), Int(4) x2, String(32).
void ChCliMsg77(uint32_t n, uint32_t agent, const uint32_t* words, const char16_t* name)
{
    ChCliContext* const context = ChCliContextOf(77);
    if (context == nullptr || !CheckPlayer(77, n))
        return;
    ChCliPlayer* const player = ChCliPlayerGrow(context, n);
    player->agent = agent;
    player->zero[0] = player->zero[1] = player->zero[2] = 0;
    player->appearance = words[3];
    player->flags = words[4] | 8;
    player->field3 = words[5];
    player->byteValue = words[6];
    player->zero7 = 0;
    SetPlayerName(player, name);
    if (agent != 0)
        AvCharCommand77(agent, player->field3, player->byteValue);
}

// Message 78 (character): Int(4).
void ChCliMsg78(uint32_t n)
{
    ChCliContext* const context = ChCliContextOf(78);
    if (context == nullptr || !CheckPlayer(78, n))
        return;
    const uint32_t agent = ChCliPlayerGrow(context, n)->agent;
    if (agent != 0 && agent < STATE_CAP_AGENT_ID)
        RemoveAgent(context, agent);
    // Removing the agent may have grown nothing, but look the entry up again.
    ChCliPlayer& player = context->players[n];
    // The player leaves the list of the player it was linked to; the players
    // still linked to it stay listed, so its list keeps matching their links.
    if (player.link != 0 && player.link < context->players.size())
        ChCliLinkRemove(&context->players[player.link].linked, n);
    ChCliPlayer reset;
    reset.name = std::move(player.name);
    reset.displayName = std::move(player.displayName);
    reset.linked = std::move(player.linked);
    player = std::move(reset);
}

// Message 101 (character): Word.
void ChCliMsg101(uint32_t agent)
{
    ChCliContext* const context = ChCliContextOf(101);
    if (context == nullptr || !CheckAgent(101, agent))
        return;
    const auto at = FindSorted(context->henchmen, agent, WordKey);
    if (at != context->henchmen.end() && *at == agent)
        return;
    context->henchmen.insert(at, agent);
    const StateMsgAgent record{agent};
    StateMsgSend<UI_MSG_HENCHMAN_ADDED>(record);
}

// Message 142 (character): Word, Int(4).
void ChCliMsg142(uint32_t agent, uint32_t value)
{
    ChCliContext* const context = ChCliContextOf(142);
    if (context == nullptr || !CheckAgent(142, agent))
        return;
    ChCliAgentCharGrow(context, agent)->appearanceOverride = value;
}

// Message 143 (character): Word, String(32).
void ChCliMsg143(uint32_t agent, const char16_t* name)
{
    ChCliContext* const context = ChCliContextOf(143);
    if (context == nullptr || !CheckAgent(143, agent))
        return;
    ChCliAgentChar* const entry = ChCliAgentCharGrow(context, agent);
    const char16_t* const text = ChCliOrEmpty(name);
    if (!entry->name.empty() && entry->name == text)
        return;
    entry->name = text;
    const auto minion = FindSorted(context->minions, agent, MinionKey);
    if (minion != context->minions.end() && minion->agent == agent) {
        const StateMsgAgentName record{agent, entry->name.c_str()};
        StateMsgSend<UI_MSG_MINION_NAME>(record);
    }
}

// Message 158 (character): Word, Int(4) x2.
void ChCliMsg158(uint32_t agent, uint32_t owner, uint32_t value)
{
    ChCliContext* const context = ChCliContextOf(158);
    if (context == nullptr || !CheckAgent(158, agent))
        return;
    const auto at = FindSorted(context->minions, agent, MinionKey);
    if (at != context->minions.end() && at->agent == agent)
        return;
    context->minions.insert(at, ChCliMinion{agent, owner, value});
    ForOwnerTeams(owner, agent, PyCliAddMinion);
}

// Message 159 (character): no field.
void ChCliMsg159()
{
    ChCliContext* const context = ChCliContextOf(159);
    if (context == nullptr)
        return;
    ChCliContextMapReset(context);
}

// Message 163 (character): String(32).
void ChCliMsg163(const char16_t* name)
{
    ChCliContext* const context = ChCliContextOf(163);
    if (context == nullptr)
        return;
    context->ownName = ChCliOrEmpty(name);
}

// Message 232 (character): Int(2), Int(4).
void ChCliMsg232(uint32_t n, uint32_t title)
{
    ChCliContext* const context = ChCliContextOf(232);
    if (context == nullptr || !CheckPlayer(232, n))
        return;
    ChCliPlayerGrow(context, n)->title = title;
    const StateMsgPlayerTitle record{n, title};
    StateMsgSend<UI_MSG_PLAYER_TITLE>(record);
}

namespace {

// Avatar part of each equipment slot.
constexpr uint32_t kSlotPart[CHCLI_EQUIPMENT_SLOTS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

bool IsBundle(uint32_t item)
{
    ItCliItemModel model{};
    return item != 0 && ItCliGetItemModel(item, &model) && model.type == CHCLI_ITEM_TYPE_BUNDLE;
}

// Aura id that means none.
constexpr uint32_t kNoAura = 44;

// The aura an item carries in slot 7 (a costume set's) or slot 8 (a
// costume's), found by the item's model id in column 0; kNoAura when none.
uint32_t ItemAura(uint32_t slot, uint32_t item)
{
    ItCliItemModel model{};
    if (item == 0 || !ItCliGetItemModel(item, &model) || model.model == 0)
        return kNoAura;
    uint32_t aura = kNoAura;
    if (slot == 7) {
        if (const uint32_t set = ConstGetCostumeSetValue(model.model, 0))
            aura = ConstCostumeSetAura(set);
    } else {
        if (const uint32_t costume = ConstGetCostumeValue(model.model, 0))
            aura = ConstCostumeAura(costume);
    }
    return aura < CONST_AURA_COUNT ? aura : kNoAura;
}

// Slots 7 and 8: the old item's aura leaves the avatar, the new item's aura
// model is preloaded and its aura added.
void UpdateAura(uint32_t agent, uint32_t slot, uint32_t old, uint32_t item)
{
    const uint32_t oldAura = ItemAura(slot, old);
    if (oldAura != kNoAura)
        AvSetCharAura(agent, oldAura, 0);
    const uint32_t aura = ItemAura(slot, item);
    if (aura == kNoAura)
        return;
    if (const uint32_t file = ConstGetAura(aura)->file) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(file, name);
        ModelPreload(name);
    }
    AvSetCharAura(agent, aura, 1);
}

// One slot update of messages 97-99 (the object exists, slot below 9).
void UpdateSlot(CChCliChar* object, uint32_t slot, uint32_t item)
{
    const uint32_t agent = object->agent;
    const uint32_t old = object->equipment[slot];
    ChCliCharSetEquipment(object, slot, item);
    if (slot == 0 && item != old) {
        if (IsBundle(item)) {
            const StateMsgAgentItem record{agent, item};
            StateMsgSend<UI_MSG_BUNDLE_EQUIPPED>(record);
        } else if (IsBundle(old)) {
            const StateMsgAgent record{agent};
            StateMsgSend<UI_MSG_BUNDLE_REMOVED>(record);
        }
    }
    if (slot == 7 || slot == 8)
        UpdateAura(agent, slot, old, item);
    if (item != 0)
        AvEquipCharPart(agent, kSlotPart[slot], item);
    else
        AvUnequipCharPart(agent, kSlotPart[slot]);
}

// The object of an equipment message's agent; null (reported) when none.
CChCliChar* EquipmentObject(uint32_t code, uint32_t agent)
{
    ChCliContext* const context = ChCliContextOf(code);
    if (context == nullptr)
        return nullptr;
    CChCliChar* const object = ChCliCharFind(context, agent);
    if (object == nullptr)
        StateProtocolError(kModule, code, "equipment for an agent without a character object");
    return object;
}

} // namespace

// Message 97 (character): Word, Int(4) x2.
void ChCliMsg97(uint32_t agent, const uint32_t* items)
{
    if (CChCliChar* const object = EquipmentObject(97, agent))
        for (uint32_t slot = 0; slot < 2; ++slot)
            UpdateSlot(object, slot, items[slot]);
}

// Message 98 (character): Word, Int(4) x9.
void ChCliMsg98(uint32_t agent, const uint32_t* items)
{
    if (CChCliChar* const object = EquipmentObject(98, agent))
        for (uint32_t slot = 0; slot < CHCLI_EQUIPMENT_SLOTS; ++slot)
            UpdateSlot(object, slot, items[slot]);
}

// Message 99 (character): Word, Int(4) x2.
void ChCliMsg99(uint32_t agent, uint32_t slot, uint32_t item)
{
    if (slot >= CHCLI_EQUIPMENT_SLOTS) {
        StateProtocolError(kModule, 99, "equipment slot beyond 8");
        return;
    }
    if (CChCliChar* const object = EquipmentObject(99, agent))
        UpdateSlot(object, slot, item);
}

uint32_t ChCliOwnAgent(const ChCliContext* context)
{
    const CChCliChar* const own = static_cast<const CChCliChar*>(context->ownChar);
    return own != nullptr ? own->agent : 0;
}

// Message 60 (character): Word, Int(1).
void ChCliMsg60(uint32_t agent, uint32_t value)
{
    if (ChCliContextOf(60) != nullptr)
        AvCharCommand60(agent, value);
}

// Message 80 (character): Word x2, Int(4).
void ChCliMsg80(uint32_t agent, uint32_t other, uint32_t value)
{
    ChCliContext* const context = ChCliContextOf(80);
    if (context != nullptr && agent != 0 && agent == ChCliOwnAgent(context))
        AvCharCommand80(other, value);
}

// Message 178 (character): Word.
void ChCliMsg178(uint32_t agent)
{
    ChCliContext* const context = ChCliContextOf(178);
    if (context == nullptr || agent == 0)
        return;
    AvCharCommand178(agent);
    // The interface reads the agent from the record {agent}, as it does when
    // an avatar is made (AV_MSG_CHAR_CREATED, the same id).
    if (agent == ChCliOwnAgent(context))
        StateMsgSend<UI_MSG_OWN_AGENT_COMMAND>({agent});
}

// Linked players -----------------------------------------------------------------

void ChCliLinkAdd(ChCliLinkRecord* record, uint32_t player)
{
    record->players.push_back(player);
}

void ChCliLinkRemove(ChCliLinkRecord* record, uint32_t player)
{
    const auto at = std::find(record->players.begin(), record->players.end(), player);
    if (at != record->players.end())
        record->players.erase(at);
}

void ChCliLinkSetValue(uint32_t n, uint32_t value)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr || n >= STATE_CAP_PLAYER)
        return;
    ChCliLinkRecord& record = ChCliPlayerGrow(context, n)->linked;
    record.player = n;
    record.value = value;
    // A copy: an observer may not change the list, but the broadcast must
    // not depend on that.
    const std::vector<uint32_t> linked = record.players;
    for (uint32_t player : linked)
        StateMsgSend<UI_MSG_PLAYER_LINK>(player);
}

// Message 164 (character): Int(2), Int(1).
void ChCliMsg164(uint32_t n, uint32_t value)
{
    if (ChCliContextOf(164) != nullptr && CheckPlayer(164, n))
        ChCliLinkSetValue(n, value);
}

// Message 165 (character): Int(2) x2.
void ChCliMsg165(uint32_t a, uint32_t b)
{
    ChCliContext* const context = ChCliContextOf(165);
    if (context == nullptr || !CheckPlayer(165, a) || !CheckPlayer(165, b))
        return;
    // Grow to both numbers first: growing moves the entries.
    ChCliPlayerGrow(context, std::max(a, b));
    ChCliPlayer& player = context->players[a];
    const uint32_t old = player.link;
    if (old == b)
        return;
    if (old != 0 && old < context->players.size())
        ChCliLinkRemove(&context->players[old].linked, a);
    player.link = b;
    // Link 0 is no player: nobody keeps a list of the unlinked (it would
    // only grow, as a removal from it never happens).
    if (b != 0)
        ChCliLinkAdd(&context->players[b].linked, a);
    StateMsgSend<UI_MSG_PLAYER_LINK>(a);
}

// Messages passed to a sub-store or another module ------------------------------

// Message 41 (character): Int(2), Word.
void ChCliMsg41(uint32_t player, uint32_t agent)
{
    if (ChCliContextOf(41) != nullptr)
        PyCliSetPlayerMark(player, agent);
}

// Message 42 (character): Word, Int(4) x2.
void ChCliMsg42(uint32_t agent, uint32_t a, uint32_t b)
{
    if (ChCliContextOf(42) == nullptr)
        return;
    if (AvGetCharAvatar(agent) == nullptr) {
        StateProtocolError(kModule, 42, "avatar command for an agent without a character avatar");
        return;
    }
    AvCharCommand42(agent, a, b);
}

// Message 86 (character): Word, Int(4).
void ChCliMsg86(uint32_t agent, uint32_t mode)
{
    if (ChCliContextOf(86) == nullptr)
        return;
    HeroSetAiMode(agent, mode);
    PetSetAiMode(agent, mode);
}

// Message 87 (character): Word x2.
void ChCliMsg87(uint32_t agent, uint32_t target)
{
    if (ChCliContextOf(87) == nullptr)
        return;
    HeroSetTarget(agent, target);
    PetSetTarget(agent, target);
}

ChCliAgentPools* ChCliPoolsGrow(ChCliContext* context, uint32_t agent)
{
    const size_t old = context->pools.size();
    if (agent >= old) {
        context->pools.resize(static_cast<size_t>(agent) + 1);
        for (size_t i = old; i < context->pools.size(); ++i)
            ChCliPoolsInit(&context->pools[i]);
    }
    return &context->pools[agent];
}

namespace {

// The pool record of a pool message's agent; null (reported) for agent 0,
// which the avatar layer refuses, or an agent beyond the table.
ChCliAgentPools* PoolsOf(uint32_t code, uint32_t agent)
{
    ChCliContext* const context = ChCliContextOf(code);
    if (context == nullptr || !CheckAgent(code, agent))
        return nullptr;
    if (agent == 0) {
        StateProtocolError(kModule, code, "pool message for agent 0");
        return nullptr;
    }
    return ChCliPoolsGrow(context, agent);
}

// Messages 228 and 229: the status flag word of the agent's pools, of its
// avatar and of its character object.
void SetStatus(uint32_t code, uint32_t agent, uint32_t flags, void (*avatar)(uint32_t, uint32_t))
{
    ChCliAgentPools* const record = PoolsOf(code, agent);
    if (record == nullptr)
        return;
    ChCliPoolsSetStatus(record, flags);
    avatar(agent, flags);
    if (CChCliChar* const object = ChCliCharFind(ChCliGetContext(), agent))
        ChCliCharSetStatusFlags(object, flags, AgGetServerTime());
}

} // namespace

// Message 145 (character): Word, Int(4) x2.
void ChCliMsg145(uint32_t agent, uint32_t a, uint32_t b)
{
    ChCliAgentPools* const record = PoolsOf(145, agent);
    if (record == nullptr)
        return;
    // The two fields are the fractions' float bits.
    const float fraction = std::bit_cast<float>(a);
    const float rate = std::bit_cast<float>(b);
    ChCliPoolsSetSecond(record, fraction, rate);
    AvSetPoolBar(agent, 0, fraction, rate);
}

// Message 228 (character): Word, Int(4).
void ChCliMsg228(uint32_t agent, uint32_t flags)
{
    SetStatus(228, agent, flags, AvCharCommand228);
}

// Message 229 (character): Word, Int(4).
void ChCliMsg229(uint32_t agent, uint32_t flags)
{
    SetStatus(229, agent, flags, AvCharCommand229);
}

// Message 160 (character): Word, Int(1).
void ChCliMsg160(uint32_t agent, uint32_t select)
{
    if (ChCliContextOf(160) == nullptr)
        return;
    ChCliObserveAgent(agent);
    if (select != 0)
        AvSelectObserved(agent);
}

// Message 161 (character): Int(4), Int(1).
void ChCliMsg161(uint32_t marker, uint32_t)
{
    if (ChCliContextOf(161) == nullptr)
        return;
    ChCliObserveMarker(marker);
    AvSelectObserved(0);
}

// Message 162 (character): Word, Int(4).
void ChCliMsg162(uint32_t agent, uint32_t n)
{
    ChCliContext* const context = ChCliContextOf(162);
    if (context == nullptr || !CheckNpc(162, n))
        return;
    uint32_t type = 0;
    void* data = nullptr;
    CChCliChar* const object = ChCliCharFind(context, agent);
    if (AgGetAgentInfo(agent, &type, &data) == 0 || type != 1 || object == nullptr) {
        StateProtocolError(kModule, 162, "NPC name for an agent that is not a character");
        return;
    }
    if (AvGetCharAvatar(agent) == nullptr) {
        StateProtocolError(kModule, 162, "NPC name for an agent without a character avatar");
        return;
    }
    object->altNameId = n != 0 ? 0x20000000u + n : 0;
    if (n != 0)
        AvSetCharNpcName(agent, object->altNameId);
    else
        AvClearCharNpcName(agent);
}

// Message 171 (character): Word, Int(1) x3.
void ChCliMsg171(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flag)
{
    if (ChCliContextOf(171) == nullptr)
        return;
    if (agent >= STATE_CAP_AGENT_ID) {
        StateProtocolError("ChCli", 171, "agent id beyond the table");
        return;
    }
    ChCliProfessionSet(agent, primary, secondary, flag != 0 ? 1 : 0);
    ChCliAttribRefresh(agent);
}

// Message 199 (character): Count(128,shift2), Array.
void ChCliMsg199(uint32_t, const uint32_t*)
{
    // Accepted: nothing the client keeps changes.
}

// Message 202 (character): Int(2) x2, Int(4).
void ChCliMsg202(uint32_t skill, uint32_t oldSkill, uint32_t copy)
{
    if (ChCliContextOf(202) == nullptr)
        return;
    if (ChCliKnownSkillsReplace(skill, oldSkill, copy) != 0)
        StateMsgSend<UI_MSG_SKILL_REPLACED>(skill);
}

// Message 216 (character): Word, Int(2), Int(4).
void ChCliMsg216(uint32_t agent, uint32_t skill, uint32_t copy)
{
    ChCliContext* const context = ChCliContextOf(216);
    // The own bar's waiting keys are added by the skill-use request itself.
    if (context == nullptr || (agent != 0 && agent == ChCliOwnAgent(context)))
        return;
    ChCliSkillWaitAdd(agent, skill, copy);
}

// Message 236 (character): Word.
void ChCliMsg236(uint32_t agent)
{
    ChCliContext* const context = ChCliContextOf(236);
    if (context == nullptr)
        return;
    ChCliAttribForgetAgent(agent);
    ChCliBuffForgetAgent(agent);
    HeroRemoveAgent(agent);
    ChCliPetEntry pet{};
    if (CharCliGetPet(agent, &pet) != 0)
        PetRemove(agent);
    ChCliProfessionRemove(agent);
    ChCliSkillBarRemove(agent);
    std::vector<ChCliMinion>& list = context->keyValues;
    const auto entry = std::find_if(list.begin(), list.end(), [agent](const ChCliMinion& e) { return e.agent == agent; });
    if (entry != list.end()) {
        *entry = list.back();
        list.pop_back();
    }
}

// Message 169 (character): Count(256), Array.
void ChCliMsg169(uint32_t count, const uint8_t* bytes)
{
    if (ChCliContextOf(169) == nullptr)
        return;
    if (count > kServerBlockMax) {
        StateProtocolError(kModule, 169, "preference block beyond 256 bytes");
        return;
    }
    // An empty block hands over no data: the store refuses data without a count.
    PrefLoadCharacterRecord(count, count != 0 ? bytes : nullptr);
}
