// GmQuestComplete: the reward scene's tables and texts. When the server
// reports a completed quest, mission or similar reward, the scene plays one
// model chosen by the broadcast (and for two of them by the party, the
// map's world, the grade or two flag words) and shows the reward text and
// the list of rewards, echoed to chat.
//
// The values come from the server: a choice outside the tables (a grade
// outside 1-3, a world outside the table, flag words without the bits the
// table needs) and a list that breaks its rules (a kind-4 entry beside
// others, kinds outside 1-4, a count without entries) are refused, so the
// scene shows no model, or no list, and the texts that are valid.
// Main event context's thread only (texts go to the thread's pool).
//
// The scene frame (GmQuestCompleteProc) is the game view's child 8, made
// on the first reward broadcast, which it is then sent as a frame message;
// later rewards reach it through its own registration. It draws its model
// from a fixed camera with a light of its own, shows the reward text
// (child 0) 70 units under the upper letterbox bar and the list (child 1)
// 60 units over the lower bar, both fading in over 1 s, shown 7 s and
// fading out over 1 s, and destroys itself at the first once-a-second check
// with neither model nor text. Frame timers: 0 the model's sequence ended,
// 1 and 2 the texts' time is up, 3 the check.
//
// The records are the game-state client's (StateMsgQuestList of
// Products/Kv/State/ChCliUiMsg.h: the reward text or null, 4-word entries,
// flag words A and B in words 3 and 4 of 0x10000151). 0x10000150's record
// has another form there (no grade word), so a mission reward is logged and
// shows nothing.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

constexpr int32_t GMQUEST_CHILD_ID = 8;
constexpr int32_t GMQUEST_ORDER = 6;
enum : int32_t {
    GMQUEST_CHILD_TEXT = 0,
    GMQUEST_CHILD_LIST = 1,
};

// Words 0-3 of a reward entry: the kind and its three amounts.
struct GmRewardEntry {
    uint32_t kind;
    uint32_t amount[3];
};

// The model and the sequence a reward plays.
struct GmRewardModel {
    uint32_t fileId;
    uint32_t sequence;
};

// The model of a reward broadcast: partyFlag4 the party's flag 4, world
// word 1 of the current map's mission record, grade word 3 of a mission
// reward, flagsA and flagsB words 3 and 4 of a flagged reward (the values a
// broadcast does not use are ignored). False, with out untouched, when the
// values are outside the tables.
bool GmQuestCompleteChooseModel(uint32_t broadcast, bool partyFlag4, uint32_t world, uint32_t grade,
                                uint32_t flagsA, uint32_t flagsB, GmRewardModel* out);

// The string id of a reward kind's name (kinds 1-3), 0 for another kind.
uint32_t ConstGetRewardKindText(uint32_t kind);

// The list text of count entries: a lone kind-4 entry by its amounts, else
// string 33631 and per entry a new line and string 33630 {1-3 the amounts,
// 10 the kind's name}. Null for an empty or invalid list.
EncodedText GmQuestCompleteListText(const GmRewardEntry* entries, uint32_t count);
// The chat line of an entry of kinds 1-3: string 33632 {1-3 the amounts, 10
// the kind's name, 11 the map's name}.
EncodedText GmQuestCompleteChatLine(const GmRewardEntry& entry, EncodedText mapName);

uint32_t GmQuestCompleteProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Whether the id is one of the five reward broadcasts.
bool GmQuestCompleteIsReward(uint32_t id);
