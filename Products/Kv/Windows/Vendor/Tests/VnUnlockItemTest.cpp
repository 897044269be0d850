// The item unlock panel on the UI test kit: the offer filed into groups
// (typed items in group 0, others by profession, which groups start open),
// prices by the item type's table, the type and unlock requests, an offered
// item replaced in place with its selection, the results of its own kind
// only, and the summary and the detail giving way to the list below 60
// units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnRewardPoints.h"
#include "Products/Kv/Windows/Vendor/VnUnlockItem.h"

namespace {

class VnUnlockItemTest : public VnTest {
protected:
    void SetUp() override
    {
        VnTest::SetUp();
        VnKit().profession = 5;
    }
    // An offered item: model kind 8, its type, profession and unlock price.
    static void Offered(uint32_t item, uint32_t type, uint32_t profession, uint32_t price, uint32_t modelKind = 8)
    {
        Item(item, 0, 1, modelKind);
        VnKit().mod603[item] = type;
        VnKit().classes[item] = profession;
        VnKit().unlockPrice[item] = price;
    }
    HFrame Panel()
    {
        const VendorOpenRecord record = {VN_KIND_UNLOCK_ITEM, 20, 0, 1};
        panel = Make(VnUnlockItemProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    static void Offer(std::vector<uint32_t> items, uint32_t kind = VN_KIND_UNLOCK_ITEM)
    {
        const StateMsgListA offer = {kind, uint32_t(items.size()), items.data()};
        FrBroadcastMsg(UI_MSG_LIST_A, &offer, nullptr);
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    HFrame Group(uint32_t key) const { return ChildOf(CtlViewGetContent(Child(VN_UITEM_GROUPS)), int32_t(key)); }
    HFrame Rows(uint32_t key) const { return ChildOf(Group(key), VN_UITEM_GROUP_ROWS); }
    HFrame Row(uint32_t key, uint32_t item) const { return ChildOf(Rows(key), int32_t(item)); }
    // The item ids of a group's rows in list order.
    std::vector<uint32_t> RowsOf(uint32_t key) const
    {
        std::vector<uint32_t> out;
        HFrame row = 0;
        int32_t id = 0;
        CtlFrameListGetAdjacent(Rows(key), CTL_FRAMELIST_FIRST, 0, &row, &id);
        while (row != 0) {
            out.push_back(uint32_t(id));
            CtlFrameListGetAdjacent(Rows(key), CTL_FRAMELIST_NEXT, id, &row, &id);
        }
        return out;
    }
    bool ButtonOn() const { return FrIsEnabled(Child(VN_UITEM_BUTTON)) != 0; }
    std::vector<uint16_t> PriceText() const
    {
        TArray<char16_t> words;
        CtlTextGetText(ChildOf(Child(VN_UITEM_PRICE), VN_POINTS_TEXT), &words);
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) out.push_back(uint16_t(words.Data()[i]));
        return out;
    }
    uint32_t DetailItem() const
    {
        uint32_t item = 0;
        FrSendMsg(Child(VN_UITEM_DETAIL), VN_ITEM_MSG_GET_ITEM, 0, &item);
        return item;
    }
    static std::vector<uint16_t> Words(EncodedText text) { return {text, text + TextLength(text)}; }

    HFrame panel = 0;
};

TEST_F(VnUnlockItemTest, PriceKindsFollowTheItemType)
{
    struct Case {
        uint32_t modelKind, type, kind;
    };
    const Case cases[] = {
        {8, 0, VN_PRICE_KIND_ITEM},   {8, 2, VN_PRICE_KIND_ITEM_B},  {8, 24, VN_PRICE_KIND_ITEM_B},
        {8, 35, VN_PRICE_KIND_ITEM_B}, {8, 41, VN_PRICE_KIND_ITEM_B}, {8, 42, VN_PRICE_KIND_NONE},
        {8, 3, VN_PRICE_KIND_NONE},   {9, 0, VN_PRICE_KIND_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(VnUnlockItemPriceKind(c.modelKind, c.type), c.kind) << c.modelKind << " " << c.type;
    // Every button's type has its pair of cells.
    for (uint32_t i = 0; i < VN_UITEM_TYPES; ++i) {
        uint32_t cell = 99;
        EXPECT_TRUE(VnUnlockItemTypeCell(VnUnlockItemType(i), &cell));
        EXPECT_EQ(cell % 2, 0u);
        EXPECT_LT(cell, VN_UITEM_ART_CELLS);
    }
}

TEST_F(VnUnlockItemTest, TheOfferFillsGroupsAndTheirOpenState)
{
    Offered(31, 2, 3, 100);    // typed: group 0
    Offered(32, 0, 3, 100);    // untyped, profession 3: collapsed
    Offered(33, 0, 11, 100);   // untyped, no profession: group 0
    Offered(34, 0, 5, 100);    // untyped, the player's profession: open
    Offered(35, 0, 5, 100, 9); // another model kind: left out
    Panel();
    Offer({31, 32, 33, 34, 35});
    EXPECT_EQ(RowsOf(0), (std::vector<uint32_t>{31, 33}));
    EXPECT_EQ(RowsOf(3), std::vector<uint32_t>{32});
    EXPECT_EQ(RowsOf(5), std::vector<uint32_t>{34});
    EXPECT_EQ(ChildOf(Group(0), VN_UITEM_GROUP_HEADER), 0u) << "group 0 took its first item's parameter: no heading";
    EXPECT_NE(FrIsShown(Rows(0)), 0u);
    EXPECT_EQ(FrIsShown(Rows(3)), 0u);
    EXPECT_NE(FrIsShown(Rows(5)), 0u);
    // The header opens a group.
    Raise(ChildOf(Group(3), VN_UITEM_GROUP_HEADER), UI_CTL_GROUP_TOGGLED, 1);
    EXPECT_NE(FrIsShown(Rows(3)), 0u);

    // Group 0 with an untyped item first has the heading and starts open.
    Offer({33, 31});
    ASSERT_NE(ChildOf(Group(0), VN_UITEM_GROUP_HEADER), 0u);
    uint32_t open = 0;
    FrSendMsg(ChildOf(Group(0), VN_UITEM_GROUP_HEADER), UI_CTL_GROUP_MSG_GET_OPEN, 0, &open);
    EXPECT_EQ(open, 1u);
    EXPECT_EQ(Group(3), 0u) << "the offer replaced the list";
    // Another kind's offer is ignored.
    Offer({32}, VN_KIND_UNLOCK_SKILL);
    EXPECT_EQ(Group(3), 0u);
}

TEST_F(VnUnlockItemTest, SelectionPriceUnlockAndResults)
{
    Offered(31, 2, 3, 700);
    Offered(32, 0, 5, 0);   // unlocked already
    Offered(33, 0, 5, 900);
    VnKit().totals[VN_POINTS_TOTAL] = 800;
    Panel();
    // The type buttons: type 0 checked; another one asks for its items.
    uint32_t checked = 0;
    FrSendMsg(Child(VN_UITEM_TYPE), CTL_BTN_MSG_GET_CHECK, 0, &checked);
    EXPECT_EQ(checked, 1u);
    Raise(Child(VN_UITEM_TYPE + 2), CTL_BTN_ON);
    EXPECT_EQ(VnKitCalls("request52"), std::vector<std::string>{"request52 " + std::to_string(VN_UITEM_REQUEST | 2u)});

    Offer({31, 32, 33});
    Press(Row(0, 31));
    EXPECT_EQ(DetailItem(), 31u);
    EXPECT_NE(FrIsShown(Child(VN_UITEM_PRICE)), 0u);
    EXPECT_EQ(PriceText(), Words(TextEncodeIdArgs(VN_POINTS_TEXT_ITEM_PRICE, 1, 700u, 0)));
    EXPECT_TRUE(ButtonOn());
    // An unlocked item: the tag, no price, no unlock.
    Press(Row(5, 32));
    EXPECT_EQ(DetailItem(), 32u);
    EXPECT_EQ(FrIsShown(Child(VN_UITEM_PRICE)), 0u);
    EXPECT_NE(FrIsShown(ChildOf(Row(5, 32), VN_UITEM_ROW_TAG)), 0u);
    EXPECT_EQ(FrIsShown(ChildOf(Row(0, 31), VN_UITEM_ROW_TAG)), 0u);
    EXPECT_FALSE(ButtonOn());
    // Selecting in another group lets the first one go.
    int32_t id = 0;
    EXPECT_EQ(CtlFrameListGetSelection(Rows(0), &id), 0u);
    // Too dear, until a credit of kind 0 pays it.
    Press(Row(5, 33));
    EXPECT_FALSE(ButtonOn());
    VnKit().credits[0] = 1;
    Press(Row(5, 32));
    Press(Row(5, 33));
    EXPECT_TRUE(ButtonOn());

    FrSendMsg(Child(VN_UITEM_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(VnKitCalls("transaction"), std::vector<std::string>{"transaction 15 0 {}{} 0 {33}{1}"});
    EXPECT_FALSE(ButtonOn()) << "pending";
    FrBroadcastMsg(VN_UI_REFUSED, std::vector<uint32_t>{VN_KIND_UNLOCK_SKILL, 1}.data(), nullptr);
    EXPECT_FALSE(ButtonOn());
    EXPECT_TRUE(VnKitCalls("dialog").empty());
    FrBroadcastMsg(VN_UI_SUCCEEDED, std::vector<uint32_t>{VN_KIND_UNLOCK_ITEM}.data(), nullptr);
    EXPECT_EQ(VnKitCalls("sound"), std::vector<std::string>{"sound " + std::to_string(VN_UITEM_SOUND) + " 0"});
    EXPECT_TRUE(ButtonOn());
    FrBroadcastMsg(VN_UI_REFUSED, std::vector<uint32_t>{VN_KIND_UNLOCK_ITEM, 1}.data(), nullptr);
    EXPECT_TRUE(VnKitCalls("dialog").empty()) << "idle";
}

TEST_F(VnUnlockItemTest, AReplacedItemKeepsItsPlaceAndTheSelection)
{
    for (const uint32_t item : {41u, 42u, 43u, 44u}) Offered(item, 0, 5, 100);
    Panel();
    Offer({41, 42, 43});
    Press(Row(5, 42));
    ASSERT_EQ(DetailItem(), 42u);
    const uint32_t replaced[3] = {VN_KIND_UNLOCK_ITEM, 42, 44};
    FrBroadcastMsg(UI_MSG_DIALOG_PAIR, replaced, nullptr);
    EXPECT_EQ(RowsOf(5), (std::vector<uint32_t>{41, 44, 43}));
    int32_t id = 0;
    ASSERT_NE(CtlFrameListGetSelection(Rows(5), &id), 0u);
    EXPECT_EQ(id, 44);
    EXPECT_EQ(DetailItem(), 44u);
    // The first row replaced goes before its next one; a replacement by 0 only removes.
    const uint32_t first[3] = {VN_KIND_UNLOCK_ITEM, 41, 45}, gone[3] = {VN_KIND_UNLOCK_ITEM, 43, 0};
    Offered(45, 0, 5, 100);
    FrBroadcastMsg(UI_MSG_DIALOG_PAIR, first, nullptr);
    FrBroadcastMsg(UI_MSG_DIALOG_PAIR, gone, nullptr);
    EXPECT_EQ(RowsOf(5), (std::vector<uint32_t>{45, 44}));
    EXPECT_EQ(DetailItem(), 44u) << "the selection stays";
    // Another kind's replacement is ignored.
    const uint32_t other[3] = {VN_KIND_UNLOCK_SKILL, 44, 46};
    FrBroadcastMsg(UI_MSG_DIALOG_PAIR, other, nullptr);
    EXPECT_EQ(RowsOf(5), (std::vector<uint32_t>{45, 44}));
}

TEST_F(VnUnlockItemTest, TheSummaryThenTheDetailGiveWayToTheList)
{
    Offered(51, 0, 5, 100);
    VnKit().credits[1] = 1;
    Panel();
    Offer({51});
    Press(Row(5, 51));
    // From tall to short: the summary goes first, then the detail; whatever
    // is shown leaves the list at least 60 units.
    bool sawSummaryGone = false, sawDetailGone = false, sawBoth = false, sawDetailAlone = false;
    for (float height = 600; height >= 100; height -= 10) {
        const float origin[2] = {0, 0}, size[2] = {400, height};
        FrSetPos(panel, origin, size);
        Step();
        const bool summary = FrIsShown(Child(VN_UITEM_SUMMARY)) != 0, detail = FrIsShown(Child(VN_UITEM_DETAIL)) != 0;
        float pos[2], got[2], parentSize[2];
        uint32_t flags = 0;
        FrGetGeometry(Child(VN_UITEM_GROUPS), pos, got, parentSize, &flags);
        if (summary || detail) EXPECT_GE(got[1], 60.0f) << height;
        if (summary) EXPECT_TRUE(detail) << "the detail goes only after the summary, at " << height;
        if (summary) EXPECT_FALSE(sawSummaryGone) << "the summary back at " << height;
        if (!detail) EXPECT_FALSE(summary);
        sawBoth = sawBoth || (summary && detail);
        sawDetailAlone = sawDetailAlone || (!summary && detail);
        sawSummaryGone = sawSummaryGone || !summary;
        sawDetailGone = sawDetailGone || !detail;
    }
    EXPECT_TRUE(sawBoth);
    EXPECT_TRUE(sawDetailAlone);
    EXPECT_TRUE(sawSummaryGone);
    EXPECT_TRUE(sawDetailGone);
}

} // namespace
