// The party window on the UI kit: its content by map (the own roster in a
// scroll view in a combat area, the formation panel in an outpost, the
// observer panel while observing), its titles (the size and limit in an
// outpost, the key hint in a combat area), the small start without a
// formation, the refit on party messages (another party's keeps the
// title), the fit to content, its child notifications and messages, and
// the member rows' agent bar.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace {

constexpr uint32_t kMap = 120;
constexpr uint32_t kOwn = 40;
constexpr uint32_t kKeySlot = 30;

// The decoder double's rendering of an encoded text.
std::u16string Render(EncodedText text)
{
    std::u16string out;
    // The text is stored through the address of a local, so this relies on the decoder double
    // calling back before the request returns.
    TextDecodeRequest(text, [](uintptr_t context, const char16_t* t) { *reinterpret_cast<std::u16string*>(context) = t; },
                      reinterpret_cast<uintptr_t>(&out));
    return out;
}

// Every notification the party window raises to its parent, oldest first. The window is opened as
// child 88, so 88 leads its rows.
std::vector<std::vector<uintptr_t>> g_notes;
bool g_refuse = false;

// The party window's parent: it records {child id, code, argument, data}.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        g_notes.push_back({uintptr_t(n->childId), n->code, n->arg, n->data});
        // Code 6 with a data address is the close question: writing 1 to that word refuses it.
        // Without g_refuse the word is left alone and the close goes ahead.
        if (n->code == 6 && n->data != 0 && g_refuse) *reinterpret_cast<uint32_t*>(n->data) = 1;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class PtFrameTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        g_notes.clear();
        UiKitMap() = UiKitMapState();
        UiKitMap().mapId = kMap;
        ConstMissionRecord mission{};
        // party[0] is the word PtMissionPartyLimit returns, so the limit in the titles is 6.
        mission.party[0] = 6;
        PtKit().missions[kMap] = mission;
        PtKit().ownParty = kOwn;
        // Two players and one henchman make the size 3 that the first outpost title shows.
        PtKit().parties[kOwn].players = {{3, 0, 0}, {4, 0, 0}};
        PtKit().parties[kOwn].henchmen = {{900, {}, 0, 0}};
        PtKit().entries[kOwn] = {u"Lamplighters", 3, 0};
        parent = FrCreate(root, 0, 5, ParentProc, 0, nullptr);
    }

    HFrame Open()
    {
        const HFrame frame = FrCreate(parent, 0x20, 88, PtFrameProc, 0, u"Party");
        Step();
        return frame;
    }

    // A frame without a title returns null, which is turned into an empty string so that the
    // comparisons stay simple.
    static std::u16string Title(HFrame frame) { return FrGetTitle(frame) != nullptr ? FrGetTitle(frame) : u""; }
    static std::u16string Hint(HFrame frame) { return FrGetTitleHint(frame) != nullptr ? FrGetTitleHint(frame) : u""; }

    HFrame parent = 0;
};

TEST_F(PtFrameTest, CombatAreaHostsTheOwnRosterWithTheKeyHint)
{
    UiKitMap().instanceType = 1;
    // The window's action is bound to slot 30 before the window opens, so that the hint can name
    // that slot's key.
    uint32_t map[FR_KEY_SLOTS] = {};
    map[kKeySlot] = PT_FRAME_KEY_ACTION;
    FrKeyMapSet(FR_KEY_SLOTS, map);
    const HFrame frame = Open();
    EXPECT_NE(FrHasProc(frame, UiCtlDlgProc), 0u);
    const HFrame view = FrGetChildById(frame, PT_FRAME_ROSTER);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(FrGetChildById(frame, PT_FRAME_FORMATION), 0u);
    EXPECT_EQ(FrGetChildById(frame, PT_FRAME_OBSERVE), 0u);
    EXPECT_EQ(FrTestStyle(view, 0xFFFF), 0x8380u);
    // The roster is the content of the scroll view, so it is reached through the view and not as a
    // child of the window.
    const HFrame roster = CtlViewGetContent(view);
    ASSERT_NE(roster, 0u);
    EXPECT_NE(FrHasProc(roster, PtRosterProc), 0u);
    EXPECT_NE(PtKitRowFrame("PtPlayerProc", 3), 0u) << "the own party's players are listed";
    EXPECT_EQ(Title(frame), Render(TextEncodeId(PT_FRAME_TITLE)));
    EXPECT_EQ(Hint(frame), Render(ConstGetKeyText(kKeySlot)));
    // Starting from 7 shows that the window really wrote the 0.
    uint32_t state = 7;
    FrSendMsg(frame, PT_FRAME_MSG_STATE, 0, &state);
    EXPECT_EQ(state, 0u) << "neither formation nor observer";
}

TEST_F(PtFrameTest, OutpostHostsTheFormationWithTheSizeTitle)
{
    const HFrame frame = Open();
    EXPECT_NE(FrGetChildById(frame, PT_FRAME_FORMATION), 0u);
    EXPECT_EQ(FrGetChildById(frame, PT_FRAME_ROSTER), 0u);
    // Argument 1 is the party size and argument 2 the mission's limit: 3 of 6.
    EXPECT_EQ(Title(frame), Render(TextEncodeIdArgs(PT_FRAME_TITLE_COUNT, 1, 3u, 2, 6u, 0)));
    EXPECT_EQ(Hint(frame), u"") << "no key hint outside a combat area";

    // Another party's message only refits: the title keeps the old count.
    PtKit().parties[kOwn].henchmen.push_back({901, {}, 0, 0});
    // The own party already has a fourth member at this point, but the message names party 41. A
    // title rebuilt by mistake would show 4 and fail the next expectation.
    const PyCliHenchman stranger = {950, {}, 0, 0};
    PtKit().panelAnswer = 30;
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_ADDED>(PyCliUiEntry{41, &stranger});
    EXPECT_EQ(Title(frame), Render(TextEncodeIdArgs(PT_FRAME_TITLE_COUNT, 1, 3u, 2, 6u, 0)));
    int32_t def[2] = {};
    FrGetDefSize(frame, def);
    EXPECT_EQ(def[0], 200);
    // The kit's panel is 140 high and answers 30, so the default height becomes 210.
    EXPECT_EQ(def[1], 140 - 30 + 100) << "child height - answer + 100";
    // The own party's rebuilds the title.
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_ADDED>(PyCliUiEntry{0, &PtKit().parties[kOwn].henchmen[1]});
    EXPECT_EQ(Title(frame), Render(TextEncodeIdArgs(PT_FRAME_TITLE_COUNT, 1, 4u, 2, 6u, 0)));
}

TEST_F(PtFrameTest, FitKeepsTheLeastWidthAndTheContentHeight)
{
    const HFrame frame = Open();
    const float pos[2] = {10, 10}, size[2] = {120, 60};
    // The window starts smaller than its content both ways, so the fit has to enlarge it to at
    // least 200 wide and 180 - 20 + 100 = 260 high.
    FrSetPos(frame, pos, size);
    PtKit().panelAnswer = 20;
    PtKit().panelSize[1] = 180;
    PtFrameFitToContent(frame);
    Step();
    float at[2] = {}, now[2] = {}, parentSize[2] = {};
    uint32_t flags = 0;
    FrGetGeometry(frame, at, now, parentSize, &flags);
    EXPECT_GE(now[0], 200.0f);
    EXPECT_GE(now[1], 180.0f - 20 + 100);
    int32_t def[2] = {};
    FrGetDefSize(frame, def);
    EXPECT_EQ(def[1], 260);
}

TEST_F(PtFrameTest, OutpostWithoutFormationStartsSmallWithoutCount)
{
    // This is PT_MAP_FLAG_NO_FORMATION. The formation child is still created, but the window
    // starts at 150 by 50 and its title carries no size or limit.
    UiKitMap().mapFlags = 0x80000;
    const HFrame frame = Open();
    EXPECT_NE(FrGetChildById(frame, PT_FRAME_FORMATION), 0u);
    int32_t def[2] = {};
    FrGetDefSize(frame, def);
    EXPECT_EQ(def[0], 150);
    EXPECT_EQ(def[1], 50);
    EXPECT_EQ(Title(frame), Render(TextEncodeId(PT_FRAME_TITLE)));
}

TEST_F(PtFrameTest, ObservingHostsTheObserverPanelAndFollowsItsChoice)
{
    // Instance type 1 alone would bring up the roster; observing takes precedence over it.
    UiKitMap().observing = true;
    UiKitMap().instanceType = 1;
    PtKit().entries[77] = {u"Wardens", 2, 0};
    const HFrame frame = Open();
    const HFrame observe = FrGetChildById(frame, PT_FRAME_OBSERVE);
    ASSERT_NE(observe, 0u);
    EXPECT_EQ(FrGetChildById(frame, PT_FRAME_ROSTER), 0u);
    EXPECT_EQ(Title(frame), Render(TextEncodeId(PT_FRAME_TITLE)));
    uint32_t state = 0;
    FrSendMsg(frame, PT_FRAME_MSG_STATE, 0, &state);
    EXPECT_EQ(state, 1u);
    // Code 6 from the observer panel is its choice of a party. The window stores 77 as the panel's
    // user value and takes the title from that party's entry.
    FrNotifyParent(observe, 6, 77, 0);
    EXPECT_EQ(FrGetUserValue(observe), 77u);
    EXPECT_EQ(Title(frame), Render(TextEncodeIdArgs(8, 7, u"Wardens", 0)));
    // Code 7 is passed on with its number and argument unchanged, but under the window's own child
    // id 88.
    FrNotifyParent(observe, 7, 5, 0);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back(), (std::vector<uintptr_t>{88, 7, 5, 0}));
}

TEST_F(PtFrameTest, FormationChoiceIsRaisedAgainAndCloseIsAskedOfTheParent)
{
    const HFrame frame = Open();
    // The formation's code 6 leaves the window as 8, because 6 towards the parent is already the
    // close question.
    FrNotifyParent(FrGetChildById(frame, PT_FRAME_FORMATION), 6, 12, 0);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back(), (std::vector<uintptr_t>{88, 8, 12, 0}));
    // The close question goes to the parent with the refuse word.
    g_refuse = true;
    // The refused close still has to ask: the last note carries code 6, and the window stays
    // valid. The second close is not refused and destroys it.
    FrClose(frame);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back()[1], 6u);
    EXPECT_NE(FrIsValid(frame), 0u) << "the parent refused";
    g_refuse = false;
    FrClose(frame);
    EXPECT_EQ(FrIsValid(frame), 0u);
}

TEST_F(PtFrameTest, ControlMessagesReachTheirPanel)
{
    const HFrame outpost = Open();
    uint32_t state = 0;
    FrSendMsg(outpost, PT_FRAME_MSG_STATE, 0, &state);
    EXPECT_EQ(state, PtKit().panelState) << "the formation's mission-start state";
    FrSendMsg(outpost, PT_FRAME_MSG_START, 5, nullptr);
    FrSendMsg(outpost, PT_FRAME_MSG_PENDING, 1, nullptr);
    FrSendMsg(outpost, PT_FRAME_MSG_OBSERVE, 9, nullptr);   // no observer panel: nothing
    // START arrives at the formation panel as message 66 and PENDING as 67, with their arguments
    // unchanged. OBSERVE adds nothing.
    EXPECT_EQ(PtKit().panelMessages, (std::vector<std::pair<uint32_t, uintptr_t>>{{66, 5}, {67, 1}}));
    // The first window goes before the second opens, since both use child id 88, and the recorded
    // messages are cleared so that the next list starts empty.
    FrDestroy(outpost);
    PtKit().panelMessages.clear();
    UiKitMap().observing = true;
    const HFrame observing = Open();
    FrSendMsg(observing, PT_FRAME_MSG_OBSERVE, 9, nullptr);
    FrSendMsg(observing, PT_FRAME_MSG_START, 5, nullptr);   // no formation: nothing
    EXPECT_EQ(PtKit().panelMessages, (std::vector<std::pair<uint32_t, uintptr_t>>{{65, 9}}));
}

TEST_F(PtFrameTest, AgentBarIsTheStatusPanelSnappedToThePixelUnit)
{
    const HFrame bar = FrCreate(root, 0x11A300, 3, PtAgentBarProc, 0, nullptr);
    EXPECT_EQ(PtKit().bars, 1u) << "the status panel is the base";
    // The status panel's own height, chosen off the pixel grid so that the rounding shows.
    PtKit().bar[1] = 17.4f;
    const float offered[2] = {200, 0};
    float size[2] = {};
    FrMeasure(bar, offered, size);
    const float unit = FrGetPixelUnit();
    // Above a pixel unit of 1, 4 is added before rounding. With unit 2, 17.4 becomes 21.4 and then
    // 22; with unit 1 it simply rounds to 17.
    const float expected = unit > 1 ? 17.4f + 4 : 17.4f;
    EXPECT_NEAR(size[1], std::round(expected / unit) * unit, 1e-4);
    EXPECT_EQ(std::fmod(size[1], unit), 0.0f);
}

} // namespace
