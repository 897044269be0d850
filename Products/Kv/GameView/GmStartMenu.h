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
