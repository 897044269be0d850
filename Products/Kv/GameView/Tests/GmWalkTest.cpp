// Walking: the key table with its double taps on the manual clock, the
// directions and resends of held keys, turning speeds, the mouse walk and
// the camera requests walking owns. The character client, the map and the
// avatars are recording fakes (WalkFakes.h, CamFakes.h); the camera is real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Host/HostClock.h"
#include "Products/Kv/GameView/GmWalk.h"
#include "Products/Kv/GameView/Tests/CamTestKit.h"
#include "Products/Kv/GameView/Tests/WalkFakes.h"

namespace {

walkfake::State& F() { return walkfake::S(); }

constexpr uint32_t kOwnPlayer = 3;
constexpr float kPi = 3.14159265f;

Vec3 Normal(const Vec3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

class GmWalkTest : public camtest::CamTest {
protected:
    void SetUp() override
    {
        CamTest::SetUp();
        walkfake::Reset();
        HostClockUseManual(5'000'000);
        AddPlayer({1000, 1000, 0});
        // Each action is bound to one key code of its own.
        for (uint32_t action : {145u, 146u, 162u, 163u, 172u, 173u, 177u, 183u})
            F().keyOf[action] = action - 100;
        GmWalkShutdown();
        GmWalkInit(kOwnPlayer);
        GmWalkSetDoubleTap(1);
        Run(0.1f);   // the camera places its view behind the player
        F().moves.clear();
    }
    void TearDown() override
    {
        GmWalkShutdown();
        HostClockUseSystem();
        CamTest::TearDown();
    }

    void Press(uint32_t action)
    {
        F().keysDown.insert(F().keyOf[action]);
        uint32_t handled = 0;
        GmWalkOnKeyDown(action, &handled);
        EXPECT_EQ(handled, 1u) << action;
    }
    void Release(uint32_t action)
    {
        F().keysDown.erase(F().keyOf[action]);
        uint32_t handled = 0;
        GmWalkOnKeyUp(action, &handled);
    }
    // ms of clock, then one walking step of that length.
    void Step(uint32_t ms)
    {
        walkfake::Advance(ms);
        GmWalkUpdate(static_cast<float>(ms) / 1000.0f);
    }
    Vec2 ViewXY()
    {
        Vec3 v{};
        GmCamGetViewDirection(&v, 0);
        const float l = std::hypot(v.x, v.y);
        return {v.x / l, v.y / l};
    }
    // Heading used directly: the camera does not set it when a move starts.
    void HeadingOnly(Vec2 heading)
    {
        GmCamSetCameraOnly(1);
        camfake::W().heading = heading;
    }
};

TEST_F(GmWalkTest, DoubleForwardStartsAutorunOnlyWithinTheTapTime)
{
    struct Case {
        const char* name;
        uint32_t doubleTap;
        uint32_t gapMs;
        bool autorun;
    };
    const Case cases[] = {{"second press after 100 ms", 1, 100, true},
                          {"second press after 250 ms", 1, 250, false},
                          {"double-tap off", 0, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmWalkReset();
        GmWalkSetDoubleTap(c.doubleTap);
        Step(16);
        F().moves.clear();
        F().syncs = 0;
        Press(173);
        Release(173);
        walkfake::Advance(c.gapMs);
        Press(173);
        Release(173);
        Step(16);
        // With autorun the player runs forward with no key held; else stands.
        ASSERT_EQ(F().moves.empty(), !c.autorun);
        if (c.autorun) {
            EXPECT_EQ(F().moves.back().forward, 1);
            EXPECT_TRUE(F().moves.back().send);
            // A third press sets forward and stops autorun: releasing it stops.
            Press(173);
            Step(16);
            Release(173);
            Step(16);
        }
        EXPECT_EQ(F().syncs, c.autorun ? 1u : 0u);
        walkfake::Advance(1000);
    }
}

TEST_F(GmWalkTest, DoubleBackwardTurnsAroundAgainstTheView)
{
    const Vec2 view = ViewXY();
    Press(172);
    Release(172);
    walkfake::Advance(120);
    Press(172);
    Release(172);
    Step(16);
    ASSERT_EQ(F().moves.size(), 1u);
    const walkfake::Move& m = F().moves[0];
    EXPECT_NEAR(m.direction.x, -view.x, 1e-5f);
    EXPECT_NEAR(m.direction.y, -view.y, 1e-5f);
    EXPECT_EQ(m.distance, 2.0f);
    EXPECT_EQ(m.forward, 1);
    EXPECT_EQ(m.strafe, 0);
    EXPECT_TRUE(m.send);
    EXPECT_NEAR(camfake::W().heading.x, -view.x, 1e-5f);
    EXPECT_NEAR(camfake::W().heading.y, -view.y, 1e-5f);
    EXPECT_EQ(walkfake::ArmedTimers(), 0u);   // the second press disarmed the tap

    // Camera request 3 stays for 500 ms after the turn-around, then clears.
    EXPECT_EQ(GmCamGetRequest(3), 1u);
    Step(400);
    EXPECT_EQ(GmCamGetRequest(3), 1u);
    Step(120);
    EXPECT_EQ(GmCamGetRequest(3), 0u);
    EXPECT_EQ(F().moves.size(), 1u);

    // No turn-around while a mouse flag is set.
    GmWalkSetButtons(GMWALK_MOUSE_BUTTON1, 1);
    Press(177);
    Step(16);
    EXPECT_EQ(F().moves.size(), 1u);
    EXPECT_EQ(GmCamGetRequest(3), 0u);
}

TEST_F(GmWalkTest, StrafeReleaseKeepsTheOtherHeldStrafe)
{
    HeadingOnly({0, 1});
    Press(145);
    Press(146);   // 146 takes over
    Step(16);
    ASSERT_FALSE(F().moves.empty());
    EXPECT_EQ(F().moves.back().strafe, 1);
    Release(146);   // 145 is still down
    Step(16);
    EXPECT_EQ(F().moves.back().strafe, -1);
    EXPECT_NEAR(F().moves.back().direction.x, -1, 1e-6f);
    Release(145);
    Step(16);
    EXPECT_EQ(F().syncs, 1u);
}

TEST_F(GmWalkTest, WithButtonTwoTheTurnKeysStrafeUnlessCameraOnly)
{
    camfake::W().heading = {0, 1};
    GmWalkSetButtons(GMWALK_MOUSE_BUTTON2, 1);
    Press(162);
    Step(16);
    ASSERT_EQ(F().moves.size(), 1u);
    EXPECT_EQ(F().moves[0].forward, 0);
    EXPECT_EQ(F().moves[0].strafe, -1);
    EXPECT_TRUE(F().turnRates.empty());
    Release(162);
    Step(16);

    // Camera-only: the key turns the player in place at full speed, no move.
    GmCamSetCameraOnly(1);
    camfake::W().heading = {1, 0};
    F().moves.clear();
    Press(162);
    Step(100);
    EXPECT_TRUE(F().moves.empty());
    EXPECT_NEAR(std::atan2(camfake::W().heading.y, camfake::W().heading.x), 0.1f * 2.0943952f, 1e-5f);
}

TEST_F(GmWalkTest, DirectionsOfForwardBackwardAndStrafe)
{
    // Heading (0, 1): F = (0, 1), the strafe axis S = (1, 0).
    const float r5 = 1 / std::sqrt(5.0f);
    const float r2 = 1 / std::sqrt(2.0f);
    struct Case {
        std::vector<uint32_t> keys;
        Vec2 direction;
        int32_t forward;
        int32_t strafe;
    };
    const Case cases[] = {
        {{173, 146}, {r5, 2 * r5}, 1, 1},   {{173, 145}, {-r5, 2 * r5}, 1, -1},
        {{172, 146}, {r2, -r2}, -1, 1},     {{172, 145}, {-r2, -r2}, -1, -1},
        {{173}, {0, 1}, 1, 0},              {{172}, {0, -1}, -1, 0},
        {{146}, {1, 0}, 0, 1},              {{145}, {-1, 0}, 0, -1},
    };
    HeadingOnly({0, 1});
    GmWalkSetDoubleTap(0);
    for (const Case& c : cases) {
        F().moves.clear();
        for (uint32_t key : c.keys)
            Press(key);
        Step(16);
        ASSERT_EQ(F().moves.size(), 1u) << c.keys[0];
        const walkfake::Move& m = F().moves[0];
        EXPECT_NEAR(m.direction.x, c.direction.x, 1e-6f) << c.keys[0];
        EXPECT_NEAR(m.direction.y, c.direction.y, 1e-6f) << c.keys[0];
        EXPECT_EQ(m.forward, c.forward);
        EXPECT_EQ(m.strafe, c.strafe);
        EXPECT_EQ(m.distance, 768.0f);
        EXPECT_TRUE(m.send);
        const GmWalkPoint last = GmWalkGetLastTarget();
        EXPECT_NEAR(last.x, 1000 + 768 * c.direction.x, 1e-2f);
        EXPECT_NEAR(last.y, 1000 + 768 * c.direction.y, 1e-2f);
        EXPECT_EQ(last.plane, 0xFFFFFFFFu);
        for (uint32_t key : c.keys)
            Release(key);
        Step(16);
    }
}

TEST_F(GmWalkTest, ResendRuleAtItsBoundaries)
{
    struct Case {
        uint32_t elapsed;
        float e2;
        uint32_t resend;
    };
    const Case cases[] = {{0, 4.0f, 0},      {249, 4.0f, 0},     {250, 0.2681f, 1}, {250, 0.2679f, 0},
                          {499, 0.2681f, 1}, {499, 0.1f, 0},     {500, 0.00031f, 1}, {500, 0.00029f, 0},
                          {60000, 0.0f, 0},  {60000, 0.0003f, 1}};
    for (const Case& c : cases) {
        // The difference split over both axes: its squared length is e2.
        const float part = std::sqrt(c.e2 / 2);
        EXPECT_EQ(GmWalkShouldResend(c.elapsed, part, -part), c.resend) << c.elapsed << " " << c.e2;
    }
}

TEST_F(GmWalkTest, HeldKeyResendsNearTheTargetOrWhenTheDirectionDrifts)
{
    HeadingOnly({1, 0});
    Press(173);
    Step(16);
    ASSERT_EQ(F().moves.size(), 1u);   // target (1768, 1000)
    Step(100);
    Step(100);
    EXPECT_EQ(F().moves.size(), 1u);   // same direction, far target

    // The direction drifts by |e|^2 = 0.001: 300 ms after the send the local
    // prediction follows without a message; from 500 ms a move is sent.
    const float a = std::asin(std::sqrt(0.001f) / 2) * 2;   // a chord of length sqrt(0.001)
    camfake::W().heading = {std::cos(a), std::sin(a)};
    Step(100);
    ASSERT_EQ(F().moves.size(), 2u);
    EXPECT_FALSE(F().moves[1].send);
    EXPECT_NEAR(F().moves[1].direction.y, std::sin(a), 1e-6f);
    Step(300);
    ASSERT_EQ(F().moves.size(), 3u);
    EXPECT_TRUE(F().moves[2].send);

    // Same direction again, far target: nothing for a second.
    for (int i = 0; i < 10; ++i)
        Step(100);
    EXPECT_EQ(F().moves.size(), 3u);

    // The player nears the target (closer than 256): sent again at once.
    const GmWalkPoint last = GmWalkGetLastTarget();
    camfake::W().agents[camtest::kPlayer].position = {last.x - 200 * std::cos(a), last.y - 200 * std::sin(a), 0};
    Step(16);
    ASSERT_EQ(F().moves.size(), 4u);
    EXPECT_TRUE(F().moves[3].send);
}

TEST_F(GmWalkTest, TurningWhileMovingSpeedsUpAndTurningInPlaceRunsFull)
{
    // dt 1/16 s: the turn time passes 0.5, 0.75 and 1.0 s exactly.
    constexpr uint32_t kMs = 62;
    const float dt = 0.0625f;
    HeadingOnly({1, 0});
    Press(173);
    Press(162);
    std::vector<float> scale;
    for (int i = 0; i < 20; ++i) {
        const Vec2 before = camfake::W().heading;
        walkfake::Advance(kMs);
        GmWalkUpdate(dt);
        const Vec2 after = camfake::W().heading;
        scale.push_back((std::atan2(after.y, after.x) - std::atan2(before.y, before.x)) / (dt * 2.0943952f));
        if (i == 0) {
            EXPECT_EQ(GmCamGetState()->turnKeyTimer, 0.0f);   // the first turn marks the camera
        }
    }
    for (int i = 0; i < 20; ++i) {
        const float expected = i < 8 ? 0.425f : i < 12 ? 0.565f : i < 16 ? 0.752f : 1.0f;
        EXPECT_NEAR(scale[i], expected, 1e-3f) << "step " << i;
    }
    // The rate given to the character follows each change of speed.
    EXPECT_EQ(F().turnRates, (std::vector<float>{0.425f, 0.565f, 0.752f, 1.0f}));
    EXPECT_EQ(GmCamGetRequest(3), 1u);

    // Turning in place runs at full speed from the start.
    Release(173);
    Release(162);
    Step(16);
    EXPECT_EQ(GmCamGetRequest(3), 0u);
    const float before = std::atan2(camfake::W().heading.y, camfake::W().heading.x);
    Press(163);
    walkfake::Advance(kMs);
    GmWalkUpdate(dt);
    const float after = std::atan2(camfake::W().heading.y, camfake::W().heading.x);
    float turned = after - before;
    if (turned > kPi)
        turned -= 2 * kPi;
    EXPECT_NEAR(turned, -dt * 2.0943952f, 1e-5f);
    EXPECT_EQ(GmCamGetRequest(3), 1u);

    // While the avatar still moves, keys alone do not turn it.
    Release(163);
    Step(16);
    F().motion = {1, 0};
    const Vec2 held = camfake::W().heading;
    Press(163);
    Step(16);
    EXPECT_EQ(camfake::W().heading.x, held.x);
    EXPECT_EQ(camfake::W().heading.y, held.y);
}

// The click's ray is the camera's: it starts at the camera's eye and runs
// through the clicked point of the view the world is drawn with. The centre
// looks at the camera's target; the view's corners lie half the (diagonal)
// field of view off its axis; the top of the view is above the axis (-z)
// and the right edge to the right of it; the ray reaches the far plane.
TEST_F(GmWalkTest, ClickRayStartsAtTheCameraEyeThroughTheClickedPoint)
{
    Vec3 eye{};
    Vec3 target{};
    float fov = 0;
    GmCamGetView(&eye, &target, &fov);
    ASSERT_GT(fov, 0.1f);
    const Vec3 axis = Normal(Vec3{target.x - eye.x, target.y - eye.y, target.z - eye.z});
    // Right of the view: horizontal, perpendicular to the axis, clockwise
    // from it seen from above (z grows downward).
    const Vec3 right = Normal(Vec3{axis.y, -axis.x, 0});
    struct Case {
        const char* name;
        float x, y, width, height;
        float angle;   // expected angle between the ray and the axis
    };
    const float half = fov / 2;
    const float t43 = std::tan(half) / std::sqrt(1 + (4.f / 3) * (4.f / 3));
    const Case cases[] = {
        {"centre", 0, 0, 800, 600, 0},
        {"top right corner", 1, 1, 800, 600, half},
        {"bottom left corner", -1, -1, 800, 600, half},
        {"corner of a tall view", 1, -1, 300, 600, half},
        {"right edge", 1, 0, 800, 600, std::atan(t43 * 4 / 3)},
        {"top edge", 0, 1, 800, 600, std::atan(t43)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F().rays.clear();
        F().viewSize[0] = c.width;
        F().viewSize[1] = c.height;
        GmWalkClick(c.x, c.y);
        GmWalkRelease();
        ASSERT_EQ(F().rays.size(), 1u);
        const auto& [start, segment] = F().rays[0];
        EXPECT_NEAR(start.x, eye.x, 1e-3f);
        EXPECT_NEAR(start.y, eye.y, 1e-3f);
        EXPECT_NEAR(start.z, eye.z, 1e-3f);
        const Vec3 d = Normal(segment);
        const float along = d.x * axis.x + d.y * axis.y + d.z * axis.z;
        EXPECT_NEAR(std::acos(std::min(1.0f, along)), c.angle, 2e-3f);
        // The far plane lies 50000 along the axis.
        EXPECT_NEAR(segment.x * axis.x + segment.y * axis.y + segment.z * axis.z, 50000, 1);
        const float side = d.x * right.x + d.y * right.y;
        const float up = -(d.z - along * axis.z);   // the part above the axis
        if (c.x != 0)
            EXPECT_EQ(side > 0, c.x > 0);
        else
            EXPECT_NEAR(side, 0, 1e-4f);
        if (c.y != 0)
            EXPECT_EQ(up > 0, c.y > 0);
        else
            EXPECT_NEAR(up, 0, 1e-4f);
    }
    // Without a laid-out view there is no ground point.
    F().rays.clear();
    F().viewSize[0] = 0;
    GmWalkClick(0, 0);
    GmWalkRelease();
    EXPECT_TRUE(F().rays.empty());
}

TEST_F(GmWalkTest, ClickWalksToTheGroundPointOnce)
{
    F().hit = {1500, 1200, 0};
    F().hitPlane = 4;
    GmWalkClick(0.1f, -0.2f);
    ASSERT_EQ(F().rays.size(), 1u);
    ASSERT_EQ(F().walks.size(), 1u);
    EXPECT_EQ(F().walks[0].x, 1500.0f);
    EXPECT_EQ(F().walks[0].y, 1200.0f);
    EXPECT_EQ(F().walks[0].plane, 4u);
    ASSERT_EQ(F().destinations.size(), 1u);
    EXPECT_EQ(F().destinations[0].plane, 4u);
    GmWalkRelease();

    GmWalkClick(0.1f, -0.2f);   // the same point: nothing is sent
    EXPECT_EQ(F().walks.size(), 1u);
    GmWalkRelease();

    F().rayHits = false;   // a ray into nothing
    GmWalkClick(0.5f, 0.5f);
    EXPECT_EQ(F().walks.size(), 1u);
    EXPECT_EQ(F().destinations.size(), 2u);
    GmWalkRelease();

    // Without a player number, or without the player's avatar, nothing.
    F().rayHits = true;
    F().hit = {900, 900, 0};
    GmWalkInit(0);
    GmWalkClick(0.1f, 0.1f);
    GmWalkInit(kOwnPlayer);
    camfake::W().agents.clear();
    GmWalkClick(0.1f, 0.1f);
    EXPECT_EQ(F().walks.size(), 1u);
    EXPECT_EQ(F().rays.size(), 3u);
}

TEST_F(GmWalkTest, HeldButtonSteersAfter750MsThenEvery250)
{
    F().hit = {1000, 2000, 0};   // straight along +y from the player
    GmWalkClick(0, 0);
    ASSERT_EQ(F().walks.size(), 1u);
    Step(700);
    EXPECT_TRUE(F().moves.empty());
    EXPECT_EQ(GmCamGetRequest(5), 0u);
    Step(60);   // 760 ms
    ASSERT_EQ(F().moves.size(), 1u);
    EXPECT_NEAR(F().moves[0].direction.y, 1, 1e-6f);
    EXPECT_EQ(F().moves[0].forward, 1);
    EXPECT_EQ(F().moves[0].distance, 768.0f);
    EXPECT_EQ(GmCamGetRequest(5), 1u);
    EXPECT_EQ(GmWalkIsSteering(), 1u);
    F().hit = {2000, 1000, 0};   // the cursor's ground point moves to +x
    Step(200);
    EXPECT_EQ(F().moves.size(), 1u);
    Step(60);
    ASSERT_EQ(F().moves.size(), 2u);
    EXPECT_NEAR(F().moves[1].direction.x, 1, 1e-6f);

    // Release: request 5 cleared, the player stops with its position re-sent.
    GmWalkRelease();
    EXPECT_EQ(GmCamGetRequest(5), 0u);
    EXPECT_EQ(F().syncs, 1u);
    EXPECT_FALSE(std::isfinite(GmWalkGetLastTarget().x));

    // Both buttons: the player runs forward by the key rule.
    HeadingOnly({0, -1});
    F().moves.clear();
    GmWalkBothButtons();
    GmWalkSetButtons(GMWALK_MOUSE_BUTTON2, 1);
    Step(16);
    ASSERT_EQ(F().moves.size(), 1u);
    EXPECT_EQ(F().moves[0].forward, 1);
    EXPECT_NEAR(F().moves[0].direction.y, -1, 1e-6f);
}

TEST_F(GmWalkTest, DirectMovesAndResetClearTheCameraRequests)
{
    F().hit = {1234, 567, 0};
    F().hitPlane = 2;
    GmWalkScreenPointDirect(0.3f, 0.3f);
    F().missionPoints[4] = {10, 20, 1};
    GmWalkToMissionPoint(4);
    GmWalkToMissionPoint(5);   // none: logged, nothing sent
    ASSERT_EQ(F().moveTos.size(), 2u);
    EXPECT_EQ(F().moveTos[0].x, 1234.0f);
    EXPECT_EQ(F().moveTos[0].plane, 2u);
    EXPECT_EQ(F().moveTos[1].y, 20.0f);
    EXPECT_EQ(F().moveTos[1].plane, 0u) << "a mission point lies on the terrain's plane";

    const GmWalkPoint point{50, 60, 1, 0};
    GmWalkToPointNow(&point);
    GmWalkToPointNow(&point);
    EXPECT_EQ(F().walks.size(), 1u);

    Press(173);
    Step(16);
    EXPECT_EQ(GmCamGetRequest(3), 1u);
    GmWalkReset();
    EXPECT_EQ(GmCamGetRequest(3), 0u);
    EXPECT_EQ(walkfake::ArmedTimers(), 0u);
}

TEST_F(GmWalkTest, RegistersTheEightActionsInOrder)
{
    camfake::W().keysRegistered.clear();
    GmWalkRegisterKeys(42);
    EXPECT_EQ(camfake::W().keysRegistered, (std::vector<uint32_t>{145, 146, 162, 163, 172, 177, 173, 183}));
    uint32_t handled = 1;
    GmWalkOnKeyDown(200, &handled);
    EXPECT_EQ(handled, 0u);
}

} // namespace
