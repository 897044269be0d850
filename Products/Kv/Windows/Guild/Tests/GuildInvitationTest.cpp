// The invitation lists on the UI kit: the guest countdown against a python
// model (the clock's wrap included), the buttons each category shows, the
// accept and decline requests with their pending state, a failure making a
// row usable again, the guest visit's travel broadcast, a double click, the
// rows following the guild client's additions and removals, and the panel
// without a guild.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"
#include "Products/Kv/Windows/Guild/GuildInvitation.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/GuildWindow.h"
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"
#include "TestSupport/KvTest.h"

namespace guild_invitation_test {

std::vector<std::string> g_travel;

// Stands in for the receiver of the travel broadcast. It notes the first byte of the key, or 0 for
// a null key, and returns without the base procedure; other messages must go on to the base for
// the frame to work normally.
uint32_t TravelProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_TRAVEL_INSTANCE) {
        const uint8_t* key = FrUiArg<UI_MSG_TRAVEL_INSTANCE>(arg);
        g_travel.push_back("instance " + std::to_string(key != nullptr ? key[0] : 0));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

std::string Shown(HFrame frame)
{
    std::string out;
    for (const std::u16string& t : UiKitDrawnTexts(frame)) out += std::string(t.begin(), t.end());
    return out;
}

// Puts a fresh invitation into the kit's table under its slot and returns a reference to that
// stored entry, so a test can change it later, as the timer test does with the receipt time. Any
// earlier entry in the slot is overwritten. The string copies add no terminating zero, so the
// names rely on the record having just been reset.
GuCliInvitation& Invite(uint32_t slot, uint32_t category, const char16_t* guild, uint8_t key = 0)
{
    GuCliInvitation& invitation = GuKit().invitations[slot];
    invitation = GuCliInvitation{};
    std::u16string(guild).copy(invitation.guildName, 31);
    std::u16string(u"TG").copy(invitation.tag, 5);
    std::u16string(u"Ivy").copy(invitation.sender, 31);
    invitation.slot = slot;
    invitation.kind = category;
    invitation.key[0] = key;
    return invitation;
}

TEST(GuildInvitationRules, GuestCountdownAgainstTheModel)
{
    struct Case {
        uint32_t minutes;   // elapsed when received
        uint32_t time;      // the clock at receipt
        uint32_t now;
    };
    // The cases sit on the edges of a 480-minute visit. 430 minutes elapsed leave 50, shown as
    // minutes with text 520; 479 leave 1; 480 and 600 both give 0. At 420 minutes exactly 60 are
    // left, which still counts as 1 hour with text 519, and only the full 421st minute turns it
    // into 59 minutes.
    const Case cases[] = {
        {100, 5000, 5000},   {430, 0, 0},         {480, 0, 0},          {479, 0, 59999},       {600, 0, 0},
        {0, 0, 0},           {0, 0, 60000 * 420}, {0, 0, 60000 * 421 - 1}, {0, 0, 60000 * 421},
        {60, 0xFFFFFFFFu - 30000, 60000 * 59},    // the clock wrapped since the receipt
    };
    std::ostringstream input;
    for (const Case& c : cases) input << c.minutes << " " << c.time << " " << c.now << "\n";
    // Hours are rounded up: 100 minutes elapsed leave 380, which reads as 7 hours. In the wrap
    // case the clock difference modulo 2^32 is 3570001 ms, or 59 whole minutes; with the 60
    // already elapsed 361 are left, again 7 hours.
    std::istringstream model(KvRunPython("import sys, math\n"
                                         "for line in sys.stdin:\n"
                                         "    m, t, now = map(int, line.split())\n"
                                         "    elapsed = m + ((now - t) % 2**32) // 60000\n"
                                         "    left = 480 - elapsed if elapsed <= 479 else 0\n"
                                         "    print(*((519, math.ceil(left / 60)) if left >= 60 else (520, left)))\n",
                                         input.str()));
    for (const Case& c : cases) {
        GuCliInvitation invitation;
        invitation.value2 = c.minutes;
        invitation.time = c.time;
        GuildCountdown want = {};
        model >> want.text >> want.count;
        // The model prints one line per case in the same order, so a failed read means its output
        // ran short and the later comparisons would be meaningless.
        ASSERT_TRUE(model);
        EXPECT_EQ(GuildGuestCountdown(invitation, c.now), want) << c.minutes << " " << c.time << " " << c.now;
    }
}

TEST(GuildInvitationRules, ButtonsByCategoryRankAndTravel)
{
    struct Case {
        uint32_t category, rank;
        bool travel;
        GuildInviteButtons shown;
        const char16_t* form;
    };
    // Category 0 depends on the rank alone (5 is needed), category 1 on travel alone and has no
    // decline, and category 2 shows both buttons even at rank 0 without travel. The form name
    // follows from the pair of buttons, not from the category.
    const Case cases[] = {
        {0, 4, true, {false, false}, u"GuildInvitationList"},
        {0, 5, true, {true, true}, u"GuildInvitationList-AcceptDecline"},
        {1, 3, true, {true, false}, u"GuildInvitationList-Accept"},
        {1, 5, false, {false, false}, u"GuildInvitationList"},
        {2, 0, false, {true, true}, u"GuildInvitationList-AcceptDecline"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuildInviteButtonsShown(c.category, c.rank, c.travel), c.shown) << c.category << "/" << c.rank;
        EXPECT_EQ(std::u16string(GuildInviteListForm(c.shown)), c.form);
    }
    // Category 1 gives 0 for both accept and decline, as its acceptance is a journey and not a
    // request. The other two have separate types for each direction, which lets a decline go out
    // while an accept is still pending.
    EXPECT_EQ((std::vector<uint32_t>{GuildInviteAcceptType(0), GuildInviteAcceptType(1), GuildInviteAcceptType(2)}),
              (std::vector<uint32_t>{4, 0, 5}));
    EXPECT_EQ((std::vector<uint32_t>{GuildInviteDeclineType(0), GuildInviteDeclineType(1), GuildInviteDeclineType(2)}),
              (std::vector<uint32_t>{7, 0, 8}));
}

class GuildInvitationTest : public UiKitTest {
protected:
    // The context and the tracker have to exist before a list is opened. The recorded journeys are
    // global and outlive a test, so they are cleared here.
    void SetUp() override
    {
        UiKitTest::SetUp();
        GuKitReset();
        g_travel.clear();
        GuildContextCreate();
        GuildTransactionCreate();
        travel = FrCreate(root, 0, 9, TravelProc, 0, nullptr);
        FrRegisterMsg(travel, UI_MSG_TRAVEL_INSTANCE);
        // Results reach the tracker as the guild window hands them on.
        result = FrCreate(root, 0, 8, [](const FrMsgRecord* r, uintptr_t a, void* o) -> uint32_t {
            if (r->message == UI_MSG_GUILD_RESULT) {
                const auto* const words = FrUiArg<UI_MSG_GUILD_RESULT>(a);
                GuildTransactionComplete(words->w[0], words->w[1]);
                return 0;
            }
            return FrCallBaseProc(r, a, o);
        }, 0, nullptr);
        FrRegisterMsg(result, UI_MSG_GUILD_RESULT);
    }
    // Undoes the setup in reverse: the list goes first, while the context and the tracker it works
    // with still exist.
    void TearDown() override
    {
        if (list != 0 && FrIsValid(list) != 0) FrDestroy(list);
        GuildTransactionDestroy();
        GuildContextDestroy();
        UiKitTest::TearDown();
    }
    // Replaces the list from an earlier call, since both would use child id 1 under the root. The
    // parameter goes to the procedure at creation; for the invitation list it is the category. The
    // size and the step come last so that the rows are laid out before a test looks at them.
    void Open(FrProc proc, uintptr_t param)
    {
        if (list != 0 && FrIsValid(list) != 0) FrDestroy(list);
        list = FrCreate(root, 0, 1, proc, param, nullptr);
        const float pos[2] = {0, 0}, size[2] = {320, 200};
        FrSetPos(list, pos, size);
        Step();
    }
    HFrame Rows() const { return GuildInviteRows(list); }
    HFrame Button(int32_t id) const { return FrGetChildById(list, id); }
    // Rows are addressed by the invitation's slot, which is also their child id, not by their
    // position in the list.
    void Select(uint32_t slot) const { FrSendMsg(Rows(), CTL_FRAMELIST_MSG_SEL_SET, slot, nullptr); }
    // Accept and decline: shown and enabled.
    std::string Buttons() const
    {
        // Two letters and a space for each button, accept first: "s- se " means accept is shown
        // but disabled and decline is shown and enabled.
        std::string out;
        for (const int32_t id : {GUILD_INVLIST_ACCEPT, GUILD_INVLIST_DECLINE})
            out += std::string(FrIsShown(Button(id)) != 0 ? "s" : "-") + (FrIsEnabled(Button(id)) != 0 ? "e " : "- ");
        return out;
    }
    void Click(int32_t id) const { FrSendMsg(Button(id), CTL_BTN_MSG_CLICK, 0, nullptr); }
    // Walks the rows in their sibling order and returns their child ids, so the result tells both
    // which invitations have a row and how they are ordered.
    std::vector<int32_t> Slots() const
    {
        std::vector<int32_t> ids;
        for (HFrame e = FrGetRelated(Rows(), 1); e != 0; e = FrGetRelated(Rows(), 5, e)) ids.push_back(FrGetChildId(e));
        return ids;
    }

    HFrame travel = 0, result = 0, list = 0;
};

TEST_F(GuildInvitationTest, JoinInvitationsAcceptDeclineAndRetryAfterAFailure)
{
    Invite(1, GUILD_INVITE_CAT_JOIN, u"Alpha");
    Invite(2, GUILD_INVITE_CAT_GUEST, u"Beta");
    Invite(3, GUILD_INVITE_CAT_JOIN, u"Gamma");
    Open(GuildInvitationListProc, GUILD_INVITE_CAT_JOIN);
    EXPECT_EQ(Shown(FrGetChildById(list, GUILD_INVLIST_HEADER)), "T27727{}");
    EXPECT_EQ(Slots(), (std::vector<int32_t>{1, 3}));
    // The first row is selected as it comes.
    EXPECT_EQ(Buttons(), "se se ");
    Click(GUILD_INVLIST_ACCEPT);
    // A recorded request reads as message, slot and running number: 183 accepts, 184 declines. The
    // running number is what a result must quote to complete the request, so the numbers 1, 2 and
    // 3 below depend on the order of the clicks.
    EXPECT_EQ(GuKit().requests, std::vector<std::string>{"183 1 1"});
    // The row's user value is nonzero while its request is out and returns to 0 when the request
    // fails.
    EXPECT_EQ(FrGetUserValue(FrGetChildById(Rows(), 1)), 1u);
    EXPECT_EQ(Buttons(), "s- s- ") << "the row's request is pending";
    // Another row: declining is possible, accepting waits for the list's request.
    Select(3);
    EXPECT_EQ(Buttons(), "s- se ");
    // The acceptance fails: the row may be acted on again.
    StateMsgSend<UI_MSG_GUILD_RESULT>({1, 17});
    // The result quoted request 1, so row 1 is freed although row 3 is the selected one. The same
    // result ends the pending accept, which is why row 3 gets its accept button back.
    EXPECT_EQ(FrGetUserValue(FrGetChildById(Rows(), 1)), 0u);
    EXPECT_EQ(Buttons(), "se se ");
    Click(GUILD_INVLIST_DECLINE);
    EXPECT_EQ(GuKit().requests.back(), "184 3 2");
    EXPECT_EQ(Buttons(), "s- s- ");
    // The guild client's removal takes the row away.
    GuKit().invitations.erase(3);
    // The entry is erased from the kit first, so the list finds the client's state already changed
    // when the message arrives.
    StateMsgSend<UI_MSG_GUILD_INVITATION_REMOVED>({3});
    EXPECT_EQ(Slots(), (std::vector<int32_t>{1}));
    // A new join invitation appears; a guest one does not.
    GuCliInvitation& added = Invite(4, GUILD_INVITE_CAT_JOIN, u"Delta");
    StateMsgSend<UI_MSG_GUILD_INVITATION_ADDED>({&added, 4});
    GuCliInvitation& guest = Invite(5, GUILD_INVITE_CAT_GUEST, u"Eps");
    // The message reaches the list whatever the category, so the list itself has to compare it
    // with its own.
    StateMsgSend<UI_MSG_GUILD_INVITATION_ADDED>({&guest, 5});
    EXPECT_EQ(Slots(), (std::vector<int32_t>{1, 4}));
    // A double click on a row clicks accept.
    Select(4);
    FrMouseRecord click = {};
    click.doubleClick = 1;
    // The double click is a mouse-down message with a flag set in its record. No result was sent
    // for decline number 2, yet this accept goes out, because the two directions are tracked
    // apart.
    FrSendFrameMsg(FrLookup(FrGetChildById(Rows(), 4)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&click), nullptr);
    EXPECT_EQ(GuKit().requests.back(), "183 4 3");
    // An invitation the server withdrew meanwhile: accepting does nothing.
    GuKit().invitations.erase(1);
    // Completing request 3 first makes accepting possible again; otherwise the click below would
    // send nothing merely because an accept was pending. No removal message is sent for slot 1, so
    // its row is still there to be selected.
    StateMsgSend<UI_MSG_GUILD_RESULT>({3, 17});
    Select(1);
    const size_t before = GuKit().requests.size();
    Click(GUILD_INVLIST_ACCEPT);
    EXPECT_EQ(GuKit().requests.size(), before);
}

TEST_F(GuildInvitationTest, GuestVisitsTravelWithoutARequest)
{
    Invite(2, GUILD_INVITE_CAT_GUEST, u"Beta", 42);
    Open(GuildInvitationListProc, GUILD_INVITE_CAT_GUEST);
    EXPECT_EQ(Buttons(), "se -- ") << "accept only, the row selected as it came";
    Click(GUILD_INVLIST_ACCEPT);
    // The recorded 42 is the first key byte given to the invitation, which shows that the
    // broadcast carries the key of the selected row.
    EXPECT_EQ(g_travel, std::vector<std::string>{"instance 42"});
    EXPECT_TRUE(GuKit().requests.empty());
    // Travel not possible from this map: no accept button.
    UiKitMap().mapId = 30;
    GuKit().missionType[30] = 1;
    // Changing the map in the kit tells the list nothing. The rank message is what makes it work
    // out its buttons again; the rank itself does not matter for guest visits.
    StateMsgSend<UI_MSG_GUILD_RANK>({0});
    EXPECT_EQ(Buttons(), "-- -- ");
}

TEST_F(GuildInvitationTest, GuestRowTextFollowsTheTimer)
{
    GuCliInvitation& visit = Invite(2, GUILD_INVITE_CAT_GUEST, u"Beta");
    // The invitation has no minutes elapsed at receipt, so with the present time as receipt the
    // full 480 minutes are left.
    visit.time = TimeGetMs();
    Open(GuildInvitationListProc, GUILD_INVITE_CAT_GUEST);
    const HFrame time = FrGetChildById(FrGetChildById(Rows(), 2), GUILD_INVITE_ROW_TIME);
    // Both later receipt times are counted back from this saved value, as the entry's own time is
    // overwritten. The unsigned subtraction may wrap, which the countdown allows for.
    const uint32_t now = visit.time;
    // The last word is the count plus 0x100 in hexadecimal: 0108 is 8 hours, 0132 is 50 minutes
    // and 0100 is 0.
    EXPECT_EQ(Shown(time), "T519{0101 0108}") << "eight hours left";
    // 430 minutes later (the receipt moved back): 50 minutes, at the next
    // 30-second tick and not before.
    visit.time = now - 430u * 60000u;
    Step(1000);
    EXPECT_EQ(Shown(time), "T519{0101 0108}");
    Step(30000);
    EXPECT_EQ(Shown(time), "T520{0101 0132}");
    visit.time = now - 500u * 60000u;
    Step(30000);
    // 500 minutes are past the end of the visit, so the row stays at 0 minutes and does not wrap
    // to a huge number.
    EXPECT_EQ(Shown(time), "T520{0101 0100}");
}

TEST_F(GuildInvitationTest, AllianceInvitationsShowButtonsToTheLeaderOnly)
{
    Invite(6, GUILD_INVITE_CAT_ALLIANCE, u"Zeta");
    GuKit().ownRank = 4;
    Open(GuildInvitationListProc, GUILD_INVITE_CAT_ALLIANCE);
    Select(6);
    EXPECT_EQ(Buttons(), "-- -- ");
    GuKit().ownRank = 5;
    // The open list must react to a rise in rank without being created again, and keep its
    // selected row while doing so.
    StateMsgSend<UI_MSG_GUILD_RANK>({5});
    EXPECT_EQ(Buttons(), "se se ");
    // A refusal inside the guild client's call leaves nothing pending.
    GuKit().refuse[183] = 25;
    Click(GUILD_INVLIST_ACCEPT);
    EXPECT_EQ(GuKit().requests, std::vector<std::string>{"183 6 1"});
    // The refusal arrives before the request call returns, so the row must not be marked as
    // pending afterwards; no further result would come to free it.
    EXPECT_EQ(FrGetUserValue(FrGetChildById(Rows(), 6)), 0u);
    EXPECT_EQ(Buttons(), "se se ");
    GuKit().refuse.clear();
    Click(GUILD_INVLIST_DECLINE);
    // The refused request used up number 1, so this one is number 2.
    EXPECT_EQ(GuKit().requests.back(), "184 6 2");
}

TEST_F(GuildInvitationTest, PanelWithoutAGuildOffersFoundingAndBothLists)
{
    // The guild is set before the panel is opened, and the panel is opened anew after the change
    // below, so each half checks what creation alone builds.
    GuKit().ownGuild = 0;
    Open(GuildInvitationsPanelProc, 0);
    EXPECT_NE(FrGetChildById(list, GUILD_PANEL_CREATE), 0u);
    EXPECT_NE(FrGetChildById(list, GUILD_PANEL_CREATE_TITLE), 0u);
    EXPECT_EQ(FrHasProc(FrGetChildById(list, GUILD_PANEL_JOIN), GuildInvitationListProc), 1u);
    EXPECT_EQ(FrHasProc(FrGetChildById(list, GUILD_PANEL_GUEST), GuildInvitationListProc), 1u);
    GuKit().ownGuild = 12;
    Open(GuildInvitationsPanelProc, 0);
    // Members of a guild can neither found nor join one, so only the guest list remains.
    EXPECT_EQ(FrGetChildById(list, GUILD_PANEL_CREATE), 0u);
    EXPECT_EQ(FrGetChildById(list, GUILD_PANEL_JOIN), 0u);
    EXPECT_NE(FrGetChildById(list, GUILD_PANEL_GUEST), 0u);
}

} // namespace guild_invitation_test
