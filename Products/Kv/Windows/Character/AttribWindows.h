// AttribWindows: the attributes window and its pieces.
// - AttributesWindowProc: the "Attributes" game window (registry row 8): the
//   player's doll, name and professions, the experience panel and a page
//   control with the faction, title and counter pages. The page last chosen
//   is remembered for the whole run (AttribRememberedPage).
// - AttribStatsProc: the experience panel (a stat bar of experience within
//   the level, two character totals); it follows UI_MSG_TOTAL with index 0.
// - AttribFactionsPageProc, AttribTitlesPageProc, AttribCounterPageProc: the
//   three pages; their rows are AttribFactionRowProc and AttribTitleRowProc.
// - AttribListProc: the attribute list of one agent with rank buttons (the
//   deck builder's); message 64 sets the agent.
// Everything reads the character client and runs on the main event
// context's thread.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// The window's children.
enum : int32_t {
    ATTRIB_CHILD_STATS = 0,
    ATTRIB_CHILD_DOLL = 1,
    ATTRIB_CHILD_PAGES = 2,
    ATTRIB_CHILD_NAME = 3,
    ATTRIB_CHILD_PROFESSIONS = 4,
};

// The pages' ids.
enum : int32_t {
    ATTRIB_PAGE_COUNTER = 0,
    ATTRIB_PAGE_FACTIONS = 1,
    ATTRIB_PAGE_TITLES = 2,
};

// The experience panel's children.
enum : int32_t {
    ATTRIB_STATS_BAR = 0,
    ATTRIB_STATS_LEVEL = 1,
    ATTRIB_STATS_SKILL_POINTS = 2,
};

// The page shown when the window opens: the one the player chose last in
// this run (1, the factions, at start).
int32_t AttribRememberedPage();
void AttribSetRememberedPage(int32_t page);

// The experience bar of a total xp: its maximum, value and the points left
// to the next level, from the character client's level range.
struct AttribXpBar {
    uint32_t maximum;
    uint32_t value;
    uint32_t toNext;
};
AttribXpBar AttribXpBarOf(uint32_t xp);

// A title's number as shown: in tenths (string 33145 {1: v / 10, 2: v mod
// 10}) with bit 0 of flags, else string 4 {1: v}.
EncodedText AttribFormatTitleValue(uint32_t flags, uint32_t value);

uint32_t AttributesWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AttribStatsProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The faction page: a scrolling list (child 0) of four faction rows, child
// id = faction type 0-3 (creation parameter: the type).
enum : int32_t {
    ATTRIB_FACTION_DIVIDER = 0,
    ATTRIB_FACTION_ICON = 1,
    ATTRIB_FACTION_BAR = 2,
    ATTRIB_FACTION_NAME = 3,
};
constexpr uint32_t ATTRIB_FACTION_TYPES = 4;
uint32_t AttribFactionsPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AttribFactionRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The titles page: a scrolling sorted list (child 0) of title rows, child
// id = title number.
enum : int32_t {
    ATTRIB_TITLE_CHECK = 0,
    ATTRIB_TITLE_DIVIDER = 1,
    ATTRIB_TITLE_BAR = 2,
    ATTRIB_TITLE_NAME = 3,
};
uint32_t AttribTitlesPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AttribTitleRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Rows' position message: bit 0 first shown row, bit 1 last shown row.
constexpr uint32_t ATTRIB_ROW_MSG_POSITION = 64;
constexpr uint32_t ATTRIB_ROW_FIRST = 0x1;
constexpr uint32_t ATTRIB_ROW_LAST = 0x2;

// The counter page (the content of a scrolling view): the intro (child 2),
// the record's name line (child 1, hidden without a name) and the counter
// section (child 4: heading 0, list 1 holding one counter row whose child 0
// is the stat line).
enum : int32_t {
    ATTRIB_COUNTER_NAME = 1,
    ATTRIB_COUNTER_INTRO = 2,
    ATTRIB_COUNTER_SECTION = 4,
};
uint32_t AttribCounterPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AttribCounterSectionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AttribCounterRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The attribute list: a scrolling list (child 0) of one row per attribute
// of its agent, child id = attribute id. Message 64 sets the agent (0: no
// rows). A row's children are the decrease and increase buttons, the rank
// column and the name, placed by the form "Attributes-ListItem".
constexpr uint32_t ATTRIB_LIST_MSG_AGENT = 64;
enum : int32_t {
    ATTRIB_ROW_DEC = 0,
    ATTRIB_ROW_INC = 1,
    ATTRIB_ROW_LEVEL = 2,
    ATTRIB_ROW_NAME = 3,
};
// A row's creation parameter (pointed to by the parameter word).
struct AttribRowParam {
    uint32_t agent;
    uint32_t attribute;
};
// The rank's colours: raised by bonuses, lowered, as bought.
constexpr uint32_t ATTRIB_RANK_RAISED = 0xFF4BB3F6;
constexpr uint32_t ATTRIB_RANK_LOWERED = 0xFFE65046;
constexpr uint32_t ATTRIB_RANK_EQUAL = 0xFFF0F0F0;
uint32_t AttribListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AttribListRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AttribLevelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The two buttons (child 0 is the engine button, its user value the
// column: 0 decrease, 1 increase) and the drawing procedure pushed on it.
uint32_t AttribBtnDecProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AttribBtnIncProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AttribBtnDrawProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The button picture's cell: state (0 normal, 1 hover or focus, 2 pressed,
// 3 disabled) + 4 x column.
uint32_t AttribBtnCell(uint32_t column, uint32_t state);
