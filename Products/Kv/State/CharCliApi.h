// CharCliApi: the character client's queries that the interface calls. Each
// reads the calling thread's character context; lookups of absent keys answer
// their neutral value (null, 0, -1 for id iterators, 877 for a quest's map).
#pragma once

#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/Text/TextApi.h"

#include <cstdint>

// A name as stored: a plain text or an encoded one (exactly one is set).
struct CharCliName {
    const char16_t* plain = nullptr;
    EncodedText encoded = nullptr;
};

// Agents, names and appearance.
uint32_t CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* cursor, uint32_t* composite);
uint32_t CharCliGetAgentAppearance(uint32_t agent);
uint32_t CharCliGetAgentValue(uint32_t agent);
uint32_t CharCliGetAgentValueA(uint32_t agent, uint32_t k);
uint32_t CharCliGetAgentValueB(uint32_t agent, uint32_t k);
uint32_t CharCliGetAgentLevel(uint32_t agent);
uint32_t CharCliGetAgentEquipment(uint32_t agent, uint32_t k);
uint32_t CharCliGetAgentBundleItem(uint32_t agent);
// The eight words of a name record: an NPC definition's values, or a
// player's record words; null for an id in neither range.
const uint32_t* CharCliGetNameRecord(uint32_t nameId);
const uint32_t* CharCliGetAgentNameRecord(uint32_t agent);
const uint32_t* CharCliGetAgentBaseNameRecord(uint32_t agent);
// The display name: the own name, the agent entry's name, the NPC's name or
// the player's display name; string 3 for an agent nobody knows.
CharCliName CharCliGetAgentName(uint32_t agent);
// 1 when agent is a valid target of a skill of target type t (0-16, 18, 19).
uint32_t CharCliIsValidSkillTarget(uint32_t t, uint32_t agent);

// Players.
uint32_t CharCliGetPlayerAgentId();
uint32_t CharCliGetPlayerAgent(uint32_t n);
const uint32_t* CharCliGetPlayerRecord(uint32_t n);
const char16_t* CharCliGetPlayerName2(uint32_t n);
const char16_t* CharCliGetPlayerAltName(uint32_t n);
uint32_t CharCliGetPlayerTitle(uint32_t n);
const char16_t* CharCliGetOwnName();
uint32_t CharCliIsOwnPlayerFlag11();

// Quests. The quest table's entry of id, or null.
ChCliQuest* ChCliQuestFind(ChCliContext* context, uint32_t id);
uint32_t CharCliNextQuest(uint32_t* cursor);
struct CharCliQuestInfo {
    const char16_t* name;
    const char16_t* description;
    uint32_t flags;
};
void CharCliGetQuest(uint32_t quest, CharCliQuestInfo* out);
uint32_t CharCliGetActiveQuest(uint32_t* quest, ChCliPlace* marker, uint32_t* map);
uint32_t CharCliNextQuestLogEntry(uint32_t* cursor);

// Markers, location tags and positions.
uint32_t CharCliNextMarker(uint32_t* cursor, ChCliMarker* out);
uint32_t CharCliGetMarkerEntry(uint32_t n, ChCliMarker* out);
uint32_t CharCliGetMapTagState(uint32_t bit);
uint32_t CharCliGetMapTagState2(uint32_t bit);
void CharCliGetMarkedPosition(ChCliPlace* out);
uint32_t CharCliIsOwnMovementLocked();

// Minions and lists.
uint32_t CharCliNextHenchmanId(uint32_t* cursor);
uint32_t CharCliIsMinion(uint32_t agent);
uint32_t CharCliFindPairValue(uint32_t agent);

// Titles.
uint32_t CharCliNextTitle(uint32_t* cursor);
uint32_t CharCliIsTitleHeld(uint32_t n);
EncodedText CharCliFormatTitleRank(uint32_t mode, uint32_t rank);

// Totals and own-character state.
uint32_t CharCliGetCharTotal(uint32_t k);
uint32_t CharCliGetSkillPrice(uint32_t k);
uint32_t CharCliGetFactionState();
uint32_t CharCliGetVisibilityFlags();
uint32_t CharCliIsVisibilityFlag(uint32_t k);
uint32_t CharCliGetCommandAgent();

// The relation and the player name of a context (the exported
// CharCliGetAgentRelation and CharCliGetPlayerName call these).
uint32_t ChCliRelationOf(ChCliContext* context, uint32_t agent);
EncodedText ChCliPlayerNameOf(ChCliContext* context, uint32_t n);

// The own party's member tests of the party client (placeholders until it
// is built): the player by number, any other agent by agent id.
uint32_t PyCliFindPartyPlayer(uint32_t player);
uint32_t PyCliFindPartyMember(uint32_t agent);
