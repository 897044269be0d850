// GmStartMenu: the start menu's 17 entries (what each opens or runs, its
// key action, name text and icon slot, and when it is available) and the
// game view's side of the start-menu icons: an entry dragged out of the
// start menu stays on the screen as an icon (game-view child 113 + entry)
// whose place is kept in the entry's window preference record.
//
// Availability is two tests over the entry's flag word (A: the map's flag
// bits, the instance type and observing; B: the map's kind, class and flags
// and the score record) and, for entry 14, an own party. An entry is listed
// when test A passes. Entries 10 and 11 share key action 194 and slot 44,
// entries 13 and 14 share 191 and slot 46: only one of each pair is
// available at a time.
//
// Main event context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

constexpr uint32_t GM_START_MENU_ENTRIES = 17;
// The first game-view child id of the icons (113 + entry).
constexpr int32_t GM_START_MENU_ICON_CHILD = 113;
// The key answered when no key is bound to the entry's action.
constexpr uint32_t GM_START_MENU_NO_KEY = 117;

// The entry's name text (entry 2 has its own on class-5 maps). Asserts
// entry <= 16.
EncodedText GmStartMenuEntryName(uint32_t entry);
// The two halves of the availability test (asserts entry <= 16).
uint32_t GmStartMenuEntryTestA(uint32_t entry);
uint32_t GmStartMenuEntryTestB(uint32_t entry);
// Tests A and B, and an own party for entry 14. Entries above 16 (the
// registry's "none") are never available.
uint32_t GmStartMenuEntryAvailable(uint32_t entry);
// The entry's key action and the first key bound to it (117 when none).
void GmStartMenuEntryKey(uint32_t entry, uint32_t* action, uint32_t* key);
// The count-th entry (from *count, which is advanced past it) whose key
// action is action; 17 when there is none.
uint32_t GmStartMenuFindEntry(uint32_t action, uint32_t* count);
// Bit 1 of the entry's icon record is clear (the icon was not removed).
uint32_t GmStartMenuIconShown(uint32_t entry);
// The window preference slot of the entry's icon (asserts entry <= 16).
uint32_t GmStartMenuIconSlot(uint32_t entry);

// The icons of every listed entry whose icon is shown and missing.
void GmViewCreateStartMenuIcons(HFrame view);
// (Re)creates the icon anchored as its record says.
HFrame GmViewCreateIcon(uint32_t entry, HFrame view, int32_t childId);
// Creates the icon at point (game-view coordinates), anchors it to the
// nearest of the left, right and centre lines (bottom, top, centre), and
// stores its record.
HFrame GmViewPlaceIcon(uint32_t entry, HFrame view, int32_t childId, const float* point);
// Destroys the icon and stores the removed record (flags 3).
void GmViewRemoveIcon(uint32_t entry, HFrame view, int32_t childId);
// Toggles the entry's window or runs its command; nothing when unavailable.
void GmViewRunStartMenuEntry(HFrame view, uint32_t entry);
// An icon's notification: 6 runs the entry, 9 removes the icon, 11 places
// it at the point of the argument (const float[2]).
void GmViewOnIconNotify(HFrame view, uint32_t entry, const FrNotifyRecord* notify);

// The start menu's drag-out: {entry, point} in game-view coordinates.
struct GmStartMenuDrop {
    uint32_t entry;
    float point[2];
};

// The start menu's controls --------------------------------------------------------------
//
// GmStartButtonProc: the HUD's start button (game-view child 109), a front-end
// toggle button that opens the popup list of the listed entries (child 0,
// GmStartMenuListProc) above or below itself, towards the middle of its
// parent. A row chosen by a click or by press-drag-release from the button
// raises notification 10 (entry); a row dragged out and dropped raises 9
// with a GmStartMenuDrop in the button's parent's coordinates.
// GmStartMenuEntryProc: one row of the list (icon, highlight, name, key).
// GmStartMenuIconProc: the 24 x 24 picture of an entry; as a shortcut on the
// game view a click raises 6, a drop on the start button 9 (remove) and a
// drop on another shortcut or on the world 11 (move, const float[2] point).
uint32_t GmStartButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmStartMenuListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmStartMenuEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmStartMenuIconProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Drag kinds: a row dragged out of the list, a shortcut icon.
constexpr uint32_t GM_START_MENU_DRAG_ROW = 9;
constexpr uint32_t GM_START_MENU_DRAG_ICON = 10;

// Control messages.
enum : uint32_t {
    GM_START_LIST_MSG_CHOOSE = 64,     // arg: const float[2] point in the list: the row under it is chosen
    GM_START_LIST_MSG_HIGHLIGHT = 65,  // arg: const float[2] point in the list: the row under it is highlighted
    GM_START_ROW_MSG_HIGHLIGHT = 64,   // arg: 0 or 1
    GM_START_ICON_MSG_DRAG_IMAGE = 75, // arg: const GmStartMenuDragImage*; out: HGrModel* (the caller's)
    GM_START_ICON_MSG_HIGHLIGHT = 76,  // arg: 0 or 1
};
// Notification codes of the controls.
enum : uint32_t {
    GM_START_NOTIFY_DROP = 9,           // button: arg const GmStartMenuDrop*
    GM_START_NOTIFY_RUN = 10,           // button: arg entry
    GM_START_LIST_NOTIFY_DRAGGED = 6,   // list: arg const GmStartMenuDrop* (in the button's coordinates)
    GM_START_LIST_NOTIFY_CHOSEN = 7,    // list: arg entry
    GM_START_ICON_NOTIFY_HOVER = 10,    // icon: arg 0 or 1
    GM_START_ICON_NOTIFY_REMOVE = 9,    // icon: dropped on the start button
    GM_START_ICON_NOTIFY_MOVE = 11,     // icon: arg const float[2]
};
struct GmStartMenuDragImage {
    float width, height;
    float hotX, hotY;
};

// The icon group of an entry (asserts entry <= 16): its four cells start at
// 4 x group.
uint32_t GmStartMenuIconGroup(uint32_t entry);
// The tooltip parameters {reference, alignment} of an icon at (x, y) in a
// parent of the size: away from the nearer corner of the parent.
void GmStartMenuIconTipParams(float x, float y, float parentWidth, float parentHeight, uint32_t* out);
// The list's position relative to the button {x, y} and its mirroring
// (bit 0 left-right, bit 1 top-bottom) for a button at pos of size size in a
// parent of size parent, the list measuring list.
uint32_t GmStartMenuPlaceList(const float* pos, const float* size, const float* parent, const float* list,
                              float* out);
