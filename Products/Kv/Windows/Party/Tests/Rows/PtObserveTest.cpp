// The observed parties: the switch's button places and measure, the party
// switch and the observed-party panel over a scripted instance table, and
// the observed-parties display's columns (count by width, reuse with stale
// marks, the hovered and equal updates, the short record).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtObserve.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace ptobservetest {

// The instance table: keys in table order, each key's party (0: none).
std::vector<std::pair<uint32_t, uint32_t>> g_keys;
// Raised by the CharCliRecomputeObserver below and set back to 0 in SetUp, so a test sees just the
// requests of its own frames.
uint32_t g_recomputes = 0;
std::vector<std::vector<uint32_t>> g_notes;   // {child id, code, arg or the record's party}
// A copy of the last pop-out record, kept because the pointer in the notification is not kept
// beyond the call.
PtObserveChoice g_choice = {};

// Logs every child notification in order and answers 0; the tests compare the log's last entry or
// filter it by code.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        uint32_t value = uint32_t(n->arg);
        // For a pop-out the argument is a pointer, useless for comparison, so the party inside
        // replaces it in the log. The switch test reads g_choice after PT_SWITCH_POP_OUT, so that
        // code has to match this one as well.
        if (n->code == PT_OBSERVE_POP_OUT && n->arg != 0) {
            g_choice = *reinterpret_cast<const PtObserveChoice*>(n->arg);
            value = g_choice.party;
        }
        g_notes.push_back({uint32_t(n->childId), n->code, value});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace ptobservetest

// Appends in table order and includes keys whose party is 0, leaving it to the caller to skip them
// after the lookup.
void MsCliListInstanceEntries(std::vector<uint32_t>* keys)
{
    for (const auto& [key, party] : ptobservetest::g_keys) keys->push_back(key);
}
// Answers only for n = 0. A key missing from the table gives 0 just like a key listed without a
// party, so callers cannot tell the two apart.
uint32_t MsCliFindInstanceEntry(uint32_t key, uint32_t n)
{
    if (n != 0) return 0;
    for (const auto& [k, party] : ptobservetest::g_keys)
        if (k == key) return party;
    return 0;
}
const uint32_t* MsCliGetInstanceEntryExtra(uint32_t) { return nullptr; }
// Only counts; the observed parties themselves come from a test's own broadcast.
void CharCliRecomputeObserver() { ++ptobservetest::g_recomputes; }

namespace ptobservetest {

using Places = std::vector<std::pair<float, float>>;

// Calls the two geometry functions directly, without frames, so it needs no fixture.
TEST(PtObserveSwitchGeometry, PlacesWrapAndMeasureMirrors)
{
    struct Case {
        uint32_t count;
        float w, h;
        Places places;
        float size[2];
    };
    // Buttons are 24 wide. At width 500 the pop-out starts at 25 + 24 + 8 = 57 and ends at 81, the
    // measured width. At width 60 that end does not fit, so it wraps: the first row lies at 60 -
    // 24 = 36, the pop-out at 36 - 25 = 11, and the measure is 25 + 24 = 49 both ways. Heights
    // count upwards, so the smaller number is the lower row.
    const Case cases[] = {
        // Two party buttons 25 apart, the pop-out 8 further; the measure
        // takes the pop-out's gap as the placement does.
        {3, 500, 30, {{0, 6}, {25, 6}, {57, 6}}, {81, 24}},
        // Narrow: the pop-out wraps to a second row 25 lower.
        {3, 60, 60, {{0, 36}, {25, 36}, {0, 11}}, {49, 49}},
        // The pop-out alone.
        {1, 100, 24, {{0, 0}}, {24, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " buttons in " << c.w);
        EXPECT_EQ(PtObserveSwitchPlaces(c.count, c.w, c.h), c.places);
        float size[2] = {};
        PtObserveSwitchMeasure(c.count, c.w, size);
        EXPECT_EQ(size[0], c.size[0]);
        EXPECT_EQ(size[1], c.size[1]);
    }
    EXPECT_EQ(PtObserveColourIndex(0), 7u) << "colour 0 draws as colour 7";
    EXPECT_EQ(PtObserveColourIndex(3), 3u);
}

// Both the switch and the panel take their parties from g_keys, so a test that needs another table
// must set it before making the frame.
class PtObserveTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        WinKitReset();
        // Parties 5 and 7 with an entry without a party between them, so the tests cover a key
        // that has to be skipped.
        g_keys = {{100, 5}, {200, 0}, {300, 7}};
        g_recomputes = 0;
        g_notes.clear();
        g_choice = {};
        parent = FrCreate(root, 0, 5, ParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
        FrSetPos(parent, pos, size);
    }

    // The frame gets child id 1, which is the first number of the entries it leaves in g_notes.
    HFrame Make(FrProc proc, float w, float h)
    {
        const HFrame f = FrCreate(parent, 0, 1, proc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {w, h};
        FrSetPos(f, pos, size);
        return f;
    }
    static uint32_t Current(HFrame sw)
    {
        // Starts at a number no test uses as a party, so a query left unanswered cannot pass for a
        // real result.
        uint32_t party = 99;
        FrSendMsg(sw, PT_SWITCH_MSG_CURRENT, 0, &party);
        return party;
    }
    static uint32_t Checked(HFrame button)
    {
        // As with the party query, 9 is neither checked nor unchecked and reveals a missing
        // answer.
        uint32_t check = 9;
        FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &check);
        return check;
    }
    // The roster view's party (its content's creation parameter is the
    // party: the kit's entries answer by it).
    static HFrame RosterContent(HFrame panel) { return CtlViewGetContent(FrGetChildById(panel, PT_OBSERVE_ROSTER)); }

    HFrame parent = 0;
};

TEST_F(PtObserveTest, SwitchHasAButtonPerListedPartyAndFollowsChoices)
{
    const HFrame sw = Make(PtObserveSwitchProc, 200, 30);
    // A button's child id is its party plus 1: 6 for party 5 and 8 for party 7. Id 1 would belong
    // to party 0, the entry that gets none.
    EXPECT_NE(FrGetChildById(sw, 6), 0u);
    EXPECT_NE(FrGetChildById(sw, 8), 0u);
    EXPECT_EQ(FrGetChildById(sw, 1), 0u) << "a key without an entry gets no button";
    EXPECT_NE(FrGetChildById(sw, PT_SWITCH_POP_OUT_BUTTON), 0u);
    EXPECT_EQ(Current(sw), 5u) << "the first party is current";
    EXPECT_EQ(Checked(FrGetChildById(sw, 6)), 1u);

    // A click on the second party's button: it becomes current and is raised.
    FrNotifyParent(FrGetChildById(sw, 8), CTL_BTN_ON, 0, 0);
    EXPECT_EQ(Current(sw), 7u);
    // The buttons act as a group: choosing one has to release the other, so both states are
    // checked.
    EXPECT_EQ(Checked(FrGetChildById(sw, 6)), 0u);
    EXPECT_EQ(Checked(FrGetChildById(sw, 8)), 1u);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back(), (std::vector<uint32_t>{1, PT_SWITCH_CHOSEN, 7}));

    // The pop-out raises 7 with its rectangle and the current party.
    Step();
    FrNotifyParent(FrGetChildById(sw, PT_SWITCH_POP_OUT_BUTTON), CTL_BTN_CLICKED, 0, 0);
    // The final 7 is the party ParentProc took out of the choice record, current since the click
    // above.
    EXPECT_EQ(g_notes.back(), (std::vector<uint32_t>{1, PT_SWITCH_POP_OUT, 7}));
    // The rectangle is stored as two corners, so the differences give width and height, and both
    // must equal the button's side.
    EXPECT_EQ(g_choice.rect[2] - g_choice.rect[0], PT_SWITCH_BUTTON_SIDE);
    EXPECT_EQ(g_choice.rect[3] - g_choice.rect[1], PT_SWITCH_BUTTON_SIDE);

    // Message 65 chooses without a notification.
    g_notes.clear();
    // The rectangle is left at zero; selecting by message works from the party alone.
    const PtObserveChoice back = {{0, 0, 0, 0}, 5};
    FrSendMsg(sw, PT_SWITCH_MSG_SELECT, reinterpret_cast<uintptr_t>(&back), nullptr);
    EXPECT_EQ(Current(sw), 5u);
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(PtObserveTest, PanelShowsTheChosenPartysRoster)
{
    const HFrame panel = Make(PtObserveProc, 200, 200);
    ASSERT_NE(RosterContent(panel), 0u);
    // Picks the parties out of the panel's shown notifications in the order they came, ignoring
    // any other code in the log.
    auto shown = [] {
        std::vector<uint32_t> parties;
        for (const auto& n : g_notes)
            if (n[1] == PT_OBSERVE_SHOWN) parties.push_back(n[2]);
        return parties;
    };
    // Nothing has been selected yet, so this first entry comes from creating the panel.
    EXPECT_EQ(shown(), std::vector<uint32_t>{5}) << "the window tints itself from it";
    // The new roster takes over the same child id, so only a comparison of handles can show that
    // the old one was replaced.
    const HFrame first = FrGetChildById(panel, PT_OBSERVE_ROSTER);
    const PtObserveChoice choice = {{0, 0, 0, 0}, 7};
    FrSendMsg(panel, PT_OBSERVE_MSG_SELECT, reinterpret_cast<uintptr_t>(&choice), nullptr);
    Step();
    EXPECT_NE(FrGetChildById(panel, PT_OBSERVE_ROSTER), first) << "the roster is made again";
    EXPECT_EQ(shown(), (std::vector<uint32_t>{5, 7}));
    // A query that went unanswered would leave -1 and fail the check, whereas an empty roster may
    // rightly answer 0.
    float height = -1;
    FrSendMsg(panel, PT_OBSERVE_MSG_ROSTER_HEIGHT, 0, &height);
    EXPECT_GE(height, 0.0f);
}

// Drives the display by broadcasting key lists. A key becomes a column through the lookup in
// g_keys, so the table must be set before Observed is called.
class PtObservedListTest : public PtObserveTest {
protected:
    HFrame Open(float w, float h = 200)
    {
        list = Make(PtObservedPartiesListProc, w, h);
        return list;
    }
    // The record points into the vector's own storage, which lives only until this function
    // returns.
    static void Observed(std::vector<uint32_t> keys)
    {
        FrUiBroadcast<UI_MSG_OBSERVER_RANKING>(StateMsgObserverRanking{uint32_t(keys.size()), keys.data()});
    }
    // Gives the visible columns from left to right. Creation order would not do, since a reused
    // place can hold a column made later; the parties are therefore sorted by their left edge.
    // Hidden columns still exist as children and are skipped.
    std::vector<uint32_t> ShownParties() const
    {
        std::vector<std::pair<float, uint32_t>> shown;
        for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); c != 0; c = FrGetRelated(list, FR_REL_NEXT_CREATED, c)) {
            if (FrIsShown(c) == 0) continue;
            float pos[2] = {}, size[2] = {};
            FrGetGeometry(c, pos, size, nullptr, nullptr);
            // A column's child id is the base plus its party, so subtracting the base gives the
            // party back.
            shown.emplace_back(pos[0], uint32_t(FrGetChildId(c) - PT_OBSERVED_COLUMN_BASE));
        }
        std::sort(shown.begin(), shown.end());
        std::vector<uint32_t> parties;
        for (const auto& [x, p] : shown) parties.push_back(p);
        return parties;
    }
    float ColumnWidth(uint32_t party) const
    {
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(FrGetChildById(list, int32_t(party) + PT_OBSERVED_COLUMN_BASE), pos, size, nullptr, nullptr);
        return size[0];
    }
    HFrame list = 0;
};

TEST_F(PtObservedListTest, ColumnsByWidthReusedInPlaceAndMeasured)
{
    g_keys = {{100, 5}, {200, 6}, {300, 7}, {400, 8}};
    Open(500);
    // Checked before the first broadcast: creating the list must send exactly one request.
    EXPECT_EQ(g_recomputes, 1u) << "the observed parties are asked for on create";
    EXPECT_EQ(FrIsShown(list), 0u) << "hidden until parties come";
    Observed({100, 200, 300, 999});
    Steps(2);
    EXPECT_EQ(FrIsShown(list), 1u);
    EXPECT_EQ(ShownParties(), (std::vector<uint32_t>{5, 6, 7})) << "ceiling(500 / 220) = 3 columns; key 999 has no party";
    // The three columns share the full width equally, about 166.7 each, although the count is
    // worked out from 220.
    EXPECT_FLOAT_EQ(ColumnWidth(6), 500.0f / 3);

    // A new list keeps party 7 in place; party 8 takes the place of the
    // first stale column.
    Observed({400, 300});
    Steps(2);
    // Parties 5 and 6 are absent from the new list and go stale. 7 keeps its place, and 8 moves to
    // the far left where 5 was, though both keys arrived in the order 8, 7.
    EXPECT_EQ(ShownParties(), (std::vector<uint32_t>{8, 7}));
    // The column of party 5 is hidden but not destroyed, so it can still be found by id. Its user
    // value tells the states apart: 1 for stale, 0 for in use.
    EXPECT_EQ(FrGetUserValue(FrGetChildById(list, 5 + PT_OBSERVED_COLUMN_BASE)), 1u) << "stale";
    EXPECT_EQ(FrGetUserValue(FrGetChildById(list, 7 + PT_OBSERVED_COLUMN_BASE)), 0u);

    // Measure: 280 a party, at most the offered width.
    for (const auto& [offered, want] : {std::pair{1000.0f, 560.0f}, std::pair{300.0f, 300.0f}}) {
        // Two parties are shown, so the wish is 2 * 280 = 560. That fits into 1000, while an offer
        // of 300 cuts it to 300.
        const float available[2] = {offered, 500};
        float size[2] = {};
        FrMeasure(list, available, size);
        EXPECT_EQ(size[0], want) << offered;
    }

    // At 400 wide only two of three parties fit.
    FrDestroy(list);
    Open(400);
    Observed({100, 200, 300});
    Steps(2);
    // 400 / 220 is about 1.8, rounded up to 2, so the third party gets no column.
    EXPECT_EQ(ShownParties().size(), 2u);
}

TEST_F(PtObservedListTest, HoveredEqualAndShortUpdatesChangeNothing)
{
    g_keys = {{100, 5}, {200, 6}, {300, 7}};
    Open(500);
    Observed({100, 200});
    Steps(2);
    // Remembered to prove that an equal list leaves the very same frame in place.
    const HFrame column = FrGetChildById(list, 5 + PT_OBSERVED_COLUMN_BASE);
    Observed({100, 200});
    Steps(2);
    EXPECT_EQ(FrGetChildById(list, 5 + PT_OBSERVED_COLUMN_BASE), column) << "an equal list changes nothing";

    // The short record: a count without keys.
    FrUiBroadcast<UI_MSG_OBSERVER_RANKING>(StateMsgObserverRanking{3, nullptr});
    Steps(2);
    // The count of 3 must not be trusted without keys, because reading them would go through a
    // null pointer. The previous columns stay.
    EXPECT_EQ(ShownParties(), (std::vector<uint32_t>{5, 6}));

    // While the pointer is over the list an update is dropped.
    const HFrame change[2] = {column, 0};
    // The hover change is sent by hand, with no real pointer involved. The pair names the frame
    // entered and then the frame left: here the column and none.
    FrSendFrameMsg(FrLookup(list), FR_MSG_HOVER_FRAME, reinterpret_cast<uintptr_t>(change), nullptr);
    Observed({300});
    Steps(2);
    EXPECT_EQ(ShownParties(), (std::vector<uint32_t>{5, 6}));
    // The reverse pair: the pointer enters the parent and leaves the column, which ends the hold
    // on updates.
    const HFrame away[2] = {parent, column};
    FrSendFrameMsg(FrLookup(list), FR_MSG_HOVER_FRAME, reinterpret_cast<uintptr_t>(away), nullptr);
    Observed({300});
    Steps(2);
    // The same list as the dropped one now takes effect, so it was the hover and not its content
    // that held it back.
    EXPECT_EQ(ShownParties(), (std::vector<uint32_t>{7}));
}

} // namespace ptobservetest
