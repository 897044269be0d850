// The party roster on the UI kit with recording rows: the empty/non-empty
// notification and the counts (allies never counted), the selection
// protocol with the rows' highlight, the clearing after a removal and the
// neighbour chosen in join-request mode, the allies' lists and headers
// with their record flags, an ally moving to the skill-bar list, rows
// reported twice or removed unknown, and the layout from the top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtUtil.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace {

// Tests the roster procedure in real frames, with recording rows below it and a recording parent
// above it. SetUp resets the kit and creates the parent, whose procedure copies each child
// notification into g_rosterNotes. A test scripts PtKit, calls Make, then sends broadcasts or
// plays a row's click, and checks the notes, the row records and the roster's answer to
// PT_ROSTER_MSG_SELECTION. Members meant for the initial fill must be scripted before Make; later
// ones arrive by broadcast.
struct Note {
    uint32_t code;
    uintptr_t arg;
    PtSelection selection;
};
std::vector<Note> g_rosterNotes;

uint32_t RosterParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        Note note = {n->code, n->arg, {}};
        // Only this code carries a pointer to a selection. The record is copied during delivery
        // because the sender's may be a local, so the raw arg must not be followed later.
        if (n->code == PT_ROSTER_NOTIFY_SELECTION) note.selection = *reinterpret_cast<const PtSelection*>(n->arg);
        g_rosterNotes.push_back(note);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class PtRosterTest : public UiKitTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the parent is created under its root. The kit is
        // reset before any frame of this test exists, so no row record is lost.
        UiKitTest::SetUp();
        PtKitReset();
        g_rosterNotes.clear();
        UiKitMap() = UiKitMapState();
        // Type 1 is the combat area, without outgoing invitations; tests that need those set 0
        // before Make.
        UiKitMap().instanceType = 1;
        PtKit().ownParty = 40;
        // The bare operator[] inserts an empty own party, so the roster starts without members
        // unless a test adds some.
        PtKit().parties[40];
        parent = FrCreate(root, 0, 5, RosterParentProc, 0, nullptr);
    }

    // Party 0 is the own party, 40 here. A second call only overwrites the handle, so a test that
    // needs one roster at a time destroys the old one first.
    HFrame Make(uint32_t style, uint32_t party = 0)
    {
        roster = FrCreate(parent, style, 0, PtRosterProc, party, nullptr);
        return roster;
    }

    PtSelection Selection() const
    {
        // Starts zeroed, so a roster that leaves the record alone reads as having nothing
        // selected.
        PtSelection s = {};
        FrSendMsg(roster, PT_ROSTER_MSG_SELECTION, 0, &s);
        return s;
    }

    // Keeps the order of the notes: {1, 0} means the roster gained its first counted row and later
    // lost its last.
    std::vector<uintptr_t> EmptyNotes() const
    {
        std::vector<uintptr_t> out;
        for (const Note& n : g_rosterNotes)
            if (n.code == PT_ROSTER_NOTIFY_EMPTY) out.push_back(n.arg);
        return out;
    }

    // Plays a row's request to its list: present 1 selects the value, present 0 lets it go. The
    // record ends with this call, so the roster has to copy what it keeps.
    static void Click(HFrame row, uint32_t kind, uint64_t value, uint32_t present = 1)
    {
        const PtSelection s = {kind, present, value};
        FrNotifyParent(row, PT_ROW_NOTIFY_SELECT, reinterpret_cast<uintptr_t>(&s), 0);
    }

    static void AddPlayer(uint32_t party, uint32_t number)
    {
        // The broadcast carries the address of this local, so a row must take what it needs while
        // the broadcast runs.
        const PyCliPlayer p = {number, 0, 0};
        FrUiBroadcast<UI_MSG_PARTY_PLAYER_ADDED>(PyCliUiEntry{party, &p});
    }
    static void AddHenchman(uint32_t party, uint32_t agent)
    {
        const PyCliHenchman h = {agent, {}, 0, 0};
        FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_ADDED>(PyCliUiEntry{party, &h});
    }
    static void AddAlly(uint32_t party, uint32_t agent) { FrUiBroadcast<UI_MSG_PARTY_MINION_ADDED>(PyCliUiEntry{party, &agent}); }

    HFrame parent = 0;
    HFrame roster = 0;
};

TEST_F(PtRosterTest, FirstAndLastCountedRowsAreTold)
{
    Make(0);
    AddPlayer(0, 3);
    EXPECT_EQ(EmptyNotes(), (std::vector<uintptr_t>{1}));
    AddHenchman(0, 900);
    AddHenchman(41, 901);   // another party's: ignored
    EXPECT_EQ(PtKitRowFrame("PtHenchmanProc", 901), 0u);
    // The fields are owner, named NPC, record flags and skill bar. They are set before the
    // broadcast because the roster picks an ally's list by them.
    PtKit().agents[700] = {0, false, 0, true};
    AddAlly(0, 700);
    // The count goes from 2 to 1 here, so no note is due. Were the ally counted, removing the
    // henchman next would leave 1 and the expected 0 would not come.
    FrUiBroadcast<UI_MSG_PARTY_PLAYER_REMOVED>({0, 3, 0, 0});
    EXPECT_EQ(EmptyNotes(), (std::vector<uintptr_t>{1})) << "a henchman is left";
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_REMOVED>({0, 900, 0, 0});
    EXPECT_EQ(EmptyNotes(), (std::vector<uintptr_t>{1, 0})) << "the ally is not counted";
    // The count is already 0, so removing the ally must not repeat the empty note.
    FrUiBroadcast<UI_MSG_PARTY_MINION_REMOVED>({0, 700, 0, 0});
    EXPECT_EQ(EmptyNotes(), (std::vector<uintptr_t>{1, 0}));
    EXPECT_EQ(PtKitRowFrame("PtTeamAgentProc", 700), 0u);
}

TEST_F(PtRosterTest, RowsReportedTwiceOrUnknownKeepTheCountsRight)
{
    Make(0);
    AddHenchman(0, 900);
    // Counting this row twice would leave 1 after the single removal below, and the roster would
    // never report itself empty.
    AddHenchman(0, 900);   // replaces the row, counted once
    uint32_t rows = 0;
    for (const auto& [frame, row] : PtKit().rows) rows += row.proc == "PtHenchmanProc" ? 1 : 0;
    EXPECT_EQ(rows, 1u);
    // If an unknown id lowered the count, 1 would drop to 0 and an early empty note would follow.
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_REMOVED>({0, 555, 0, 0});   // unknown: ignored
    FrUiBroadcast<UI_MSG_PARTY_PLAYER_REMOVED>({0, 9, 0, 0});       // unknown: ignored
    EXPECT_EQ(EmptyNotes(), (std::vector<uintptr_t>{1}));
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_REMOVED>({0, 900, 0, 0});
    EXPECT_EQ(EmptyNotes(), (std::vector<uintptr_t>{1, 0}));
    AddHenchman(0, 901);
    AddHenchman(0, 902);
    // Clearing takes the count from 2 to 0 in one message but gives a single 0 note, just as the
    // second henchman gave no further 1.
    FrUiBroadcast<UI_MSG_PARTY_HENCHMEN_CLEARED>({0, 0, 0, 0});
    EXPECT_EQ(EmptyNotes(), (std::vector<uintptr_t>{1, 0, 1, 0}));
    EXPECT_EQ(PtKitRowFrame("PtHenchmanProc", 901), 0u);
}

TEST_F(PtRosterTest, InitialFillListsPlayersHenchmenAndAllies)
{
    PtKitParty& own = PtKit().parties[40];
    own.players = {{3, 0, 0}, {4, 0, 0}};
    own.henchmen = {{900, {}, 0, 0}};
    own.minions = {700};
    PtKit().agents[700] = {0, false, 0, true};
    Make(0);
    // Three counted rows are filled in, yet only the first is told.
    EXPECT_EQ(EmptyNotes(), (std::vector<uintptr_t>{1}));
    const HFrame p3 = PtKitRowFrame("PtPlayerProc", 3);
    ASSERT_NE(p3, 0u);
    EXPECT_EQ(FrGetParent(p3), FrGetChildById(roster, PT_ROSTER_PLAYERS));
    // Shows that the creation parameter led to the player's own record, whose first word is the
    // number 3.
    EXPECT_EQ(PtKit().rows[p3].firstWord, 3u);
    EXPECT_EQ(FrGetParent(PtKitRowFrame("PtHenchmanProc", 900)), FrGetChildById(roster, PT_ROSTER_HENCHMEN));
    EXPECT_EQ(FrGetParent(PtKitRowFrame("PtTeamAgentProc", 700)), FrGetChildById(roster, PT_ROSTER_ALLIES));
    EXPECT_EQ(FrGetChildById(roster, PT_ROSTER_INVITED), 0u) << "no invitations in a combat area";
}

TEST_F(PtRosterTest, SelectionMovesTheHighlightAndClearsOnRemoval)
{
    Make(0);
    AddHenchman(0, 900);
    AddHenchman(0, 901);
    AddPlayer(0, 3);
    const HFrame h900 = PtKitRowFrame("PtHenchmanProc", 900);
    const HFrame p3 = PtKitRowFrame("PtPlayerProc", 3);
    Click(h900, PT_SEL_HENCHMAN, 900);
    EXPECT_EQ(PtKit().rows[h900].shown.present, 1u);
    EXPECT_EQ(Selection().kind, PT_SEL_HENCHMAN);
    EXPECT_EQ(Selection().value, 900u);
    // A hero of player 3 with an agent id above 16 bits: the player row hears of it.
    Click(p3, PT_SEL_HERO, PtPackPair(3, 0x12345678));
    EXPECT_EQ(PtKit().rows[h900].shown.present, 0u) << "the old row drops its highlight";
    EXPECT_EQ(PtKit().rows[p3].shown.value, PtPackPair(3, 0x12345678));
    EXPECT_EQ(Selection().value, PtPackPair(3, 0x12345678));
    // A let-go that does not name the selection is ignored.
    Click(h900, PT_SEL_HENCHMAN, 900, 0);
    EXPECT_EQ(Selection().kind, PT_SEL_HERO);
    Click(h900, PT_SEL_HENCHMAN, 900);
    // Emptied here so that the last note checked below comes from the removal and not from the
    // clicks above.
    g_rosterNotes.clear();
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_REMOVED>({0, 900, 0, 0});
    ASSERT_FALSE(g_rosterNotes.empty());
    EXPECT_EQ(g_rosterNotes.back().code, PT_ROSTER_NOTIFY_SELECTION);
    EXPECT_EQ(g_rosterNotes.back().selection.present, 0u);
    EXPECT_EQ(Selection().present, 0u);
}

TEST_F(PtRosterTest, JoinRequestModeSelectsTheNextThenThePreviousEntry)
{
    // Must precede Make, replacing the fixture's combat area value.
    UiKitMap().instanceType = 0;
    PtKit().invitedBy = {51, 52, 53};
    Make(PT_ROSTER_STYLE_JOIN);
    EXPECT_EQ(FrGetChildById(roster, PT_ROSTER_PLAYERS), 0u) << "only the incoming invitations";
    EXPECT_EQ(Selection().value, 51u) << "the first entry is selected";
    EXPECT_EQ(PtKit().rows[PtKitRowFrame("PtPartyEntryProc", 51)].shown.present, 1u);
    // Selecting the middle of 51, 52, 53 lets the two removals below reach both cases: 52 has a
    // follower, while 53 is then last and falls back to 51.
    Click(PtKitRowFrame("PtPartyEntryProc", 52), PT_SEL_INVITED_BY, 52);
    FrUiBroadcast<UI_MSG_PARTY_INVITATION_ENDED>({52, 0, 0, 0});
    EXPECT_EQ(Selection().value, 53u) << "the next one";
    // The second word picks the list: 2 ends an incoming invitation here just as 0 did above.
    FrUiBroadcast<UI_MSG_PARTY_INVITATION_ENDED>({53, 2, 0, 0});
    EXPECT_EQ(Selection().value, 51u) << "the one before, when it was last";
    FrUiBroadcast<UI_MSG_PARTY_INVITATION_ENDED>({51, 1, 0, 0});   // list 1 is the outgoing one
    EXPECT_EQ(Selection().value, 51u);
    FrUiBroadcast<UI_MSG_PARTY_INVITATION_ENDED>({51, 4, 0, 0});   // no list 4
    EXPECT_EQ(Selection().value, 51u);
    FrUiBroadcast<UI_MSG_PARTY_INVITATION_ENDED>({51, 0, 0, 0});
    EXPECT_EQ(Selection().present, 0u);
    // The three entries filled in at creation gave one 1, and the 0 came only when the last of
    // them went.
    EXPECT_EQ(EmptyNotes(), (std::vector<uintptr_t>{1, 0}));
    FrUiBroadcast<UI_MSG_PARTY_INVITED_BY>({0, 0, 0, 0});   // party 0: ignored
    EXPECT_EQ(PtKitRowFrame("PtPartyEntryProc", 0), 0u);
    // The list is empty at this point, so the newcomer is selected without a click, as 51 was at
    // creation.
    FrUiBroadcast<UI_MSG_PARTY_INVITED_BY>({54, 0, 0, 0});
    EXPECT_EQ(Selection().value, 54u) << "the first entry again";
}

TEST_F(PtRosterTest, OutgoingInvitationsInAnOutpost)
{
    UiKitMap().instanceType = 0;
    PtKit().invited = {61};
    Make(0);
    const HFrame list = FrGetChildById(roster, PT_ROSTER_INVITED);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(FrGetParent(PtKitRowFrame("PtPartyEntryProc", 61)), list);
    FrUiBroadcast<UI_MSG_PARTY_INVITED>({62, 0, 0, 0});
    Click(PtKitRowFrame("PtPartyEntryProc", 62), PT_SEL_INVITED, 62);
    // Entry 61 is still listed, so join-request mode would have moved the selection to it. The
    // second word 3 ends an outgoing invitation.
    FrUiBroadcast<UI_MSG_PARTY_INVITATION_ENDED>({62, 3, 0, 0});
    EXPECT_EQ(Selection().present, 0u) << "outside join-request mode the selection clears";
    EXPECT_EQ(PtKitRowFrame("PtPartyEntryProc", 62), 0u);
}

TEST_F(PtRosterTest, AlliesGoUnderTheirHeadersByBarAndRecordFlags)
{
    struct Case {
        uint32_t agent;
        bool bar;
        uint32_t flags;
        int32_t list;        // -1: not listed
        int32_t flaggedList; // under style 0x400
    };
    // The skill bar picks the list, the flags decide whether the ally is listed. Without the
    // style, 0x4000 or 0x100 alone hides it, but 706 with 0x4400 stays because 0x400 is set too.
    // With the style only agents carrying 0x400 remain, so 700 and 701 drop out.
    const Case cases[] = {
        {700, true, 0, PT_ROSTER_ALLIES, -1},
        {701, false, 0, PT_ROSTER_OTHERS, -1},
        {702, false, 0x4000, -1, -1},
        {703, false, 0x100, -1, -1},
        {704, true, 0x400, PT_ROSTER_ALLIES, PT_ROSTER_ALLIES},
        {705, false, 0x400, PT_ROSTER_OTHERS, PT_ROSTER_OTHERS},
        {706, true, 0x4400, PT_ROSTER_ALLIES, PT_ROSTER_ALLIES},
    };
    for (const uint32_t style : {0u, uint32_t(PT_ROSTER_STYLE_FLAGGED_ALLIES)}) {
        // Drops any leftover record, since a row of the first pass with the same agent id would
        // satisfy the lookups of the second.
        PtKit().rows.clear();
        Make(style);
        EXPECT_EQ(FrIsShown(FrGetChildById(roster, PT_ROSTER_ALLIES_HEADER)), 0u) << "headers start hidden";
        EXPECT_EQ(FrIsShown(FrGetChildById(roster, PT_ROSTER_OTHERS_HEADER)), 0u);
        for (const Case& c : cases) {
            PtKit().agents[c.agent] = {0, false, c.flags, c.bar};
            AddAlly(0, c.agent);
            const int32_t want = style == 0 ? c.list : c.flaggedList;
            const HFrame row = PtKitRowFrame("PtTeamAgentProc", int32_t(c.agent));
            if (want < 0)
                EXPECT_EQ(row, 0u) << c.agent << " style " << style;
            else
                EXPECT_EQ(FrGetParent(row), FrGetChildById(roster, want)) << c.agent << " style " << style;
        }
        // Holds in both passes, as 704 and 705 are listed with and without the style and fill one
        // list each.
        EXPECT_EQ(FrIsShown(FrGetChildById(roster, PT_ROSTER_ALLIES_HEADER)), 1u);
        EXPECT_EQ(FrIsShown(FrGetChildById(roster, PT_ROSTER_OTHERS_HEADER)), 1u);
        // The notes are not cleared between the passes, so this covers every ally added so far.
        EXPECT_TRUE(EmptyNotes().empty()) << "allies are not counted";
        // Broadcasts would reach a roster left alive as well, and its rows would share names and
        // ids with those of the next one.
        FrDestroy(roster);
    }
    // The headers' captions.
    Make(0);
    // Agents 700 and 701 are still scripted from the loop, one with a bar and one without, so each
    // header has a row to show for.
    AddAlly(0, 700);
    AddAlly(0, 701);
    const float pos[2] = {0, 0}, size[2] = {200, 200};
    FrSetPos(roster, pos, size);
    Step();
    const auto captions = [&](int32_t id) {
        char16_t text[64] = {};
        // The caption belongs to the header's child 1, not to the header itself.
        CtlTextBtnGetText(FrGetChildById(FrGetChildById(roster, id), 1), text, 64);
        // Starts at 0, so a header that does not answer fails the check.
        uint32_t open = 0;
        FrSendMsg(FrGetChildById(roster, id), UI_CTL_GROUP_MSG_GET_OPEN, 0, &open);
        EXPECT_EQ(open, 1u) << "header " << id << " starts open";
        return std::u16string(text);
    };
    EXPECT_NE(captions(PT_ROSTER_ALLIES_HEADER).find(u"T51862"), std::u16string::npos) << "header 8";
    EXPECT_NE(captions(PT_ROSTER_OTHERS_HEADER).find(u"T56559"), std::u16string::npos) << "header 7";
}

TEST_F(PtRosterTest, AnAllyThatGainsABarMovesToTheBarList)
{
    Make(0);
    PtKit().agents[701] = {0, false, 0, false};
    AddAlly(0, 701);
    const HFrame row = PtKitRowFrame("PtTeamAgentProc", 701);
    ASSERT_EQ(FrGetParent(row), FrGetChildById(roster, PT_ROSTER_OTHERS));
    // Changed before the notification, which carries no bar state of its own; the roster has to
    // ask for it again.
    PtKit().agents[701].skillBar = true;
    FrNotifyParent(row, PT_ROW_NOTIFY_SKILL_BAR, 0, 0);
    // Looks the row up anew, because the move may have replaced the frame and the old handle must
    // not be relied on.
    EXPECT_EQ(FrGetParent(PtKitRowFrame("PtTeamAgentProc", 701)), FrGetChildById(roster, PT_ROSTER_ALLIES));
    FrUiBroadcast<UI_MSG_PARTY_MINION_REMOVED>({0, 701, 0, 0});
    EXPECT_EQ(FrIsShown(FrGetChildById(roster, PT_ROSTER_ALLIES_HEADER)), 0u) << "the emptied list's header hides";
}

TEST_F(PtRosterTest, LayoutStacksTitleHeadersAndListsFromTheTop)
{
    // Instance entries are keyed by party id, so this gives the own party 40 its name.
    PtKit().entries[40] = {u"Lamplighters", 0, 0};
    PtKit().parties[40].players = {{3, 0, 0}, {4, 0, 0}};
    PtKit().parties[40].henchmen = {{900, {}, 0, 0}};
    PtKit().parties[40].minions = {700, 701};
    PtKit().agents[700] = {0, false, 0, true};
    PtKit().agents[701] = {0, false, 0, false};
    Make(PT_ROSTER_STYLE_TITLE);
    const float pos[2] = {0, 0}, size[2] = {200, 230};
    FrSetPos(roster, pos, size);
    Step();
    const UiKitNode node = UiKitSnapshot(roster);
    // Rectangles run left, bottom, right, top with y growing upwards, so a child directly below
    // another has its rect[3] at the other's rect[1].
    const float top = node.rect[3];
    std::vector<int32_t> order;
    std::vector<const UiKitNode*> placed;
    for (const int32_t id : {PT_ROSTER_TITLE, PT_ROSTER_PLAYERS, PT_ROSTER_HENCHMEN, PT_ROSTER_ALLIES_HEADER,
                             PT_ROSTER_ALLIES, PT_ROSTER_OTHERS_HEADER, PT_ROSTER_OTHERS})
        placed.push_back(UiKitQuery(node, {id}));
    // Stops the test before the pointers are followed. They point into node, which therefore has
    // to outlive them.
    for (const UiKitNode* n : placed) ASSERT_NE(n, nullptr);
    EXPECT_FLOAT_EQ(placed[0]->rect[3], top) << "the title on top";
    // The roster is 200 wide, and 200 - 8 gives 192.
    EXPECT_FLOAT_EQ(placed[0]->rect[2] - placed[0]->rect[0], 192.0f) << "the title is 8 narrower";
    EXPECT_FLOAT_EQ(placed[1]->rect[3], placed[0]->rect[1] - 2) << "2 below the title";
    for (size_t k = 2; k < placed.size(); ++k)
        EXPECT_FLOAT_EQ(placed[k]->rect[3], placed[k - 1]->rect[1]) << "child " << placed[k]->childId;
    EXPECT_FLOAT_EQ(placed[1]->rect[3] - placed[1]->rect[1], 40.0f) << "two player rows";
    float measured[2] = {};
    const float offered[2] = {200, 0};
    FrMeasure(roster, offered, measured);
    // Offered no height, the roster must ask for exactly the span from the title's top to the last
    // list's bottom, including the gap of 2 under the title.
    EXPECT_FLOAT_EQ(measured[1], placed[0]->rect[3] - placed.back()->rect[1]);
    // Closing a header hides its list and the rest moves up.
    FrNotifyParent(FrGetChildById(roster, PT_ROSTER_ALLIES_HEADER), 6, 0, 0);
    Step();
    // A new snapshot is needed because node still holds the layout from before the header closed.
    const UiKitNode after = UiKitSnapshot(roster);
    EXPECT_FALSE(UiKitQuery(after, {PT_ROSTER_ALLIES})->shown);
    // The hidden list takes no height, so the second header now sits directly under the first.
    EXPECT_FLOAT_EQ(UiKitQuery(after, {PT_ROSTER_OTHERS_HEADER})->rect[3], UiKitQuery(after, {PT_ROSTER_ALLIES_HEADER})->rect[1]);
}

} // namespace
