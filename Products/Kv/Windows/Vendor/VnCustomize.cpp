// VnCustomize: the item customisation panel and its row.
#include "Products/Kv/Windows/Vendor/VnCustomize.h"

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"

namespace {

// Runs the page on which a player picks one item and pays a fixed price to have it customised. The
// panel keeps the price and the selected item id; a pick in the inventory list reaches OnSelected,
// which hands the item to a detail row and sets the button from the row's answer. That row weighs
// gold and item state and notifies the panel, so the button can follow. A click leads through
// ConfirmOrSend to Send, and the result broadcast returns through OnResult. One row class serves
// both list and detail, and its style decides which children it has.
constexpr uint32_t kHelpStyle = 0x10000;
constexpr uint32_t kDetailStyle = 0x401;   // the detail style, hidden
constexpr uint32_t kButtonStyle = 0x8002;  // framed, disabled
constexpr uint32_t kExitStyle = 0x8000;
constexpr uint32_t kSelectorStyle = 0x400;   // the worn equipment shown
constexpr uint32_t kGoldStyle = 0x8000;
constexpr uint32_t kCustomizedStyle = 0xA000, kCustomizedFont = 2;
// The removal confirmation's kind for the customisation, and its answer.
constexpr uint32_t kConfirmKind = 0;
constexpr uint32_t kConfirmed = 6;

// Passes an address as an integer argument without keeping the object alive: a local handed over
// this way is valid only until its block ends.
uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

class CVnCustomizeItem : public CVnItem {
public:
    // The last value Recompute stored, 0 or 1; it starts at 0, so a row without an item counts as
    // not affordable.
    uint32_t affordable = 0;
    uint32_t price = 0;

    void OnAttach(const uintptr_t* param) override
    {
        FrRegisterMsg(frame, VN_UI_GOLD);
        // Each style creates only its own extra child, so the code below tests Child() before it
        // uses the gold or the mark.
        if (Detail()) {
            FrCreate(frame, kGoldStyle, VN_CUSTOMIZE_ROW_GOLD, GmGoldProc, 0, u"Gold");
        } else {
            const HFrame mark =
                FrCreate(frame, kCustomizedStyle, VN_CUSTOMIZE_ROW_CUSTOMIZED, CtlTextProc, 0, u"TxtCustomized");
            FrSetFont(mark, kCustomizedFont);
            // Hidden until UpdateTexts finds an item that carries the extra.
            FrShow(mark, 0);
        }
        CVnItem::OnAttach(param);
        if (FrIsValid(frame) != 0) FrApplyForm(frame, Detail() ? u"VnCustomize-Item-Detail" : u"VnCustomize-Item");
    }

    void UpdateTexts(uint32_t reload) override
    {
        CVnItem::UpdateTexts(reload);
        // The frame is tested again after the base update, since everything below sends to its
        // children.
        if (FrIsValid(frame) == 0) return;
        const bool customized = item != 0 && ItCliHasItemExtra(item);
        const uint32_t colour = customized ? VN_CUSTOMIZE_COLOUR_CUSTOMIZED : VN_CUSTOMIZE_COLOUR_NAME;
        // The colour goes out as the address of a local, so the receiver has to read it during the
        // call.
        FrSendMsg(Child(VN_ITEM_NAME), CTL_TEXTML_MSG_TEXT_COLOUR, Ptr(&colour), nullptr);
        if (const HFrame mark = Child(VN_CUSTOMIZE_ROW_CUSTOMIZED)) {
            FrShow(mark, customized ? 1 : 0);
            if (customized) CtlTextSetText(mark, TextEncodeId(VN_CUSTOMIZE_TEXT_CUSTOMIZED));
        }
        Recompute(reload != 0);
    }

    // The affordability, told in the detail style when it changed and for
    // every new item, so the panel's button follows an item set again.
    void Recompute(bool always)
    {
        // The conditional applies to the whole && chain, and item 0 ends it before the item's
        // state is asked for. With a price of 100, a plain item gives 1 at 100 gold and 0 at 99;
        // an item that is not plain gives 0 whatever the gold.
        const uint32_t now = item != 0 && ItCliGetGold() >= price && ItCliIsItemPlain(item) ? 1 : 0;
        // A gold broadcast that leaves the answer unchanged stops here, so the panel is not
        // notified of every coin gained or spent.
        if (now == affordable && !always) return;
        affordable = now;
        if (Detail()) FrNotifyParent(frame, VN_CUSTOMIZE_ROW_NOTIFY_AFFORDABLE, affordable, 0);
    }

    bool OnRowMessage(uint32_t message, uintptr_t arg, void* out, uint32_t* result) override
    {
        switch (message) {
        case VN_CUSTOMIZE_ROW_MSG_PRICE:
            *result = 0;
            price = uint32_t(arg);
            if (const HFrame gold = Child(VN_CUSTOMIZE_ROW_GOLD)) FrSendMsg(gold, GM_GOLD_MSG_AMOUNT, price, nullptr);
            return true;
        case VN_CUSTOMIZE_ROW_MSG_AFFORDABLE:
            *result = 0;
            if (out != nullptr) *static_cast<uint32_t*>(out) = affordable;
            return true;
        case VN_UI_GOLD:
            *result = 0;
            Recompute(false);
            return true;
        default: return CVnItem::OnRowMessage(message, arg, out, result);
        }
    }
};

class CVnCustomize : public CtlInstanceOps {
public:
    // The pending word starts at 0 and Send sets it to 1; until then VnResultHandle passes over
    // results of this kind.
    VnPending result = {VN_KIND_CUSTOMIZE, VN_CUSTOMIZE_DIALOG, VN_CUSTOMIZE_SOUND, 0};
    uint32_t price = 0;
    // The picked item's id; 0 means no selection, and Send must not run then.
    uint32_t selected = 0;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // The create parameter points to a word that holds the record's address, hence the two
        // steps; a null param becomes a null record and meets the assert.
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorOpenRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnCustomize: no open record");
        ED_ASSERT_MSG(record->kind == VN_KIND_CUSTOMIZE, "VnCustomize: an open record of another kind");
        price = record->value;
        VnResultRegister(frame);
        VnTextCreate(frame, kHelpStyle, VN_CUSTOMIZE_HELP, VN_CUSTOMIZE_TEXT_HELP, u"TxtHelp");
        FrCreate(frame, kDetailStyle, VN_CUSTOMIZE_DETAIL, VnCustomizeItemProc, 0, u"ItemDetail");
        UiCtlBtnCreate(frame, kButtonStyle, VN_CUSTOMIZE_BUTTON, VN_CUSTOMIZE_TEXT_BUTTON, u"BtnCustomize");
        UiCtlBtnCreate(frame, kExitStyle, VN_CUSTOMIZE_EXIT, VN_EXIT_TEXT, u"BtnExit");
        // The filter and the row procedure reach the list through this local's address at
        // creation, which is how the list comes to use the same row class as the detail.
        const VnPlayerInventoryCreate inventory = {kSelectorStyle, VnCustomizeFilter, 0, VnCustomizeItemProc};
        FrCreate(frame, 0, VN_CUSTOMIZE_INVENTORY, VnPlayerInventoryProc, Ptr(&inventory), u"PlayerInventory");
        if (FrIsValid(frame) != 0) FrApplyForm(frame, u"VnCustomize");
    }

    void OnSelected(const uint32_t* item)
    {
        const HFrame detail = Child(VN_CUSTOMIZE_DETAIL);
        // A null pointer and an item id of 0 both mean that nothing is selected.
        if (item != nullptr && *item != 0) {
            selected = *item;
            const uint32_t words[1] = {selected};
            FrSendMsg(detail, VN_ITEM_MSG_SET_ITEM, Ptr(words), nullptr);
            FrSendMsg(detail, VN_CUSTOMIZE_ROW_MSG_PRICE, price, nullptr);
            // The price can change the affordability the new item was told with.
            uint32_t affordable = 0;
            FrSendMsg(detail, VN_CUSTOMIZE_ROW_MSG_AFFORDABLE, 0, &affordable);
            FrEnable(Child(VN_CUSTOMIZE_BUTTON), affordable);
            FrShow(detail, 1);
            return;
        }
        // The row lets go of its item and is hidden, and the button is disabled so that a click
        // does not meet ConfirmOrSend's assert on an empty selection.
        FrSendMsg(detail, VN_ITEM_MSG_FORGET, 0, nullptr);
        FrShow(detail, 0);
        selected = 0;
        FrEnable(Child(VN_CUSTOMIZE_BUTTON), 0);
    }

    void ConfirmOrSend()
    {
        ED_ASSERT_MSG(selected != 0, "VnCustomize: customising without an item");
        // A zero flag word needs no question, so the transaction goes out at once; otherwise the
        // dialog asks first and Send runs later, from OnChildNotify.
        if (ItCliGetItemStatusFlags(selected) == 0) {
            Send();
            return;
        }
        // The dialog has a fixed child id, so an earlier one is destroyed before the next takes
        // that id.
        if (const HFrame old = Child(VN_CUSTOMIZE_CONFIRM)) FrDestroy(old);
        const uint32_t create[2] = {selected, kConfirmKind};
        FrCreate(frame, 0, VN_CUSTOMIZE_CONFIRM, MarpConfirmRemovalProc, Ptr(create), nullptr);
    }

    void Send()
    {
        ED_ASSERT_MSG(selected != 0, "VnCustomize: customising without an item");
        const uint32_t item = selected;
        // The character client refuses while the character may not act: the panel stays idle.
        if (!CharCliSendTransaction(VN_KIND_CUSTOMIZE, price, 1, &item, nullptr, 0, 0, nullptr, nullptr)) return;
        // Reached only when the client took the transaction; the pending flag set here is what
        // lets OnResult act on the answer.
        FrEnable(Child(VN_CUSTOMIZE_BUTTON), 0);
        result.pending = 1;
    }

    void OnResult(uint32_t message, uintptr_t arg)
    {
        // When VnResultHandle returns false, for another kind or with nothing pending, the button
        // keeps its state.
        if (!VnResultHandle(frame, &result, message, arg) || FrIsValid(frame) == 0) return;
        // Idle again: the button follows the selected item as it is now.
        uint32_t affordable = 0;
        // Without a selection the local stays 0, so the button ends up disabled.
        if (selected != 0) FrSendMsg(Child(VN_CUSTOMIZE_DETAIL), VN_CUSTOMIZE_ROW_MSG_AFFORDABLE, 0, &affordable);
        FrEnable(Child(VN_CUSTOMIZE_BUTTON), affordable);
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_CUSTOMIZE_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_CUSTOMIZE_BUTTON:
            if (note->code == CTL_BTN_CLICKED) ConfirmOrSend();
            break;
        case VN_CUSTOMIZE_DETAIL:
            // Raised by the row's Recompute, so the button also follows gold that changes while an
            // item is selected.
            if (note->code == VN_CUSTOMIZE_ROW_NOTIFY_AFFORDABLE) FrEnable(Child(VN_CUSTOMIZE_BUTTON), note->arg != 0 ? 1 : 0);
            break;
        case VN_CUSTOMIZE_INVENTORY:
            // The meaning of arg depends on the code: for a selection it points to the item id,
            // for an activation it is the id itself. An activation clicks the button only when its
            // id is the current selection, and so goes through the button's own path.
            if (note->code == VN_INVENTORY_NOTIFY_SELECTED)
                OnSelected(reinterpret_cast<const uint32_t*>(note->arg));
            else if (note->code == VN_INVENTORY_NOTIFY_ACTIVATE && selected != 0 && uint32_t(note->arg) == selected)
                FrSendMsg(Child(VN_CUSTOMIZE_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
            break;
        case VN_CUSTOMIZE_CONFIRM:
            // The selection can be cleared while the dialog is open, and Send asserts that there
            // is one.
            if (note->code == kConfirmed && selected != 0) Send();
            break;
        default: break;
        }
    }
};

} // namespace

uint32_t VnCustomizeFilter(uint32_t item, uint32_t)
{
    ItCliItemModel model{};
    // A failed model lookup ends the test before the flags are read. A flagged item that is
    // already customised gives 0 and is listed; a flagged one with no extra that is not plain
    // gives 1 and is left out.
    const bool customisable = ItCliGetItemModel(item, &model) && (model.itemFlags & VN_CUSTOMIZE_ITEM_FLAG) != 0;
    return customisable && (ItCliHasItemExtra(item) || ItCliIsItemPlain(item)) ? 0 : 1;
}

uint32_t VnCustomizeItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnItemProcOf<CVnCustomizeItem>(record, arg, out);
}

uint32_t VnCustomizeProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Results go to OnResult rather than through VnResultPanelProc because the button must be set
    // again after VnResultHandle. Before the instance exists they fall through to the generic
    // procedure.
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnCustomize>::Get(record);
        switch (record->message) {
        case VN_UI_REFUSED:
        case VN_UI_SUCCEEDED: panel->OnResult(record->message, arg); return 0;
        case VN_PANEL_MSG_TAB_SWITCHED: return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnCustomize>::Proc(record, arg, out);
}
