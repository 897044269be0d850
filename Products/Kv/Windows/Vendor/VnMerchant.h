// VnMerchant: the merchant's pages of the vendor window. The buy panel
// (VnBuyProc, kind 1) lists the stock of the open record; the sell panel
// (VnSellProc, kind 11) lists the player's items through the player
// inventory list. Each shows the selected item in a detail row with a
// quantity editor and the total, and sends the deal as a vendor
// transaction of the character client. The merchant sells at the item's
// value x the record's factor x 2 and buys at the value (VnBuyPrice,
// VnTotalPrice; amounts past 32 bits cannot be paid).
//
// A second deal while one is pending is not held back: the server decides.
// Main event context's thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

// The open record of kind 1: the stock.
struct VendorBuyRecord {
    VendorOpenRecord head;
    float factor;              // the price factor (the character client reports 1.0)
    uint32_t count;            // items in the stock
    const uint32_t* items;     // their ids
};
static_assert(offsetof(VendorBuyRecord, factor) == 16 && offsetof(VendorBuyRecord, count) == 20 &&
              offsetof(VendorBuyRecord, items) == 24);

// The buy panel's children.
enum : int32_t {
    VN_BUY_BUTTON = 0,    // "BtnBuy"
    VN_BUY_EXIT = 1,      // "BtnExit"
    VN_BUY_LIST = 2,      // "ListItems"
    VN_BUY_GOLD = 3,      // "GoldInv"
    VN_BUY_DETAIL = 4,    // "Detail"
    VN_BUY_HELP = 5,      // "TxtHelp"
    VN_BUY_GOLD_TEXT = 6, // "TxtGold"
    VN_BUY_DIALOG = 7,    // the refusal dialog
};
// The sell panel's children.
enum : int32_t {
    VN_SELL_EXIT = 0,       // "BtnExit"
    VN_SELL_BUTTON = 1,     // "BtnSell"
    VN_SELL_DETAIL = 2,     // "ItemDetail"
    VN_SELL_INVENTORY = 3,  // "PlayerInventory"
    VN_SELL_HELP = 4,       // "TxtHelp"
    VN_SELL_DIALOG = 5,     // the refusal dialog
    VN_SELL_CONFIRM = 6,    // the confirmation dialog
};
// The rows' children besides the item row's.
enum : int32_t {
    VN_MERCHANT_ROW_GOLD = 4,            // "Gold"
    VN_BUY_ROW_QUANTITY = 5,             // "QuantityEdit" (buy detail)
    VN_SELL_ROW_QUANTITY_TEXT = 5,       // "TxtQuantity" (sell list row)
    VN_SELL_ROW_QUANTITY = 6,            // "QuantityEdit" (sell detail)
};
// The buy row's notifications.
enum : uint32_t {
    VN_BUY_ROW_NOTIFY_AFFORDABLE = 9,    // arg: 1 when the player can pay the total
    VN_BUY_ROW_NOTIFY_FACTOR = 10,       // data: float* the price factor, answered by the panel
};
// The success sounds.
enum : uint32_t {
    VN_BUY_SOUND = 144759,
    VN_SELL_SOUND = 144761,
};
// Item flag word bit: the item stacks (a buy of up to a full stack).
constexpr uint32_t VN_ITEM_STACKABLE = 0x80000;
// The most a buy of an item that does not stack offers.
constexpr uint32_t VN_BUY_SINGLES_MAX = 10;

// The merchant's unit prices of an item (0 for an unknown one).
uint32_t VnItemValue(uint32_t item);
// The largest quantity of a buy of unit price with gold: gold / unit, at
// least 1 (every amount for a free item), capped at a stack (250) or 10.
uint32_t VnBuyMaximum(uint32_t unit, uint32_t gold, bool stackable);

uint32_t VnBuyItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnSellItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
