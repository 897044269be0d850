// VnTradeSell: the trader's sell panel and its rows. The list is the
// player inventory list filtered by what the trader takes; every row it
// adds is queued for an indicative price, and the queue goes out in price
// lists of at most 16 ids. A quote needs at least one trade unit of the
// selected stack. The sale completes with the success broadcast or, when
// the stack leaves first, with the stack leaving.
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"
#include "Products/Kv/Windows/Vendor/VnTrader.h"

namespace {

// Runs one quote and sale at a time as a state machine that inventory notifications and server
// broadcasts drive. A selection enables the quote button, a quote fills the detail row and enables
// the sell button, and a sale waits for its result. The quoted item ties server answers to the
// request in progress, so late or foreign ones are dropped. GoIdle is the common way back: it
// withdraws, clears the quote and resets the controls. Rows are found by item id through the
// inventory child and receive their unit and prices as messages.
constexpr uint32_t kButtonStyle = UI_CTL_BTN_FRAMED;
constexpr uint32_t kQuoteText = 1057, kSellText = 1045;
constexpr uint32_t kHelpText = 1058, kHelpQuoteText = 1059;
constexpr uint32_t kDetailStyle = VN_ITEM_DETAIL;
// The row's texts.
constexpr uint32_t kRowGoldLabel = 1062;
constexpr uint32_t kQuantityStyle = 0x8000;
constexpr uint32_t kQuantityEffects = 16;
constexpr uint32_t kQuantityText = 1044;
// The tooltip's name flags.
constexpr uint32_t kTipNameFlags = 255;
// The price requests' queue: its first reservation.
constexpr size_t kQueueReserve = 32;
// Model kinds and flag word bits the filter reads.
constexpr uint32_t kFlagUnsellable = 0x100;
constexpr uint32_t kFlagKind11 = 0x20;
constexpr uint32_t kFlagBit17 = 1u << 17;
constexpr uint32_t kFlagBit23 = 1u << 23;
constexpr uint32_t kDyeValueExcluded = 14;

HFrame MakeButton(HFrame parent, int32_t id, uint32_t caption, const char16_t* name)
{
    return UiCtlBtnCreate(parent, kButtonStyle, id, caption, name);
}

// False also when the item has no readable model, so such a row takes the non-stackable form.
bool Stackable(uint32_t item)
{
    ItCliItemModel model{};
    return ItCliGetItemModel(item, &model) && (model.itemFlags & VN_ITEM_STACKABLE) != 0;
}

// The trader sell row: the item row with its price and, in the row style,
// the number of whole trade units the stack holds.
class CVnTradeSellItem : public CVnTradeItem {
public:
    // Stays 1 until the panel sends VN_TRADE_ROW_MSG_UNIT, which OnAdded does for a new row.
    uint32_t unit = 1;

    void OnAttach(const uintptr_t* param) override
    {
        AddPrice(0, kRowGoldLabel, VN_TRADE_SELL_PRICE_UNKNOWN);
        if (!Detail()) {
            const HFrame quantity = FrCreate(frame, kQuantityStyle, VN_TRADE_ROW_QUANTITY, CtlTextProc, 0, u"TxtQuantity");
            FrSendMsg(quantity, CTL_TEXT_MSG_EFFECTS, kQuantityEffects, nullptr);
        }
        CVnItem::OnAttach(param);
    }

    void UpdateTexts(uint32_t reload) override
    {
        CVnItem::UpdateTexts(reload);
        // The form depends on the style and on whether the item stacks, so it is applied only on a
        // reload; a unit change passes 0 and refreshes just the texts.
        if (reload != 0 && FrIsValid(frame) != 0)
            FrApplyForm(frame, Detail()           ? u"VnTradeSell-Item-Detail"
                               : Stackable(item) ? u"VnTradeSell-Item"
                                                  : u"VnTradeSell-Item-NonStackable");
        const HFrame text = Child(VN_TRADE_ROW_QUANTITY);
        if (Detail() || text == 0) return;
        const uint32_t held = ItCliGetItemQuantity(item);
        // Only whole units count: 250 held in units of 100 gives 2, and 37 gives 0. A unit of 0
        // gives 0 instead of a division by zero.
        const uint32_t units = unit != 0 ? held / unit : 0;
        // The count is hidden only when it would say nothing, that is for goods traded singly with
        // at most one held. With a unit of 100 even a count of 0 is shown, in the short colour.
        FrShow(text, unit > 1 || units > 1 ? 1 : 0);
        CtlTextSetText(text, TextEncodeIdArgs(kQuantityText, 1, units, 0));
        const uint32_t colour = held < unit ? VN_TRADE_COLOUR_SHORT : VN_TRADE_COLOUR_UNITS;
        FrSendMsg(text, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
    }

    void UpdateTip() override
    {
        // Goods traded singly keep the item row's own tooltip; from a unit of 2 the stack tooltip
        // describes one trade unit, not the quantity held.
        if (unit < 2) {
            CVnItem::UpdateTip();
            return;
        }
        const uint32_t tip[3] = {item, unit, kTipNameFlags};
        FrSetTip(frame, 0, GmTipItemStackProc, tip, sizeof tip);
    }

    bool OnRowMessage(uint32_t message, uintptr_t arg, void* out, uint32_t* result) override
    {
        if (message != VN_TRADE_ROW_MSG_UNIT) return CVnTradeItem::OnRowMessage(message, arg, out, result);
        *result = 0;
        // The unit is stored even while the row has no item, so that a later text update uses it;
        // only the refresh needs an item. Other messages, the price included, go to the base
        // class.
        unit = uint32_t(arg);
        if (item != 0 && !Detail()) UpdateTip();
        if (item != 0) UpdateTexts(0);
        return true;
    }
};

class CVnTradeSell : public CtlInstanceOps {
public:
    // Set from the quote request until GoIdle clears it, so it also names the item of a deal under
    // way.
    uint32_t quotedItem = 0;
    uint32_t quotedPrice = 0;
    // Fills up only while the panel is being created; afterwards OnAdded sends each new id at
    // once.
    std::vector<uint32_t> pending;
    // Follows the list even during a deal, so it can differ from quotedItem.
    uint32_t selected = 0;
    uint32_t unit = 0;
    uint32_t state = VN_TRADE_SELL_CREATING;

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorTradeRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnTradeSell: no open record");
        ED_ASSERT_MSG(record->head.kind == VN_KIND_TRADE_SELL, "VnTradeSell: an open record of another kind");
        unit = record->unit;
        // The unit and the queue are ready before the inventory is created below, because a row
        // added during creation already uses both in OnAdded.
        pending.reserve(kQueueReserve);
        const HFrame background = FrCreate(frame, 0, VN_TRADE_SELL_BACKGROUND, UiCtlPanelProc, 0, u"QuoteBackground");
        FrSetOrder(background, -1);
        MakeButton(frame, VN_TRADE_SELL_EXIT, VN_EXIT_TEXT, u"BtnExit");
        MakeButton(frame, VN_TRADE_SELL_QUOTE, kQuoteText, u"BtnRequestQuote");
        MakeButton(frame, VN_TRADE_SELL_BUTTON, kSellText, u"BtnSell");
        FrCreate(frame, kDetailStyle, VN_TRADE_SELL_DETAIL, VnTradeSellItemProc, 0, u"ItemDetail");
        // The open record's flag is the filter kind that the inventory hands on to
        // VnTradeSellFilter.
        const VnPlayerInventoryCreate inventory = {0, VnTradeSellFilter, record->flag, VnTradeSellItemProc};
        FrCreate(frame, 0, VN_TRADE_SELL_INVENTORY, VnPlayerInventoryProc, reinterpret_cast<uintptr_t>(&inventory),
                 u"PlayerInventory");
        VnTextCreate(frame, 0, VN_TRADE_SELL_HELP, kHelpText, u"TxtHelp");
        VnTextCreate(frame, 0, VN_TRADE_SELL_HELP_QUOTE, kHelpQuoteText, u"TxtHelpQuote");
        // Creating the children may have ended the frame; nothing is sent or registered then.
        if (FrIsValid(frame) == 0) return;
        FrApplyForm(frame, u"VnTradeSell");
        // Rows added during creation are priced together here, in full batches where possible,
        // instead of one request for each row. GoIdle then leaves the creating state.
        SendPriceRequests();
        GoIdle();
        // Registration comes last, so a broadcast finds the panel idle with its children in place.
        VnResultRegister(frame);
        FrRegisterMsg(frame, VN_UI_PRICES);
        FrRegisterMsg(frame, VN_UI_QUOTE);
        FrRegisterMsg(frame, VN_UI_ITEM_LEFT);
        FrRegisterMsg(frame, VN_UI_ITEM_CHANGED);
    }

    void OnDetach() override { Withdraw(); }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame Row(uint32_t item) const
    {
        HFrame row = 0;
        if (item != 0) FrSendMsg(Child(VN_TRADE_SELL_INVENTORY), VN_INVENTORY_MSG_ROW, item, &row);
        return row;
    }

    // Only an asked or held quote is withdrawn; a deal already sent is left to finish. The state
    // is not changed here, so a caller that stays alive must set it.
    void Withdraw()
    {
        if (state == VN_TRADE_SELL_HELD || state == VN_TRADE_SELL_ASKED) CharCliSendRequest68(VN_KIND_TRADE_SELL);
    }

    bool QuoteAllowed() const
    {
        // The stack must cover one whole unit: with a unit of 100, 99 items are refused and 100
        // are enough.
        return state == VN_TRADE_SELL_IDLE && selected != 0 && ItCliGetItemQuantity(selected) >= unit;
    }

    void GoIdle()
    {
        // In the idle state the quote fields are already clear, so only the controls are
        // refreshed; this is how a new selection updates the quote button. Withdraw reads the
        // state and must run before it is overwritten.
        if (state != VN_TRADE_SELL_IDLE) {
            Withdraw();
            state = VN_TRADE_SELL_IDLE;
            quotedItem = 0;
            quotedPrice = 0;
        }
        const HFrame detail = Child(VN_TRADE_SELL_DETAIL);
        FrSendMsg(detail, VN_ITEM_MSG_FORGET, 0, nullptr);
        FrShow(detail, 0);
        const HFrame quote = Child(VN_TRADE_SELL_QUOTE);
        FrEnable(quote, QuoteAllowed() ? 1 : 0);
        FrShow(quote, 1);
        FrEnable(Child(VN_TRADE_SELL_BUTTON), 0);
        FrShow(Child(VN_TRADE_SELL_HELP_QUOTE), 1);
    }

    // The queue goes out from its end, at most 16 ids a request.
    void SendPriceRequests()
    {
        while (!pending.empty()) {
            const uint32_t n = pending.size() < VN_TRADE_PRICE_BATCH ? uint32_t(pending.size()) : VN_TRADE_PRICE_BATCH;
            // With 40 ids queued, the requests carry entries 24 to 39, then 8 to 23, then 0 to 7.
            // The ids point into the queue itself, so it shrinks only after the send.
            const uint32_t* const ids = pending.data() + pending.size() - n;
            // This is the same request that RequestQuote sends, but with 1 as its second argument
            // where a binding quote passes 0.
            CharCliSendRequest69(VN_KIND_TRADE_SELL, 1, 0, n, ids, 0, 0, nullptr);
            pending.resize(pending.size() - n);
        }
    }

    void Drop(uint32_t item)
    {
        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i] == item) {
                // The last entry fills the gap, which is fine because the order of the queue
                // carries no meaning.
                pending[i] = pending.back();
                pending.pop_back();
                return;
            }
    }

    void OnAdded(uint32_t item)
    {
        const HFrame row = Row(item);
        if (row == 0) return;
        // A row the filter hides still learns its unit, but no price is requested for it.
        FrSendMsg(row, VN_ITEM_MSG_NAME_QUANTITY, unit, nullptr);
        FrSendMsg(row, VN_TRADE_ROW_MSG_UNIT, unit, nullptr);
        uint32_t shown = 0;
        FrSendMsg(Child(VN_TRADE_SELL_INVENTORY), VN_INVENTORY_MSG_IS_SHOWN, item, &shown);
        if (shown == 0) return;
        pending.push_back(item);
        if (state != VN_TRADE_SELL_CREATING) SendPriceRequests();
    }

    void OnPrices(const VnTradePrices* prices) const
    {
        if (prices == nullptr || prices->kind != VN_KIND_TRADE_SELL) return;
        // An empty list may come without arrays; a list with a count must bring both, or it is
        // logged and ignored whole.
        if (prices->count != 0 && (prices->items == nullptr || prices->prices == nullptr)) {
            LogMsg(LOG_LEVEL_WARNING, "VnTradeSell: a price list of %u items without its arrays", prices->count);
            return;
        }
        for (uint32_t i = 0; i < prices->count; ++i)
            if (prices->items[i] != 0)
                if (const HFrame row = Row(prices->items[i]))
                    FrSendMsg(row, VN_TRADE_ROW_MSG_PRICE, prices->prices[i], nullptr);
    }

    void OnSelected(const uint32_t* item)
    {
        selected = item != nullptr ? *item : 0;
        // During a deal the new selection is only remembered, because going idle would lose track
        // of the sale. In the asked or held state it ends the quote, even if the same item is
        // selected again.
        if (state != VN_TRADE_SELL_DEALING && state != VN_TRADE_SELL_CREATING) GoIdle();
    }

    void RequestQuote()
    {
        // The asserts rely on the quote button being enabled only while QuoteAllowed holds, which
        // GoIdle and OnChanged see to.
        ED_ASSERT_MSG(state == VN_TRADE_SELL_IDLE, "VnTradeSell: a quote asked while not idle");
        ED_ASSERT_MSG(selected != 0, "VnTradeSell: a quote asked without an item");
        const uint32_t item = selected;
        CharCliSendRequest69(VN_KIND_TRADE_SELL, 0, 0, 1, &item, 0, 0, nullptr);
        // The disabled button prevents a second request while this one is open, and the asked
        // state is what lets OnQuote accept the answer.
        FrEnable(Child(VN_TRADE_SELL_QUOTE), 0);
        state = VN_TRADE_SELL_ASKED;
        quotedItem = item;
    }

    void OnQuote(const uint32_t* words)
    {
        // A quote that arrives after its request was withdrawn finds the panel idle or asking for
        // another item, and is dropped.
        if (words == nullptr || state != VN_TRADE_SELL_ASKED || words[0] != quotedItem) return;
        quotedPrice = words[1];
        state = VN_TRADE_SELL_HELD;
        ED_ASSERT_MSG(Row(quotedItem) != 0, "VnTradeSell: a quote for an item without its row");
        const HFrame detail = Child(VN_TRADE_SELL_DETAIL);
        const uint32_t record[1] = {quotedItem};
        // The detail row now shows the quoted item for one unit at the quoted price. It takes the
        // place of the quote button and its help text until GoIdle swaps them back.
        FrSendMsg(detail, VN_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(record), nullptr);
        FrSendMsg(detail, VN_ITEM_MSG_NAME_QUANTITY, unit, nullptr);
        FrSendMsg(detail, VN_TRADE_ROW_MSG_PRICE, quotedPrice, nullptr);
        FrShow(Child(VN_TRADE_SELL_QUOTE), 0);
        FrShow(Child(VN_TRADE_SELL_HELP_QUOTE), 0);
        FrShow(detail, 1);
        FrEnable(Child(VN_TRADE_SELL_BUTTON), 1);
    }

    void Sell()
    {
        ED_ASSERT_MSG(state == VN_TRADE_SELL_HELD, "VnTradeSell: selling without a quote");
        ED_ASSERT_MSG(quotedItem != 0, "VnTradeSell: selling without an item");
        const uint32_t item = quotedItem;
        // The price sent is the quoted one, not the row's indicative price, which may differ.
        CharCliSendTransaction(VN_KIND_TRADE_SELL, 0, 1, &item, nullptr, quotedPrice, 0, nullptr, nullptr);
        // Leaving the held state and disabling the button keep one quote from being sold twice.
        state = VN_TRADE_SELL_DEALING;
        FrEnable(Child(VN_TRADE_SELL_BUTTON), 0);
    }

    void Completed()
    {
        // Called in the dealing state, so GoIdle sends no withdrawal for the finished sale.
        GoIdle();
        VnPlaySound(VN_TRADE_SOUND);
    }

    void OnResult(uint32_t message, const uint32_t* words)
    {
        if (words == nullptr || words[0] != VN_KIND_TRADE_SELL) return;
        if (message == VN_UI_SUCCEEDED) {
            // If the stack left first, the sale was already completed and the state is no longer
            // dealing, so the sound is not played twice.
            if (state != VN_TRADE_SELL_DEALING) return;
            // The row takes over the price just dealt at. This must come before Completed, which
            // clears both quoted fields.
            FrSendMsg(Row(quotedItem), VN_TRADE_ROW_MSG_PRICE, quotedPrice, nullptr);
            Completed();
            return;
        }
        // A refusal concerns a request in flight, either a quote or a deal; an idle panel or a
        // held quote ignores it.
        if (state != VN_TRADE_SELL_DEALING && state != VN_TRADE_SELL_ASKED) return;
        VnShowRefusal(frame, VN_TRADE_SELL_DIALOG, VN_KIND_TRADE_SELL, words[1]);
        GoIdle();
    }

    void OnLeft(const uint32_t* words)
    {
        if (words == nullptr) return;
        // The item is the second word here, while OnChanged finds it in the first.
        const uint32_t item = words[1];
        if (item != 0 && item == quotedItem) {
            // While dealing, the quoted stack's departure counts as the sale's success; before
            // that it merely ends the quote.
            if (state == VN_TRADE_SELL_DEALING) Completed();
            else if (state == VN_TRADE_SELL_HELD || state == VN_TRADE_SELL_ASKED) GoIdle();
        }
        // An id still queued must not be priced once its item is gone.
        Drop(item);
    }

    void OnChanged(const uint32_t* words)
    {
        if (words == nullptr || words[0] == 0) return;
        const uint32_t item = words[0];
        if (state == VN_TRADE_SELL_IDLE) {
            // While idle only the selected stack matters, since its new quantity may cross the
            // unit in either direction.
            if (item == selected) FrEnable(Child(VN_TRADE_SELL_QUOTE), QuoteAllowed() ? 1 : 0);
            return;
        }
        // With a unit of 100, a stack that drops from 120 to 20 during a deal completes the sale
        // here. One that drops from 250 to 150 still holds a unit, so completion waits for the
        // success broadcast.
        if (item != quotedItem || ItCliGetItemQuantity(item) >= unit) return;
        if (state == VN_TRADE_SELL_DEALING) Completed();
        else if (state == VN_TRADE_SELL_HELD || state == VN_TRADE_SELL_ASKED) GoIdle();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_TRADE_SELL_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_TRADE_SELL_QUOTE:
            if (note->code == CTL_BTN_CLICKED) RequestQuote();
            break;
        case VN_TRADE_SELL_BUTTON:
            if (note->code == CTL_BTN_CLICKED) Sell();
            break;
        case VN_TRADE_SELL_INVENTORY:
            // The added notification carries the item id itself, the selected one a pointer to it,
            // which is null when nothing is selected.
            if (note->code == VN_INVENTORY_NOTIFY_ADDED) OnAdded(uint32_t(note->arg));
            else if (note->code == VN_INVENTORY_NOTIFY_SELECTED) OnSelected(reinterpret_cast<const uint32_t*>(note->arg));
            break;
        default: break;
        }
    }
};

} // namespace

// An item without a readable model is hidden whatever the filter kind. Kinds 10, 11, 14 and 31
// equal the model type they take, while 257 takes type 8 and 258 takes type 11.
uint32_t VnTradeSellFilter(uint32_t item, uint32_t filterKind)
{
    ItCliItemModel model{};
    if (!ItCliGetItemModel(item, &model)) return 1;
    const uint32_t flags = model.itemFlags;
    bool shown = false;
    switch (filterKind) {
    case 10: {
        uint32_t dyes = 0;
        const int32_t dye = int32_t(ItCliGetItemDyes(item, &dyes));
        // The dye value is compared as signed: 0, 1 and 14 hide the item, while 2 and negative
        // values such as -1 pass.
        shown = model.type == 10 && (flags & kFlagUnsellable) == 0 && (dye < 0 || (dye > 1 && uint32_t(dye) != kDyeValueExcluded));
        break;
    }
    case 11: shown = model.type == 11 && (flags & kFlagUnsellable) == 0 && (flags & kFlagKind11) != 0; break;
    case 14: shown = model.type == 14; break;
    case 31: shown = model.type == 31; break;
    case 257: shown = model.type == 8 && ItCliGetItemModifier603(item) == 0 && (flags & kFlagBit23) == 0; break;
    case 258:
        // Kind 11 needs the kFlagKind11 bit and this kind needs it clear, so no item appears under
        // both.
        shown = model.type == 11 && (flags & (kFlagUnsellable | kFlagKind11 | kFlagBit17)) == 0;
        break;
    default: shown = false; break;
    }
    return shown ? 0 : 1;
}

uint32_t VnTradeSellItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnItemProcOf<CVnTradeSellItem>(record, arg, out);
}

uint32_t VnTradeSellProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Until the panel is attached, messages go straight to the instance's own procedure.
    // Afterwards the messages shared with the buy panel are tried first, then the two inventory
    // broadcasts that only concern selling here, and the rest falls through.
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnTradeSell>::Get(record);
        if (VnTradePanelMsg(panel, record->message, arg)) return 0;
        switch (record->message) {
        case VN_UI_ITEM_LEFT:
            panel->OnLeft(VnInventoryWords(record->message, arg));
            return 0;
        case VN_UI_ITEM_CHANGED:
            panel->OnChanged(VnInventoryWords(record->message, arg));
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnTradeSell>::Proc(record, arg, out);
}
