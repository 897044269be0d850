// VnCustomize: the item customisation page of the vendor window
// (VnCustomizeProc, kind 4, form "VnCustomize"). For the fixed price of the
// open record the player has one customisable item customised: the panel
// lists the customisable items through the player inventory list (those
// customised already greyed with "TxtCustomized", stacks and other items
// that are not plain left out), shows the selected one in the detail row
// with the price, and sends transaction 4 {price, {item}} (after the removal
// confirmation for an item with a flag word).
//
// The customise row (VnCustomizeItemProc, a CVnItem) follows the gold and
// tells the panel in the detail style whether the selected item can be
// customised (notification 9), on every new item as well as on each change.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Panel children.
enum : int32_t {
    VN_CUSTOMIZE_EXIT = 0,       // "BtnExit"
    VN_CUSTOMIZE_BUTTON = 1,     // "BtnCustomize"
    VN_CUSTOMIZE_DETAIL = 2,     // "ItemDetail"
    VN_CUSTOMIZE_INVENTORY = 3,  // "PlayerInventory"
    VN_CUSTOMIZE_HELP = 4,       // "TxtHelp"
    VN_CUSTOMIZE_DIALOG = 5,     // refusals
    VN_CUSTOMIZE_CONFIRM = 6,    // the removal confirmation
};
// Row children beside the vendor item row's.
enum : int32_t {
    VN_CUSTOMIZE_ROW_GOLD = 4,         // "Gold" (detail style)
    VN_CUSTOMIZE_ROW_CUSTOMIZED = 5,   // "TxtCustomized" (list rows)
};
// Row messages and notification.
enum : uint32_t {
    VN_CUSTOMIZE_ROW_MSG_PRICE = 71,       // arg: the price
    VN_CUSTOMIZE_ROW_MSG_AFFORDABLE = 72,  // out: uint32_t the last affordability told
    VN_CUSTOMIZE_ROW_NOTIFY_AFFORDABLE = 9,   // arg: 1 when the item can be customised
};

// The item description flag of a customisable item.
constexpr uint32_t VN_CUSTOMIZE_ITEM_FLAG = 0x2000000;
constexpr uint32_t VN_CUSTOMIZE_SOUND = 144762;
// Texts and colours.
enum : uint32_t {
    VN_CUSTOMIZE_TEXT_BUTTON = 977,
    VN_CUSTOMIZE_TEXT_HELP = 978,
    VN_CUSTOMIZE_TEXT_CUSTOMIZED = 979,
    VN_CUSTOMIZE_COLOUR_CUSTOMIZED = 0xFFA0A0A0,
    VN_CUSTOMIZE_COLOUR_NAME = 0xFFF0F0F0,
};

// The inventory filter: 0 (shown) for a customisable item that is
// customised already or plain, else 1 (hidden).
uint32_t VnCustomizeFilter(uint32_t item, uint32_t argument);

uint32_t VnCustomizeItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
