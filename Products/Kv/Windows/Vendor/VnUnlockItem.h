// VnUnlockItem: the item unlock page of the vendor window
// (VnUnlockItemProc, kind 15). The player unlocks items for the whole
// account: twelve item-type buttons (VnUnlockItemTypeButtonProc) ask the
// server for a type's items (request 52 with kind 15 and the type), the
// offer fills a list of groups (VnUnlockItemGroupProc: typed items in
// group 0, untyped ones by the item's profession, each group a heading over
// its rows), the points displays and the credit summary follow the selected
// item's unlock price and price kind, and the unlock button sends
// transaction 15 taking the item. The server may replace an offered item
// by another (0x100000B9): the row is replaced in place and keeps the
// selection.
//
// Offers come from the server: an item of a model kind other than 8 is left
// out (logged). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Panel children.
enum : int32_t {
    VN_UITEM_SUMMARY = 0,   // the account credit summary
    VN_UITEM_BUTTON = 1,    // unlock
    VN_UITEM_EXIT = 2,
    VN_UITEM_DIALOG = 3,    // refusals
    VN_UITEM_DETAIL = 4,    // the selected item's detail row
    VN_UITEM_GROUPS = 5,    // the scrolling list of groups
    VN_UITEM_BALANCE = 6,   // points display, balance
    VN_UITEM_PRICE = 7,     // points display, price
    VN_UITEM_HELP = 8,
    VN_UITEM_TYPE = 9,      // 9-20: the item-type buttons
    VN_UITEM_TYPES = 12,
};
// Group children and messages.
enum : int32_t {
    VN_UITEM_GROUP_HEADER = 0,
    VN_UITEM_GROUP_ROWS = 1,
};
enum : uint32_t {
    VN_UITEM_GROUP_MSG_DESELECT = 64,   // the group lost the selection in the group list
    VN_UITEM_GROUP_MSG_ADD = 66,        // arg: const uint32_t* {item}
    VN_UITEM_GROUP_MSG_SELECTED = 68,   // out: uint32_t the selected row's item (0 none)
};
// Group notifications (inner codes of the group list's notification 6).
enum : uint32_t {
    VN_UITEM_GROUP_NOTIFY_SELECT = 7,     // a row was selected: select the group
    VN_UITEM_GROUP_NOTIFY_ACTIVATE = 8,   // a row was double-clicked
    VN_UITEM_GROUP_NOTIFY_CLEARED = 9,    // the rows lost their selection
    VN_UITEM_GROUP_NOTIFY_ITEM = 10,      // arg: the selected item
};
// The group parameter of a group without a heading.
constexpr uint32_t VN_UITEM_NO_HEADING = 11;
// Row children beside the vendor item row's.
constexpr int32_t VN_UITEM_ROW_TAG = 4;   // "TxtTag"
// Item-type button messages.
enum : uint32_t {
    VN_UITEM_TYPE_MSG_GET = 75,   // out: uint32_t the item type
    VN_UITEM_TYPE_MSG_SET = 76,   // arg: the item type (at most 45)
};
constexpr uint32_t VN_UITEM_TYPE_NONE = 46;

constexpr uint32_t VN_UITEM_REQUEST = 0x0F000000;
constexpr uint32_t VN_UITEM_SOUND = 144759;
// The model kind of the items offered.
constexpr uint32_t VN_UITEM_MODEL_KIND = 8;
// The art of the item-type buttons: 24 cells of 32 x 32 in 256 x 128.
constexpr uint32_t VN_UITEM_ART = 152635;
constexpr uint32_t VN_UITEM_ART_CELLS = 24;
// Texts.
enum : uint32_t {
    VN_UITEM_TEXT_UNLOCK = 1072,
    VN_UITEM_TEXT_HELP = 1073,
    VN_UITEM_TEXT_TAG = 1076,
    VN_UITEM_TEXT_ANY = 61766,   // the heading of group 0 without a type
};

// The item type of button i (0-11, child 9 + i).
uint32_t VnUnlockItemType(uint32_t button);
// The first art cell of an item type's pair (the second while held down);
// false for a type without art.
bool VnUnlockItemTypeCell(uint32_t type, uint32_t* cell);
// The price kind of an item of the given model kind and item type.
uint32_t VnUnlockItemPriceKind(uint32_t modelKind, uint32_t type);
// The group an offered item falls in and the group's parameter.
void VnUnlockItemGroupOf(uint32_t type, uint32_t itemClass, uint32_t* key, uint32_t* param);

uint32_t VnUnlockItemTypeButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnUnlockItemGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnUnlockItemRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
