// The party buttons on the UI kit: the action button's enabled state and
// tooltip for every kind of selection (set only when it changes), the
// request each selection's press sends (a hero with a 32-bit agent id
// included) and the cleared selection after it, the leave button's
// visibility and its two requests, the search broadcast, the mode toggles'
// request and cells with the group's caption, the invite button's press,
// and the ready menu faces' cells and tooltips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Party/PtButtons.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtUtil.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace {

// Codes the buttons raised to ButtonParentProc, in order of arrival. SetUp empties it, and some
// tests clear it again between steps.
std::vector<uint32_t> g_buttonNotes;
uint32_t g_searchToggles = 0;

// Stands in for the party window as the buttons' parent. It records control notifications and
// counts search broadcasts, answering both with 0; other messages go on to the base procedure.
uint32_t ButtonParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        // The controls' own notifications (the framework's below 6 are not theirs).
        if (const uint32_t code = reinterpret_cast<const FrNotifyRecord*>(arg)->code; code >= FR_NOTIFY_CONTROL)
            g_buttonNotes.push_back(code);
        return 0;
    }
    if (record->message == UI_MSG_PARTY_SEARCH_TOGGLE) {
        ++g_searchToggles;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Copies the encoded words up to the closing zero, so that texts are compared with the kit's
// recorded tooltips by content and not by pointer.
std::vector<uint16_t> Id(uint32_t id)
{
    std::vector<uint16_t> out;
    for (const uint16_t* w = TextEncodeId(id); *w != 0; ++w) out.push_back(*w);
    return out;
}

class PtButtonsTest : public UiKitTest {
protected:
    // The base SetUp runs first because the parent is created under its root. The own party is 40
    // and holds just player 3, so player 3 is oneself in the cases below and a hero packed with 3
    // is an own one.
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        g_buttonNotes.clear();
        g_searchToggles = 0;
        UiKitMap() = UiKitMapState();
        PtKit().ownParty = 40;
        PtKit().parties[40].players = {{3, 0, 0}};
        parent = FrCreate(root, 0, 5, ButtonParentProc, 0, nullptr);
        // Without this registration the search button's broadcast would not be delivered to the
        // parent and g_searchToggles would stay 0.
        FrRegisterMsg(parent, UI_MSG_PARTY_SEARCH_TOGGLE);
        const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
        FrSetPos(parent, pos, size);
    }

    HFrame Action(uint32_t type) { return FrCreate(parent, 0x8300, int32_t(10 + type), PtActionButtonProc, type, nullptr); }

    // Sends a selection as the roster would. The record lives on this stack frame, so the button
    // has to take its contents before the call returns.
    static void Give(HFrame button, uint32_t kind, uint64_t value, uint32_t present = 1)
    {
        const PtSelection s = {kind, present, value};
        FrSendMsg(button, PT_ACTION_MSG_SELECTION, reinterpret_cast<uintptr_t>(&s), nullptr);
    }

    static void Mouse(HFrame frame, uint32_t message, uint32_t button = 0)
    {
        FrMouseRecord m = {};
        m.button = button;
        // The pointer is marked as over the frame, so that a release after a press counts as a
        // click.
        m.over = 1;
        FrSendFrameMsg(FrLookup(frame), message, reinterpret_cast<uintptr_t>(&m), nullptr);
    }

    HFrame parent = 0;
};

TEST_F(PtButtonsTest, ActionButtonEnablesAndTipsByTheSelection)
{
    struct Case {
        const char* what;
        bool leader;
        uint32_t kind, present;
        uint64_t value;
        bool enabled;
        uint32_t tip;
    };
    const Case cases[] = {
        {"nothing selected", true, PT_SEL_NONE, 0, 0, false, 1209},
        {"henchman, leading", true, PT_SEL_HENCHMAN, 1, 900, true, 1209},
        {"henchman, not leading", false, PT_SEL_HENCHMAN, 1, 900, false, 51806},
        {"own hero, not leading", false, PT_SEL_HERO, 1, PtPackPair(3, 0x12345678), true, 1209},
        {"another's hero, leading", true, PT_SEL_HERO, 1, PtPackPair(4, 701), false, 51805},
        {"another player, leading", true, PT_SEL_PLAYER, 1, 4, true, 1209},
        {"oneself, leading", true, PT_SEL_PLAYER, 1, 3, false, 1209},
        {"another player, not leading", false, PT_SEL_PLAYER, 1, 4, false, 51806},
        {"invitation, leading", true, PT_SEL_INVITED, 1, 61, true, 1211},
        {"invitation, not leading", false, PT_SEL_INVITED, 1, 61, false, 51806},
    };
    // One button serves all the cases, so each case also starts from the state the previous one
    // left behind.
    const HFrame button = Action(PT_ACTION_SELECTION);
    EXPECT_EQ(FrTestStyle(button, 0x8000), 0x8000u) << "the class adds style 0x8000";
    for (const Case& c : cases) {
        // The leader flag is set before the selection is sent, since no message here tells the
        // button that leadership changed.
        PtKit().leader = c.leader;
        Give(button, c.kind, c.value, c.present);
        EXPECT_EQ(FrIsEnabled(button) != 0, c.enabled) << c.what;
        ASSERT_FALSE(PtKit().tips[button].empty()) << c.what;
        // The last recorded tooltip is the one in force. A case with the same id as the one before
        // adds no record: the first two cases both expect 1209.
        EXPECT_EQ(PtKit().tips[button].back(), Id(c.tip)) << c.what;
    }
    // The tooltip is set only when its id changes.
    PtKit().leader = true;
    // The last case left tooltip 51806, so this selection switches it back to 1209 before the
    // records are counted. The two selections after it also expect 1209 and must add nothing.
    Give(button, PT_SEL_HENCHMAN, 900);
    const size_t set = PtKit().tips[button].size();
    Give(button, PT_SEL_HENCHMAN, 901);
    Give(button, PT_SEL_PLAYER, 4);
    EXPECT_EQ(PtKit().tips[button].size(), set);
    // Hidden while the party is locked.
    PtKit().busy = true;
    FrUiBroadcast<UI_MSG_PARTY_BUSY>({1, 0, 0, 0});
    EXPECT_EQ(FrIsShown(button), 0u);
}

TEST_F(PtButtonsTest, ActionButtonPressSendsTheSelectionsRequest)
{
    PtKit().leader = true;
    // The hero's agent id 0x12345678 maps to activated hero 17, and the kick request names 17. The
    // id needs more than 16 bits, so a narrower packing of the selection would miss this entry.
    PtKit().activeHeroes[0x12345678] = 17;
    struct Case {
        uint32_t kind;
        uint64_t value;
        std::string request;
    };
    const Case cases[] = {
        {PT_SEL_HENCHMAN, 900, "161 900"},
        {PT_SEL_HERO, PtPackPair(3, 0x12345678), "kick hero 17"},
        {PT_SEL_INVITED, 61, "150 61"},
        {PT_SEL_PLAYER, 4, "162 4"},
    };
    const HFrame button = Action(PT_ACTION_SELECTION);
    for (const Case& c : cases) {
        PtKit().requests.clear();
        g_buttonNotes.clear();
        Give(button, c.kind, c.value);
        Mouse(button, FR_MSG_MOUSE_DOWN);
        Mouse(button, FR_MSG_MOUSE_UP);
        // Comparing the whole list also proves that one press sends one request and no more.
        EXPECT_EQ(PtKit().requests, std::vector<std::string>{c.request});
        EXPECT_NE(std::find(g_buttonNotes.begin(), g_buttonNotes.end(), PT_BUTTON_NOTIFY_PRESSED), g_buttonNotes.end());
        EXPECT_EQ(FrIsEnabled(button), 0u) << "the selection is cleared";
        EXPECT_EQ(PtKit().tips[button].back(), Id(1209));
    }
    // Another's hero, or one no longer activated, sends nothing.
    PtKit().requests.clear();
    // Agent 555 has no entry in activeHeroes, and the second hero belongs to player 4. The press
    // message is sent directly, without the mouse, so it is the press handling itself that has to
    // send nothing.
    Give(button, PT_SEL_HERO, PtPackPair(3, 555));
    FrSendMsg(button, PT_ACTION_MSG_PRESS, 0, nullptr);
    Give(button, PT_SEL_HERO, PtPackPair(4, 0x12345678));
    FrSendMsg(button, PT_ACTION_MSG_PRESS, 0, nullptr);
    EXPECT_TRUE(PtKit().requests.empty());
}

TEST_F(PtButtonsTest, LeaveButtonShowsInAPartyOfTwoAndLeavesWithTheHeroes)
{
    const HFrame leave = Action(PT_ACTION_LEAVE);
    EXPECT_EQ(FrIsShown(leave), 0u) << "a party of one";
    // Hero 700 of player 3 brings the party to two members. The broadcast carries a pointer into
    // this vector, so the vector must not change before the message is handled.
    PtKit().parties[40].heroes = {{700, 3, 0, 0, 0, 0}};
    const PyCliHero& hero = PtKit().parties[40].heroes[0];
    FrUiBroadcast<UI_MSG_PARTY_HERO_ADDED>(PyCliUiEntry{0, &hero});
    EXPECT_EQ(FrIsShown(leave), 1u) << "a hero joined";
    FrSendMsg(leave, PT_ACTION_MSG_PRESS, 0, nullptr);
    // The order is part of the expectation: request 155 goes out first, the hero's kick after it.
    EXPECT_EQ(PtKit().requests, (std::vector<std::string>{"155", "kick hero 38"}));
    PtKit().busy = true;
    FrUiBroadcast<UI_MSG_PARTY_BUSY>({1, 0, 0, 0});
    EXPECT_EQ(FrIsShown(leave), 0u) << "hidden while locked";
}

TEST_F(PtButtonsTest, SearchButtonBroadcasts)
{
    const HFrame search = Action(PT_ACTION_SEARCH);
    ASSERT_FALSE(PtKit().tips[search].empty());
    EXPECT_EQ(PtKit().tips[search].back(), Id(52266));
    FrSendMsg(search, PT_ACTION_MSG_PRESS, 0, nullptr);
    EXPECT_EQ(g_searchToggles, 1u);
    // The search button works by broadcast alone and leaves the request list empty.
    EXPECT_TRUE(PtKit().requests.empty());
}

TEST_F(PtButtonsTest, ModeTogglesSendTheirValueAndDrawTheirState)
{
    PtKit().flag4 = true;
    const HFrame group = FrCreate(parent, 0, 20, PtModeGroupProc, 0, nullptr);
    // Child 0 is the toggle that sends 1, child 1 the toggle that sends 0, and child 2 the
    // caption.
    const HFrame on = FrGetChildById(group, 0);
    const HFrame off = FrGetChildById(group, 1);
    ASSERT_NE(on, 0u);
    ASSERT_NE(off, 0u);
    EXPECT_EQ(PtKit().tips[on].back(), Id(61769));
    EXPECT_EQ(PtKit().tips[off].back(), Id(64897));
    // A press is enough here; no release follows, unlike with the action button. Flag 4 is already
    // set, so the first request repeats the current value.
    Mouse(on, FR_MSG_MOUSE_DOWN);
    Mouse(off, FR_MSG_MOUSE_DOWN);
    Mouse(off, FR_MSG_MOUSE_DOWN, 1);   // the right button does nothing
    EXPECT_EQ(PtKit().requests, (std::vector<std::string>{"148 1", "148 0"})) << "sent even when flag 4 has the value";
    struct Case {
        bool flag4, leader, busy;
        uint32_t onCell, offCell;
    };
    // The toggle matching flag 4 shows cell 4 (on) or 1 (off). The other one shows 3 or 0 for a
    // leader who isn't locked, and 5 or 2 where the mode can't be changed. With flag 4 clear and a
    // leader, on is 3; once busy it becomes 5.
    for (const Case c : {Case{true, false, false, 4, 2}, Case{false, false, false, 5, 1}, Case{true, true, false, 4, 0},
                         Case{false, true, false, 3, 1}, Case{false, true, true, 5, 1}}) {
        PtKit().flag4 = c.flag4;
        PtKit().leader = c.leader;
        PtKit().busy = c.busy;
        EXPECT_EQ(PtModeToggleCell(1), c.onCell) << c.flag4 << c.leader << c.busy;
        EXPECT_EQ(PtModeToggleCell(0), c.offCell) << c.flag4 << c.leader << c.busy;
    }
    // The caption follows flag 4; the group lays the three out side by side.
    PtKit().flag4 = false;
    // Setting the kit's flag alone does not redraw the caption; the broadcast makes the group read
    // it again.
    FrUiBroadcast<UI_MSG_PARTY_OPTION_FLAG>({0, 0, 0, 0});
    const float pos[2] = {0, 0}, size[2] = {300, 30};
    FrSetPos(group, pos, size);
    // The layout has to run before the snapshot, or the rectangles would not yet reflect the new
    // size.
    Step();
    const UiKitNode node = UiKitSnapshot(group);
    const UiKitNode* text = UiKitQuery(node, {2});
    ASSERT_NE(text, nullptr);
    const std::vector<std::u16string> drawn = UiKitDrawnTexts(FrGetChildById(group, 2));
    ASSERT_FALSE(drawn.empty());
    EXPECT_NE(drawn[0].find(u"T64897"), std::u16string::npos);
    // rect[0] is the left edge and rect[2] the right one, so equal values mean that neighbours
    // touch without a gap.
    EXPECT_FLOAT_EQ(UiKitQuery(node, {0})->rect[2], UiKitQuery(node, {1})->rect[0]);
    EXPECT_FLOAT_EQ(UiKitQuery(node, {1})->rect[2], text->rect[0]);
    EXPECT_FLOAT_EQ(UiKitQuery(node, {0})->rect[2] - UiKitQuery(node, {0})->rect[0], 24.0f);
}

TEST_F(PtButtonsTest, InviteButtonRaisesItsPress)
{
    const HFrame invite = FrCreate(parent, 0x8100, 1, PtInviteButtonProc, 0, nullptr);
    EXPECT_EQ(PtKit().tips[invite].back(), Id(68602));
    Mouse(invite, FR_MSG_MOUSE_DOWN);
    EXPECT_TRUE(g_buttonNotes.empty()) << "a press alone raises nothing";
    Mouse(invite, FR_MSG_MOUSE_UP);
    FrSendMsg(invite, PT_ACTION_MSG_PRESS, 0, nullptr);
    // Two entries are expected: one from the completed click and one from the press message, which
    // raises the same notification without the mouse.
    EXPECT_EQ(g_buttonNotes, (std::vector<uint32_t>{PT_BUTTON_NOTIFY_PRESSED, PT_BUTTON_NOTIFY_PRESSED}));
    const float offered[2] = {100, 100};
    float size[2] = {};
    FrMeasure(invite, offered, size);
    // The button takes its own width of 22 and ignores the 100 it was offered.
    EXPECT_EQ(size[0], 22.0f);
}

TEST_F(PtButtonsTest, ReadyFacesByKindAndState)
{
    // No frame is needed: PtReadyCell looks up the own party's player, whose third field 2 has bit
    // 1 set.
    PtKit().parties[40].players = {{3, 0, 2}};   // bit 1: ready
    uint32_t tip = 0;
    EXPECT_EQ(PtReadyCell(1, 0, true, &tip), 2u);
    EXPECT_EQ(PtReadyCell(2, 0, true, &tip), 1u);
    EXPECT_EQ(PtReadyCell(1, 0, false, &tip), 0u);
    // PT_NO_TEXT serves here as the answer for no cell at all, which sets it apart from cell 0.
    EXPECT_EQ(PtReadyCell(1, 1, true, &tip), PT_NO_TEXT) << "the small look only in state 0";
    EXPECT_EQ(PtReadyCell(3, 0, true, &tip), 0u) << "the glow";
    EXPECT_EQ(PtReadyCell(4, 1, true, &tip), 19u);
    EXPECT_EQ(PtReadyCell(5, 2, true, &tip), 20u);
    // The calls up to here, among them kinds 4 and 5 in states 1 and 2, leave no tooltip id
    // behind.
    EXPECT_EQ(tip, 0u);
    // State 0 keeps the cell that state 1 gave but adds a tooltip. Kind 4 is tried with the ready
    // bit set, kind 5 below with it cleared.
    EXPECT_EQ(PtReadyCell(4, 0, true, &tip), 19u);
    EXPECT_EQ(tip, PT_READY_TIP);
    PtKit().parties[40].players = {{3, 0, 0}};
    EXPECT_EQ(PtReadyCell(5, 0, true, &tip), 20u);
    EXPECT_EQ(tip, PT_NOT_READY_TIP);
}

} // namespace
