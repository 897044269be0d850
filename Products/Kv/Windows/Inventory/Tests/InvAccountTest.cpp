// The account storage window on the UI kit with the item client's gold,
// panes and requests as the inventory kit's fakes: the gold limits (one
// table), the buttons' enabled states, moving one piece without a prompt,
// the prompts' answers, nothing moving at a limit, character gold dragged
// over and dropped; the pages for one pane and for several with the
// material storage, the remembered page, the tabs taking items (refusing a
// non-material on the material tab, opening a pane after half a second of
// hovering, storing a drop in the tab's pane). Then the aggregate,
// auxiliary and equipment-set windows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"
#include "Products/Kv/Windows/Inventory/Tests/InvTestSupport.h"

namespace {

// Checks the arithmetic of gold transfers and then drives the storage, aggregate, auxiliary and
// equipment-set windows as real frames. A test first fills the fakes returned by InvKit(), then
// creates the window, and then sends it clicks, notifications, broadcasts or drags. Results are
// read back from three places: the child frames, the fakes' call log and the messages in
// InvHeardMsgs(). The order matters, because bags, gold and remembered preferences are set before
// the window that is to show them is created.
TEST(InvGoldLimits, DepositAndWithdrawalMaximaAtAndNearTheLimits)
{
    struct Row {
        uint32_t carried, stored, deposit, withdraw;
    };
    // The rows follow from two ceilings, 100000 carried and 1000000 stored. A deposit is the
    // smaller of the gold carried and the room in storage, a withdrawal the smaller of the gold
    // stored and the room on the character. With 300 carried and 999000 stored, the deposit is
    // min(300, 1000) = 300 and the withdrawal min(999000, 99700) = 99700. The rows with 1200000
    // and 150000 start above a ceiling and must give 0 rather than wrap below zero.
    const Row rows[] = {
        {0, 0, 0, 0},
        {5000, 999999, 1, 95000},
        {5000, 1000000, 0, 95000},
        {5000, 1200000, 0, 95000},
        {99999, 7, 99999, 1},
        {100000, 7, 100000, 0},
        {150000, 7, 150000, 0},
        {300, 999000, 300, 99700},
        {2000, 0, 2000, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GmGoldMaxDeposit(r.carried, r.stored), r.deposit) << r.carried << " " << r.stored;
        EXPECT_EQ(GmGoldMaxWithdraw(r.carried, r.stored), r.withdraw) << r.carried << " " << r.stored;
    }
}

class InvAccountTest : public InvTest {
protected:
    void SetUp() override
    {
        InvTest::SetUp();
        PrefInitialize();
        // The remembered page is a preference and not part of the window, so it is put back to 0
        // before and after each test; otherwise the page chosen in one test would decide the page
        // opened in the next.
        PrefSetValue(INV_PREF_STORAGE_PAGE, 0);
    }
    void TearDown() override
    {
        PrefSetValue(INV_PREF_STORAGE_PAGE, 0);
        InvTest::TearDown();
    }
    // Creates the window with the given number of panes and, if asked, the material storage. The
    // pane count goes into the fake before FrCreate, and the bags and gold must be in place by
    // then too. The frame is then given its measured size, but at least 460 wide.
    HFrame Open(uint32_t panes, bool materials)
    {
        InvKit().storagePanes = panes;
        create = {0, materials ? 1u : 0u};
        window = FrCreate(parent, 0, 40, InvAccountWindowProc, reinterpret_cast<uintptr_t>(&create), u"InvAccount");
        float size[2] = {};
        const float open[2] = {600, 600};
        FrMeasure(window, open, size);
        const float pos[2] = {20, 20};
        size[0] = std::max(size[0], 460.0f);
        FrSetPos(window, pos, size);
        Step();
        return window;
    }
    HFrame Child(int32_t id) { return FrGetChildById(window, id); }
    // Sends the click message straight to the button, without mouse or hit testing. It hides the
    // inherited Press that takes coordinates, so that one needs the InvTest:: prefix inside this
    // fixture.
    void Press(int32_t id) { FrSendMsg(Child(id), CTL_BTN_MSG_CLICK, 0, nullptr); }
    // The two numbers in each logged request are the amounts carried and stored after the move,
    // not the amount moved. The log grows through a test, so later checks look at its last entry
    // or its size.
    std::vector<std::string> Requests() { return InvKitCalls("ItCliRequestGoldSplit"); }
    HFrame Pages() { return Child(INV_ACCOUNT_PAGES); }
    int32_t Current()
    {
        // Starts at -2 so that a message nobody answers can be told from -1, the answer when there
        // is no page.
        int32_t page = -2;
        FrSendMsg(Pages(), CTL_PAGE_MSG_CURRENT, 0, &page);
        return page;
    }
    // A tab's child id is the bitwise complement of its page number: page 0 has tab -1 and page 9
    // has tab -10.
    HFrame Tab(int32_t page) { return FrGetChildById(Pages(), ~page); }
    // The cells of the tab pictures (file 277149, 32-unit cells four a row)
    // a tab draws in its layer 5.
    std::vector<uint32_t> TabCells(HFrame tab)
    {
        UiKitSnapshot(tab);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(277149, name);
        std::vector<uint32_t> cells;
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(tab), 5, &models);
        for (HGrModel model : models) {
            const GrFakeModel& rec = GrFakeModelRec(GrFakeIdOf(model));
            // Text and models without a material or geometry are skipped first, because the lines
            // below index element 0 of both lists.
            if (rec.isText || rec.materials.empty() || rec.geosets.empty()) continue;
            const GrFakeMaterial& material = GrFakeMaterialRec(rec.materials[0]);
            if (material.textures.empty() || GrFakeTextureRec(material.textures[0]).name != std::u16string(name))
                continue;
            const std::vector<float>& v = GrFakeGeosetRec(rec.geosets[0]).vertices;
            float u0 = 1, v0 = 1;
            // A vertex is five floats with the texture coordinates at offsets 3 and 4. The
            // smallest pair is the corner of the cell nearest the picture's origin.
            for (size_t k = 0; k + 4 < v.size(); k += 5) {
                u0 = std::min(u0, v[k + 3]);
                v0 = std::min(v0, v[k + 4]);
            }
            // The coordinates are scaled to a 128-unit picture and divided into 32-unit cells. A
            // corner at 0.25, 0.5 becomes 32, 64, which is column 1 of row 2 and so cell 1 + 4 * 2
            // = 9. Adding 0.5 before the cut to an integer keeps a coordinate that falls just
            // short of a cell edge from counting as the cell before.
            cells.push_back(uint32_t(u0 * 128 + 0.5f) / 32 + 4 * (uint32_t(v0 * 128 + 0.5f) / 32));
        }
        return cells;
    }

    // A member rather than a local of Open, since its address is the creation parameter and it
    // then lasts as long as the fixture.
    InvAccountCreate create{};
    HFrame window = 0;
};

TEST_F(InvAccountTest, ButtonsFollowTheLimitsAndOneMovablePieceMovesAtOnce)
{
    struct Row {
        uint32_t carried, stored;
        bool deposit, withdraw;
    };
    const Row rows[] = {{0, 0, false, false},       {5000, 999999, true, true}, {5000, 1000000, false, true},
                        {100000, 5, true, false},   {0, 5, false, true},        {7, 0, true, false}};
    InvKit().bagIds = {7};
    InvKit().gold = 5000;
    InvKit().storedGold = 999999;
    Open(1, false);
    // A button is enabled exactly when its maximum is not 0. With 5000 and 1000000 storage has no
    // room, so only the withdrawal stays enabled; with 100000 and 5 the purse is full, so only the
    // deposit does. The amounts are changed in the fake first and the broadcast follows, so that
    // the window finds the new figures when it looks.
    for (const Row& r : rows) {
        InvKit().gold = r.carried;
        InvKit().storedGold = r.stored;
        const uint32_t total[2] = {700, r.stored};
        FrBroadcastMsg(0x100000EA, total, nullptr);
        EXPECT_EQ(FrIsEnabled(Child(INV_ACCOUNT_DEPOSIT)) != 0, r.deposit) << r.carried << " " << r.stored;
        EXPECT_EQ(FrIsEnabled(Child(INV_ACCOUNT_WITHDRAW)) != 0, r.withdraw) << r.carried << " " << r.stored;
    }

    InvKit().gold = 5000;
    InvKit().storedGold = 999999;
    const uint32_t total[2] = {700, 999999};
    FrBroadcastMsg(0x100000EA, total, nullptr);
    // The most that can be deposited is min(5000, 1000000 - 999999) = 1, so there is nothing to
    // ask and the request goes out at once with 5000 - 1 and 999999 + 1.
    Press(INV_ACCOUNT_DEPOSIT);
    EXPECT_EQ(Requests(), std::vector<std::string>{"ItCliRequestGoldSplit 4999 1000000"});
    EXPECT_EQ(Child(INV_ACCOUNT_DEPOSIT_DIALOG), 0u) << "no prompt for one piece";

    // No broadcast follows this change, so the expected request shows that the click works from
    // the amounts at that moment. Room for one piece on the character gives 100000 carried and 39
    // stored.
    InvKit().gold = 99999;
    InvKit().storedGold = 40;
    Press(INV_ACCOUNT_WITHDRAW);
    EXPECT_EQ(Requests().back(), "ItCliRequestGoldSplit 100000 39");
}

TEST_F(InvAccountTest, PromptsAnswerTheAmountAndNothingMovesAtALimit)
{
    InvKit().bagIds = {7};
    InvKit().gold = 5000;
    InvKit().storedGold = 300;
    Open(1, false);
    Press(INV_ACCOUNT_DEPOSIT);
    const HFrame deposit = Child(INV_ACCOUNT_DEPOSIT_DIALOG);
    ASSERT_NE(deposit, 0u);
    // {side of the maximum, item, OK text, prompt text}
    EXPECT_EQ(InvKitCalls("GmGoldSplit"), std::vector<std::string>{"GmGoldSplit 1024 0 798 797"});
    // The answer is sent in the dialog's name with the amount as its value, without pressing
    // anything inside the dialog. 5000 - 1234 = 3766 stay carried and 300 + 1234 = 1534 are
    // stored.
    FrNotifyParent(deposit, 6, 1234, 0);
    EXPECT_EQ(Requests(), std::vector<std::string>{"ItCliRequestGoldSplit 3766 1534"});
    Press(INV_ACCOUNT_WITHDRAW);
    const HFrame withdraw = Child(INV_ACCOUNT_WITHDRAW_DIALOG);
    ASSERT_NE(withdraw, 0u);
    EXPECT_EQ(InvKitCalls("GmGoldSplit").back(), "GmGoldSplit 2048 0 801 800");
    // The fake still holds 5000 and 300, as the earlier request was only logged. The result is
    // therefore 5200 and 100, not figures that build on the deposit.
    FrNotifyParent(withdraw, 6, 200, 0);
    EXPECT_EQ(Requests().back(), "ItCliRequestGoldSplit 5200 100");
    // The amount is checked again when the answer arrives: 301 is more than the 300 stored, so the
    // number of requests stays at 2.
    FrNotifyParent(withdraw, 6, 301, 0);
    EXPECT_EQ(Requests().size(), 2u) << "more than storage holds moves nothing";

    // The gold display's coin drag (fifth word set) while the character's
    // purse is full: the withdrawal has nothing to move.
    InvKit().gold = 100000;
    const uint32_t dragEnd[5] = {0, 0, 0, 0, 1};
    FrNotifyParent(Child(INV_ACCOUNT_GOLD), 6, 0, reinterpret_cast<uintptr_t>(dragEnd));
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_EQ(Child(INV_ACCOUNT_WITHDRAW_DIALOG), withdraw) << "no new prompt";

    // Character gold dragged over the window is taken while it can move, and its drop deposits.
    InvKit().gold = 1;
    // With 1 carried and 300 stored the maximum is 1, so the drop deposits at once without a
    // prompt and leaves 0 and 301. An accepted drag answers 5 and a refused one 0. A refused drag
    // is not dropped, so it is ended by hand before the next one starts.
    float c[2];
    Centre(window, c);
    EXPECT_EQ(DragOver(GM_GOLD_DRAG_CARRIED, 0, c[0], c[1]), 5u);
    DropAt(c[0], c[1]);
    Step();
    EXPECT_EQ(Requests().back(), "ItCliRequestGoldSplit 0 301");
    InvKit().storedGold = 1000000;
    EXPECT_EQ(DragOver(GM_GOLD_DRAG_CARRIED, 0, c[0], c[1]), 0u) << "storage full";
    FrEndDrag();
    EXPECT_EQ(DragOver(GM_GOLD_DRAG_STORED, 0, c[0], c[1]), 0u);
    FrEndDrag();
}

TEST_F(InvAccountTest, OnePaneIsACaptionedPageWithoutTabs)
{
    InvKit().bagIds = {7};
    Open(1, false);
    HFrame page = 0;
    FrSendMsg(Pages(), CTL_PAGE_MSG_PAGE, 0, &page);
    ASSERT_NE(page, 0u);
    EXPECT_NE(std::u16string(FrGetTitle(page)).find(u"18434"), std::u16string::npos) << "text 18434";
    // Passes both when the tab frame does not exist and when it exists but is hidden.
    EXPECT_EQ(Tab(0) != 0 && FrIsShown(Tab(0)) != 0, false) << "no tabs";
    for (int32_t p = 1; p <= 9; ++p) {
        // Set to 0 again for each page, so that a page number without an answer reads as no page.
        HFrame other = 0;
        FrSendMsg(Pages(), CTL_PAGE_MSG_PAGE, uint32_t(p), &other);
        EXPECT_EQ(other, 0u) << p;
    }
}

TEST_F(InvAccountTest, PanesAreTabbedPagesAndTabsTakeItems)
{
    // Bag 7 is pane 0 and bag 8 is pane 1, which is why the drop at the end names bag 8. Bag 5 is
    // the material storage, whose page is 9 however many panes there are.
    InvKit().bagIds = {7, 8, 9, 5};
    InvKit().bags = {{7, {0, 0, 0}}, {8, {0, 0}}};
    PrefSetValue(INV_PREF_STORAGE_PAGE, 1);
    Open(2, true);
    EXPECT_EQ(Current(), 1) << "the remembered page";
    // 9 is neither of the two answers, so a message left unanswered fails the check.
    uint32_t enabled = 9;
    FrSendMsg(Pages(), CTL_PAGE_MSG_TAB_ENABLED, 0, &enabled);
    EXPECT_EQ(enabled, 1u);
    for (int32_t p = 2; p <= 8; ++p) {
        FrSendMsg(Pages(), CTL_PAGE_MSG_TAB_ENABLED, uint32_t(p), &enabled);
        EXPECT_EQ(enabled, 0u) << "a missing pane is unavailable: " << p;
    }
    ASSERT_NE(Tab(9), 0u) << "the material storage";
    EXPECT_NE(FrHasTip(Tab(9)), 0u);
    EXPECT_EQ(TabCells(Tab(0)), std::vector<uint32_t>{0});
    EXPECT_EQ(TabCells(Tab(1)), std::vector<uint32_t>{1});
    EXPECT_EQ(TabCells(Tab(9)), std::vector<uint32_t>{9});

    // A non-material item is refused by the material tab, taken by a pane's.
    Item(800, 2);
    // The entry in the material table is what sets the two items apart; both have type 2.
    InvKit().material[801] = 3;
    Item(801, 2);
    float c[2];
    Centre(Tab(9), c);
    EXPECT_EQ(DragOver(INV_DRAG_ITEM, 800, c[0], c[1]), 0u);
    FrEndDrag();
    EXPECT_EQ(DragOver(INV_DRAG_ITEM, 801, c[0], c[1]), 5u);
    FrEndDrag();
    EXPECT_EQ(DragOver(INV_DRAG_BAG_ITEM, 801, c[0], c[1]), 0u) << "only items";
    FrEndDrag();

    // Half a second of hovering over pane 0's tab opens it; the page change is remembered.
    Centre(Tab(0), c);
    ASSERT_EQ(DragOver(INV_DRAG_ITEM, 800, c[0], c[1]), 5u);
    // The drag rests on the tab for 300, which is too short, and then for three more steps of 100.
    // That makes 600, past the half second, and the page changes without a drop.
    Step(300);
    EXPECT_EQ(Current(), 1);
    Steps(3, 100);
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(PrefGetValue(INV_PREF_STORAGE_PAGE), 0u);
    FrEndDrag();

    // A drop on pane 1's tab stores the item through that pane's panel.
    Centre(Tab(1), c);
    // Page 0 is the one open at this point, so the bag in the resulting move shows that the tab
    // under the cursor decides and not the current page.
    ASSERT_EQ(DragOver(INV_DRAG_ITEM, 800, c[0], c[1]), 5u);
    DropAt(c[0], c[1]);
    Step();
    ASSERT_FALSE(InvHeardMsgs().empty());
    // The words are the item, the bag, the position and the split flag. Position 255 names no slot
    // and leaves the choice of a free one to the receiver.
    EXPECT_EQ(InvHeardMsgs().back(), (InvHeard{INV_UI_MOVE, {800, 8, 255, 0}}));
}

TEST_F(InvAccountTest, AStorageWithoutPanesShowsNoPages)
{
    Open(0, false);
    EXPECT_NE(Pages(), 0u);
    EXPECT_EQ(Current(), -1);
}

// The smaller windows -----------------------------------------------------------------

class InvSmallWindowTest : public InvTest {
protected:
    HFrame Make(FrProc proc)
    {
        window = FrCreate(parent, 0, 50, proc, 0, nullptr);
        float size[2] = {};
        const float open[2] = {400, 600};
        FrMeasure(window, open, size);
        size[0] = std::max(size[0], 240.0f);
        size[1] = std::max(size[1], 200.0f);
        const float pos[2] = {20, 20};
        FrSetPos(window, pos, size);
        Step();
        return window;
    }
    // Looks up the ids 0 to 69 in turn, so the list is ascending whatever order the children were
    // created in.
    std::vector<int32_t> Children()
    {
        std::vector<int32_t> ids;
        for (int32_t id = 0; id < 70; ++id)
            if (FrGetChildById(window, id) != 0) ids.push_back(id);
        return ids;
    }
    HFrame window = 0;
};

TEST_F(InvSmallWindowTest, AggregateStacksTheExistingBagsAndRebuilds)
{
    InvKit().bagIds = {0, 2, 3};
    InvKit().bags = {{0, {0, 0, 0, 0, 0, 0}}, {2, {0}}, {3, {0, 0}}};
    Make(InvAggregateWindowProc);
    EXPECT_EQ(Children(), (std::vector<int32_t>{0, 2, 3}));
    const float* a = FrResolve(FrGetChildById(window, 0))->rect.client;
    const float* b = FrResolve(FrGetChildById(window, 2))->rect.client;
    // Vertical coordinates grow upwards, so the bottom edge of bag 0 minus the top edge of bag 2
    // is the gap between them.
    EXPECT_FLOAT_EQ(a[1] - b[3], 4.0f) << "4 units apart, bag 0 on top";
    float size[2] = {};
    const float open[2] = {400, 600};
    FrMeasure(window, open, size);
    float panels[3][2];
    InvBagMeasure(6, panels[0]);
    InvBagMeasure(1, panels[1]);
    InvBagMeasure(2, panels[2]);
    // Three panels have two gaps of 4 between them, hence the 8.
    EXPECT_FLOAT_EQ(size[1], panels[0][1] + panels[1][1] + panels[2][1] + 8);

    // A panel that rebuilt its slots: the window is rebuilt on the next step.
    const HFrame first = FrGetChildById(window, 0);
    // The panel is the sender of this notification. Destroying it at once would remove a frame
    // whose call is still running, so the rebuild waits for the next step. After it the old handle
    // is invalid although the child ids are the same.
    FrNotifyParent(first, INV_BAG_NOTIFY_RESIZED, 0, 0);
    EXPECT_NE(FrIsValid(first), 0u) << "the panel is still inside its notification";
    Step();
    EXPECT_EQ(FrIsValid(first), 0u);
    EXPECT_EQ(Children(), (std::vector<int32_t>{0, 2, 3}));

    // Each of the bag broadcasts rebuilds from the bags that exist then.
    struct Change {
        uint32_t message;
        std::set<int32_t> bags;
        std::vector<int32_t> panels;
    };
    const Change changes[] = {{INV_UI_BAG_ADDED, {1}, {1}},
                              {INV_UI_BAGS_SWAPPED, {0, 3}, {0, 3}},
                              {INV_UI_BAG_REMOVED, {3}, {3}},
                              {0x100000E5, {1, 2}, {1, 2}}};
    // The children are compared right after the broadcast with no step between, so these rebuilds
    // are immediate. The words are the same for each row; the expected panels follow from the bags
    // the fake holds.
    for (const Change& change : changes) {
        InvKit().bagIds = change.bags;
        const uint32_t words[3] = {700, 1, 501};
        FrBroadcastMsg(change.message, words, nullptr);
        EXPECT_EQ(Children(), change.panels) << std::hex << change.message;
    }
    // The bag list now differs from the panels on show. Panels 1 and 2 remain from the last row,
    // and a rebuild would have left only panel 0.
    InvKit().bagIds = {0};
    const uint32_t other[3] = {700, 1, 501};
    FrBroadcastMsg(0x100000E1, other, nullptr);
    EXPECT_EQ(Children(), (std::vector<int32_t>{1, 2})) << "0x100000E1 is left to the panels";
}

TEST_F(InvSmallWindowTest, AuxiliaryAcceptsAllAndClosesWhenEmptied)
{
    InvKit().bags = {{6, {900, 901, 0, 902, 903}}};
    InvKit().bagCounts = {{6, 4}};
    for (uint32_t id = 900; id <= 903; ++id) Item(id, 2);
    Make(InvAuxiliaryWindowProc);
    // Child 0 is the button and children 1 to 5 are one slot for each position, including the
    // empty third one.
    EXPECT_EQ(Children(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    const float* first = FrResolve(FrGetChildById(window, 1))->rect.client;
    const float* fifth = FrResolve(FrGetChildById(window, 5))->rect.client;
    const float* second = FrResolve(FrGetChildById(window, 2))->rect.client;
    EXPECT_FLOAT_EQ(second[0] - first[0], 41.0f);
    EXPECT_FLOAT_EQ(first[1] - fifth[1], 50.0f) << "the fifth starts the second row";
    EXPECT_FLOAT_EQ(fifth[0], first[0]);

    FrSendMsg(FrGetChildById(window, 0), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(InvKitCalls("ItCliSendRequest108"), std::vector<std::string>{"ItCliSendRequest108 6"});
    // The test does not lower the bag's count of 4 itself, so the window has to follow the
    // removals as they are broadcast. Three from bag 6 leave one, and the removal from bag 2 below
    // must not count as the fourth.
    for (const uint32_t item : {900u, 901u, 902u}) {
        const uint32_t removed[4] = {700, item, 6, 0};
        FrBroadcastMsg(INV_UI_ITEM_REMOVED, removed, nullptr);
    }
    const uint32_t elsewhere[4] = {700, 903, 2, 0};
    FrBroadcastMsg(INV_UI_ITEM_REMOVED, elsewhere, nullptr);
    Step();
    ASSERT_NE(FrIsValid(window), 0u) << "one item remains";
    const uint32_t last[4] = {700, 903, 6, 0};
    FrBroadcastMsg(INV_UI_ITEM_REMOVED, last, nullptr);
    Step();
    EXPECT_EQ(FrIsValid(window), 0u) << "emptied: it closed itself";
}

TEST_F(InvSmallWindowTest, EquipmentSetBoxesAreFlags13To16)
{
    PrefInitialize();
    // Box k belongs to flag 12 + k. Only flag 14 is set, before the window is made, so box 2 alone
    // has to come up checked.
    for (uint32_t k = 1; k <= 4; ++k) PrefSetFlag(12 + k, k == 2 ? 1 : 0);
    Make(InvEquipSetWindowProc);
    EXPECT_NE(FrHasProc(window, CtlDefProc), 0u) << "the default control procedure is pushed on the window";
    for (int32_t k = 1; k <= 4; ++k) {
        uint32_t on = 9;
        FrSendMsg(FrGetChildById(window, k), CTL_BTN_MSG_GET_CHECK, 0, &on);
        EXPECT_EQ(on, k == 2 ? 1u : 0u) << k;
    }
    // Without the form's placement the boxes are set side by side here.
    for (int32_t k = 1; k <= 4; ++k) {
        // The left edges become 10, 60, 110 and 160 at a width of 40, so a click at a box's centre
        // can hit only that box.
        const float pos[2] = {float(10 + 50 * (k - 1)), 10}, size[2] = {40, 20};
        FrSetPos(FrGetChildById(window, k), pos, size);
    }
    Step();
    float c[2];
    Centre(FrGetChildById(window, 3), c);
    MoveTo(c[0], c[1]);
    InvTest::Press(c[0], c[1]);
    Release(c[0], c[1]);
    Step();
    // Box 3 started clear and its click sets flag 12 + 3. The click on box 2 below clears flag 14,
    // so both directions are covered.
    EXPECT_EQ(PrefGetFlag(15), 1u);
    Centre(FrGetChildById(window, 2), c);
    MoveTo(c[0], c[1]);
    InvTest::Press(c[0], c[1]);
    Release(c[0], c[1]);
    Step();
    EXPECT_EQ(PrefGetFlag(14), 0u);
    for (uint32_t k = 1; k <= 4; ++k) PrefSetFlag(12 + k, 0);
}

} // namespace
