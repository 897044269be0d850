// VnTradeBuy: the trader's buy panel and its rows. The list is the server's
// price list; a quote on the selected row makes "BtnBuy" usable while the
// player can pay it. With the presentation flag 257 a radio group of
// profession buttons filters the rows by the items' class.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"
#include "Products/Kv/Windows/Vendor/VnProfessionButton.h"
#include "Products/Kv/Windows/Vendor/VnTrader.h"

namespace {

constexpr uint32_t kButtonStyle = UI_CTL_BTN_FRAMED;
constexpr uint32_t kBuyText = 964, kQuoteText = 1050;
constexpr uint32_t kHelpText = 1051, kHelpQuoteText = 1052;
constexpr uint32_t kGoldStyle = uint32_t(GM_GOLD_CARRIED) | GM_GOLD_NO_DRAG;
constexpr uint32_t kGoldTextStyle = 0xA000;
constexpr uint32_t kListStyle = 0x8000;
constexpr uint32_t kListContentStyle = uint32_t(CTL_FRAMELIST_SEL_FOLLOW) | CTL_FRAMELIST_SEL_FIRST;
constexpr uint32_t kDetailStyle = VN_ITEM_DETAIL;
// The profession buttons: radio buttons, the last created starting the group.
constexpr uint32_t kProfessionStyle = uint32_t(CTL_BTN_RADIO) | 0x100;
// OnAttach() creates the buttons from the highest index down, so the button with this style is
// index 10 and is created first.
constexpr uint32_t kProfessionFirstStyle = kProfessionStyle | CTL_BTN_GROUP;
// Maps a button's index to its profession. The order is not plain counting: index 8 is profession
// 10, index 9 is profession 9, and index 10 is 0, which stands for items without a profession.
constexpr uint32_t kProfessions[VN_TRADE_PROFESSION_BUTTONS] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};
constexpr const char16_t* kProfessionNames[VN_TRADE_PROFESSION_BUTTONS] = {
    u"profBtn0", u"profBtn1", u"profBtn2", u"profBtn3", u"profBtn4", u"profBtn5",
    u"profBtn6", u"profBtn7", u"profBtn8", u"profBtn9", u"profBtn10"};
// The row's texts.
constexpr uint32_t kRowGoldLabel = 1053;
constexpr uint32_t kRowDetailGoldStyle = 0x8000;
// The selecting list's notifications: a row let go, a row selected (argument: its child id).
constexpr uint32_t kSelectionLost = 7;
constexpr uint32_t kSelectionMade = 8;
// The item class of an item without a profession.
constexpr uint32_t kNoProfession = 11;

// The trader buy row: the item row with its price ("Gold", or in the row
// style the unknown price's text until one is known).
class CVnTradeBuyItem : public CVnTradeItem {
public:
    void OnAttach(const uintptr_t* param) override
    {
        AddPrice(kRowDetailGoldStyle, kRowGoldLabel, VN_TRADE_BUY_PRICE_UNKNOWN);
        CVnItem::OnAttach(param);
        if (FrIsValid(frame) != 0) FrApplyForm(frame, Detail() ? u"VnTradeBuy-Item-Detail" : u"VnTradeBuy-Item");
    }
};

// A purchase runs through the states idle, asked, held and dealing, then back to idle.
// RequestQuote() asks for a price, OnQuote() holds it and shows the detail, Buy() sends the deal
// and OnResult() ends it. GoIdle() is the common way back from every state, and the handlers check
// the state to drop messages that no longer fit.
class CVnTradeBuy : public CtlInstanceOps {
public:
    // Set when a quote is asked for, so the answer can be matched to it; 0 while idle.
    uint32_t quotedItem = 0;
    // Meaningful only while a quote is held or being dealt on; GoIdle() clears it.
    uint32_t quotedPrice = 0;
    // 1 when the profession buttons were created, which tells OnPrices() whether to filter.
    uint32_t professions = 0;
    // The trader's quantity per deal, handed to each row and to the detail for the item's name.
    uint32_t unit = 0;
    // Starting outside idle makes the first GoIdle() take its reset branch. Nothing is withdrawn
    // then, as Withdraw() acts only on an asked or held quote.
    uint32_t state = VN_TRADE_BUY_CREATING;

    // The children are created first, then the form is applied, then GoIdle() sets their starting
    // state, which needs them to exist. The messages are registered last, when the panel is ready
    // to handle them.
    void OnAttach(const uintptr_t* param) override
    {
        const auto* const record = param != nullptr ? reinterpret_cast<const VendorTradeRecord*>(*param) : nullptr;
        ED_ASSERT_MSG(record != nullptr, "VnTradeBuy: no open record");
        ED_ASSERT_MSG(record->head.kind == VN_KIND_TRADE_BUY, "VnTradeBuy: an open record of another kind");
        if (record->flag == VN_TRADE_PROFESSIONS) {
            for (int32_t i = int32_t(VN_TRADE_PROFESSION_BUTTONS) - 1; i >= 0; --i) {
                const uint32_t style = i == int32_t(VN_TRADE_PROFESSION_BUTTONS) - 1 ? kProfessionFirstStyle : kProfessionStyle;
                const HFrame button = FrCreate(frame, style, VN_TRADE_BUY_PROFESSION + i, VnProfessionButtonProc, 0,
                                               kProfessionNames[i]);
                FrSendMsg(button, VN_PROFESSION_MSG_SET, kProfessions[i], nullptr);
            }
            professions = 1;
        }
        unit = record->unit;
        const HFrame background = FrCreate(frame, 0, VN_TRADE_BUY_BACKGROUND, UiCtlPanelProc, 0, u"QuoteBackground");
        FrSetOrder(background, -1);
        UiCtlBtnCreate(frame, kButtonStyle, VN_TRADE_BUY_BUTTON, kBuyText, u"BtnBuy");
        UiCtlBtnCreate(frame, kButtonStyle, VN_TRADE_BUY_EXIT, VN_EXIT_TEXT, u"BtnExit");
        UiCtlBtnCreate(frame, kButtonStyle, VN_TRADE_BUY_QUOTE, kQuoteText, u"BtnRequestQuote");
        FrCreate(frame, kGoldStyle, VN_TRADE_BUY_GOLD, GmGoldProc, 0, u"GoldInv");
        FrCreate(frame, kDetailStyle, VN_TRADE_BUY_DETAIL, VnTradeBuyItemProc, 0, u"ItemDetail");
        VnListView(frame, kListStyle, VN_TRADE_BUY_LIST, kListContentStyle, u"ListItems");
        VnGoldCaption(frame, kGoldTextStyle, VN_TRADE_BUY_GOLD_TEXT, u"TxtGoldLabel");
        VnTextCreate(frame, 0, VN_TRADE_BUY_HELP, kHelpText, u"TxtHelp");
        VnTextCreate(frame, 0, VN_TRADE_BUY_HELP_QUOTE, kHelpQuoteText, u"TxtHelpQuote");
        if (FrIsValid(frame) == 0) return;
        FrApplyForm(frame, u"VnTradeBuy");
        GoIdle();
        VnResultRegister(frame);
        FrRegisterMsg(frame, VN_UI_PRICES);
        FrRegisterMsg(frame, VN_UI_QUOTE);
        FrRegisterMsg(frame, VN_UI_GOLD);
    }

    // Closing the panel must not leave a quote open on the server.
    void OnDetach() override { Withdraw(); }

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    HFrame List() const { return CtlViewGetContent(Child(VN_TRADE_BUY_LIST)); }
    // The item id doubles as the row's child id in the list, so a lookup needs no table. The
    // result is 0 for item 0 or an item that is not listed.
    HFrame Row(uint32_t item) const
    {
        HFrame row = 0;
        if (item != 0) FrSendMsg(List(), CTL_FRAMELIST_MSG_FRAME, item, &row);
        return row;
    }
    // Returns 0 when no row is selected; OnPrices() never adds a row for item 0, so the two cannot
    // be confused.
    uint32_t SelectedItem() const
    {
        int32_t id = 0;
        if (CtlFrameListGetSelection(List(), &id) == 0) return 0;
        return uint32_t(id);
    }

    // A held or awaited quote is withdrawn from the server.
    void Withdraw()
    {
        // While dealing nothing is withdrawn: the quote has already been used for the purchase.
        if (state == VN_TRADE_BUY_HELD || state == VN_TRADE_BUY_ASKED) CharCliSendRequest68(VN_KIND_TRADE_BUY);
    }

    // Ends whatever was under way and puts the controls back to asking for a quote. The lower half
    // runs even when already idle, so the quote button is brought in line with the current
    // selection.
    void GoIdle()
    {
        if (state != VN_TRADE_BUY_IDLE) {
            // Must come before the state is overwritten, because Withdraw() decides by the old
            // state.
            Withdraw();
            state = VN_TRADE_BUY_IDLE;
            quotedItem = 0;
            quotedPrice = 0;
        }
        const HFrame detail = Child(VN_TRADE_BUY_DETAIL);
        FrSendMsg(detail, VN_ITEM_MSG_FORGET, 0, nullptr);
        FrShow(detail, 0);
        FrEnable(Child(VN_TRADE_BUY_BUTTON), 0);
        const HFrame quote = Child(VN_TRADE_BUY_QUOTE);
        FrShow(quote, 1);
        FrEnable(quote, SelectedItem() != 0 ? 1 : 0);
        FrShow(Child(VN_TRADE_BUY_HELP_QUOTE), 1);
    }

    void EnableBuy() const
    {
        // Having exactly the price is enough: 100 gold buys at a quote of 100.
        FrEnable(Child(VN_TRADE_BUY_BUTTON), ItCliGetGold() >= quotedPrice ? 1 : 0);
    }

    // Replaces the whole list. A price list for another vendor kind is ignored, and one with a
    // count of 0 simply empties the list.
    void OnPrices(const VnTradePrices* prices)
    {
        if (prices == nullptr || prices->kind != VN_KIND_TRADE_BUY) return;
        if (prices->count != 0 && (prices->items == nullptr || prices->prices == nullptr)) {
            LogMsg(LOG_LEVEL_WARNING, "VnTradeBuy: a price list of %u items without its arrays", prices->count);
            return;
        }
        // Goes idle before the rows are cleared, so that a quote on a row about to vanish is
        // withdrawn first.
        GoIdle();
        const HFrame list = List();
        FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        for (uint32_t i = 0; i < prices->count; ++i) {
            const uint32_t item = prices->items[i];
            // Ids of 0 and ids listed twice (outside data) add no row.
            if (item == 0 || Row(item) != 0) continue;
            // The item is passed twice: as the child id by which Row() finds the frame and as the
            // row's create parameter.
            const HFrame row = CtlFrameListAddFrame(list, 0, int32_t(item), VnTradeBuyItemProc, item);
            // The panel's frame is checked after each added row, since the rest of the loop goes
            // on using it and its list.
            if (FrIsValid(frame) == 0) return;
            FrSendMsg(row, VN_ITEM_MSG_NAME_QUANTITY, unit, nullptr);
            FrSendMsg(row, VN_TRADE_ROW_MSG_PRICE, prices->prices[i], nullptr);
        }
        if (professions == 0) return;
        // A fresh list starts out filtered to the player's own primary profession. The buttons are
        // set to match it, and Filter() is called directly, without relying on a button's
        // notification.
        const uint32_t profession = CharCliGetPrimaryProfession(CharCliGetPlayerAgentId());
        for (uint32_t i = 0; i < VN_TRADE_PROFESSION_BUTTONS; ++i)
            FrSendMsg(Child(VN_TRADE_BUY_PROFESSION + int32_t(i)), CTL_BTN_MSG_SET_CHECK,
                      kProfessions[i] == profession ? 1 : 0, nullptr);
        Filter(profession);
    }

    // Walks all rows and shows or hides each one. Hidden rows stay in the list, so Row() still
    // finds them and another filter can bring them back.
    void Filter(uint32_t profession) const
    {
        const HFrame list = List();
        HFrame row = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &row, &id);
        while (row != 0) {
            CtlFrameListShowFrame(list, id, VnTradeProfessionShows(profession, ItCliGetItemClass(uint32_t(id))) ? 1 : 0);
            // The next row is looked up from the current id, and the walk ends when no row is
            // returned.
            CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &row, &id);
        }
    }

    // Requires the idle state and a selected row.
    void RequestQuote()
    {
        ED_ASSERT_MSG(state == VN_TRADE_BUY_IDLE, "VnTradeBuy: a quote asked while not idle");
        const uint32_t item = SelectedItem();
        ED_ASSERT_MSG(item != 0, "VnTradeBuy: a quote asked without a row");
        CharCliSendRequest69(VN_KIND_TRADE_BUY, 0, 0, 0, nullptr, 0, 1, &item);
        // Disabled until the answer comes, because a second click would find the panel no longer
        // idle and fail the assertion above.
        FrEnable(Child(VN_TRADE_BUY_QUOTE), 0);
        state = VN_TRADE_BUY_ASKED;
        quotedItem = item;
    }

    // The first word is the item, the second its price. An answer counts only while one is awaited
    // for that same item: if the player asks for item 12 and then loses the selection, GoIdle()
    // has run, and the late quote for 12 is dropped here.
    void OnQuote(const uint32_t* words)
    {
        if (words == nullptr || state != VN_TRADE_BUY_ASKED || words[0] != quotedItem) return;
        state = VN_TRADE_BUY_HELD;
        quotedPrice = words[1];
        ED_ASSERT_MSG(Row(quotedItem) != 0, "VnTradeBuy: a quote for an item without its row");
        const HFrame detail = Child(VN_TRADE_BUY_DETAIL);
        const uint32_t record[1] = {quotedItem};
        // The detail gets its item first, then the unit and the price that belong to it.
        FrSendMsg(detail, VN_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(record), nullptr);
        FrSendMsg(detail, VN_ITEM_MSG_NAME_QUANTITY, unit, nullptr);
        FrSendMsg(detail, VN_TRADE_ROW_MSG_PRICE, quotedPrice, nullptr);
        // The quote button and its help give way to the detail, and the buy button takes over.
        FrShow(Child(VN_TRADE_BUY_QUOTE), 0);
        FrShow(Child(VN_TRADE_BUY_HELP_QUOTE), 0);
        FrShow(detail, 1);
        EnableBuy();
    }

    // Sends the quoted price with the item as the received side, the reverse of a sale. In the
    // dealing state neither a lost selection nor a change of gold touches the panel, so the item
    // and price survive until the result arrives.
    void Buy()
    {
        ED_ASSERT_MSG(state == VN_TRADE_BUY_HELD, "VnTradeBuy: buying without a quote");
        ED_ASSERT_MSG(quotedItem != 0, "VnTradeBuy: buying without an item");
        const uint32_t item = quotedItem;
        CharCliSendTransaction(VN_KIND_TRADE_BUY, quotedPrice, 0, nullptr, nullptr, 0, 1, &item, nullptr);
        state = VN_TRADE_BUY_DEALING;
        FrEnable(Child(VN_TRADE_BUY_BUTTON), 0);
    }

    // The first word is the vendor kind; for a failure the second is the reason. Success counts
    // only while dealing, a failure also while a quote is awaited; in other states the result is
    // ignored.
    void OnResult(uint32_t message, const uint32_t* words)
    {
        if (words == nullptr || words[0] != VN_KIND_TRADE_BUY) return;
        if (message == VN_UI_SUCCEEDED) {
            if (state != VN_TRADE_BUY_DEALING) return;
            // The row takes over the price just paid. This has to precede GoIdle(), which clears
            // both the item and the price.
            FrSendMsg(Row(quotedItem), VN_TRADE_ROW_MSG_PRICE, quotedPrice, nullptr);
            GoIdle();
            VnPlaySound(VN_TRADE_SOUND);
            return;
        }
        if (state != VN_TRADE_BUY_DEALING && state != VN_TRADE_BUY_ASKED) return;
        // A message still open from an earlier failure is replaced, as both use the same child id.
        if (const HFrame old = Child(VN_TRADE_BUY_DIALOG)) FrDestroy(old);
        // The item is no longer offered: as the answer to a quote request its
        // row goes (a refusal of a purchase leaves the list as it is).
        if (words[1] == VN_TRADE_NOT_OFFERED && state == VN_TRADE_BUY_ASKED && Row(quotedItem) != 0) {
            FrSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE, quotedItem, nullptr);
            // Removing the row may have led to the panel's own destruction, in which case there is
            // no parent for the dialog.
            if (FrIsValid(frame) == 0) return;
        }
        UiCreateMessageDlg(frame, VN_TRADE_BUY_DIALOG,
                           TextEncodeId(VendorFailureTextId(VN_KIND_TRADE_BUY, words[1])), 0, 0);
        // After a refused purchase this only resets the panel; after a refused quote request,
        // still in the asked state, it also sends the withdrawal.
        GoIdle();
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr) return;
        switch (note->childId) {
        case VN_TRADE_BUY_BUTTON:
            if (note->code == CTL_BTN_CLICKED) Buy();
            return;
        case VN_TRADE_BUY_EXIT:
            if (note->code == CTL_BTN_CLICKED) FrNotifyParent(frame, VN_PANEL_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_TRADE_BUY_QUOTE:
            if (note->code == CTL_BTN_CLICKED) RequestQuote();
            return;
        case VN_TRADE_BUY_LIST:
            // While dealing, a lost selection is ignored so that OnResult() still finds the item
            // and its price. A new selection enables the quote button only when idle.
            if (note->code == kSelectionLost && state != VN_TRADE_BUY_DEALING) GoIdle();
            else if (note->code == kSelectionMade && state == VN_TRADE_BUY_IDLE) FrEnable(Child(VN_TRADE_BUY_QUOTE), 1);
            return;
        default: break;
        }
        // Just the button that was switched on filters the list; the one switched off in its place
        // needs no action.
        if (note->childId >= VN_TRADE_BUY_PROFESSION &&
            note->childId < VN_TRADE_BUY_PROFESSION + int32_t(VN_TRADE_PROFESSION_BUTTONS) && note->code == CTL_BTN_ON) {
            uint32_t profession = VN_PROFESSION_NONE;
            FrSendMsg(Child(note->childId), VN_PROFESSION_MSG_GET, 0, &profession);
            Filter(profession);
        }
    }
};

} // namespace

// Gives the profession behind a button, for example 10 for index 8 and 0 for index 10. An index of
// 11 or more is a programming error.
uint32_t VnTradeButtonProfession(uint32_t index)
{
    ED_ASSERT_MSG(index < VN_TRADE_PROFESSION_BUTTONS, "VnTradeBuy: no such profession button");
    return kProfessions[index];
}

// Profession 0 takes the items of class 0 and class 11; another profession matches its own class
// only, so 3 shows class 3 and hides 0 and 11.
bool VnTradeProfessionShows(uint32_t profession, uint32_t itemClass)
{
    if (profession == 0) return itemClass == 0 || itemClass == kNoProfession;
    return itemClass == profession;
}

uint32_t VnTradeBuyItemProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return VnItemProcOf<CVnTradeBuyItem>(record, arg, out);
}

// VnTradePanelMsg() gets each message first, and what it does not take is handled here or by the
// instance's default procedure.
uint32_t VnTradeBuyProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (VnAttached(record)) {
        auto* const panel = UiCtlInstance<CVnTradeBuy>::Get(record);
        if (VnTradePanelMsg(panel, record->message, arg)) return 0;
        switch (record->message) {
        case VN_UI_GOLD:
            // Only a held quote lets gold decide about the buy button. While dealing it has to
            // stay disabled, or the same quote could be bought twice.
            if (panel->state == VN_TRADE_BUY_HELD) panel->EnableBuy();
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CVnTradeBuy>::Proc(record, arg, out);
}
