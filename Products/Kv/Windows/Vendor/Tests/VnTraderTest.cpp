// The trader's buy and sell panels on the UI kit: the price list's rows,
// the quote's two steps with every path back to idle withdrawing what the
// server holds, the profession filter, the trade unit's counts, the price
// requests in batches of 16 from the queue's end, the sale completed by the
// stack leaving, and the filter kinds of the sell panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnMerchant.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"
#include "Products/Kv/Windows/Vendor/VnProfessionButton.h"
#include "Products/Kv/Windows/Vendor/VnTrader.h"

namespace {

// Drives the trader's buy and sell panels with broadcast messages standing in for the server, then
// checks the child frames and the kit's log of calls. The fixture holds one panel at a time, and
// TradeBuy or TradeSell must make it before Child, BuyRow or SellRow can find a frame. A test
// usually sends Prices to fill the rows, clicks the quote button, sends an Answer and compares
// Requests. That log is emptied by each Requests call, so the place of those calls decides which
// requests an expectation covers. The id 700 comes first in the gold, item left and item entered
// messages.
constexpr uint32_t kTradeOwn = 700;

std::u16string TextOf(HFrame text)
{
    // The copy is cut at TextLength and not at the array's count, so the result can be compared
    // directly with Encoded, which measures in the same way.
    TArray<char16_t> words;
    CtlTextGetText(text, &words);
    return std::u16string(words.Data(), words.Data() + TextLength(reinterpret_cast<EncodedText>(words.Data())));
}
std::u16string Encoded(EncodedText text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text), TextLength(text));
}
uint32_t ColourOf(HFrame text)
{
    uint32_t colour = 0;
    FrSendMsg(text, CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
    return colour;
}

class VnTraderTest : public VnTest {
protected:
    HFrame TradeBuy(uint32_t flag, uint32_t unit)
    {
        // The record is a local whose address goes to the panel as a number; Make and the first
        // Step both run before it goes out of scope.
        const VendorTradeRecord record = {{VN_KIND_TRADE_BUY, 20, 0, 1}, flag, unit};
        panel = Make(VnTradeBuyProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame TradeSell(uint32_t filter, uint32_t unit)
    {
        const VendorTradeRecord record = {{VN_KIND_TRADE_SELL, 20, 0, 0}, filter, unit};
        panel = Make(VnTradeSellProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    // The count sent is that of the items alone, so prices must have at least as many entries,
    // each at the index of its item.
    static void Prices(uint32_t kind, std::vector<uint32_t> items, std::vector<uint32_t> prices)
    {
        const VnTradePrices list = {kind, uint32_t(items.size()), items.data(), prices.data()};
        FrBroadcastMsg(VN_UI_PRICES, &list, nullptr);
    }
    // Only a pointer goes out, without a count: the caller must give as many words as the
    // message's receiver reads. The vector lives until the broadcast returns.
    static void Answer(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }
    static void Click(HFrame button) { FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr); }
    // Items in bag 0 of the own inventory.
    static void Bag0(const std::vector<uint32_t>& items)
    {
        VnKit().bags[0] = items;
        VnKit().bagItems[0] = 90;
        VnKit().prefs[61] = 1;
        for (const uint32_t item : items) {
            VnKit().itemBag[item] = 0;
            VnKit().placed.insert(item);
        }
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    HFrame BuyList() const { return CtlViewGetContent(Child(VN_TRADE_BUY_LIST)); }
    HFrame BuyRow(uint32_t item) const { return ChildOf(BuyList(), int32_t(item)); }
    HFrame SellRow(uint32_t item) const
    {
        // The row is asked of the inventory child by message instead of being looked up by id, and
        // stays 0 when no answer fills it in.
        HFrame row = 0;
        FrSendMsg(Child(VN_TRADE_SELL_INVENTORY), VN_INVENTORY_MSG_ROW, item, &row);
        return row;
    }
    // The shown rows of the buy list, in order.
    std::vector<uint32_t> ShownBuyRows() const
    {
        std::vector<uint32_t> shown;
        HFrame row = 0;
        int32_t id = 0;
        // The walk starts at the first shown row, and each further step goes on from the id the
        // last one wrote. It ends when row comes back as 0.
        CtlFrameListGetAdjacentShown(BuyList(), CTL_FRAMELIST_FIRST, 0, &row, &id);
        while (row != 0) {
            shown.push_back(uint32_t(id));
            CtlFrameListGetAdjacentShown(BuyList(), CTL_FRAMELIST_NEXT, id, &row, &id);
        }
        return shown;
    }
    uint32_t Checked(uint32_t index) const
    {
        uint32_t checked = 0;
        FrSendMsg(Child(VN_TRADE_BUY_PROFESSION + int32_t(index)), CTL_BTN_MSG_GET_CHECK, 0, &checked);
        return checked;
    }
    // Works on any frame with a child of this id, so the tests use it on the quote's detail as
    // well as on list rows.
    static uint32_t GoldOf(HFrame row) { return VnKit().goldShown[ChildOf(row, VN_TRADE_ROW_GOLD)]; }
    // Keeps the calls that begin with one of the five words and drops the others, then empties the
    // whole log. A bare call therefore serves to discard what earlier steps caused, and a
    // VnKitCalls check must come before it to see those calls.
    static std::vector<std::string> Requests()
    {
        std::vector<std::string> out;
        for (const std::string& call : VnKit().calls)
            if (call.rfind("quote", 0) == 0 || call.rfind("cancel", 0) == 0 || call.rfind("transaction", 0) == 0 ||
                call.rfind("sound", 0) == 0 || call.rfind("dialog", 0) == 0)
                out.push_back(call);
        VnKit().calls.clear();
        return out;
    }
    // Builds the log entry expected for a dialog: the child id, then each encoded word of the text
    // as a decimal number, up to the closing zero word.
    static std::string DialogText(uint32_t child, uint32_t text)
    {
        std::string words = "dialog " + std::to_string(child);
        for (const uint16_t* w = TextEncodeId(text); *w != 0; ++w) words += " " + std::to_string(*w);
        return words;
    }

    HFrame panel = 0;
};

using Calls = std::vector<std::string>;

TEST_F(VnTraderTest, TheBuyQuoteGoesInTwoStepsAndEveryWayBackWithdrawsIt)
{
    for (const uint32_t item : {11u, 12u, 13u}) Item(item);
    // 40 gold equals the listed price of item 11 but is less than the 50 quoted for it later,
    // which is what keeps the buy button off.
    VnKit().gold = 40;
    TradeBuy(0, 5);
    EXPECT_EQ(ChildOf(panel, VN_TRADE_BUY_PROFESSION), 0u) << "no profession buttons without flag 257";
    Prices(VN_KIND_TRADE_BUY, {11, 12, 13}, {40, 0, 70});
    ASSERT_NE(BuyRow(13), 0u);
    EXPECT_EQ(GoldOf(BuyRow(11)), 40u);
    EXPECT_NE(FrIsShown(ChildOf(BuyRow(11), VN_TRADE_ROW_GOLD)), 0u);
    EXPECT_EQ(FrIsShown(ChildOf(BuyRow(11), VN_TRADE_ROW_GOLD_UNKNOWN)), 0u);
    EXPECT_EQ(FrIsShown(ChildOf(BuyRow(12), VN_TRADE_ROW_GOLD)), 0u) << "no price known";
    EXPECT_NE(FrIsShown(ChildOf(BuyRow(12), VN_TRADE_ROW_GOLD_UNKNOWN)), 0u);
    EXPECT_EQ(TextOf(ChildOf(BuyRow(12), VN_TRADE_ROW_GOLD_UNKNOWN)), Encoded(TextEncodeId(1054)));
    EXPECT_FALSE(VnKitCalls("name 11 79 5").empty()) << "the rows are named for the trade unit";

    // The first row is selected: a quote may be asked for it.
    const HFrame quote = Child(VN_TRADE_BUY_QUOTE);
    EXPECT_NE(FrIsEnabled(quote), 0u);
    EXPECT_EQ(FrIsEnabled(Child(VN_TRADE_BUY_BUTTON)), 0u);
    Requests();
    Click(quote);
    // The item wanted stands in the last pair of braces; in the sell panel's entries, which begin
    // with 13, the item offered stands in the first pair.
    EXPECT_EQ(Requests(), (Calls{"quote 12 0 0 {}{} 0 {11}{}"}));
    EXPECT_EQ(FrIsEnabled(quote), 0u);
    Answer(VN_UI_QUOTE, {12, 1});
    EXPECT_EQ(FrIsShown(Child(VN_TRADE_BUY_DETAIL)), 0u) << "an answer for another item is ignored";

    // The quote: the detail shows it; buying needs the gold.
    Answer(VN_UI_QUOTE, {11, 50});
    const HFrame detail = Child(VN_TRADE_BUY_DETAIL);
    EXPECT_NE(FrIsShown(detail), 0u);
    EXPECT_EQ(GoldOf(detail), 50u);
    EXPECT_EQ(FrIsShown(quote), 0u);
    EXPECT_EQ(FrIsShown(Child(VN_TRADE_BUY_HELP_QUOTE)), 0u);
    EXPECT_EQ(FrIsEnabled(Child(VN_TRADE_BUY_BUTTON)), 0u) << "40 gold do not pay 50";
    // The kit's gold changes before the message goes out, so the panel finds 50 whether it reads
    // the message or asks for the amount.
    VnKit().gold = 50;
    Answer(VN_UI_GOLD, {kTradeOwn, 50});
    EXPECT_NE(FrIsEnabled(Child(VN_TRADE_BUY_BUTTON)), 0u) << "the button follows the gold";

    // Another row: the held quote is withdrawn once.
    Press(BuyRow(13));
    EXPECT_EQ(Requests(), (Calls{"cancel 12"}));
    EXPECT_NE(FrIsShown(quote), 0u);
    EXPECT_NE(FrIsEnabled(quote), 0u);
    EXPECT_EQ(FrIsShown(detail), 0u);

    // Quote and buy: the success shows the paid price on the row.
    VnKit().gold = 100;
    Click(quote);
    // The quote of 65 differs from the 70 in the price list, so a row showing 65 after the success
    // cannot still be showing the list's price.
    Answer(VN_UI_QUOTE, {13, 65});
    Click(Child(VN_TRADE_BUY_BUTTON));
    EXPECT_EQ(Requests(), (Calls{"quote 12 0 0 {}{} 0 {13}{}", "transaction 12 65 {}{} 0 {13}{}"}));
    EXPECT_EQ(FrIsEnabled(Child(VN_TRADE_BUY_BUTTON)), 0u);
    Answer(VN_UI_SUCCEEDED, {VN_KIND_TRADE_BUY});
    EXPECT_EQ(GoldOf(BuyRow(13)), 65u);
    EXPECT_EQ(Requests(), (Calls{"sound 144759 0"})) << "a finished deal holds nothing to withdraw";
    Answer(VN_UI_SUCCEEDED, {VN_KIND_TRADE_BUY});
    EXPECT_TRUE(Requests().empty()) << "a second success finds the panel idle";

    // Error 10 answering a quote request takes the row away.
    Press(BuyRow(12));
    Click(quote);
    Requests();
    Answer(VN_UI_REFUSED, {VN_KIND_TRADE_BUY, 10});
    EXPECT_EQ(BuyRow(12), 0u);
    // The quote was still awaited, so the withdrawal is logged before the dialog. In the purchase
    // case below only the dialog is expected, as the transaction has already used up the quote.
    EXPECT_EQ(Requests(), (Calls{"cancel 12", DialogText(VN_TRADE_BUY_DIALOG, 1055)}));
    // Error 10 answering a purchase leaves the list as it is.
    Press(BuyRow(11));
    Click(quote);
    Answer(VN_UI_QUOTE, {11, 5});
    Click(Child(VN_TRADE_BUY_BUTTON));
    Requests();
    Answer(VN_UI_REFUSED, {VN_KIND_TRADE_BUY, 10});
    EXPECT_NE(BuyRow(11), 0u);
    EXPECT_EQ(Requests(), (Calls{DialogText(VN_TRADE_BUY_DIALOG, 1055)}));

    // A tab switch withdraws a held quote, the panel's end an awaited one.
    Click(quote);
    Answer(VN_UI_QUOTE, {11, 5});
    Requests();
    FrSendMsg(panel, VN_PANEL_MSG_TAB_SWITCHED, 0, nullptr);
    EXPECT_EQ(Requests(), (Calls{"cancel 12"}));
    EXPECT_EQ(FrIsShown(detail), 0u);
    Click(quote);
    Requests();
    // The quote is asked but not answered here. The log belongs to the kit and can still be read
    // after the panel is gone, but the panel handle must not be used again.
    FrDestroy(panel);
    EXPECT_EQ(Requests(), (Calls{"cancel 12"}));
}

TEST_F(VnTraderTest, TheProfessionButtonsFilterTheRowsByClass)
{
    // Items 30 + class for classes 0-11.
    std::vector<uint32_t> items, prices;
    for (uint32_t c = 0; c <= 11; ++c) {
        Item(30 + c);
        VnKit().classes[30 + c] = c;
        items.push_back(30 + c);
        prices.push_back(10);
    }
    struct Case {
        uint32_t profession;
        int32_t checked;   // the button checked, -1 none
        std::vector<uint32_t> shown;
    };
    // The button's index is not the profession: 3 checks button 2, 10 checks button 8 and 0 checks
    // button 10, which lets through classes 0 and 11 (items 30 and 41). Profession 11 checks no
    // button, yet the rows are still filtered to item 41.
    for (const Case& c : {Case{3, 2, {33}}, Case{11, -1, {41}}, Case{10, 8, {40}}, Case{0, 10, {30, 41}}}) {
        SCOPED_TRACE(c.profession);
        // Set before the panel is made, because the button checked at the start follows from it.
        VnKit().profession = c.profession;
        TradeBuy(VN_TRADE_PROFESSIONS, 1);
        Prices(VN_KIND_TRADE_BUY, items, prices);
        for (uint32_t i = 0; i < VN_TRADE_PROFESSION_BUTTONS; ++i)
            EXPECT_EQ(Checked(i), int32_t(i) == c.checked ? 1u : 0u) << "profBtn" << i;
        EXPECT_EQ(ShownBuyRows(), c.shown);
        // Each case ends its panel so that the next price broadcast meets only the new one.
        FrDestroy(panel);
    }
    // A button checked by the player filters by its profession.
    VnKit().profession = 3;
    TradeBuy(VN_TRADE_PROFESSIONS, 1);
    Prices(VN_KIND_TRADE_BUY, items, prices);
    Click(Child(VN_TRADE_BUY_PROFESSION + 10));
    EXPECT_EQ(Checked(10), 1u);
    EXPECT_EQ(Checked(2), 0u) << "one radio group";
    EXPECT_EQ(ShownBuyRows(), (std::vector<uint32_t>{30, 41}));
    // Button 0 stands for class 1, so item 31 is the one left.
    Click(Child(VN_TRADE_BUY_PROFESSION + 0));
    EXPECT_EQ(ShownBuyRows(), (std::vector<uint32_t>{31}));
}

TEST_F(VnTraderTest, TheSellPanelCountsUnitsAndCompletesWhenTheStackLeaves)
{
    constexpr uint32_t kTake = 14;
    // The third argument is the quantity and the fourth the kind compared with the panel's filter.
    // At 10 pieces a unit, 25, 7 and 10 pieces make 2, 0 and 1 units.
    Item(51, 0, 25, kTake);
    Item(52, 0, 7, kTake);
    Item(53, 0, 10, kTake);
    Item(54, 0, 3, 5);   // a kind the trader does not take
    // The bag must be filled before the panel is made, since the price request for its rows goes
    // out while the panel is being built.
    Bag0({51, 52, 53, 54});
    TradeSell(kTake, 10);
    EXPECT_EQ(Requests(), (Calls{"quote 13 1 0 {51,52,53}{} 0 {}{}"})) << "one price list of the rows shown";
    // Starts at 1 so that a message nobody answers fails the check below.
    uint32_t shown = 1;
    FrSendMsg(Child(VN_TRADE_SELL_INVENTORY), VN_INVENTORY_MSG_IS_SHOWN, 54, &shown);
    EXPECT_EQ(shown, 0u);

    const HFrame units25 = ChildOf(SellRow(51), VN_TRADE_ROW_QUANTITY);
    const HFrame units7 = ChildOf(SellRow(52), VN_TRADE_ROW_QUANTITY);
    EXPECT_EQ(TextOf(units25), Encoded(TextEncodeIdArgs(1044, 1, 2u, 0))) << "25 pieces are 2 units of 10";
    EXPECT_EQ(ColourOf(units25), VN_TRADE_COLOUR_UNITS);
    EXPECT_NE(FrIsShown(units7), 0u);
    EXPECT_EQ(TextOf(units7), Encoded(TextEncodeIdArgs(1044, 1, 0u, 0)));
    EXPECT_EQ(ColourOf(units7), VN_TRADE_COLOUR_SHORT);
    // The prices come in another order than the rows, which shows that they are matched by item id
    // and not by position.
    Prices(VN_KIND_TRADE_SELL, {52, 51}, {0, 12});
    EXPECT_EQ(GoldOf(SellRow(51)), 12u);
    EXPECT_NE(FrIsShown(ChildOf(SellRow(52), VN_TRADE_ROW_GOLD_UNKNOWN)), 0u);

    const HFrame quote = Child(VN_TRADE_SELL_QUOTE);
    EXPECT_NE(FrIsEnabled(quote), 0u) << "the first row, 25 pieces, is selected";
    Press(SellRow(52));
    EXPECT_EQ(FrIsEnabled(quote), 0u) << "7 pieces are not one unit";
    Press(SellRow(53));
    EXPECT_NE(FrIsEnabled(quote), 0u);
    Requests();

    // Quote and sell the stack of 10; it leaves its bag before the success.
    Click(quote);
    Answer(VN_UI_QUOTE, {53, 30});
    EXPECT_NE(FrIsEnabled(Child(VN_TRADE_SELL_BUTTON)), 0u);
    EXPECT_NE(FrIsShown(Child(VN_TRADE_SELL_DETAIL)), 0u);
    Click(Child(VN_TRADE_SELL_BUTTON));
    EXPECT_EQ(Requests(), (Calls{"quote 13 0 0 {53}{} 0 {}{}", "transaction 13 0 {53}{} 30 {}{}"}));
    // The 0 keeps the place of the stack that left, so item 54 stays at index 3. The message's
    // last two words, 0 and 2, match bag 0 and index 2.
    VnKit().bags[0] = {51, 52, 0, 54};
    Answer(VN_UI_ITEM_LEFT, {kTradeOwn, 53, 0, 2});
    Answer(VN_UI_SUCCEEDED, {VN_KIND_TRADE_SELL});
    EXPECT_EQ(Requests(), (Calls{"sound 144759 0"})) << "the sale completes once, nothing withdrawn";
    EXPECT_EQ(FrIsShown(Child(VN_TRADE_SELL_DETAIL)), 0u);

    // A held quote goes when its stack falls below a unit.
    Press(SellRow(51));
    Click(quote);
    Answer(VN_UI_QUOTE, {51, 12});
    Requests();
    // The message carries just the item id, so the new quantity has to be in the kit before it is
    // sent.
    WinKit().items[51].quantity = 9;
    Answer(VN_UI_ITEM_CHANGED, {51});
    EXPECT_EQ(Requests(), (Calls{"cancel 13"}));
    EXPECT_EQ(FrIsEnabled(quote), 0u) << "9 pieces are not one unit";
    // 20 pieces are 2 units, and the button comes back without another press on the row.
    WinKit().items[51].quantity = 20;
    Answer(VN_UI_ITEM_CHANGED, {51});
    EXPECT_NE(FrIsEnabled(quote), 0u);

    // A new acceptable stack asks its price at once.
    Item(55, 0, 40, kTake);
    // The new stack takes the place the sold one left. Bag and item are set up first because the
    // message tells neither quantity nor kind.
    VnKit().bags[0] = {51, 52, 55, 54};
    VnKit().itemBag[55] = 0;
    Answer(VN_UI_ITEM_ENTERED, {kTradeOwn, 55, 0, 2});
    EXPECT_EQ(Requests(), (Calls{"quote 13 1 0 {55}{} 0 {}{}"}));

    // The tab switch and the panel's end withdraw.
    Click(quote);
    FrSendMsg(panel, VN_PANEL_MSG_TAB_SWITCHED, 0, nullptr);
    Click(quote);
    Answer(VN_UI_QUOTE, {51, 12});
    FrDestroy(panel);
    EXPECT_EQ(Requests(), (Calls{"quote 13 0 0 {51}{} 0 {}{}", "cancel 13", "quote 13 0 0 {51}{} 0 {}{}", "cancel 13"}));
}

TEST_F(VnTraderTest, FortyItemsAskTheirPricesInThreeListsFromTheQueuesEnd)
{
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < 40; ++i) {
        Item(100 + i, 0, 1, 31);
        items.push_back(100 + i);
    }
    // Bags 0 and 1: 20 items each.
    Bag0(std::vector<uint32_t>(items.begin(), items.begin() + 20));
    // Bag0 fills index 0 only, so the second bag is set by hand, and before TradeSell, which sends
    // the price requests.
    VnKit().bags[1] = std::vector<uint32_t>(items.begin() + 20, items.end());
    VnKit().bagItems[1] = 91;
    VnKit().prefs[62] = 1;
    for (uint32_t i = 20; i < 40; ++i) VnKit().itemBag[100 + i] = 1;
    TradeSell(31, 1);
    // Names the items from 100 + from up to but not including 100 + to: ids(0, 3) gives
    // "100,101,102".
    auto ids = [](uint32_t from, uint32_t to) {
        std::string text;
        for (uint32_t i = from; i < to; ++i) text += (i != from ? "," : "") + std::to_string(100 + i);
        return text;
    };
    // 40 items make lists of 16, 16 and 8. Each list is cut from the end of what is left,
    // positions 24 to 39, then 8 to 23, then 0 to 7, while the ids inside a list keep their rising
    // order.
    EXPECT_EQ(Requests(), (Calls{"quote 13 1 0 {" + ids(24, 40) + "}{} 0 {}{}", "quote 13 1 0 {" + ids(8, 24) + "}{} 0 {}{}",
                                 "quote 13 1 0 {" + ids(0, 8) + "}{} 0 {}{}"}));
}

TEST_F(VnTraderTest, TheFilterKindsTakeTheirGoods)
{
    // {id, model kind, flag word}; dyes and modifier 603 set below.
    struct Goods {
        uint32_t id, kind, flags;
    };
    const Goods goods[] = {
        {1, 10, 0},                      // dye -1
        {2, 10, 0},                      // dye 5
        {3, 10, 0},                      // dye 14
        {4, 10, 0},                      // dye 1
        {5, 10, 0x100},                  // dye 5, flag 0x100
        {6, 11, 0x20},                   //
        {7, 11, 0x120},                  //
        {8, 11, 0},                      //
        {9, 11, 1u << 17},               //
        {10, 14, 0}, {11, 31, 0},        //
        {12, 8, 0},                      // modifier 603 0
        {13, 8, 1u << 23},               // modifier 603 0
        {14, 8, 0},                      // modifier 603 46
    };
    for (const Goods& g : goods) Item(g.id, 0, 1, g.kind, g.flags);
    VnKit().dyes = {{1, 0xFFFFFFFF}, {2, 5}, {3, 14}, {4, 1}, {5, 5}};
    VnKit().mod603 = {{12, 0}, {13, 0}};
    struct Case {
        uint32_t filter;
        std::vector<uint32_t> shown;
    };
    // Filter 10 refuses dyes 14 and 1 and the item with flag 0x100, and filter 11 refuses 0x120
    // though it takes 0x20. Filters 257 and 258 are no model kinds of these goods: 257 picks item
    // 12 of kind 8, without bit 23, and 258 picks item 8 of kind 11, without flags. Item 9, with
    // bit 17, is in no list.
    for (const Case& c : {Case{10, {1, 2}}, Case{11, {6}}, Case{14, {10}}, Case{31, {11}}, Case{257, {12}},
                          Case{258, {8}}, Case{12, {}}, Case{13, {}}}) {
        std::vector<uint32_t> shown;
        // A result of 0 counts as taken. The goods are tried in rising id order, so the expected
        // lists must be written that way.
        for (const Goods& g : goods)
            if (VnTradeSellFilter(g.id, c.filter) == 0) shown.push_back(g.id);
        EXPECT_EQ(shown, c.shown) << "filter kind " << c.filter;
    }
}

} // namespace
