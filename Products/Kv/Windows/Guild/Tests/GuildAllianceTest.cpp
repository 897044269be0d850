// The alliance page on the UI kit: the buttons' rules as a table; the
// categories by role (leading, members, invited) with the invited one kept
// for the leader; confirmations starting their requests with every button
// disabled while one is pending; a role change moving the row; the incoming
// invitations coming and going; the cape of the leading guild; a double
// click in the own hall leaving it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Guild/GuildAlliance.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"
#include "Products/Kv/Windows/Guild/GuildInviteEdit.h"
#include "Products/Kv/Windows/Guild/GuildInvitation.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/GuildWindow.h"
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"

namespace guild_alliance_test {

// Travel messages in the order they arrived; SetUp clears the list for each test.
std::vector<std::string> g_travel;

// Takes the place of the receiver of travel requests: it logs the two travel messages and ends
// them there, and passes the rest to the base procedure.
uint32_t TravelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_TRAVEL_NO_MISSION) {
        g_travel.push_back("leave hall");
        return 0;
    }
    if (record->message == UI_MSG_TRAVEL_INSTANCE) {
        const uint8_t* key = FrUiArg<UI_MSG_TRAVEL_INSTANCE>(arg);
        // Logs just the first byte of the key. The fixture therefore starts each other guild's key
        // with its guild id, so guild 20 reads "instance 20"; a null key reads "instance 0".
        g_travel.push_back("instance " + std::to_string(key != nullptr ? key[0] : 0));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Buttons 3..7 as "<shown><enabled>" pairs ("--" neither).
std::string Look(const GuildAllyState& state)
{
    std::string out;
    // Relies on the five button ids being consecutive, from remove to travel.
    for (int32_t b = GUILD_ALLY_BTN_REMOVE; b <= GUILD_ALLY_BTN_TRAVEL; ++b) {
        const GuildAllyButton look = GuildAllyButtonState(b, state);
        out += std::string(look.shown ? "s" : "-") + (look.enabled ? "e" : "-") + (b < GUILD_ALLY_BTN_TRAVEL ? " " : "");
    }
    return out;
}

// Checks the rule function directly, without opening a page, so a failure here points at the rules
// and not at the page's updating.
TEST(GuildAllianceRules, ButtonsByRoleRankSelectionAndPlace)
{
    // Read a row against the column heads: in the second case a member guild (role 2, status 80)
    // is selected by the alliance leader with rank 5, outside the hall and with travel possible,
    // which gives "se -- -- -- se". Status 39 lies one below GUILD_HALL_STATUS, so travel is shown
    // there but disabled.
    struct Case {
        const char* what;
        GuildAllyState state;
        const char* look;   // buttons 3 4 5 6 7
    };
    //                 selected pending leader own  role status rank inHall travel
    const Case cases[] = {
        {"leader, nothing selected", {false, false, true, false, 0, 0, 5, false, true}, "s- -- -- -- s-"},
        {"leader, a member guild", {true, false, true, false, 2, 80, 5, false, true}, "se -- -- -- se"},
        {"leader, an invited guild", {true, false, true, false, 1, 80, 5, false, true}, "-- -- -- se s-"},
        {"leader, the own leading guild", {true, false, true, true, 3, 80, 5, false, true}, "-- s- -- -- se"},
        {"member guild's leader, own", {true, false, false, true, 2, 80, 5, false, true}, "-- se -- -- se"},
        {"member guild's officer, own", {true, false, false, true, 2, 80, 4, false, true}, "-- -- -- -- se"},
        {"own guild in the own hall", {true, false, false, true, 2, 80, 4, true, true}, "-- -- se -- --"},
        {"a guild of status 39", {true, false, false, false, 2, 39, 4, true, true}, "-- -- -- -- s-"},
        {"a request pending", {true, true, true, false, 2, 80, 5, false, true}, "s- -- -- -- s-"},
        {"no travel from here", {true, false, true, false, 2, 80, 5, false, false}, "se -- -- -- --"},
    };
    for (const Case& c : cases) EXPECT_EQ(Look(c.state), c.look) << c.what;
    // Smaller keys sort first: leading guild, then members, then invited. The page tests expect
    // the same order as 3, 2, 1.
    EXPECT_LT(GuildAllyCategoryKey(3), GuildAllyCategoryKey(2));
    EXPECT_LT(GuildAllyCategoryKey(2), GuildAllyCategoryKey(1));
}

// The role goes into the record's kind and the joining value into its value field.
GuCliAllianceGuild Record(uint32_t id, uint32_t role, uint32_t joined = 0)
{
    GuCliAllianceGuild g;
    g.id = id;
    g.kind = role;
    g.value = joined;
    return g;
}

// Sets up an alliance led by the player's own guild but leaves the page closed, so a test can
// change the state first and then call Open. State changed after that reaches the page by a
// broadcast or by opening it again.
class GuildAllianceTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        // The kit's state outlives a single test, so it is reset before anything is filled in.
        GuKitReset();
        g_travel.clear();
        // Context and request tracker exist before any page is created, and TearDown removes them
        // in reverse order after the page.
        GuildContextCreate();
        GuildTransactionCreate();
        travel = FrCreate(root, 0, 9, TravelProc, 0, nullptr);
        // Registered for both travel messages, so the frame receives them although the page does
        // not know it.
        FrRegisterMsg(travel, UI_MSG_TRAVEL_NO_MISSION);
        FrRegisterMsg(travel, UI_MSG_TRAVEL_INSTANCE);
        // The own guild 12 leads; 20 is a member, 30 invited.
        GuKit().ownGuild = 12;
        // Rank 5 is the guild leader's rank in these tests; 4 is used for an officer.
        GuKit().ownRank = 5;
        GuKit().status = 80;
        GuKit().allianceLeader = true;
        // The own allegiance is read from this record. The reference stays good while guilds 20
        // and 30 are added, since a map does not move its elements.
        GuKitGuild& own = GuKit().guilds[12];
        own.faction = 1;
        own.points = 300;
        // The cape is drawn from the UI kit's guild state, so the status has to be set there as
        // well as in GuKit.
        UiKitGuild().status = 80;
        UiKitGuild().cape[0] = 5;
        // The values are name, tag, status, faction, points and key; the key's first byte repeats
        // the id for the travel log.
        GuKit().guilds[20] = {u"Beta", u"BB", 80, 0, 5, {20}};
        GuKit().guilds[30] = {u"Gamma", u"GG", 80, 1, 0, {30}};
        // Later steps depend on this order: guild 30 is the last record, at index 2.
        GuKit().alliance = {Record(12, 3), Record(20, 2, 45000), Record(30, 1)};
    }
    void TearDown() override
    {
        // The page may be unopened or already destroyed, so both are checked before destroying it.
        if (page != 0 && FrIsValid(page) != 0) FrDestroy(page);
        GuildTransactionDestroy();
        GuildContextDestroy();
        UiKitTest::TearDown();
    }
    // Destroys an earlier page first, so a second call builds a new one from the state as it is
    // then.
    void Open()
    {
        if (page != 0 && FrIsValid(page) != 0) FrDestroy(page);
        page = FrCreate(root, 0, 1, GuildAlliancePageProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {320, 240};
        FrSetPos(page, pos, size);
        Step();
    }
    HFrame Categories() const { return GuildAllyCategories(FrGetChildById(page, GUILD_ALLY_LIST)); }
    // A category's child id is its role number, 3, 2 or 1.
    HFrame Category(uint32_t role) const { return FrGetChildById(Categories(), int32_t(role)); }
    HFrame Rows(uint32_t role) const { return FrGetChildById(Category(role), GUILD_ALLY_CAT_ROWS); }
    // Returns the child ids in frame order, so comparing the result also checks the sorting. An
    // empty list gives an empty vector.
    std::vector<int32_t> Entries(HFrame list) const
    {
        std::vector<int32_t> ids;
        for (HFrame e = FrGetRelated(list, 1); e != 0; e = FrGetRelated(list, 5, e)) ids.push_back(FrGetChildId(e));
        return ids;
    }
    // A row's id is its guild id. The role must be the category the guild is in at that moment, as
    // the message goes to that category's rows.
    void Select(uint32_t role, uint32_t id) const { FrSendMsg(Rows(role), CTL_FRAMELIST_MSG_SEL_SET, id, nullptr); }
    // Buttons 3..7 as they stand ("--" also for a button not made).
    std::string Buttons() const
    {
        // Same format as Look, so a page's buttons can be compared with the rows of the rule
        // table.
        std::string out;
        for (int32_t b = GUILD_ALLY_BTN_REMOVE; b <= GUILD_ALLY_BTN_TRAVEL; ++b) {
            const HFrame button = FrGetChildById(page, b);
            out += std::string(button != 0 && FrIsShown(button) != 0 ? "s" : "-") +
                   (button != 0 && FrIsEnabled(button) != 0 ? "e" : "-") + (b < GUILD_ALLY_BTN_TRAVEL ? " " : "");
        }
        return out;
    }
    void Click(int32_t id) const { FrSendMsg(FrGetChildById(page, id), CTL_BTN_MSG_CLICK, 0, nullptr); }
    // Answers for the confirmation by notifying its parent, without pressing a button; the
    // confirmation must be open.
    void Yes() const { FrNotifyParent(FrGetChildById(page, GUILD_ALLY_ASK), GUILD_ASK_YES, 0, 0); }

    HFrame travel = 0, page = 0;
};

// Opens the page for a leader with and without invited guilds, then takes away the allegiance and
// the leadership to see the invited category change.
TEST_F(GuildAllianceTest, CategoriesByRoleAndTheLeadersInvitedCategory)
{
    // Guild 40 was described without a name: its row shows string 3.
    GuKit().alliance.push_back(Record(40, 2));
    Open();
    EXPECT_EQ(Entries(Categories()), (std::vector<int32_t>{3, 2, 1}));
    // A nameless guild has no place in the name order: only its presence counts.
    std::vector<int32_t> members = Entries(Rows(2));
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<int32_t>{20, 40}));
    // Joins all texts drawn in a row's title, narrowed to bytes so they can be compared with plain
    // literals.
    const auto title = [&](uint32_t id) {
        std::string out;
        for (const std::u16string& t : UiKitDrawnTexts(FrGetChildById(FrGetChildById(Rows(2), int32_t(id)), GUILD_ALLY_ROW_TITLE)))
            out += std::string(t.begin(), t.end());
        return out;
    };
    EXPECT_EQ(title(40), "T3{}");
    // Compares just the beginning, string 510 and its opening brace, and leaves the arguments
    // open.
    EXPECT_EQ(title(20).rfind("T510{", 0), 0u) << title(20);
    // Takes guild 40 out again, so that the next pop_back removes guild 30, the invited one.
    GuKit().alliance.pop_back();
    EXPECT_NE(FrGetChildById(Category(1), GUILD_ALLY_CAT_EDITOR), 0u) << "the leader invites";
    EXPECT_NE(FrIsShown(FrGetChildById(page, GUILD_ALLY_TABARD)), 0u) << "the leading guild has a cape";
    EXPECT_EQ(FrGetChildById(page, GUILD_ALLY_INVITES), 0u);
    // Without invited guilds the leader keeps the empty category and its editor.
    GuKit().alliance.pop_back();
    // The cape data is still set; the low status alone is meant to hide the cape.
    UiKitGuild().status = 10;
    Open();
    EXPECT_EQ(Entries(Categories()), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_NE(FrGetChildById(Category(1), GUILD_ALLY_CAT_EDITOR), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(page, GUILD_ALLY_TABARD)), 0u);
    // A guild without allegiance may not invite: the note says so.
    GuKit().guilds[12].faction = 4;
    // The record is changed before the broadcast, so a page that asks the client again gets the
    // same faction as the message carries.
    StateMsgSend<UI_MSG_GUILD_FACTION>({4, 0});
    EXPECT_EQ(FrGetChildById(Category(1), GUILD_ALLY_CAT_EDITOR), 0u);
    // A player who is not the leader sees no empty invited category.
    GuKit().allianceLeader = false;
    GuKit().ownRank = 4;
    // The rank broadcast makes the open page look again; changing the kit's fields alone would not
    // reach it.
    StateMsgSend<UI_MSG_GUILD_RANK>({4});
    EXPECT_EQ(Entries(Categories()), (std::vector<int32_t>{3, 2}));
}

TEST_F(GuildAllianceTest, ConfirmedRequestsWithEveryButtonHeldWhilePending)
{
    Open();
    Select(1, 30);
    EXPECT_EQ(Buttons(), "-- -- -- se s-") << "an invited guild: withdraw, no travel";
    Click(GUILD_ALLY_BTN_WITHDRAW);
    ASSERT_NE(FrGetChildById(page, GUILD_ALLY_ASK), 0u);
    // The confirmation carries the kind of request it will start as its user value.
    EXPECT_EQ(FrGetUserValue(FrGetChildById(page, GUILD_ALLY_ASK)), uint32_t(GUILD_REQ_WITHDRAW_ALLIANCE));
    Yes();
    EXPECT_EQ(GuKit().requests, std::vector<std::string>{"192 Gamma 0 1"});
    EXPECT_EQ(Buttons(), "-- -- -- s- s-") << "pending";
    // Answers request 1 with code 0, which frees the buttons. The kit leaves the alliance list
    // alone, so guild 30 is still invited and withdraw becomes available again.
    StateMsgSend<UI_MSG_GUILD_RESULT>({1, 0});
    EXPECT_EQ(Buttons(), "-- -- -- se s-");
    // Removing the member guild: 186 with its id.
    Select(2, 20);
    EXPECT_EQ(Buttons(), "se -- -- -- se");
    Click(GUILD_ALLY_BTN_REMOVE);
    Yes();
    // Removal names the guild by id, where withdrawing used its name; this is the second request,
    // hence id 2.
    EXPECT_EQ(GuKit().requests.back(), "186 20 2");
    // Travel to the member guild's hall.
    StateMsgSend<UI_MSG_GUILD_RESULT>({2, 0});
    Click(GUILD_ALLY_BTN_TRAVEL);
    EXPECT_EQ(g_travel, std::vector<std::string>{"instance 20"});
    // No answers with nothing.
    Click(GUILD_ALLY_BTN_REMOVE);
    FrNotifyParent(FrGetChildById(page, GUILD_ALLY_ASK), GUILD_ASK_NO, 0, 0);
    // Still the withdrawal and the removal: declining closed the confirmation without a third
    // request.
    EXPECT_EQ(GuKit().requests.size(), 2u);
    EXPECT_EQ(FrGetChildById(page, GUILD_ALLY_ASK), 0u);
}

TEST_F(GuildAllianceTest, RoleChangesMoveRowsAndInvitationsComeAndGo)
{
    Open();
    // Guild 30 changes from invited to member in place, and the broadcast then hands over the same
    // record. The row has to move, not appear twice.
    GuKit().alliance[2].kind = 2;
    StateMsgSend<UI_MSG_GUILD_ALLIANCE_ADDED>({&GuKit().alliance[2]});
    EXPECT_EQ(Entries(Rows(2)), (std::vector<int32_t>{20, 30}));
    EXPECT_TRUE(Entries(Rows(1)).empty());
    // Removal and the list's clearing.
    StateMsgSend<UI_MSG_GUILD_ALLIANCE_REMOVED>({20});
    EXPECT_EQ(Entries(Rows(2)), std::vector<int32_t>{30});
    StateMsgSend<UI_MSG_GUILD_ALLIANCE_CLEARED>();
    EXPECT_EQ(Entries(Categories()), std::vector<int32_t>{1}) << "the leader's invited category stays";
    // The incoming list comes with the first alliance invitation and goes with the last.
    GuCliInvitation& invitation = GuKit().invitations[4];
    invitation.slot = 4;
    invitation.kind = GUILD_INVITE_CAT_ALLIANCE;
    StateMsgSend<UI_MSG_GUILD_INVITATION_ADDED>({&invitation, 4});
    const HFrame invites = FrGetChildById(page, GUILD_ALLY_INVITES);
    ASSERT_NE(invites, 0u);
    EXPECT_EQ(FrHasProc(invites, GuildInvitationListProc), 1u);
    // Erased before the broadcast, so an invitation count taken while it is handled is already 0.
    GuKit().invitations.erase(4);
    StateMsgSend<UI_MSG_GUILD_INVITATION_REMOVED>({4});
    EXPECT_EQ(FrGetChildById(page, GUILD_ALLY_INVITES), 0u);
}

TEST_F(GuildAllianceTest, DoubleClickInTheOwnHallLeavesIt)
{
    UiKitMap().mapKind = GUILD_MAP_KIND_HALL;
    // Rank 4 without alliance leadership keeps the leader's buttons away, which leaves leaving the
    // hall as the one choice.
    GuKit().ownRank = 4;
    GuKit().allianceLeader = false;
    Open();
    Select(3, 12);
    EXPECT_EQ(Buttons(), "-- -- se -- --");
    FrMouseRecord click = {};
    click.doubleClick = 1;
    // The press goes straight to the row's frame with the double-click mark set, so no pointer
    // position is involved.
    FrSendFrameMsg(FrLookup(FrGetChildById(Rows(3), 12)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&click), nullptr);
    EXPECT_EQ(g_travel, std::vector<std::string>{"leave hall"});
    // Elsewhere the double click travels to the selected guild's hall.
    UiKitMap().mapKind = 0;
    // Opened again because the map kind was changed without a broadcast.
    Open();
    Select(2, 20);
    FrSendFrameMsg(FrLookup(FrGetChildById(Rows(2), 20)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&click), nullptr);
    EXPECT_EQ(g_travel.back(), "instance 20");
}

TEST_F(GuildAllianceTest, AMemberGuildsLeaderLeavesTheAlliance)
{
    // Guild 20 leads; the own guild 12 is a member and the player its leader.
    GuKit().alliance = {Record(20, 3), Record(12, 2), Record(30, 1)};
    GuKit().allianceLeader = false;
    Open();
    EXPECT_EQ(Entries(Categories()), (std::vector<int32_t>{3, 2, 1})) << "an invited guild is listed to every member";
    Select(2, 12);
    EXPECT_EQ(Buttons(), "-- se -- -- se");
    Click(GUILD_ALLY_BTN_LEAVE);
    ASSERT_NE(FrGetChildById(page, GUILD_ALLY_ASK), 0u);
    EXPECT_EQ(FrGetUserValue(FrGetChildById(page, GUILD_ALLY_ASK)), uint32_t(GUILD_REQ_LEAVE_ALLIANCE));
    Yes();
    // Leaving takes no arguments, so the line holds just the message number and request id 1.
    EXPECT_EQ(GuKit().requests, std::vector<std::string>{"189 1"});
    EXPECT_EQ(Buttons(), "-- s- -- -- s-");
    // Without the leader's rank the button is not offered.
    StateMsgSend<UI_MSG_GUILD_RESULT>({1, 0});
    GuKit().ownRank = 4;
    StateMsgSend<UI_MSG_GUILD_RANK>({4});
    // The own guild is still selected, so travel remains enabled while leave disappears.
    EXPECT_EQ(Buttons(), "-- -- -- -- se");
}

} // namespace guild_alliance_test
