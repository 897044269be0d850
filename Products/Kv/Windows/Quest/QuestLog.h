// QuestLog: the quest log window (registry row 39, form "Quest"): the
// character's quests and the current mission grouped under collapsible
// headers, the details of the selected item (QuestDetails.h), the active
// quest following the selection, and the abandon button with its
// confirmation box. The data are the character client's; every request goes
// through it. Main event context's thread only.
//
// The window, the list, its groups and rows exchange QuestLogItem records.
// Selections flow upward: a row asks to be selected (code 7), its row list
// selects it and tells the group, the group asks the group list to select
// it and reports the row's item (9); the list tells the window (7), which
// shows the item and makes a quest the active one.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// What the window, list, groups, rows and panels exchange.
enum : uint32_t {
    QUEST_ITEM_QUEST = 0,
    QUEST_ITEM_MISSION = 1,
    QUEST_ITEM_NONE = 2,
};
constexpr uint32_t QUEST_ITEM_NO_ID = 0xFFFFFFFF;
struct QuestLogItem {
    uint32_t kind;   // QUEST_ITEM_*
    uint32_t id;     // the quest id for kind 0, QUEST_ITEM_NO_ID otherwise
    bool operator==(const QuestLogItem&) const = default;
};
constexpr QuestLogItem QUEST_ITEM_NOTHING = {QUEST_ITEM_NONE, QUEST_ITEM_NO_ID};
constexpr QuestLogItem QUEST_ITEM_THE_MISSION = {QUEST_ITEM_MISSION, QUEST_ITEM_NO_ID};

// Quest flags the log reads (CharCliGetQuest).
enum : uint32_t {
    QUEST_FLAG_MARKER = 0x02,      // the name is shown as text 1121 {name}
    QUEST_FLAG_FIRST = 0x04,       // the row sorts first in its group
    QUEST_FLAG_KEEP = 0x08,        // cannot be abandoned
    QUEST_FLAG_MAP = 0x10,         // the current map's group; not abandoned from the log
    QUEST_FLAG_SECOND = 0x20,      // the second fixed group
    QUEST_FLAG_CATEGORY_B = 0x40,  // the category's title is text 71288 (and sorts first)
};

// The window's children.
enum : int32_t {
    QUEST_CHILD_ABANDON = 0,
    QUEST_CHILD_CONFIRM = 1,
    QUEST_CHILD_LIST = 3,
    QUEST_CHILD_HEADING_LIST = 4,
    QUEST_CHILD_HEADING_DETAILS = 5,
    QUEST_CHILD_DETAILS = 6,
};

// Texts.
enum : uint32_t {
    QUEST_TEXT_TITLE = 1116,
    QUEST_TEXT_ABANDON = 1117,
    QUEST_TEXT_CONFIRM = 1118,
    QUEST_TEXT_NOT_HERE = 1119,      // the abandon button's tip off instance type 0
    QUEST_TEXT_HEADING_LIST = 1120,
    QUEST_TEXT_MARKED = 1121,        // 10: the name
    QUEST_TEXT_MISSION_ROW = 1122,
    QUEST_TEXT_MAP_GROUP = 1123,     // 10: the map's mission name
    QUEST_TEXT_SECOND_GROUP = 1124,
    QUEST_TEXT_CATEGORY = 1125,      // 10: the category
    QUEST_TEXT_HEADING_DETAILS = 1128,
    QUEST_TEXT_CATEGORY_B = 71288,   // 10: the category
    QUEST_TEXT_KEPT = 73947,         // the abandon button's tip for flag 0x08
    QUEST_TEXT_YES = 23,
    QUEST_TEXT_NO = 24,
};
constexpr uint32_t QUEST_HEADING_COLOUR = 0xFFFFEAB8;
constexpr uint32_t QUEST_NAME_COLOUR = 0xFFF0F0F0;
constexpr uint32_t QUEST_NAME_COLOUR_SELECTED = 0xFFFFEAB8;

// Messages of the list (QuestListProc).
enum : uint32_t {
    QUEST_LIST_MSG_ADD = 64,       // arg: const QuestLogItem*
    QUEST_LIST_MSG_SELECTED = 65,  // out: QuestLogItem
    QUEST_LIST_MSG_REMOVE = 66,    // arg: const QuestLogItem*
    QUEST_LIST_MSG_SELECT = 67,    // arg: const QuestLogItem*
};
// Notifications of the list: an item was deselected / selected (arg: const QuestLogItem*).
enum : uint32_t {
    QUEST_LIST_DESELECTED = 6,
    QUEST_LIST_SELECTED = 7,
};

// Messages of a group (QuestEntryGroupProc; creation parameter: const QuestGroupDesc*).
enum : uint32_t {
    QUEST_GROUP_MSG_CLEAR = 64,
    QUEST_GROUP_MSG_FIRST = 65,
    QUEST_GROUP_MSG_ADD = 66,       // arg: const QuestLogItem*
    QUEST_GROUP_MSG_EMPTY = 67,     // out: uint32_t
    QUEST_GROUP_MSG_TITLE = 68,     // out: std::u16string, the header's display text
    QUEST_GROUP_MSG_SELECTED = 69,  // out: QuestLogItem
    QUEST_GROUP_MSG_ORDER = 70,     // out: uint32_t
    QUEST_GROUP_MSG_REMOVE = 71,    // arg: const QuestLogItem*
    QUEST_GROUP_MSG_SELECT = 72,    // arg: const QuestLogItem*
};
enum : int32_t {
    QUEST_GROUP_HEADER = 0,
    QUEST_GROUP_ROWS = 1,
};
struct QuestGroupDesc {
    EncodedText title;
    uint32_t order;
};

// Messages of a row (QuestEntryProc and its subclasses).
enum : uint32_t {
    QUEST_ROW_MSG_DESELECTED = 64,
    QUEST_ROW_MSG_SELECTED = 65,
    QUEST_ROW_MSG_ORDER = 66,       // out: uint32_t
    QUEST_ROW_MSG_NAME = 67,        // out: std::u16string, the name's display text
    QUEST_ROW_MSG_ITEM = 68,        // subclass; out: QuestLogItem
    QUEST_ROW_MSG_REFRESH = 69,
    QUEST_ROW_MSG_NAME_TEXT = 70,   // subclass; out: EncodedText
    QUEST_ROW_MSG_ORDER_VALUE = 71, // subclass; out: uint32_t
};
enum : int32_t {
    QUEST_ROW_HIGHLIGHT = 0,
    QUEST_ROW_NAME = 1,
};
constexpr int32_t QUEST_ROW_KEY_BASE = int32_t(0x80000000u);   // a quest row's child id: id + this
constexpr uint32_t QUEST_ID_MAX = 0x7FFFFFFE;

// The abandon box's messages: 75 stores the item (arg: const QuestLogItem*), 74 copies it out.
enum : uint32_t {
    QUEST_CONFIRM_MSG_GET = 74,
    QUEST_CONFIRM_MSG_SET = 75,
};

// The group of an item: its key (the group's child id), order and title.
// Categories are keyed by their title: the key starts from the category's
// StrHashW and a title that meets a key taken by another title, or a fixed
// group's key (0, 1), moves on to the next free one (see the list).
struct QuestGroupInfo {
    uint32_t key;
    uint32_t order;
    std::u16string title;   // encoded words
};
QuestGroupInfo QuestListGroupOf(const QuestLogItem& item);

// Why a quest (not of the map's group) cannot be abandoned now: the
// abandon button's tip text, 0 when it can.
uint32_t QuestAbandonRefusal(uint32_t flags, uint32_t instanceType);

// The program-wide expansion state of the groups by title (created
// expanded on first use); QuestEntryGroupStatesFree empties it.
uint32_t* QuestEntryGroupStateOf(const std::u16string& title, bool create);
void QuestEntryGroupStatesFree();

uint32_t QuestWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t QuestListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t QuestEntryGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t QuestEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t QuestChallengeEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t QuestMissionEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t QuestAbandonDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out);
