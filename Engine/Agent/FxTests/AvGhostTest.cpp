// Ghosts: lifetimes by duration, sequence and effects; deferred reuse; file
// loading; water ghosts by agent; beams and facing.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvGhostEnd.h"
#include "Engine/Agent/FxTests/AvFxKit.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/Text/ConstColor.h"

namespace {

constexpr float kNever = std::numeric_limits<float>::infinity();
constexpr uint32_t kSeqA = 0x100, kSeqB = 0x200, kSeqMissing = 0x999;

uint32_t g_ghostEnds = 0;
void CountGhostEnd(void*) { ++g_ghostEnds; }

struct GhostLifeCase {
    const char* name;
    uint32_t sequence;
    float duration;
    float effects;         // seconds the effects need to die down
    uint32_t index;        // sequence index started
    uint32_t mode;
    float endsAt;          // last second the ghost is drawn (kNever: never ends)
    float fadeFrom;        // first second it is drawn with flag 0x10 (kNever: never)
};

class GhostLife : public FxTest, public ::testing::WithParamInterface<GhostLifeCase> {};

// The model has sequence A (2 s) at index 0 and B (1.5 s) at index 1.
TEST_P(GhostLife, EndsAsTheTimeAndEffectsSay)
{
    const GhostLifeCase& k = GetParam();
    g_ghostEnds = 0;
    g_fx.effectsLife = k.effects;
    const HModel model = MakeModel(u"ghost", {{kSeqA, 2.0f}, {kSeqB, 1.5f}});
    void* ghost = GhostCreateFromModel(model, k.sequence, k.duration, Vec3{10, 20, 30}, 0);
    ASSERT_NE(ghost, nullptr);
    GhostSetEndCallback(ghost, CountGhostEnd);
    EXPECT_EQ(AvAnimCallsOf("ModelSetSequence "),
              std::vector<std::string>{"ModelSetSequence " + std::to_string(k.index) + " " + std::to_string(k.mode)});
    const float dt = 0.05f;
    float lastDrawn = -1, firstFade = kNever;
    const int frames = std::isinf(k.endsAt) ? 2000 : 200;   // 100 s, or 10 s
    for (int i = 1; i <= frames; ++i) {
        Frame(dt);
        uint32_t flags = 0;
        if (Updated(model, &flags)) {
            lastDrawn = static_cast<float>(i) * dt;
            if ((flags & 0x10) && std::isinf(firstFade)) firstFade = lastDrawn;
        }
    }
    if (std::isinf(k.endsAt)) {
        EXPECT_NEAR(lastDrawn, frames * dt, 1e-3);
        EXPECT_EQ(g_ghostEnds, 0u);
        GhostDestroy(ghost);
    } else {
        EXPECT_NEAR(lastDrawn, k.endsAt, dt * 1.01f);
        EXPECT_EQ(g_ghostEnds, 1u);
    }
    if (std::isinf(k.fadeFrom))
        EXPECT_TRUE(std::isinf(firstFade)) << firstFade;
    else
        EXPECT_NEAR(firstFade, k.fadeFrom, dt * 1.01f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GhostLife,
    ::testing::Values(
        GhostLifeCase{"DurationZeroRunsToTheSequenceEnd", kSeqB, 0.0f, 0.0f, 1, 6, 1.5f, kNever},
        GhostLifeCase{"InfinityNeverEnds", kSeqA, kNever, 0.0f, 0, 2, kNever, kNever},
        GhostLifeCase{"EffectsOfTwoSecondsKeepItFading", kSeqB, 1.0f, 2.0f, 1, 2, 3.0f, 1.0f},
        GhostLifeCase{"MissingSequencePlaysIndexZero", kSeqMissing, 0.5f, 0.0f, 0, 2, 0.5f, kNever},
        GhostLifeCase{"MissingSequenceToItsEnd", kSeqMissing, 0.0f, 0.0f, 0, 6, 2.0f, kNever}),
    [](const ::testing::TestParamInfo<GhostLifeCase>& info) { return std::string(info.param.name); });

// A ghost destroyed in a frame keeps its record out of reuse until the next
// pass; one that destroys itself from its end callback is released once.
TEST_F(FxTest, GhostRecordsWaitOneFrameBeforeReuse)
{
    const HModel model = MakeModel(u"ghost", {{kSeqA, 2.0f}});
    void* a = GhostCreateFromModel(model, kSeqA, kNever, Vec3{}, 0);
    GhostDestroy(a);
    void* b = GhostCreateFromModel(model, kSeqA, kNever, Vec3{}, 0);
    EXPECT_NE(a, b);
    Frame(0.05f);
    EXPECT_EQ(GhostStateRef().active.size(), 1u);
    void* c = GhostCreateFromModel(model, kSeqA, kNever, Vec3{}, 0);
    EXPECT_EQ(c, a);
    GhostDestroy(b);
    GhostDestroy(c);

    void* self = GhostCreateFromModel(model, kSeqA, 0.1f, Vec3{}, 0);
    GhostSetEndCallback(self, [](void* g) { GhostDestroy(g); });
    Frame(0.2f);
    Frame(0.2f);
    EXPECT_TRUE(GhostStateRef().active.empty());
    EXPECT_EQ(AvTriggerQueued(), 0u);
}

// A kind-17 event plays each sequence it names on the ghost's model (mode 0)
// when due and frees its records; one still pending when the ghost is
// destroyed frees them too (LeakSanitizer counts the records).
TEST_F(FxTest, GhostSequenceStopsPlayWhenDueAndFreeTheirRecords)
{
    const HModel model = MakeModel(u"ghost", {{kSeqA, 2.0f}, {kSeqB, 1.5f}});
    auto* ghost = static_cast<CGhost*>(GhostCreateFromModel(model, kSeqA, kNever, Vec3{}, 0));
    const uint32_t ids[] = {kSeqB, kSeqMissing};
    GhostAddSequenceStops(ghost, 0.5f, ids, 2);
    Frame(0.3f);
    EXPECT_TRUE(AvLookCallsOf("ModelSetSequenceById").empty());
    Frame(0.3f);
    EXPECT_EQ(AvLookCallsOf("ModelSetSequenceById"),
              (std::vector<std::string>{"ModelSetSequenceById 0x200 0", "ModelSetSequenceById 0x999 0"}));
    EXPECT_TRUE(ListIsEmpty(&ghost->events));
    EXPECT_TRUE(Updated(model));

    GhostAddSequenceStops(ghost, 5.0f, ids, 2);
    EXPECT_EQ(AvTriggerQueued(), 1u);
    GhostDestroy(ghost);
    EXPECT_EQ(AvTriggerQueued(), 0u);
    Frame(6.0f);
    EXPECT_EQ(AvLookCallsOf("ModelSetSequenceById").size(), 2u);
}

// A ghost of a file still loading is made only with flag 2.
TEST_F(FxTest, GhostOfALoadingFileWaitsUnlessAsked)
{
    const std::u16string name = ModelFile(4242);
    g_fx.loading.insert(name);
    EXPECT_EQ(GhostCreateFromFile(name.c_str(), 0, 1.0f, Vec3{}, 0), nullptr);
    void* ghost = GhostCreateFromFile(name.c_str(), 0, 1.0f, Vec3{}, 2);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(AvFxCallsOf("ModelSetSortLayer"), std::vector<std::string>{"ModelSetSortLayer 2"});
    g_fx.loading.clear();
    EXPECT_NE(GhostCreateFromFile(name.c_str(), 0, 1.0f, Vec3{}, 0), nullptr);
}

// Water ghosts are found by their owner until GhostEndAfter or GhostDestroy
// takes them out of the index; they sit half a unit above the water.
TEST_F(FxTest, WaterGhostsAreFoundUntilEndedOrDestroyed)
{
    CCharAvatar* swimmer = LookChar(31, 500, 600);
    g_anim.waterLevel = 40.0f;
    const HModel model = MakeModel(u"wake", {{kSeqA, 2.0f}});
    void* wake = GhostCreateAtAgent(model, kSeqA, kNever, swimmer->agent, 8);
    ASSERT_NE(wake, nullptr);
    EXPECT_EQ(GhostFindByAgent(swimmer->agent), nullptr);
    GhostAttach(wake, swimmer->agent);
    EXPECT_EQ(GhostFindByAgent(swimmer->agent), wake);
    Frame(0.05f);
    EXPECT_FLOAT_EQ(static_cast<CGhost*>(wake)->position.z, 39.5f);
    EXPECT_FLOAT_EQ(static_cast<CGhost*>(wake)->position.x, 500.0f);
    GhostEndAfter(wake, 0.5f);
    EXPECT_EQ(GhostFindByAgent(swimmer->agent), nullptr);
    Frame(0.3f);
    EXPECT_TRUE(Updated(model));
    Frame(0.3f);
    EXPECT_FALSE(Updated(model));

    void* second = GhostCreateAtAgent(model, kSeqA, kNever, swimmer->agent, 8);
    GhostAttach(second, swimmer->agent);
    EXPECT_EQ(GhostFindByAgent(swimmer->agent), second);
    GhostDestroy(second);
    EXPECT_EQ(GhostFindByAgent(swimmer->agent), nullptr);
}

// A beam runs from the owner's link point to the target's body middle while
// both are drawn; without a drawn target the ghost sits at the owner's link
// point. A facing ghost turns towards its target.
TEST_F(FxTest, BeamsStretchBetweenDrawnAvatarsAndGhostsFaceTheirTarget)
{
    constexpr uint32_t kKey = 0x51;
    g_look.attachKey = kKey;
    CCharAvatar* caster = LookChar(41, 100, 100);
    CCharAvatar* target = LookChar(42, 400, 500);
    AvFakeModelOf(caster->model)->links[kKey] = {Vec3{110, 120, -50}};
    caster->flags |= AV_FLAG_DRAWN;
    target->flags |= AV_FLAG_DRAWN;
    const HModel model = MakeModel(u"beam", {{kSeqA, 2.0f}});
    void* beam = GhostCreateAtAgent(model, kSeqA, kNever, caster->agent, 0);
    GhostAttach(beam, caster->agent);
    GhostSetBeamTarget(beam, target->agent);
    g_anim.calls.clear();
    Frame(0.05f);
    char owner[96], far[96];
    std::snprintf(owner, sizeof owner, "ModelSetVectorSlot 1 110 120 -50 0");
    std::snprintf(far, sizeof far, "ModelSetVectorSlot 2 400 500 %.6g 0",
                  static_cast<double>(target->position.z - 0.5f * target->Height()));
    EXPECT_EQ(AvAnimCallsOf("ModelSetVectorSlot"), (std::vector<std::string>{owner, far}));
    EXPECT_EQ(AvLookCallsOf("ModelSetPositionForward").back(), "ModelSetPositionForward 100 100 1 0");

    target->flags &= ~AV_FLAG_DRAWN;
    g_anim.calls.clear();
    Frame(0.05f);
    EXPECT_TRUE(AvAnimCallsOf("ModelSetVectorSlot").empty());
    EXPECT_EQ(AvLookCallsOf("ModelSetPositionForward").back(), "ModelSetPositionForward 110 120 1 0");
    GhostDestroy(beam);

    void* facing = GhostCreateFromModel(model, kSeqA, kNever, Vec3{100, 100, 0}, 0);
    GhostFaceTarget(facing, target->agent);
    Frame(0.05f);
    EXPECT_EQ(AvLookCallsOf("ModelSetPositionForward").back(), "ModelSetPositionForward 100 100 0.6 0.8");
    GhostDestroy(facing);
}

// A colour adjusts the model's blit-0 texture by the colour record's five
// values (nothing without a texture); a scale of 0 leaves the model alone.
TEST_F(FxTest, GhostColourAndScaleReachTheModel)
{
    const HModel model = MakeModel(u"tinted", {{kSeqA, 2.0f}});
    void* ghost = GhostCreateFromModel(model, kSeqA, kNever, Vec3{}, 0);
    GhostSetColor(ghost, 3);
    EXPECT_TRUE(AvFxCallsOf("GrTextureAdjust").empty());
    g_fx.texture = GrTextureLoad(u"tint", 0);
    GhostSetColor(ghost, 3);
    const ConstColorRecord* r = ConstGetColorRecord(3);
    char want[160];
    std::snprintf(want, sizeof want, "GrTextureAdjust %.6g %.6g %.6g %.6g %.6g", double(r->dye[0]), double(r->dye[1]),
                  double(r->dye[2]), double(r->dye[3]), double(r->dye[4]));
    EXPECT_EQ(AvFxCallsOf("GrTextureAdjust"), std::vector<std::string>{want});
    HandleClose(g_fx.texture);
    g_fx.texture = nullptr;
    EXPECT_EQ(g_fx.openObjects, 0u);
    GhostSetScale(ghost, 0);
    EXPECT_FLOAT_EQ(AvFakeModelOf(model)->scale, 1.0f);
    GhostSetScale(ghost, 2.5f);
    EXPECT_FLOAT_EQ(AvFakeModelOf(model)->scale, 2.5f);
    GhostDestroy(ghost);
}

} // namespace
