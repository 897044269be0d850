// The own character's local movement: keyboard moves along the map's path,
// arrival of each leg, the steering turn with message 57 and the follow timer.
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kDeg = 3.14159265358979f / 180;
constexpr uint32_t kAgent = 21;

class ChCliBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        c->ownPlayer = 4;
        g_stateKit.direction[kAgent] = {1, 0};
        own = ChCliCharCreate(c, kAgent, 0x30000004);
        ChCliCharOnCreated(c, own);
    }
    CStateContext state;
    CStateMsgRecorder recorder;
    ChCliContext* c = ChCliGetContext();
    CChCliChar* own = nullptr;
    const AgPoint here{0, 0, 0, 0};
};

TEST_F(ChCliBaseTest, CreatedWithOwnPlayerNameBecomesTheOwnCharacter)
{
    EXPECT_EQ(c->ownChar, own);
    EXPECT_TRUE(own->objectFlags & CHCLI_OBJ_OWN);
    EXPECT_EQ(own->steer[0], 1.0f);
    CChCliChar* other = ChCliCharCreate(c, 22, 0x30000005);
    ChCliCharOnCreated(c, other);
    EXPECT_EQ(c->ownChar, own);
    EXPECT_FALSE(other->objectFlags & CHCLI_OBJ_OWN);
    // A server value naming an NPC the own character is refused.
    CChCliChar* npc = ChCliCharCreate(c, 23, 0x20000001);
    const uint32_t before = StateProtocolErrorCount(0);
    ChCliCharOnServerValue(c, npc, 3);
    EXPECT_EQ(StateProtocolErrorCount(0), before + 1);
    EXPECT_EQ(c->ownChar, own);
    EXPECT_TRUE(recorder.messages.empty());
    // The own player's server value reports in.
    ChCliCharOnServerValue(c, other, 3);
    EXPECT_EQ(c->ownChar, other);
    EXPECT_EQ(c->ownPlayer, 5u);
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_AGENT_INIT_REPORTING, UI_MSG_OWN_PLAYER}));
    EXPECT_EQ(recorder.Of(UI_MSG_OWN_PLAYER)[0].words, std::vector<uint32_t>{5});
    ChCliCharDestroy(c, other);
    EXPECT_EQ(c->ownChar, nullptr);
}

TEST_F(ChCliBaseTest, KeyboardMoveSpeedByKind)
{
    struct Case {
        uint32_t kind;
        float dirX, dirY;  // direction (the last move vector)
        float expect;
    };
    // The first point lies straight ahead along +x at distance 5.
    const Case cases[] = {
        {1, 1, 0, 1.0f},                   // dot 1 -> clamp(1.01) = 1
        {5, 1, 0, 0.66f},                  // backwards: x 0.66
        {5, 0.5f, 0.8660254f, 0.51 * 0.66f},  // dot 0.5 + 0.01
        {7, 0, 1, 0.33f * 0.75f},          // dot 0 -> clamped up to 0.33, sideways
        {8, 1, 0, 0.75f},
    };
    for (const Case& k : cases) {
        g_stateKit.moves.clear();
        g_stateKit.path = {{5, 0, 0, 0}, {9, 0, 0, 0}};
        const float direction[2] = {k.dirX, k.dirY};
        ASSERT_EQ(ChCliCharMoveKeys(c, own, &here, direction, direction, k.kind), 1u) << k.kind;
        ASSERT_EQ(g_stateKit.moves.size(), 1u);
        EXPECT_NEAR(g_stateKit.moves[0].factor, k.expect, 1e-5) << k.kind;
        EXPECT_EQ(g_stateKit.moves[0].mode, 0u);
        EXPECT_EQ(g_stateKit.moves[0].point.x, 5.0f);
        EXPECT_EQ(own->way[0].x, 9.0f);
        EXPECT_TRUE(std::isinf(own->way[1].x));
    }
}

TEST_F(ChCliBaseTest, PathOfNearPointsOnTheSamePlaneStartsNoMove)
{
    const float direction[2] = {1, 0};
    g_stateKit.path = {{0.5f, 0, 0, 0}, {1.0f, 0, 0, 0}};
    EXPECT_EQ(ChCliCharMoveKeys(c, own, &here, direction, direction, 1), 0u);
    g_stateKit.path = {};
    EXPECT_EQ(ChCliCharMoveKeys(c, own, &here, direction, direction, 1), 0u);
    EXPECT_TRUE(g_stateKit.moves.empty());
    // A near point on another plane is a leg.
    g_stateKit.path = {{0.5f, 0, 1, 0}};
    EXPECT_EQ(ChCliCharMoveKeys(c, own, &here, direction, direction, 1), 1u);
    EXPECT_EQ(g_stateKit.moves.size(), 1u);
}

TEST_F(ChCliBaseTest, ArrivalStartsTheNextLegAndAStaleOneClearsTheWay)
{
    const float direction[2] = {1, 0};
    g_stateKit.path = {{5, 0, 0, 0}, {9, 0, 0, 0}, {9, 4, 0, 0}};
    ASSERT_EQ(ChCliCharMoveKeys(c, own, &here, direction, direction, 1), 1u);
    const AgPoint at5{5, 0, 0, 0};
    ChCliCharOnArrived(own, own->sequence, &at5, 1000);
    ASSERT_EQ(g_stateKit.moves.size(), 2u);
    EXPECT_EQ(g_stateKit.moves[1].point.x, 9.0f);
    EXPECT_EQ(g_stateKit.moves[1].sequence, g_stateKit.moves[0].sequence + 1);
    EXPECT_EQ(own->way[0].y, 4.0f);
    ChCliCharOnArrived(own, own->sequence - 1, &at5, 1000);
    EXPECT_EQ(g_stateKit.moves.size(), 2u);
    EXPECT_TRUE(std::isinf(own->way[0].x));
}

TEST_F(ChCliBaseTest, SteeringTurnSendsFacingAndRate)
{
    struct Case {
        float degrees;
        bool turns;
        float rate;
    };
    const Case cases[] = {{10, true, 0.16666667f}, {-10, true, 0.16666667f}, {5, false, 0}, {90, true, 1.0f},
                          {180, true, 1.0f}};
    own->objectFlags |= CHCLI_OBJ_STEERING;
    uint32_t now = 1000;
    for (const Case& k : cases) {
        g_stateKit.sent57.clear();
        g_stateKit.rotations.clear();
        own->steer[0] = std::cos(k.degrees * kDeg);
        own->steer[1] = std::sin(k.degrees * kDeg);
        ChCliCharArmSteering(own, now);
        EXPECT_EQ(ChCliCharOnTimer(own, now + 249), now + 250) << "not due yet";
        ChCliCharOnTimer(own, now + 250);
        now += 1000;
        if (!k.turns) {
            EXPECT_TRUE(g_stateKit.sent57.empty()) << k.degrees;
            continue;
        }
        ASSERT_EQ(g_stateKit.sent57.size(), 1u) << k.degrees;
        EXPECT_NEAR(g_stateKit.sent57[0][1], k.rate, 1e-4) << k.degrees;
        EXPECT_NEAR(g_stateKit.sent57[0][0], std::atan2(own->steer[1], own->steer[0]), 1e-5);
        ASSERT_EQ(g_stateKit.rotations.size(), 1u);
        EXPECT_NEAR(g_stateKit.rotations[0].rate, k.rate * 2.0943952f, 1e-4);
    }
    // Moving: the turn waits (steering re-armed), nothing is sent.
    g_stateKit.sent57.clear();
    g_stateKit.velocity[kAgent] = {1, 0};
    ChCliCharArmSteering(own, now);
    EXPECT_EQ(ChCliCharOnTimer(own, now + 250), now + 500);
    EXPECT_TRUE(g_stateKit.sent57.empty());
}

TEST_F(ChCliBaseTest, FollowTimerStops2000MsAfterTheLastVelocity)
{
    own->moveMode = 1;
    g_stateKit.velocity[kAgent] = {0, 2};
    uint32_t now = 5000;
    ChCliCharArmFollow(own, now);
    now = ChCliCharOnTimer(own, now + 100);
    EXPECT_EQ(own->steer[1], 2.0f);
    const uint32_t lastMoving = now - 100;
    g_stateKit.velocity[kAgent] = {0, 0};
    uint32_t last = 0;
    while (now != 0) {
        last = now;
        now = ChCliCharOnTimer(own, now);
    }
    // The last run that re-armed was less than 2000 ms after the velocity.
    EXPECT_GE(last - lastMoving, 2000u);
    EXPECT_LT(last - lastMoving, 2100u);
    EXPECT_EQ(own->timerBits & CHCLI_TIMER_FOLLOW, 0u);
}

} // namespace

namespace {

TEST_F(ChCliBaseTest, KeyboardTurnSendsItsRateOnceWhileStanding)
{
    ChCliCharTurnKeys(own, 0.5f);
    ChCliCharTurnKeys(own, 0.5f);  // unchanged: not sent again
    ASSERT_EQ(g_stateKit.sent57.size(), 1u);
    EXPECT_TRUE(std::isinf(g_stateKit.sent57[0][0]) && g_stateKit.sent57[0][0] > 0);
    EXPECT_EQ(g_stateKit.sent57[0][1], 0.5f);
    ASSERT_EQ(g_stateKit.rotations.size(), 2u);
    EXPECT_NEAR(g_stateKit.rotations[0].rate, 0.5f * 2.0943952f, 1e-5);
    // Stop: the current facing at rate 1.
    g_stateKit.direction[kAgent] = {0, 1};
    ChCliCharTurnKeys(own, 0);
    ASSERT_EQ(g_stateKit.sent57.size(), 2u);
    EXPECT_NEAR(g_stateKit.sent57[1][0], 3.14159265f / 2, 1e-5);
    EXPECT_EQ(g_stateKit.sent57[1][1], 1.0f);
    // Moving: the turn runs but nothing is sent.
    g_stateKit.velocity[kAgent] = {1, 0};
    ChCliCharTurnKeys(own, -1);
    EXPECT_EQ(g_stateKit.sent57.size(), 2u);
    // Unable to act: the request is dropped.
    ChCliCharSetStatusFlags(own, CHCLI_STATUS_CANNOT_ACT, 100);
    EXPECT_EQ(own->turnRequest, 0.0f);
    ChCliCharTurnKeys(own, 1);
    EXPECT_EQ(own->turnRequest, 0.0f);
    EXPECT_EQ(g_stateKit.calls.back(), "AgStopMove(21,0)");
}

TEST_F(ChCliBaseTest, NotificationsForAnotherAgentAreRefusedAndRemovalDeletes)
{
    const uint32_t before = StateProtocolErrorCount(0);
    ChCliNotify notify{CHCLI_NOTIFY_REMOVED, kAgent + 1, 0, {}, 0};
    ChCliCharOnNotify(own, &notify);
    ChCliCharOnNotify(nullptr, &notify);
    EXPECT_EQ(StateProtocolErrorCount(0), before + 2);
    EXPECT_EQ(c->ownChar, own);
    c->steering = {1, 2, 3, 4};
    notify.agent = kAgent;
    ChCliCharOnNotify(own, &notify);
    EXPECT_EQ(c->ownChar, nullptr);
    EXPECT_TRUE(c->chars.empty());
    EXPECT_TRUE(std::isinf(c->steering.x));
}

} // namespace

namespace {

TEST_F(ChCliBaseTest, TimersRunFromTheAgentClockQueue)
{
    own->objectFlags |= CHCLI_OBJ_STEERING;
    g_stateKit.serverTime = 7000;
    g_stateKit.velocity[kAgent] = {0, 1};
    own->moveMode = 1;
    ChCliCharArmFollow(own, g_stateKit.serverTime);
    ChCliCharArmSteering(own, g_stateKit.serverTime);
    EXPECT_EQ(g_stateKit.queued[own], 7100u);  // the earliest of the two
    // The queue fires at each due time; the object queues itself again.
    g_stateKit.serverTime = 7100;
    own->Fire();
    EXPECT_EQ(g_stateKit.queued[own], 7200u);  // follow again (moving), before the 7250 steering
    g_stateKit.velocity[kAgent] = {0, 0};
    g_stateKit.serverTime = 7200;
    own->Fire();
    EXPECT_EQ(g_stateKit.queued[own], 7250u);
    g_stateKit.serverTime = 7250;
    own->Fire();
    // The follow timer took the velocity (straight along +y) as the steering
    // direction: a quarter turn from the facing, at the full rate.
    ASSERT_EQ(g_stateKit.sent57.size(), 1u);
    EXPECT_NEAR(g_stateKit.sent57[0][0], 3.14159265f / 2, 1e-5);
    EXPECT_EQ(g_stateKit.sent57[0][1], 1.0f);
    // Removing the object takes it off the queue.
    ChCliCharDestroy(c, own);
    EXPECT_EQ(g_stateKit.queued.count(own), 0u);
}

} // namespace

namespace {

TEST_F(ChCliBaseTest, ClickMoveStartsTheRouteOrRefusesOneWithoutFarPoints)
{
    const AgPoint goal{0, 10, 0, 0};
    g_stateKit.path = {{0, 0.5f, 0, 0}, {0, 6, 0, 0}, {0, 10, 0, 0}};
    c->steering = {1, 2, 3, 4};
    EXPECT_EQ(ChCliCharMoveToPoint(c, own, &here, &goal, 500), 1u);
    ASSERT_EQ(g_stateKit.moves.size(), 1u);
    EXPECT_EQ(g_stateKit.moves[0].point.y, 6.0f);  // the near first point was dropped
    EXPECT_EQ(g_stateKit.moves[0].factor, 1.0f);
    EXPECT_EQ(g_stateKit.moves[0].mode, 1u);
    EXPECT_EQ(own->way[0].y, 10.0f);
    EXPECT_NEAR(own->steer[1], 1.0f, 1e-6);
    EXPECT_TRUE(std::isinf(c->steering.x));
    EXPECT_EQ(own->timerBits, CHCLI_TIMER_STEER | CHCLI_TIMER_FOLLOW);
    // Only near points: refused, nothing started.
    g_stateKit.path = {{0, 0.5f, 0, 0}};
    EXPECT_EQ(ChCliCharMoveToPoint(c, own, &here, &goal, 600), 0u);
    EXPECT_EQ(g_stateKit.moves.size(), 1u);
    // A point within route distance 1: nothing to search, accepted.
    const AgPoint near{0, 0.5f, 0, 0};
    EXPECT_EQ(ChCliCharMoveToPoint(c, own, &here, &near, 700), 1u);
    EXPECT_EQ(g_stateKit.moves.size(), 1u);
}

TEST_F(ChCliBaseTest, StopReleasesTrackingClearsTheWayAndTellsTheInterface)
{
    const float direction[2] = {1, 0};
    g_stateKit.path = {{5, 0, 0, 0}, {9, 0, 0, 0}};
    ASSERT_EQ(ChCliCharMoveKeys(c, own, &here, direction, direction, 1), 1u);
    ChCliCharStop(own, 900);
    EXPECT_EQ(g_stateKit.calls.back(), "AgTrackRelease(21)");
    EXPECT_TRUE(std::isinf(own->way[0].x));
    EXPECT_EQ(recorder.Ids(), std::vector<uint32_t>{UI_MSG_OWN_STOPPED});
    EXPECT_EQ(own->followDue, 1000u);
}

} // namespace

namespace {

TEST_F(ChCliBaseTest, AgentValuesFollowLockAndStore)
{
    g_stateKit.active[40] = AgPoint{3, 4, 1, 0};
    ChCliCharOnValue2(own, 51, 9);
    EXPECT_EQ(own->value5, 9u);
    ChCliCharOnValue(own, 4, 41, 0, 1000);  // not active: nothing followed, value 5 cleared
    EXPECT_EQ(own->followedTime, 0u);
    EXPECT_EQ(own->value5, 0u);
    ChCliCharOnValue(own, 50, 40, 0, 0);  // time 0 is stored as 1
    EXPECT_EQ(own->followedTime, 1u);
    ChCliCharOnValue(own, 4, 40, 0, 1000);
    EXPECT_EQ(own->followed.y, 4.0f);
    EXPECT_EQ(ChCliCharHasRecentFollow(own, 3499), 1u);
    EXPECT_EQ(ChCliCharHasRecentFollow(own, 3500), 0u);
    // Code 8 locks the movement and cancels a keyboard turn; 0 unlocks and re-arms.
    ChCliCharTurnKeys(own, 1);
    ChCliCharOnValue(own, 8, 0, 1, 2000);
    EXPECT_TRUE(own->objectFlags & CHCLI_OBJ_LOCKED);
    EXPECT_EQ(own->turnRequest, 0.0f);
    const float direction[2] = {1, 0};
    g_stateKit.path = {{5, 0, 0, 0}};
    EXPECT_EQ(ChCliCharMoveKeys(c, own, &here, direction, direction, 1), 1u);
    EXPECT_TRUE(g_stateKit.moves.empty());  // locked: tracking released instead
    EXPECT_EQ(g_stateKit.calls.back(), "AgTrackRelease(21)");
    ChCliCharOnValue(own, 8, 0, 0, 2000);
    EXPECT_FALSE(own->objectFlags & CHCLI_OBJ_LOCKED);
    EXPECT_EQ(own->steerDue, 2250u);
    ChCliCharOnValue(own, 13, 0, 77, 2000);
    EXPECT_EQ(own->value13, 77u);
}

} // namespace
