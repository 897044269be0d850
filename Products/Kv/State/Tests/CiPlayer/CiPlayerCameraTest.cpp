// The cut-scene camera's timelines against values worked out by hand from
// the keyframe rules: the yaw's shorter way (and the explicit directions),
// the eases, the field of view's limits, the scenes' start keyframes and
// clock, and the look-at point's tokens, including a character that moves.
// The game view's camera is the eye (100, 0, -50) looking at the origin:
// distance sqrt(12500), yaw 0, pitch atan2(50, 100) (up is -z).
#include "Products/Kv/State/Tests/CiPlayer/CiPlayerKit.h"

#include <cmath>

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

using CiCameraTest = CiPlayerTest;

// Scene 0 holds two camera keyframes one second apart at distance 100 and
// pitch 0, from yaw `from` to yaw `to` with flags a; the eye at t is
// 100 x (cos yaw(t), sin yaw(t), 0) around the origin.
TEST_F(CiCameraTest, TheYawTurnsTheShorterWayOrTheWayItsFlagsSay)
{
    const struct {
        uint32_t a;
        float from, to;
        float t;
        double yaw;   // degrees, worked out by hand
    } cases[] = {
        // Shorter way through 180: 170 -> 190 (= -170); 20 degrees in one second.
        {0x1, 170, -170, 0.0f, 170}, {0x1, 170, -170, 0.25f, 175}, {0x1, 170, -170, 0.5f, 180},
        {0x1, 170, -170, 1.0f, 190}, {0x1, 170, -170, 2.0f, -170},
        // The other way round: -170 -> -190.
        {0x1, -170, 170, 0.5f, -180},
        // Short and plain.
        {0x1, 10, 60, 0.5f, 35},
        // 0x2 in the flags (mode 0x22, the positive way) agrees with the shorter way here...
        {0x3, 170, -170, 0.5f, 180},
        // ...and takes the long way from 60 down to 10: 60 -> 370.
        {0x3, 60, 10, 0.5f, 215},
        // 0x4 (mode 0x24, the negative way): 170 -> -170 through 0.
        {0x5, 170, -170, 0.5f, 0},
        // Flags 0: no interpolation, the value jumps when its time comes.
        {0x0, 10, 60, 0.5f, 10}, {0x0, 10, 60, 1.0f, 60},
    };
    for (const auto& c : cases) {
        Load({CiCam(0, 0, 100, c.from, 0, 0), CiCam(0, 1, 100, c.to, 0, c.a)});
        CiCliPlayScene(0);
        Frame(c.t);
        const double yaw = c.yaw * kDeg;
        EXPECT_NEAR(eye_.x, 100 * std::cos(yaw), 1e-3) << c.a << " " << c.from << "->" << c.to << " t=" << c.t;
        EXPECT_NEAR(eye_.y, 100 * std::sin(yaw), 1e-3) << c.a << " " << c.from << "->" << c.to << " t=" << c.t;
        EXPECT_NEAR(eye_.z, 0, 1e-3);
        CiCliStop();
    }
}

TEST_F(CiCameraTest, EasesShapeTheWeightOfTheFollowingKeyframe)
{
    // Distance 100 -> 200 at yaw 0 and pitch 0 -> 30 over one second, at t = 0.5.
    const struct {
        uint32_t a;
        double u;   // the eased weight at 0.5
    } cases[] = {
        {0x01, 0.5},                      // linear
        {0x09, 0.125},                    // ease in: 0.5 cubed
        {0x11, 0.79388393093},            // ease out: 0.5 ^ 0.333
        {0x19, 0.79388393093},            // 0x18 is ease out too
        {0x0b, 0.125},                    // the direction bit keeps the ease
    };
    for (const auto& c : cases) {
        Load({CiCam(0, 0, 100, 0, 0, 0), CiCam(0, 1, 200, 0, 30, c.a)});
        CiCliPlayScene(0);
        Frame(0.5f);
        const double d = 100 + 100 * c.u;
        const double pitch = 30 * c.u * kDeg;
        EXPECT_NEAR(eye_.x, d * std::cos(pitch), 2e-3) << c.a;
        EXPECT_NEAR(eye_.y, 0, 2e-3) << c.a;
        EXPECT_NEAR(eye_.z, -d * std::sin(pitch), 2e-3) << c.a;
        CiCliStop();
    }
}

TEST_F(CiCameraTest, TheFieldOfViewIsEasedAndHeldToItsLimits)
{
    const struct {
        float from;
        uint32_t toKind;
        float to;
        uint32_t b;
        float t;
        double shown;
    } cases[] = {
        {0.2f, 25, 0.2f, 0, 0.0f, 1.3089969},     // 0.2 rad is outside the timeline's range
        {2.5f, 25, 2.5f, 0, 0.0f, 1.3089969},     // in the timeline's range, outside the view's
        {1.0f, 25, 1.0f, 0, 0.0f, 1.0},
        {0.6f, 25, 1.6f, 0x01, 0.5f, 1.1},        // linear
        {0.6f, 25, 1.6f, 0x08, 0.5f, 0.725},      // ease in: 0.6 + 0.125
        {0.6f, 25, 1.6f, 0x10, 0.5f, 1.39388393}, // ease out: 0.6 + 0.5 ^ 0.333
        {0.6f, 26, 0.0f, 0x01, 0.5f, 0.95449845}, // to the start field of view: (0.6 + 1.3089969) / 2
        {0.6f, 25, 1.6f, 0x00, 0.5f, 0.6},        // no interpolation
    };
    for (const auto& c : cases) {
        Load({CiCmd(25, 0, 0, CiKitBits(c.from)), CiCmd(c.toKind, 0, 1, CiKitBits(c.to), c.b)});
        CiCliPlayScene(0);
        Frame(c.t);
        EXPECT_NEAR(fov_, c.shown, 1e-5) << c.from << " " << c.b;
        CiCliStop();
    }
}

TEST_F(CiCameraTest, SceneZeroStartsWithoutTheCurrentCameraAndSceneOneResetsTheClock)
{
    // Scene 0: the keyframe at 1 s is not due at 0.5 s, and no keyframe of
    // the current camera comes before it: the eye stays the game view's.
    Load({CiCam(0, 1, 50, 80, 0, 0x1)});
    CiCliPlayScene(0);
    Frame(0.5f);
    EXPECT_NEAR(eye_.x, 100, 1e-3);
    EXPECT_NEAR(eye_.z, -50, 1e-3);
    Frame(0.5f);
    EXPECT_NEAR(eye_.y, 50 * std::sin(80 * kDeg), 1e-3);
    CiCliStop();

    Load({CiCmd(28, 0, 0), CiCam(1, 1, 50, 80, 0, 0x1)});
    CiCliPlayScene(0);
    Frame(3.0f);
    EXPECT_FLOAT_EQ(Player()->clock, 3.0f);
    const uint32_t requests = CiKit().cameraRequests;

    // Scene 1: the clock restarts, the game view's camera is asked again
    // (now the eye (0, -80, -60): distance 100, yaw -90, pitch atan2(60, 80)),
    // and the scene starts from that camera at 0 s towards the keyframe at
    // 1 s (distance 50, yaw 80, pitch 0). At 0.5 s: distance 75, yaw -5,
    // pitch 18.43494882.
    CiKit().viewEye = Vec3{0, -80, -60};
    CiCliPlayScene(1);
    EXPECT_EQ(CiKit().cameraRequests, requests + 1);
    EXPECT_FLOAT_EQ(Player()->clock, 0.0f);
    EXPECT_NE(Player()->flags & CICLI_F_SCENE_ONE, 0u);
    Frame(0.5f);
    EXPECT_NEAR(eye_.x, 70.88049538, 2e-3);
    EXPECT_NEAR(eye_.y, -6.20123981, 2e-3);
    EXPECT_NEAR(eye_.z, -23.71708245, 2e-3);
    EXPECT_FLOAT_EQ(fov_, 1.3089969f);
}

TEST_F(CiCameraTest, ALaterSceneStartsFromWhereTheCameraIs)
{
    // Scene 2 queues the current camera at the current clock (2 s): from
    // the game view's camera at 2 s to distance 50, yaw 90, pitch 0 at 3 s.
    Load({CiCmd(28, 0, 0), CiCmd(28, 1, 0), CiCam(2, 1, 50, 90, 0, 0x1)});
    Frame(2.0f);
    CiCliPlayScene(2);
    Frame(1.0f);
    EXPECT_NEAR(eye_.x, 0, 2e-3);
    EXPECT_NEAR(eye_.y, 50, 2e-3);
    EXPECT_NEAR(eye_.z, 0, 2e-3);
    // An abort ends it at the next query.
    CiCliAbort();
    Frame(0);
    EXPECT_EQ(CiCliIsRunning(), 0u);
}

TEST_F(CiCameraTest, KindTwentyFourReturnsToTheStartCamera)
{
    Load({CiCam(0, 0, 50, 90, 0, 0), CiCmd(24, 0, 1, 0, 0, 0, 0x1)});
    CiCliPlayScene(0);
    Frame(1.0f);
    EXPECT_NEAR(eye_.x, 100, 2e-3);
    EXPECT_NEAR(eye_.y, 0, 2e-3);
    EXPECT_NEAR(eye_.z, -50, 2e-3);
}

TEST_F(CiCameraTest, LookAtTokensResolveOrAreLogged)
{
    CiKit().avatars[1001] = CiKitAvatar{{5, 6, 7}, 40};
    const struct {
        CiCliCommand key;
        Vec3 point;
        const char* log;
    } cases[] = {
        {CiCmd(30, 0, 0, 4), {10, 20, -75}, nullptr},
        {CiCmd(30, 0, 0, 9), {0, 0, 0}, "2:Position token 9 unavailable for resolution"},
        {CiCmd(31, 0, 0, 4, 0, 7), {10, 20, -115}, nullptr},   // lifted by the character's height 40
        {CiCmd(31, 0, 0, 4, 0, 8), {10, 20, -75}, "2:Relative token 8 unavailable for resolution"},
        {CiCmd(31, 0, 0, 9, 0, 7), {0, 0, 0}, "2:Position token 9 unavailable for resolution"},
        {CiCmd(29, 0, 0, 7), {5, 6, -23}, nullptr},            // z lowered by 0.75 x 40
        {CiCmd(33, 0, 0, 7), {5, 6, -23}, nullptr},
        {CiCmd(33, 0, 0, 3), {0, 0, 0}, "2:Character token 3 unavailable for resolution"},
        {CiCmd(32, 0, 0), {0, 0, 0}, nullptr},
    };
    for (const auto& c : cases) {
        CiKit().logs.clear();
        Load({c.key});
        Player()->script.tokens[4] = CiCliToken{4, 10, 20, -75, false};
        CiCliBindCharacter(7, 1001, u"Ann");
        CiCliPlayScene(0);
        Frame(0.1f);
        EXPECT_NEAR(target_.x, c.point.x, 1e-4) << c.key.kind << " " << c.key.p[0];
        EXPECT_NEAR(target_.y, c.point.y, 1e-4) << c.key.kind << " " << c.key.p[0];
        EXPECT_NEAR(target_.z, c.point.z, 1e-4) << c.key.kind << " " << c.key.p[0];
        if (c.log != nullptr)
            EXPECT_TRUE(CiKitLogged(c.log)) << c.log;
        else
            EXPECT_TRUE(CiKit().logs.empty()) << c.key.kind;
        CiCliStop();
    }
}

TEST_F(CiCameraTest, AFollowingLookAtTracksAMovingCharacterEveryFrame)
{
    CiKit().avatars[1001] = CiKitAvatar{{5, 6, 7}, 40};
    // Kind 33 as the current keyframe follows; kind 30 does not.
    Load({CiCmd(33, 0, 0, 7), CiCmd(30, 0, 5, 4)});
    Player()->script.tokens[4] = CiCliToken{4, 10, 20, -75, false};
    CiCliBindCharacter(7, 1001, u"Ann");
    CiCliPlayScene(0);
    Frame(0.1f);
    EXPECT_NEAR(target_.x, 5, 1e-4);
    CiKit().avatars[1001].position = Vec3{15, -6, 17};
    Frame(0.1f);
    EXPECT_NEAR(target_.x, 15, 1e-4);
    EXPECT_NEAR(target_.y, -6, 1e-4);
    EXPECT_NEAR(target_.z, -13, 1e-4);
    // The eye keeps its orbit around the moving point.
    EXPECT_NEAR(eye_.x, 15 + 100, 1e-3);
    EXPECT_NEAR(eye_.z, -13 - 50, 1e-3);
    CiCliStop();

    // Kind 29 as the following keyframe (interpolated, b = 1) is resolved
    // again every frame: from the position token at 0 s to the character
    // at 2 s; the glide flag is on while the point moves.
    CiKit().avatars[1001].position = Vec3{5, 6, 7};
    Load({CiCmd(30, 0, 0, 4), CiCmd(29, 0, 2, 7, 1)});
    Player()->script.tokens[4] = CiCliToken{4, 10, 20, -75, false};
    CiCliBindCharacter(7, 1001, u"Ann");
    CiCliPlayScene(0);
    EXPECT_EQ(Frame(0.5f), CICLI_CAMERA_GLIDE);
    // u = 0.25: (10, 20, -75) + 0.25 x ((5, 6, -23) - (10, 20, -75)).
    EXPECT_NEAR(target_.x, 8.75, 1e-4);
    EXPECT_NEAR(target_.y, 16.5, 1e-4);
    EXPECT_NEAR(target_.z, -62, 1e-4);
    CiKit().avatars[1001].position = Vec3{25, 6, 7};
    Frame(0.5f);
    // u = 0.5 towards (25, 6, -23).
    EXPECT_NEAR(target_.x, 17.5, 1e-4);
    EXPECT_EQ(Frame(1.5f), 0u);   // past the last keyframe: no glide
    EXPECT_NEAR(target_.x, 25, 1e-4);
}

TEST_F(CiCameraTest, AKeyframeAfterTheClockLeavesItsTimelineAlone)
{
    Load({CiCam(0, 2, 50, 90, 0, 0x1), CiCmd(25, 0, 2, CiKitBits(1.0f), 1), CiCmd(30, 0, 2, 4, 1)});
    Player()->script.tokens[4] = CiCliToken{4, 10, 20, -75, false};
    CiCliPlayScene(0);
    Frame(1.0f);
    EXPECT_NEAR(eye_.x, 100, 1e-3);
    EXPECT_NEAR(target_.x, 0, 1e-4);
    EXPECT_FLOAT_EQ(fov_, 1.3089969f);
    Frame(1.0f);
    EXPECT_NEAR(eye_.y - target_.y, 50, 1e-3);
    EXPECT_NEAR(target_.x, 10, 1e-4);
    EXPECT_FLOAT_EQ(fov_, 1.0f);
}

} // namespace
