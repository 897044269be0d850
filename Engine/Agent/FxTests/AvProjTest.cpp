// Projectiles: which launches are refused, the arc over the terrain against
// a numeric oracle, the impact sound window and the streak started on the
// first step.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvProjInt.h"
#include "Engine/Agent/AvStreak.h"
#include "Engine/Agent/FxTests/AvFxKit.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kProjFile = 5150;
constexpr uint32_t kImpactKey = 0x300F0AA8;   // the model's sound key number 0

float FlatTerrain(float) { return 0.0f; }

// A ridge rising height units (upwards: negative z) at 500 units.
std::function<float(float)> Ridge(float height)
{
    return [height](float s) { return -height * std::exp(-((s - 500.0f) / 100.0f) * ((s - 500.0f) / 100.0f)); };
}

struct LaunchCase {
    const char* name;
    Vec3 start, end;
    float flightTime;
    bool launched;
};

class ProjLaunch : public FxTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(ProjLaunch, RefusesWhatCannotFly)
{
    const LaunchCase& k = GetParam();
    g_fx.terrain = FlatTerrain;
    const std::u16string name = ModelFile(kProjFile);
    AvProjectile* p = AvProjLaunch(name.c_str(), k.start, k.end, k.flightTime, 0);
    EXPECT_EQ(p != nullptr, k.launched);
    EXPECT_EQ(AvProjStateRef().active.size(), k.launched ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProjLaunch,
    ::testing::Values(LaunchCase{"ElevenUnitsApart", {0, 0, 0}, {11, 0, 0}, 0.5f, false},
                      LaunchCase{"TwelveUnitsApart", {0, 0, 0}, {0, 12, 0}, 0.5f, true},
                      LaunchCase{"SameGroundPointOtherHeight", {50, 60, 0}, {50, 60, -300}, 0.5f, false},
                      LaunchCase{"BeyondFiveThousand", {0, 0, 0}, {3000, 4001, 0}, 1.0f, false},
                      LaunchCase{"AtFiveThousand", {0, 0, 0}, {3000, 4000, 0}, 1.0f, true},
                      LaunchCase{"ZeroFlightTime", {0, 0, 0}, {100, 0, 0}, 0.0f, false},
                      LaunchCase{"NegativeFlightTime", {0, 0, 0}, {100, 0, 0}, -0.5f, false},
                      LaunchCase{"NonFiniteStart", {NAN, 0, 0}, {100, 0, 0}, 0.5f, false},
                      // H = 600 in 0.1 s needs an initial speed of 6000 - 72 downwards.
                      LaunchCase{"RiseAboveFiveThousand", {0, 0, -600}, {100, 0, 0}, 0.1f, false},
                      LaunchCase{"RiseBelowFiveThousand", {0, 0, -400}, {100, 0, 0}, 0.1f, true}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// A model still loading, or a map without terrain, gives no projectile.
TEST_F(FxTest, ProjectileNeedsItsModelAndTheTerrain)
{
    const std::u16string name = ModelFile(kProjFile);
    g_fx.terrain = FlatTerrain;
    g_fx.loading.insert(name);
    EXPECT_EQ(AvProjLaunch(name.c_str(), Vec3{0, 0, 0}, Vec3{100, 0, 0}, 0.5f, 0), nullptr);
    g_fx.loading.clear();
    g_fx.terrain = nullptr;
    EXPECT_EQ(AvProjLaunch(name.c_str(), Vec3{0, 0, 0}, Vec3{100, 0, 0}, 0.5f, 0), nullptr);
    EXPECT_TRUE(AvProjStateRef().active.empty());
}

struct ArcCase {
    const char* name;
    float ridge;
    float flightTime;
    bool clears;       // the arc passes above every sample
};

class ProjArc : public FxTest, public ::testing::WithParamInterface<ArcCase> {};

// The planned gravity equals the oracle's, and (unless capped) the arc
// clears every sampled terrain point.
TEST_P(ProjArc, ClearsTheRidgeAsTheOracleSays)
{
    const ArcCase& k = GetParam();
    g_fx.terrain = Ridge(k.ridge);
    const std::u16string name = ModelFile(kProjFile);
    const Vec3 start{0, 0, -20}, end{1000, 0, 0};
    AvProjectile* p = AvProjLaunch(name.c_str(), start, end, k.flightTime, 0);
    ASSERT_NE(p, nullptr);
    Vec3 velocity;
    float gravity;
    AvProjGetArc(p, &velocity, &gravity);
    std::ostringstream input;
    input.precision(9);
    input << k.flightTime << " " << start.z << " " << end.z << "\n";
    TArray<Vec3> samples;
    MapQueryTerrainLine(start.x, start.y, end.x, end.y, &samples);
    for (const Vec3& s : samples) input << s.x - start.x << " " << s.z << "\n";
    samples.Free();
    input << gravity << " " << velocity.z << "\n";
    const std::string script = "import sys\nsys.path.insert(0, '" KV_SOURCE_DIR
                               "/Engine/Agent/FxTests')\nimport fx_arc_oracle\nfx_arc_oracle.main()\n";
    std::istringstream oracle(KvRunPython(script, input.str()));
    double expected = 0, below = 0;
    ASSERT_TRUE(oracle >> expected >> below);
    EXPECT_NEAR(gravity, expected, 1e-3 * expected);
    if (k.clears)
        EXPECT_LT(below, 0.5) << "the arc passes below the terrain";
    else
        EXPECT_GT(below, 1.0) << "the case should cut the ridge";
    EXPECT_NEAR(std::hypot(velocity.x, velocity.y), 1000.0f / k.flightTime, 0.01f);
    EXPECT_LE(std::fabs(velocity.z), 5000.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, ProjArc,
                         ::testing::Values(ArcCase{"ShortFlightNeverRaised", 300, 0.2f, false},
                                           ArcCase{"OneSecondOverTheRidge", 300, 1.0f, true},
                                           ArcCase{"FlatGroundKeepsBaseGravity", 0, 1.0f, true},
                                           ArcCase{"SteepRidgeCappedAt7200", 3000, 0.6f, false}),
                         [](const ::testing::TestParamInfo<ArcCase>& info) { return std::string(info.param.name); });

// The impact sound plays when the frame ends less than a second after the
// arrival; a later frame drops the projectile silently. Either way the
// record goes back to the spare list and is reused.
TEST_F(FxTest, ImpactSoundOnlyWithinASecondOfArrival)
{
    g_fx.terrain = FlatTerrain;
    g_look.modelSounds[kImpactKey] = {u"impact"};
    const std::u16string name = ModelFile(kProjFile);
    for (float late : {0.5f, 1.5f}) {
        g_look.calls.clear();
        AvProjectile* p = AvProjLaunch(name.c_str(), Vec3{0, 0, 0}, Vec3{300, 0, 0}, 0.5f, 0);
        ASSERT_NE(p, nullptr);
        Frame(0.25f);
        EXPECT_EQ(AvProjStateRef().active.size(), 1u);
        EXPECT_TRUE(AvLookCallsOf("SndPlay3d").empty());
        Frame(0.25f + late);
        EXPECT_TRUE(AvProjStateRef().active.empty());
        EXPECT_EQ(AvLookCallsOf("SndPlay3d").size(), late < 1.0f ? 1u : 0u) << late;
        EXPECT_EQ(AvProjStateRef().spare.back(), p);
    }
    EXPECT_EQ(AvProjStateRef().spare.size(), 1u);
}

// The model follows the arc, facing along its motion (or against it with
// flag 1).
TEST_F(FxTest, ProjectileModelFollowsTheArc)
{
    g_fx.terrain = FlatTerrain;
    const std::u16string name = ModelFile(kProjFile);
    for (uint32_t flags : {0u, 1u}) {
        AvProjectile* p = AvProjLaunch(name.c_str(), Vec3{0, 0, 0}, Vec3{0, 400, 0}, 0.5f, flags);
        ASSERT_NE(p, nullptr);
        HModel model = p->model;
        Frame(0.25f);
        const AvFakeModel* m = AvFakeModelOf(model);
        // Halfway: 200 units along y, at the top of a symmetric arc
        // (z = t (g t + w) with w = -g T).
        EXPECT_NEAR(m->position.y, 200.0f, 1e-3f);
        EXPECT_NEAR(m->position.z, 0.25f * (720.0f * 0.25f - 720.0f * 0.5f), 1e-3f);
        EXPECT_NEAR(m->forward.y, flags ? -1.0f : 1.0f, 1e-5f);
        EXPECT_NEAR(m->up.z, -1.0f, 1e-5f);
        Frame(0.5f);
    }
}

// A streak kind is started on the first step for the time left; kind 0
// starts none. Hit kinds from data outside the table start none either.
TEST_F(FxTest, ProjectileStreakStartsOnTheFirstStepOnlyWithAKind)
{
    g_fx.terrain = FlatTerrain;
    const std::u16string name = ModelFile(kProjFile);
    for (uint32_t kind : {0u, 3u, 12u}) {
        g_fx.calls.clear();
        void* p = AvProjCreate(Vec3{0, 0, 0}, Vec3{300, 0, 0}, 0.5f, kProjFile);
        ASSERT_NE(p, nullptr);
        AvFakeModelOf(static_cast<AvProjectile*>(p)->model)->links[AVSTREAK_LINK_KEY] = {Vec3{0, 0, 0},
                                                                                         Vec3{0, 0, 5}};
        AvProjSetHitKind(p, kind);
        Frame(0.1f);
        Frame(0.1f);
        EXPECT_EQ(AvFxCallsOf("GrDynasetCreate").size(), kind == 3 ? 1u : 0u) << kind;
        Frame(1.0f);
    }
    (void)name;
}

} // namespace
