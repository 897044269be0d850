// ChCliUiMsg: the UI messages of the character client's quest, marker,
// map-mask, location-tag, text, dialog, agent-value, info and totals
// messages, and their records. Every field is 32 bits wide except pointers,
// which are pointer-sized; a record is valid only during the broadcast.
#pragma once

#include <cstdint>

enum : uint32_t {
    // Quests. StateMsgQuest: a quest was set (0x147), its details arrived
    // (0x148), the active quest's marker moved (0x14a), a quest became the
    // active one (0x14c), its marker became known (0x14d). The quest id
    // itself: a quest was removed (0x14b).
    UI_MSG_QUEST_SET = 0x10000147,
    UI_MSG_QUEST_DETAILS = 0x10000148,
    UI_MSG_QUEST_MARKER = 0x1000014a,
    UI_MSG_QUEST_REMOVED = 0x1000014b,
    UI_MSG_QUEST_ACTIVE = 0x1000014c,
    UI_MSG_QUEST_MARKER_KNOWN = 0x1000014d,
    // StateMsgQuestList: the three-value notices of 66, 96, 138 and 239.
    UI_MSG_QUEST_LIST_66 = 0x1000014e,
    UI_MSG_QUEST_LIST_96 = 0x1000014f,
    UI_MSG_QUEST_LIST_138 = 0x10000151,
    UI_MSG_TAG_F_SET = 0x10000152,
    // The objective log: StateMsgObjective (0x153), the id (0x154, 0x155).
    UI_MSG_OBJECTIVE_LOG_ADDED = 0x10000153,
    UI_MSG_OBJECTIVE_LOG_DONE = 0x10000154,
    UI_MSG_OBJECTIVE_LOG_TEXT = 0x10000155,
    // Argument: the marker number itself. A map marker changed.
    UI_MSG_MARKER = 0x1000008e,
    // No argument: the map mask changed.
    UI_MSG_MAP_MASK = 0x1000008d,
    // ChCliPos-shaped {x, y, plane, 0}: the marked position.
    UI_MSG_MARKED_POSITION = 0x1000009e,
    // No argument: location-tag sets A-E changed. {bit, value}: a bit of
    // set E was set by message 141.
    UI_MSG_LOCATION_TAGS = 0x100000c4,
    UI_MSG_LOCATION_TAG_E = 0x100000bf,
    // StateMsgPair {agent, value}: agent value kind 48.
    UI_MSG_AGENT_VALUE_48 = 0x10000025,
};

struct StateMsgQuest {
    uint32_t quest;
    float x;
    float y;
    uint32_t plane;
    uint32_t zero;
    uint32_t map;
    uint32_t flags;
};

// One item of a quest list record: {4, first, third, second}.
struct StateMsgQuestItem {
    uint32_t four;
    uint32_t first;
    uint32_t third;
    uint32_t second;
};

struct StateMsgQuestList {
    uint32_t zero;
    uint32_t count;  // 0 or 1
    const StateMsgQuestItem* items;
    uint32_t flags2;  // message 138 only
    uint32_t flags;   // message 138 only
};

struct StateMsgObjective {
    uint32_t id;
    const char16_t* text;
    uint32_t value;
};

struct StateMsgPoint {
    float x;
    float y;
    uint32_t plane;
    uint32_t zero;
};

struct StateMsgPair {
    uint32_t a;
    uint32_t b;
};
