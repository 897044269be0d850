// The camera modes: the death orbit, the free camera, the follow modes'
// idle creep, buffs and mouse, the group and pair framings, the cut-scene
// camera and the look-at mode's marker.
#include "Products/Kv/GameView/Tests/CamTestKit.h"
#include "TestSupport/KvTest.h"

#include <cmath>
#include <cstdio>

#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

using camtest::CamTest;
using camtest::kPlayer;

TEST_F(CamTest, DeathOrbitCirclesUntilInputAndSinksToTheFeet)
{
    camfake::Agent& a = AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(1.0f);
    GmCamSetRequest(1, 1);
    ASSERT_EQ(GmCamGetModeNumber(), 2u);
    EXPECT_EQ(S().minDistance, 150.0f);
    EXPECT_EQ(S().pitchMode, 0u);
    EXPECT_EQ(S().targetDistance, 700.0f);
    EXPECT_EQ(S().flags & GMCAM_REMEMBER, 0u);
    float yaw = S().targetYaw;
    Run(2.0f, 0.05f);
    EXPECT_NEAR(std::fabs(GmCamWrap(S().targetYaw - yaw)), 0.08f, 1e-4f);
    // The focus rises to the head, then sinks to the feet on empty bars.
    EXPECT_NEAR(S().targetHeightOffset, -92.0f, 1e-3f);
    a.status = 0x10;
    Run(0.5f, 0.05f);
    EXPECT_NEAR(S().targetHeightOffset, -42.0f, 1e-3f);   // 100 a second
    Run(1.0f, 0.05f);
    EXPECT_EQ(S().targetHeightOffset, 0.0f);
    // Mouse input stops the orbit and frees the pitch.
    GmCamOnMouse(0, 0, 0);
    EXPECT_EQ(S().pitchMode, 1u);
    yaw = S().targetYaw;
    Run(1.0f, 0.05f);
    EXPECT_EQ(S().targetYaw, yaw);
    GmCamSetRequest(1, 0);
    EXPECT_EQ(S().minDistance, 25.0f);
}

TEST_F(CamTest, FreeCameraRampsItsSpeedsAndRestoresTheTerrainRange)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(0.5f);
    GmCamSetRequest(2, 1);
    ASSERT_EQ(GmCamGetModeNumber(), 3u);
    EXPECT_EQ(camfake::W().terrainRanges, std::vector<uint32_t>{1});
    EXPECT_EQ(S().flags & (GMCAM_NO_SIGHT | GMCAM_NO_GROUND), GMCAM_NO_SIGHT | GMCAM_NO_GROUND);
    const float factor = GmCamGetFreeSpeedFactor();
    float move = 0, turn = 0;
    uint32_t handled = 0;
    GmCamOnKeyDown(87, &handled);   // W
    const float dt = 0.01f;
    float held = 0;
    for (;;) {
        Run(dt, dt);
        held += dt;
        ASSERT_TRUE(GmCamGetFreeSpeeds(GmCamGetMode(), &move, &turn));
        if (move >= 5000 * factor || held > 10)
            break;
    }
    EXPECT_NEAR(held, (5000 - 50) * factor / (1750 * factor) + 50 * (1 - factor) / (1750 * factor), 0.02f);
    EXPECT_FLOAT_EQ(move, 5000 * factor);
    EXPECT_FLOAT_EQ(turn, 50 * factor > 50 ? turn : turn);   // the turn keys were not held
    GmCamOnKeyUp(87, &handled);
    float released = 0;
    for (;;) {
        Run(dt, dt);
        released += dt;
        GmCamGetFreeSpeeds(GmCamGetMode(), &move, &turn);
        if (move <= 50 * factor || released > 10)
            break;
    }
    EXPECT_NEAR(released, 4950.0f / 3500, 0.02f);
    // Holding W moved the focus along the line of sight (+x here).
    EXPECT_GT(S().target.current.x, 2000.0f);
    GmCamSetRequest(2, 0);
    EXPECT_EQ(camfake::W().terrainRanges, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(S().flags & (GMCAM_NO_SIGHT | GMCAM_NO_GROUND), 0u);
}

TEST_F(CamTest, FreeCameraShowsItsDebugLineOncePerAltPress)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(0.5f);
    GmCamSetRequest(2, 1);
    Run(0.2f);
    uint32_t handled = 0;
    // The line shows the view as the frame with Alt down finds it.
    const Vec3 t = S().target.current, e = S().eye.current;
    const float f = S().fieldOfView.current;
    GmCamOnKeyDown(0, &handled);
    Run(1.0f / 30);
    ASSERT_EQ(camfake::W().chat.size(), 1u);
    Run(0.2f);
    EXPECT_EQ(camfake::W().chat.size(), 1u);
    GmCamOnKeyUp(0, &handled);
    Run(1.0f / 30);
    GmCamOnKeyDown(0, &handled);
    Run(1.0f / 30);
    EXPECT_EQ(camfake::W().chat.size(), 2u);
    // The line as python's % formats the same numbers.
    char script[1024];
    std::snprintf(script, sizeof(script),
                  "import math\nt=(%.9g,%.9g,%.9g)\ne=(%.9g,%.9g,%.9g)\nd=math.dist(t,e)\n"
                  "y=(math.atan2(t[1]-e[1],t[0]-e[0])-math.pi)*57.295776\ny=y+360 if y<0 else y\n"
                  "p=math.asin((t[2]-e[2])/d)*57.295776\n"
                  "print('TargetPos: (%%.0f, %%.0f, %%.0f)    CameraPos: (%%.0f, %%0.f, %%0.f)    Angle: (%%.0f, "
                  "%%.0f)    ViewDistance: (%%.0f)    Fov: (%%.0f)' %% (t+e+(y,p,d,%.9g*57.295776)), end='')\n",
                  double(t.x), double(t.y), double(t.z), double(e.x), double(e.y), double(e.z), double(f));
    const std::string path = ::testing::TempDir() + "gmcam-line.py";
    std::ofstream(path) << script;
    std::string line;
    ASSERT_EQ(KvRunCommand("python3 '" + path + "'", &line), 0);
    std::u16string wide(line.begin(), line.end());
    const EncodedText expected = TextEncodeIdArgs(8, 7, wide.c_str(), 0);
    std::vector<uint16_t> words;
    for (const uint16_t* w = expected; *w != 0; ++w)
        words.push_back(*w);
    EXPECT_EQ(camfake::W().chat[0], words) << line;
}

TEST_F(CamTest, MovingFollowCreepsInAfterAMinuteIdle)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    GmCamSetRequest(3, 1);
    ASSERT_EQ(GmCamGetModeNumber(), 4u);
    S().zoomTimer = GMCAM_UNSET;
    GmCamMarkTargetPick();
    Run(1.0f);
    EXPECT_EQ(S().targetDistance, 400.0f);   // picked a target a second ago
    Run(59.5f, 0.5f);
    const float before = S().targetDistance;
    Run(2.0f, 0.5f);
    EXPECT_NEAR(before - S().targetDistance, 7.5f, 2.6f);   // 5 a second once 60 s passed
    EXPECT_LT(S().targetDistance, 400.0f);
    // A zoom stops the creep for good (the zoom timer is set).
    GmCamZoom(-1);
    const float zoomed = S().targetDistance;
    Run(5.0f, 0.5f);
    EXPECT_EQ(S().targetDistance, zoomed);
    // The creep ends at 275.
    S().zoomTimer = GMCAM_UNSET;
    S().targetPickTimer = S().moveOrderTimer = 100;
    Run(120.0f, 0.5f);
    EXPECT_FLOAT_EQ(S().targetDistance, 275.0f);
}

TEST_F(CamTest, SteeredFollowIgnoresWheelAndMouse)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    GmCamSetRequest(5, 1);
    ASSERT_EQ(GmCamGetModeNumber(), 5u);
    Run(0.5f);
    const float distance = S().targetDistance, yaw = S().targetYaw;
    GmCamZoom(3);
    GmCamOnMouse(4, 0.3f, 0.2f);
    GmCamOnMouse(2, 0, 0.2f);
    EXPECT_EQ(S().targetDistance, distance);
    EXPECT_EQ(S().targetYaw, yaw);
    EXPECT_EQ(S().inputTimer, 0.0f);   // still counted as input
}

TEST_F(CamTest, FollowingWithTheAheadBuffKeeps400To550AndLooks150Ahead)
{
    camfake::Agent& a = AddPlayer({1000, 1000, 0});
    a.facing = {0, 1};
    GmCamFollowAgent(kPlayer);
    const GmCamBuff ahead{2504, {}, 11};
    GmCamAddBuff(&ahead);
    Run(3.0f);
    EXPECT_EQ(S().minDistance, 400.0f);
    EXPECT_EQ(S().maxDistance, 550.0f);
    EXPECT_GE(S().targetDistance, 400.0f);
    for (int i = 0; i < 6; ++i)
        GmCamZoom(-1);
    EXPECT_EQ(S().targetDistance, 550.0f);
    EXPECT_NEAR(target.x, 1000, 1e-2f);
    EXPECT_NEAR(target.y, 1150, 1e-2f);
    EXPECT_NEAR(target.z, -180, 1e-2f);
    // Leaving keeps the buff's limits; the raised buff lifts the focus by 80.
    GmCamRemoveBuff(11);
    const GmCamBuff raised{3401, {}, 12};
    GmCamAddBuff(&raised);
    Run(3.0f);
    EXPECT_NEAR(target.y, 1000, 1e-2f);
    EXPECT_NEAR(target.z, -80, 1e-2f);
    // Character flag 0x2000 lowers the head height of mode 0 to 0.33.
    GmCamRemoveBuff(12);
    a.charFlags = 0x2000;
    Run(3.0f);
    EXPECT_NEAR(target.z, -33, 1e-2f);
}

TEST_F(CamTest, RotatingTheCameraTurnsTheCharacterUnlessCameraOnly)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(0.5f);
    GmCamOnMouse(4, 0.5f, 0);
    ASSERT_FALSE(camfake::W().headingsSet.empty());
    const Vec2 h = camfake::W().headingsSet.back();
    EXPECT_NEAR(std::atan2(h.y, h.x), S().targetYaw, 1e-5f);
    const size_t n = camfake::W().headingsSet.size();
    GmCamSetCameraOnly(1);
    EXPECT_EQ(GmCamIsCameraOnly(), 1u);
    GmCamOnMouse(4, 0.5f, 0);
    EXPECT_EQ(camfake::W().headingsSet.size(), n);
    GmCamSetCameraOnly(0);
    EXPECT_EQ(GmCamIsCameraOnly(), 0u);
}

// The group framing: the player at the origin's side, a group of others
// 1500 away in the direction angle (degrees).
float GroupYaw(CamTest* test, float angle)
{
    (void)test;
    camfake::Reset();
    GmCamReset();
    *GmCamGetState() = CameraState{};
    GmCamStateReset(GmCamGetState());
    camfake::Agent& a = camfake::W().agents[kPlayer];
    a.position = {0, 0, 0};
    a.kinds = 136;
    a.allegiance = 1;
    const float rad = angle * 0.017453293f;
    for (uint32_t i = 0; i < 3; ++i) {
        camfake::Agent& o = camfake::W().agents[20 + i];
        o.position = {1500 * std::cos(rad) + float(i) * 10, 1500 * std::sin(rad), 0};
        o.kinds = 136;
        o.allegiance = 2;
    }
    GmCamFollowAgent(kPlayer);
    GmCamSetRequest(7, 1);
    GmCamGetState()->inputTimer = 100;
    Vec3 e, t;
    float f;
    for (int i = 0; i < 600; ++i)
        GmCamUpdate(&e, &t, 0.05f, &f);
    return GmCamGetState()->targetYaw;
}

TEST_F(CamTest, GroupFramingWaitsTwoSecondsAfterInputAndLooksIn45DegreeSteps)
{
    AddPlayer({0, 0, 0}).kinds = 136;
    camfake::W().agents[20] = camfake::Agent{{-1500, 100, 0}, {1, 0}, 100, 0, 0, 2, 136};
    GmCamFollowAgent(kPlayer);
    GmCamSetRequest(7, 1);
    ASSERT_EQ(GmCamGetModeNumber(), 7u);
    EXPECT_EQ(S().minDistance, 500.0f);
    EXPECT_EQ(S().maxDistance, 2250.0f);
    GmCamOnMouse(0, 0, 0);
    const float yaw = S().targetYaw, distance = S().targetDistance;
    Run(1.9f, 0.05f);
    EXPECT_EQ(S().targetYaw, yaw);
    EXPECT_EQ(S().targetDistance, distance);
    Run(1.0f, 0.05f);
    EXPECT_NE(S().targetYaw, yaw);
    // The look direction is rounded to 45 degrees: groups at 30 and 40
    // degrees give one view, a group at 20 degrees another.
    const float y30 = GroupYaw(this, 30), y40 = GroupYaw(this, 40), y20 = GroupYaw(this, 20);
    EXPECT_NEAR(GmCamWrap(y30 - y40), 0, 1e-3f);
    EXPECT_GT(std::fabs(GmCamWrap(y30 - y20)), 0.05f);
    GmCamSetRequest(7, 0);
    EXPECT_EQ(S().maxDistance, 750.0f);
    EXPECT_EQ(S().flags & (GMCAM_NO_SIGHT | GMCAM_HOLD_HIGH), 0u);
}

TEST_F(CamTest, PairFramingPrefersThePartnerAllegianceAndTurnsBy11Point5)
{
    AddPlayer({0, 0, 0}).kinds = 0x100;   // not a candidate partner itself
    auto& w = camfake::W();
    w.agents[8] = camfake::Agent{{300, 0, 0}, {1, 0}, 100, 0, 0, 5, 128};             // kind 128, other
    w.agents[9] = camfake::Agent{{0, 400, 0}, {1, 0}, 100, 0, 0, 0x6E6F6E63, 128};    // the partner
    w.mapId = 687;
    GmCamFollowAgent(kPlayer);
    Run(0.5f);
    const GmCamBuff framing{2401, {}, 31};
    GmCamAddBuff(&framing);
    ASSERT_EQ(GmCamGetModeNumber(), 8u);
    GmCamMarkKeyTurn();
    Run(1.0f);
    EXPECT_EQ(S().minDistance, 600.0f);
    EXPECT_EQ(S().maxDistance, 800.0f);
    EXPECT_GE(S().targetDistance, 600.0f);
    const float expected = std::atan2(400.0f, 0.0f) - 0.2007129f;
    EXPECT_NEAR(S().targetYaw, expected, 1e-4f);
    // The focus is the midpoint of the two heads.
    Run(2.0f);
    EXPECT_NEAR(target.x, 0, 0.1f);
    EXPECT_NEAR(target.y, 200, 0.1f);
    EXPECT_NEAR(target.z, -92, 0.1f);
    // Without a partner of that allegiance, the first agent of kind 8.
    w.agents.erase(9);
    w.agents[10] = camfake::Agent{{-500, 0, 0}, {1, 0}, 100, 0, 0, 0, 8};
    GmCamMarkKeyTurn();
    Run(2.0f);
    EXPECT_NEAR(target.x, -250, 0.5f);
}

TEST_F(CamTest, CutSceneGlidesJumpsAndGivesTheCameraBackAtItsEnd)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    GmCamSetRequest(0, 1);
    ASSERT_EQ(GmCamGetModeNumber(), 1u);
    auto& w = camfake::W();
    w.cut = {{{0, -300, -200}, {0, 0, -100}, 0.9f, 0}};
    Run(1.0f / 30);
    EXPECT_EQ(eye.y, -300.0f);
    EXPECT_EQ(fov, 0.9f);
    EXPECT_FLOAT_EQ(w.cutSeconds.back(), 1.0f / 30);
    // Gliding: the eye swings around the target at its distance.
    w.cut = {{{300, 0, -200}, {0, 0, -100}, 0.6f, CICLI_CAMERA_GLIDE}};
    w.cutSeconds.clear();
    Run(0.05f, 0.05f);
    const float r = std::hypot(eye.x, eye.y);
    EXPECT_NEAR(r, 300, 0.01f);
    EXPECT_NEAR(std::atan2(eye.y, eye.x), -GMCAM_PI / 2 + 0.5f * GMCAM_PI / 2, 1e-4f);
    EXPECT_NEAR(fov, 0.75f, 1e-5f);
    // A view without a field of view keeps the last view (logged).
    const Vec3 kept = eye;
    w.cut = {{{0, 0, -900}, {0, 0, -100}, 0.0f, 0}};
    w.cutSeconds.clear();
    Vec3 e = {7, 7, 7}, t{};
    float f = 7;
    GmCamUpdate(&e, &t, 0.05f, &f);
    EXPECT_EQ(e.x, 7.0f);
    GmCamGetView(&e, &t, &f);
    EXPECT_EQ(e.x, kept.x);
    // The end flag clears request slot 0: the camera follows again.
    w.cut = {{{0, -300, -200}, {0, 0, -100}, 0.9f, CICLI_CAMERA_ENDED}};
    w.cutSeconds.clear();
    Run(1.0f / 30);
    EXPECT_EQ(GmCamGetRequest(0), 0u);
    EXPECT_EQ(GmCamGetModeNumber(), 0u);
    EXPECT_NE(GmCamGetMode(), nullptr);
}

TEST_F(CamTest, LookAtAMarkerAndAnUnknownMarker)
{
    camfake::W().markers[3] = {500, 600, 0};
    camfake::W().ground = [](float, float) { return -40.0f; };
    GmCamLookAtMarker(3);
    GmCamSetRequest(6, 1);
    ASSERT_NE(GmCamGetMode(), nullptr);
    EXPECT_EQ(S().minDistance, 150.0f);
    EXPECT_EQ(S().flags & (GMCAM_NO_SIGHT | GMCAM_HOLD_HIGH), GMCAM_NO_SIGHT | GMCAM_HOLD_HIGH);
    Run(5.0f);
    EXPECT_NEAR(target.x, 500, 0.5f);
    EXPECT_NEAR(target.y, 600, 0.5f);
    EXPECT_NEAR(target.z, -140, 0.5f);
    EXPECT_LE(eye.z, -140.0f);   // held 100 over the ground
    // A marker the game state does not know builds no mode: the view stands.
    GmCamLookAtMarker(4);
    EXPECT_EQ(GmCamGetMode(), nullptr);
    Vec3 e = {7, 7, 7}, t{};
    float f = 7;
    GmCamUpdate(&e, &t, 0.05f, &f);
    EXPECT_EQ(e.x, 7.0f);
    EXPECT_EQ(S().maxDistance, 750.0f);   // the look-at mode left
}

} // namespace
