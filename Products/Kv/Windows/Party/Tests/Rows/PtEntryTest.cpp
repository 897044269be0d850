// The party entry rows and the join panel on the UI kit, with the real
// roster: the count and tooltip from two members on, a click's broadcast and
// selection, the world selection of a member, the highlight colours, the
// tooltip's member order, and the leader's accept and decline buttons that
// wait for the roster's next selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Agent/AvSelect.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Party/PtEntry.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace ptentrytest {

// One notification from a child control. The selection is copied on arrival, because arg is only a
// pointer to the sender's record and the cases look at the notes later.
struct Note {
    uint32_t code;
    PtSelection selection;
    uintptr_t arg;
};
std::vector<Note> g_notes;
// One entry for each UI_MSG_SELECT_PLAYER received: first the flags, then the player number.
std::vector<std::vector<uint32_t>> g_selectPlayer;

// Stands in for the roster and the panel's owner: it records what the controls raise and the
// player broadcasts, and changes nothing in return. A row therefore stays unselected until the
// case sends it PT_ROW_MSG_SELECT.
uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code < FR_NOTIFY_CONTROL) return 0;   // the framework's own (layout requests)
        Note note = {n->code, {}, n->arg};
        // Only a select notification with a non-null arg points to a selection. For other codes
        // arg is a plain number and must not be followed.
        if (n->code == PT_ROW_NOTIFY_SELECT && n->arg != 0) note.selection = *reinterpret_cast<const PtSelection*>(n->arg);
        g_notes.push_back(note);
        return 0;
    }
    if (record->message == UI_MSG_SELECT_PLAYER) {
        const auto* w = FrUiArg<UI_MSG_SELECT_PLAYER>(arg);
        g_selectPlayer.push_back({w->w[0], w->w[1]});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class PtEntryTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        g_notes.clear();
        g_selectPlayer.clear();
        UiKitMap() = UiKitMapState();
        UiKitMap().instanceType = 0;
        PtKit().ownParty = 40;
        // Two parties of one player each: the own party 40 with player 3, and party 51 with player
        // 8, which most cases show as a row.
        PtKit().parties[40].players = {{3, 0, 0}};
        PtKit().parties[51].players = {{8, 0, 0}};
        parent = FrCreate(root, 0, 5, ParentProc, 0, nullptr);
        // Without this registration the parent would not get the broadcast and g_selectPlayer
        // would stay empty.
        FrRegisterMsg(parent, UI_MSG_SELECT_PLAYER);
    }

    // The party number serves both as the child id, by which the row is found again, and as the
    // creation argument that tells the row which party it shows.
    HFrame Entry(uint32_t party, uint32_t style)
    {
        return FrCreate(parent, style, int32_t(party), PtPartyEntryProc, party, nullptr);
    }
    // Asks the control for the text it displays. Zeros at the end of the array are cut off, so
    // that a terminator doesn't count as part of the text.
    static std::u16string Shown(HFrame text)
    {
        TArray<char16_t> shown;
        FrSendMsg(text, CTL_TEXT_MSG_GET_DISPLAY, 0, &shown);
        std::u16string s(shown.Data(), shown.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    static void Click(HFrame row, uint32_t doubleClick)
    {
        FrMouseRecord m = {};
        m.button = 0;
        m.doubleClick = doubleClick;
        m.over = 1;
        FrSendFrameMsg(FrResolve(row), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&m), nullptr);
    }

    HFrame parent = 0;
};

TEST_F(PtEntryTest, ACountAndATooltipFromTwoMembersOn)
{
    const HFrame row = Entry(51, PT_ROSTER_STYLE_JOIN);
    const HFrame count = FrGetChildById(row, PT_ENTRY_COUNT);
    EXPECT_EQ(FrIsShown(count), 0u);
    EXPECT_EQ(FrHasTip(row), 0u) << "a party of one";
    EXPECT_EQ(PtKit().looks[FrGetChildById(row, PT_ENTRY_NAME)].player, 8u) << "the first player's name";

    PtKit().parties[51].henchmen = {{960, {}, 0, 0}};
    // Party 51 already has its second member in the kit, but the message names party 41, so the
    // row must ignore it and keep the count hidden.
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_ADDED>(PyCliUiEntry{41, nullptr});   // another party
    EXPECT_EQ(FrIsShown(count), 0u);
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_ADDED>(PyCliUiEntry{51, nullptr});
    EXPECT_NE(FrIsShown(count), 0u);
    // Only the first five characters are compared, so whatever follows them in the displayed count
    // is left open.
    EXPECT_EQ(Shown(count).substr(0, 5), u"T1221");
    EXPECT_NE(FrHasTip(row), 0u);

    // The kit is changed before the broadcast, because the row looks up its party's members when
    // the message arrives.
    PtKit().parties[51].henchmen.clear();
    FrUiBroadcast<UI_MSG_PARTY_HENCHMAN_REMOVED>({51, 960, 0, 0});
    EXPECT_EQ(FrIsShown(count), 0u);
    EXPECT_EQ(FrHasTip(row), 0u);
}

TEST_F(PtEntryTest, AClickBroadcastsTheFirstPlayerAndSelectsTheRow)
{
    struct Case {
        uint32_t style, doubleClick, flags, kind;
    };
    // The flags depend on the click and the kind on the style: a single click sends 6 with either
    // style and a double click 3, while the join style makes the row an invited-by entry.
    for (const Case c : {Case{PT_ROSTER_STYLE_JOIN, 0, 6, PT_SEL_INVITED_BY}, Case{PT_ROSTER_STYLE_JOIN, 1, 3, PT_SEL_INVITED_BY},
                         Case{0, 0, 6, PT_SEL_INVITED}}) {
        g_notes.clear();
        g_selectPlayer.clear();
        const HFrame row = Entry(51, c.style);
        Click(row, c.doubleClick);
        EXPECT_EQ(g_selectPlayer, (std::vector<std::vector<uint32_t>>{{c.flags, 8}}));
        ASSERT_EQ(g_notes.size(), 1u);
        EXPECT_EQ(g_notes[0].selection.kind, c.kind);
        EXPECT_EQ(g_notes[0].selection.present, 1u);
        EXPECT_EQ(g_notes[0].selection.value, 51u);
        // The roster's answer colours the name and the count.
        const PtSelection s = {c.kind, 1, 51};
        FrSendMsg(row, PT_ROW_MSG_SELECT, reinterpret_cast<uintptr_t>(&s), nullptr);
        EXPECT_EQ(PtKit().looks[FrGetChildById(row, PT_ENTRY_NAME)].colour, 0xFFFFEAB8u);
        EXPECT_EQ(PtKit().looks[FrGetChildById(row, PT_ENTRY_SELECTION)].selected, 1u);
        // The record has the right party but the other kind, and present is 0. A row that looked
        // at the party alone would drop its selection here.
        const PtSelection wrong = {c.kind == PT_SEL_INVITED ? PT_SEL_INVITED_BY : PT_SEL_INVITED, 0, 51};
        FrSendMsg(row, PT_ROW_MSG_SELECT, reinterpret_cast<uintptr_t>(&wrong), nullptr);
        EXPECT_EQ(PtKit().looks[FrGetChildById(row, PT_ENTRY_SELECTION)].selected, 1u) << "another kind's record";
        // Each round creates a row with id 51 under the same parent, so the last one must be gone
        // before the next.
        FrDestroy(row);
    }
}

TEST_F(PtEntryTest, AWorldSelectionOfAMemberSelectsTheRow)
{
    PtKit().agents[1008] = {8, false, 0, false};
    PtKit().agents[1009] = {9, false, 0, false};
    Entry(51, PT_ROSTER_STYLE_JOIN);
    // The stranger comes first: agent 1009 is player 9, who isn't in party 51 and must raise
    // nothing. Agent 1008 is player 8 and accounts for the single note.
    for (const uint32_t agent : {1009u, 1008u}) {
        const AvSelectionMsg m = {agent, 1, 0, 0, agent, 1};
        FrUiBroadcast<AV_MSG_SELECTION>(m);
    }
    ASSERT_EQ(g_notes.size(), 1u) << "only player 8 is in party 51";
    EXPECT_EQ(g_notes[0].selection.value, 51u);
}

TEST_F(PtEntryTest, TheTooltipListsPlayersWithTheirHeroesThenHenchmen)
{
    PtKitParty& p = PtKit().parties[51];
    p.players = {{8, 0, 0}, {9, 0, 0}};
    // The heroes are stored in the opposite order to their owners, so the tooltip has to group
    // them by player and can't just copy the list.
    p.heroes = {{210, 9, 0, 0, 0, 0}, {200, 8, 0, 0, 0, 0}};
    p.henchmen = {{960, {}, 0, 0}};
    PtKit().playerNames[8] = u"Ann";
    PtKit().playerNames[9] = u"Bob";
    PtKit().agentNames[200] = u"Hera";
    PtKit().agentNames[210] = u"Hugo";
    PtKit().agentNames[960] = u"Mercy";
    const EncodedText text = PtPartyTooltipText(51);
    // The names stand unencoded among the words of the encoded text, so their positions can be
    // searched without decoding it.
    const std::u16string words(reinterpret_cast<const char16_t*>(text), TextLength(text));
    std::vector<size_t> at;
    for (const std::u16string name : {u"Ann", u"Hera", u"Bob", u"Hugo", u"Mercy"}) {
        at.push_back(words.find(name));
        // Needed besides the sort check: a missing name gives npos, the largest position, and with
        // the last name, Mercy, the list would still count as sorted.
        EXPECT_NE(at.back(), std::u16string::npos);
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << "Ann, her hero, Bob, his hero, the henchman";
}

// Reuses the entry fixture's parent and parties, and puts a whole join panel with a real roster
// under that parent in place of a single row.
class PtJoinTest : public PtEntryTest {
protected:
    HFrame Join()
    {
        join = FrCreate(parent, 0, 9, PtJoinProc, 0, nullptr);
        return join;
    }
    HFrame Button(int32_t id) const { return FrGetChildById(join, id); }
    // The roster isn't a direct child of the panel: PT_JOIN_ROSTER is a view, which has to be
    // asked for its content frame.
    HFrame Roster() const
    {
        HFrame roster = 0;
        FrSendMsg(FrGetChildById(join, PT_JOIN_ROSTER), CTL_VIEW_MSG_GET_CONTENT, 0, &roster);
        return roster;
    }
    HFrame join = 0;
};

TEST_F(PtJoinTest, ANonLeaderSeesTheInvitationsWithoutButtons)
{
    PtKit().invitedBy = {51};
    Join();
    // Rows hang under the roster's invited-by group with the party number as their id, so party 51
    // is found in two steps.
    EXPECT_NE(FrGetChildById(FrGetChildById(Roster(), PT_ROSTER_INVITED_BY), 51), 0u);
    for (const int32_t id : {PT_JOIN_ACCEPT, PT_JOIN_DECLINE}) {
        EXPECT_EQ(FrIsShown(Button(id)), 0u);
        EXPECT_EQ(FrIsEnabled(Button(id)), 0u);
    }
    // The flag is set before the broadcast, since the panel checks for leadership again when the
    // message comes. No row is clicked, so the enabled button relies on a selection the roster
    // made itself.
    PtKit().leader = true;
    FrUiBroadcast<UI_MSG_PARTY_LEADER>();
    EXPECT_NE(FrIsShown(Button(PT_JOIN_ACCEPT)), 0u);
    EXPECT_NE(FrIsEnabled(Button(PT_JOIN_ACCEPT)), 0u) << "the first invitation is selected";
}

TEST_F(PtJoinTest, AnswersWaitForTheNextSelection)
{
    PtKit().leader = true;
    PtKit().parties[52].players = {{12, 0, 0}};
    PtKit().invitedBy = {51, 52};
    Join();
    FrNotifyParent(Button(PT_JOIN_ACCEPT), FR_NOTIFY_CONTROL, 0, 0);
    // Party 51 is the first invitation and already selected, so the accept request, 149, names it
    // without a click. Both buttons then go off, which prevents a second answer to the same
    // invitation.
    EXPECT_EQ(PtKit().requests, (std::vector<std::string>{"149 51"}));
    EXPECT_EQ(FrIsEnabled(Button(PT_JOIN_ACCEPT)), 0u);
    EXPECT_EQ(FrIsEnabled(Button(PT_JOIN_DECLINE)), 0u);

    // The roster's selection moves to party 52: both come back; decline answers it.
    const HFrame row52 = FrGetChildById(FrGetChildById(Roster(), PT_ROSTER_INVITED_BY), 52);
    // The click travels from the row to the roster and from there to the panel, which turns the
    // buttons back on for the new selection.
    Click(row52, 0);
    EXPECT_NE(FrIsEnabled(Button(PT_JOIN_DECLINE)), 0u);
    FrNotifyParent(Button(PT_JOIN_DECLINE), FR_NOTIFY_CONTROL, 0, 0);
    // Decline sends 151 with the party now selected, 52, and the earlier accept is still the only
    // request for 51.
    EXPECT_EQ(PtKit().requests, (std::vector<std::string>{"149 51", "151 52"}));
    EXPECT_EQ(FrIsEnabled(Button(PT_JOIN_ACCEPT)), 0u);
}

TEST_F(PtJoinTest, TheRostersFirstAndLastInvitationAreRaised)
{
    Join();
    // The kit's own invitation list stays empty in this case, and the party number comes with the
    // messages. The first invitation raises 1 to the panel's parent, and the end of the last one
    // raises 0.
    FrUiBroadcast<UI_MSG_PARTY_INVITED_BY>({51, 0, 0, 0});
    FrUiBroadcast<UI_MSG_PARTY_INVITATION_ENDED>({51, 0, 0, 0});
    std::vector<std::pair<uint32_t, uintptr_t>> raised;
    for (const Note& n : g_notes) raised.push_back({n.code, n.arg});
    EXPECT_EQ(raised, (std::vector<std::pair<uint32_t, uintptr_t>>{{FR_NOTIFY_CONTROL, 1}, {FR_NOTIFY_CONTROL, 0}}));
}

} // namespace ptentrytest
