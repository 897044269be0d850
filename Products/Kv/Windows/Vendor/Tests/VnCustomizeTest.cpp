// The item customisation panel on the UI test kit: which items it lists,
// customised items greyed and never customisable, the price against the
// gold, the request, the removal confirmation for a flagged item, and the
// button after the selection is cleared and set again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnCustomize.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"

namespace {

// Items in bag 0: plain customisable, a stack of two, customised already,
// not customisable, customisable but not plain (flag byte bit 7).
constexpr uint32_t kPlain = 21, kStack = 22, kCustomised = 23, kOther = 24, kNotPlain = 25;

class VnCustomizeTest : public VnTest {
protected:
    void SetUp() override
    {
        VnTest::SetUp();
        Item(kPlain, 0, 1, 0, VN_CUSTOMIZE_ITEM_FLAG);
        Item(kStack, 0, 2, 0, VN_CUSTOMIZE_ITEM_FLAG);
        Item(kCustomised, 0, 1, 0, VN_CUSTOMIZE_ITEM_FLAG);
        Item(kOther, 0, 1, 0, 0);
        Item(kNotPlain, 0, 1, 0, VN_CUSTOMIZE_ITEM_FLAG);
        VnKit().extra = {kCustomised};
        VnKit().notPlain = {kNotPlain};
        VnKit().bagItems[0] = 90;
        VnKit().bags[0] = {kPlain, kStack, kCustomised, kOther, kNotPlain};
        VnKit().prefs[61] = 1;
        for (const uint32_t item : VnKit().bags[0]) VnKit().itemBag[item] = 0;
    }
    HFrame Panel(uint32_t price)
    {
        const VendorOpenRecord record = {VN_KIND_CUSTOMIZE, 20, price, 1};
        panel = Make(VnCustomizeProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    HFrame Row(uint32_t item) const
    {
        HFrame row = 0;
        FrSendMsg(Child(VN_CUSTOMIZE_INVENTORY), VN_INVENTORY_MSG_ROW, item, &row);
        return row;
    }
    bool Shown(uint32_t item) const
    {
        uint32_t shown = 0;
        FrSendMsg(Child(VN_CUSTOMIZE_INVENTORY), VN_INVENTORY_MSG_IS_SHOWN, item, &shown);
        return shown != 0;
    }
    // The inventory list's selection as the panel hears it (0: cleared).
    void Selected(uint32_t item) const
    {
        const uint32_t word = item;
        Raise(Child(VN_CUSTOMIZE_INVENTORY), VN_INVENTORY_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(&word));
    }
    bool ButtonOn() const { return FrIsEnabled(Child(VN_CUSTOMIZE_BUTTON)) != 0; }
    void Click() const { FrSendMsg(Child(VN_CUSTOMIZE_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr); }
    static std::string Request(uint32_t price, uint32_t item)
    {
        return "transaction 4 " + std::to_string(price) + " {" + std::to_string(item) + "}{} 0 {}{}";
    }

    HFrame panel = 0;
};

TEST_F(VnCustomizeTest, ListsCustomisableItemsThatArePlainOrCustomised)
{
    EXPECT_EQ(VnCustomizeFilter(kPlain, 0), 0u);
    EXPECT_EQ(VnCustomizeFilter(kCustomised, 0), 0u);
    for (const uint32_t hidden : {kStack, kOther, kNotPlain}) EXPECT_EQ(VnCustomizeFilter(hidden, 0), 1u) << hidden;
    Panel(0);
    EXPECT_TRUE(Shown(kPlain));
    EXPECT_TRUE(Shown(kCustomised));
    EXPECT_FALSE(Shown(kStack)) << "a stack of two is not listed";
    // A customised item carries the mark; a plain one does not.
    ASSERT_NE(Row(kCustomised), 0u);
    const HFrame mark = ChildOf(Row(kCustomised), VN_CUSTOMIZE_ROW_CUSTOMIZED);
    EXPECT_NE(FrIsShown(mark), 0u);
    TArray<char16_t> words;
    CtlTextGetText(mark, &words);
    std::vector<uint16_t> got;
    for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) got.push_back(uint16_t(words.Data()[i]));
    const EncodedText want = TextEncodeId(VN_CUSTOMIZE_TEXT_CUSTOMIZED);
    EXPECT_EQ(got, std::vector<uint16_t>(want, want + TextLength(want)));
    EXPECT_EQ(FrIsShown(ChildOf(Row(kPlain), VN_CUSTOMIZE_ROW_CUSTOMIZED)), 0u);
}

TEST_F(VnCustomizeTest, TheButtonFollowsPriceGoldAndTheItem)
{
    // Price 0 with gold 0: a plain item is affordable, a customised one never.
    Panel(0);
    EXPECT_TRUE(ButtonOn()) << "the list selects its first item, a plain one";
    Selected(kCustomised);
    EXPECT_FALSE(ButtonOn());
    EXPECT_NE(FrIsShown(Child(VN_CUSTOMIZE_DETAIL)), 0u);
    Selected(kPlain);
    EXPECT_TRUE(ButtonOn());
    // Cleared, then the same item again: the button follows the item, not a stale state.
    Selected(0);
    EXPECT_FALSE(ButtonOn());
    EXPECT_EQ(FrIsShown(Child(VN_CUSTOMIZE_DETAIL)), 0u);
    Selected(kPlain);
    EXPECT_TRUE(ButtonOn());
    FrDestroy(panel);

    // A price above the gold, until the gold grows.
    VnKit().gold = 50;
    Panel(100);
    Selected(kPlain);
    EXPECT_FALSE(ButtonOn());
    EXPECT_EQ(VnKit().goldShown[ChildOf(Child(VN_CUSTOMIZE_DETAIL), VN_CUSTOMIZE_ROW_GOLD)], 100u);
    VnKit().gold = 100;
    FrBroadcastMsg(VN_UI_GOLD, std::vector<uint32_t>{700, 100}.data(), nullptr);
    EXPECT_TRUE(ButtonOn());
}

TEST_F(VnCustomizeTest, TheRequestTheConfirmationAndTheResults)
{
    Panel(250);
    VnKit().gold = 1000;
    Selected(kPlain);
    Click();
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{Request(250, kPlain)});
    EXPECT_TRUE(VnKitCalls("confirm").empty());
    EXPECT_FALSE(ButtonOn()) << "pending";
    FrBroadcastMsg(VN_UI_SUCCEEDED, std::vector<uint32_t>{VN_KIND_CUSTOMIZE}.data(), nullptr);
    EXPECT_EQ(VnKitCalls("sound"), std::vector<std::string>{"sound " + std::to_string(VN_CUSTOMIZE_SOUND) + " 0"});
    EXPECT_TRUE(ButtonOn()) << "idle, the item still plain";

    // A flagged item asks first: declining sends nothing, accepting sends.
    VnKit().calls.clear();
    VnKit().status[kPlain] = 1;
    Click();
    EXPECT_EQ(VnKitCalls("confirm"), std::vector<std::string>{"confirm " + std::to_string(kPlain) + " 0"});
    const HFrame confirm = Child(VN_CUSTOMIZE_CONFIRM);
    ASSERT_NE(confirm, 0u);
    Raise(confirm, 7, kPlain);
    EXPECT_TRUE(VnKitCalls("transaction").empty());
    Raise(confirm, 6, kPlain);
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{Request(250, kPlain)});

    // A refusal of another kind changes nothing; its own shows the dialog.
    FrBroadcastMsg(VN_UI_REFUSED, std::vector<uint32_t>{VN_KIND_SELL, 1}.data(), nullptr);
    EXPECT_TRUE(VnKitCalls("dialog").empty());
    FrBroadcastMsg(VN_UI_REFUSED, std::vector<uint32_t>{VN_KIND_CUSTOMIZE, 1}.data(), nullptr);
    EXPECT_EQ(VnKitCalls("dialog").size(), 1u);
    EXPECT_TRUE(ButtonOn());

    // A request the character client does not send leaves the panel idle.
    VnKit().status.clear();
    VnKit().refuseRequests = true;
    Click();
    EXPECT_TRUE(ButtonOn());
}

} // namespace
