// VnPlayerInventory: the player's own items in the vendor panels that take
// items from the player (VnPlayerInventoryProc): the worn equipment and the
// five carried bags in six groups (16, then bags 0-4), each a heading over a
// nested list of the panel's item rows. It keeps one shown row selected,
// hides the items the panel's filter rejects, follows the item client's
// broadcasts for the own inventory and tells the panel of additions,
// selection changes and activations.
//
// VnBagSelect: the bag selector above the list (VnBagSelectProc), six toggle
// buttons (VnBagButtonProc), one per group, that show and hide the groups;
// the choice for the five bags is kept in on/off preferences 61-64 and 79
// (VnBagPrefIndex, GameView/VnBagPref.h). A bag that does not exist has a
// disabled button.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// The groups: the worn equipment and the carried bags 0-4.
constexpr uint32_t VN_GROUP_EQUIPMENT = 16;
constexpr uint32_t VN_GROUP_BAGS = 5;
// The heading's child id of a group (0-5); its nested list's is 7 more.
int32_t VnGroupHeading(uint32_t group);
constexpr int32_t VN_GROUP_LIST_OFFSET = 7;
// The next and the previous group in display order (16, 0, 1, 2, 3, 4, 16 ...).
uint32_t VnGroupNext(uint32_t group);
uint32_t VnGroupPrevious(uint32_t group);

// The filter of a panel: non-zero hides the item.
using VnInventoryFilter = uint32_t (*)(uint32_t item, uint32_t argument);

// The create parameter (required): FrCreate's parameter points to one.
struct VnPlayerInventoryCreate {
    uint32_t selectorStyle;      // the bag selector's frame style (0x400: the equipment shown)
    VnInventoryFilter filter;    // or null
    uint32_t filterArgument;
    FrProc rowProc;              // the panel's item row (a CVnItem)
};

// Children.
enum : int32_t {
    VN_INVENTORY_BAG_SELECT = 0,   // "BagSelect"
    VN_INVENTORY_GOLD = 1,         // "GoldInv"
    VN_INVENTORY_LIST = 2,         // "ListItems"
    VN_INVENTORY_GOLD_TEXT = 3,    // "TxtGold"
};
// Control messages.
enum : uint32_t {
    VN_INVENTORY_MSG_ROW = 64,       // arg: item id (not 0); out: HFrame, 0 when not listed
    VN_INVENTORY_MSG_IS_SHOWN = 65,  // arg: item id (not 0); out: uint32_t
};
// Notifications to the panel.
enum : uint32_t {
    VN_INVENTORY_NOTIFY_ACTIVATE = 6,   // arg: the item id of a double-clicked row
    VN_INVENTORY_NOTIFY_ADDED = 7,      // arg: the item id
    VN_INVENTORY_NOTIFY_SELECTED = 8,   // arg: const uint32_t* the selected item id, 0 for none
};
// The item client's broadcasts the list follows (FrUiMsgTable.h, records of
// words): VN_UI_BAG_ATTACHED {inventory, bag, bag item}, VN_UI_BAG_DETACHED
// {inventory, bag}, VN_UI_GOLD {inventory, gold on the character},
// VN_UI_ITEM_ENTERED and VN_UI_ITEM_LEFT {inventory, item, bag, position},
// VN_UI_ITEM_WORN {inventory, item, position, usable}, VN_UI_ITEM_TAKEN_OFF
// {inventory, item, position}.

uint32_t VnPlayerInventoryProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The words of one of the item client's records above as the table types
// them (4 for an item entered, worn or left, 3 for one taken off, 1 for a
// changed item), or null for another message or one without its record.
const uint32_t* VnInventoryWords(uint32_t message, uintptr_t arg);

// The bag selector ----------------------------------------------------------------------

// Style bit: the equipment group's button starts checked.
constexpr uint32_t VN_BAG_SELECT_EQUIPMENT = 0x400;
constexpr uint32_t VN_BAG_SELECT_MSG_CHECKED = 64;   // arg: group; out: uint32_t
enum : uint32_t {
    VN_BAG_SELECT_NOTIFY_SHOW = 6,   // arg: group
    VN_BAG_SELECT_NOTIFY_HIDE = 7,   // arg: group
};
// The bag button: 75 sets its group; it answers 46 and 74 with 32 x 32.
constexpr uint32_t VN_BAG_BUTTON_MSG_GROUP = 75;
// The art: 20 cells of 32 x 32 in 256 x 128, and the pointer's highlight.
enum : uint32_t {
    VN_BAG_ART = 116978,
    VN_BAG_ART_HIGHLIGHT = 134700,
};
constexpr uint32_t VN_BAG_ART_CELLS = 20;
// The cell of a group's button, -1 for a group without one.
int32_t VnBagButtonCell(uint32_t group, bool enabled, bool held, bool checked);

uint32_t VnBagSelectProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnBagButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
