// InvSalvage: the two item dialogs the server asks the player to confirm,
// opened by the game view through its window registry.
//
// The salvage window (SalvageWindowProc, registry row 40) follows a salvage
// kit used on an item: a selecting list of what can be salvaged, one choice
// row (SalvageChoiceRowProc) per upgrade component attached to the item and
// one for the item's materials; Cancel sends the salvage's cancel request,
// the salvage button the choice. It closes itself when the kit leaves its
// bag (the last charge used) and tells the game view to forget the salvage
// target unless the target is a stack, which stays for the next round.
//
// The upgrade window (InvUpgradeWindowProc, registry row 22) asks the player
// to confirm applying an upgrade component to an item; closing it any way
// but by the upgrade button sends the cancel request once.
//
// The choice row's highlight and placeholder image lists are shared by the
// rows (class start-up to shutdown), as is the salvage window's picture
// list. Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The salvage window's creation record (FrCreate's parameter is its
// address): the item as the server names it, its three upgrade components
// (0 when absent), the item the kit was used on and the kit.
struct InvSalvageCreate {
    uint32_t salvaged;
    uint32_t components[3];
    uint32_t target;
    uint32_t kit;
};

// The salvage window's children.
enum : int32_t {
    INV_SALVAGE_BOX = 0,          // the materials confirmation while it is open
    INV_SALVAGE_CANCEL = 1,
    INV_SALVAGE_SALVAGE = 2,
    INV_SALVAGE_DESCRIPTION = 3,  // absent for an item worn by another agent
    INV_SALVAGE_INTRO = 4,
    INV_SALVAGE_LIST = 5,
    INV_SALVAGE_PICTURE = 6,
};
// The choices: rows 0-2 the components, row 3 the materials.
constexpr uint32_t INV_SALVAGE_COMPONENTS = 3;
constexpr uint32_t INV_SALVAGE_MATERIALS = 3;

// String ids of the salvage window.
enum : uint32_t {
    INV_SALVAGE_TEXT_TITLE = 38526,         // the title and the salvage button
    INV_SALVAGE_TEXT_INTRO = 38527,         // with components
    INV_SALVAGE_TEXT_INTRO_STACK = 50580,
    INV_SALVAGE_TEXT_INTRO_PLAIN = 51162,   // materials only
    INV_SALVAGE_TEXT_COMPONENT = 38528,     // {1: break chance, 10: the target's name}
    INV_SALVAGE_TEXT_MATERIALS = 52136,
    INV_SALVAGE_TEXT_CONFIRM = 44177,       // the materials confirmation's question
};
// The picture list of the salvage window (three 64 x 64 cells) and the
// titles whose tiers lower the break chance.
constexpr uint32_t INV_SALVAGE_ART = 144535;
constexpr uint32_t INV_SALVAGE_TITLE_A = 45;
constexpr uint32_t INV_SALVAGE_TITLE_B = 46;
// The kit kind (modifier 606) that never breaks a component, the break
// chance without titles, in percent, and what each tier takes off it.
constexpr uint32_t INV_SALVAGE_KIT_SAFE = 6;
constexpr uint32_t INV_SALVAGE_BREAK_BASE = 50;
constexpr uint32_t INV_SALVAGE_BREAK_PER_TIER = 3;

// The chance in percent that salvaging a component breaks it: 0 for the
// safe kit kind, else 50 less 3 for each tier of the two titles, never
// below 0 (the tiers come from the server).
uint32_t InvSalvageBreakChance(uint32_t kitKind, uint32_t tierA, uint32_t tierB);
// The same from the character's titles 45 and 46 (a title not held, or
// naming a track the client does not know, counts as tier 0).
uint32_t InvSalvageBreakChanceFor(uint32_t kit);

uint32_t SalvageWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The salvage choice row: created with a record whose first word is the
// item (0: plain materials); the selecting list sends 64 and 65.
enum : uint32_t {
    INV_SALVAGE_ROW_MSG_UNSELECTED = 64,
    INV_SALVAGE_ROW_MSG_SELECTED = 65,
    INV_SALVAGE_ROW_MSG_SET_ITEM = 67,  // arg: item id
};
// A press on the row asks the list to select it.
constexpr uint32_t INV_SALVAGE_ROW_NOTIFY_SELECT = 7;
enum : int32_t {
    INV_SALVAGE_ROW_ICON = 0,     // the item icon, or the placeholder picture
    INV_SALVAGE_ROW_SECOND = 1,   // the name's second line (a named item only)
    INV_SALVAGE_ROW_NAME = 2,
};
// The row's art: the highlight (by the character's sex field; the slots'
// pictures) and the placeholder of a row without an item.
enum : uint32_t {
    INV_SALVAGE_ROW_ART_HIGHLIGHT_A = 157726,   // sex field non-zero
    INV_SALVAGE_ROW_ART_HIGHLIGHT_B = 157728,
    INV_SALVAGE_ROW_ART_PLACEHOLDER = 175137,
    INV_SALVAGE_ROW_CELL_HIGHLIGHT = 13,
    INV_SALVAGE_ROW_CELL_PLACEHOLDER = 3,
    INV_SALVAGE_ROW_TEXT_NONE = 44176,
};
// The highlight quad's size; the item icon has the same.
constexpr float INV_SALVAGE_ROW_ICON_WIDTH = 39.0f;
constexpr float INV_SALVAGE_ROW_ICON_HEIGHT = 48.0f;
// The bit of an item's flag word (its model block's word 3) that makes it show
// no name; the salvage window gives such a target to its materials row.
constexpr uint32_t INV_ITEM_MODEL_NO_NAME = 0x80000;

uint32_t SalvageChoiceRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The upgrade window's creation record: the item named second in its text,
// a word it does not read, the upgrade shown with icon, name and
// description, and the item named first.
struct InvUpgradeCreate {
    uint32_t second;
    uint32_t unused;
    uint32_t upgrade;
    uint32_t first;
};
enum : int32_t {
    INV_UPGRADE_CANCEL = 0,
    INV_UPGRADE_UPGRADE = 1,
    INV_UPGRADE_TEXT = 2,
    INV_UPGRADE_DESCRIPTION = 3,
    INV_UPGRADE_ICON = 4,
    INV_UPGRADE_NAME = 5,
};
enum : uint32_t {
    INV_UPGRADE_TEXT_TITLE = 39909,    // the title and the upgrade button
    INV_UPGRADE_TEXT_QUESTION = 52391, // {10: the first item, 11: the second}
};

uint32_t InvUpgradeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
