// MsCliInt: the map and mission client's context (slot 17) and the calls
// between its units.
#pragma once

#include "Base/rtl/IdCache.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliFeat.h"
#include "Products/Kv/State/MsCliMan.h"
#include "Products/Kv/State/MsCliObserve.h"
#include "Products/Kv/State/MsCliTourn.h"
#include "Products/Kv/Text/MsnScore.h"
#include "Products/Kv/Text/MsnTeam.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Game flags (bits of MsCliContext::gameFlags).
enum : uint32_t {
    MSCLI_GF_SERVER = 1u << 0,        // message 379
    MSCLI_GF_CONN_GIVEN_UP = 1u << 1,
    MSCLI_GF_TRAVEL_GIVEN_UP = 1u << 2,
    MSCLI_GF_RECONNECT_TIMER = 1u << 3,
    MSCLI_GF_PENDING_TRANSFER = 1u << 4,
    MSCLI_GF_CONNECTING = 1u << 5,
    MSCLI_GF_CONN_ANSWERED = 1u << 6,
    MSCLI_GF_MAP_INFO = 1u << 7,
    MSCLI_GF_TRAVELLING = 1u << 9,
};

// Map flags (bits of MsCliContext::mapFlags).
enum : uint32_t {
    MSCLI_MF_SERVER0 = 1u << 0,
    MSCLI_MF_IN_GAME = 1u << 1,
    MSCLI_MF_SERVER2 = 1u << 2,
    MSCLI_MF_SERVER3 = 1u << 3,
    MSCLI_MF_OBSERVING = 1u << 4,
};

// A game-server connection request's values (also a pending transfer).
struct MsCliConnRecord {
    uint32_t key;
    uint32_t mapId;
    uint32_t mapKindFlag;
    uint8_t address[24];
    uint32_t value;
    uint32_t guildValue;
    uint32_t playFlag;
};

struct MsCliTravelRequest {
    uint32_t kind;          // 0 none, 1 play, 2 travel with a key, 3 redirect
    uint32_t travelType;
    uint32_t mapId;
    uint8_t key[16];
    int32_t region;
    uint32_t district;
    int32_t language;
    uint32_t playFlag;
};

struct MsCliClock {
    uint32_t limit;
    uint32_t time;          // start time while running, else the elapsed time
    uint32_t flags;         // bits 0, 1 from the server; bit 2 running
    std::u16string text;
};
constexpr uint32_t MSCLI_CLOCK_RUNNING = 1u << 2;

struct MsCliObjective {
    int32_t value;
    uint32_t valueA;
    uint32_t valueB;
    std::u16string text1;
    std::u16string text2;
    bool hasText1;
    bool hasText2;
    uint32_t slot;
    float rate;
    float fraction;
};
constexpr uint32_t MSCLI_OBJECTIVE_SLOTS = 32;
// The largest text that messages 416 may assemble.
constexpr uint32_t MSCLI_ACCUMULATOR_MAX = 8192;

struct MsCliContext {
    MsCliTournStore tourn;
    uint8_t charKey[16] {};
    char16_t charName[20] {};
    std::unique_ptr<MsCliClock> clock;
    uint32_t missionValue = 0;
    uint32_t gameFlags = 0;
    MsCliConnRecord conn {};
    MsCliConnRecord pending {};
    MsCliTravelRequest travel {};
    int32_t region = -1;
    uint32_t language = 18;
    uint32_t mapId = MSCLI_NO_MAP;
    uint32_t prevMapId = MSCLI_NO_MAP;
    uint32_t instanceType = 2;
    uint32_t prevInstanceType = 2;
    uint32_t lastMatchRequest = 0;
    std::u16string accumulator;
    uint32_t mapFlags = 0;
    uint32_t ownPlayer = 0;
    // Objectives by slot (null: none) and in the order they were added.
    std::vector<std::unique_ptr<MsCliObjective>> objectiveSlots;
    std::vector<MsCliObjective*> objectives;
    MsnScore scores {};
    IdCache skillIds;
    uint32_t mapValue = 0;
    MsnTeam teams;
    char16_t frontEndText[64] {};
    // Sub-stores: observed matches, feat boards, download manifests.
    MsCliObserveStore observed;
    MsCliFeatStore feats;
    MsCliManState man;
};

// The current property context's map and mission context, or null.
MsCliContext* MsCliCtx();
// The map state's reset (creation, and the end of a game).
void MsCliResetMapState(MsCliContext* ctx);
// Empties the sub-stores: tournaments, feat boards, observed matches and the
// manifest work (the map-state reset).
void MsCliSubStoresReset(MsCliContext* ctx);
// The language report (after 395, 379 and a connection answer).
void MsCliLanguageReport(MsCliContext* ctx);
// The values the report sends for preferences 10 (text) and 11 (voice).
uint32_t MsCliReportTextLanguage(uint32_t value);
uint32_t MsCliReportVoiceLanguage(uint32_t value);
// The mission record's word of a map id (0 for no map or one out of range).
uint32_t MsCliMissionWord(uint32_t mapId, uint32_t word);
// 1 when the map's kind is 2, 14 or 18.
uint32_t MsCliMapKindFlag(uint32_t mapId);
// The position part of 391 and 405: UI 0x10000095, then request 137 with flag.
void MsCliMapPosition(MsCliContext* ctx, uint32_t fileId, float x, float y, uint32_t plane, uint32_t heading,
                      uint32_t spawn, uint32_t flag);
struct EvtEvent;
// The handler of event type 30 (kinds 29, 30 and 31; others are ignored).
void MsCliOnEvent(const EvtEvent* event, const void* data);
// The reconnect timer (every 60 s from message 384 until the close):
// writes the record again and sets itself again.
void MsCliOnReconnectTimer(const EvtEvent* event, const void* data);
// Message 384 (start of the game's map).
void MsCliStartOfMap(MsCliContext* ctx);
// Message 406.
void MsCliTransfer(MsCliContext* ctx, const uint8_t address[24], uint32_t key, uint32_t territory, uint32_t mapId,
                   uint32_t mapKindFlag, uint32_t value);
// The end of a game (only while in game).
void MsCliEndGame(MsCliContext* ctx);
// The mission status text of message 386.
void MsCliStatusText(MsCliContext* ctx, uint32_t status, uint32_t key);
// Clock and objective messages.
void MsCliClockRemove(MsCliContext* ctx);
void MsCliClockSetElapsed(MsCliContext* ctx, uint32_t value);
void MsCliClockStart(MsCliContext* ctx, const char16_t* text, uint32_t flags, uint32_t elapsed, uint32_t limit);
void MsCliClockStop(MsCliContext* ctx, uint32_t value);
void MsCliClockSetText(MsCliContext* ctx, const char16_t* text, uint32_t flag);
void MsCliObjectiveAdd(MsCliContext* ctx, uint32_t slot, const char16_t* text1, const char16_t* text2,
                       uint32_t value, uint32_t rate, uint32_t fraction, uint32_t valueA, uint32_t valueB);
void MsCliObjectiveRemove(MsCliContext* ctx, uint32_t slot);
void MsCliObjectiveUpdate(MsCliContext* ctx, uint32_t slot, uint32_t value, uint32_t rate, uint32_t fraction,
                          uint32_t valueA, uint32_t valueB);
void MsCliObjectiveSetTexts(MsCliContext* ctx, uint32_t slot, const char16_t* text1, const char16_t* text2);
void MsCliObjectivesClear(MsCliContext* ctx);
