// The attribute list with its rank buttons on the UI kit with the character
// kit's fakes: which buttons show and may be used by the record, the free
// points and the map, the rank's text and colour, the requests of the
// clicks, and the rows following the agent and the client's broadcasts.
#include <gtest/gtest.h>

#include <map>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"
#include "Products/Kv/Windows/Character/Tests/CharKit.h"

namespace {

// Drives the attribute list through the kit's stored data, broadcasts and clicks, and reads the
// result back from the frames. A test fills the records and points of an agent first, then makes
// the list, which is told its agent by a message. A record here is written as attribute, base
// rank, shown rank, refund and cost. Button captions are not read from the frames but caught by an
// added procedure as they are set, and kept in a map by frame.
constexpr uint32_t kAgent = 42;

// The last caption each engine button was given, decoded.
std::map<HFrame, std::u16string> g_captions;
uint32_t AttribListTestCaptions(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_BTN_MSG_SET_TEXT)
        g_captions[record->frame] = CharTest::Decoded(reinterpret_cast<const uint16_t*>(arg));
    // Passed on so that the button still handles the message; the procedure only listens.
    return FrCallBaseProc(record, arg, out);
}

class AttribListTest : public CharTest {
protected:
    HFrame MakeList(uint32_t agent)
    {
        list = Make(AttribListProc, 0, 0);
        // The list is created without an agent and gets it by message, so each test also goes
        // through the path that a change of agent takes.
        FrSendMsg(list, ATTRIB_LIST_MSG_AGENT, agent, nullptr);
        Step();
        return list;
    }
    // The rows are not direct children of the list: they sit in the content of the view that is
    // its child 0.
    HFrame Rows() const { return CtlViewGetContent(FrGetChildById(list, 0)); }
    HFrame Row(uint32_t attribute) const
    {
        // Stays 0 when the list has no row for the attribute.
        HFrame row = 0;
        FrSendMsg(Rows(), CTL_FRAMELIST_MSG_FRAME, attribute, &row);
        return row;
    }
    std::vector<int32_t> RowIds() const
    {
        std::vector<int32_t> ids;
        HFrame row = 0;
        int32_t id = 0;
        // Walks the rows in the list's own order: the first one, then the neighbour of the current
        // id each time. next starts at 0 on each turn, so the walk ends when there is no further
        // neighbour.
        CtlFrameListGetAdjacent(Rows(), CTL_FRAMELIST_FIRST, 0, &row, &id);
        while (row != 0) {
            ids.push_back(id);
            HFrame next = 0;
            int32_t nextId = 0;
            CtlFrameListGetAdjacent(Rows(), CTL_FRAMELIST_NEXT, id, &next, &nextId);
            row = next;
            id = nextId;
        }
        return ids;
    }
    // The button frame of a row (its engine button is child 0).
    HFrame Button(uint32_t attribute, int32_t which) const { return FrGetChildById(Row(attribute), which); }
    uint32_t RankColour(uint32_t attribute) const
    {
        uint32_t colour = 0;
        // The text is one level deeper than the name's: it is child 0 of the row's level frame.
        FrSendMsg(FrGetChildById(FrGetChildById(Row(attribute), ATTRIB_ROW_LEVEL), 0), CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    }

    HFrame list = 0;
};

TEST_F(AttribListTest, ButtonsShowAndEnableByRecordPointsAndMap)
{
    struct Case {
        const char* what;
        ChCliAttribRecord record;
        int32_t points;
        uint32_t instanceType;
        bool flag0;
        bool decShown, decEnabled, incShown, incEnabled;
    };
    // Decreasing is hidden at base rank 0, and outside instance type 0 it is disabled unless flag
    // 0 is set. Increasing is hidden at cost -1 and otherwise needs points of at least the cost:
    // with a cost of 4, 3 points disable it and 4 enable it. The instance type has no effect on
    // it.
    const Case cases[] = {
        {"bought ranks, affordable", {1, 3, 3, 2, 4}, 10, 0, false, true, true, true, true},
        {"base rank 0: nothing to refund", {1, 0, 0, 0, 1}, 10, 0, false, false, true, true, true},
        {"top rank: cost -1", {1, 12, 12, 5, -1}, 10, 0, false, true, true, false, false},
        {"too few points", {1, 3, 3, 2, 4}, 3, 0, false, true, true, true, false},
        {"exactly enough points", {1, 3, 3, 2, 4}, 4, 0, false, true, true, true, true},
        {"outside instance type 0", {1, 3, 3, 2, 4}, 10, 1, false, true, false, true, true},
        {"outside instance type 0 with flag 0", {1, 3, 3, 2, 4}, 10, 2, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        // The record, points, flag and instance type are all in place before the list is made, so
        // its first state already follows the case.
        CharKit().attributes[kAgent] = {c.record};
        CharKit().points[kAgent] = c.points;
        CharKit().flag0 = c.flag0;
        UiKitMap().instanceType = c.instanceType;
        MakeList(kAgent);
        const HFrame dec = Button(1, ATTRIB_ROW_DEC), inc = Button(1, ATTRIB_ROW_INC);
        // The captions as the buttons set them when the record is broadcast.
        for (const HFrame b : {dec, inc}) FrAddProc(FrGetChildById(b, 0), AttribListTestCaptions, 0);
        // The buttons were built before the procedures were added, so their first captions went
        // unseen. Broadcasting the same record makes them set the captions again.
        FrUiBroadcast<UI_MSG_ATTRIB_RECORD>(StateMsgAttribRecord{kAgent, &CharKit().attributes[kAgent][0]});
        // Showing applies to the row's button frame, enabling to the engine button inside it, so
        // the two are asked of different frames.
        EXPECT_EQ(FrIsShown(dec) != 0, c.decShown) << c.what;
        EXPECT_EQ(FrIsEnabled(FrGetChildById(dec, 0)) != 0, c.decEnabled) << c.what;
        EXPECT_EQ(FrIsShown(inc) != 0, c.incShown) << c.what;
        EXPECT_EQ(FrIsEnabled(FrGetChildById(inc, 0)) != 0, c.incEnabled) << c.what;
        // Captions are compared only for shown buttons; at the top rank the cost of -1 would turn
        // into a huge unsigned number here.
        if (c.decShown)
            EXPECT_EQ(g_captions[FrGetChildById(dec, 0)], Decoded(TextEncodeIdArgs(4, 1, c.record.refund, 0)))
                << c.what;
        if (c.incShown)
            EXPECT_EQ(g_captions[FrGetChildById(inc, 0)], Decoded(TextEncodeIdArgs(4, 1, uint32_t(c.record.cost), 0)))
                << c.what;
        FrDestroy(list);
    }
}

TEST_F(AttribListTest, RankShowsTheEffectiveRankColouredAgainstTheBase)
{
    struct Case {
        int32_t base, shown;
        uint32_t text, colour;
    };
    // A shown rank below zero is written as 0 but still coloured by the real comparison: base 2
    // with shown -3 reads 0 and counts as lowered.
    const Case cases[] = {
        {5, 7, 7, ATTRIB_RANK_RAISED},
        {5, 3, 3, ATTRIB_RANK_LOWERED},
        {5, 5, 5, ATTRIB_RANK_EQUAL},
        {2, -3, 0, ATTRIB_RANK_LOWERED},
        {0, 0, 0, ATTRIB_RANK_EQUAL},
    };
    for (const Case& c : cases) {
        CharKit().attributes[kAgent] = {{17, c.base, c.shown, 1, 2}};
        MakeList(kAgent);
        EXPECT_EQ(TextOf(FrGetChildById(FrGetChildById(Row(17), ATTRIB_ROW_LEVEL), 0)),
                  Decoded(TextEncodeIdArgs(4, 1, c.text, 0)))
            << c.base << " -> " << c.shown;
        EXPECT_EQ(RankColour(17), c.colour) << c.base << " -> " << c.shown;
        EXPECT_EQ(TextOf(FrGetChildById(Row(17), ATTRIB_ROW_NAME)), Decoded(TextEncodeId(ConstGetAttributeName(17))));
        FrDestroy(list);
    }
    // The rank follows the record's broadcast for its own agent and attribute only.
    CharKit().attributes[kAgent] = {{17, 5, 5, 1, 2}, {18, 1, 1, 1, 2}};
    MakeList(kAgent);
    // Only the stored record changes here; the list has not been told yet.
    CharKit().attributes[kAgent][0].shown = 9;
    // This names attribute 18 while the changed rank is that of 17. A list that reread all its
    // rows on any record would recolour 17 and fail.
    FrUiBroadcast<UI_MSG_ATTRIB_RECORD>(StateMsgAttribRecord{kAgent, &CharKit().attributes[kAgent][1]});
    EXPECT_EQ(RankColour(17), ATTRIB_RANK_EQUAL);
    // The right record for the wrong agent must leave the row alone too.
    FrUiBroadcast<UI_MSG_ATTRIB_RECORD>(StateMsgAttribRecord{kAgent + 1, &CharKit().attributes[kAgent][0]});
    EXPECT_EQ(RankColour(17), ATTRIB_RANK_EQUAL);
    FrUiBroadcast<UI_MSG_ATTRIB_RECORD>(StateMsgAttribRecord{kAgent, &CharKit().attributes[kAgent][0]});
    EXPECT_EQ(RankColour(17), ATTRIB_RANK_RAISED);
}

TEST_F(AttribListTest, ClicksAskTheClientAndPointsRefreshTheButtons)
{
    CharKit().attributes[kAgent] = {{3, 2, 2, 1, 3}};
    // One point short of the cost of 3, so the increase button starts disabled.
    CharKit().points[kAgent] = 2;
    MakeList(kAgent);
    const HFrame inc = FrGetChildById(Button(3, ATTRIB_ROW_INC), 0);
    EXPECT_EQ(FrIsEnabled(inc), 0u);
    // Raised before both broadcasts, so in the first one only the check of the agent can keep the
    // button disabled.
    CharKit().points[kAgent] = 3;
    FrUiBroadcast<UI_MSG_ATTRIB_POINTS>(StateMsgAgentValue{kAgent + 1, 3});
    EXPECT_EQ(FrIsEnabled(inc), 0u) << "another agent's points";
    FrUiBroadcast<UI_MSG_ATTRIB_POINTS>(StateMsgAgentValue{kAgent, 3});
    EXPECT_NE(FrIsEnabled(inc), 0u);
    FrSendMsg(inc, CTL_BTN_MSG_CLICK, 0, nullptr);
    FrSendMsg(FrGetChildById(Button(3, ATTRIB_ROW_DEC), 0), CTL_BTN_MSG_CLICK, 0, nullptr);
    // One request for each click, in click order, each naming the agent and the attribute.
    // Comparing all the recorded calls also rules out a repeated request.
    EXPECT_EQ(CharKitCalls("CharCli"),
              (std::vector<std::string>{"CharCliIncreaseAttribute 42 3", "CharCliDecreaseAttribute 42 3"}));
}

TEST_F(AttribListTest, RowsFollowTheAgentAndTheClientsBroadcasts)
{
    // The ids are deliberately out of order, so a list that sorted its rows would show 2, 9, 30.
    CharKit().attributes[kAgent] = {{9, 1, 1, 1, 1}, {2, 1, 1, 1, 1}, {30, 1, 1, 1, 1}};
    CharKit().attributes[50] = {{4, 1, 1, 1, 1}};
    MakeList(kAgent);
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{9, 2, 30})) << "the client's order, unsorted";
    // Attribute 2 is in the shown list as well, so ignoring the agent would remove its row.
    FrUiBroadcast<UI_MSG_ATTRIB_HIDDEN>(StateMsgAgentValue{50, 2});
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{9, 2, 30})) << "another agent's";
    FrUiBroadcast<UI_MSG_ATTRIB_HIDDEN>(StateMsgAgentValue{kAgent, 2});
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{9, 30}));
    CharKit().attributes[kAgent].push_back({1, 0, 0, 0, 1});
    // The address is taken after push_back, which may move the records to new storage.
    FrUiBroadcast<UI_MSG_ATTRIB_RECORD>(StateMsgAttribRecord{kAgent, &CharKit().attributes[kAgent].back()});
    // The stored records still contain attribute 2. Its row does not come back, so a record's
    // broadcast adds the one row and does not rebuild the list.
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{9, 30, 1})) << "a new attribute goes to the end";
    const ChCliAttribRecord beyond = {46, 0, 0, 0, 1};
    FrUiBroadcast<UI_MSG_ATTRIB_RECORD>(StateMsgAttribRecord{kAgent, &beyond});
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{9, 30, 1})) << "an attribute beyond the table makes no row";
    // New professions rebuild from the client.
    CharKit().attributes[kAgent] = {{5, 1, 1, 1, 1}, {6, 1, 1, 1, 1}};
    FrUiBroadcast<UI_MSG_PROFESSION>(StateMsgProfession{kAgent, 3, 4});
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{5, 6}));
    // The agent's message is followed by no Step, so the rows must be replaced while it is
    // handled.
    FrSendMsg(list, ATTRIB_LIST_MSG_AGENT, 50, nullptr);
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{4}));
    FrSendMsg(list, ATTRIB_LIST_MSG_AGENT, 0, nullptr);
    EXPECT_TRUE(RowIds().empty()) << "agent 0 empties the list";
}

} // namespace
