// GmFriendsList: the "Friends" game window (registry row 13). It shows the
// player's own online status with a choice list and the friend client's
// lists (Products/Kv/State/FriendApi.h) in five sections, each with the
// names, character and map of a friend, a status text and the character
// action button; two sections have an edit in which the player types a name
// to add. While the account connection is down the window shows the front
// end's re-authentication prompt instead, and it switches between the two
// when the session reports the login state (session event 43).
//
// Procedures:
// - FriendsWindowProc: the window (only one may exist at a time). Child 0
//   the panel (logged in) or child 1 the re-authentication prompt.
// - FriendsPanelProc: a view (child 0) over a frame list holding the
//   own-status row (child 1) and the five sections (children 2-6); it
//   follows the friend client's broadcasts 0x10000085-0x10000088.
// - FriendsSectionProc: one section (parameter: its number 0-4). Child 0 a
//   frame list of the header (4), the add edits (1, 2) and the friend list
//   (3, rows sorted by account name without regard to case).
// - FriendsRowProc: one friend (child id: its entry id). Children: 0 the
//   character action button, 1 the name, 2 the status text (statuses 2, 3).
// - FriendsStatusProc: the own-status row, form "FriendsListStatus".
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

constexpr uint32_t GM_FRIENDS_SECTIONS = 5;
constexpr uint32_t GM_FRIENDS_NO_SECTION = 5;

// Child ids.
enum : int32_t {
    GM_FRIENDS_CHILD_PANEL = 0,      // of the window
    GM_FRIENDS_CHILD_PROMPT = 1,     // of the window
    GM_FRIENDS_CHILD_VIEW = 0,       // of the panel
    GM_FRIENDS_CHILD_STATUS = 1,     // of the panel's list
    GM_FRIENDS_CHILD_SECTION0 = 2,   // of the panel's list: sections 0-4 are 2-6
    GM_FRIENDS_SECTION_LIST = 0,     // of a section
    GM_FRIENDS_SECTION_EDIT1 = 1,    // of a section's list: the add edit of flag 0x20
    GM_FRIENDS_SECTION_EDIT2 = 2,    // the add edit of flag 0x40
    GM_FRIENDS_SECTION_ROWS = 3,     // the friend list
    GM_FRIENDS_SECTION_HEADER = 4,
    GM_FRIENDS_ROW_ACTION = 0,       // of a row
    GM_FRIENDS_ROW_NAME = 1,
    GM_FRIENDS_ROW_STATUS = 2,
    GM_FRIENDS_STATUS_NAME = 0,      // of the own-status row
    GM_FRIENDS_STATUS_LABEL = 1,
    GM_FRIENDS_STATUS_LIST = 2,
};

// Section messages.
enum : uint32_t {
    GM_FRIENDS_MSG_ADD_ROW = 64,       // arg: const FriendRecord*
    GM_FRIENDS_MSG_LIMITS = 65,        // arg: bit 0 the edit of flag 0x20 allowed, bit 1 that of flag 0x40
    GM_FRIENDS_MSG_REMOVE_ROW = 66,    // arg: entry id
    GM_FRIENDS_MSG_ENABLE_EDITS = 67,  // arg: non-zero also empties them and drops their focus
};

// Section notifications to the panel.
enum : uint32_t {
    GM_FRIENDS_NOTIFY_ADD = 6,      // arg: const GmFriendsAddRequest*
    GM_FRIENDS_NOTIFY_ACTION = 7,   // arg: const GmFriendsRowAction*
};
struct GmFriendsAddRequest {
    uint32_t listType;
    const char16_t* name;   // normalised
};
struct GmFriendsRowAction {
    uint32_t entry;
    uint32_t action;
};

// The friend list's broadcast that opens a whisper to a character (the
// argument: the name).

// One row of the section table.
struct GmFriendsSectionInfo {
    uint32_t header;       // string id
    uint32_t flags;        // bits 0-4 the row actions; 0x20 edit 1, 0x40 edit 2
    uint32_t nameColour;
};
const GmFriendsSectionInfo& GmFriendsGetSectionInfo(uint32_t section);
// The section of a friend of list type and status (5: not shown).
uint32_t FriendsGetSection(uint32_t listType, uint32_t status);
// The list a section's add edit adds to.
uint32_t GmFriendsSectionList(uint32_t section);
// The own-status list: the status of item i (0-3), the item of status s (0-3).
uint32_t GmFriendsStatusOfItem(uint32_t item);
uint32_t GmFriendsItemOfStatus(uint32_t status);
// The sections' expansion bits (bit n: section n expanded), 0x1F at start;
// kept for the whole run.
uint32_t GmFriendsGetExpandMask();

uint32_t FriendsWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t FriendsPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t FriendsSectionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t FriendsRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t FriendsStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out);
