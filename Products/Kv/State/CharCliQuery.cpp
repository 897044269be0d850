// The character client's queries: they read the calling thread's character
// context and hand back values, pointers into it or copies. Lookups of keys
// the server never sent answer neutral values; arguments only the interface
// passes are asserted.
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/StateError.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstHero.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kUnknownNameString = 3;
constexpr uint32_t kNoQuestMap = 877;
// Compared with the code AgGetAllegiance returns: an agent with this allegiance gets relation 2
// when it differs from the context's own value.
constexpr uint32_t kAllegianceAnimal = 0x616E696D;  // 'anim'
// Highest player number accepted before a lookup that goes through ChCliPlayerGrow, which these
// callers run without a size test of their own.
constexpr uint32_t kMaxPlayer = 0x0FFFFFFF;

ChCliContext* Ctx()
{
    return ChCliGetContext();
}

// Resolves an agent to its character object, or null. The agent layer's data pointer is untyped,
// so the cast is valid only after the type has matched CHCLI_AGENT_TYPE; agents of other types
// answer null like unknown ones.
CChCliChar* CharOf(uint32_t agent)
{
    uint32_t type = 0;
    void* data = nullptr;
    if (agent == 0 || AgGetAgentInfo(agent, &type, &data) == 0 || type != CHCLI_AGENT_TYPE)
        return nullptr;
    return static_cast<CChCliChar*>(data);
}

// Reads the entry without growing the table, so an agent number at or past its end answers null
// and the callers fall back to their neutral value.
ChCliAgentChar* AgentEntry(ChCliContext* context, uint32_t agent)
{
    return context != nullptr && agent < context->agentChars.size() ? &context->agentChars[agent] : nullptr;
}

// Maps a name id to its NPC definition. The range test comes before the subtraction, which is
// unsigned and would wrap for an id below CHCLI_NAME_NPC.
const ChCliNpcDef* NpcOf(ChCliContext* context, uint32_t nameId)
{
    if (context == nullptr || !ChCliIsNpcName(nameId))
        return nullptr;
    const uint32_t n = nameId - CHCLI_NAME_NPC;
    return n < context->npcDefs.size() ? &context->npcDefs[n] : nullptr;
}

ChCliPlayer* PlayerOf(ChCliContext* context, uint32_t nameId)
{
    if (context == nullptr || !ChCliIsPlayerName(nameId))
        return nullptr;
    const uint32_t n = nameId - CHCLI_NAME_PLAYER;
    return n < context->players.size() ? &context->players[n] : nullptr;
}

// A non-zero altNameId takes precedence over nameId. Callers that need the base identity read
// nameId directly instead.
uint32_t EffectiveNameId(const CChCliChar* object)
{
    return object->altNameId != 0 ? object->altNameId : object->nameId;
}

// Both kinds of record are handed out as plain words and share a layout as far as this code reads
// them: word 4 holds the flags and word 7 the fallback level. The player's words start at its
// member zero.
const uint32_t* NameRecord(ChCliContext* context, uint32_t nameId)
{
    if (const ChCliNpcDef* const npc = NpcOf(context, nameId))
        return npc->values;
    if (ChCliPlayer* const player = PlayerOf(context, nameId))
        return player->zero;
    return nullptr;
}

// The flags of a name record: an NPC definition's fifth value, a player's
// flag word.
uint32_t NameFlags(ChCliContext* context, uint32_t nameId)
{
    // An id that resolves to no record yields 0, so each flag then reads as clear; tests that
    // require a clear flag therefore pass for it.
    const uint32_t* const record = NameRecord(context, nameId);
    return record != nullptr ? record[4] : 0;
}

// Bit sets are packed 32 to a word: bit 37 is bit 5 of word 1. A bit beyond the stored words reads
// as clear, so a short or empty set needs no special handling.
bool BitIn(const std::vector<uint32_t>& set, uint32_t bit)
{
    const size_t word = bit / 32;
    return word < set.size() && ((set[word] >> (bit % 32)) & 1) != 0;
}

// Of the relations 0 to 6, only 0 (unknown) and 3 are refused; 1, 2, 4, 5 and 6 count as friendly.
bool Friendly(uint32_t relation)
{
    return relation != 0 && relation != 3;
}

} // namespace

// Agents, names and appearance -------------------------------------------------

uint32_t CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* cursor, uint32_t* composite)
{
    ChCliContext* const context = Ctx();
    const CChCliChar* const object = CharOf(agent);
    // Unlike most agent queries here, this one requires a character object; an agent without one
    // is an assertion, not a neutral answer.
    ED_ASSERT(object != nullptr && cursor != nullptr && composite != nullptr);
    const ChCliNpcDef* const npc = NpcOf(context, EffectiveNameId(object));
    if (npc == nullptr)
        return 0;
    // The cursor holds the next index to look at, so the caller starts it at 0 and passes it back
    // unchanged until 0 is returned.
    while (*cursor < npc->composites.size()) {
        const uint32_t index = (*cursor)++;
        // A set bit in value13 hides the composite of that index: with value13 = 2 and three
        // composites, the calls yield entries 0 and 2. Indexes wrap at 32, so entry 32 shares bit
        // 0 with entry 0.
        if (((object->value13 >> (index % 32)) & 1) == 0) {
            *composite = npc->composites[index];
            return 1;
        }
    }
    return 0;
}

uint32_t CharCliGetAgentAppearance(uint32_t agent)
{
    ChCliContext* const context = Ctx();
    const CChCliChar* const object = CharOf(agent);
    if (object == nullptr)
        return 0;
    const ChCliNpcDef* const npc = NpcOf(context, EffectiveNameId(object));
    if (npc == nullptr)
        return 0;
    const ChCliAgentChar* const entry = AgentEntry(context, agent);
    // The override counts only when its top byte is non-zero: 0x01000000 replaces the definition's
    // value, 0x00123456 does not. It is reached only for an agent whose effective name is a known
    // NPC, so a player's character answers 0 either way.
    if (entry != nullptr && (entry->appearanceOverride >> 24) != 0)
        return entry->appearanceOverride;
    return npc->values[2];
}

uint32_t CharCliGetAgentValue(uint32_t agent)
{
    const ChCliAgentChar* const entry = AgentEntry(Ctx(), agent);
    return entry != nullptr ? entry->value : 0;
}

uint32_t CharCliGetAgentValueA(uint32_t agent, uint32_t k)
{
    ED_ASSERT(k < 5);
    const ChCliAgentChar* const entry = AgentEntry(Ctx(), agent);
    return entry != nullptr ? entry->groupA[k] : 0;
}

uint32_t CharCliGetAgentValueB(uint32_t agent, uint32_t k)
{
    ED_ASSERT(k < 5);
    const ChCliAgentChar* const entry = AgentEntry(Ctx(), agent);
    return entry != nullptr ? entry->groupB[k] : 0;
}

uint32_t CharCliGetAgentLevel(uint32_t agent)
{
    const ChCliAgentChar* const entry = AgentEntry(Ctx(), agent);
    // Level 0 in the agent entry means unset, so the level then comes from the effective name's
    // record, and is 0 when there is no record either.
    if (entry != nullptr && entry->level != 0)
        return entry->level;
    const uint32_t* const record = CharCliGetAgentNameRecord(agent);
    return record != nullptr ? record[7] : 0;
}

uint32_t CharCliGetAgentEquipment(uint32_t agent, uint32_t k)
{
    // Translates the interface's order into the stored slot order: k = 3 reads slot 4, k = 4 slot
    // 6 and k = 5 slot 3. Each stored slot appears exactly once.
    static constexpr uint32_t kSlot[CHCLI_EQUIPMENT_SLOTS] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
    ED_ASSERT(k < CHCLI_EQUIPMENT_SLOTS);
    const CChCliChar* const object = CharOf(agent);
    return object != nullptr ? object->equipment[kSlot[k]] : 0;
}

uint32_t CharCliGetHeldItem(uint32_t agent, uint32_t hand)
{
    // The hands are equipment slots 0 (main hand) and 1 (off hand), which
    // messages 97-99 fill.
    ED_ASSERT(hand < 2);
    const CChCliChar* const object = CharOf(agent);
    // The range is tested again here so that the array index stays in bounds even if the assertion
    // does not end the call.
    return object != nullptr && hand < 2 ? object->equipment[hand] : 0;
}

uint32_t CharCliGetAgentBundleItem(uint32_t agent)
{
    const CChCliChar* const object = CharOf(agent);
    // A bundle occupies the main-hand slot, so slot0Type decides whether equipment[0] is a bundle
    // or an ordinary held item, which answers 0 here.
    return object != nullptr && object->slot0Type == CHCLI_ITEM_TYPE_BUNDLE ? object->equipment[0] : 0;
}

uint32_t CharCliIsListedAgent(uint32_t agent)
{
    return CharOf(agent) != nullptr ? 1 : 0;
}

const uint32_t* CharCliGetNameRecord(uint32_t nameId)
{
    return NameRecord(Ctx(), nameId);
}

const uint32_t* CharCliGetAgentNameRecord(uint32_t agent)
{
    const CChCliChar* const object = CharOf(agent);
    return object != nullptr ? NameRecord(Ctx(), EffectiveNameId(object)) : nullptr;
}

// Uses nameId even while an altNameId is set, so the result can differ from
// CharCliGetAgentNameRecord for the same agent.
const uint32_t* CharCliGetAgentBaseNameRecord(uint32_t agent)
{
    const CChCliChar* const object = CharOf(agent);
    return object != nullptr ? NameRecord(Ctx(), object->nameId) : nullptr;
}

// Tries the sources from most to least specific and stops at the first usable one. Plain results
// point into the context's own strings, so they last only as long as those strings stay unchanged.
CharCliName CharCliGetAgentName(uint32_t agent)
{
    ChCliContext* const context = Ctx();
    CharCliName name;
    // Without a context both members stay null, so a caller has to allow for a name with neither
    // form set.
    if (context == nullptr)
        return name;
    // CharCliGetPlayerAgentId answers 0 while the own player is unknown; without the test for 0,
    // agent 0 would match it and receive the own name.
    if (agent != 0 && agent == CharCliGetPlayerAgentId() && !context->ownName.empty()) {
        name.plain = context->ownName.c_str();
        return name;
    }
    if (const ChCliAgentChar* const entry = AgentEntry(context, agent); entry != nullptr && !entry->name.empty()) {
        name.plain = entry->name.c_str();
        return name;
    }
    // The hero number is checked against the constant table's size before it is used as an index;
    // a number beyond it falls through to the later sources.
    if (const ChCliActiveHero* const hero = ChCliHeroFind(context, agent); hero != nullptr && hero->hero < CONST_HERO_COUNT) {
        name.encoded = TextEncodeId(ConstGetHero(hero->hero)->text[0]);
        return name;
    }
    const CChCliChar* const object = CharOf(agent);
    const uint32_t nameId = object != nullptr ? EffectiveNameId(object) : 0;
    // A known NPC definition ends the search even when its name is empty, unlike the own name, the
    // agent entry and the player, which are passed over when empty.
    if (const ChCliNpcDef* const npc = NpcOf(context, nameId)) {
        name.plain = npc->name.c_str();
        return name;
    }
    if (const ChCliPlayer* const player = PlayerOf(context, nameId); player != nullptr && !player->displayName.empty()) {
        name.encoded = player->displayName.data();
        return name;
    }
    // An agent the agent layer does not know, or one whose name id the
    // server left outside both ranges: the neutral "unknown" text.
    if (object != nullptr)
        LogMsg(LOG_LEVEL_ERROR, "CharCliGetAgentName: agent %u has no usable name id 0x%08x", agent, nameId);
    name.encoded = TextEncodeId(kUnknownNameString);
    return name;
}

// Derives the relation in two stages: a foreign allegiance gives 2, 3 or 6, while the own
// allegiance is refined through the name record's flags into 1, 4, 5 or 6.
uint32_t ChCliRelationOf(ChCliContext* context, uint32_t agent)
{
    // The upper bound must be tested before ChCliAgentCharGrow, so that an arbitrary id cannot
    // enlarge the table.
    if (context == nullptr || agent == 0 || agent >= STATE_CAP_AGENT_ID)
        return 0;
    ChCliAgentCharGrow(context, agent);
    const uint32_t allegiance = AgGetAllegiance(agent);
    // value230 is the allegiance that counts as the own side. Among differing ones, animals give
    // 2, a none code gives 6, and the remaining ones give 3, the relation skill targeting treats
    // as not friendly.
    if (allegiance != context->value230) {
        if (allegiance == kAllegianceAnimal)
            return 2;
        return ConstIsNoneCode(allegiance) ? 6 : 3;
    }
    const CChCliChar* const object = CharOf(agent);
    // Works from the base nameId, so an alternate name does not change the relation. An own-side
    // agent without a character object counts as 1, like a player.
    if (object == nullptr || ChCliIsPlayerName(object->nameId))
        return 1;
    // The order of the tests sets the precedence when several flags are set: 0x310 gives 1, 0x300
    // gives 6, 0x100 alone gives 5, and none of them gives 4.
    const uint32_t flags = NameFlags(context, object->nameId);
    if ((flags & 0x30) != 0)
        return 1;
    if ((flags & 0x200) != 0)
        return 6;
    return (flags & 0x100) != 0 ? 5 : 4;
}

uint32_t CharCliIsValidSkillTarget(uint32_t t, uint32_t agent)
{
    // Types 8 and 10 pass this check but reach the default case and accept no target; only 17 and
    // numbers above 19 are assertions.
    ED_ASSERT(t <= 19 && t != 17);
    ChCliContext* const context = Ctx();
    const CChCliChar* const object = CharOf(agent);
    if (context == nullptr || object == nullptr || context->ownChar == nullptr)
        return 0;
    const bool down = (object->statusFlags & CHCLI_STATUS_CANNOT_ACT) != 0;
    const bool standing = !down;
    const bool self = object == context->ownChar;
    // The player test uses the base name, whereas the flags below follow the effective one, so an
    // alternate name can change the flags but not whether the target counts as a player.
    const bool player = ChCliIsPlayerName(object->nameId);
    const uint32_t flags = NameFlags(context, EffectiveNameId(object));
    // Kept as a lambda so that the relation, whose lookup may grow the agent table, is worked out
    // only for the target types that ask for it.
    const auto friendly = [&] { return Friendly(CharCliGetAgentRelation(agent)); };
    switch (t) {
    case 0: return standing && self;
    case 1: return standing;
    case 2: return standing && !self;
    case 3: return standing && friendly();
    case 4: return standing && !self && friendly();
    case 5:
    case 16: return standing && CharCliGetAgentRelation(agent) == 3;
    // Accepts a party member who is down, other than oneself. Players are looked up by player
    // number, recovered from the base name id, and other agents by agent id.
    case 6:
        if (!down || self)
            return 0;
        return player ? PyCliFindPartyPlayer(object->nameId - CHCLI_NAME_PLAYER) != 0
                      : PyCliFindPartyMember(agent) != 0;
    // The pet record is read only if CharCliGetPet succeeds, and the pet's owner must be the agent
    // the client controls.
    case 7: {
        ChCliPetEntry pet{};
        return standing && CharCliGetPet(agent, &pet) != 0 && pet.owner == ChCliOwnAgent(context);
    }
    case 9: return standing && (flags & 0x200) != 0;
    // Needs a target that is down, with status bit 4 clear and name flag 8 set. Relation plays no
    // part, so either side's agents qualify.
    case 11: return down && (object->statusFlags & 4) == 0 && (flags & 8) != 0;
    case 12: return standing && player;
    case 13: return standing && player && !self;
    case 14: return standing && friendly() && (flags & 0x100) == 0;
    case 15: return down && !self && friendly();
    // Types 18 and 19 both refuse name flag 0x4000; 18 additionally demands a friendly relation,
    // while 19 takes any standing character.
    case 18: return standing && friendly() && (flags & 0x4000) == 0;
    case 19: return standing && (flags & 0x4000) == 0;
    default: return 0;  // 8 and 10: never
    }
}

// Players ----------------------------------------------------------------------

uint32_t CharCliGetPlayerAgentId()
{
    const ChCliContext* const context = Ctx();
    // Player number 0 stands for no own player, and the number can be set before the array reaches
    // it, hence both tests.
    if (context == nullptr || context->ownPlayer == 0 || context->ownPlayer >= context->players.size())
        return 0;
    return context->players[context->ownPlayer].agent;
}

uint32_t CharCliGetControlledAgentId()
{
    const ChCliContext* const context = Ctx();
    return context != nullptr ? ChCliOwnAgent(context) : 0;
}

uint32_t CharCliGetPlayerAgent(uint32_t n)
{
    ED_ASSERT(n <= kMaxPlayer);
    ChCliContext* const context = Ctx();
    // ChCliPlayerGrow supplies the entry for any accepted number, so its result is dereferenced
    // without a null test. The assertion above limits n first.
    return context != nullptr ? ChCliPlayerGrow(context, n)->agent : 0;
}

const uint32_t* CharCliGetPlayerRecord(uint32_t n)
{
    ED_ASSERT(n <= kMaxPlayer);
    ChCliContext* const context = Ctx();
    return context != nullptr ? ChCliPlayerGrow(context, n)->zero : nullptr;
}

EncodedText ChCliPlayerNameOf(ChCliContext* context, uint32_t n)
{
    if (context == nullptr)
        return nullptr;
    // ownPlayer is 0 while unknown, so n = 0 must not match it. The own name is plain text and is
    // wrapped as parameter 7 of string 2729 to give the encoded form the other players' names
    // already have.
    if (n != 0 && n == context->ownPlayer && !context->ownName.empty())
        return TextEncodeIdArgs(2729, 7, context->ownName.c_str(), 0);
    const ChCliPlayer* const player = ChCliKnownPlayer(context, n);
    return player != nullptr ? player->displayName.data() : nullptr;
}

const char16_t* CharCliGetPlayerName2(uint32_t n)
{
    const ChCliContext* const context = Ctx();
    return context != nullptr && n < context->players.size() ? context->players[n].name.c_str() : nullptr;
}

const char16_t* CharCliGetPlayerAltName(uint32_t n)
{
    return CharCliGetPlayerName2(n);
}

uint32_t CharCliGetPlayerTitle(uint32_t n)
{
    const ChCliContext* const context = Ctx();
    return context != nullptr && n < context->players.size() ? context->players[n].title : 0;
}

const char16_t* CharCliGetOwnName()
{
    const ChCliContext* const context = Ctx();
    return context != nullptr ? context->ownName.c_str() : u"";
}

uint32_t CharCliIsOwnPlayerFlag11()
{
    const ChCliContext* const context = Ctx();
    if (context == nullptr || context->ownPlayer == 0 || context->ownPlayer >= context->players.size())
        return 0;
    return (context->players[context->ownPlayer].flags >> 11) & 1;
}

// Quests -----------------------------------------------------------------------

uint32_t CharCliNextQuest(uint32_t* cursor)
{
    // The cursor is an index into the table, not a quest id: start it at 0, and do not expect a
    // complete walk if quests are added or removed in between.
    const ChCliContext* const context = Ctx();
    if (context == nullptr || *cursor >= context->quests.size())
        return 0xFFFFFFFFu;
    return context->quests[(*cursor)++].id;
}

ChCliQuest* ChCliQuestFind(ChCliContext* context, uint32_t id)
{
    // The binary search relies on the quests being kept in ascending id order; an insertion out of
    // order would make existing quests unfindable. The context is dereferenced untested, so
    // callers check it for null first.
    const auto it = std::lower_bound(context->quests.begin(), context->quests.end(), id,
                                     [](const ChCliQuest& q, uint32_t key) { return q.id < key; });
    return it != context->quests.end() && it->id == id ? &*it : nullptr;
}

void CharCliGetQuest(uint32_t quest, CharCliQuestInfo* out)
{
    ChCliContext* const context = Ctx();
    const ChCliQuest* const entry = context != nullptr ? ChCliQuestFind(context, quest) : nullptr;
    // The caller must pass a quest that is in the table. The returned texts point into the entry
    // and are not copies.
    ED_ASSERT(entry != nullptr);
    *out = CharCliQuestInfo{entry->name.c_str(), entry->description.c_str(), entry->flags};
}

uint32_t CharCliGetActiveQuest(uint32_t* quest, ChCliPlace* marker, uint32_t* map)
{
    ChCliContext* const context = Ctx();
    // An active quest id with no table entry is treated like no active quest: the outputs become
    // 0, an empty place and map 877. Each output pointer may be null if not wanted.
    const ChCliQuest* const entry = context != nullptr ? ChCliQuestFind(context, context->activeQuest) : nullptr;
    if (quest != nullptr)
        *quest = entry != nullptr ? entry->id : 0;
    if (marker != nullptr)
        *marker = entry != nullptr ? entry->marker : ChCliPlace{};
    if (map != nullptr)
        *map = entry != nullptr ? entry->map : kNoQuestMap;
    return entry != nullptr ? 1 : 0;
}

uint32_t CharCliNextQuestLogEntry(uint32_t* cursor)
{
    const ChCliContext* const context = Ctx();
    if (context == nullptr || *cursor >= context->objectiveLog.size())
        return 0xFFFFFFFFu;
    return context->objectiveLog[(*cursor)++].id;
}

// Markers, location tags and positions ------------------------------------------

uint32_t CharCliNextMarker(uint32_t* cursor, ChCliMarker* out)
{
    const ChCliContext* const context = Ctx();
    while (context != nullptr && *cursor < context->markers.size()) {
        // The cursor advances before the test, so empty slots (number 0) are skipped and not
        // visited again on the next call.
        const ChCliMarker& marker = context->markers[(*cursor)++];
        if (marker.number != 0) {
            *out = marker;
            return 1;
        }
    }
    return 0;
}

uint32_t CharCliGetMarkerEntry(uint32_t n, ChCliMarker* out)
{
    *out = ChCliMarker{};
    // The output is filled before any lookup, so a caller that ignores a 0 result still reads
    // defined values.
    out->position = ChCliPlace{0, 0, 0, 0};
    const ChCliContext* const context = Ctx();
    if (context == nullptr || n >= context->markers.size() || context->markers[n].number == 0)
        return 0;
    // A used slot holds the marker whose number equals its index. Since number 0 marks an empty
    // slot, entry 0 is never returned.
    ED_ASSERT(context->markers[n].number == n);
    *out = context->markers[n];
    return 1;
}

uint32_t CharCliGetMapTagState(uint32_t bit)
{
    const ChCliContext* const context = Ctx();
    if (context == nullptr)
        return 0;
    // Combines two sets into a state from 0 to 3, with set 2 as the high bit and set 3 as the low
    // one: a bit present only in set 2 gives 2, in both gives 3.
    return 2 * BitIn(context->locationTags[2], bit) + BitIn(context->locationTags[3], bit);
}

uint32_t CharCliGetMapTagState2(uint32_t bit)
{
    const ChCliContext* const context = Ctx();
    if (context == nullptr)
        return 0;
    // Same encoding as CharCliGetMapTagState, with set 0 as the high bit and set 1 as the low one.
    return 2 * BitIn(context->locationTags[0], bit) + BitIn(context->locationTags[1], bit);
}

void CharCliGetMarkedPosition(ChCliPlace* out)
{
    const ChCliContext* const context = Ctx();
    *out = context != nullptr ? context->markedPosition : ChCliPlace{};
}

uint32_t CharCliIsOwnMovementLocked()
{
    const ChCliContext* const context = Ctx();
    const auto* const own = context != nullptr ? static_cast<const CChCliChar*>(context->ownChar) : nullptr;
    // Returns the masked flag itself, not 1, so callers should test for non-zero.
    return own != nullptr ? own->objectFlags & CHCLI_OBJ_LOCKED : 0;
}

// Minions and lists ---------------------------------------------------------------

uint32_t CharCliNextHenchmanId(uint32_t* cursor)
{
    const ChCliContext* const context = Ctx();
    // The end is reported as 0 here, not as 0xFFFFFFFF like the quest and title iterators.
    if (context == nullptr || *cursor >= context->henchmen.size())
        return 0;
    return context->henchmen[(*cursor)++];
}

uint32_t CharCliIsMinion(uint32_t agent)
{
    ChCliContext* const context = Ctx();
    return context != nullptr && ChCliAgentFind(context->minions, agent) != nullptr ? 1 : 0;
}

uint32_t CharCliFindPairValue(uint32_t agent)
{
    const ChCliContext* const context = Ctx();
    if (context == nullptr)
        return 0;
    // Scans in stored order and takes the first entry of the agent; a stored value of 0 cannot be
    // told apart from a missing entry.
    for (const ChCliMinion& entry : context->keyValues)
        if (entry.agent == agent)
            return entry.value;
    return 0;
}

// Titles -------------------------------------------------------------------------

uint32_t CharCliNextTitle(uint32_t* cursor)
{
    const ChCliContext* const context = Ctx();
    while (context != nullptr && *cursor < context->titles.size()) {
        const uint32_t n = (*cursor)++;
        // The title number is its index in the table. Entries whose second value is 0 are not held
        // and are skipped.
        if (context->titles[n].values[1] != 0)
            return n;
    }
    return 0xFFFFFFFFu;
}

uint32_t CharCliIsTitleHeld(uint32_t n)
{
    const ChCliContext* const context = Ctx();
    // Hands back the stored second value, which may be other than 1; CharCliHasTitle reduces it to
    // true or false.
    return context != nullptr && n < context->titles.size() ? context->titles[n].values[1] : 0;
}

bool CharCliHasTitle(uint32_t n) { return CharCliIsTitleHeld(n) != 0; }

EncodedText CharCliFormatTitleRank(uint32_t mode, uint32_t rank)
{
    // Bit 0 of mode splits the rank into tens and units for string 33145: rank 12 passes 1 and 2,
    // rank 7 passes 0 and 7. Otherwise string 4 takes the whole rank. The arguments are pairs of
    // parameter number and value, closed by a 0.
    if ((mode & 1) != 0)
        return TextEncodeIdArgs(33145, 1, rank / 10, 2, rank % 10, 0);
    return TextEncodeIdArgs(4, 1, rank, 0);
}

// Totals and own-character state ----------------------------------------------------

uint32_t CharCliGetCharTotal(uint32_t k)
{
    ED_ASSERT(k < 15);
    const ChCliContext* const context = Ctx();
    return context != nullptr ? context->totals[k].shown : 0;
}

uint32_t CharCliGetSkillPrice(uint32_t k)
{
    // Price by step k: 50 at k = 0, 125 at k = 6 and 1000 at k = 20. Later steps stay at 1000, so
    // any k is accepted.
    static constexpr uint32_t kPrice[21] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                            300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
    return k < 21 ? kPrice[k] : 1000;
}

uint32_t CharCliGetFactionState()
{
    const ChCliContext* const context = Ctx();
    if (context == nullptr)
        return 0;
    const uint32_t one = context->totals[1].shown;
    const uint32_t three = context->totals[3].shown;
    // Compares totals 1 and 3: equal gives 4, a larger total 3 gives 1 (500 against 800), a larger
    // total 1 gives 0. The 0 is also the answer without a context, so the two cannot be told
    // apart.
    if (one == three)
        return 4;
    return three > one ? 1 : 0;
}

uint32_t CharCliGetVisibilityFlags()
{
    const ChCliContext* const context = Ctx();
    return context != nullptr ? context->visibility : 0;
}

uint32_t CharCliIsVisibilityFlag(uint32_t k)
{
    ED_ASSERT(k < 8);
    // Without a context the flags are 0, so each one reads as clear.
    return (CharCliGetVisibilityFlags() >> k) & 1;
}

uint32_t CharCliGetCommandAgent()
{
    const ChCliContext* const context = Ctx();
    return context != nullptr ? context->commandAgent : 0;
}
