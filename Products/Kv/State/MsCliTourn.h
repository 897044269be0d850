// MsCliTourn: the tournament store of the map and mission client: the
// scheduled tournaments the server announces, the entries that tie them to
// the player's side, and each tournament's stages with their games. The list
// is rebuilt without a gap: between messages 357 and 358 the messages write
// the other list while the queries still read the old one, and 358 swaps
// them in one step. From the list and the entries the store computes the
// reminder of the next tournament that concerns the player. Main event
// context's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Controls/FrUiMsg.h"

// Tournament ids stay below this (a higher one is refused), and the pending
// games hold at most MSCLI_TOURN_PENDING_MAX records.
constexpr uint32_t MSCLI_TOURN_ID_MAX = 1048576;
constexpr uint32_t MSCLI_TOURN_PENDING_MAX = 4096;
// A stage asked for within 2 s of its last request is not asked for again;
// one older than a minute is asked for with version 0.
constexpr uint32_t MSCLI_STAGE_SPACING_MS = 2000;
constexpr uint32_t MSCLI_STAGE_STALE_MS = 60000;

// A game record of a stage (message 366), in stored order: G1, G2 (31
// characters), G3 (4 characters), G4 (0xFFFF as -1), G5-G8, G10, G9,
// G11-G14, G16, G15, G17-G19, the sequence number in its stage (1, 2, ...),
// G20.
struct MsCliTournGame {
    uint32_t g1;
    char16_t name[32];
    char16_t tag[5];
    int32_t g4;
    uint32_t g5, g6, g7, g8;
    uint32_t g10, g9;
    uint32_t g11, g12, g13, g14;
    uint32_t g16, g15;
    uint32_t g17, g18, g19;
    uint32_t sequence;
    uint32_t g20;
};

struct MsCliTournStage {
    uint32_t time = 0;      // ms of the last update or request; 0 none
    uint32_t version = 0;
    std::vector<std::unique_ptr<MsCliTournGame>> games;
};

// A tournament (messages 359 and 362; fields F1-F23 in message order).
// type 0 is shown on maps of kind 15 only, 1 on maps of kind 4 only; the
// format selects the format text, parameters 1 and 2 fill it; the reminder
// kind (1-3) selects the reminder text. It starts startOffset seconds after
// startBase (seconds since the game's epoch).
struct MsCliTournament {
    uint32_t id;
    uint32_t type;
    uint32_t name;          // string id
    uint32_t f4, f6, f7;
    uint32_t startOffset;
    uint32_t f9, f10;
    uint32_t param1;
    uint32_t format;
    uint32_t param2;
    uint32_t f14, f15, f16, f17, f18;
    uint32_t f19;
    uint32_t f21, f20;
    uint32_t f22;
    uint32_t reminderKind;
    uint32_t startBase;
    std::vector<std::unique_ptr<MsCliTournStage>> stages;   // by stage number; null places
};

// An entry: tournament id, value, status and name (at most 31 characters).
struct MsCliTournEntry {
    uint32_t id;
    uint32_t value;
    uint32_t status;
    char16_t name[32];
};

// The reminder of UI_MSG_TOURNAMENT_REMINDER: the text, its style (4, 5 or
// 6), the tournament and the seconds until its start.
struct MsCliTournReminder {
    const uint16_t* text;
    uint32_t style;
    uint32_t id;
    uint32_t timeLeft;
};

// Queries of the current list ------------------------------------------------------------------------
const MsCliTournament* MsCliGetTournament(uint32_t id);
// From *cursor on, the next present tournament; the cursor moves past it.
// Null at the end.
const MsCliTournament* MsCliNextTournament(uint32_t* cursor);
uint32_t MsCliGetTournamentCount();
const MsCliTournGame* MsCliGetTournamentGame(uint32_t id, uint32_t stage, uint32_t index);
uint32_t MsCliGetTournamentGameCount(uint32_t id, uint32_t stage);
// The value of the first entry of that tournament, 0 when there is none.
uint32_t MsCliGetTournamentEntryValue(uint32_t id);
// Request 143 for a stage, spaced and versioned as the stage's record says.
void MsCliRequestTournamentStage(uint32_t id, uint32_t stage);
// Works out the reminder again and broadcasts it (or its removal).
void MsCliUpdateTournamentReminder();

// The store in the map and mission context ---------------------------------------------------------

struct MsCliTournList {
    std::vector<std::unique_ptr<MsCliTournament>> byId;
    uint32_t count = 0;
};

struct MsCliTournStore {
    MsCliTournList lists[2];
    uint32_t current = 0;
    uint32_t building = 0;
    bool reminderShown = false;
    std::vector<MsCliTournEntry> entries;
    std::vector<std::unique_ptr<MsCliTournGame>> pending;
};

void MsCliTournReset(MsCliTournStore* store);
