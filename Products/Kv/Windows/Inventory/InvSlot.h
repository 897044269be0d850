// InvSlot: the inventory slot (InvSlotProc), the frame under the item icon
// control where one of the player's items sits in a bag, on the bag bar or
// in the equipment panel: background cell, drag source, drop target with
// its acceptance rules and cursor feedback, targeted use of tool items and
// the notifications that tell its owner what the player did. The element
// slot (InvElementSlotProc) is the material storage's smaller variant.
//
// The slot image list and the three element image lists are shared by the
// live instances of each class (made with the first, closed with the last).
// Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Windows/WinViewMsg.h"

// Drag kinds (FrBeginDrag's value).
enum : uint32_t {
    INV_DRAG_BOOK_PAGE = 1,
    INV_DRAG_ITEM = 5,
    INV_DRAG_BAG_ITEM = 6,
    INV_DRAG_UPGRADE = 11,
    INV_DRAG_DYE = 12,
    INV_DRAG_KIT = 13,
    INV_DRAG_SALVAGE_KIT = 14,
    INV_DRAG_TYPE21 = 15,
};

// Accept codes a slot writes while something is dragged over it.
enum : uint32_t {
    INV_ACCEPT_NONE = 0,
    INV_ACCEPT_UPGRADE = 2,
    INV_ACCEPT_MOVE = 3,
    INV_ACCEPT_TRASH = 4,
    INV_ACCEPT_EQUIP = 6,
    INV_ACCEPT_DYE = 7,
    INV_ACCEPT_BAG_IN_USE = 8,
    INV_ACCEPT_SALVAGE_A = 11,
    INV_ACCEPT_SALVAGE_B = 12,
    INV_ACCEPT_KIT = 13,
};

// State flags (message 74).
enum : uint32_t {
    INV_SLOT_EMPTY_BAGS = 0x1,
    INV_SLOT_FULL_BAGS = 0x2,
    INV_SLOT_ITEMS = 0x4,
    INV_SLOT_PLAIN = 0x8,
    INV_SLOT_ICON_A = 0x20,
    INV_SLOT_ICON_B = 0x40,
    INV_SLOT_TIP_BELOW = 0x80,
    INV_SLOT_LOCKED = 0x100,
    INV_SLOT_NO_EQUIPPED = 0x200,
    INV_SLOT_HIGHLIGHT = 0x400,
    INV_SLOT_QUANTITY = 0x800,
    INV_SLOT_DRAGGING = 0x1000,
};

// Slot control messages.
enum : uint32_t {
    INV_SLOT_MSG_BEGIN_USE = 71,   // arg: const InvSlotUse*
    INV_SLOT_MSG_CELL = 72,        // arg: background cell
    INV_SLOT_MSG_EQUIP_MASK = 73,  // arg: accepted equipment mask
    INV_SLOT_MSG_FLAGS = 74,       // arg: state flags
    INV_SLOT_MSG_KEY = 75,         // arg: key code
    INV_SLOT_MSG_ITEM = 76,        // arg: item id
    INV_SLOT_MSG_TRADE = 77,       // arg: 0 / 1
};

// Notifications to the owner.
enum : uint32_t {
    INV_SLOT_NOTIFY_PAGE = 6,       // value: const uint32_t[2] {book item, page}
    INV_SLOT_NOTIFY_CLICK = 7,      // value: const float[2] in parent coordinates
    INV_SLOT_NOTIFY_DOUBLE = 8,     // value: const float[2] in parent coordinates
    INV_SLOT_NOTIFY_HOVER = 9,      // value: the slot's item
    INV_SLOT_NOTIFY_DROP = 10,      // value: const uint32_t[2] {item, split}
    INV_SLOT_NOTIFY_EQUIP = 11,     // value: the item
    INV_SLOT_NOTIFY_DRAG_END = 12,
};

// The background cell meaning none.
constexpr uint32_t INV_SLOT_CELL_NONE = 15;
// The slot's size on its owners.
constexpr float INV_SLOT_WIDTH = 39.0f;
constexpr float INV_SLOT_HEIGHT = 48.0f;

// The record of message 71.
struct InvSlotUse {
    uint32_t kind;         // 11-15
    HGrTexture texture;    // carried by the cursor, or null
};

uint32_t InvSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Element slot messages and notifications.
enum : uint32_t {
    INV_ELEMENT_MSG_CELL = 64,
    INV_ELEMENT_MSG_HIGHLIGHT = 65,
    INV_ELEMENT_MSG_ITEM = 66,
    INV_ELEMENT_NOTIFY_CLICK = 6,
    INV_ELEMENT_NOTIFY_DRAG_END = 9,
};
// FrCreate's parameter: the element index (material kind).
uint32_t InvElementSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Shared helpers of the slots and panels -----------------------------------------------

// The icon style a slot sends its icon for the state flags, the drop
// highlight, the trade mark, the background cell and whether it is empty.
uint32_t InvSlotIconStyle(uint32_t flags, bool highlight, bool trade, uint32_t cell, bool empty);
// The accept code of a slot for a drag over it (kind, dragged item) given
// the slot's item, flags and accepted equipment mask; *candidate receives
// the dragged item when it becomes the slot's candidate.
uint32_t InvSlotAccept(uint32_t kind, uint32_t dragged, uint32_t slotItem, uint32_t flags, uint32_t equipMask,
                       uint32_t* candidate);
// The sound of applying an upgrade component (its modifier 603 and flag word).
uint32_t InvSlotUpgradeSound(uint32_t modifier603, uint32_t flagWord);
// The upgrade's mode word for the component's flag word.
uint32_t InvSlotUpgradeMode(uint32_t flagWord);
// Plays the interface sound of a file id.
void InvPlaySound(uint32_t fileId);
// The item's flag word (0 for an unknown item) and type (0 for none).
uint32_t InvItemFlagWord(uint32_t item);
uint32_t InvItemType(uint32_t item);
// Whether the item is known to the item client.
bool InvItemKnown(uint32_t item);
// The split word of a drop: kept only for a quantity of 2 or more.
uint32_t InvSplitFor(uint32_t item, uint32_t split);
