// The merchant's buy and sell panels on the UI kit: the buy detail's
// quantity limit by gold and stacking and its affordability following the
// gold, the stock's rows, the transactions sent, the sale of a stack in
// part, the confirmation of customised, worn or marked items, and the
// result convention (only the pending panel of the answer's kind acts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"

namespace {

// The first word of the gold messages in this file, ahead of the amount. The tests put the same
// amount into VnKit().gold first.
constexpr uint32_t kMerchantOwn = 700;

// An encoded text's words, each after a blank.
std::string WordsAfterBlanks(EncodedText text)
{
    // Uses the same form as the recorded dialogs, so the result can be appended to "dialog 7" for
    // a comparison. The text must not be null.
    std::string out;
    for (const uint16_t* p = text; *p != 0; ++p) out += " " + std::to_string(*p);
    return out;
}

// Buy and Sell both store their panel in the same member, and the helpers without a frame argument
// use the latest. A test that needs two panels at once keeps the handles itself.
class VnMerchantTest : public VnTest {
protected:
    HFrame Buy(float factor, std::vector<uint32_t> stock)
    {
        // The record only points to the ids, so a member holds them beyond this call.
        stockIds = std::move(stock);
        const VendorBuyRecord record = {{VN_KIND_BUY, 20, 0, 1}, factor, uint32_t(stockIds.size()), stockIds.data()};
        panel = Make(VnBuyProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Sell()
    {
        const VendorOpenRecord record = {VN_KIND_SELL, 20, 0, 0};
        panel = Make(VnSellProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    // The rows of the buy list are children of the view's content frame, with the item id as their
    // child id.
    HFrame BuyRow(uint32_t item) const { return ChildOf(CtlViewGetContent(Child(VN_BUY_LIST)), int32_t(item)); }
    // Rows of the inventory are asked for by message; the result stays 0 if the inventory has no
    // row for the item.
    HFrame SellRow(uint32_t item) const
    {
        HFrame row = 0;
        FrSendMsg(Child(VN_SELL_INVENTORY), VN_INVENTORY_MSG_ROW, item, &row);
        return row;
    }
    // Works for a row and for a detail, since both hold their gold under the same child id. A
    // frame that was never sent an amount reads as 0.
    static uint32_t Shown(HFrame rowWithGold) { return VnKit().goldShown[ChildOf(rowWithGold, VN_MERCHANT_ROW_GOLD)]; }
    // The largest quantity a detail's editor takes.
    static uint32_t Most(HFrame detail, int32_t editorId)
    {
        const HFrame editor = ChildOf(detail, editorId);
        // Asks for far more than any limit and reads back what the editor kept.
        FrSendMsg(editor, VN_QUANTITY_MSG_SET, 0xFFFFFFFF, nullptr);
        uint32_t value = 0;
        FrSendMsg(editor, VN_QUANTITY_MSG_GET, 0, &value);
        // Leaves the editor at 1, not at its former value; a test that needs another quantity
        // afterwards has to set it again.
        FrSendMsg(editor, VN_QUANTITY_MSG_SET, 1, nullptr);
        return value;
    }
    static uint32_t Quantity(HFrame detail)
    {
        uint32_t value = 0;
        FrSendMsg(detail, VN_ITEM_MSG_QUANTITY, 0, &value);
        return value;
    }
    // The spinner's arrow of a detail's editor, as the player uses it.
    static void Spin(HFrame detail, int32_t editorId, bool up, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            Raise(ChildOf(ChildOf(detail, editorId), VN_QUANTITY_SPINNER), up ? CTL_SCROLL_LINE_ZERO : CTL_SCROLL_LINE_MAX);
    }
    static void Click(HFrame button) { FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr); }
    // Takes the words by value, so they stay in place for the length of the broadcast.
    static void Answer(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }

    std::vector<uint32_t> stockIds;
    HFrame panel = 0;
};

TEST_F(VnMerchantTest, TheBuyLimitFollowsGoldAndStacking)
{
    // Unit price 3: value 1 at factor 1.5.
    Item(31, 1, 1, 0, VN_ITEM_STACKABLE);
    Item(32, 1);
    // 1000 gold at 3 each pays for 333 pieces, which the stack limit cuts to 250.
    VnKit().gold = 1000;
    Buy(1.5f, {31, 32});
    const HFrame detail = Child(VN_BUY_DETAIL);
    EXPECT_NE(FrIsShown(detail), 0u) << "the first row is selected at once";
    EXPECT_EQ(Most(detail, VN_BUY_ROW_QUANTITY), 250u) << "333 pieces are paid for, a stack is offered";
    EXPECT_NE(FrIsShown(ChildOf(detail, VN_BUY_ROW_QUANTITY)), 0u);
    EXPECT_NE(FrIsEnabled(Child(VN_BUY_BUTTON)), 0u);
    EXPECT_EQ(Shown(BuyRow(31)), 3u) << "a list row shows the unit price";

    // Selects the second row; the same detail frame then shows the other item.
    Press(BuyRow(32));
    EXPECT_EQ(Most(detail, VN_BUY_ROW_QUANTITY), 10u) << "an item that does not stack";
    // Most left the editor at 1, so four steps up give 5, and at 3 each the detail shows 15.
    Spin(detail, VN_BUY_ROW_QUANTITY, true, 4);
    EXPECT_EQ(Quantity(detail), 5u);
    EXPECT_EQ(Shown(detail), 15u);
    Click(Child(VN_BUY_BUTTON));
    // Gold is given and no items, so the first pair of braces is empty and the bought item stands
    // in the second.
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{"transaction 1 15 {}{} 0 {32}{5}"});

    // No gold: one piece at most, and it cannot be paid; a double click does nothing.
    VnKit().calls.clear();
    VnKit().gold = 0;
    // The quantity was 5 before this message; with no gold the limit falls to 1 and takes the
    // quantity down with it.
    Answer(VN_UI_GOLD, {kMerchantOwn, 0});
    EXPECT_EQ(FrIsEnabled(Child(VN_BUY_BUTTON)), 0u) << "the detail follows the gold at once";
    EXPECT_EQ(Quantity(detail), 1u);
    EXPECT_EQ(FrIsShown(ChildOf(detail, VN_BUY_ROW_QUANTITY)), 0u);
    Press(BuyRow(32), true);
    EXPECT_TRUE(VnKitCalls("transaction").empty());
    // Exactly the price of one piece, the lowest amount at which the button comes back.
    VnKit().gold = 3;
    Answer(VN_UI_GOLD, {kMerchantOwn, 3});
    EXPECT_NE(FrIsEnabled(Child(VN_BUY_BUTTON)), 0u);
    // With the purchase affordable, a double click on the row buys one piece without the button.
    Press(BuyRow(32), true);
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{"transaction 1 3 {}{} 0 {32}{1}"});
}

TEST_F(VnMerchantTest, AFreeItemIsAlwaysAffordableAndTheStockIsCheckedOnce)
{
    Item(41, 0);
    Item(42, 7);
    VnKit().gold = 0;
    // The list holds a 0 and a second 41 on purpose; neither may become a row.
    Buy(1.0f, {41, 0, 42, 41});
    EXPECT_NE(FrIsEnabled(Child(VN_BUY_BUTTON)), 0u) << "unit price 0 costs nothing";
    EXPECT_EQ(Most(Child(VN_BUY_DETAIL), VN_BUY_ROW_QUANTITY), 10u);
    std::vector<int32_t> rows;
    HFrame row = 0;
    int32_t id = 0;
    const HFrame list = CtlViewGetContent(Child(VN_BUY_LIST));
    // Walks the rows in the order of the list, handing back each id found to ask for the next,
    // until no row is returned.
    CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &row, &id);
    while (row != 0) {
        rows.push_back(id);
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &row, &id);
    }
    EXPECT_EQ(rows, (std::vector<int32_t>{41, 42})) << "ids of 0 and repeated ids are left out";
    // Value 7 at factor 1.0 is shown as 14, twice the value; in the first test value 1 at factor
    // 1.5 likewise makes 3.
    EXPECT_EQ(Shown(BuyRow(42)), 14u);

    // A stock of a count without its ids is empty.
    const VendorBuyRecord broken = {{VN_KIND_BUY, 20, 0, 0}, 1.0f, 3, nullptr};
    // Created under id 2, because the first panel still exists under the same parent.
    const HFrame empty = Make(VnBuyProc, 0, reinterpret_cast<uintptr_t>(&broken), 2);
    HFrame first = 0;
    CtlFrameListGetAdjacent(CtlViewGetContent(ChildOf(empty, VN_BUY_LIST)), CTL_FRAMELIST_FIRST, 0, &first, nullptr);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(FrIsShown(ChildOf(empty, VN_BUY_DETAIL)), 0u);
}

TEST_F(VnMerchantTest, SellingPartOfAStackAndTheWholeStack)
{
    // Value 5 and quantity 7 make 35 for the whole stack; unlike a purchase, a sale is not
    // doubled.
    Item(51, 5, 7);
    Item(52, 0);
    Item(53, 2, 300);
    // The sell panel takes its rows from the fake bags, so the items are listed in bag 0 as well
    // as registered.
    VnKit().bags[0] = {51, 52, 53};
    VnKit().bagItems[0] = 90;
    VnKit().prefs[61] = 1;
    Sell();
    const HFrame detail = Child(VN_SELL_DETAIL);
    EXPECT_NE(FrIsShown(detail), 0u);
    EXPECT_EQ(Quantity(detail), 7u) << "the whole stack is offered";
    EXPECT_EQ(Shown(detail), 35u);
    EXPECT_EQ(Shown(SellRow(51)), 35u);
    TArray<char16_t> count;
    CtlTextGetText(ChildOf(SellRow(51), VN_SELL_ROW_QUANTITY_TEXT), &count);
    EXPECT_EQ(std::u16string(count.Data(), count.Data() + TextLength(reinterpret_cast<EncodedText>(count.Data()))),
              std::u16string(reinterpret_cast<const char16_t*>(TextEncodeIdArgs(1044, 1, 7u, 0)),
                             TextLength(TextEncodeIdArgs(1044, 1, 7u, 0))))
        << "text 1044 with the stack's count";
    EXPECT_EQ(FrIsShown(ChildOf(SellRow(52), VN_SELL_ROW_QUANTITY_TEXT)), 0u) << "a single piece shows no count";

    // Four steps down from 7 leave 3 pieces, worth 15.
    Spin(detail, VN_SELL_ROW_QUANTITY, false, 4);
    EXPECT_EQ(Quantity(detail), 3u);
    EXPECT_EQ(Shown(detail), 15u);
    Click(Child(VN_SELL_BUTTON));
    // Nine steps up from 3 would reach 12, but the editor stops at the stack's 7. The stack is
    // still whole after the first sale because the fake only records the transaction.
    Spin(detail, VN_SELL_ROW_QUANTITY, true, 9);
    Click(Child(VN_SELL_BUTTON));
    EXPECT_EQ(VnKitCalls("transaction"),
              (std::vector<std::string>{"transaction 11 0 {51}{3} 15 {}{}", "transaction 11 0 {51}{7} 35 {}{}"}));

    // An item the merchant pays nothing for cannot be sold.
    Press(SellRow(52));
    // Item 52 has the value 0, so the button goes off and comes back with item 51.
    EXPECT_EQ(FrIsEnabled(Child(VN_SELL_BUTTON)), 0u);
    Press(SellRow(51));
    EXPECT_NE(FrIsEnabled(Child(VN_SELL_BUTTON)), 0u);
    VnKit().calls.clear();
    Press(SellRow(51), true);
    EXPECT_EQ(VnKitCalls("transaction").size(), 1u) << "a double click on the selected row sells";

    // A stack past a full one (from the server) is offered a full stack at a time.
    VnKit().calls.clear();
    Press(SellRow(53));
    // The stack holds 300 pieces, but a transaction carries its quantities as bytes, and the offer
    // stops at 250.
    EXPECT_EQ(Quantity(detail), 250u);
    EXPECT_EQ(Most(detail, VN_SELL_ROW_QUANTITY), 250u);
    // Most has just left the editor at 1, so the full stack is set again; 250 pieces at 2 each
    // make the 500 below.
    FrSendMsg(ChildOf(detail, VN_SELL_ROW_QUANTITY), VN_QUANTITY_MSG_SET, 250, nullptr);
    Click(Child(VN_SELL_BUTTON));
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{"transaction 11 0 {53}{250} 500 {}{}"});
}

TEST_F(VnMerchantTest, CustomisedWornOrMarkedItemsAskFirst)
{
    // Three alike items, each given one different reason to ask below, so every reason is tested
    // alone.
    for (const uint32_t item : {61u, 62u, 63u}) Item(item, 4);
    VnKit().extra.insert(61);
    VnKit().worn[62] = 2;
    VnKit().marks[63] = 1;
    VnKit().bags[0] = {61, 62, 63};
    VnKit().bagItems[0] = 90;
    // The 61 here indexes a preference and has nothing to do with item 61.
    VnKit().prefs[61] = 1;
    Sell();
    for (const uint32_t item : {61u, 62u, 63u}) {
        Press(SellRow(item));
        Click(Child(VN_SELL_BUTTON));
        const HFrame confirm = Child(VN_SELL_CONFIRM);
        ASSERT_NE(confirm, 0u) << item;
        EXPECT_TRUE(VnKitCalls("transaction").empty()) << item;
        // Button 4 declines and button 6, used further down, confirms.
        Click(ChildOf(confirm, DLG_MSG_BUTTON_4));
        // The dialog is checked only after a step, which gives its frame time to go.
        Step();
        EXPECT_EQ(FrIsValid(confirm), 0u) << "the dialog went with the answer";
        EXPECT_TRUE(VnKitCalls("transaction").empty()) << "declined: nothing sent";
    }
    // Item 63 is still selected from the loop's last pass, so it is the one sold, for 4.
    Click(Child(VN_SELL_BUTTON));
    Click(ChildOf(Child(VN_SELL_CONFIRM), DLG_MSG_BUTTON_6));
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{"transaction 11 0 {63}{1} 4 {}{}"});
    // Choosing another row closes an open confirmation.
    Click(Child(VN_SELL_BUTTON));
    ASSERT_NE(Child(VN_SELL_CONFIRM), 0u);
    // Were the dialog to stay open, its answer would come while another item is selected.
    Press(SellRow(61));
    EXPECT_EQ(Child(VN_SELL_CONFIRM), 0u);
}

// Two panels stand side by side and hear the same broadcasts; the kind in the first word decides
// which of them an answer is for.
TEST_F(VnMerchantTest, OnlyThePendingPanelOfTheAnswersKindActs)
{
    Item(71, 2, 1, 0, 0);
    VnKit().gold = 100;
    Buy(1.0f, {71});
    const HFrame buy = panel;
    VnKit().bags[0] = {71};
    VnKit().bagItems[0] = 90;
    VnKit().prefs[61] = 1;
    const VendorOpenRecord sellRecord = {VN_KIND_SELL, 20, 0, 0};
    // Made directly under id 2 instead of through Sell, so both panels can live at once and their
    // notes can be told apart.
    const HFrame sell = Make(VnSellProc, 0, reinterpret_cast<uintptr_t>(&sellRecord), 2);

    // Sent before any click, so neither panel may react.
    Answer(VN_UI_REFUSED, {VN_KIND_BUY, 19});
    Answer(VN_UI_SUCCEEDED, {VN_KIND_BUY});
    EXPECT_TRUE(VnKitCalls("dialog").empty() && VnKitCalls("sound").empty()) << "nothing is pending";

    Click(ChildOf(buy, VN_BUY_BUTTON));
    // From here both panels wait at once, which is what lets the next answer show that only the
    // buy panel reacts.
    Click(ChildOf(sell, VN_SELL_BUTTON));
    Answer(VN_UI_REFUSED, {VN_KIND_BUY, 19});
    EXPECT_EQ(VnKitCalls("dialog"), std::vector<std::string>{"dialog 7" + WordsAfterBlanks(TextEncodeId(1093))});
    EXPECT_NE(ChildOf(buy, VN_BUY_DIALOG), 0u);
    EXPECT_EQ(ChildOf(sell, VN_SELL_DIALOG), 0u) << "a kind-1 answer leaves the sell panel alone";
    // The first refusal ended the wait, so a repeated one opens no second dialog; the skill
    // trainer's panel, in contrast, shows it even while idle.
    Answer(VN_UI_REFUSED, {VN_KIND_BUY, 19});
    EXPECT_EQ(VnKitCalls("dialog").size(), 1u) << "no longer pending";

    // The sell panel still waits from its click above, as the buy answers did not end its wait.
    Answer(VN_UI_SUCCEEDED, {VN_KIND_SELL});
    EXPECT_EQ(VnKitCalls("sound"), std::vector<std::string>{"sound 144761 0"});
    Click(ChildOf(sell, VN_SELL_BUTTON));
    Answer(VN_UI_REFUSED, {VN_KIND_SELL, 2});
    // Only the dialog's child id, 5 for the sell panel, is compared here, not its text.
    EXPECT_EQ(VnKitCalls("dialog").back().rfind("dialog 5 ", 0), 0u);
    Click(ChildOf(buy, VN_BUY_BUTTON));
    Answer(VN_UI_SUCCEEDED, {VN_KIND_BUY});
    EXPECT_EQ(VnKitCalls("sound").back(), "sound 144759 0");

    // The exit buttons ask the window to close.
    VnNotes().clear();
    // The clear above leaves just the two close notes, in the order of the clicks and with the
    // panels' ids 1 and 2.
    Click(ChildOf(buy, VN_BUY_EXIT));
    Click(ChildOf(sell, VN_SELL_EXIT));
    EXPECT_EQ(VnNotes(), (std::vector<VnNote>{{1, VN_PANEL_NOTIFY_CLOSE, 0}, {2, VN_PANEL_NOTIFY_CLOSE, 0}}));
}

// Calls the limit function directly, without frames. The gold is divided by the unit price, then
// held between 1 and the cap of 250 for a stack or 10 otherwise: 30 / 3 gives 10, 63 / 7 gives 9,
// and 2 / 3 gives 0, raised to 1. A unit price of 0 takes the full cap, and VN_PRICE_NONE yields 1
// however much gold there is.
TEST(VnBuyLimit, ByUnitGoldAndStacking)
{
    struct Case {
        uint32_t unit, gold;
        bool stackable;
        uint32_t most;
    };
    for (const Case& c : {Case{3, 1000, true, 250}, Case{3, 1000, false, 10}, Case{3, 30, true, 10}, Case{3, 2, true, 1},
                          Case{0, 0, true, 250}, Case{0, 0, false, 10}, Case{VN_PRICE_NONE, 100000, true, 1},
                          Case{7, 63, false, 9}})
        EXPECT_EQ(VnBuyMaximum(c.unit, c.gold, c.stackable), c.most) << c.unit << " " << c.gold << " " << c.stackable;
}

} // namespace
