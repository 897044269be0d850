// The avatar manager: the table, the lists, suspension, the label filters,
// collecting, the draw list and its close queue, picking.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvCharHealthBar.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/Tests/AvTestKit.h"
#include "TestSupport/KvTest.h"

using AvManagerTest = AvTest;

TEST_F(AvManagerTest, TheTableGrowsToTheLargestIdAndShrinksPastTrailingNulls)
{
    CTestAvatar* a3 = MakeAvatar(3, 100, 100);
    CTestAvatar* a9 = MakeAvatar(9, 200, 100, AV_KIND_ITEM);
    CTestAvatar* a12 = MakeAvatar(12, 300, 100, AV_KIND_CHAR);
    EXPECT_EQ(AvManagerTableSize(), 13u);
    EXPECT_EQ(AvManagerGetAvatar(9), a9);
    EXPECT_EQ(AvManagerGetAvatar(7), nullptr);
    EXPECT_EQ(AvManagerGetAvatar(500), nullptr);
    EXPECT_EQ(AvManagerGetItem(9), a9);
    EXPECT_EQ(AvManagerGetChar(9), nullptr);
    EXPECT_EQ(AvManagerGetChar(12), a12);
    EXPECT_EQ(AvManagerGetGadget(3), a3);
    AvManagerRemove(a9);
    EXPECT_EQ(AvManagerTableSize(), 13u);
    AvManagerRemove(a12);
    EXPECT_EQ(AvManagerTableSize(), 4u);  // past the nulls at 9 .. 12
    EXPECT_EQ(g_av.drops, (std::vector<uint32_t>{9, 12}));
    AvManagerRemove(a3);
    EXPECT_EQ(AvManagerTableSize(), 0u);
}

TEST_F(AvManagerTest, SuspensionNestsAndNewAvatarsStartSuspended)
{
    CTestAvatar* a = MakeAvatar(3, 100, 100);
    EXPECT_EQ(AvManagerSuspend(), -1);
    EXPECT_TRUE(a->flags & AV_FLAG_SUSPENDED);
    EXPECT_EQ(AvManagerSuspend(), -2);
    EXPECT_EQ(g_av.selectSuspend, std::vector<uint32_t>{1});
    CTestAvatar* b = MakeAvatar(4, 100, 100);
    EXPECT_TRUE(b->flags & AV_FLAG_SUSPENDED);
    EXPECT_FALSE(AvManagerDisplayActive());
    EXPECT_EQ(AvManagerResume(), -1);
    EXPECT_TRUE(a->flags & AV_FLAG_SUSPENDED);
    EXPECT_EQ(AvManagerResume(), 0);
    EXPECT_FALSE(a->flags & AV_FLAG_SUSPENDED);
    EXPECT_FALSE(b->flags & AV_FLAG_SUSPENDED);
    EXPECT_EQ(g_av.selectSuspend, (std::vector<uint32_t>{1, 0}));
    // A suspended avatar loses its label; rings are not made.
    AvAgentSetFlag(a, AV_FLAG_SELECTED, 1);
    g_av.broadcasts.clear();
    AvManagerSuspend();
    ASSERT_EQ(g_av.broadcasts.size(), 1u);
    EXPECT_EQ(g_av.broadcasts[0].id, AV_MSG_LABEL_HIDE);
    AvAgentSetHover(b, 1);
    EXPECT_EQ(b->overlay, nullptr);
    // Hidden labels send no change messages.
    AvAgentSetFlag(a, AV_FLAG_SELECTED, 0);
    EXPECT_EQ(g_av.broadcasts.size(), 1u);
    AvManagerResume();
    EXPECT_EQ(g_av.broadcasts.back().id, AV_MSG_LABEL_SHOW);  // b's hover label is back
}

TEST_F(AvManagerTest, LabelFiltersMarkTheAcceptedAvatarsOnlyWhenTheyChange)
{
    CTestAvatar* g = MakeAvatar(3, 100, 100);
    CTestAvatar* i = MakeAvatar(4, 100, 100, AV_KIND_ITEM);
    AvSetLabelFilterAlways(AV_KIND_GADGET);
    EXPECT_TRUE(g->flags & AV_FLAG_LABEL_ALWAYS);
    EXPECT_FALSE(i->flags & AV_FLAG_LABEL_ALWAYS);
    g_av.broadcasts.clear();
    g->flags &= ~AV_FLAG_LABEL_ALWAYS;  // the same mask again changes nothing
    AvSetLabelFilterAlways(AV_KIND_GADGET);
    EXPECT_FALSE(g->flags & AV_FLAG_LABEL_ALWAYS);
    EXPECT_TRUE(g_av.broadcasts.empty());
    AvSetLabelFilterNear(AV_KIND_ITEM | AV_KIND_GADGET);
    EXPECT_TRUE(g->flags & AV_FLAG_LABEL_NEAR);
    EXPECT_TRUE(i->flags & AV_FLAG_LABEL_NEAR);
    CTestAvatar* late = MakeAvatar(5, 100, 100, AV_KIND_ITEM);  // added under the current masks
    EXPECT_TRUE(late->flags & AV_FLAG_LABEL_NEAR);
    AvSetLabelFilterNear(0);
    for (CTestAvatar* a : {g, i, late}) EXPECT_FALSE(a->flags & AV_FLAG_LABEL_NEAR);
}

TEST_F(AvManagerTest, CollectAppendsAcceptedIdsInTableOrderAndByRectangle)
{
    MakeAvatar(8, 1000, 1000);
    MakeAvatar(3, 9000, 9000);
    MakeAvatar(5, 1100, 1000, AV_KIND_ITEM);
    TArray<uint32_t> ids;
    AvManagerCollect(AV_KIND_GADGET | AV_KIND_ITEM, &ids);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), (std::vector<uint32_t>{3, 5, 8}));
    ids.Shrink(0);
    const float rect[4] = {500, 500, 1500, 1500};
    AvManagerCollectInRect(rect, AV_KIND_GADGET, &ids);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), std::vector<uint32_t>{8});
}

TEST_F(AvManagerTest, TheDrawListDuplicatesHandlesAndTheCloseQueueFlushesAtTheNextUpdate)
{
    CTestAvatar* a = MakeAvatar(3, 1000, 1000);
    CTestAvatar* c = MakeAvatar(4, 1200, 1000, AV_KIND_CHAR);
    a->grModels = {AvFakeGrModelCreate(1e30f), AvFakeGrModelCreate(1e30f)};
    c->grModels = {AvFakeGrModelCreate(1e30f)};
    AvSetCamera(Vec3{1000, 900, 0}, Vec3{1000, 1000, 0});
    const uint32_t live = HandleLiveCount();
    const float markerAngle = AvCharBarMarkerAngle();
    TArray<HHandle> out;
    AvManagerUpdate(0.016f);
    AvManagerDrawList(0.016f, &out);
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(HandleLiveCount(), live + 6);  // the manager's three and the caller's three
    EXPECT_EQ(c->modelFirst, 0u);            // characters first
    EXPECT_EQ(c->modelCount, 1u);
    EXPECT_EQ(a->modelFirst, 1u);
    EXPECT_EQ(a->modelCount, 2u);
    EXPECT_EQ(g_av.attachViews, 1u);
    EXPECT_EQ(g_av.attachedModels, 1u);
    EXPECT_EQ(g_av.depth[0], 0);
    EXPECT_EQ(g_av.depth[1], 0);
    EXPECT_EQ(g_av.mannequins, 1u);
    for (HHandle h : out) HandleClose(h);
    out.Shrink(0);

    // A released model survives the frame whose draw list may hold it.
    const HModel model = a->model;
    const HModel mine = HandleDuplicate(model);  // our own reference, to watch the avatar's
    const uint32_t before = HandleLiveCount();
    AvAgentReleaseModel(a);
    EXPECT_EQ(HandleLiveCount(), before);
    AvManagerUpdate(0.016f);
    EXPECT_EQ(HandleLiveCount(), before - 1);
    // The next draw list closes the previous frame's handles.
    AvManagerDrawList(0.016f, &out);
    for (HHandle h : out) HandleClose(h);
    // Each draw list turns the selection marker by 8 radians a second.
    EXPECT_FLOAT_EQ(AvCharBarMarkerAngle(), std::fmod(markerAngle + 2 * 8 * 0.016f, 6.2831855f));
    HandleClose(mine);
}

namespace {

std::vector<std::pair<int32_t, std::u16string>> g_lines;

void KeepLine(int32_t level, const char16_t* text)
{
    g_lines.push_back({level, text});
}

} // namespace

TEST_F(AvManagerTest, CongestionLogsAWarningAndHaltsTheWorldAndTheCharacters)
{
    MakeAvatar(3, 1000, 1000, AV_KIND_CHAR);
    g_av.congested = true;
    g_lines.clear();
    LogAddSink(KeepLine);
    AvManagerUpdate(0.016f);
    AvLogW(1, u"avatar %u of %s", 3u, u"kind");
    LogRemoveSink(KeepLine);
    EXPECT_EQ(g_av.flushWorld, 1u);
    EXPECT_EQ(g_av.updateData, 1u);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].first, 2);
    EXPECT_EQ(g_lines[0].second, u"Sequence queue congestion");
    EXPECT_EQ(g_lines[1].first, 1);
    EXPECT_EQ(g_lines[1].second, u"avatar 3 of kind");
}

TEST_F(AvManagerTest, ControlledAgentAndObservedMarkerExcludeEachOther)
{
    MakeAvatar(1, 1000, 1000, AV_KIND_CHAR);
    MakeAvatar(2, 1100, 1000, AV_KIND_CHAR);
    MakeAvatar(3, 1200, 1000, AV_KIND_ITEM);
    g_av.playerAgent = 1;
    AvSetControlledAgent(1);
    EXPECT_EQ(AvManagerGetControlled(), 1u);
    EXPECT_FALSE(AvManagerTestFlags(AV_MGR_OBSERVING));
    AvSetControlledAgent(2);
    EXPECT_TRUE(AvManagerTestFlags(AV_MGR_OBSERVING));
    EXPECT_EQ(g_av.controlled, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {1, 0}, {2, 1}}));
    EXPECT_EQ(g_av.itemRefresh, 2u);
    AvManagerObserveMarker(6);
    EXPECT_EQ(AvManagerGetControlled(), 0u);
    EXPECT_EQ(AvManagerGetMarker(), 6u);
    Vec3 v;
    AvManagerGetViewPos(&v);
    EXPECT_EQ(v.x, 300.0f);
    EXPECT_EQ(v.y, 400.0f);
    EXPECT_EQ(v.z, 100.0f);
    AvSetControlledAgent(1);
    EXPECT_EQ(AvManagerGetMarker(), 0u);
    EXPECT_EQ(AvManagerGetControlled(), 1u);
    AvSetControlledAgent(77);  // no avatar: not reported as controlled
    EXPECT_EQ(AvManagerGetControlled(), 0u);
}

// ---- picking ----

namespace {

// A ray along +x at height 50 through y = 1000 starting at x = 0.
void RayAlongX(float y = 1000, float z = 50)
{
    g_av.nearPoint = Vec3{0, y, z};
    g_av.farPoint = Vec3{10000, y, z};
}

} // namespace

class AvPickTest : public AvTest {
protected:
    void Frame()
    {
        TArray<HHandle> out;
        AvManagerUpdate(0.016f);
        AvManagerDrawList(0.016f, &out);
        for (HHandle h : out) HandleClose(h);
    }
    void SetUp() override
    {
        AvTest::SetUp();
        AvSetCamera(Vec3{0, 1000, 0}, Vec3{1, 1000, 0});
        RayAlongX();
    }
};

TEST_F(AvPickTest, ACylinderHitBeyondTheNearLimitWinsScoredByPenaltyAndDistance)
{
    CTestAvatar* a = MakeAvatar(3, 300, 1000);   // hit at 280: inside the 500 limit
    CTestAvatar* b = MakeAvatar(4, 820, 1000);   // hit at 800
    Frame();
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), b);
    a->penalty = 2;  // 400 + 280 = 680 beats 800
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), a);
    a->penalty = 3;  // 880 loses
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), b);
    g_av.terrainHit = 700;  // the terrain cuts the ray before b
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), a);  // min(700, 880) = 700 > 500
    EXPECT_EQ(AvManagerPick(AV_KIND_ITEM, 0, 0), nullptr);
}

TEST_F(AvPickTest, TheNearLimitIsNineTenthsOfTheControlledAvatarsDistance)
{
    CTestAvatar* a = MakeAvatar(3, 300, 1000);  // hit at 280
    MakeAvatar(1, 200, 1200, AV_KIND_CHAR);      // controlled, off the ray
    Frame();
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), nullptr);  // 280 < 500
    AvSetControlledAgent(1);
    // |(200, 1200, 99) - (0, 1000, 50)| = 287.0..., 0.9 of it = 258.3 < 280.
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), a);
}

TEST_F(AvPickTest, TheModelRayTestRunsOnlyWithoutAFirstChoiceAndNeedsMoreThan20)
{
    CTestAvatar* a = MakeAvatar(3, 300, 1000);  // cylinder hit inside the near limit
    a->grModels = {AvFakeGrModelCreate(30)};
    CTestAvatar* b = MakeAvatar(4, 300, 3000);  // off the ray
    b->grModels = {AvFakeGrModelCreate(15)};
    Frame();
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), a);  // second choice at 30
    AvFakeGrModelOf(a->grModels[0])->hitDistance = 15;
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), nullptr);  // 15 is not above 20
    // With a first choice, later avatars' models are not tested.
    CTestAvatar* c = MakeAvatar(2, 900, 1000);
    Frame();
    const uint32_t tests = AvFakeGrModelOf(b->grModels[0])->rayTests;
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), c);
    EXPECT_EQ(AvFakeGrModelOf(b->grModels[0])->rayTests, tests);
}

TEST_F(AvPickTest, AGivenRayIsUsedAsItStandsAndANonFiniteOneFindsNothing)
{
    // The unprojection points elsewhere: the given ray alone counts.
    g_av.nearPoint = Vec3{0, 5000, 50};
    g_av.farPoint = Vec3{0, 5000, 10000};
    CTestAvatar* b = MakeAvatar(4, 820, 1000);   // on the ray along x at y = 1000
    Frame();
    EXPECT_EQ(AvManagerPick(AV_KIND_GADGET, 0, 0), nullptr);
    EXPECT_EQ(AvManagerPickRay(AV_KIND_GADGET, Vec3{0, 1000, 50}, Vec3{10000, 1000, 50}), b);
    EXPECT_EQ(AvPickRay(AV_KIND_GADGET, Vec3{0, 1000, 50}, Vec3{10000, 1000, 50}), 4u);
    EXPECT_EQ(AvPickRay(AV_KIND_GADGET, Vec3{0, 3000, 50}, Vec3{10000, 3000, 50}), 0u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(AvManagerPickRay(AV_KIND_GADGET, Vec3{0, 1000, nan}, Vec3{10000, 1000, 50}), nullptr);
    EXPECT_EQ(AvManagerPickRay(AV_KIND_GADGET, Vec3{0, 1000, 50}, Vec3{inf, 1000, 50}), nullptr);
}

TEST_F(AvPickTest, PointerNearMarksFollowTheSlacks)
{
    // The ray passes the avatar at t = 1000 (x = 1000): marking needs the
    // side distance within 20 + 1000 x 0.025 = 45, keeping within 20 + 125.
    CTestAvatar* a = MakeAvatar(3, 1000, 1000);
    Frame();
    struct Step {
        float y;
        uint32_t marked;
    };
    const Step steps[] = {{1050, 0}, {1044, 1}, {1140, 1}, {1146, 0}, {1100, 0}, {1040, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.y);
        RayAlongX(s.y, 60);
        AvManagerPick(AV_KIND_GADGET, 0, 0);
        EXPECT_EQ((a->flags & AV_FLAG_POINTER_NEAR) ? 1u : 0u, s.marked);
        EXPECT_EQ(AvManagerPointerNearCount(), s.marked);
    }
    // With marking off nothing is marked and the array stays empty; a mark
    // kept by the keep test returns to the array once marking is back.
    AvManagerSetFlags(AV_MGR_NO_POINTER_MARKS);
    AvManagerPick(AV_KIND_GADGET, 0, 0);
    EXPECT_TRUE(a->flags & AV_FLAG_POINTER_NEAR);
    EXPECT_EQ(AvManagerPointerNearCount(), 0u);
    AvManagerClearFlags(AV_MGR_NO_POINTER_MARKS);
    AvManagerPick(AV_KIND_GADGET, 0, 0);
    EXPECT_EQ(AvManagerPointerNearCount(), 1u);
    AvManagerRemove(a);  // leaves the array
    EXPECT_EQ(AvManagerPointerNearCount(), 0u);
}
