// VnBuy: the merchant's buy panel and its rows. The stock is fixed for the
// panel's life; the detail row follows the character's gold (its quantity
// limit and whether the player can pay) and tells the panel, which enables
// "BtnBuy" by it.
#include <set>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"

namespace {

// Shows a merchant's stock as a list of rows, repeats the selected item in a larger detail row
// with a quantity editor, and sends the purchase. CVnBuy owns the price factor; each row asks for
// it through a notification that carries a pointer, which AnswerFactor fills before the call
// returns. Selecting a row hands its item to the detail row, which works out limit and total and
// reports whether the gold suffices, and that report enables the buy button. Buy then reads item
// and quantity back from the detail row. Many calls can end in the frame's destruction, hence the
// repeated FrIsValid checks.
constexpr uint32_t kHelpStyle = 0x10000;
constexpr uint32_t kHelpText = 965;
constexpr uint32_t kGoldStyle = uint32_t(GM_GOLD_CARRIED) | GM_GOLD_NO_DRAG;
constexpr uint32_t kGoldTextStyle = 0xA000;
constexpr uint32_t kListStyle = 0x8000;
constexpr uint32_t kListContentStyle = uint32_t(CTL_FRAMELIST_SEL_FOLLOW) | CTL_FRAMELIST_SEL_FIRST;
// Hidden until ListNotify gives it an item.
constexpr uint32_t kDetailStyle = uint32_t(VN_ITEM_DETAIL) | FR_STYLE_HIDDEN;
// Disabled until the detail row reports that the total can be paid.
constexpr uint32_t kBuyStyle = UI_CTL_BTN_FRAMED | FR_STYLE_DISABLED;
constexpr uint32_t kBuyText = 964;
constexpr uint32_t kExitStyle = UI_CTL_BTN_FRAMED;
constexpr uint32_t kRowGoldStyle = GM_GOLD_RED_CARRIED;
// Hidden until Recompute finds that more than one can be bought.
constexpr uint32_t kQuantityStyle = FR_STYLE_HIDDEN;
// The selecting list's notifications: a row let go, a row selected (argument: its child id).
constexpr uint32_t kSelectionLost = 7;
constexpr uint32_t kSelectionMade = 8;

bool Stackable(uint32_t item)
{
    ItCliItemModel model{};
    // An item without a model counts as not stackable and so gets the lower-level default, the
    // singles cap in VnBuyMaximum.
    return ItCliGetItemModel(item, &model) && (model.itemFlags & VN_ITEM_STACKABLE) != 0;
}

// The buy row: the unit price (the record's factor, asked of the panel) and,
// in the detail style, the quantity editor bounded by the gold.
class CVnBuyItem : public CVnItem {
public:
    uint32_t affordable = 0;
    float factor = 1.0f;

    void OnAttach(const uintptr_t* param) override
    {
        FrRegisterMsg(frame, VN_UI_GOLD);
        FrCreate(frame, kRowGoldStyle, VN_MERCHANT_ROW_GOLD, GmGoldProc, 0, u"Gold");
        if (Detail()) FrCreate(frame, kQuantityStyle, VN_BUY_ROW_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
        // The price and quantity children are created first, so they are there if the base's
        // attach already leads to UpdateTexts.
        CVnItem::OnAttach(param);
        if (FrIsValid(frame) != 0) FrApplyForm(frame, Detail() ? u"VnBuy-Item-Detail" : u"VnBuy-Item");
    }

    void UpdateTexts(uint32_t reload) override
    {
        CVnItem::UpdateTexts(reload);
        Recompute(reload != 0);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        // The new quantity comes with the notification. The limit depends only on price, gold and
        // item, so the total alone is worked out again.
        if (note != nullptr && note->childId == VN_BUY_ROW_QUANTITY && note->code == VN_QUANTITY_NOTIFY_CHANGED)
            Price(Unit(), uint32_t(note->arg), false);
    }

    bool OnRowMessage(uint32_t message, uintptr_t arg, void* out, uint32_t* result) override
    {
        switch (message) {
        case VN_ITEM_MSG_QUANTITY:
            *result = 0;
            if (out != nullptr) *static_cast<uint32_t*>(out) = Quantity();
            return true;
        case VN_UI_GOLD:
            *result = 0;
            // A stock row shows the price of one, which does not depend on the gold; only the
            // detail row with an item has a limit and an affordable state to refresh.
            if (item != 0 && Detail()) Recompute(false);
            return true;
        default:
            return CVnItem::OnRowMessage(message, arg, out, result);
        }
    }

    uint32_t Unit()
    {
        // The panel writes its factor through this pointer during the call. If nobody answers, the
        // last known factor stays in use.
        float asked = factor;
        FrNotifyParent(frame, VN_BUY_ROW_NOTIFY_FACTOR, 0, reinterpret_cast<uintptr_t>(&asked));
        factor = asked;
        return VnBuyPrice(VnItemValue(item), factor);
    }

    uint32_t Quantity() const
    {
        const HFrame editor = Child(VN_BUY_ROW_QUANTITY);
        // Stock rows have no editor and are priced for a single item.
        if (editor == 0) return 1;
        uint32_t value = 1;
        FrSendMsg(editor, VN_QUANTITY_MSG_GET, 0, &value);
        return value;
    }

    // The quantity limit (detail style) and the total.
    void Recompute(bool reload)
    {
        const uint32_t unit = Unit();
        // The notification in Unit runs the parent's code, so the frame is checked before its
        // children are used.
        if (FrIsValid(frame) == 0) return;
        uint32_t quantity = 1;
        if (const HFrame editor = Child(VN_BUY_ROW_QUANTITY)) {
            const uint32_t most = VnBuyMaximum(unit, ItCliGetGold(), Stackable(item));
            // The order matters: the editor gets its limit first, then on a reload goes back to 1,
            // and only then is the quantity read, so the total uses what the editor really holds.
            FrSendMsg(editor, VN_QUANTITY_MSG_MAX, most, nullptr);
            FrShow(editor, most > 1 ? 1 : 0);
            if (reload) FrSendMsg(editor, VN_QUANTITY_MSG_SET, 1, nullptr);
            quantity = Quantity();
        }
        Price(unit, quantity, reload);
    }

    void Price(uint32_t unit, uint32_t quantity, bool reload)
    {
        const uint32_t total = VnTotalPrice(unit, quantity);
        if (Detail()) {
            // Gold equal to the total is enough: with 100 gold a total of 100 can be paid and 101
            // cannot. VN_PRICE_NONE can never be paid.
            const uint32_t canPay = total != VN_PRICE_NONE && ItCliGetGold() >= total ? 1 : 0;
            // A reload reports even an unchanged state. ListNotify disables the buy button when a
            // selection is lost without touching this field, so a next item with the same state
            // would otherwise leave the button disabled.
            if (canPay != affordable || reload) {
                affordable = canPay;
                FrNotifyParent(frame, VN_BUY_ROW_NOTIFY_AFFORDABLE, affordable, 0);
                if (FrIsValid(frame) == 0) return;
            }
        }
        FrSendMsg(Child(VN_MERCHANT_ROW_GOLD), GM_GOLD_MSG_AMOUNT, total, nullptr);
    }
};

class CVnBuy : public CtlInstanceOps {
public:
    VnPending result = {VN_KIND_BUY, VN_BUY_DIALOG, VN_BUY_SOUND, 0};
    float factor = 1.0f;

    void OnAttach(const uintptr_t* param) override
    {
        // The create parameter points to a word that holds the record's address, hence the extra
        // dereference.
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorBuyRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnBuy: no open record");
        ED_ASSERT_MSG(record->head.kind == VN_KIND_BUY, "VnBuy: an open record of another kind");
        VnResultRegister(frame);
        // Set before any row is created, because rows ask for it when they price themselves.
        factor = record->factor;

        VnTextCreate(frame, kHelpStyle, VN_BUY_HELP, kHelpText, u"TxtHelp");
        FrCreate(frame, kGoldStyle, VN_BUY_GOLD, GmGoldProc, 0, u"GoldInv");
        VnGoldCaption(frame, kGoldTextStyle, VN_BUY_GOLD_TEXT, u"TxtGold");
        const HFrame list = VnListView(frame, kListStyle, VN_BUY_LIST, kListContentStyle, u"ListItems");
        FrCreate(frame, kDetailStyle, VN_BUY_DETAIL, VnBuyItemProc, 0, u"Detail");
        UiCtlBtnCreate(frame, kBuyStyle, VN_BUY_BUTTON, kBuyText, u"BtnBuy");
        UiCtlBtnCreate(frame, kExitStyle, VN_BUY_EXIT, VN_EXIT_TEXT, u"BtnExit");
        // Comes after the detail row and the buttons, since a selection made while rows are added
        // reaches ListNotify, which uses both.
        AddStock(list, record);
        if (FrIsValid(frame) != 0) FrApplyForm(frame, u"VnBuy");
    }

    // One row per stock item, in the record's order. The stock comes from the
    // server: ids of 0, repeated ids and a count without its array are left out.
    void AddStock(HFrame list, const VendorBuyRecord* record)
    {
        if (list == 0 || record->count == 0) return;
        if (record->items == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "VnBuy: a stock of %u items without their ids; the stock is empty", record->count);
            return;
        }
        std::set<uint32_t> listed;
        uint32_t dropped = 0;
        for (uint32_t i = 0; i < record->count; ++i) {
            const uint32_t item = record->items[i];
            // The item id becomes the row's child id, so it must be unique in the list. A stock of
            // {5, 0, 5, 9} gives rows 5 and 9 and counts 2 dropped.
            if (item == 0 || !listed.insert(item).second) {
                ++dropped;
                continue;
            }
            CtlFrameListAddFrame(list, 0, int32_t(item), VnBuyItemProc, item);
            if (FrIsValid(frame) == 0) return;
        }
        if (dropped != 0) LogMsg(LOG_LEVEL_WARNING, "VnBuy: %u stock entries of id 0 or listed twice were left out", dropped);
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void Buy()
    {
        const HFrame detail = Child(VN_BUY_DETAIL);
        uint32_t item = 0, quantity = 1;
        FrSendMsg(detail, VN_ITEM_MSG_GET_ITEM_2, 0, &item);
        ED_ASSERT_MSG(item != 0, "VnBuy: buying without an item");
        FrSendMsg(detail, VN_ITEM_MSG_QUANTITY, 0, &quantity);
        // Uses the same factor that AnswerFactor gives the rows, so the total sent matches the one
        // the detail row shows.
        const uint32_t unit = VnBuyPrice(VnItemValue(item), factor);
        // The request carries the count as one byte, so the quantity limits have to stay within
        // 255.
        const uint8_t count = uint8_t(quantity);
        CharCliSendTransaction(VN_KIND_BUY, VnTotalPrice(unit, quantity), 0, nullptr, nullptr, 0, 1, &item, &count);
        result.pending = 1;
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_BUY_BUTTON:
            if (note->code == CTL_BTN_CLICKED) Buy();
            break;
        case VN_BUY_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_BUY_LIST: ListNotify(note); break;
        case VN_BUY_DETAIL:
            // The detail row alone decides this, on each change of its affordable state and on a
            // reload.
            if (note->code == VN_BUY_ROW_NOTIFY_AFFORDABLE) FrEnable(Child(VN_BUY_BUTTON), note->arg != 0 ? 1 : 0);
            else if (note->code == VN_BUY_ROW_NOTIFY_FACTOR) AnswerFactor(note->data);
            break;
        default: break;
        }
    }

    void ListNotify(const FrNotifyRecord* note)
    {
        const HFrame detail = Child(VN_BUY_DETAIL);
        switch (note->code) {
        case kSelectionLost:
            FrSendMsg(detail, VN_ITEM_MSG_FORGET, 0, nullptr);
            FrShow(detail, 0);
            FrEnable(Child(VN_BUY_BUTTON), 0);
            break;
        case kSelectionMade: {
            const HFrame list = CtlViewGetContent(Child(VN_BUY_LIST));
            HFrame row = 0;
            // The notification names the row by child id, and the list turns that into a frame.
            // Without a row the item stays 0.
            FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, note->arg, &row);
            uint32_t item = 0;
            if (row != 0) FrSendMsg(row, VN_ITEM_MSG_GET_ITEM, 0, &item);
            const uint32_t record[1] = {item};
            FrSendMsg(detail, VN_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(record), nullptr);
            if (FrIsValid(detail) != 0) FrShow(detail, 1);
            break;
        }
        case FR_NOTIFY_CONTROL: {
            const auto* const entry = reinterpret_cast<const CtlFrameListEntryNotify*>(note->arg);
            if (entry == nullptr) break;
            // Activating a row clicks the button instead of calling Buy, so both ways of buying
            // take the same path.
            if (entry->code == VN_ITEM_NOTIFY_ACTIVATE)
                FrSendMsg(Child(VN_BUY_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
            else if (entry->code == VN_BUY_ROW_NOTIFY_FACTOR)
                AnswerFactor(entry->data);
            break;
        }
        default: break;
        }
    }

    void AnswerFactor(uintptr_t data) const
    {
        if (data != 0) *reinterpret_cast<float*>(data) = factor;
    }
};

} // namespace

uint32_t VnItemValue(uint32_t item)
{
    ItCliItemModel model{};
    return item != 0 && ItCliGetItemModel(item, &model) ? model.value : 0;
}

// Never returns less than 1, so an item that is too dear still shows its price and Price decides
// whether it can be paid. Unit 30 with 100 gold gives 3, with 20 gold it gives 1, each subject to
// the cap. A unit price of 0 leaves only the cap.
uint32_t VnBuyMaximum(uint32_t unit, uint32_t gold, bool stackable)
{
    uint32_t most = unit == 0 ? 0xFFFFFFFF : gold / unit;
    if (most < 1) most = 1;
    const uint32_t cap = stackable ? VN_QUANTITY_STACK_MAX : VN_BUY_SINGLES_MAX;
    return most > cap ? cap : most;
}

uint32_t VnBuyItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnItemProcOf<CVnBuyItem>(record, arg, out);
}

uint32_t VnBuyProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnResultPanelProc<CVnBuy>(record, arg, out);
}
