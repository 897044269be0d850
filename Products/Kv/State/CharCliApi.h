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
// The relation 1-6 of agent to the own character (0 while unknown): the
// allegiance category a new character avatar takes.
uint32_t CharCliGetAgentRelation(uint32_t agent);
// 1 when the character module lists agent (it has a character object).
uint32_t CharCliIsListedAgent(uint32_t agent);
// The item agent holds in hand 0 (main hand) or 1 (off hand): its
// equipment slot of that number; 0 = none or an agent without a character
// object. Another hand is an assertion.
uint32_t CharCliGetHeldItem(uint32_t agent, uint32_t hand);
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
// The agent of the character the client controls: the character the server
// marked as the own one (the preview character during character creation);
// 0 without one.
uint32_t CharCliGetControlledAgentId();
uint32_t CharCliGetPlayerAgent(uint32_t n);
const uint32_t* CharCliGetPlayerRecord(uint32_t n);
const char16_t* CharCliGetPlayerName2(uint32_t n);
const char16_t* CharCliGetPlayerAltName(uint32_t n);
uint32_t CharCliGetPlayerTitle(uint32_t n);
const char16_t* CharCliGetOwnName();
uint32_t CharCliIsOwnPlayerFlag11();
// The linked-player record of the player that player n links to (n must be
// in the array); null when that player is beyond it.
const ChCliLinkRecord* CharCliGetPlayerLinkData(uint32_t n);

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
// Whether the character holds title n: the server reported it with a
// non-zero second value. A number beyond the table (also one from a server
// message) answers false.
bool CharCliHasTitle(uint32_t n);
EncodedText CharCliFormatTitleRank(uint32_t mode, uint32_t rank);

// Totals and own-character state.
uint32_t CharCliGetCharTotal(uint32_t k);
uint32_t CharCliGetSkillPrice(uint32_t k);
uint32_t CharCliGetFactionState();
uint32_t CharCliGetVisibilityFlags();
uint32_t CharCliIsVisibilityFlag(uint32_t k);
uint32_t CharCliGetCommandAgent();

// Quest details (0 while unknown) and objective-log entries; the quest or
// entry must be in its table.
struct CharCliQuestDetails {
    const char16_t* text1;
    const char16_t* text2;
    const char16_t* third;
    uint32_t value;
};
uint32_t CharCliGetQuestDetails(uint32_t quest, CharCliQuestDetails* out);
void CharCliGetQuestLogEntry(uint32_t id, const char16_t** text, uint32_t* flags);

// The map mask, the completed quests and location-tag sets A-F (Bits: A,
// Bits4: B, Bits2: C, Bits3: D, Bits5: E, Bits6: F).
void CharCliGetMapMaskInfo(uint32_t* words, uint32_t* width, uint32_t* height);
const uint32_t* CharCliGetMapMask();
const std::vector<uint32_t>* CharCliGetCompletedQuests();
const std::vector<uint32_t>* CharCliGetMapTagBits();
const std::vector<uint32_t>* CharCliGetMapTagBits2();
const std::vector<uint32_t>* CharCliGetMapTagBits3();
const std::vector<uint32_t>* CharCliGetMapTagBits4();
const std::vector<uint32_t>* CharCliGetMapTagBits5();
const std::vector<uint32_t>* CharCliGetMapTagBits6();
// The open-map bit set the world map reads (one bit per mission id): the
// location-tag set F.
const std::vector<uint32_t>* CharCliGetOpenMapBits();

// Own-character state, lists, titles and single values.
void CharCliGetOwnDirection(float* out);
uint32_t CharCliOwnHasRecentFollow();
// The camera tells whether it faded the player's own avatar out (1) or not
// (0); the flag is kept until the next call or a context reset.
void CharCliSetPlayerHidden(uint32_t hidden);
uint32_t CharCliIsPlayerHidden();
const ChCliNpcDef* CharCliGetMinionNpcDef(uint32_t agent);
uint32_t CharCliNextDamageMonitorEntry(uint32_t* cursor, const char16_t** text, uint32_t* value);
const ChCliTitle* CharCliGetTitle(uint32_t n);
const char16_t* CharCliGetTitleText1(uint32_t n);
const char16_t* CharCliGetTitleText2(uint32_t n);
const ChCliTitleTrack* CharCliGetTitleTrack(uint32_t n);
// How many title tracks the table holds (a track number from the server is
// checked against it before CharCliGetTitleTrack).
uint32_t CharCliGetTitleTrackCount();
// Track n's name; with rank, string 10 (style set) or 11 (style clear) with
// string 33146 appended: the name as its parameter 10 and the rank text
// (CharCliFormatTitleRank) as parameter 11. An unset name is empty (with
// rank: string 3); a stored name that is not a valid text is logged and
// string 3 stands in for it.
EncodedText CharCliGetTitleName(uint32_t n, uint32_t withRank, uint32_t style);
// The character info record (message 37), or null before it.
const ChCliCharInfo* CharCliGetCharInfo();
uint32_t CharCliGetFactionValue1();
uint32_t CharCliGetFactionValue2();
uint32_t CharCliGetFactionValue3();
uint32_t CharCliGetFactionValue4();
uint32_t CharCliGetGameValue();
uint32_t CharCliGetFormationValue();
// The formation value of message 100 as the party panel reads it: non-zero
// while the party mode toggles are unlocked for the character.
uint32_t CharCliIsModeUnlocked();
uint32_t CharCliGetEffectValue1();
uint32_t CharCliGetEffectValue2();
void CharCliGetLevelXpRange(uint32_t xp, uint32_t* start, uint32_t* next);
uint32_t CharCliPackCharField(uint32_t value, uint32_t field);
uint32_t CharCliUnpackCharField(uint32_t word, uint32_t field);

// Forwarders into the stores (agent 0 of the skill queries: the own bar,
// while effect flag bit 1 is set).
const ChCliAttribRecord* CharCliGetAttribute(uint32_t agent, uint32_t attribute);
int32_t CharCliGetAttributePoints(uint32_t agent);
uint32_t CharCliGetAttributeValue2(uint32_t agent);
const ChCliAttribRecord* CharCliNextAttribute(uint32_t agent, uint32_t* cursor);
const ChCliBuffSource* CharCliNextBuffSource(uint32_t agent, uint32_t* cursor);
const ChCliBuffTarget* CharCliNextBuffTarget(uint32_t agent, uint32_t* cursor);
void CharCliGetSkillBarSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy);
// 1 when the skill-bar table holds a bar of agent.
uint32_t CharCliHasSkillBar(uint32_t agent);
// The 1-based place of agent's bar in the skill-bar table (ascending by
// agent id); 0 when the table holds none.
uint32_t CharCliGetSkillBarPlace(uint32_t agent);
uint32_t CharCliGetSkillShownCharge(uint32_t agent, uint32_t slot);
uint32_t CharCliIsSkillDisabled(uint32_t agent, uint32_t slot);
uint32_t CharCliIsSkillWaiting(uint32_t agent, uint32_t slot);
uint32_t CharCliIsSkillActive(uint32_t agent, uint32_t slot);
uint32_t CharCliGetSkillRechargeLeft(uint32_t agent, uint32_t slot);
uint32_t CharCliIsSkillKnown(uint32_t skill);
uint32_t CharCliNextKnownSkill(uint32_t* cursor, uint32_t* skill, uint32_t* count);
uint32_t CharCliGetPrimaryProfession(uint32_t agent);
uint32_t CharCliGetSecondaryProfession(uint32_t agent);
uint32_t CharCliGetProfessionBits(uint32_t agent);
uint32_t CharCliGetMorale(uint32_t agent);
uint32_t CharCliGetScore(uint32_t* cursor);
void CharCliGetScoreColumn(uint32_t series, uint32_t column, std::vector<uint32_t>* out);
void CharCliRecomputeObserver();

// The relation and the player name of a context (the exported
// CharCliGetAgentRelation and CharCliGetPlayerName call these).
uint32_t ChCliRelationOf(ChCliContext* context, uint32_t agent);
EncodedText ChCliPlayerNameOf(ChCliContext* context, uint32_t n);

// The own party's member tests of the party client (PyCliMember.cpp): the
// player by number, any other agent by agent id.
uint32_t PyCliFindPartyPlayer(uint32_t player);
uint32_t PyCliFindPartyMember(uint32_t agent);
