// The placement step against the numpy model (cam_model.py): the pitch
// curve, the terrain-limited pitch and the terrain lift; and the placement's
// own rules: the ceiling, the ground clamp, looking up, the sight test, the
// smoothing and the fade of the player's avatar.
#include "Products/Kv/GameView/Tests/CamTestKit.h"

#include <cmath>
#include <sstream>

namespace {

using camtest::CamTest;
using camtest::Json;
using camtest::kPlayer;
using camtest::RunModel;

// Terrains of the cases: flat, a 30-degree ramp rising (z falling) along
// +x from x = 0, a 200-unit step up at x = -150, a narrow spike.
float Flat(float, float) { return 0; }
float Ramp(float x, float) { return x > 0 ? -x * 0.57735027f : 0; }
float Step(float x, float) { return x < -150 ? -200.0f : 0.0f; }
float Spike(float x, float y) { return std::fabs(x + 200) < 40 && std::fabs(y) < 40 ? -300.0f : 0.0f; }

TEST_F(CamTest, PitchCurveMatchesTheModel)
{
    std::vector<float> distances = {0, 10, 25, 25.5f, 26, 50, 100, 250, 400, 600, 749, 750, 800, 2000};
    std::ostringstream json;
    json << "{\"curveParams\": {\"nearDistance\": 25, \"farDistance\": 750, \"nearPitch\": -0.3926991, "
            "\"farPitch\": 0.5235988}, \"curve\": [";
    for (size_t i = 0; i < distances.size(); ++i)
        json << (i ? ", " : "") << distances[i];
    json << "]}";
    const auto model = RunModel(json.str());
    ASSERT_EQ(model.at("curve").size(), distances.size());
    float previous = -10;
    for (size_t i = 0; i < distances.size(); ++i) {
        const float ours = GmCamPitchCurve(&S(), distances[i]);
        EXPECT_NEAR(ours, model.at("curve")[i], 2e-6) << distances[i];
        EXPECT_GE(ours, previous);
        previous = ours;
    }
    EXPECT_FLOAT_EQ(GmCamPitchCurve(&S(), 25), -0.3926991f);
    EXPECT_FLOAT_EQ(GmCamPitchCurve(&S(), 750), 0.5235988f);
}

TEST_F(CamTest, TerrainLimitedPitchMatchesTheModel)
{
    struct Case {
        float (*ground)(float, float);
        Vec3 focus;
        Vec2 u;
        float pitch, distance;
    };
    // The eye lies along -u from the focus.
    const Case cases[] = {
        {Flat, {0, 0, -100}, {1, 0}, 0.1f, 400},     {Flat, {0, 0, -100}, {1, 0}, -0.3f, 400},
        {Ramp, {0, 0, -100}, {-1, 0}, 0.2f, 400},    {Ramp, {0, 0, -100}, {-1, 0}, -0.2f, 600},
        {Ramp, {0, 0, -50}, {-0.8f, -0.6f}, 0.3f, 300}, {Step, {0, 0, -100}, {1, 0}, 0.1f, 400},
        {Step, {0, 0, -100}, {1, 0}, 0.4f, 700},     {Step, {0, 0, -100}, {1, 0}, -0.1f, 200},
        {Spike, {0, 0, -100}, {1, 0}, 0.05f, 400},   {Spike, {0, 0, -100}, {1, 0}, 0.3f, 400},
        {Spike, {0, 0, -100}, {1, 0}, 0.7f, 150},
    };
    std::ostringstream json;
    json << "{\"pitch\": [";
    std::vector<float> ours;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        camfake::W().ground = c.ground;
        ours.push_back(GmCamTerrainPitch(&S(), c.u, c.pitch, c.distance, c.focus));
        json << (i ? ", " : "") << "{\"focus\": " << Json(c.focus) << ", \"pitch\": " << c.pitch
             << ", \"distance\": " << c.distance << ", \"samples\": [";
        for (uint32_t k = 0; k < S().samples.count; ++k)
            json << (k ? ", " : "") << Json(S().samples[k]);
        json << "]}";
    }
    json << "]}";
    const auto model = RunModel(json.str());
    ASSERT_EQ(model.at("pitch").size(), ours.size());
    int changed = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i], model.at("pitch")[i], 2e-4) << "case " << i;
        changed += ours[i] != cases[i].pitch;
    }
    EXPECT_GE(changed, 5);   // the terrain raised the line in most cases
    // Flag 0x10, a zero direction or distance leave the pitch alone.
    camfake::W().ground = Step;
    EXPECT_EQ(GmCamTerrainPitch(&S(), Vec2{0, 0}, 0.1f, 400, Vec3{0, 0, -100}), 0.1f);
    EXPECT_EQ(GmCamTerrainPitch(&S(), Vec2{1, 0}, 0.1f, 0, Vec3{0, 0, -100}), 0.1f);
    S().flags |= GMCAM_NO_GROUND;
    EXPECT_EQ(GmCamTerrainPitch(&S(), Vec2{1, 0}, 0.1f, 400, Vec3{0, 0, -100}), 0.1f);
}

TEST_F(CamTest, ATerrainLineWithoutSamplesLeavesThePitch)
{
    camfake::W().ground = Step;
    camfake::W().answerLines = false;
    EXPECT_EQ(GmCamTerrainPitch(&S(), Vec2{1, 0}, 0.1f, 400, Vec3{0, 0, -100}), 0.1f);
}

TEST_F(CamTest, TerrainLiftMatchesABruteForceSweep)
{
    struct Case {
        float (*ground)(float, float);
        Vec3 eye;
    };
    const Case cases[] = {
        {Flat, {10, 20, 0}},        {Flat, {10, 20, -30}},   {Flat, {10, 20, -80}},   // the last clear of it
        {Ramp, {100, 7, -40}},      {Ramp, {96, 96, -30}},   {Spike, {-200, 0, -250}},
        {Spike, {-150, 30, -100}},  {Step, {-140, 5, -10}},  {Step, {-170, -60, -220}},
    };
    std::ostringstream json;
    json << "{\"lift\": [";
    std::vector<Vec3> ours;
    for (size_t i = 0; i < std::size(cases); ++i) {
        camfake::W().ground = cases[i].ground;
        Vec3 e = cases[i].eye;
        GmCamTerrainLift(&e, 50);
        ours.push_back(e);
        const float c0 = cases[i].eye.x, c1 = cases[i].eye.y;
        const float r2[4] = {c0 - 50, c1 - 50, c0 + 50, c1 + 50};
        const std::vector<Vec3> used = camfake::Corners(r2);
        uint32_t across = 0;
        while (across < used.size() && used[across].y == used[0].y)
            ++across;
        json << (i ? ", " : "") << "{\"eye\": " << Json(cases[i].eye) << ", \"radius\": 50, \"across\": " << across
             << ", \"corners\": [";
        for (size_t k = 0; k < used.size(); ++k)
            json << (k ? ", " : "") << Json(used[k]);
        json << "]}";
    }
    json << "]}";
    const auto model = RunModel(json.str());
    ASSERT_EQ(model.at("lift").size(), ours.size() * 3);
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].x, cases[i].eye.x);
        EXPECT_NEAR(ours[i].z, model.at("lift")[i * 3 + 2], 0.02) << "case " << i;
        EXPECT_LE(ours[i].z, cases[i].eye.z);
    }
    EXPECT_EQ(ours[2].z, -80.0f);   // already clear: unchanged
    EXPECT_NEAR(ours[0].z, -50.0f, 1e-3f);
    // Outside the map's rectangle nothing is lifted.
    camfake::W().rect[2] = 0;
    Vec3 e = {10, 20, 0};
    GmCamTerrainLift(&e, 50);
    EXPECT_EQ(e.z, 0.0f);
}

// Placement with k = 1 (dt 1, rate >= 1): every value reaches its target.
class PlaceTest : public CamTest {
protected:
    void Place(const Vec3& focus, float pitch, float distance, uint32_t flags)
    {
        S().flags = flags;
        S().targetYaw = S().yaw = 0;
        GmCamSetTargetPitch(&S(), pitch, true);
        S().targetDistance = S().distance = distance;
        GmCamPlace(&S(), 1, 2, focus, Vec2{1, 0}, GMCAM_FOV);
    }
};

TEST_F(PlaceTest, FocusAndEyesStayUnderTheCeiling)
{
    // A focus below z = -20 is raised to it.
    Place(Vec3{0, 0, 50}, 0.3f, 100, GMCAM_NO_SIGHT | GMCAM_NO_GROUND);
    EXPECT_FLOAT_EQ(S().target.current.z, -20);
    EXPECT_FLOAT_EQ(S().eye.current.z, -20 - 100 * std::sin(0.3f));
    // Looking up, the eyes would lie below the ceiling: one shift moves
    // both eyes and the focus.
    Place(Vec3{0, 0, 50}, -0.3f, 100, GMCAM_NO_SIGHT | GMCAM_NO_GROUND);
    const float shift = -100 * std::sin(0.3f);
    EXPECT_NEAR(S().eye.current.z, -20, 1e-4f);
    EXPECT_NEAR(S().lookBehind.current.z, -20, 1e-4f);
    EXPECT_NEAR(S().target.current.z, -20 + shift, 1e-4f);
    EXPECT_NEAR(S().eye.current.x, -100 * std::cos(0.3f), 1e-3f);
    EXPECT_NEAR(S().lookBehind.current.x, 100 * std::cos(0.3f), 1e-3f);
}

TEST_F(PlaceTest, HoldingHighKeepsBothEyes100AboveTheGround)
{
    camfake::W().ground = [](float x, float) { return x < 0 ? -150.0f : -10.0f; };
    Place(Vec3{0, 0, -200}, 0.05f, 400, GMCAM_HOLD_HIGH | GMCAM_NO_SIGHT);
    EXPECT_FLOAT_EQ(S().eye.current.z, -250);          // over the ground at -150
    // The look-behind eye lies over the ground at -10 and already higher.
    EXPECT_FLOAT_EQ(S().lookBehind.current.z, -200 - 400 * std::sin(0.05f));
    Place(Vec3{0, 0, -60}, 0.05f, 400, GMCAM_HOLD_HIGH | GMCAM_NO_SIGHT);
    EXPECT_FLOAT_EQ(S().eye.current.z, -250);
    EXPECT_FLOAT_EQ(S().lookBehind.current.z, -110);
}

TEST_F(PlaceTest, LookingUpKeepsTheEyeAtMost60BelowTheFocus)
{
    Place(Vec3{0, 0, -500}, -0.5f, 400, GMCAM_NO_SIGHT | GMCAM_NO_GROUND);
    EXPECT_NEAR(S().eye.current.z - S().target.current.z, 60, 1e-3f);
    EXPECT_NEAR(S().distance, 60 / std::sin(0.5f), 1e-2f);
    // Never nearer than the minimum distance.
    S().minDistance = 200;
    Place(Vec3{0, 0, -500}, -0.5f, 400, GMCAM_NO_SIGHT | GMCAM_NO_GROUND);
    EXPECT_FLOAT_EQ(S().distance, 200);
    // In pitch mode 0 the curve decides and the rule does not apply.
    S().minDistance = 25;
    S().pitchMode = 0;
    S().flags = GMCAM_NO_SIGHT | GMCAM_NO_GROUND;
    S().targetDistance = S().distance = 25;
    GmCamPlace(&S(), 1, 2, Vec3{0, 0, -500}, Vec2{1, 0}, GMCAM_FOV);
    EXPECT_FLOAT_EQ(S().pitch, -0.3926991f);
    EXPECT_FLOAT_EQ(S().distance, 25);
}

TEST_F(PlaceTest, SightHitsPullTheEyeInOnlyBeyond55)
{
    camfake::W().ground = [](float, float) { return 1000.0f; };   // far below: no lift
    camfake::W().sightFraction = 0.25f;
    Place(Vec3{0, 0, -100}, 0.2f, 400, 0);
    const Vec3 full = {-400 * std::cos(0.2f), 0, -100 - 400 * std::sin(0.2f)};
    EXPECT_NEAR(S().eye.current.x, 0.25f * full.x, 1e-3f);
    EXPECT_NEAR(S().eye.current.z, -100 + 0.25f * (full.z + 100), 1e-3f);
    EXPECT_EQ(camfake::W().sightTests, 1u);
    // At 55 or nearer no test is made.
    GmCamStateReset(&S());
    Place(Vec3{0, 0, -100}, 0.2f, 55, 0);
    EXPECT_EQ(camfake::W().sightTests, 1u);
    EXPECT_NEAR(S().eye.current.x, -55 * std::cos(0.2f), 1e-3f);
    // Flag 0x04 turns the test off.
    GmCamStateReset(&S());
    Place(Vec3{0, 0, -100}, 0.2f, 400, GMCAM_NO_SIGHT);
    EXPECT_EQ(camfake::W().sightTests, 1u);
}

TEST_F(CamTest, BigJumpsSnapAndSmallOnesGlide)
{
    GmCamPointSmoother p;
    GmCamSmoothPoint(&p, 0.05f, GMCAM_UNSET, 10, Vec3{0, 0, 0}, true);   // unset: snaps
    EXPECT_EQ(p.current.x, 0.0f);
    GmCamSmoothPoint(&p, 0.05f, GMCAM_UNSET, 10, Vec3{499, 0, 0}, true);
    EXPECT_FLOAT_EQ(p.current.x, 499 * 0.5f);
    EXPECT_EQ(p.target.x, 499.0f);
    GmCamSmoothPoint(&p, 0.05f, GMCAM_UNSET, 10, Vec3{999, 0, 0}, true);   // 500 from the target
    EXPECT_EQ(p.current.x, 999.0f);
    GmCamSmoothPoint(&p, 0.5f, GMCAM_UNSET, 10, Vec3{1099, 0, 0}, true);   // k clamped to 1
    EXPECT_EQ(p.current.x, 1099.0f);
    GmCamSmoothPoint(&p, 0.1f, 100, 10, Vec3{1199, 0, 0}, false);          // speed limit 100 x 0.1
    EXPECT_FLOAT_EQ(p.current.x, 1109.0f);

    // Through the camera: a teleport of the avatar moves eye and target at once.
    camfake::Agent& a = AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(2.0f);
    const Vec3 before = target;
    a.position.x += 600;
    Run(1.0f / 30);
    EXPECT_NEAR(target.x - before.x, 600, 1e-2f);
    a.position.x += 100;
    Run(1.0f / 30);
    EXPECT_NEAR(target.x - before.x, 600 + 100 / 3.0f, 0.05f);
}

// The cut-scene camera places eye and target exactly: the fade's distances.
class FadeTest : public CamTest {
protected:
    void SetUp() override
    {
        CamTest::SetUp();
        AddPlayer();
        GmCamFollowAgent(kPlayer);
        GmCamSetRequest(0, 1);
        ASSERT_EQ(GmCamGetModeNumber(), 1u);
    }
    void At(float distance)
    {
        camfake::W().cut = {{{0, 0, -100 - distance}, {0.001f, 0, -100}, 1.0f, 0}};
        camfake::W().cutSeconds.clear();
        Run(1.0f / 30);
    }
};

TEST_F(FadeTest, TheControlledAvatarFadesBetween65And55)
{
    auto& w = camfake::W();
    At(60);
    ASSERT_EQ(w.opacity.size(), 1u);
    EXPECT_EQ(w.opacity.back(), (std::pair<uint32_t, uint32_t>{kPlayer, 128}));
    EXPECT_EQ(w.hidden.back(), 0u);
    At(60);   // the same pair: nothing new
    EXPECT_EQ(w.opacity.size(), 1u);
    At(55);
    EXPECT_EQ(w.opacity.back(), (std::pair<uint32_t, uint32_t>{kPlayer, 0}));
    EXPECT_EQ(w.hidden.back(), 1u);
    At(40);
    EXPECT_EQ(w.opacity.size(), 2u);
    At(65);
    EXPECT_EQ(w.opacity.back(), (std::pair<uint32_t, uint32_t>{kPlayer, 255}));
    EXPECT_EQ(w.hidden.back(), 0u);
    // A buff of skill 2504 turns the fading off.
    const size_t calls = w.opacity.size();
    const GmCamBuff ahead{2504, {}, 9};
    GmCamAddBuff(&ahead);
    At(50);
    EXPECT_EQ(w.opacity.size(), calls);
}

TEST_F(FadeTest, AVerticalLineOfSightKeepsThePreviousView)
{
    At(300);
    const Vec3 e = eye, t = target;
    camfake::W().cut = {{{5, 5, -500}, {5, 5, -100}, 1.0f, 0}};
    Run(1.0f / 30);
    EXPECT_EQ(eye.x, e.x);
    EXPECT_EQ(eye.z, e.z);
    EXPECT_EQ(target.x, t.x);
}

// A map load's first view: from behind and above the start place along its
// heading, looking at the focus 80 above the place's ground.
TEST_F(CamTest, StartPlaceLooksAtThePlaceAlongItsHeading)
{
    struct Case {
        float x, y, heading;
        float (*ground)(float, float);
    };
    const float pi = 3.14159265f;
    for (const Case c : {Case{0, 0, 0, Flat}, Case{120, -40, pi / 2, Ramp}, Case{-300, 10, pi, Step},
                         Case{-200, 0, -3 * pi / 4, Spike}, Case{5000, 5000, 2 * pi, Flat}}) {
        camfake::W().ground = c.ground;
        const float place[3] = {c.x, c.y, c.heading};
        Vec3 eye {}, direction {};
        ASSERT_EQ(CamStartFromPlace(place, &eye, &direction), 1u) << c.x;
        const Vec3 focus = {c.x, c.y, c.ground(c.x, c.y) - 80};
        EXPECT_NEAR(std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z), 1,
                    1e-6);
        // The eye lies 400 back along the direction, which is the heading's.
        EXPECT_NEAR(eye.x + 400 * direction.x, focus.x, 2e-3) << c.x;
        EXPECT_NEAR(eye.y + 400 * direction.y, focus.y, 2e-3) << c.x;
        EXPECT_NEAR(eye.z + 400 * direction.z, focus.z, 2e-3) << c.x;
        EXPECT_NEAR(std::atan2(direction.y, direction.x), std::atan2(std::sin(c.heading), std::cos(c.heading)), 1e-5);
        EXPECT_GT(direction.z, 0) << "looks down (z grows downward)";
        EXPECT_LT(eye.z, focus.z);
        Vec3 preview {};
        GmCamPreviewEye(c.x, c.y, &preview, c.heading);
        EXPECT_EQ(eye.x, preview.x);
        EXPECT_EQ(eye.z, preview.z);
    }
    // A start place that is no position leaves the outputs as they were.
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        for (int i = 0; i < 3; ++i) {
            float place[3] = {10, 20, 1};
            place[i] = bad;
            Vec3 eye {1, 2, 3}, direction {4, 5, 6};
            EXPECT_EQ(CamStartFromPlace(place, &eye, &direction), 0u) << i;
            EXPECT_EQ(eye.x, 1);
            EXPECT_EQ(direction.z, 6);
        }
    }
}

} // namespace
