// The guild window and its navigation panel on the UI kit: nothing without
// the guild client's ready flag, the invitations panel without a guild and
// the navigation panel with one (rebuilt when the guild state changes); the
// name and status lines; the travel button's visibility, caption and
// broadcast; the chosen page kept in the context; results reaching the
// tracker through the window, a refusal inside the client's call at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/GuildWindow.h"
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"

namespace {

// Runs the guild window against faked client state: a test fills in GuKit() and UiKitMap(), opens
// the window under the root frame, then reads back child frames, drawn texts or recorded calls.
// The kit values have to be set before Open() or before the message that makes the window look
// again. Broadcasts sent by the window land in this list through a recorder frame whose procedure
// has no state of its own, hence a variable at file scope. SetUp clears it once per test, so a
// test that loops over cases clears it again.
std::vector<std::string> g_broadcasts;

uint32_t RecorderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_TRAVEL_NO_MISSION) {
        g_broadcasts.push_back("no mission");
        return 0;
    }
    if (record->message == UI_MSG_TRAVEL_INSTANCE) {
        const uint8_t* key = FrUiArg<UI_MSG_TRAVEL_INSTANCE>(arg);
        // Two key bytes are enough to show that the right key arrived: with 7 at index 0 and 9 at
        // index 15 the entry is "instance 7 9". A null key is recorded as "instance 0 0", so it
        // fails the comparison instead of crashing.
        g_broadcasts.push_back("instance " + std::to_string(key != nullptr ? key[0] : 0) + " " +
                               std::to_string(key != nullptr ? key[15] : 0));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The decoder double's rendering of an encoded text.
std::u16string Render(EncodedText text)
{
    // The callback captures nothing and gets the address of this local as its context. The result
    // is therefore right only because the double answers before TextDecodeRequest returns.
    std::u16string out;
    TextDecodeRequest(text, [](uintptr_t context, const char16_t* t) { *reinterpret_cast<std::u16string*>(context) = t; },
                      reinterpret_cast<uintptr_t>(&out));
    return out;
}

bool Draws(HFrame frame, const std::u16string& text)
{
    // A wrapped text is drawn line by line, broken at its blanks.
    std::u16string joined;
    // Pieces are joined with one blank, so "a b" and "c" compare as "a b c". A text broken inside
    // a word would gain a blank and no longer match, which is why the tests use short names.
    for (const std::u16string& drawn : UiKitDrawnTexts(frame)) joined += (joined.empty() ? u"" : u" ") + drawn;
    return joined == text;
}

class GuildWindowTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        // The kit is reset before the context is created and before the defaults below: member of
        // guild 12 with rank 4, so a test that changes nothing gets the navigation panel.
        GuKitReset();
        g_broadcasts.clear();
        GuildContextCreate();
        GuKit().ownGuild = 12;
        GuKit().ownRank = 4;
        recorder = FrCreate(root, 0, 9, RecorderProc, 0, nullptr);
        FrRegisterMsg(recorder, UI_MSG_TRAVEL_NO_MISSION);
        FrRegisterMsg(recorder, UI_MSG_TRAVEL_INSTANCE);
    }
    void TearDown() override
    {
        // The validity check covers a test that destroyed the window without zeroing the handle.
        // The window goes before the context, because its page choice lives there.
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        GuildContextDestroy();
        UiKitTest::TearDown();
    }
    void Open()
    {
        // Overwrites the handle without destroying an earlier window, so a test that opens twice
        // destroys the first one itself.
        window = FrCreate(root, 0, 1, GuildWindowProc, 0, u"Guild");
        const float pos[2] = {0, 0}, size[2] = {300, 220};
        FrSetPos(window, pos, size);
        Step();
    }
    // Looked up anew on each call, because the window replaces its panel when membership changes.
    // A handle taken before such a change must not be used after it.
    HFrame Panel() const { return FrGetChildById(window, GUILD_WINDOW_PANEL); }
    HFrame Nav(int32_t id) const { return FrGetChildById(Panel(), id); }

    HFrame recorder = 0;
    HFrame window = 0;
};

// Takes one window through four states without reopening it: not ready, ready without a guild,
// joined, left. Each step changes the kit first and sends the message second, since the panel
// chosen depends on both.
TEST_F(GuildWindowTest, PanelFollowsReadinessAndMembership)
{
    GuKit().ready = false;
    Open();
    EXPECT_EQ(Panel(), 0u);
    GuKit().ready = true;
    GuKit().ownGuild = 0;
    StateMsgSend<UI_MSG_GUILD_AUTH_LINK>();
    ASSERT_NE(Panel(), 0u);
    EXPECT_EQ(FrHasProc(Panel(), GuildInvitationsPanelProc), 1u);
    EXPECT_EQ(FrHasProc(Panel(), GuildNavProc), 0u);
    GuKit().ownGuild = 12;
    const uint32_t cape[7] = {};
    StateMsgSend<UI_MSG_GUILD_JOINED>({u"Lamplighters", u"LAMP", {cape[0]}});
    ASSERT_NE(Panel(), 0u);
    EXPECT_EQ(FrHasProc(Panel(), GuildNavProc), 1u);
    GuKit().ownGuild = 0;
    StateMsgSend<UI_MSG_GUILD_LEFT>();
    EXPECT_EQ(FrHasProc(Panel(), GuildInvitationsPanelProc), 1u);
}

TEST_F(GuildWindowTest, NameAndStatusLines)
{
    struct Case {
        uint32_t value3, side;
        uint32_t sideName;
    };
    // The rows cover both fallbacks together, each value alone, and both present. Side 4 stands
    // for no side, so 0 with side 4 expects text 537 twice, while 9 with side 0 expects the number
    // 9 and text 2070.
    const Case cases[] = {{0, 4, 0}, {17, 4, 0}, {0, 1, 2071}, {9, 0, 2070}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value3) + "/" + std::to_string(c.side));
        // The numbers differ from each other so that swapped arguments change the rendered line:
        // values[1] is expected as argument 1, the score as argument 2 and values[2] as argument
        // 3.
        GuKit().values[1] = 300;
        GuKit().values[2] = 41;
        GuKit().values[3] = c.value3;
        GuKit().values[4] = 2;
        GuKit().side = c.side;
        GuKit().score = 5150;
        GuKit().sideNames[c.side] = c.sideName;
        GuKit().guildName = u"Lo";   // short enough for one line of the decoder's hex
        GuKit().guildTag = u"L";
        Open();
        ASSERT_NE(Panel(), 0u);
        // Both sides go through the same decoder double, so this checks the text id and its
        // arguments, not any wording.
        EXPECT_TRUE(Draws(Nav(GUILD_NAV_NAME), Render(TextEncodeIdArgs(510, 7, u"Lo", 8, u"L", 0))));
        // Zero and "no side" read 537; a value reads as a number text; the
        // region code 2 reads its region's text.
        const EncodedText third = c.value3 != 0 ? TextEncodeIdArgs(4, 1, c.value3, 0) : TextEncodeId(537);
        const EncodedText side = c.side != 4 ? TextEncodeId(c.sideName) : TextEncodeId(537);
        const std::u16string status = Render(TextEncodeIdArgs(31242, 1, 300u, 2, 5150u, 3, 41u, 10, TextEncodeId(2578), 11,
                                                              third, 12, side, 0));
        EXPECT_TRUE(Draws(Nav(GUILD_NAV_STATUS), status));
        FrDestroy(window);
        window = 0;
    }
}

TEST_F(GuildWindowTest, TravelButtonByStatusMapAndHall)
{
    struct Case {
        uint32_t status;
        uint32_t missionType;
        uint32_t mapKind;
        bool foreignHall;
        bool shown;
        uint32_t caption;
        const char* broadcast;
    };
    // The first two rows pin the threshold: status 39 hides the button, 40 shows it. Map kind 4
    // changes the caption to 512 and the broadcast to "no mission", unless flag2 marks a foreign
    // hall. Caption and broadcast of a hidden row are not compared.
    const Case cases[] = {
        {39, 0, 0, false, false, 511, ""},
        {40, 0, 0, false, true, 511, "instance 7 9"},
        {40, 1, 0, false, false, 511, ""},         // travel not possible from this map
        {80, 0, 4, false, true, 512, "no mission"},
        {80, 0, 4, true, true, 511, "instance 7 9"},  // another guild's hall
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.missionType) + "/" + std::to_string(c.mapKind));
        g_broadcasts.clear();
        GuKit().status = c.status;
        // The mission type is stored per map id, so the index 30 two lines on has to match the map
        // set here.
        UiKitMap().mapId = 30;
        GuKit().missionType[30] = c.missionType;
        UiKitMap().mapKind = c.mapKind;
        GuKit().flag2 = c.foreignHall;
        GuKit().hallKey[0] = 7;
        GuKit().hallKey[15] = 9;
        Open();
        const HFrame travel = Nav(GUILD_NAV_TRAVEL);
        ASSERT_NE(travel, 0u);
        EXPECT_EQ(FrIsShown(travel) != 0, c.shown);
        if (c.shown) {
            EXPECT_TRUE(Draws(travel, Render(TextEncodeId(c.caption))));
            FrSendMsg(travel, CTL_BTN_MSG_CLICK, 0, nullptr);
            // Comparing the whole list also proves that one click sends exactly one broadcast, and
            // that it is sent inside the click, as no Step() runs in between.
            EXPECT_EQ(g_broadcasts, std::vector<std::string>{c.broadcast});
            EXPECT_EQ(FrIsEnabled(travel), 0u);
        }
        FrDestroy(window);
        window = 0;
    }
}

TEST_F(GuildWindowTest, StatusBroadcastOfTheOwnGuildSetsTheTravelButton)
{
    // The kit's status stays at 10 for the whole test, so the button can appear only if the panel
    // takes the status from the message. The same handle is used throughout, which also requires
    // an update in place, not a rebuild.
    GuKit().status = 10;
    Open();
    const HFrame travel = Nav(GUILD_NAV_TRAVEL);
    EXPECT_EQ(FrIsShown(travel), 0u);
    StateMsgSend<UI_MSG_GUILD_STATUS>({99, 60});   // another guild
    EXPECT_EQ(FrIsShown(travel), 0u);
    StateMsgSend<UI_MSG_GUILD_STATUS>({12, 60});
    EXPECT_NE(FrIsShown(travel), 0u);
}

TEST_F(GuildWindowTest, ChosenPageSurvivesInTheContext)
{
    Open();
    const HFrame pages = Nav(GUILD_NAV_PAGES);
    int32_t current = -1;
    FrSendMsg(pages, CTL_PAGE_MSG_CURRENT, 0, &current);
    EXPECT_EQ(current, GUILD_PAGE_ROSTER);
    // A tab's child id is the bitwise complement of its page id: page 0 has tab -1, page 1 has tab
    // -2. Tab ids are thus negative and cannot collide with page ids.
    FrSendMsg(FrGetChildById(pages, ~GUILD_PAGE_INVITATIONS), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(GuildContextGet()->page, uint32_t(GUILD_PAGE_INVITATIONS));
    FrDestroy(window);
    Open();
    FrSendMsg(Nav(GUILD_NAV_PAGES), CTL_PAGE_MSG_CURRENT, 0, &current);
    EXPECT_EQ(current, GUILD_PAGE_INVITATIONS);
    // Resetting the context while the window is still open must be enough to bring the next window
    // back to the roster page.
    GuildContextReset();
    FrDestroy(window);
    Open();
    FrSendMsg(Nav(GUILD_NAV_PAGES), CTL_PAGE_MSG_CURRENT, 0, &current);
    EXPECT_EQ(current, GUILD_PAGE_ROSTER);
}

TEST_F(GuildWindowTest, ResultsReachTheTrackerThroughTheWindow)
{
    Open();
    ASSERT_TRUE(GuildTransactionExists());
    GuKit().refuse[180] = 25;
    // The refusal arrives inside the start call, so the call returns 0 and its message, 619, is
    // already recorded when it comes back.
    EXPECT_EQ(GuildTransactionStart(GUILD_REQ_LEAVE_LEADERSHIP, reinterpret_cast<uintptr_t>(u"Bo"), u"Bo"), 0u);
    ASSERT_EQ(GuKit().shown.size(), 1u);
    EXPECT_EQ(GuKit().shown[0].id, 619u);
    const uint32_t id = GuildTransactionStart(GUILD_REQ_INVITE_GUEST, reinterpret_cast<uintptr_t>(u"Cy"), u"Cy");
    // The refused request used up id 1, so the next one gets 2. Result code 0 for that id then
    // shows message 1840.
    EXPECT_EQ(id, 2u);
    StateMsgSend<UI_MSG_GUILD_RESULT>({id, 0});
    ASSERT_EQ(GuKit().shown.size(), 2u);
    EXPECT_EQ(GuKit().shown[1].id, 1840u);
    // Closed: the tracker goes with the window, and a late result shows nothing.
    const uint32_t late = GuildTransactionStart(GUILD_REQ_LEAVE, 0, nullptr);
    FrDestroy(window);
    window = 0;
    EXPECT_FALSE(GuildTransactionExists());
    StateMsgSend<UI_MSG_GUILD_RESULT>({late, 0});
    EXPECT_EQ(GuKit().shown.size(), 2u);
}

} // namespace
