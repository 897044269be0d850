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
    // Chat lines: StateMsgChatLine (0x7e), StateMsgChatTagged (0x7f),
    // StateMsgChatNamed (0x80), StateMsgChatPlayer (0x81).
    UI_MSG_CHAT_LINE = 0x1000007e,
    UI_MSG_CHAT_TAGGED = 0x1000007f,
    UI_MSG_CHAT_NAMED = 0x10000080,
    UI_MSG_CHAT_PLAYER = 0x10000081,
    // The dialog family: records that begin with StateMsgDialogHead.
    UI_MSG_DIALOG = 0x100000b2,
    // Lists and notices of the dialog messages (records in ChCliText.cpp's
    // order of fields, see each handler).
    UI_MSG_DIALOG_TEXT = 0x100000a3,
    UI_MSG_LIST_A = 0x100000b5,
    UI_MSG_LIST_AB = 0x100000b6,
    UI_MSG_LIST_BA = 0x10000052,
    UI_MSG_LIST_A_B = 0x100000b7,
    UI_MSG_DIALOG_VALUE = 0x100000b3,
    UI_MSG_DIALOG_BYTE = 0x100000b8,
    UI_MSG_DIALOG_PAIR = 0x100000b9,
    UI_MSG_FOUR_VALUES = 0x10000150,
    // Single texts: the text pointer itself (0x28), or records.
    UI_MSG_TEXT_40 = 0x10000028,
    UI_MSG_TEXT_49 = 0x10000029,
    UI_MSG_AGENT_SAYS = 0x1000000c,
    UI_MSG_AGENT_TEXT = 0x10000017,
    UI_MSG_TIMED_NOTICE = 0x100000de,
    UI_MSG_NOTICE_114 = 0x100000a0,
    UI_MSG_TEXT_180 = 0x10000156,
    UI_MSG_TEXT_241 = 0x1000006d,
    // StateMsgCharInfo: the character info record was made (0x2a), renamed
    // (0x2b) or its values changed (0x2c).
    UI_MSG_CHAR_INFO_NEW = 0x1000002a,
    UI_MSG_CHAR_INFO_NAME = 0x1000002b,
    UI_MSG_CHAR_INFO_VALUES = 0x1000002c,
    // Argument: the total's index itself. A shown total changed.
    UI_MSG_TOTAL = 0x10000066,
    // No argument: faction value 1-4 changed.
    UI_MSG_FACTION_1 = 0x10000067,
    UI_MSG_FACTION_2 = 0x10000068,
    UI_MSG_FACTION_3 = 0x10000069,
    UI_MSG_FACTION_4 = 0x1000006a,
    // StateMsgPair {mask, new flags}: visibility flags changed.
    UI_MSG_VISIBILITY = 0x1000006b,
    UI_MSG_FORMATION = 0x10000035,
    UI_MSG_EFFECT_VALUES = 0x1000006c,
    UI_MSG_KEY_VALUE = 0x10000046,
    // Argument: the title number itself.
    UI_MSG_TITLE = 0x10000065,
    // The damage monitor list: started {0, 0, 1}, an entry {text, value},
    // emptied (no argument).
    UI_MSG_DAMAGE_START = 0x10000144,
    UI_MSG_DAMAGE_ENTRY = 0x10000145,
    UI_MSG_DAMAGE_CLEAR = 0x10000146,
    // Notices that only reach the interface.
    UI_MSG_NOTICE_57 = 0x10000070,
    UI_MSG_NOTICE_58 = 0x10000072,
    UI_MSG_NOTICE_59 = 0x10000073,
    UI_MSG_NOTICE_95 = 0x10000034,
    UI_MSG_NOTICE_111 = 0x100000df,
    UI_MSG_REQUEST_BIT = 0x100000a2,
    UI_MSG_NOTICE_119_0 = 0x10000040,
    UI_MSG_NOTICE_119_1 = 0x10000041,
    UI_MSG_NOTICE_119_2 = 0x10000042,
    UI_MSG_NOTICE_119_3 = 0x10000043,
    UI_MSG_NOTICE_119_4 = 0x10000044,
    UI_MSG_NOTICE_119_5 = 0x10000045,
    UI_MSG_NOTICE_133 = 0x1000009b,
    UI_MSG_NOTICE_134 = 0x1000009c,
    UI_MSG_HERO_LIST = 0x100000b4,
    UI_MSG_NOTICE_201 = 0x10000053,
    UI_MSG_NOTICE_235 = 0x100000ba,
    // Argument: message 211's value itself.
    UI_MSG_NOTICE_211 = 0x10000061,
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
    const uint16_t* text;  // an encoded reward text: none from these messages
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

struct StateMsgChatLine {
    uint32_t channel;
    const uint16_t* line;  // encoded text
};

struct StateMsgChatTagged {
    uint32_t channel;
    const uint16_t* line;
    const char16_t* tag;
    uint32_t agent;
    uint32_t zero;
};

struct StateMsgChatNamed {
    uint32_t channel;
    const uint16_t* line;
    const char16_t* name;
    const char16_t* tag;
};

struct StateMsgChatPlayer {
    uint32_t channel;
    const uint16_t* line;
    uint32_t player;
};

// The first words of every dialog record: the dialog kind, its owner agent,
// a message value (or 0) and 1 for the first dialog message after the
// dialog opened.
// The size of every dialog record's broadcast (0x100000b2): the record,
// then zeros.
constexpr uint32_t CHCLI_DIALOG_RECORD_BYTES = 64;

struct StateMsgDialogHead {
    uint32_t kind;
    uint32_t owner;
    uint32_t word2;
    uint32_t newDialog;
};

struct StateMsgCharInfo {
    const char16_t* name;
    uint32_t values[6];
    uint32_t zero;
};
