// VnTrader: the trader's pages of the vendor window. Prices come from the
// server deal by deal: the player asks for a quote on one item, the server
// answers with a price that holds for that item, and only then the buy
// (VnTradeBuyProc, kind 12) or sell (VnTradeSellProc, kind 13) button deals
// at that price. Both panels also show indicative prices from the server's
// price lists. Goods are traded in units (the open record's trade unit).
//
// Every path that ends a quote, a deal or a selection returns the panel to
// idle, and going idle withdraws what the server still holds (game message
// 68), so a quote never carries over to another item, tab or window.
// Main event context's thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"

// The open record of kinds 12 and 13.
struct VendorTradeRecord {
    VendorOpenRecord head;
    uint32_t flag;   // kind 12: the presentation flag (VN_TRADE_PROFESSIONS); kind 13: the filter kind
    uint32_t unit;   // the trade unit
};
static_assert(offsetof(VendorTradeRecord, flag) == 16 && offsetof(VendorTradeRecord, unit) == 20);

// The presentation flag that adds the profession filter buttons.
constexpr uint32_t VN_TRADE_PROFESSIONS = 257;

// The trader's broadcasts (FrUiMsgTable.h): VN_UI_PRICES, the character
// client's StateMsgListAB {kind, count, items, prices}, read as
// VnTradePrices; VN_UI_QUOTE, StateMsgPair {item id, price}.
// A price list: count ids and their prices (0: no price known).
struct VnTradePrices {
    uint32_t kind;
    uint32_t count;
    const uint32_t* items;
    const uint32_t* prices;
};

// The messages both trader panels answer alike: a request's result
// (OnResult, the result words or null), a price list (OnPrices), a quote
// (OnQuote) and the tab switch (GoIdle). False for any other message.
template <class Panel>
bool VnTradePanelMsg(Panel* panel, uint32_t message, uintptr_t arg)
{
    switch (message) {
    case VN_UI_REFUSED:
    case VN_UI_SUCCEEDED: {
        uint32_t words[2];
        panel->OnResult(message, VnResultWords(message, arg, words) ? words : nullptr);
        return true;
    }
    case VN_UI_PRICES:
        if (const StateMsgListAB* const list = FrUiArg<VN_UI_PRICES>(arg)) {
            const VnTradePrices prices{list->a, list->count, list->listA, list->listB};
            panel->OnPrices(&prices);
        }
        return true;
    case VN_UI_QUOTE:
        if (const StateMsgPair* const quote = FrUiArg<VN_UI_QUOTE>(arg)) {
            const uint32_t words[2] = {quote->a, quote->b};
            panel->OnQuote(words);
        }
        return true;
    case VN_PANEL_MSG_TAB_SWITCHED:
        panel->GoIdle();
        return true;
    default:
        return false;
    }
}

// Quote states of the buy panel.
enum : uint32_t {
    VN_TRADE_BUY_HELD = 0,       // a quote is held: "BtnBuy" may be used
    VN_TRADE_BUY_IDLE = 1,
    VN_TRADE_BUY_DEALING = 2,    // the deal was sent, its result awaited
    VN_TRADE_BUY_ASKED = 3,      // a quote was requested and is awaited
    VN_TRADE_BUY_CREATING = 4,
};
// Quote states of the sell panel.
enum : uint32_t {
    VN_TRADE_SELL_HELD = 0,
    VN_TRADE_SELL_IDLE = 1,
    VN_TRADE_SELL_ASKED = 2,
    VN_TRADE_SELL_DEALING = 3,
    VN_TRADE_SELL_CREATING = 4,
};

// The buy panel's children.
enum : int32_t {
    VN_TRADE_BUY_BACKGROUND = 0,   // "QuoteBackground"
    VN_TRADE_BUY_BUTTON = 1,       // "BtnBuy"
    VN_TRADE_BUY_EXIT = 2,         // "BtnExit"
    VN_TRADE_BUY_PROFESSION = 3,   // "profBtn0" .. "profBtn10": 3-13
    VN_TRADE_BUY_QUOTE = 14,       // "BtnRequestQuote"
    VN_TRADE_BUY_DIALOG = 15,      // the refusal dialog
    VN_TRADE_BUY_GOLD = 16,        // "GoldInv"
    VN_TRADE_BUY_DETAIL = 17,      // "ItemDetail"
    VN_TRADE_BUY_LIST = 18,        // "ListItems"
    VN_TRADE_BUY_GOLD_TEXT = 19,   // "TxtGoldLabel"
    VN_TRADE_BUY_HELP = 20,        // "TxtHelp"
    VN_TRADE_BUY_HELP_QUOTE = 21,  // "TxtHelpQuote"
};
constexpr uint32_t VN_TRADE_PROFESSION_BUTTONS = 11;
// The profession of profession button i ("profBtn<i>", child 3 + i).
uint32_t VnTradeButtonProfession(uint32_t index);

// The sell panel's children.
enum : int32_t {
    VN_TRADE_SELL_BACKGROUND = 0,   // "QuoteBackground"
    VN_TRADE_SELL_EXIT = 1,         // "BtnExit"
    VN_TRADE_SELL_QUOTE = 2,        // "BtnRequestQuote"
    VN_TRADE_SELL_BUTTON = 3,       // "BtnSell"
    VN_TRADE_SELL_DIALOG = 4,       // the refusal dialog
    VN_TRADE_SELL_DETAIL = 5,       // "ItemDetail"
    VN_TRADE_SELL_INVENTORY = 6,    // "PlayerInventory"
    VN_TRADE_SELL_HELP = 7,         // "TxtHelp"
    VN_TRADE_SELL_HELP_QUOTE = 8,   // "TxtHelpQuote"
};

// The rows' children besides the item row's.
enum : int32_t {
    VN_TRADE_ROW_GOLD = 4,           // "Gold"
    VN_TRADE_ROW_GOLD_LABEL = 5,     // "TxtGoldLabel" (row style)
    VN_TRADE_ROW_GOLD_UNKNOWN = 6,   // "TxtGoldUnknown" (row style)
    VN_TRADE_ROW_QUANTITY = 7,       // "TxtQuantity" (sell row style)
};
// The rows' control messages.
enum : uint32_t {
    VN_TRADE_ROW_MSG_PRICE = 71,   // arg: the price, 0 not known
    VN_TRADE_ROW_MSG_UNIT = 72,    // arg: the trade unit (sell row)
};
// The texts of an unknown price.
enum : uint32_t {
    VN_TRADE_BUY_PRICE_UNKNOWN = 1054,
    VN_TRADE_SELL_PRICE_UNKNOWN = 1063,
};
// The sell row's quantity colours: less than a unit, else.
constexpr uint32_t VN_TRADE_COLOUR_SHORT = 0xFFFC423B;
constexpr uint32_t VN_TRADE_COLOUR_UNITS = 0xFFFFEAB8;
// The success sound of both panels.
constexpr uint32_t VN_TRADE_SOUND = 144759;
// The most ids one price-list request carries.
constexpr uint32_t VN_TRADE_PRICE_BATCH = 16;
// The refusal of an item no longer offered (removes its row when it answers
// a quote request).
constexpr uint32_t VN_TRADE_NOT_OFFERED = 10;

// The trader's filter of the player's items (VnInventoryFilter): non-zero
// hides the item. Filter kinds 10, 11, 14, 31, 257 and 258 take their
// goods; any other kind takes nothing.
uint32_t VnTradeSellFilter(uint32_t item, uint32_t filterKind);
// Whether the profession filter for profession (0 takes the items of class
// 0 and 11) shows an item of class.
bool VnTradeProfessionShows(uint32_t profession, uint32_t itemClass);

// What the buy and sell rows share: the price. A row's gold ("Gold") and,
// in the row style, the price's label and the unknown price's text, shown
// until a price is known (VN_TRADE_ROW_MSG_PRICE).
class CVnTradeItem : public CVnItem {
public:
    // Creates the price's children, before CVnItem::OnAttach: the gold of
    // detailGoldStyle in the detail style, else hidden, with the label
    // (labelText) and the text unknownText.
    void AddPrice(uint32_t detailGoldStyle, uint32_t labelText, uint32_t unknownText);
    bool OnRowMessage(uint32_t message, uintptr_t arg, void* out, uint32_t* result) override;
};

uint32_t VnTradeBuyItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnTradeSellItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
