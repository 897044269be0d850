// The player inventory list and its bag selector on the UI kit: the groups
// in display order, items never listed or listed again, the selection
// moving on when its group hides or its row goes, rows chosen by a press,
// bags appearing and going without their preferences written, the filter's
// hidden rows and the heading they leave, and other inventories ignored.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"

namespace {

// First word of the messages these tests send. The tests use one more, 701, as a foreign inventory
// whose messages must change nothing.
constexpr uint32_t kInventoryOwn = 700;
// Global because HideListed goes to the list as a plain function pointer and cannot capture
// anything. A test fills it before the message that makes the list ask the filter.
std::vector<uint32_t> g_hiddenItems;

// The filter given to the list: 1 hides the item's row, 0 keeps it. The argument must be the 99
// that List puts in the creation structure, so each call also checks that it is handed through
// unchanged.
uint32_t HideListed(uint32_t item, uint32_t argument)
{
    EXPECT_EQ(argument, 99u);
    for (const uint32_t hidden : g_hiddenItems)
        if (hidden == item) return 1;
    return 0;
}

class VnPlayerInventoryTest : public VnTest {
protected:
    void SetUp() override
    {
        VnTest::SetUp();
        // The global outlives a test, so hidden items left by an earlier one would otherwise carry
        // over.
        g_hiddenItems.clear();
    }
    // A bag with its bag item (90 + bag) and items, shown by its preference.
    static void Bag(uint32_t bag, std::vector<uint32_t> items, bool shown = true)
    {
        VnKit().bagItems[bag] = 90 + bag;
        VnKit().bags[bag] = items;
        // Preference numbers start at 61 for bag 0, so bag 2 uses 63. The expected "pref 63 0"
        // strings rely on this.
        VnKit().prefs[61 + bag] = shown ? 1 : 0;
        // A 0 in the list is an empty place in the bag: it stays in the bag's contents but gets no
        // item record.
        for (const uint32_t item : items)
            if (item != 0) {
                // An item made beforehand is kept as it is. The first test needs this, because it
                // makes item 22 with kind 6 before putting it in a bag.
                if (WinKit().items.count(item) == 0) Item(item);
                VnKit().itemBag[item] = bag;
            }
    }
    static void Worn(uint32_t position, uint32_t item)
    {
        Item(item);
        WinKit().equippedAt[{kInventoryOwn, position}] = {item, 1};
    }
    HFrame List(uint32_t selectorStyle, bool filtered = false)
    {
        // The structure is local, so its address is good only until List returns. The filter
        // argument 99 is given even when there is no filter.
        const VnPlayerInventoryCreate create = {selectorStyle, filtered ? HideListed : nullptr, 99, VnItemProc};
        inventory = Make(VnPlayerInventoryProc, 0, reinterpret_cast<uintptr_t>(&create));
        Step();
        return inventory;
    }
    HFrame Content() const { return CtlViewGetContent(ChildOf(inventory, VN_INVENTORY_LIST)); }
    // A group's heading and its nested list are siblings in the content frame, the list's id being
    // the heading's id plus a fixed offset. Both are looked up anew at each call, so no frame
    // handle is kept across changes.
    HFrame Nested(uint32_t group) const { return ChildOf(Content(), VnGroupHeading(group) + VN_GROUP_LIST_OFFSET); }
    HFrame Heading(uint32_t group) const { return ChildOf(Content(), VnGroupHeading(group)); }
    HFrame Button(uint32_t group) const { return ChildOf(ChildOf(inventory, VN_INVENTORY_BAG_SELECT), int32_t(group)); }
    // "group:item" of every listed row in display order, "h" after a hidden row,
    // "-" after a group that is hidden.
    std::string Listed() const
    {
        std::string text;
        // The order here is the display order the tests expect: worn equipment first, printed as
        // group 16, then bags 0 to 4.
        for (const uint32_t group : {VN_GROUP_EQUIPMENT, 0u, 1u, 2u, 3u, 4u}) {
            const HFrame nested = Nested(group);
            HFrame row = 0;
            int32_t id = 0;
            // The walk ends when no adjacent row comes back. Starting row at 0 makes a group
            // without rows skip the loop.
            CtlFrameListGetAdjacent(nested, CTL_FRAMELIST_FIRST, 0, &row, &id);
            std::string rows;
            while (row != 0) {
                rows += " " + std::to_string(group) + ":" + std::to_string(id) + (FrIsShown(row) != 0 ? "" : "h");
                CtlFrameListGetAdjacent(nested, CTL_FRAMELIST_NEXT, id, &row, &id);
            }
            // The "-" is written once after all of a group's rows, as in "0:21 0:22 1:31- 2:41". A
            // hidden group without rows leaves no trace in the text, so tests check its heading or
            // button instead.
            if (!rows.empty()) text += rows + (FrIsShown(nested) != 0 ? "" : "-");
        }
        // Drops the leading space. The empty text is returned separately because substr(1) on it
        // would throw.
        return text.empty() ? text : text.substr(1);
    }
    // The codes and arguments the list raised since the last look.
    static std::vector<std::pair<uint32_t, uintptr_t>> Raised()
    {
        std::vector<std::pair<uint32_t, uintptr_t>> out;
        for (const VnNote& n : VnNotes()) out.push_back({n.code, n.arg});
        VnNotes().clear();
        return out;
    }
    static uint32_t Checked(HFrame button)
    {
        uint32_t checked = 0;
        FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &checked);
        return checked;
    }
    // Gives 0 for an item that has no row. The item itself must not be 0, which ends the process
    // as the death test shows.
    HFrame Row(uint32_t item) const
    {
        HFrame row = 0;
        FrSendMsg(inventory, VN_INVENTORY_MSG_ROW, item, &row);
        return row;
    }
    // The words live only for the duration of this call. The first one is the inventory, except
    // for VN_UI_ITEM_CHANGED, which carries the item alone.
    static void Send(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }

    // Set by List, and read by the frame lookups above, so a test must call List before using
    // them.
    HFrame inventory = 0;
};

using Raises = std::vector<std::pair<uint32_t, uintptr_t>>;

TEST_F(VnPlayerInventoryTest, GroupsInOrderKindSixNeverListedAndAnItemListedAgainReplaced)
{
    // Worn in the reverse of position order, so that item 12 at position 0 coming first proves the
    // rows are sorted by position rather than by when they were added.
    Worn(2, 11);
    Worn(0, 12);
    Item(22, 0, 1, 6);
    Bag(0, {21, 0, 22});
    Bag(1, {31});
    List(VN_BAG_SELECT_EQUIPMENT);
    EXPECT_EQ(Listed(), "16:12 16:11 0:21 1:31");
    EXPECT_EQ(Raised(), (Raises{{8, 12}, {7, 12}, {7, 11}, {7, 21}, {7, 31}}))
        << "each item added, the first shown one selected before its addition is told";

    // Only the addition is told again: the selection stays on 12, so no code 8 is expected.
    Send(VN_UI_ITEM_ENTERED, {kInventoryOwn, 21, 0, 3});
    EXPECT_EQ(Listed(), "16:12 16:11 0:21 1:31") << "listed again, not twice";
    EXPECT_EQ(Raised(), (Raises{{7, 21}}));
    // Each message from here fails for one reason: inventory 701 for items 40, 42 and the leaving
    // 21, bag 7 for item 41, and kind 6 for item 22.
    Send(VN_UI_ITEM_ENTERED, {kInventoryOwn + 1, 40, 0, 1});
    Send(VN_UI_ITEM_ENTERED, {kInventoryOwn, 41, 7, 1});
    Send(VN_UI_ITEM_WORN, {kInventoryOwn + 1, 42, 3, 1});
    Send(VN_UI_ITEM_LEFT, {kInventoryOwn + 1, 21, 0, 0});
    Item(22, 0, 1, 6);
    Send(VN_UI_ITEM_ENTERED, {kInventoryOwn, 22, 1, 1});
    EXPECT_EQ(Listed(), "16:12 16:11 0:21 1:31") << "other inventories, other bags and kind 6 are not listed";
    EXPECT_TRUE(Raised().empty());

    Item(13);
    // The new item at position 5 lands after 12 at position 0, and 11 then leaves position 2. The
    // selection on 12 is not touched by either.
    Send(VN_UI_ITEM_WORN, {kInventoryOwn, 13, 5, 1});
    Send(VN_UI_ITEM_TAKEN_OFF, {kInventoryOwn, 11, 2});
    EXPECT_EQ(Listed(), "16:12 16:13 0:21 1:31");
    EXPECT_NE(Row(31), 0u);
    EXPECT_EQ(Row(99), 0u);
}

TEST_F(VnPlayerInventoryTest, HidingTheSelectionsGroupMovesOnElseBackElseClears)
{
    Bag(0, {21, 22});
    Bag(1, {31});
    Bag(2, {41});
    List(0);
    EXPECT_EQ(Checked(Button(VN_GROUP_EQUIPMENT)), 0u) << "style 0: the equipment hidden";
    EXPECT_EQ(Raised(), (Raises{{8, 21}, {7, 21}, {7, 22}, {7, 31}, {7, 41}}));

    // A press on a row selects it through the nested lists.
    Press(Row(31));
    EXPECT_EQ(Raised(), (Raises{{8, 31}}));
    // The click unchecks bag 1's button, which hides the group holding the selected row 31. The
    // search goes forward first and finds 41 in group 2.
    FrSendMsg(Button(1), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(Raised(), (Raises{{8, 41}})) << "on to the next shown row of a later group";
    EXPECT_EQ(Listed(), "0:21 0:22 1:31- 2:41");
    // Nothing follows 41, so the search turns back. It passes over 31, whose group is still
    // hidden, and stops at 22, the last row of group 0.
    FrSendMsg(Button(2), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(Raised(), (Raises{{8, 22}})) << "nothing later: back to the last shown row before";
    FrSendMsg(Button(0), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(Raised(), (Raises{{8, 0}})) << "nothing shown: no selection";
    // Unlike bags coming and going, clicks write the preference, one per click and in click order:
    // 61 plus the bag, then the new state.
    EXPECT_EQ(VnKitCalls("pref"), (std::vector<std::string>{"pref 62 0", "pref 63 0", "pref 61 0"}));

    // Showing a group again selects its first row.
    FrSendMsg(Button(2), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(Raised(), (Raises{{8, 41}}));
    EXPECT_EQ(VnKitCalls("pref").back(), "pref 63 1");
    // A double click activates the row's item.
    Press(Row(41), true);
    // Row 41 is already selected, so the double press raises the activation without another code
    // 8.
    EXPECT_EQ(Raised(), (Raises{{6, 41}}));
}

TEST_F(VnPlayerInventoryTest, RemovingTheSelectedRowSelectsTheNext)
{
    Bag(0, {21, 22, 23});
    List(0);
    // Starts from the middle row so that there is a neighbour on both sides; the notes of creation
    // and of this press are then discarded.
    Press(Row(22));
    Raised();
    Send(VN_UI_ITEM_LEFT, {kInventoryOwn, 22, 0, 1});
    EXPECT_EQ(Raised(), (Raises{{8, 23}}));
    EXPECT_EQ(Listed(), "0:21 0:23");
    Send(VN_UI_ITEM_LEFT, {kInventoryOwn, 23, 0, 2});
    EXPECT_EQ(Raised(), (Raises{{8, 21}})) << "the last row: back to the one before";
    Send(VN_UI_ITEM_LEFT, {kInventoryOwn, 21, 0, 0});
    EXPECT_EQ(Raised(), (Raises{{8, 0}}));
    EXPECT_EQ(Listed(), "");
    // The same message a second time finds no row for 21, so not even another "no selection" may
    // be raised.
    Send(VN_UI_ITEM_LEFT, {kInventoryOwn, 21, 0, 0});
    EXPECT_TRUE(Raised().empty()) << "an item no longer listed";
}

TEST_F(VnPlayerInventoryTest, BagsAppearAndGoWithoutTheirPreferencesWritten)
{
    Bag(0, {21});
    // The filter is installed but hides nothing yet, so 21 is listed as usual.
    List(0, true);
    EXPECT_EQ(FrIsEnabled(Button(2)), 0u);
    EXPECT_EQ(Checked(Button(2)), 0u);
    EXPECT_EQ(FrIsShown(Heading(2)), 0u);

    // The bag of number 2 is made, then an item the filter hides enters it.
    g_hiddenItems = {51};
    // The preference is stored as 0, yet the button is expected to be checked after the bag is
    // attached: a newly made bag shows whatever its preference says.
    Bag(2, {}, false);
    Send(VN_UI_BAG_ATTACHED, {kInventoryOwn, 2, 92});
    EXPECT_NE(FrIsEnabled(Button(2)), 0u);
    EXPECT_EQ(Checked(Button(2)), 1u);
    EXPECT_NE(FrIsShown(Heading(2)), 0u);
    Item(51);
    // Set by hand because the item enters after Bag(2) was called with no items. The hidden list
    // above must already hold 51 when the next message makes the list ask the filter.
    VnKit().itemBag[51] = 2;
    Send(VN_UI_ITEM_ENTERED, {kInventoryOwn, 51, 2, 0});
    EXPECT_EQ(Listed(), "0:21 2:51h");
    // Starts at 1 so that the 0 expected below has to come from the list's answer.
    uint32_t shown = 1;
    FrSendMsg(inventory, VN_INVENTORY_MSG_IS_SHOWN, 51, &shown);
    EXPECT_EQ(shown, 0u);
    Step();
    // An assertion, because the next line reads the first text and must not run on an empty
    // result.
    ASSERT_EQ(UiKitDrawnTexts(Heading(2)).size(), 1u);
    EXPECT_EQ(UiKitDrawnTexts(Heading(2))[0].rfind(u"T1041{", 0), 0u) << "every row hidden: text 1041 around the name";

    // The item changes so that the filter keeps it: its row shows again.
    g_hiddenItems.clear();
    // Names the item only, so the list has to find the row's group itself.
    Send(VN_UI_ITEM_CHANGED, {51});
    EXPECT_EQ(Listed(), "0:21 2:51");
    Step();
    EXPECT_EQ(UiKitDrawnTexts(Heading(2)), std::vector<std::u16string>{u"T52092{0101 0102}"});

    Send(VN_UI_BAG_DETACHED, {kInventoryOwn, 2});
    EXPECT_EQ(FrIsEnabled(Button(2)), 0u);
    EXPECT_EQ(Checked(Button(2)), 0u);
    EXPECT_EQ(FrIsShown(Heading(2)), 0u);
    EXPECT_TRUE(VnKitCalls("pref").empty()) << "a bag's coming and going is not the player's choice";
}

using VnPlayerInventoryDeathTest = VnPlayerInventoryTest;

TEST_F(VnPlayerInventoryDeathTest, MisuseEndsTheProcess)
{
    // In this style each death check starts the test program again and runs this test up to the
    // checked statement, rather than forking the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    List(0);
    HFrame row = 0;
    // Asks for item 0. The empty pattern accepts whatever is printed, so only the exit code 1 is
    // tested.
    EXPECT_EXIT(FrSendMsg(inventory, VN_INVENTORY_MSG_ROW, 0, &row), testing::ExitedWithCode(1), "");
    // A list made without its creation structure must end the process too, whereas the quantity
    // editor accepts a missing one.
    EXPECT_EXIT(Make(VnPlayerInventoryProc, 0, 0, 2), testing::ExitedWithCode(1), "");
}

} // namespace
