// StateUiMsg: the argument records of the game-state modules' UI messages
// (their ids and which record each takes are in the interface broadcast
// table, Engine/Controls/FrUiMsgTable.h). Every field is 32 bits wide except
// pointers, which are pointer-sized; a record is valid only during the
// broadcast (StateMsg.h). Each module adds the records it raises.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"

struct MsnScoreEntry;

struct StateMsgAgent {
    uint32_t agent;
};

struct StateMsgAgentValue {
    uint32_t agent;
    uint32_t value;
};

struct StateMsgProfession {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
};

struct StateMsgObserverRanking {
    uint32_t count;
    const uint32_t* allegiances;  // count words
};

struct StateMsgScoreRows {
    uint32_t rows;
};

struct StateMsgSkillCopy {
    uint32_t skill;
    uint32_t copy;
    int32_t value;  // -1 (UI_MSG_SKILL_COPY_ADDED only)
};

struct StateMsgSkillCharge {
    uint32_t agent;
    float amount;
};

struct StateMsgSkillSlot {
    uint32_t agent;
    uint32_t slot;
    uint32_t on;
};

struct StateMsgSkill {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    uint32_t flag;
};

struct StateMsgSkillRecharge {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    float left;   // seconds
    float total;  // seconds
};

// An attribute of an agent: its number, levels (s32; the shown level
// includes bonuses), the points lowering it returns and the points raising
// it costs (-1: the agent cannot raise it).
struct ChCliAttribRecord {
    uint32_t attribute;
    int32_t level;
    int32_t shown;
    uint32_t refund;
    int32_t cost;
};

struct StateMsgAttribRecord {
    uint32_t agent;
    const ChCliAttribRecord* record;
};

// A buff an agent keeps on a target, and a buff on an agent (a timed buff has
// no source and a duration in ms from its start time, the millisecond clock).
struct ChCliBuffSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buff;
    uint32_t target;
};

struct ChCliBuffTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buff;
    uint32_t source;
    uint32_t duration;
    uint32_t start;
};

struct StateMsgBuffSource {
    uint32_t agent;
    const ChCliBuffSource* entry;
};

struct StateMsgBuffTarget {
    uint32_t agent;
    const ChCliBuffTarget* entry;
};

struct StateMsgBuffRenewed {
    uint32_t buff;
    uint32_t value;
    uint32_t duration;
};

struct StateMsgPlayer {
    uint32_t player;
};

struct StateMsgAgentItem {
    uint32_t agent;
    uint32_t item;
};

struct StateMsgAgentName {
    uint32_t agent;
    const char16_t* name;  // the stored name, null-terminated
};

struct StateMsgPlayerTitle {
    uint32_t player;
    uint32_t title;
};

// The map and mission client's records.
struct StateMsgCentreText {
    const uint16_t* text;     // an encoded text, or the assembled text of 368
    const uint16_t* text2;    // null for none
    uint32_t zero;
    float displayTime;        // -1.0: the default
    uint32_t colour;          // ARGB
};

struct StateMsgClock {
    uint32_t flag0;
    uint32_t flag1;
    const char16_t* text;
};

struct StateMsgMission378 {
    uint32_t block[4];
    const char16_t* name;
    uint32_t value;
    uint32_t count;
    const uint8_t* bytes;
};

struct StateMsgMapPositionRecord {
    float position[4];        // x, y, plane, 0
    float heading;
    uint32_t spawn;
    uint32_t flag;
};

struct StateMsgMapPosition {
    const char16_t* fileName;
    uint32_t mapId;
    uint32_t instanceType;
    float x;
    float y;
    float heading;
    uint32_t spawn;
    const StateMsgMapPositionRecord* record;
};

struct StateMsgTravelResult {
    uint32_t result;
    uint8_t block[24];
    uint32_t value;
};

struct StateMsgConnecting {
    uint32_t mapId;
    uint32_t sameMap;
    uint32_t transfer;
};

struct StateMsgAcctUpgrade {
    uint32_t upgrade;
    const uint16_t* name;         // encoded texts
    const uint16_t* description;
    uint32_t word0;               // word 0 of the upgrade's constant record
};

// A score was set (UI_MSG_SCORE_ADDED): its slot and its record.
struct StateMsgScore {
    uint32_t slot;
    const MsnScoreEntry* entry;
};
