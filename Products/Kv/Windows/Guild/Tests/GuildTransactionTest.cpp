// The request tracker: ids counted up and never reused, each carried to the
// guild client; the client's refusal inside its call completing the request
// before the start returns; results for ids not pending ignored; the
// success line (with the alliance sound) and the failure dialog chosen by
// type and code, with the stored name. The results reach the tracker as the
// window passes them on: a frame registered for the result broadcast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"

namespace {

uint32_t RelayProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_GUILD_RESULT) {
        if (const auto* words = FrUiArg<UI_MSG_GUILD_RESULT>(arg)) GuildTransactionComplete(words->w[0], words->w[1]);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class GuildTransactionTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        GuKitReset();
        relay = FrCreate(root, 0, 1, RelayProc, 0, nullptr);
        FrRegisterMsg(relay, UI_MSG_GUILD_RESULT);
        GuildTransactionCreate();
    }
    void TearDown() override
    {
        GuildTransactionDestroy();
        UiKitTest::TearDown();
    }
    static void Result(uint32_t id, uint32_t code) { StateMsgSend<UI_MSG_GUILD_RESULT>({id, code}); }
    static uintptr_t Arg(const char16_t* name) { return reinterpret_cast<uintptr_t>(name); }

    HFrame relay = 0;
};

TEST_F(GuildTransactionTest, IdsCountUpNeverRepeatAndTravelWithTheRequest)
{
    EXPECT_EQ(GuildTransactionStart(GUILD_REQ_INVITE_GUEST, Arg(u"Bo"), u"Bo"), 1u);
    EXPECT_EQ(GuildTransactionStart(GUILD_REQ_LEAVE, 0, u"Guild"), 2u);
    EXPECT_EQ(GuildTransactionStart(GUILD_REQ_ACCEPT, 5, nullptr), 3u);
    Result(2, 0);
    Result(1, 0);
    // Finished ids are not handed out again.
    EXPECT_EQ(GuildTransactionStart(GUILD_REQ_WITHDRAW_MEMBER, Arg(u"Cy"), u"Cy"), 4u);
    EXPECT_EQ(GuildTransactionStart(GUILD_REQ_ALLIANCE_KICK, 4242, u"Other"), 5u);
    EXPECT_EQ(GuKit().requests,
              (std::vector<std::string>{"182 Bo 1 1", "188 2", "183 5 3", "192 Cy 2 4", "186 4242 5"}));
}

TEST_F(GuildTransactionTest, EachTypeCallsItsClientRequest)
{
    struct Case {
        uint32_t type;
        uintptr_t argument;
        const char* sent;
    };
    static const char16_t kName[] = u"Dee";
    const Case cases[] = {
        {1, Arg(kName), "180 Dee"},   {2, Arg(kName), "181 Dee"},   {3, 0, "188"},
        {4, 2, "183 2"},              {5, 3, "183 3"},              {6, Arg(kName), "182 Dee 0"},
        {7, 4, "184 4"},              {8, 5, "184 5"},              {9, Arg(kName), "182 Dee 1"},
        {10, Arg(kName), "182 Dee 2"}, {11, Arg(kName), "185 Dee"}, {12, 77, "186 77"},
        {13, Arg(kName), "187 Dee"},  {14, 0, "189"},               {15, 0, "188"},
        {16, Arg(kName), "190 Dee"},  {17, Arg(kName), "192 Dee 0"}, {18, Arg(kName), "192 Dee 2"},
    };
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        GuKit().requests.clear();
        id = GuildTransactionStart(c.type, c.argument, kName);
        ASSERT_EQ(GuKit().requests.size(), 1u);
        EXPECT_EQ(GuKit().requests[0], std::string(c.sent) + " " + std::to_string(id));
    }
    EXPECT_EQ(id, 18u);
}

TEST_F(GuildTransactionTest, OutcomesByTypeAndCode)
{
    struct Case {
        uint32_t type;
        uint32_t code;
        bool refusedInCall;      // the client answers inside the start
        const char* where;
        uint32_t text;
    };
    const Case cases[] = {
        {1, 25, true, "dialog 0", 619},
        {1, 29, false, "dialog 0", 621},
        {3, 19, false, "dialog 0", 643},
        {3, 10, false, "dialog 0", 1852},
        {3, 11, false, "dialog 0", 641},       // type 3's own text for every other code
        {3, 40, false, "dialog 0", 641},
        {16, 11, false, "dialog 0", 71292},    // no entry for 11: the shared text
        {4, 17, true, "dialog 0", 642},
        {7, 3, false, "dialog 0", 34372},
        {10, 21, false, "dialog 0", 630},
        {13, 26, false, "dialog 0", 635},
        {18, 25, true, "dialog 0", 27929},
        {9, 0, false, "chat 10", 1840},
        {14, 0, false, "chat 10", 27936},
        {18, 0, false, "chat 10", 27939},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.code));
        GuKitReset();
        const uint32_t message = c.type == 4 ? 183 : c.type == 1 ? 180 : 192;
        if (c.refusedInCall) GuKit().refuse[message] = c.code;
        const uintptr_t argument = c.type == 4 || c.type == 7 ? 1 : c.type == 3 || c.type == 14 ? 0 : Arg(u"Eve");
        const uint32_t id = GuildTransactionStart(c.type, argument, u"Eve");
        if (c.refusedInCall) {
            EXPECT_EQ(id, 0u);
        } else {
            EXPECT_NE(id, 0u);
            EXPECT_TRUE(GuKit().shown.empty());
            Result(id, c.code);
        }
        ASSERT_EQ(GuKit().shown.size(), 1u);
        EXPECT_EQ(GuKit().shown[0].where, c.where);
        EXPECT_EQ(GuKit().shown[0].id, c.text);
        EXPECT_TRUE(GuKit().shown[0].Has(u"Eve"));
        EXPECT_TRUE(GuKit().sounds.empty());
        // Completed once: the same result again shows nothing.
        if (id != 0) Result(id, c.code);
        EXPECT_EQ(GuKit().shown.size(), 1u);
    }
}

TEST_F(GuildTransactionTest, GenericFailureNamesTheTypeAndCode)
{
    const uint32_t id = GuildTransactionStart(GUILD_REQ_ALLIANCE_KICK, 12, u"Far Guild");
    Result(id, 99);
    ASSERT_EQ(GuKit().shown.size(), 1u);
    const GuKitShown& shown = GuKit().shown[0];
    EXPECT_EQ(shown.id, 617u);
    EXPECT_TRUE(shown.Has(u"Far Guild"));
    // The nested type name: type 12's text, found by encoding it alone.
    const GuKitShown name = GuKitDescribe("", TextEncodeId(603));
    EXPECT_EQ(name.id, 603u);
    EXPECT_EQ(GuildRequestNameId(GUILD_REQ_ALLIANCE_KICK), 603u);
}

TEST_F(GuildTransactionTest, AllianceAcceptPlaysItsSoundAndUnknownIdsAreIgnored)
{
    const uint32_t id = GuildTransactionStart(GUILD_REQ_ACCEPT_ALLIANCE, 1, u"Allies");
    Result(id + 40, 0);
    Result(0, 17);
    EXPECT_TRUE(GuKit().shown.empty());
    Result(id, 0);
    ASSERT_EQ(GuKit().shown.size(), 1u);
    EXPECT_EQ(GuKit().shown[0].id, 1845u);
    EXPECT_TRUE(GuKit().shown[0].Has(u"Allies"));
    EXPECT_EQ(GuKit().sounds, std::vector<uint32_t>{GUILD_SOUND_ALLIANCE});
}

TEST_F(GuildTransactionTest, NoTrackerNoOutcome)
{
    const uint32_t id = GuildTransactionStart(GUILD_REQ_LEAVE, 0, nullptr);
    GuildTransactionDestroy();
    Result(id, 0);
    EXPECT_TRUE(GuKit().shown.empty());
    GuildTransactionCreate();
    // A new window starts counting afresh.
    EXPECT_EQ(GuildTransactionStart(GUILD_REQ_LEAVE, 0, nullptr), 1u);
    // A success without a stored name has no name parameter.
    Result(1, 0);
    ASSERT_EQ(GuKit().shown.size(), 1u);
    EXPECT_EQ(GuKit().shown[0].id, 27934u);
    EXPECT_TRUE(GuKit().shown[0].words.empty());
}

} // namespace
