// The vendor item row and the profession button on the UI kit: the name
// flags, the icon's markers, the detail style (description, no highlight,
// no tooltip), the row's presses and broadcasts, and the profession
// button's cells, tooltip, size and clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnItem.h"
#include "Products/Kv/Windows/Vendor/VnProfessionButton.h"

namespace {

// The icon styles the item icon was given, and the selection messages.
std::vector<uint32_t> g_iconStyles;
// Message and argument in the order they arrived. The rows of a test share this list, so a test
// with two rows sees what either of them sent.
std::vector<std::pair<uint32_t, uintptr_t>> g_selection;

// Notes the style and then passes the message on, so the real icon still works under the recorder.
uint32_t IconRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GMCTL_ITEM_MSG_SET_STYLE) g_iconStyles.push_back(uint32_t(arg));
    return FrCallBaseProc(record, arg, out);
}
// Keeps just the messages in the control range; the framework's own, such as those for layout and
// painting, would drown the two that matter.
uint32_t SelectionRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) g_selection.push_back({record->message, arg});
    return FrCallBaseProc(record, arg, out);
}

class VnItemTest : public VnTest {
protected:
    // The lists are globals and would otherwise carry one test's records into the next.
    void SetUp() override
    {
        VnTest::SetUp();
        g_iconStyles.clear();
        g_selection.clear();
    }
    // A row of the item, with recorders on its icon and highlight.
    HFrame Row(uint32_t item, uint32_t style = 0)
    {
        // The recorders go on after the row is made, so whatever it sends its icon and highlight
        // during creation is not in the lists.
        const HFrame row = Make(VnItemProc, style, item);
        FrAddProc(ChildOf(row, VN_ITEM_ICON), IconRecorder, 0);
        FrAddProc(ChildOf(row, VN_ITEM_SELECTION), SelectionRecorder, 0);
        return row;
    }
    static uint32_t ItemOf(HFrame row)
    {
        uint32_t item = 0;
        FrSendMsg(row, VN_ITEM_MSG_GET_ITEM, 0, &item);
        return item;
    }
};

TEST_F(VnItemTest, NameFlagsFollowTheNameQuantity)
{
    Item(31);
    const HFrame row = Row(31);
    // The flags are 77 without a name quantity. With one they are 79, which is 77 with bit 0x2
    // added, and the quantity follows them.
    EXPECT_EQ(VnKitCalls("name"), std::vector<std::string>{"name 31 77 0"});
    VnKit().calls.clear();
    FrSendMsg(row, VN_ITEM_MSG_NAME_QUANTITY, 5, nullptr);
    FrSendMsg(row, VN_ITEM_MSG_NAME_QUANTITY, 5, nullptr);
    EXPECT_EQ(VnKitCalls("name"), std::vector<std::string>{"name 31 79 5"}) << "named again only on a change";
    Step();
    // The drawn text carries the same two values with 0x100 added: 014f is the flags 79 (0x4F) and
    // 0105 the quantity 5.
    EXPECT_EQ(UiKitDrawnTexts(ChildOf(row, VN_ITEM_NAME)), std::vector<std::u16string>{u"T50031{0101 014f 0102 0105}"});
}

TEST_F(VnItemTest, TheIconsMarkersOnlyForAPlacedItem)
{
    struct Case {
        uint32_t item;
        bool placed;
        uint32_t worn, mark, status, style;
    };
    // For a placed item the style starts at 0x2, a worn position or a mark adds 0x40, and status
    // bit 8 adds 0x80. Position 9 counts as not worn. Item 46 has both a mark and the status, so
    // 0x2 + 0x40 + 0x80 = 0xC2.
    const Case cases[] = {
        {41, false, 2, 1, 4, 0x2},    // not placed: no markers whatever it carries
        {42, true, 9, 0, 0, 0x2},
        {43, true, 3, 0, 0, 0x42},    // worn
        {44, true, 9, 1, 0, 0x42},    // marked
        {45, true, 9, 0, 8, 0x82},    // flagged
        {46, true, 0, 1, 8, 0xC2},
    };
    for (const Case& c : cases) {
        Item(c.item);
        if (c.placed) VnKit().placed.insert(c.item);
        VnKit().worn[c.item] = c.worn;
        VnKit().marks[c.item] = c.mark;
        VnKit().status[c.item] = c.status;
        EXPECT_EQ(VnItemIconStyle(c.item), c.style) << c.item;
    }
    // The row sends it on setting the item and when the icon is ready.
    const HFrame row = Row(0);
    const uint32_t record[1] = {45};
    FrSendMsg(row, VN_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(record), nullptr);
    EXPECT_EQ(g_iconStyles, std::vector<uint32_t>{0x82});
    // Changed silently, so the row can learn of it only by working the style out again when its
    // icon is announced; a remembered style would repeat 0x82.
    VnKit().status[45] = 0;
    // The icon cache's record {item} (UiIcon's announcement), not the id itself.
    FrUiBroadcast<VN_UI_ICON_READY>({44});
    EXPECT_EQ(g_iconStyles.size(), 1u) << "another item's icon";
    FrUiBroadcast<VN_UI_ICON_READY>({45});
    EXPECT_EQ(g_iconStyles, (std::vector<uint32_t>{0x82, 0x2}));
}

TEST_F(VnItemTest, ListRowHighlightsAndCarriesTheTooltipTheDetailDoesNot)
{
    Item(51);
    const HFrame row = Row(51);
    const HFrame detail = Row(51, VN_ITEM_DETAIL);
    EXPECT_NE(FrHasTip(row), 0u);
    EXPECT_EQ(FrHasTip(detail), 0u) << "the detail sets no tooltip";
    // The argument is the number 1 itself, not an address, and it arrives at the highlight as the
    // 1 of {64, 1}.
    SendFrame(row, FR_MSG_MOUSE_OVER, reinterpret_cast<const void*>(uintptr_t(1)));
    SendFrame(detail, FR_MSG_MOUSE_OVER, reinterpret_cast<const void*>(uintptr_t(1)));
    EXPECT_EQ(g_selection, (std::vector<std::pair<uint32_t, uintptr_t>>{{64, 1}})) << "only the list row highlights";
    g_selection.clear();
    FrSendMsg(row, VN_ITEM_MSG_SELECT, 0, nullptr);
    FrSendMsg(row, VN_ITEM_MSG_DESELECT, 0, nullptr);
    // Selecting uses a message of its own, 65, with 1 for on and 0 for off, apart from the 64 of
    // the pointer's highlight.
    EXPECT_EQ(g_selection, (std::vector<std::pair<uint32_t, uintptr_t>>{{65, 1}, {65, 0}}));

    Step();
    // The description is a scrolling view, so the text is drawn by its content frame. That frame
    // is looked up once and must survive the change of item below.
    const HFrame desc = CtlViewGetContent(ChildOf(detail, VN_ITEM_DESC));
    EXPECT_EQ(UiKitDrawnTexts(desc), std::vector<std::u16string>{u"T51051{}"});
    EXPECT_EQ(ChildOf(row, VN_ITEM_DESC), 0u) << "a list row has no description";
    // An item without a description shows text 1.
    const uint32_t record[1] = {52};
    FrSendMsg(detail, VN_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(record), nullptr);
    Step();
    EXPECT_EQ(UiKitDrawnTexts(desc), std::vector<std::u16string>{u"T1{}"});
}

TEST_F(VnItemTest, PressesNotifyAndTheItemIsForgottenOrChanged)
{
    Item(61);
    const HFrame row = Row(61);
    VnNotes().clear();
    Press(row);
    Press(row, true);
    // The double press gives the activation alone, with no second selection before it.
    EXPECT_EQ(VnNotes(), (std::vector<VnNote>{{1, VN_ITEM_NOTIFY_SELECT, 0}, {1, VN_ITEM_NOTIFY_ACTIVATE, 0}}));
    VnKit().calls.clear();
    const uint32_t other[1] = {62}, same[1] = {61};
    // The change of item 62 goes first and must leave no call; the one name recorded belongs to
    // 61.
    FrBroadcastMsg(VN_UI_ITEM_CHANGED, other, nullptr);
    FrBroadcastMsg(VN_UI_ITEM_CHANGED, same, nullptr);
    EXPECT_EQ(VnKitCalls("name"), std::vector<std::string>{"name 61 77 0"});
    FrSendMsg(row, VN_ITEM_MSG_FORGET, 0, nullptr);
    EXPECT_EQ(ItemOf(row), 0u);
    FrBroadcastMsg(VN_UI_ITEM_CHANGED, same, nullptr);
    // The calls are not cleared since the last check, so the count of 1 is that earlier entry.
    EXPECT_EQ(VnKitCalls("name").size(), 1u) << "a forgotten item is not named";
}

TEST_F(VnItemTest, TheTooltipOpensAwayFromTheScreensCentre)
{
    Item(71);
    const HFrame row = Row(71);
    float origin[2] = {}, screen[2] = {};
    FrGetGeometry(0, origin, screen, nullptr, nullptr);
    const float whole[2] = {0, 0};
    // The parent is stretched over the whole screen so that the row can be put on either side of
    // its centre.
    FrSetPos(parent, whole, screen);
    // Left of the centre the tip opens to the row's right (5, 10); right of
    // it, to the row's left (3, 12).
    for (const float x : {screen[0] / 2 - 70, screen[0] / 2 + 10}) {
        // The row is 60 wide. Starting 70 before the centre it ends 10 short of it, and starting
        // 10 after the centre it lies wholly to the right.
        const float pos[2] = {x, 120}, size[2] = {60, 20};
        FrSetPos(row, pos, size);
        Step();
        const std::vector<float> tip = ShownTipRect(row);
        ASSERT_EQ(tip.size(), 4u) << x;
        if (x < screen[0] / 2)
            EXPECT_GE(tip[0], x + 60 - 0.5f) << "a tip right of the row";
        else
            EXPECT_LE(tip[2], x + 0.5f) << "a tip left of the row";
    }
}

TEST(VnProfessionCells, ByProfessionAndHeld)
{
    // Each profession has a pair of cells, the even one at rest and the next one held: profession
    // 3 draws 10 or 11. Professions 0 and 11 share the pair 20 and 21.
    const uint32_t base[12] = {20, 0, 2, 10, 8, 4, 6, 12, 14, 18, 16, 20};
    for (uint32_t p = 0; p < 12; ++p) {
        EXPECT_EQ(VnProfessionCell(p, false), base[p]) << p;
        EXPECT_EQ(VnProfessionCell(p, true), base[p] + 1) << p;
    }
}

TEST_F(VnItemTest, ProfessionButtonDrawsItsCellAndNamesItsProfession)
{
    const HFrame button = Make(VnProfessionButtonProc, CTL_BTN_TOGGLE, 0);
    uint32_t profession = 0;
    FrSendMsg(button, VN_PROFESSION_MSG_GET, 0, &profession);
    EXPECT_EQ(profession, VN_PROFESSION_NONE);
    FrSendMsg(button, VN_PROFESSION_MSG_SET, 3, nullptr);
    FrSendMsg(button, VN_PROFESSION_MSG_GET, 0, &profession);
    EXPECT_EQ(profession, 3u);
    EXPECT_NE(FrHasTip(button), 0u);
    float size[2] = {};
    const float offered[2] = {200, 200};
    // The button asks for 32 x 32 although 200 x 200 is offered, so its size does not follow the
    // space it gets.
    FrMeasure(button, offered, size);
    EXPECT_EQ(size[0], 32.0f);
    EXPECT_EQ(size[1], 32.0f);
    VnNotes().clear();
    FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(VnNotes(), (std::vector<VnNote>{{1, CTL_BTN_ON, 0}, {1, CTL_BTN_CLICKED, 0}}));
    Step();
}

using VnItemDeathTest = VnItemTest;

TEST_F(VnItemDeathTest, AProfessionPastTenEndsTheProcess)
{
    // This style runs the test again from its start in a new process for each death check, so the
    // process that reports the result lives on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HFrame button = Make(VnProfessionButtonProc, CTL_BTN_TOGGLE, 0);
    // The two limits differ: the button refuses 11, while the cell function still answers 11 and
    // ends the process at 12.
    EXPECT_EXIT(FrSendMsg(button, VN_PROFESSION_MSG_SET, 11, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(VnProfessionCell(12, false), testing::ExitedWithCode(1), "");
}

} // namespace
