// MsCliApi: the map and mission client (property slot 17): the map that the
// player is on and its state, travel between maps and the game-server
// connection, the reconnect record, the mission clock, objectives and status
// texts. The windows read it through these queries; server messages reach it
// through MsCli.h's handlers and the sessions' event-30 notifications through
// the handler that MsCliHookEvents registers. Main event context's thread.
#pragma once

#include <cstdint>
#include <vector>

struct Array;
struct CharSummaryFields;
struct MsnTeam;

// Map id meaning "no map".
constexpr uint32_t MSCLI_NO_MAP = 877;

// Queries of the map state -------------------------------------------------------
uint32_t MsCliGetMapId();
uint32_t MsCliGetPrevMapId();
int32_t MsCliGetDistrictRegion();
uint32_t MsCliGetDistrictLanguage();
uint32_t MsCliGetOwnPlayerNumber();
// Words 3, 1 and 4 of the current map's mission record (0 without a map).
uint32_t MsCliGetMapKind();
uint32_t MsCliGetMapWord1();
uint32_t MsCliGetMapFlags();
// The instance type of the current map (1: a combat instance).
uint32_t MsCliGetInstanceType();
bool MsCliIsMapClass5();
bool MsCliIsInGame();
bool MsCliIsMapFlag2();
bool MsCliIsMapFlag3();
bool MsCliIsFlag0();
bool MsCliIsObserving();
bool MsCliIsRegion5Or6();
bool MsCliChatFilterFlag();
// The travel type for a map (kind table; 17 when no row matches).
uint32_t MsCliGetTravelType(uint32_t mapId, uint32_t flag);
const char16_t* MsCliGetCharName();
void MsCliSetCharName(const char16_t* name);
const uint8_t* MsCliGetCharacterRecord();
void MsCliSetCharacterRecord(const uint8_t key[16]);
const char16_t* MsCliGetFrontEndText();
void MsCliSetFrontEndText(const char16_t* text);
uint32_t MsCliGetMapValue();
uint32_t MsCliGetMissionValue();
void MsCliGetGameServerAddress(uint8_t out[24]);
// The character summary record the character-model screens keep: written
// and read by the summary codec (CharSummary.h) unchanged.
void MsCliPackCharRecord(const CharSummaryFields* record, Array* out);
uint32_t MsCliUnpackCharRecord(uint32_t size, const void* bytes, CharSummaryFields* record, uint32_t* error);
// The mission-team table (instance type 1 only; else a caller error).
const MsnTeam* MsCliGetInstanceTable();
bool MsCliHasTeamKey(uint32_t key);
// The party id of the n-th mission team whose key is key (n = 0, 1, ...), 0
// after the last.
uint32_t MsCliFindInstanceEntry(uint32_t key, uint32_t n);
// Queries of the mission team whose index is the party id index (instance
// type 1 only; else a caller error). The name: text 8 with the player
// record's name, text 2656 with the team's name, or text 2654 with the guild
// record's name and tag; text 3 without such a team.
const uint16_t* MsCliGetInstanceEntryName(uint32_t index);
// The colour index (0 when absent).
uint32_t MsCliGetInstanceEntryValue(uint32_t index);
// The first and second value words of the player (flag 1) or guild (flag 2)
// record, else 0.
uint32_t MsCliGetInstanceEntryFlags(uint32_t index);
uint32_t MsCliGetInstanceEntryValue2(uint32_t index);
// The guild record's seven values when the team's flag 4 is set, else null.
const uint32_t* MsCliGetInstanceEntryExtra(uint32_t index);
// The team's kind, 7 when absent.
uint32_t MsCliGetInstanceEntryKind(uint32_t index);
// Appends the keys of every mission team to keys.
void MsCliListInstanceEntries(std::vector<uint32_t>* keys);
// The time left of a timed score record (0 for none).
uint32_t MsCliGetScoreRemaining(uint32_t slot);

// Requests ------------------------------------------------------------------------
// Languages 0-10; others are ignored. Sent only while in game.
void MsCliSetLanguage(uint32_t value);
void MsCliSetVoiceLanguage(uint32_t value);
// Request 132: the character-creation screen's name and 8-byte value.
void MsCliSendCreateCharacter(const char16_t* name, const uint8_t value[8]);

// Events of type 30 --------------------------------------------------------------
void MsCliHookEvents();
void MsCliUnhookEvents();

// Travel and connection ----------------------------------------------------------
void MsCliRequestPlay(uint32_t flag);
void MsCliRequestTravel(uint32_t travelType, const uint8_t key[16]);
void RedirectMission(uint32_t travelType, uint32_t mapId, int32_t region, uint32_t district, int32_t language);
void MsCliRepeatTravel();
bool MsCliIsTravelPending();
void MsCliLeaveGame();
void MsCliGiveUpRequests();
// 1 when a valid reconnect record was used to connect, else 0.
uint32_t MsCliReconnect();
void MsCliGetReconnectAddress(uint8_t out[24]);
bool MsCliIsReconnectFor(const uint8_t key[16]);
void MsCliDeleteReconnectRecord();

// Clock and objectives -----------------------------------------------------------
// 0 without a clock (out 0); else 1 with the time left (count-down) or elapsed.
uint32_t MsCliGetClockValue(uint32_t* out);
// The game view's time step gives its clock value (the step's raw seconds)
// to the map client, which keeps the last one.
void MsCliSetClock(float value);
float MsCliGetStepClock();

struct MsCliObjectiveInfo {
    uint32_t slot;
    const char16_t* text1;   // null for none
    const char16_t* text2;
    int32_t value;
    float rate;
    float fraction;
    uint32_t valueA;
    uint32_t valueB;
};
// 1 and the objective's fields; 0 and a zero-filled record for an empty slot.
uint32_t MsCliGetObjective(uint32_t slot, MsCliObjectiveInfo* out);
// Moves every objective's fraction by elapsed x rate, kept within 0..1.
void MsCliAdvanceObjectives(float elapsed);
