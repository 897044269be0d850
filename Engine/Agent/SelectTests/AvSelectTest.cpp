// The avatar selection: slots and their marks, refusal of ids from data,
// the automatic target in front of the view with its hysteresis and its
// every-second-frame recompute, target cycling, re-selection after an
// avatar comes back, suspension, selectability and the ring overlays.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvFlag.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/SelectTests/AvSelectKit.h"

namespace {

std::vector<std::u16string> g_selectLog;
void SelectLogSink(int32_t, const char16_t* text) { g_selectLog.emplace_back(text); }

bool Logged(const std::u16string& part)
{
    for (const std::u16string& line : g_selectLog)
        if (line.find(part) != std::u16string::npos) return true;
    return false;
}

using Words = std::vector<uint32_t>;

} // namespace

// The marks and the broadcast record of each change, as a table of pairs.
TEST_F(SelectTest, SlotsMarkTheCurrentAndTheTargetedAvatar)
{
    CCharAvatar* hostile = LookChar(5, 1000, 1000, 3);
    CCharAvatar* other = LookChar(7, 1200, 1000, 2);
    CCharAvatar* friendly = LookChar(8, 1400, 1000, 1);
    struct Case {
        uint32_t first, second;
        uint32_t current;
        uint32_t selected;   // the one marked selected
        uint32_t targeted;   // the one marked targeted (0: none)
        Words record;        // the broadcast (empty: none)
    };
    const Case cases[] = {
        {0, 7, 7, 7, 0, {7, 1, 7, 1, 0, 0}},
        {5, 7, 5, 5, 0, {5, 1, 7, 0, 5, 1}},   // a hostile current: the second is not targeted
        {8, 7, 8, 8, 7, {8, 1, 7, 0, 8, 1}},   // a friendly current: it is
        {8, 7, 8, 8, 7, {}},                   // unchanged: nothing
        {8, 0, 8, 8, 0, {8, 0, 0, 1, 8, 0}},
        {0, 0, 0, 0, 0, {0, 1, 0, 0, 0, 1}},
    };
    CCharAvatar* all[3] = {hostile, other, friendly};
    for (const Case& c : cases) {
        AvSelectSet(c.first, c.second);
        SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
        EXPECT_EQ(AvSelectGetCurrent(), c.current);
        for (CCharAvatar* a : all) {
            EXPECT_EQ((a->flags & AV_FLAG_SELECTED) != 0, a->agent == c.selected) << a->agent;
            EXPECT_EQ((a->flags & AV_FLAG_TARGETED) != 0, a->agent == c.targeted) << a->agent;
        }
        const auto records = Selections();
        if (c.record.empty())
            EXPECT_TRUE(records.empty());
        else
            EXPECT_EQ(records, std::vector<Words>{c.record});
    }
}

// Ids from the server or the pointer without an avatar are logged and
// refused; known ones select and hover.
TEST_F(SelectTest, IdsWithoutAvatarsAreRefused)
{
    CCharAvatar* c = LookChar(7, 1000, 1000, 3);
    g_selectLog.clear();
    LogAddSink(SelectLogSink);
    AvSelectObserved(99);
    AvSelectSetFirst(98);
    AvSelectSetSecond(97);
    LogRemoveSink(SelectLogSink);
    EXPECT_TRUE(Selections().empty());
    EXPECT_EQ(AvSelectGetFirst(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    EXPECT_TRUE(Logged(u"99 has no avatar") && Logged(u"98 has no avatar") && Logged(u"97 has no avatar"));

    AvSelectObserved(7);
    EXPECT_EQ(AvSelectGetFirst(), 7u);
    AvSelectSetSecond(7);
    EXPECT_EQ(AvSelectGetHover(), 7u);
    EXPECT_NE(c->flags & AV_FLAG_HOVER, 0u);
    AvSelectSetHover(0);
    EXPECT_EQ(c->flags & AV_FLAG_HOVER, 0u);
    AvSelectObserved(0);
    EXPECT_EQ(AvSelectGetFirst(), 0u);
}

class SelectFrontTest : public SelectTest {
protected:
    void SetUp() override
    {
        SelectTest::SetUp();
        AvManagerSetViewPos(Vec3{1000, 1000, 0});
        AvSetCamera(Vec3{900, 1000, -300}, Vec3{1000, 1000, 0});   // looking along +x
    }
    // A hostile at distance and angle (radians) from the view.
    CCharAvatar* At(uint32_t id, float distance, float angle)
    {
        return LookChar(id, 1000 + distance * std::cos(angle), 1000 + distance * std::sin(angle), 3);
    }
    // The angle whose cone value is the fraction of straight ahead's.
    static float ConeAngle(double fraction) { return float(std::acos(0.5 + 0.5 * std::cbrt(fraction))); }
};

// Straight ahead at 100 units beats 1000 units at 60 degrees, whichever
// comes first in the table; out of reach (beyond 1250) counts nothing.
TEST_F(SelectFrontTest, TheNearTargetAheadWins)
{
    At(3, 1000, 1.0471976f);
    At(4, 100, 0);
    At(6, 1300, 0);
    EXPECT_EQ(AvSelectFindFront(), 4u);
    AvSelectSetAutoTarget(1);
    EXPECT_EQ(AvSelectGetSecond(), 4u);
    EXPECT_EQ(Selections(), (std::vector<Words>{{4, 1, 4, 1, 0, 0}}));
}

// Right after a change the new target keeps a 10 % advantage, fading to
// nothing over 0.2 s: a rival 5 % better takes over only after it faded, a
// rival 15 % better at once.
TEST_F(SelectFrontTest, AFreshTargetHoldsAgainstASlightlyBetterRival)
{
    At(3, 500, ConeAngle(1 / 1.05));
    AvSelectSetAutoTarget(1);
    ASSERT_EQ(AvSelectGetSecond(), 3u);
    At(4, 500, 0);
    AvSelectRecompute();
    EXPECT_EQ(AvSelectGetSecond(), 3u);
    float elapsed = 0;
    while (AvSelectGetSecond() == 3u && elapsed < 1.0f) {
        AvSelectUpdate(0.02f);
        elapsed += 0.02f;
    }
    EXPECT_EQ(AvSelectGetSecond(), 4u);
    EXPECT_GT(elapsed, 0.05f);
    EXPECT_LE(elapsed, 0.2f + 1e-4f);

}

TEST_F(SelectFrontTest, AMuchBetterRivalTakesOverAtOnce)
{
    At(3, 500, ConeAngle(1 / 1.15));
    AvSelectSetAutoTarget(1);
    ASSERT_EQ(AvSelectGetSecond(), 3u);
    At(4, 500, 0);
    AvSelectRecompute();
    EXPECT_EQ(AvSelectGetSecond(), 4u);
}

// The recompute runs on the first update and then every second one.
TEST_F(SelectFrontTest, TheRecomputeRunsEverySecondFrame)
{
    At(3, 600, 0);
    AvSelectSetAutoTarget(1);
    ASSERT_EQ(AvSelectGetSecond(), 3u);
    AvSelectUpdate(1.0f);   // recomputes; the next at the third update
    At(4, 100, 0);
    std::vector<uint32_t> seconds;
    for (int i = 0; i < 4; ++i) {
        AvSelectUpdate(1.0f);
        seconds.push_back(AvSelectGetSecond());
    }
    EXPECT_EQ(seconds, (std::vector<uint32_t>{3, 4, 4, 4}));
}

// The nearest pick-up target within 200 units, with auto-near.
TEST_F(SelectFrontTest, AutoNearTakesTheNearestPickUpTarget)
{
    LookChar(3, 1150, 1000, 6);
    CCharAvatar* near = LookChar(4, 1000, 1120, 6);
    LookChar(5, 1300, 1000, 6);
    LookChar(7, 1000, 1050, 3);   // not a pick-up target
    AvManagerSetViewPos(Vec3{1000, 1000, near->position.z});
    AvSelectSetAutoNear(1);
    EXPECT_EQ(AvSelectGetSecond(), 4u);
    AvManagerSetViewPos(Vec3{1000, 1000, near->position.z - 250});   // all beyond 200 units
    AvSelectRecompute();
    EXPECT_EQ(AvSelectGetSecond(), 0u);
    AvManagerSetViewPos(Vec3{1000, 1000, near->position.z});
    AvSelectRecompute();
    ASSERT_EQ(AvSelectGetSecond(), 4u);
    AvSelectSetAutoNear(0);
    EXPECT_EQ(AvSelectGetSecond(), 0u);
}

class SelectCycleTest : public SelectTest {
protected:
    void SetUp() override
    {
        SelectTest::SetUp();
        own_ = LookChar(1, 1000, 1000, 1, 3);
        own_->facingAngle = 0;   // facing +x
        AvSetControlledAgent(1);
        // Scores from the own avatar: 100 (ahead), 305 (left, 300 away),
        // 310 (behind, 300 away).
        LookChar(10, 1100, 1000, 3);
        LookChar(11, 1000, 1300, 3);
        LookChar(12, 700, 1000, 3);
    }
    static std::vector<uint32_t> Steps(uint32_t (*step)(uint32_t), uint32_t mask, int n)
    {
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(step(mask));
            EXPECT_EQ(AvSelectGetFirst(), out.back());
        }
        return out;
    }
    CCharAvatar* own_ = nullptr;
};

TEST_F(SelectCycleTest, NextWalksByScoreAndWraps)
{
    EXPECT_EQ(AvSelectTargetNearest(0x8), 10u);
    EXPECT_EQ(Steps(AvSelectTargetNext, 0x8, 5), (std::vector<uint32_t>{11, 12, 10, 11, 12}));
    // A visited target that is no longer accepted is skipped and forgotten.
    AvCharOf(10)->state |= AV_CHAR_DEAD;
    EXPECT_EQ(Steps(AvSelectTargetNext, 0x8, 3), (std::vector<uint32_t>{11, 12, 11}));
    EXPECT_EQ(AvCycleVisitedCount(), 2u);
    // A new mask restarts from the nearest.
    AvCharOf(10)->state &= ~AV_CHAR_DEAD;
    EXPECT_EQ(AvSelectTargetNext(0x8 | 0x4), 10u);
    EXPECT_EQ(AvCycleVisitedCount(), 1u);
}

TEST_F(SelectCycleTest, PreviousWalksFromTheFarthest)
{
    EXPECT_EQ(Steps(AvSelectTargetPrev, 0x8, 4), (std::vector<uint32_t>{12, 11, 10, 12}));
    // Nothing accepted: no target, the first slot cleared.
    EXPECT_EQ(AvSelectTargetNearest(0x2), 0u);
    EXPECT_EQ(AvSelectGetFirst(), 0u);
}

TEST_F(SelectCycleTest, WithoutAControlledAvatarNothingIsCycled)
{
    AvSetControlledAgent(0);
    EXPECT_EQ(AvSelectTargetNext(0x8), 0u);
    EXPECT_EQ(AvCycleGetCurrent(), 0u);
}

// The cycled target going away moves the cycle to the next one.
TEST_F(SelectCycleTest, RemovingTheCycledTargetMovesOn)
{
    AvSelectTargetNearest(0x8);
    AvSelectTargetNext(0x8);
    AvSelectTargetPrev(0x8);
    ASSERT_EQ(AvCycleGetCurrent(), 10u);
    AvManagerRemove(AvManagerGetChar(10));
    EXPECT_EQ(AvCycleGetCurrent(), 11u);
    EXPECT_EQ(AvCycleVisitedCount(), 1u);
    AvManagerRemove(AvManagerGetChar(11));
    EXPECT_EQ(AvCycleGetCurrent(), 0u);
    EXPECT_EQ(AvCycleVisitedCount(), 0u);
}

// A character in the first slot whose avatar goes away is selected again
// when its avatar comes back; a gadget or the second slot is not.
TEST_F(SelectTest, ACharacterIsReselectedWhenItsAvatarComesBack)
{
    LookChar(5, 1000, 1000, 3);
    LookChar(6, 1100, 1000, 3);
    CAvatar* gadget = MakeAvatar(9, 1200, 1000, AV_KIND_GADGET);
    struct Case {
        uint32_t agent;
        bool first;
        bool again;
    };
    const Case cases[] = {{5, true, true}, {6, false, false}, {9, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        if (c.first)
            AvSelectSet(c.agent, 0);
        else
            AvSelectSet(0, c.agent);
        CAvatar* a = AvManagerGetAvatar(c.agent);
        const uint32_t kind = a->kind;
        AvManagerRemove(a);
        EXPECT_EQ(AvSelectGetCurrent(), 0u);
        if (kind == AV_KIND_CHAR) {
            g_anim.nextModel = MakeModel(u"look", {});
            auto* again = new CCharAvatar(c.agent, 0x20000000 + c.agent, 2, 0);
            again->allegiance = 3;
            AvManagerAdd(again);
        } else {
            gadget = new CTestAvatar(c.agent, AV_KIND_GADGET);
            const HModel model = AvFakeModelCreate();
            models_.push_back(model);
            AvAgentAttachModel(gadget, model);
            AvManagerAdd(gadget);
        }
        AvSelectOnCreate(c.agent);
        EXPECT_EQ(AvSelectGetFirst(), c.again ? c.agent : 0u);
        EXPECT_EQ(AvSelectGetSecond(), 0u);
        AvSelectSet(0, 0);
    }
    AvManagerRemove(gadget);
}

// Suspension clears the first slot and the hover target and restores them.
TEST_F(SelectTest, SuspensionClearsAndRestoresTheSelection)
{
    CCharAvatar* a = LookChar(5, 1000, 1000, 3);
    CCharAvatar* b = LookChar(6, 1100, 1000, 3);
    AvSelectSet(5, 6);
    AvSelectSetHover(6);
    AvManagerSuspend();
    EXPECT_EQ(AvSelectGetCurrent(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 0u);
    EXPECT_EQ(a->flags & (AV_FLAG_SELECTED | AV_FLAG_HOVER), 0u);
    // Nothing changes while suspended.
    AvSelectSet(6, 0);
    EXPECT_EQ(AvSelectGetFirst(), 0u);
    AvManagerResume();
    EXPECT_EQ(AvSelectGetFirst(), 5u);
    EXPECT_EQ(AvSelectGetSecond(), 0u);
    EXPECT_EQ(AvSelectGetHover(), 6u);
    EXPECT_NE(b->flags & AV_FLAG_HOVER, 0u);
}

TEST_F(SelectTest, SelectableFollowsInstanceAvatarAndNameFlag)
{
    LookChar(5, 1000, 1000, 3);
    EXPECT_EQ(AvSelectIsSelectable(5), 1u);
    EXPECT_EQ(AvSelectIsSelectable(6), 0u);
    g_anim.nameFlags = 0x10000;
    EXPECT_EQ(AvSelectIsSelectable(5), 0u);
    g_anim.nameFlags = 0x8000;
    EXPECT_EQ(AvSelectIsSelectable(5), 1u);
    Map(0, g_av.mapId);
    EXPECT_EQ(AvSelectIsSelectable(5), 0u);
}

// The rings of each kind: their textures (file 9091 for kind 0, 9089
// otherwise), layer flags and layer values.
TEST_F(SelectTest, RingsOfEachKind)
{
    EXPECT_EQ(g_selectKit.calls, (std::vector<std::string>{"GrTextureLoad 9089 32", "GrTextureLoad 9091 32"}));
    g_selectKit.calls.clear();
    HMapOverlay rings[3];
    for (uint32_t kind = 0; kind < 3; ++kind) rings[kind] = AvSelectMakeRing(kind, 40.0f);
    EXPECT_EQ(g_selectKit.calls, (std::vector<std::string>{
                                     "MapOverlayCreate 40 9091/18",
                                     "MapOverlaySetLayerValues 0/6/0.785398",
                                     "MapOverlayCreate 40 9089/6 9089/6",
                                     "MapOverlaySetLayerValues 0/3/0.25",
                                     "MapOverlayCreate 40 9089/2",
                                 }));
    for (HMapOverlay o : rings) HandleClose(o);
}

// A ring texture missing from the archive is logged at start; its rings
// are not made.
TEST_F(SelectTest, AMissingRingTextureMakesNoRing)
{
    AvSelectShutdown();
    g_selectKit.missing = {9091};
    g_selectLog.clear();
    LogAddSink(SelectLogSink);
    AvSelectStartup();
    LogRemoveSink(SelectLogSink);
    EXPECT_TRUE(Logged(u"file 9091 is missing"));
    g_selectKit.calls.clear();
    EXPECT_EQ(AvSelectMakeRing(0, 40.0f), nullptr);
    HMapOverlay ring = AvSelectMakeRing(2, 40.0f);
    EXPECT_NE(ring, nullptr);
    HandleClose(ring);
    EXPECT_EQ(g_selectKit.calls, std::vector<std::string>{"MapOverlayCreate 40 9089/2"});
}

// ---- flag markers ----

namespace {
AvSelectGhost* FlagGhost(uint32_t n) { return static_cast<AvSelectGhost*>(AvFlagGet(n)); }
} // namespace

// Placing flag 2 twice leaves one flag at the second point; flags keep
// their own models; removing a flag that does not stand does nothing.
TEST_F(SelectTest, FlagsStandOncePerNumber)
{
    AvFlagPlace(2, AgPoint{100, 200, 0, 0});
    AvFlagPlace(2, AgPoint{300, 400, 0, 0});
    AvFlagPlace(0, AgPoint{500, 600, 0, 0});
    ASSERT_EQ(g_selectKit.ghosts.size(), 3u);
    EXPECT_TRUE(g_selectKit.ghosts[0]->destroyed);
    ASSERT_NE(FlagGhost(2), nullptr);
    EXPECT_EQ(FlagGhost(2), g_selectKit.ghosts[1].get());
    EXPECT_FALSE(FlagGhost(2)->destroyed);
    EXPECT_EQ(FlagGhost(2)->point.x, 300.0f);
    EXPECT_EQ(FlagGhost(2)->point.y, 400.0f);
    EXPECT_EQ(FlagGhost(2)->file, 254696u);
    EXPECT_EQ(FlagGhost(2)->flags, 2u);
    EXPECT_EQ(FlagGhost(0)->file, 254690u);
    EXPECT_EQ(AvFlagGet(1), nullptr);
    AvFlagRemove(1);
    AvFlagRemove(7);
    EXPECT_EQ(g_selectKit.ghosts.size(), 3u);
    // A flag ghost ending by itself no longer stands; the other keeps its
    // number.
    AvSelectGhost* two = FlagGhost(2);
    two->end(two);
    EXPECT_EQ(AvFlagGet(2), nullptr);
    EXPECT_EQ(FlagGhost(0), g_selectKit.ghosts[2].get());
    AvFlagRemove(0);
    EXPECT_TRUE(g_selectKit.ghosts[2]->destroyed);
    EXPECT_EQ(AvFlagGet(0), nullptr);
    AvFlagShutdown();
}

// While the display is suspended a placed flag is not shown and the old one
// of its number is gone; a ghost that cannot be made is logged.
TEST_F(SelectTest, FlagsWhileSuspendedOrWithoutTheirModel)
{
    AvFlagPlace(1, AgPoint{100, 200, 0, 0});
    AvManagerSuspend();
    EXPECT_EQ(AvFlagPlace(1, AgPoint{300, 400, 0, 0}), nullptr);
    AvManagerResume();
    ASSERT_EQ(g_selectKit.ghosts.size(), 1u);
    EXPECT_TRUE(g_selectKit.ghosts[0]->destroyed);
    EXPECT_EQ(AvFlagGet(1), nullptr);
    g_selectKit.ghostFails = true;
    g_selectLog.clear();
    LogAddSink(SelectLogSink);
    EXPECT_EQ(AvFlagPlace(3, AgPoint{100, 200, 0, 0}), nullptr);
    LogRemoveSink(SelectLogSink);
    EXPECT_TRUE(Logged(u"flag 3 (file 254697) could not be shown"));
    EXPECT_EQ(AvFlagGet(3), nullptr);
    AvFlagShutdown();
}

// The walk marker: a new one replaces the old; one that ends by itself
// empties the slot, so the next marker does not destroy it again; one that
// cannot be made leaves no marker; the shutdown clears the slot and leaves
// the ghost to the ghost module's own shutdown.
TEST_F(SelectTest, WalkMarkerReplacedEndedAndCleared)
{
    const Vec3 here{100, 200, 0}, there{300, 400, 0};
    AvSelectPlaceWalkMarker(here);
    AvSelectPlaceWalkMarker(there);
    ASSERT_EQ(g_selectKit.ghosts.size(), 2u);
    EXPECT_TRUE(g_selectKit.ghosts[0]->destroyed);
    AvSelectGhost* second = g_selectKit.ghosts[1].get();
    EXPECT_EQ(second->file, 9097u);
    EXPECT_EQ(second->flags, 2u);
    ASSERT_NE(second->end, nullptr);
    second->end(second);
    AvSelectPlaceWalkMarker(here);
    EXPECT_FALSE(second->destroyed);
    ASSERT_EQ(g_selectKit.ghosts.size(), 3u);

    g_selectKit.ghostFails = true;
    AvSelectPlaceWalkMarker(there);
    EXPECT_TRUE(g_selectKit.ghosts[2]->destroyed);
    g_selectKit.ghostFails = false;
    AvSelectPlaceWalkMarker(here);
    AvSelectShutdown();
    EXPECT_FALSE(g_selectKit.ghosts.back()->destroyed);
    AvSelectStartup();
}
