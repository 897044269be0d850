// VnSell: the merchant's sell panel and its rows. The list follows the
// inventory, so a sold stack leaves it and the selection moves on by itself.
// A customised, worn or marked item is sold only after the player confirms.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"

namespace {

constexpr uint32_t kHelpStyle = 0x10000;
constexpr uint32_t kHelpText = 1046;
// Created hidden; OnSelected() shows the detail once there is an item to put in it.
constexpr uint32_t kDetailStyle = uint32_t(VN_ITEM_DETAIL) | FR_STYLE_HIDDEN;
constexpr uint32_t kSellStyle = UI_CTL_BTN_FRAMED | FR_STYLE_DISABLED;
constexpr uint32_t kSellText = 1045;
constexpr uint32_t kExitStyle = UI_CTL_BTN_FRAMED;
constexpr uint32_t kQuantityTextStyle = 0x8000;
constexpr uint32_t kQuantityTextEffects = 16;
constexpr uint32_t kQuantityText = 1044;
// The confirmation: its style and question.
constexpr uint32_t kConfirmStyle = 0x95000;
constexpr uint32_t kConfirmText = 36303;
constexpr uint32_t kConfirmNameFlags = 255;
// The equip slot value that ConfirmOrSell() reads as not worn; with another slot it asks first.
constexpr uint32_t kNotWorn = 9;

// The sell row: the stack's size (a list row's text, a detail's editor) and
// the total.
class CVnSellItem : public CVnItem {
public:
    // The same class serves list rows and the panel's detail. Detail() decides whether the
    // quantity is an editor or a plain text, so just one of the two children exists and the other
    // methods branch on which one they find.
    void OnAttach(const uintptr_t* param) override
    {
        FrCreate(frame, 0, VN_MERCHANT_ROW_GOLD, GmGoldProc, 0, u"Gold");
        if (Detail()) {
            FrCreate(frame, 0, VN_SELL_ROW_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
        } else {
            const HFrame text = FrCreate(frame, kQuantityTextStyle, VN_SELL_ROW_QUANTITY_TEXT, CtlTextProc, 0, u"TxtQuantity");
            FrSendMsg(text, CTL_TEXT_MSG_EFFECTS, kQuantityTextEffects, nullptr);
        }
        CVnItem::OnAttach(param);
        if (FrIsValid(frame) != 0) FrApplyForm(frame, Detail() ? u"VnSell-Item-Detail" : u"VnSell-Item");
    }

    // Brings the quantity child and the total in line with the item's current stack. A nonzero
    // reload also resets the editor to the whole stack; otherwise the player's chosen quantity is
    // kept as far as the new maximum allows. If a stack falls from 40 to 25 while 30 is entered,
    // the editor goes to 25.
    void UpdateTexts(uint32_t reload) override
    {
        CVnItem::UpdateTexts(reload);
        const uint32_t stack = ItCliGetItemQuantity(item);
        uint32_t quantity = stack;
        if (const HFrame editor = Child(VN_SELL_ROW_QUANTITY)) {
            // A stack past a full one (outside data) is offered a full stack at a time.
            if (stack > VN_QUANTITY_STACK_MAX)
                LogMsg(LOG_LEVEL_WARNING, "VnSell: item %u comes in a stack of %u; at most %u are offered at a time", item, stack,
                       VN_QUANTITY_STACK_MAX);
            // The maximum goes in before the value, because setting a value clamps it to the
            // maximum in force. For a stack of 300 the maximum becomes 250, and the 300 set next
            // is cut to 250.
            FrSendMsg(editor, VN_QUANTITY_MSG_MAX, stack > VN_QUANTITY_STACK_MAX ? VN_QUANTITY_STACK_MAX : stack,
                      nullptr);
            if (reload != 0) FrSendMsg(editor, VN_QUANTITY_MSG_SET, stack, nullptr);
            // With a stack of one there is nothing to choose, so the editor is hidden; it still
            // answers Quantity().
            FrShow(editor, stack > 1 ? 1 : 0);
            // Read back instead of computed, since the editor may have clamped the value.
            quantity = Quantity();
        } else if (const HFrame text = Child(VN_SELL_ROW_QUANTITY_TEXT)) {
            FrShow(text, stack > 1 ? 1 : 0);
            CtlTextSetText(text, TextEncodeIdArgs(kQuantityText, 1, stack, 0));
        }
        // Needed here because the editor changes silently on its owner's messages, so no
        // notification updates the total.
        Price(quantity);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note != nullptr && note->childId == VN_SELL_ROW_QUANTITY && note->code == VN_QUANTITY_NOTIFY_CHANGED)
            Price(uint32_t(note->arg));
    }

    // Lets the panel ask its detail how many to sell. Returning true marks the message as handled,
    // with 0 as its result; other messages go to the base row.
    bool OnRowMessage(uint32_t message, uintptr_t arg, void* out, uint32_t* result) override
    {
        if (message != VN_ITEM_MSG_QUANTITY) return CVnItem::OnRowMessage(message, arg, out, result);
        *result = 0;
        if (out != nullptr) *static_cast<uint32_t*>(out) = Quantity();
        return true;
    }

    // A list row has no editor and stands for its whole stack.
    uint32_t Quantity() const
    {
        const HFrame editor = Child(VN_SELL_ROW_QUANTITY);
        if (editor == 0) return ItCliGetItemQuantity(item);
        uint32_t value = 0;
        FrSendMsg(editor, VN_QUANTITY_MSG_GET, 0, &value);
        return value;
    }

    // Shows the item's value times the quantity, so 4 pieces of value 25 show 100. A product
    // beyond 32 bits becomes VN_PRICE_NONE.
    void Price(uint32_t quantity) const
    {
        FrSendMsg(Child(VN_MERCHANT_ROW_GOLD), GM_GOLD_MSG_AMOUNT, VnTotalPrice(VnItemValue(item), quantity), nullptr);
    }
};

// The selected item drives the panel: the inventory list reports it, OnSelected() loads it into
// the detail and sets the sell button, and Sell() takes the item from here and the quantity from
// the detail's editor.
class CVnSell : public CtlInstanceOps {
public:
    // Sell() sets its pending field once a sale has been sent.
    VnPending result = {VN_KIND_SELL, VN_SELL_DIALOG, VN_SELL_SOUND, 0};
    // The item to sell, or 0 for none; ConfirmOrSell() and Sell() both require it to be set.
    uint32_t selected = 0;

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter points to a word that holds the record's address, hence the two steps.
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorOpenRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnSell: no open record");
        ED_ASSERT_MSG(record->kind == VN_KIND_SELL, "VnSell: an open record of another kind");
        VnResultRegister(frame);
        VnTextCreate(frame, kHelpStyle, VN_SELL_HELP, kHelpText, u"TxtHelp");
        FrCreate(frame, kDetailStyle, VN_SELL_DETAIL, VnSellItemProc, 0, u"ItemDetail");
        const HFrame sell = FrCreate(frame, kSellStyle, VN_SELL_BUTTON, UiCtlBtnProc, 0, u"BtnSell");
        CtlButtonSetText(sell, TextEncodeId(kSellText));
        const HFrame exit = FrCreate(frame, kExitStyle, VN_SELL_EXIT, UiCtlBtnProc, 0, u"BtnExit");
        CtlButtonSetText(exit, TextEncodeId(VN_EXIT_TEXT));
        // The inventory builds its rows with the sell row's procedure, so they show the same
        // prices as the detail.
        const VnPlayerInventoryCreate inventory = {0, nullptr, 0, VnSellItemProc};
        FrCreate(frame, 0, VN_SELL_INVENTORY, VnPlayerInventoryProc, reinterpret_cast<uintptr_t>(&inventory),
                 u"PlayerInventory");
        if (FrIsValid(frame) != 0) FrApplyForm(frame, u"VnSell");
    }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // A null pointer or an item of 0 means that nothing is selected any more.
    void OnSelected(const uint32_t* item)
    {
        // An open question names the earlier item, while a yes sells whatever is selected at that
        // moment. It has to go before the selection changes, or the answer could sell a different
        // item.
        if (const HFrame confirm = Child(VN_SELL_CONFIRM)) FrDestroy(confirm);
        const HFrame detail = Child(VN_SELL_DETAIL);
        const HFrame sell = Child(VN_SELL_BUTTON);
        if (item != nullptr && *item != 0) {
            selected = *item;
            // An item without value cannot be sold, though its detail is still shown.
            FrEnable(sell, VnItemValue(selected) != 0 ? 1 : 0);
            FrShow(detail, 1);
            const uint32_t record[1] = {selected};
            FrSendMsg(detail, VN_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(record), nullptr);
            return;
        }
        FrSendMsg(detail, VN_ITEM_MSG_FORGET, 0, nullptr);
        FrShow(detail, 0);
        selected = 0;
        FrEnable(sell, 0);
    }

    // Asks first if any one of the three conditions holds, else sells at once. The answer comes
    // back through OnChildNotify() under VN_SELL_CONFIRM.
    void ConfirmOrSell()
    {
        ED_ASSERT_MSG(selected != 0, "VnSell: selling without an item");
        const bool ask = ItCliHasItemExtra(selected) || ItCliGetItemEquipSlot(selected) != kNotWorn ||
                         ItCliGetItemMarkFlag(selected) != 0;
        if (!ask) {
            Sell();
            return;
        }
        EncodedText name = ItCliGetItemNameSimple(selected, kConfirmNameFlags, 0);
        // A null name is replaced by a text built here, so that the question's name parameter is
        // filled in.
        if (name == nullptr) name = TextEncodeIdArgs(8, 7, u"", 0);
        UiCtlDlgAskYesNo(frame, VN_SELL_CONFIRM, kConfirmStyle, TextEncodeIdArgs(kConfirmText, 10, name, 0));
    }

    void Sell()
    {
        ED_ASSERT_MSG(selected != 0, "VnSell: selling without an item");
        uint32_t quantity = 0;
        FrSendMsg(Child(VN_SELL_DETAIL), VN_ITEM_MSG_QUANTITY, 0, &quantity);
        // The narrowing to 8 bits loses nothing as long as the detail's editor keeps its maximum
        // of VN_QUANTITY_STACK_MAX, 250. Raising that limit above 255 would make the count wrap.
        const uint8_t count = uint8_t(quantity);
        const uint32_t item = selected;
        // The given side comes first (gold, number of items, items, counts) and the received side
        // after it, so a sale gives one item and receives the total. That total uses the same
        // formula as the row's display.
        CharCliSendTransaction(VN_KIND_SELL, 0, 1, &item, &count, VnTotalPrice(VnItemValue(item), quantity), 0, nullptr,
                               nullptr);
        result.pending = 1;
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_SELL_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_SELL_BUTTON:
            if (note->code == CTL_BTN_CLICKED) ConfirmOrSell();
            break;
        // Activating the selected row clicks the sell button, so it takes the same path through
        // ConfirmOrSell(). An activation of a row other than the selected one is ignored.
        case VN_SELL_INVENTORY:
            if (note->code == VN_INVENTORY_NOTIFY_SELECTED)
                OnSelected(reinterpret_cast<const uint32_t*>(note->arg));
            else if (note->code == VN_INVENTORY_NOTIFY_ACTIVATE && selected != 0 && uint32_t(note->arg) == selected)
                FrSendMsg(Child(VN_SELL_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
            break;
        case VN_SELL_CONFIRM:
            // The selection is checked again because Sell() asserts that there is one.
            if (note->code == DLG_MSG_CHOSE_6 && selected != 0) Sell();
            break;
        default: break;
        }
    }
};

} // namespace

uint32_t VnSellItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnItemProcOf<CVnSellItem>(record, arg, out);
}

uint32_t VnSellProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnResultPanelProc<CVnSell>(record, arg, out);
}
