// ObGameList: the observer game list, the main control of the observer game
// selection window (ObGameSelect.h): the observable games of the map and
// mission client grouped into collapsible categories inside a scrolling
// view, and below them a card that describes the selected game (both teams
// with their names, colours and tabards, the mission and the minutes the
// game has run). A category's collapsed state is a flag preference
// (categories 0-8). The list answers the window's queries for the ids of
// the games in expanded or collapsed categories. Main event context's
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/MsCliObserve.h"
#include "Products/Kv/Text/TextApi.h"

// The observed-match record's fields as the list reads them.
inline uint32_t ObGameMission(const MsCliObservedMatch& m) { return m.valueA; }
inline uint32_t ObGameMinutes(const MsCliObservedMatch& m) { return m.valueB; }
inline uint32_t ObGameType(const MsCliObservedMatch& m) { return m.valueC; }
inline uint32_t ObGameEvent(const MsCliObservedMatch& m) { return m.valueD; }
// A team's colour index, its cape flag and its seven words of cape data.
inline uint32_t ObTeamColour(const MsCliObservedSide& s) { return s.value; }
inline bool ObTeamHasCape(const MsCliObservedSide& s) { return s.bit0 != 0; }
void ObTeamCape(const MsCliObservedSide& s, uint32_t* cape);

// The category of a game (type and event), its title and its expansion
// preference (27 + category for 0-8; false for the others, which start
// expanded).
uint32_t ObGameCategory(uint32_t type, uint32_t event);
EncodedText ObGameCategoryTitle(uint32_t category, uint32_t type, uint32_t event);
bool ObGameCategoryPref(uint32_t category, uint32_t* pref);
constexpr uint32_t OB_PREF_CATEGORY_FIRST = 27;
constexpr uint32_t OB_CATEGORY_WITH_PREF_LAST = 8;
// The icon cell of a game (-1: none).
int32_t ObGameIconCell(uint32_t event, uint32_t mission);

// Messages of the list.
enum : uint32_t {
    OB_LIST_MSG_ADD = 64,      // arg: const MsCliObservedMatch*
    OB_LIST_MSG_TOP = 65,      // passed to the view as its message 64
    OB_LIST_MSG_IDS = 66,      // arg: const ObGameQuery*
    OB_LIST_MSG_REMOVE = 67,   // arg: game id
    OB_LIST_MSG_FIRST = 68,    // out: uint32_t game id (0 none)
};
// Modes of the id query.
enum : uint32_t {
    OB_IDS_COLLAPSED = 1,
    OB_IDS_EXPANDED = 2,
    OB_IDS_ALL = 3,
};
struct ObGameQuery {
    uint32_t mode;
    std::vector<uint32_t>* ids;
};
// Notifications of the list.
enum : uint32_t {
    OB_LIST_TOGGLED = 6,    // a category was expanded or collapsed
    OB_LIST_ACTIVATED = 7,  // a game was activated
    OB_LIST_SELECTED = 8,   // arg: the selected game id (0 none)
};
// Children of the list.
enum : int32_t {
    OB_LIST_VIEW = 0,
    OB_LIST_CARD = 1,
};

// Messages of a category.
enum : uint32_t {
    OB_CATEGORY_MSG_UNSELECT = 64,
    OB_CATEGORY_MSG_ADD = 66,        // arg: const MsCliObservedMatch*
    OB_CATEGORY_MSG_IDS = 67,        // arg: const ObGameQuery*
    OB_CATEGORY_MSG_EMPTY = 68,      // out: uint32_t
    OB_CATEGORY_MSG_EXPANDED = 69,   // out: uint32_t
    OB_CATEGORY_MSG_SELECTED = 70,   // out: uint32_t game id
    OB_CATEGORY_MSG_REMOVE = 71,     // arg: game id
    OB_CATEGORY_MSG_FIRST = 72,      // out: uint32_t game id (0 none)
};
// The creation parameter of a category.
struct ObCategoryParam {
    uint32_t category;
    EncodedText title;
};
// Notifications of a category.
enum : uint32_t {
    OB_CATEGORY_ACTIVATED = 8,
    OB_CATEGORY_TOGGLED = 9,      // arg: expanded
    OB_CATEGORY_RESORT = 10,
    OB_CATEGORY_SELECTED = 11,    // arg: game id
};
enum : int32_t {
    OB_CATEGORY_HEADER = 0,
    OB_CATEGORY_ENTRIES = 1,
};

// The card.
enum : uint32_t {
    OB_CARD_MSG_SHOW = 65,   // arg: game id or 0
};
enum : int32_t {
    OB_CARD_TEAM1 = 0,
    OB_CARD_TEAM2 = 1,
    OB_CARD_VERSUS = 2,
    OB_CARD_MISSION = 3,
    OB_CARD_TIME = 4,
    OB_CARD_TABARD1 = 5,
    OB_CARD_TABARD2 = 6,
    OB_CARD_PICTURE = 7,
};
// The card's height (its form "ObGameCard" is laid out for it).
constexpr float OB_CARD_HEIGHT = 96.0f;
constexpr int32_t OB_CARD_TIMER = 0;
constexpr float OB_CARD_TIMER_SECONDS = 30.0f;

// The entry: creation parameter the game's record.
enum : uint32_t {
    OB_ENTRY_MSG_NORMAL = 64,
    OB_ENTRY_MSG_SELECTED = 65,
};
enum : int32_t {
    OB_ENTRY_ICON = 0,
    OB_ENTRY_SELECT = 1,
    OB_ENTRY_EVENT = 2,
    OB_ENTRY_TITLE = 3,
};
constexpr uint32_t OB_ENTRY_ACTIVATED = 8;

// Texts, colours and art.
enum : uint32_t {
    OB_TEXT_VERSUS = 833,
    OB_TEXT_NO_TEAM = 834,
    OB_TEXT_TITLE = 835,
    OB_TEXT_TIME = 829,
    OB_TEXT_UNKNOWN_EVENT = 2670,
    OB_TEXT_NEUTRAL = 3,
    OB_ART_ICONS = 158156,
};
constexpr uint32_t OB_COLOUR_GREY = 0xFFF0F0F0;
constexpr uint32_t OB_COLOUR_SELECTED = 0xFFFFEAB8;

uint32_t ObGameListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ObGameCategoryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ObGameEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ObGameCardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
