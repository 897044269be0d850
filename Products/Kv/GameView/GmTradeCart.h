// GmTradeCart: the trade cart, the panel in which a player puts up to seven
// items to offer in a trade: a row of item slots over a one-line summary
// naming the offered items. Items come by a drop from the inventory onto a
// slot (a stack asks for a quantity first, in the item prompt of GmSplit.h)
// or by message from the trade window; an item leaves by being dragged off
// the cart, and a slot follows the inventory (an item that is moved into
// place or vanishes leaves the cart). The cart tells its parent every
// addition the player made and every removal.
//
// The trade window makes two: "CartPlayer" (style 0x300) for the player's
// own offer and "CartPartner" (style 0x700: read-only) for the partner's.
// A read-only cart refuses drops, clicks and drags and is veiled in white.
// A frozen cart keeps its slots: removals change nothing while it is.
//
// Children: 0 the summary, 1 the slot row (a frame list holding the seven
// slots, child ids 0-6, GmTradeCartSlotProc), 2 the quantity prompt while
// it is open. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

enum : int32_t {
    GM_TRADE_CART_CHILD_SUMMARY = 0,
    GM_TRADE_CART_CHILD_SLOTS = 1,
    GM_TRADE_CART_CHILD_PROMPT = 2,
};
constexpr uint32_t GM_TRADE_CART_CAPACITY = 7;
// Style bit of a read-only cart.
constexpr uint32_t GM_TRADE_CART_STYLE_READ_ONLY = 0x400;

// Cart messages.
enum : uint32_t {
    GM_TRADE_CART_MSG_ADD = 64,        // arg: const uint32_t[2] {item, quantity}; the parent is not told;
                                       // out (optional): uint32_t 1 added, 0 refused (full)
    GM_TRADE_CART_MSG_ACCEPTED = 65,   // the other side accepted: nothing the cart shows changes
    GM_TRADE_CART_MSG_EMPTY = 66,      // every slot emptied, last first, each told to the parent
    GM_TRADE_CART_MSG_DROP_LAST = 67,  // the last filled slot emptied without telling the parent
    GM_TRADE_CART_MSG_READ_ONLY = 68,  // arg: 1 read-only, 0 not
    GM_TRADE_CART_MSG_FREEZE = 69,     // arg: 1 frozen, 0 not
};

// Notifications to the cart's parent; arg: const uint32_t[2] {item, quantity}.
constexpr uint32_t GM_TRADE_CART_NOTIFY_ADDED = 6;     // the player added the item
constexpr uint32_t GM_TRADE_CART_NOTIFY_REMOVED = 7;   // a slot was emptied

// Slot messages (besides the item icon's: 64 item, 65 quantity, 66 set
// quantity, 67 display flags, 69 set item {0, item, 0}, which the slot
// keeps itself, so a slot answers them without the icon control too).
// The slots' requests to the cart (notification codes through the row,
// which passes them on as its notification 6 with CtlFrameListEntryNotify;
// data: the address of a uint32_t answer word).
enum : uint32_t {
    GM_TRADE_SLOT_ASK_READ_ONLY = 6,   // answer: 1 read-only
    GM_TRADE_SLOT_ASK_ABSENT = 7,      // arg: item; answer: 1 when the cart does not hold it
    GM_TRADE_SLOT_CHANGE = 8,          // arg: item to add (quantity asked), 0 to remove the asking slot
};
// The drag kind of an item dragged off the cart (drag data: the uint32_t item).
constexpr uint32_t GM_TRADE_CART_DRAG_KIND = 7;
// The drag kinds the cart takes: an inventory item and a bag item.
constexpr uint32_t GM_TRADE_CART_DROP_ITEM = 5;
constexpr uint32_t GM_TRADE_CART_DROP_BAG_ITEM = 6;
// The slot's display flags (message 67).
enum : uint32_t {
    GM_TRADE_SLOT_SHOW_QUANTITY = 0x20,
    GM_TRADE_SLOT_DROP_HIGHLIGHT = 0x800,
    GM_TRADE_SLOT_DRAGGING = 0x1000,
};
// The quantity prompt's texts: its OK button and its question.
constexpr uint32_t GM_TRADE_CART_PROMPT_OK = 1097;
constexpr uint32_t GM_TRADE_CART_PROMPT_TEXT = 1098;

uint32_t GmTradeCartProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTradeCartSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Whether an item dragged with the kind may be dropped on a cart that is
// read-only or not: kinds 5 and 6 only, an item lying in bag 0-4, without
// item flag 0x100, and for kind 6 not a bag. Whether the cart holds it
// already is the cart's question (GM_TRADE_SLOT_ASK_ABSENT).
bool GmTradeCartAccepts(uint32_t kind, uint32_t item, bool readOnly);
