// Model effects end to end on the real graphics engine (recording back
// end): the build of a model's particle cloud, cloth piece, lightning bolt
// and streak, the cloud accumulator, the switches of emitters and cloth,
// the cloth detail state, bolts between link points, streak endpoints,
// animated lights, finishing, and the spawned model of a build.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/E2E/MdlE2EKit.h"
#include "Engine/Model/E2E/SndFake.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFx.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelInstApi.h"
#include "TestSupport/KvTest.h"

namespace {

using mdle2e::Encoded;

constexpr uint32_t kFx = 7204;
constexpr uint32_t kSpawner = 7205;
constexpr uint32_t kSelfSpawner = 7206;
// Damaged copies of kFx, loose files fx-N.mdl (set_fixtures.FUZZ_COUNT).
constexpr uint32_t kFuzzCount = 64;

std::vector<std::u16string> g_logLines;

void Sink(int32_t, const char16_t* text) { g_logLines.emplace_back(text); }

bool Logged(const std::u16string& part) {
    for (const std::u16string& line : g_logLines)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

// A link of a child to a parent: the parent's and child's skeleton names
// and the key of the link location.
struct LinkCall {
    std::u16string parent, child;
    uint32_t key;
};

// Every child linked to the model, with its link location's key.
std::vector<LinkCall> Links(const CModelInstance* m) {
    std::vector<LinkCall> out;
    const ModelSkeleton& k = m->skeleton->skeleton;
    for (uint32_t l = 0; l < m->links.size(); ++l)
        for (HModel child : m->links[l].children)
            out.push_back({m->skeleton->name, ModelInstanceOf(child)->skeleton->name, ModelGet32(k.links + 24 * l)});
    return out;
}

class MdlFxE2E : public mdle2e::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        g_logLines.clear();
        LogAddSink(Sink);
        EdSetCrashDialogHook(KvReportOnStderr);
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        if (HasFailure())
            for (const std::u16string& line : g_logLines)
                ADD_FAILURE() << std::string(line.begin(), line.end());
        EXPECT_EQ(ModelInstanceCount(), 0u);
        Fixture::TearDown();
    }
    HModel Create(uint32_t id) {
        const float at[3] = {0, 0, 0};
        return ModelCreate(Encoded(id).c_str(), at, 0x24, nullptr);
    }
    // Poses the model at slot A's time t, placed at the origin.
    static void Pose(CModelInstance* m, int32_t t) {
        m->slots[0].time = t;
        GrTransIdentity(GR_STACK_MODEL);
        MdlPoseBones(m, 0, MdlViewRows());
    }
};

TEST_F(MdlFxE2E, EffectsAreBuiltAsPartsAfterTheStaticOnes) {
    const HModel model = Create(kFx);
    CModelInstance* m = ModelInstanceOf(model);
    EXPECT_EQ(m->flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    EXPECT_EQ(m->clouds.size(), 1u);
    EXPECT_EQ(m->cloth.size(), 1u);
    EXPECT_EQ(m->bolts.size(), 1u);
    EXPECT_EQ(m->streaks.size(), 1u);
    ASSERT_EQ(m->streakPoints.size(), 1u);
    EXPECT_EQ(m->streakPoints[0].trail, 0);
    EXPECT_EQ(m->clouds[0].enabled, 1);
    // Parts: the geoset (material 0), the cloud (1), the cloth (2), the
    // bolt (1), the streak (1).
    EXPECT_EQ(ModelPartMaterials(m), (std::vector<uint32_t>{0, 1, 2, 1, 1}));
    EXPECT_EQ(m->flags & MDL_INST_PER_FRAME, MDL_INST_PER_FRAME);
    // The emitter's scale key names no track: logged, the cloud is built.
    EXPECT_TRUE(Logged(u"missing cloud scale anim"));

    // The emitter of bone -1 takes the root slot (2, after the bones), which
    // the build set to the identity; the streak takes bone 1's slot. Posed
    // on a placement at (0, 30, 0), bone 1's slot moves, the root does not.
    m->slots[0].time = 0;
    GrTransIdentity(GR_STACK_MODEL);
    GrTransTranslate(GR_STACK_MODEL, {0, 30, 0});
    MdlPoseBones(m, 0, MdlViewRows());
    uint32_t modelId = 0;
    for (const mdle2e::Rec& r : Render({m->grModel}))
        if (r.name == "DRAW_GEOSET")
            modelId = r.U("model");
    ASSERT_NE(modelId, 0u);
    const GrMatrix* cloud = nullptr;
    const GrMatrix* streak = nullptr;
    services_->modelGetTransforms(modelId, 1, &cloud);
    services_->modelGetTransforms(modelId, 4, &streak);
    ASSERT_NE(cloud, nullptr);
    ASSERT_NE(streak, nullptr);
    EXPECT_FLOAT_EQ(cloud->m[1][3], 0);
    EXPECT_FLOAT_EQ(streak->m[1][3], 30);
    HandleClose(model);
}

TEST_F(MdlFxE2E, CloudsStepOncePerFiveMillisecondsOfFedTime) {
    const float wind[3] = {0, 0, 0};
    // {feeds of 300 units, emitter enabled, its link point live} -> whether
    // particles were made (the remaining life finishing reports).
    struct Case {
        int feeds;
        int enabled;
        int live;
        bool particles;
    };
    for (const Case c : {Case{1, 1, 1, false}, Case{2, 1, 1, true}, Case{2, 0, 1, false}, Case{2, 1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.feeds << c.enabled << c.live);
        const HModel model = Create(kFx);
        CModelInstance* m = ModelInstanceOf(model);
        Pose(m, 0);
        m->clouds[0].enabled = c.enabled;
        m->links[0].live = c.live;
        for (int i = 0; i < c.feeds; ++i)
            EXPECT_EQ(MdlFxUpdateClouds(m, 300, wind), (i == 0 || c.particles) ? 1u : 0u);
        // The time below 500 units waits; 600 units are spent at once.
        EXPECT_EQ(m->cloudUnits, c.feeds == 1 ? 300 : 0);
        const float life = ModelFinishEffects(model, 1);
        EXPECT_EQ(m->flags & MDL_INST_FINISHING, MDL_INST_FINISHING);
        if (c.particles) {
            // Particles of a 1 s life, at most 0.006 s old.
            EXPECT_GE(life, 0.994f - 1e-4f);
            EXPECT_LE(life, 1.0f);
        } else {
            EXPECT_EQ(life, 0.0f);
        }
        HandleClose(model);
    }
}

TEST_F(MdlFxE2E, SwitchesTurnEmittersLinkPointsAndPartsOnAndOff) {
    const HModel model = Create(kFx);
    const HModel companion = Create(7200);
    CModelInstance* m = ModelInstanceOf(model);
    // Keys at 100 and 200, initial 0: off before 200, on from 200. The
    // group switches emitter 0 (kind 2), cloth piece 0 (kind 4, part 2),
    // link point 1 (kind 3) and static part 0 (kind 0).
    for (const auto& [t, on] : std::vector<std::pair<int32_t, int32_t>>{{150, 0}, {200, 1}, {50, 0}}) {
        m->slots[0].time = t;
        MdlPoseSwitches(m);
        EXPECT_EQ(m->clouds[0].enabled, on) << t;
        EXPECT_EQ(m->links[1].live, on) << t;
        EXPECT_EQ(m->links[0].live, 1) << t;
        // Drawn beside the placeholder (which always draws one part).
        uint32_t draws = 0;
        for (const mdle2e::Rec& r : Render({m->grModel, ModelInstanceOf(companion)->grModel}))
            draws += r.name == "DRAW_GEOSET";
        EXPECT_EQ(draws, 1u + uint32_t(on)) << t;
    }
    HandleClose(companion);
    HandleClose(model);
}

TEST_F(MdlFxE2E, LinkedChildrenArePlacedByTheLinkPointAndFinishWithTheParent) {
    const HModel parent = Create(kFx);
    const HModel placed = Create(kFx);
    const HModel moved = Create(kFx);
    CModelInstance* m = ModelInstanceOf(parent);
    // Linked at link location 1 (offset (0, 5, 0) on bone 1) as the link
    // would: the list holds a reference of its own.
    ModelInstanceOf(placed)->flags |= MDL_INST_PLACED_BY_LINK;
    m->links[1].children = {HandleDuplicate(placed), HandleDuplicate(moved)};
    // The parent stands at (100, 0, 0) turned a quarter about z (x becomes
    // y, y becomes -x); half-way bone 1 has moved by (5, 0, 0).
    m->slots[0].time = 50000;
    GrTransIdentity(GR_STACK_MODEL);
    GrTransLoadAxes(GR_STACK_MODEL, {0, -1, 0, 100}, {1, 0, 0, 0}, {0, 0, 1, 0});
    MdlPoseBones(m, 0, MdlViewRows());
    // Rotated (5, 15, 0) is (-15, 5, 0); the forward (0, 1, 0) is (-1, 0, 0)
    // and the up (0, 0, -1) stays.
    const CModelInstance* p = ModelInstanceOf(placed);
    const float position[3] = {85, 5, 0}, forward[3] = {-1, 0, 0}, up[3] = {0, 0, -1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(p->position[k], position[k], 1e-4) << k;
        EXPECT_NEAR(p->forward[k], forward[k], 1e-6) << k;
        EXPECT_NEAR(p->up[k], up[k], 1e-6) << k;
    }
    EXPECT_EQ(p->flags & (MDL_INST_ORIENTED | MDL_INST_CHANGED), MDL_INST_ORIENTED | MDL_INST_CHANGED);
    // The other child is placed by its transform 0; its position is the
    // link location's offset.
    const float offset[3] = {0, 5, 0};
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(ModelInstanceOf(moved)->position[k], offset[k]) << k;
    // Finishing reaches the children: the longest life is the child's.
    const float wind[3] = {0, 0, 0};
    Pose(ModelInstanceOf(moved), 0);
    MdlFxUpdateClouds(ModelInstanceOf(moved), 600, wind);
    const float life = ModelFinishEffects(parent, 1);
    EXPECT_GT(life, 0.99f);
    EXPECT_EQ(ModelInstanceOf(moved)->flags & MDL_INST_FINISHING, MDL_INST_FINISHING);
    HandleClose(placed);
    HandleClose(moved);
    HandleClose(parent);
}

TEST_F(MdlFxE2E, ClothTakesTheDetailStateOnlyWhenChangesAreAllowed) {
    const HModel model = Create(kFx);
    CModelInstance* m = ModelInstanceOf(model);
    Pose(m, 0);
    const float wind[3] = {10, 0, 0};
    EXPECT_EQ(m->buildFlags & 0x8, 0u);   // level 1: detail state 0
    m->buildFlags = (m->buildFlags & ~0x7u) | 0x2;   // level 2
    MdlFxUpdateCloth(m, 4000, 0, wind);
    EXPECT_EQ(m->buildFlags & 0x8, 0u);
    MdlFxUpdateCloth(m, 4000, 1, wind);
    EXPECT_EQ(m->buildFlags & 0x8, 0x8u);
    m->buildFlags = (m->buildFlags & ~0x7u) | 0x1;   // back to level 1
    MdlFxUpdateCloth(m, 4000, 1, wind);
    EXPECT_EQ(m->buildFlags & 0x8, 0u);
    HandleClose(model);
}

TEST_F(MdlFxE2E, BoltsFireBetweenLiveLinkPoints) {
    for (const int32_t live : {1, 0}) {
        SCOPED_TRACE(live);
        const HModel model = Create(kFx);
        CModelInstance* m = ModelInstanceOf(model);
        Pose(m, 0);
        m->links[0].live = live;
        // The source fires every 0.05 s; bolts live 0.5 s.
        EXPECT_EQ(MdlFxUpdateLightning(m, 10000), uint32_t(live));
        HandleClose(model);
    }
}

TEST_F(MdlFxE2E, StreakEndpointsAndLinkPointsFollowThePose) {
    const HModel model = Create(kFx);
    CModelInstance* m = ModelInstanceOf(model);
    // Half-way bone 1 has moved by (5, 0, 0): link location 1 (offset
    // (0, 5, 0) in bone 1) lies at (5, 15, 0).
    Pose(m, 50000);
    EXPECT_EQ(m->flags & MDL_INST_POSED, MDL_INST_POSED);
    const float want[3] = {5, 15, 0};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(m->links[1].position[k], want[k], 1e-5) << k;
    // The endpoint vectors turned by bone 0 (no rotation): as stored.
    const float ends[6] = {0, 0, 1, 0, 0, 2};
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(m->streakPoints[0].ends[k], ends[k]) << k;
    MdlFxUpdateStreaks(m, 1000, 0);
    Pose(m, 60000);
    MdlFxUpdateStreaks(m, 1000, 0);
    HandleClose(model);
}

TEST_F(MdlFxE2E, LightTracksSampleFromTheLightsOwnValues) {
    const HModel model = Create(kFx);
    CModelInstance* m = ModelInstanceOf(model);
    const ModelGeometry& geo = m->geometry->geometry;
    ASSERT_EQ(geo.lightTracks.size(), 1u);
    // Colour (0, 0, 0) -> (200, 100, 40) and intensity 1 -> 3 over 1 s; far
    // 50 -> 150; near has no keys and keeps the light's 0.
    struct Case {
        int32_t t;
        uint8_t rgb[3];
        float intensity, rangeFar;
    };
    for (const Case c : {Case{-5, {0, 0, 0}, 1, 50}, Case{25000, {50, 25, 10}, 1.5f, 75},
                         Case{100000, {200, 100, 40}, 3, 150}, Case{500000, {200, 100, 40}, 3, 150}}) {
        const MdlLightValues v = MdlSampleLightTrack(geo.lightTracks[0], geo.lights, c.t);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v.rgb[k], c.rgb[k]) << c.t << ":" << k;
        EXPECT_FLOAT_EQ(v.intensity, c.intensity) << c.t;
        EXPECT_FLOAT_EQ(v.rangeNear, 0) << c.t;
        EXPECT_FLOAT_EQ(v.rangeFar, c.rangeFar) << c.t;
    }
    m->slots[0].time = 25000;
    MdlPoseLights(m);
    HandleClose(model);
}

TEST_F(MdlFxE2E, TheEndOfTimeSpawnIsCreatedAndLinkedAtItsAttachKey) {
    const HModel model = Create(kSpawner);
    const std::vector<LinkCall> links = Links(ModelInstanceOf(model));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].parent, Encoded(kSpawner));
    EXPECT_EQ(links[0].child, Encoded(kFx));
    EXPECT_EQ(links[0].key, 10u);
    EXPECT_EQ(ModelInstanceOf(model)->linkedChildren, 1);
    // The creating handle is closed: the link's reference keeps the child.
    EXPECT_EQ(ModelInstanceCount(), 2u);
    HandleClose(model);
    // A model that spawns itself stops some levels deep.
    const HModel self = Create(kSelfSpawner);
    EXPECT_TRUE(Logged(u"deep; the next is not spawned"));
    HandleClose(self);
}

TEST_F(MdlFxE2E, DamagedEffectRecordsBuildAndRunWithoutFault) {
    // Each copy builds (as itself or as the placeholder) and runs a frame's
    // effects; whatever the engine would assert on never reaches it.
    const float wind[3] = {3, 0, 0};
    uint32_t renderable = 0;
    for (uint32_t n = 0; n < kFuzzCount; ++n) {
        SCOPED_TRACE(n);
        const std::string path = Folder() + "/fx-" + std::to_string(n) + ".mdl";
        const float at[3] = {0, 0, 0};
        const HModel model = ModelCreate(std::u16string(path.begin(), path.end()).c_str(), at, 0x24, nullptr);
        CModelInstance* m = ModelInstanceOf(model);
        if (m->flags & MDL_INST_RENDERABLE) {
            ++renderable;
            Pose(m, 50000);
            MdlPoseSwitches(m);
            MdlPoseColours(m, 50000);
            MdlPoseLights(m);
            MdlFxUpdateClouds(m, 600, wind);
            MdlFxUpdateCloth(m, 4000, 1, wind);
            MdlFxUpdateLightning(m, 10000);
            MdlFxUpdateStreaks(m, 1000, 50000);
            Render({m->grModel});
        }
        ModelFinishEffects(model, 1);
        HandleClose(model);
    }
    // Much damage leaves a model that still draws (about two in five).
    EXPECT_GT(renderable, kFuzzCount / 8);
}

TEST_F(MdlFxE2E, EffectRecordsTheEngineWouldRefuseBuildThePlaceholder) {
    // set_fixtures.FAULTS: one value each, and the fault the log names.
    const std::vector<std::pair<std::string, std::u16string>> faults = {
        {"iterations0", u"a cloth iteration count outside 1 to 31"},
        {"iterations32", u"a cloth iteration count outside 1 to 31"},
        {"interval0", u"interval or mass is not above 0"},
        {"streak5", u"a streak segment of a streak the model lacks"},
        {"link9", u"a lightning source beyond the link locations"},
        {"palette5", u"a cloth palette of other than 1 to 4 transforms"},
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        g_logLines.clear();
        const std::string path = Folder() + "/fault-" + name + ".mdl";
        const float at[3] = {0, 0, 0};
        const HModel model = ModelCreate(std::u16string(path.begin(), path.end()).c_str(), at, 0x24, nullptr);
        const CModelInstance* m = ModelInstanceOf(model);
        EXPECT_EQ(m->flags & MDL_INST_RENDERABLE, 0u);
        EXPECT_TRUE(m->clouds.empty() && m->cloth.empty() && m->bolts.empty() && m->streaks.empty());
        EXPECT_TRUE(Logged(fault));
        EXPECT_TRUE(Logged(u"drawn as the placeholder"));
        HandleClose(model);
    }
}

TEST_F(MdlFxE2E, ASpawnEventCreatesItsModelOnceWhenTheSequencePassesIt) {
    const HModel model = Create(kSpawner);
    const CModelInstance* m = ModelInstanceOf(model);
    ASSERT_EQ(Links(m).size(), 1u);   // the build's end-of-time event
    ModelUpdateAnimation(model, nullptr, 0.0004f, 0);   // [0, 40): before the event at 50
    EXPECT_EQ(Links(m).size(), 1u);
    ModelUpdateAnimation(model, nullptr, 0.0004f, 0);   // [40, 80)
    const std::vector<LinkCall> links = Links(m);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].child, Encoded(kFx));
    EXPECT_EQ(links[1].key, 10u);
    ModelUpdateAnimation(model, nullptr, 0.0004f, 0);
    EXPECT_EQ(Links(m).size(), 2u);
    HandleClose(model);
}

}  // namespace

