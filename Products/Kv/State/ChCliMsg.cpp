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

#include "Engine/Agent/AgAvatar.h"
#include "Products/Kv/Text/TextApi.h"

#include <algorithm>

namespace {

constexpr const char* kModule = "ChCli";
// The display name of a player: this string with the name as literal 7.
constexpr uint32_t kPlayerNameString = 2729;
// Message 75 hands over at most this many composite ids.
constexpr uint32_t kCompositeMax = 8;

// The context of the message being handled; null (reported) in a context
// without the character client.
ChCliContext* Context(uint32_t code)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        StateProtocolError(kModule, code, "no character context");
    return context;
}

bool CheckPlayer(uint32_t code, uint32_t n)
{
    if (n < STATE_CAP_PLAYER)
        return true;
    StateProtocolError(kModule, code, "player number beyond the table");
    return false;
}

bool CheckAgent(uint32_t code, uint32_t agent)
{
    if (agent < STATE_CAP_AGENT_ID)
        return true;
    StateProtocolError(kModule, code, "agent id beyond the table");
    return false;
}

const char16_t* OrEmpty(const char16_t* text)
{
    return text != nullptr ? text : u"";
}

// Sets the player's name and its display name.
void SetPlayerName(ChCliPlayer* player, const char16_t* name)
{
    player->name = OrEmpty(name);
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
        StateMsgBroadcast(UI_MSG_HENCHMAN_REMOVED, &record);
    }
}

} // namespace

void ChCliMsg50(uint32_t agent)
{
    ChCliContext* const context = Context(50);
    if (context == nullptr || !CheckAgent(50, agent))
        return;
    RemoveAgent(context, agent);
}

void ChCliMsg74(uint32_t n, const uint32_t* values, const char16_t* name)
{
    ChCliContext* const context = Context(74);
    if (context == nullptr)
        return;
    if (n >= STATE_CAP_TABLE) {
        StateProtocolError(kModule, 74, "NPC number beyond the table");
        return;
    }
    if (n >= context->npcDefs.size())
        context->npcDefs.resize(static_cast<size_t>(n) + 1);
    ChCliNpcDef& def = context->npcDefs[n];
    std::copy(values, values + 8, def.values);
    def.values[6] = 0;
    def.name = OrEmpty(name);
    def.composites.clear();
}

void ChCliMsg75(uint32_t n, const uint32_t* ids)
{
    ChCliContext* const context = Context(75);
    if (context == nullptr)
        return;
    if (n >= STATE_CAP_TABLE) {
        StateProtocolError(kModule, 75, "NPC number beyond the table");
        return;
    }
    if (n >= context->npcDefs.size())
        context->npcDefs.resize(static_cast<size_t>(n) + 1);
    // The ids come zero-filled beyond the received ones.
    uint32_t count = 0;
    while (count < kCompositeMax && ids[count] != 0)
        ++count;
    context->npcDefs[n].composites.assign(ids, ids + count);
}

void ChCliMsg76(uint32_t n, const char16_t* name)
{
    ChCliContext* const context = Context(76);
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

void ChCliMsg77(uint32_t n, uint32_t agent, const uint32_t* words, const char16_t* name)
{
    ChCliContext* const context = Context(77);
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

void ChCliMsg78(uint32_t n)
{
    ChCliContext* const context = Context(78);
    if (context == nullptr || !CheckPlayer(78, n))
        return;
    const uint32_t agent = ChCliPlayerGrow(context, n)->agent;
    if (agent != 0 && agent < STATE_CAP_AGENT_ID)
        RemoveAgent(context, agent);
    // Removing the agent may have grown nothing, but look the entry up again.
    ChCliPlayer& player = context->players[n];
    ChCliPlayer reset;
    reset.name = std::move(player.name);
    reset.displayName = std::move(player.displayName);
    player = std::move(reset);
}

void ChCliMsg101(uint32_t agent)
{
    ChCliContext* const context = Context(101);
    if (context == nullptr || !CheckAgent(101, agent))
        return;
    const auto at = FindSorted(context->henchmen, agent, WordKey);
    if (at != context->henchmen.end() && *at == agent)
        return;
    context->henchmen.insert(at, agent);
    const StateMsgAgent record{agent};
    StateMsgBroadcast(UI_MSG_HENCHMAN_ADDED, &record);
}

void ChCliMsg142(uint32_t agent, uint32_t value)
{
    ChCliContext* const context = Context(142);
    if (context == nullptr || !CheckAgent(142, agent))
        return;
    ChCliAgentCharGrow(context, agent)->appearanceOverride = value;
}

void ChCliMsg143(uint32_t agent, const char16_t* name)
{
    ChCliContext* const context = Context(143);
    if (context == nullptr || !CheckAgent(143, agent))
        return;
    ChCliAgentChar* const entry = ChCliAgentCharGrow(context, agent);
    const char16_t* const text = OrEmpty(name);
    if (!entry->name.empty() && entry->name == text)
        return;
    entry->name = text;
    const auto minion = FindSorted(context->minions, agent, MinionKey);
    if (minion != context->minions.end() && minion->agent == agent) {
        const StateMsgAgentName record{agent, entry->name.c_str()};
        StateMsgBroadcast(UI_MSG_MINION_NAME, &record);
    }
}

void ChCliMsg158(uint32_t agent, uint32_t owner, uint32_t value)
{
    ChCliContext* const context = Context(158);
    if (context == nullptr || !CheckAgent(158, agent))
        return;
    const auto at = FindSorted(context->minions, agent, MinionKey);
    if (at != context->minions.end() && at->agent == agent)
        return;
    context->minions.insert(at, ChCliMinion{agent, owner, value});
    ForOwnerTeams(owner, agent, PyCliAddMinion);
}

void ChCliMsg159()
{
    ChCliContext* const context = Context(159);
    if (context == nullptr)
        return;
    ChCliContextMapReset(context);
}

void ChCliMsg163(const char16_t* name)
{
    ChCliContext* const context = Context(163);
    if (context == nullptr)
        return;
    context->ownName = OrEmpty(name);
}

void ChCliMsg232(uint32_t n, uint32_t title)
{
    ChCliContext* const context = Context(232);
    if (context == nullptr || !CheckPlayer(232, n))
        return;
    ChCliPlayerGrow(context, n)->title = title;
    const StateMsgPlayerTitle record{n, title};
    StateMsgBroadcast(UI_MSG_PLAYER_TITLE, &record);
}

namespace {

// Avatar part of each equipment slot.
constexpr uint32_t kSlotPart[CHCLI_EQUIPMENT_SLOTS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

bool IsBundle(uint32_t item)
{
    ItCliItemModel model{};
    return item != 0 && ItCliGetItemModel(item, &model) && model.type == CHCLI_ITEM_TYPE_BUNDLE;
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
            StateMsgBroadcast(UI_MSG_BUNDLE_EQUIPPED, &record);
        } else if (IsBundle(old)) {
            const StateMsgAgent record{agent};
            StateMsgBroadcast(UI_MSG_BUNDLE_REMOVED, &record);
        }
    }
    if (item != 0)
        AvEquipCharPart(agent, kSlotPart[slot], item);
    else
        AvUnequipCharPart(agent, kSlotPart[slot]);
}

// The object of an equipment message's agent; null (reported) when none.
CChCliChar* EquipmentObject(uint32_t code, uint32_t agent)
{
    ChCliContext* const context = Context(code);
    if (context == nullptr)
        return nullptr;
    CChCliChar* const object = ChCliCharFind(context, agent);
    if (object == nullptr)
        StateProtocolError(kModule, code, "equipment for an agent without a character object");
    return object;
}

} // namespace

void ChCliMsg97(uint32_t agent, const uint32_t* items)
{
    if (CChCliChar* const object = EquipmentObject(97, agent))
        for (uint32_t slot = 0; slot < 2; ++slot)
            UpdateSlot(object, slot, items[slot]);
}

void ChCliMsg98(uint32_t agent, const uint32_t* items)
{
    if (CChCliChar* const object = EquipmentObject(98, agent))
        for (uint32_t slot = 0; slot < CHCLI_EQUIPMENT_SLOTS; ++slot)
            UpdateSlot(object, slot, items[slot]);
}

void ChCliMsg99(uint32_t agent, uint32_t slot, uint32_t item)
{
    if (slot >= CHCLI_EQUIPMENT_SLOTS) {
        StateProtocolError(kModule, 99, "equipment slot beyond 8");
        return;
    }
    if (CChCliChar* const object = EquipmentObject(99, agent))
        UpdateSlot(object, slot, item);
}

namespace {

// The own player's agent: the own character object's, 0 while there is none.
uint32_t OwnAgent(const ChCliContext* context)
{
    const CChCliChar* const own = static_cast<const CChCliChar*>(context->ownChar);
    return own != nullptr ? own->agent : 0;
}

} // namespace

void ChCliMsg60(uint32_t agent, uint32_t value)
{
    if (Context(60) != nullptr)
        AvCharCommand60(agent, value);
}

void ChCliMsg80(uint32_t agent, uint32_t other, uint32_t value)
{
    ChCliContext* const context = Context(80);
    if (context != nullptr && agent != 0 && agent == OwnAgent(context))
        AvCharCommand80(other, value);
}

void ChCliMsg178(uint32_t agent)
{
    ChCliContext* const context = Context(178);
    if (context == nullptr || agent == 0)
        return;
    AvCharCommand178(agent);
    if (agent == OwnAgent(context))
        StateMsgBroadcastValue(UI_MSG_OWN_AGENT_COMMAND, agent);
}
