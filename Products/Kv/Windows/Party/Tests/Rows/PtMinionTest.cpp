// The minion roster window on the UI kit with the real ally rows: the two
// groups by record flag under their headers, a header hidden with its
// group's last minion, a minion whose flags changed while listed still
// removed, the selection raised, and the window fitted to its content and
// never narrower than 200.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Party/PtMinion.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace ptminiontest {

// ParentProc fills this and SetUp empties it. Each entry is a copy, so it stays readable after the
// notification that carried it has returned.
std::vector<PtSelection> g_selections;

// Stands above the roster in the frame tree. Child notifications end here with 0, while other
// messages go on to the base procedure, which the parent needs to behave as an ordinary frame.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // The argument is a pointer carried as an integer, so zero has to be ruled out before it
        // is read as a PtSelection.
        if (n->code == PT_ROSTER_NOTIFY_SELECTION && n->arg != 0)
            g_selections.push_back(*reinterpret_cast<const PtSelection*>(n->arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Tests fill PtKit() with records and minions first and then call Roster(), because the rows
// expected right after creation come from that state. Later changes reach the roster by broadcast.
class PtMinionTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        WinKitReset();
        g_selections.clear();
        // The own party is 40, yet the broadcasts below name it as party 0; 41 serves as a foreign
        // party.
        PtKit().ownParty = 40;
        // Indexing alone inserts an empty party 40, so the own party exists even in a test that
        // adds nothing to it.
        PtKit().parties[40];
        parent = FrCreate(root, 0, 5, ParentProc, 0, nullptr);
    }

    // The roster gets child id 0 under the parent and is remembered for Listed and HeaderShown. A
    // test that wants a second one destroys the first before calling this again.
    HFrame Roster(uint32_t style = 0)
    {
        roster = FrCreate(parent, style, 0, PtMinionRosterProc, 0, nullptr);
        return roster;
    }
    // Looks up the list first and then the row by its agent number, so a row counts only in the
    // list asked about and the two groups can be told apart.
    bool Listed(int32_t list, uint32_t agent) const
    {
        return FrGetChildById(FrGetChildById(roster, list), int32_t(agent)) != 0;
    }
    bool HeaderShown(int32_t header) const { return FrIsShown(FrGetChildById(roster, header)) != 0; }
    // The entry holds the address of the parameter, which is valid only until the broadcast
    // returns.
    static void Added(uint32_t party, uint32_t agent)
    {
        FrUiBroadcast<UI_MSG_PARTY_MINION_ADDED>(PyCliUiEntry{party, &agent});
    }

    HFrame parent = 0;
    HFrame roster = 0;
};

TEST_F(PtMinionTest, GroupsByRecordFlag)
{
    struct Case {
        uint32_t agent, flags;
        int32_t list;   // 0: not listed
    };
    // 703 carries both bits, 0x4100 = 0x4000 + 0x100, and is expected in list B: 0x4000 outranks
    // 0x100. The 0x400 of 704 puts it in neither list by itself.
    const Case cases[] = {{701, 0x100, PT_MINION_LIST_A}, {702, 0x4000, PT_MINION_LIST_B},
                          {703, 0x4100, PT_MINION_LIST_B}, {704, 0x400, 0}, {705, 0, 0}};
    // All five records are set before the roster exists, so 703 to 705 already have their flags
    // when they are added by message.
    for (const Case& c : cases) PtKit().agents[c.agent].recordFlags = c.flags;
    // One minion for each group at creation, so both headers must show before any broadcast.
    PtKit().parties[40].minions = {701, 702};
    Roster();
    EXPECT_TRUE(HeaderShown(PT_MINION_HEADER_A));
    EXPECT_TRUE(HeaderShown(PT_MINION_HEADER_B));
    Added(0, 703);
    Added(0, 704);
    Added(0, 705);
    Added(41, 701);   // another party: nothing
    // Each agent is checked against both lists, so a row in the wrong list fails twice; agents
    // with list 0 must be missing from both.
    for (const Case& c : cases) {
        EXPECT_EQ(Listed(PT_MINION_LIST_A, c.agent), c.list == PT_MINION_LIST_A) << "agent " << c.agent;
        EXPECT_EQ(Listed(PT_MINION_LIST_B, c.agent), c.list == PT_MINION_LIST_B) << "agent " << c.agent;
    }

    // With style 0x400 only the minions whose record has flag 0x400 as well.
    FrDestroy(roster);
    // 0x500 is 0x100 + 0x400: the first bit puts 706 in list A, the second passes the style's
    // filter. 701 has only 0x100 and drops out.
    PtKit().agents[706].recordFlags = 0x500;
    PtKit().parties[40].minions = {701, 706};
    Roster(0x400);
    EXPECT_FALSE(Listed(PT_MINION_LIST_A, 701));
    EXPECT_TRUE(Listed(PT_MINION_LIST_A, 706));
    // No listed minion belongs to the second group now, so its header has to stay hidden from
    // creation on.
    EXPECT_FALSE(HeaderShown(PT_MINION_HEADER_B));
}

TEST_F(PtMinionTest, TheLastRemovalHidesTheHeaderAndAChangedFlagStillRemoves)
{
    PtKit().agents[701].recordFlags = 0x100;
    PtKit().agents[702].recordFlags = 0x4000;
    PtKit().parties[40].minions = {701, 702};
    Roster();
    // Minion 701's record now says 0x4000, but its row lies in the first group.
    PtKit().agents[701].recordFlags = 0x4000;
    // A removal that chose the list by the current record would search list B, and 701's row and
    // header A would both remain.
    FrUiBroadcast<UI_MSG_PARTY_MINION_REMOVED>({0, 701, 0, 0});
    EXPECT_FALSE(Listed(PT_MINION_LIST_A, 701));
    EXPECT_FALSE(HeaderShown(PT_MINION_HEADER_A));
    EXPECT_TRUE(HeaderShown(PT_MINION_HEADER_B));
    FrUiBroadcast<UI_MSG_PARTY_MINION_REMOVED>({0, 999, 0, 0});   // unknown: logged
    // Comes after the unknown agent 999, so it also shows that a failed removal leaves the roster
    // able to handle the next one.
    FrUiBroadcast<UI_MSG_PARTY_MINION_REMOVED>({0, 702, 0, 0});
    EXPECT_FALSE(HeaderShown(PT_MINION_HEADER_B));
    uint32_t changed = 0;
    FrSendMsg(roster, PT_ROSTER_MSG_CHANGED, 0, &changed);
    EXPECT_EQ(changed, 1u);
    // The variable still holds 1 from the first call, so the 0 must be written by the roster:
    // answering the query also clears the mark.
    FrSendMsg(roster, PT_ROSTER_MSG_CHANGED, 0, &changed);
    EXPECT_EQ(changed, 0u) << "read once";
}

TEST_F(PtMinionTest, ARowsSelectionIsRaisedAndAnswered)
{
    PtKit().agents[701].recordFlags = 0x100;
    PtKit().parties[40].minions = {701};
    Roster();
    const HFrame row = FrGetChildById(FrGetChildById(roster, PT_MINION_LIST_A), 701);
    ASSERT_NE(row, 0u);
    // The middle field is what the roster's answer returns as present: 1 for the pick, 0 for the
    // other.
    const PtSelection pick = {PT_SEL_HENCHMAN, 1, 701}, other = {PT_SEL_HENCHMAN, 0, 800};
    FrNotifyParent(row, PT_ROW_NOTIFY_SELECT, reinterpret_cast<uintptr_t>(&pick), 0);
    FrNotifyParent(row, PT_ROW_NOTIFY_SELECT, reinterpret_cast<uintptr_t>(&other), 0);   // not the selection
    // The row sent two notifications but only the one with present set is raised. The assertion
    // also protects the element access that follows.
    ASSERT_EQ(g_selections.size(), 1u);
    EXPECT_EQ(g_selections[0].value, 701u);
    // Starts zeroed, so the 1 and 701 checked below can only come from the roster's answer.
    PtSelection s = {};
    FrSendMsg(roster, PT_ROSTER_MSG_SELECTION, 0, &s);
    EXPECT_EQ(s.present, 1u);
    EXPECT_EQ(s.value, 701u);
}

TEST_F(PtMinionTest, TheWindowFitsItsContentAndIsNeverNarrowerThan200)
{
    PtKit().agents[701].recordFlags = 0x100;
    const HFrame window = FrCreate(root, 0x20, 45, PartyMinionsWindowProc, 0, nullptr);
    // The width of 150 lies below the floor of 200, so the first check passes only if the window
    // widens itself.
    const float pos[2] = {10, 10}, size[2] = {150, 60};
    FrSetPos(window, pos, size);
    Steps(2);
    FrUiBroadcast<UI_MSG_PARTY_HENCHMEN_CLEARED>({0, 0, 0, 0});
    Steps(2);
    float now[2] = {};
    FrGetGeometry(window, nullptr, now, nullptr, nullptr);
    EXPECT_GE(now[0], 200.0f);
    // The height with no minions added yet, kept as the base for the comparison after the six
    // rows.
    const float before = now[1];
    // All six get flag 0x100 and so land in the same group. Each record is written before its
    // broadcast, since the flags decide whether a row is made.
    for (uint32_t a = 701; a <= 706; ++a) {
        PtKit().agents[a].recordFlags = 0x100;
        Added(0, a);
    }
    Steps(3);
    FrGetGeometry(window, nullptr, now, nullptr, nullptr);
    EXPECT_GE(now[0], 200.0f);
    EXPECT_GT(now[1], before) << "six rows make it taller";
}

} // namespace ptminiontest
