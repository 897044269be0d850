// Character objects and the agent layer: the factory of agent type 1, the
// avatars made and removed with the objects, the NPC definition's flags, the
// server value, the allegiance, and steering on and off.
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

class ChCliNotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        // The context is built after the kit's reset, so its factory is recorded.
        state = std::make_unique<CStateContext>();
        c = ChCliGetContext();
    }

    // The agent layer creates an agent of type 1 with its name id as type
    // word and reports it created.
    CChCliChar* Arrive(uint32_t agent, uint32_t nameId)
    {
        const AgFactoryResult made = g_stateKit.factories.at(CHCLI_AGENT_TYPE)(agent, nameId, 0);
        callback = made.callback;
        Notify(CHCLI_NOTIFY_CREATED, agent, made.data);
        return static_cast<CChCliChar*>(made.data);
    }

    void Notify(uint32_t kind, uint32_t agent, void* data, uint32_t value = 0)
    {
        const AgNotification n{kind, agent, CHCLI_AGENT_TYPE, data, 0, 0, nullptr, value};
        callback(&n);
    }

    std::unique_ptr<CStateContext> state;
    CStateMsgRecorder recorder;
    ChCliContext* c = nullptr;
    AgNotifyCallback callback = nullptr;
};

TEST_F(ChCliNotifyTest, FactoryMakesObjectsThatMakeAndRemoveTheirAvatars)
{
    ASSERT_EQ(g_stateKit.factories.count(CHCLI_AGENT_TYPE), 1u);
    c->ownPlayer = 4;
    g_stateKit.direction[21] = {0, 1};
    CChCliChar* own = Arrive(21, 0x30000004);
    CChCliChar* other = Arrive(22, 0x30000006);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(ChCliCharFind(c, 21), own);
    EXPECT_EQ(c->ownChar, own);
    EXPECT_EQ(own->steer[1], 1.0f);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvCreatePlayerChar(21,805306372,4)",
                                                          "AvCreatePlayerChar(22,805306374,6)"}));

    // The other player's allegiance differs from the own one: its player
    // record is cleared before its avatar goes. The own character's removal
    // clears the own pointer and the steering record.
    g_stateKit.allegiance[22] = 3;
    c->steering = ChCliPlace{1, 2, 0, 0};
    g_stateKit.calls.clear();
    Notify(CHCLI_NOTIFY_REMOVED, 22, other);
    Notify(CHCLI_NOTIFY_REMOVED, 21, own);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvResetPlayerRecord(22)", "AvDestroyChar(22)",
                                                          "AvDestroyChar(21)"}));
    EXPECT_TRUE(c->chars.empty());
    EXPECT_EQ(c->ownChar, nullptr);
    EXPECT_TRUE(std::isinf(c->steering.x));
}

// The server names the player in the character's type word: a number past
// the table's cap makes no avatar (a protocol error); a player it has not
// reported yet gets an empty entry before its avatar asks for it.
TEST_F(ChCliNotifyTest, PlayerCharactersOfUnreportedPlayersGetAnEntryOrNoAvatar)
{
    const uint32_t before = StateProtocolErrorCount(0);
    g_stateKit.calls.clear();
    Arrive(30, 0x30000000 | STATE_CAP_PLAYER);
    EXPECT_TRUE(g_stateKit.calls.empty());
    EXPECT_TRUE(c->players.empty());
    EXPECT_EQ(StateProtocolErrorCount(0), before + 1);
    Arrive(31, 0x30000009);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvCreatePlayerChar(31,805306377,9)"}));
    EXPECT_EQ(c->players.size(), 10u);
    CharCliGetPlayerLinkData(9);   // the avatar's name colour reads the entry
    EXPECT_EQ(StateProtocolErrorCount(0), before + 1);
    Arrive(32, 0x30000004);
    EXPECT_EQ(StateProtocolErrorCount(0), before + 1);
}

TEST_F(ChCliNotifyTest, NpcDefinitionFlagsAndMinionsFoldIntoTheObjectFlags)
{
    const uint32_t values[8] = {0, 0, 0, 0, 0x1030, 0, 0, 0};
    ChCliMsg74(2, values, u"Warden");
    const uint32_t plain[8] = {0, 0, 0, 0, 0x0010, 0, 0, 0};
    ChCliMsg74(3, plain, u"Scout");
    ChCliMsg158(41, 7, 0);
    g_stateKit.instanceType = 1;
    g_stateKit.calls.clear();

    CChCliChar* warden = Arrive(40, 0x20000002);
    CChCliChar* minion = Arrive(41, 0x20000003);
    EXPECT_EQ(warden->objectFlags, 0x38u);
    EXPECT_EQ(minion->objectFlags, CHCLI_OBJ_NPC_KEEP | CHCLI_OBJ_MINION);
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"AvCreateChar(40,536870914)", "AvCreateChar(41,536870915)"}));

    // An NPC name id beyond the reported definitions makes no avatar.
    const uint32_t before = StateProtocolErrorCount(0);
    g_stateKit.calls.clear();
    Arrive(42, 0x20000009);
    EXPECT_EQ(StateProtocolErrorCount(0), before + 1);
    EXPECT_TRUE(g_stateKit.calls.empty());
}

TEST_F(ChCliNotifyTest, RemovalForgetsTheAgentCharacterUnlessKeptOrAMinion)
{
    const uint32_t keep[8] = {0, 0, 0, 0, 0x0010, 0, 0, 0};  // NPC flag bit 4
    const uint32_t plain[8] = {};
    ChCliMsg74(1, keep, u"");
    ChCliMsg74(2, plain, u"");
    ChCliMsg158(52, 7, 0);
    struct Case {
        uint32_t agent;
        uint32_t nameId;
        uint32_t instanceType;
        bool forgotten;
    };
    const Case cases[] = {
        {50, 0x20000002, 0, true},   // plain NPC
        {51, 0x20000001, 0, false},  // kept by its definition outside instances
        {51, 0x20000001, 1, true},   // ... but not in one
        {52, 0x20000002, 0, false},  // a minion
        {53, 0x30000009, 0, false},  // a player
    };
    for (const Case& k : cases) {
        g_stateKit.instanceType = k.instanceType;
        ChCliMsg143(k.agent, u"Name");
        CChCliChar* object = Arrive(k.agent, k.nameId);
        Notify(CHCLI_NOTIFY_REMOVED, k.agent, object);
        EXPECT_EQ(c->agentChars[k.agent].name.empty(), k.forgotten) << k.agent << " " << k.instanceType;
    }
}

TEST_F(ChCliNotifyTest, ServerValueViewsTheOwnCharacterAndAllegianceSetsTheRelation)
{
    CChCliChar* object = Arrive(21, 0x30000004);
    g_stateKit.calls.clear();
    Notify(CHCLI_NOTIFY_SERVER_VALUE, 21, object, 3);
    EXPECT_EQ(c->ownChar, object);
    EXPECT_EQ(c->ownPlayer, 4u);
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_AGENT_INIT_REPORTING, UI_MSG_OWN_PLAYER}));
    EXPECT_EQ(g_stateKit.calls, std::vector<std::string>{"AvSetViewAgent(21)"});

    // Reported in without the own flag: no view change.
    g_stateKit.calls.clear();
    Notify(CHCLI_NOTIFY_SERVER_VALUE, 21, object, 2);
    EXPECT_TRUE(g_stateKit.calls.empty());

    g_stateKit.relation[21] = 5;
    Notify(CHCLI_NOTIFY_ALLEGIANCE, 21, object, 9);
    g_stateKit.relation.erase(21);  // not known yet: nothing to show
    Notify(CHCLI_NOTIFY_ALLEGIANCE, 21, object, 9);
    EXPECT_EQ(g_stateKit.calls, std::vector<std::string>{"AvSetRelation(21,5)"});
}

TEST_F(ChCliNotifyTest, SteeringOnArmsTheTimerUnlessDisplayIsSuspendedAndStopMoveStops)
{
    c->ownPlayer = 4;
    CChCliChar* own = Arrive(21, 0x30000004);
    g_stateKit.serverTime = 1000;
    g_stateKit.suspended = true;
    ChCliCharSetSteering(own, true, 1000);
    EXPECT_TRUE(own->objectFlags & CHCLI_OBJ_STEERING);
    EXPECT_EQ(own->timerBits & CHCLI_TIMER_STEER, 0u);
    g_stateKit.suspended = false;
    ChCliCharSetSteering(own, true, 1000);
    EXPECT_EQ(own->timerBits & CHCLI_TIMER_STEER, uint32_t{CHCLI_TIMER_STEER});
    EXPECT_EQ(g_stateKit.queued.at(own), 1000u + CHCLI_STEER_DELAY_MS);
    ChCliCharSetSteering(own, false, 1000);
    EXPECT_EQ(own->objectFlags & CHCLI_OBJ_STEERING, 0u);

    g_stateKit.calls.clear();
    ChCliCharStopMove(own);
    EXPECT_EQ(g_stateKit.calls, std::vector<std::string>{"AgStopMove(21,0)"});
}

TEST_F(ChCliNotifyTest, ArrivalThroughTheCallbackTakesThePositionAndClock)
{
    c->ownPlayer = 4;
    CChCliChar* own = Arrive(21, 0x30000004);
    own->sequence = 3;
    own->way[0] = AgPoint{10, 0, 0, 0};
    g_stateKit.active[21] = AgPoint{5, 0, 0, 0};
    Notify(CHCLI_NOTIFY_ARRIVED, 21, own, 3);
    ASSERT_EQ(g_stateKit.moves.size(), 1u);
    EXPECT_EQ(g_stateKit.moves[0].point.x, 10.0f);
    EXPECT_EQ(g_stateKit.moves[0].sequence, 4u);
    // Turn notifications (kinds 6 and 7) are not the character's business.
    Notify(6, 21, own);
    Notify(7, 21, own);
    EXPECT_EQ(g_stateKit.moves.size(), 1u);
}

} // namespace
