// The avatar interface and the character avatars: start and stop, the
// frame, the draw collection, the entries by kind, the character records,
// creation, water and cut-scene mode, music and item replacement.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMusic.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/Tests/AvApiFakes.h"
#include "Engine/Agent/Tests/AvTestKit.h"
#include "TestSupport/KvTest.h"

namespace {

using Strings = std::vector<std::string>;

uint32_t Bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

class AvApiTest : public AvTest {
protected:
    void SetUp() override
    {
        AvTest::SetUp();
        AvApiFakesReset();
        AvCharStartup();
    }
    void TearDown() override
    {
        AvManagerShutdown();
        AvCharShutdown();
        for (HHandle h : g_api.handles) HandleClose(h);
        AvTest::TearDown();
    }

    // A type-1 agent at (x, y) and its character avatar.
    CCharAvatar* MakeChar(uint32_t id, uint32_t nameId = 0x20000001, uint32_t player = 0, float x = 1000,
                          float y = 1000)
    {
        EXPECT_TRUE(AgCreateBoth(Record(id, x, y)));
        AvCreateCharEx(id, nameId, player);
        return static_cast<CCharAvatar*>(AvGetCharAvatar(id));
    }

    static Strings Broadcast(uint32_t id)
    {
        Strings out;
        for (const AvBroadcast& b : AvBroadcastsOf(id)) {
            std::string s;
            for (uint32_t w : b.words) s += (s.empty() ? "" : " ") + std::to_string(w);
            out.push_back(s);
        }
        return out;
    }
};

} // namespace

// ---- lifecycle ----

TEST_F(AvApiTest, StartupAndShutdownRunTheModulesInOrder)
{
    AvCharShutdown();
    AvManagerShutdown();
    g_api.calls.clear();
    AvStartup();
    EXPECT_EQ(g_api.calls, (Strings{"FootprintStartup manager=1", "ShadowStartup", "AvSelectStartup world=1",
                                    "AvSoundStartup", "AvMusicStartup"}));
    MakeChar(7);
    g_api.calls.clear();
    AvShutdown();
    // The agents are gone first; the character module (its world avatar)
    // stops between the item avatars and the mannequins; the manager is up
    // until the very end, when it halts and frees the avatars left (here
    // no agent-type owner removed the character avatar with its agent).
    EXPECT_EQ(AgFind(AgMgrGet(), 1, 7), nullptr);
    EXPECT_EQ(g_api.calls, (Strings{"GhostShutdown", "StreakShutdown", "AvProjShutdown",
                                    "AvMusicShutdown", "AvSoundShutdown", "AvSelectShutdown", "AvFlagShutdown",
                                    "ItemAvatarShutdown world=1", "AvCharReleaseParts 0",
                                    "AvMannequinShutdown world=0", "AvCharAnimShutdown", "AvGadgetFreePending",
                                    "ShadowShutdown", "FootprintShutdown manager=1", "AvCharFlushQueues 7",
                                    "AvCharReleaseParts 7"}));
    // The records went with the module: the late avatar made none again.
    EXPECT_EQ(AvCharFindData(7), nullptr);
    EXPECT_FALSE(AvManagerIsStarted());
    EXPECT_EQ(AvCharWorld(), nullptr);
}

TEST_F(AvApiTest, AFrameOfZeroDoesNothingAndOthersStepInOrder)
{
    const uint32_t since = mgr->sinceTick;
    const double clock = AvTriggerClock();
    AvUpdateFrame(0);
    EXPECT_EQ(mgr->sinceTick, since);
    EXPECT_EQ(AvTriggerClock(), clock);
    EXPECT_TRUE(g_api.calls.empty());
    EXPECT_EQ(g_av.updateData, 0u);

    AvUpdateFrame(0.016f);
    EXPECT_EQ(mgr->sinceTick, since + 16);
    EXPECT_NEAR(AvTriggerClock(), clock + 0.016, 1e-6);
    // The manager (its record step counted) runs between the music and the
    // selection; the shadow slots come last.
    EXPECT_EQ(g_api.calls, (Strings{"AvCharUpdatePending 0.016", "AvMusicUpdate 0.016", "AvSelectUpdate 0.016 data=1",
                                    "ShadowUpdateSlots"}));
}

TEST_F(AvApiTest, CollectModelsReportsTheManagersRun)
{
    CTestAvatar* a = MakeAvatar(3, 100, 100);
    a->grModels.push_back(AvFakeGrModelCreate(1.0e30f));
    a->grModels.push_back(AvFakeGrModelCreate(1.0e30f));
    AvSetControlledAgent(0);
    g_api.drawsPerModule = 2;
    TArray<HHandle> models;
    uint32_t first = 99, count = 99;
    AvCollectModels(&models, &first, 0.016f, &count);
    EXPECT_EQ(first, 4u);  // two footprints, two ghosts
    EXPECT_EQ(count, AvManagerGetDrawList()->Count());
    EXPECT_EQ(models.Count(), first + count + 4);  // two projectiles, two streaks
    EXPECT_EQ(g_api.calls, (Strings{"ShadowRankAround 0", "FootprintDraw", "GhostUpdateAll", "AvProjDraw",
                                    "StreakUpdateAll"}));
    for (HHandle h : models) HandleClose(h);
}

// ---- entries ----

TEST_F(AvApiTest, EntriesWithoutAnAvatar)
{
    EXPECT_EQ(AvGetType(5000), 0u);
    EXPECT_EQ(AvGetCharAllegiance(5000), 7u);
    EXPECT_EQ(AvGetCharLevel(5000), 255u);
    EXPECT_EQ(AvIsCharacter(5000), 0u);
    EXPECT_EQ(AvGetCharAvatar(5000), nullptr);
    AvRemoveChar(44);
    EXPECT_EQ(Broadcast(0x10000008), Strings{"44"});
    AvBarInfo bar{};
    AvGetCharBar0(45, &bar);
    EXPECT_EQ(bar.fill, 1.0f);
    EXPECT_EQ(bar.maximum, 0u);
    EXPECT_EQ(bar.flags, 0u);
}

TEST_F(AvApiTest, AssertedEntriesDie)
{
    Vec3 p;
    EXPECT_DEATH(AvGetPosition(5000, &p), "");
    EXPECT_DEATH(AvSetCharProfessions(0, 1, 2), "");
    EXPECT_DEATH(AvGetCharTeamColor(5000), "");
}

TEST_F(AvApiTest, AnAvatarOfARemovedAgentDoesNotExist)
{
    MakeChar(7);
    EXPECT_TRUE(AvExists(7));
    EXPECT_EQ(AvGetType(7), AV_KIND_CHAR);
    AgFind(AgMgrGet(), 1, 7)->flags |= AG_FLAG_REMOVED;
    EXPECT_FALSE(AvExists(7));
    AgFind(AgMgrGet(), 1, 7)->flags &= ~AG_FLAG_REMOVED;
}

TEST_F(AvApiTest, ADeadCharactersBarReadsEmptyWhateverItHolds)
{
    AvCharDataSetBarTarget(7, 0, 0.5f, 0.25f);
    AvCharDataSetBarMax(7, 0, 300);
    AvCharDataSetStatus(7, 0x10 | 0x2, 0);
    CCharAvatar* c = MakeChar(7);
    c->copy.bars[0].valueB = 0.7f;
    c->copy.bars[0].rateB = 3;
    AvBarInfo bar{};
    AvGetCharBar0(7, &bar);
    EXPECT_EQ(bar.fill, 0.0f);
    EXPECT_EQ(bar.maximum, 300u);
    EXPECT_EQ(bar.rate, 0.0f);
    EXPECT_EQ(bar.value, 1.0f);
    EXPECT_EQ(bar.flags, 0x12u);
    // Alive, the record shows min(A, B), rate B and value A.
    c->copy.status = 0;
    AvGetCharBar0(7, &bar);
    EXPECT_EQ(bar.fill, 0.5f);
    EXPECT_EQ(bar.rate, 3.0f);
    EXPECT_EQ(bar.value, 0.5f);
}

TEST_F(AvApiTest, ControlAndObservationAreBroadcast)
{
    CCharAvatar* c = MakeChar(7);
    AvChangeControlledAgent(7);
    EXPECT_EQ(Broadcast(0x10000022), Strings{"7"});
    EXPECT_EQ(AvGetControlledAgent(), 7u);
    EXPECT_TRUE(g_av.controlled.size() == 1 && g_av.controlled[0].first == 7 && g_av.controlled[0].second == 1);
    AvObserveMarker(12);
    EXPECT_EQ(AvGetMarker(), 12u);
    EXPECT_EQ(AvGetControlledAgent(), 0u);
    EXPECT_EQ(Broadcast(0x1000006f),
              Strings{"12 " + std::to_string(Bits(300)) + " " + std::to_string(Bits(400)) + " 0 0"});
    (void)c;
}

TEST_F(AvApiTest, TheGameStatesNamesForward)
{
    g_api.relations[7] = 3;
    EXPECT_TRUE(AgCreateBoth(Record(7, 100, 100)));
    AvCreateChar(7, 0x20000001);
    EXPECT_EQ(AvGetCharAllegiance(7), 3u);
    EXPECT_EQ(Broadcast(0x10000007), Strings{"7"});
    EXPECT_EQ(AvApiCallsOf("AvSelectOnCreate"), Strings{"AvSelectOnCreate 7"});
    AvSetViewAgent(7);
    EXPECT_EQ(Broadcast(0x10000022), Strings{"7"});
    EXPECT_FALSE(AvIsSuspended());
    AvSuspend();
    EXPECT_TRUE(AvIsSuspended());
    AvResume();
    AvDestroyChar(7);
    EXPECT_EQ(AvGetCharAvatar(7), nullptr);
    EXPECT_EQ(Broadcast(0x10000008), Strings{"7"});
}

// ---- character records ----

TEST_F(AvApiTest, LevelFromTheNameRecordFillsOnlyAnUnknownLevel)
{
    g_api.names[0x20000001] = {0, 0, 0, 0, 0, 0, 20, 0};
    struct Case {
        uint32_t agent;
        int known;  // -1: nothing reported
        uint32_t expected;
    } cases[] = {{7, -1, 20}, {8, 12, 12}};
    for (const Case& c : cases) {
        if (c.known >= 0) AvCharDataSetLevel(c.agent, static_cast<uint32_t>(c.known));
        MakeChar(c.agent);
        EXPECT_EQ(AvGetCharLevel(c.agent), c.expected) << c.agent;
    }
}

TEST_F(AvApiTest, DestroyingKeepsOnlyATrackedCharactersRecord)
{
    for (uint32_t tracked = 0; tracked < 2; ++tracked) {
        const uint32_t id = 7 + tracked;
        AvCharDataSetBarValue(id, 1, 0.25f);
        AvCharDataSetStatus(id, 0x8, 0);
        CCharAvatar* c = MakeChar(id);
        if (tracked) c->state |= AV_CHAR_TRACKED;
        AvRemoveChar(id);
        const CCharData* d = AvCharFindData(id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->bars[1].valueB, tracked ? 0.25f : 1.0f) << tracked;
        EXPECT_EQ(d->status, tracked ? 0x8u : 0u) << tracked;
        EXPECT_EQ(d->level, 255u);
    }
}

TEST_F(AvApiTest, StatusSettersZeroBarsAndAnnounce)
{
    AvCharDataSetBarRate(7, 0, 0.5f);
    AvCharDataSetBarRate(7, 1, 0.5f);
    AvCharDataSetStatus(7, 0x10 | 0x2 | 0x1, 1);
    const CCharData* d = AvCharFindData(7);
    for (const AvCharBar& bar : d->bars) {
        EXPECT_EQ(bar.valueB, 0.0f);
        EXPECT_EQ(bar.rateB, 0.0f);
        EXPECT_EQ(bar.valueA, 1.0f);
    }
    EXPECT_EQ(Broadcast(0x10000009), Strings{"7 18 34962"});  // {id, flags & 0x8892, 0x8892}
    g_av.broadcasts.clear();
    // The change form: only changed bits of 0x8892, nothing when none.
    AvCharDataChangeStatus(7, 0x10 | 0x80 | 0x1, 1);
    AvCharDataChangeStatus(7, 0x10 | 0x80, 1);
    EXPECT_EQ(Broadcast(0x10000009), (Strings{"7 144 130"}));
    // Through the interface an agent without avatar is announced too.
    g_av.broadcasts.clear();
    AvChangeCharStatus(9, 0x800);
    AvSetCharStatus(9, 0x800);
    EXPECT_EQ(Broadcast(0x10000009), (Strings{"9 2048 2048", "9 2048 34962"}));
}

TEST_F(AvApiTest, BarRecordsAndTheClampedAdd)
{
    AvBarInfo bar{};
    AvCharDataGetBar(7, 1, &bar);
    EXPECT_EQ(bar.fill, 1.0f);
    EXPECT_EQ(bar.maximum, 0u);
    EXPECT_EQ(bar.rate, 0.0f);
    EXPECT_EQ(bar.value, 0.0f);
    EXPECT_EQ(bar.flags, 0u);
    struct Case {
        float value, delta, expected;
    } cases[] = {
        {0.5f, 0.25f, 0.75f}, {0.9f, 0.5f, 1.0f}, {1.5f, 0.25f, 1.5f},  // never rises above 1 (kept when above)
        {0.5f, -0.75f, 0.0f}, {-0.5f, -0.25f, -0.5f}, {0.25f, 0.0f, 0.25f},
    };
    for (const Case& c : cases) EXPECT_EQ(AvCharClampedAdd(c.value, c.delta), c.expected) << c.value << " " << c.delta;
    // A bar advances by both rates each frame through the clamped add.
    AvCharDataSetBarTarget(7, 0, 0.5f, 0.5f);
    AvCharDataSetBarValue(7, 0, 0.9f);
    AvCharDataSetBarRate(7, 0, -1.0f);
    AvUpdateFrame(0.5f);  // the fake manager step does not advance the records
    AvCharAdvanceData(0.5f);
    const AvCharBar& b = AvCharFindData(7)->bars[0];
    EXPECT_EQ(b.valueA, 0.75f);
    EXPECT_FLOAT_EQ(b.valueB, 0.4f);
    AvCharAdvanceData(1.0f);
    EXPECT_EQ(b.valueA, 1.0f);
    EXPECT_EQ(b.valueB, 0.0f);
    // Damage and energy changes start from the shown fraction.
    AvCharDataDamage(8, -0.25f, 0);
    AvCharDataDamage(8, -0.25f, 0x2);
    EXPECT_EQ(AvCharFindData(8)->bars[1].valueB, 0.75f);
    AvCharDataChangeBar(8, 0, -0.5f, 0x1);
    EXPECT_EQ(AvCharFindData(8)->bars[0].valueB, 1.0f);
}

// ---- creation ----

TEST_F(AvApiTest, CreationFlagsFromThePlayerNumberTheNameAndTheStatus)
{
    g_api.names[0x30000003] = {0, 0, 0, 0x40, 0, 0, 9, 0};  // field 6 = 1
    g_api.names[0x20000001] = {0, 0, 0, 0, 0, 0, 9, 0};
    struct Case {
        uint32_t agent, nameId, player, status;
        uint32_t state;        // expected state bits (of 0x4 | 0x8 | 0x200)
        uint32_t groundAlign;  // base flag 0x40
        const char* shown;
    } cases[] = {
        {7, 0x30000003, 3, 0, 0x4 | 0x200, 0, "AvCharPlayIdle"},   // the own player (number 3)
        {8, 0x20000001, 2, 0, 0, 0, "AvCharPlayIdle"},             // another player number
        {9, 0x20000001, 0, 0x10, 0x8, 1, "AvCharPlayIdle"},       // dead
        {10, 0x20000001, 0, 0x1000, 0, 0, "AvCharShowPose"},      // posed
    };
    for (const Case& c : cases) {
        if (c.status) AvCharDataSetStatus(c.agent, c.status, 0);
        g_api.calls.clear();
        CCharAvatar* a = MakeChar(c.agent, c.nameId, c.player);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->state & (0x4 | 0x8 | 0x200), c.state) << c.agent;
        EXPECT_EQ((a->flags & AV_FLAG_GROUND_ALIGN) ? 1u : 0u, c.groundAlign) << c.agent;
        const std::string id = " " + std::to_string(c.agent);
        EXPECT_EQ(g_api.calls, (Strings{"AvCharBuildAppearance" + id, std::string(c.shown) + id,
                                        "AvCharFinishInit" + id, "AvSelectOnCreate" + id}))
            << c.agent;
    }
}

TEST_F(AvApiTest, TheWorldAvatarHasNoModelYetRunsEffects)
{
    CCharAvatar* w = AvCharWorld();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->agent, 0u);
    EXPECT_EQ(w->kind, AV_KIND_CHAR);
    EXPECT_EQ(w->model, nullptr);
    EXPECT_EQ(w->data, nullptr);
    EXPECT_EQ(w->allegiance, 1u);
    EXPECT_TRUE(g_api.calls.empty());  // nothing built
    w->Halt();
    EXPECT_EQ(g_api.calls, Strings{"AvCharFlushQueues 0"});
}

TEST_F(AvApiTest, TheAnimationStepClampsLongFrames)
{
    struct Case {
        float speed, elapsed, expected;
    } cases[] = {
        {0.0f, 0.5f, 0.5f},   // speed 0 plays at 1.0
        {2.0f, 0.25f, 0.5f},
        {1.0f, -1.0f, 0.0f},  // negative: clamped to 0
    };
    for (const Case& c : cases) EXPECT_EQ(AvCharAnimStep(c.speed, c.elapsed), c.expected) << c.speed;
    // 600 s at speed 50: clamped below 10000 / 50 instead of ending the
    // process.
    const float step = AvCharAnimStep(50.0f, 600.0f);
    EXPECT_LT(step, 10000.0f);
    EXPECT_GT(step, 9999.0f);
    CCharAvatar* c = MakeChar(7);
    c->animSpeed = 50.0f;
    TArray<HHandle> list;
    EXPECT_EQ(c->CollectModels(0, 600.0f, &list), 1u);
}

// ---- water ----

TEST_F(AvApiTest, WaterFlagsSplashAndWake)
{
    CCharAvatar* c = MakeChar(7);
    c->state |= AV_CHAR_CONTROLLED;
    const float z = c->position.z;
    struct Step {
        float level;
        uint32_t state;
        Strings calls;
    } steps[] = {
        {z + 10, 0, {}},                                                       // above the surface
        {z - 10, AV_CHAR_IN_WATER, {"AvCharQueueModel 7 43043 7", "AvCharQueueLinkedModel 7 42631 7 0xc45a93e0 inf 0x8"}},
        {z - 30, AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER, {}},                   // deep: more than 24 below
        {z + 1, 0, {"GhostFindByAgent 7", "GhostEndAfter wake 0"}},           // leaving ends the wake at once
    };
    g_api.ghost = 1;
    for (const Step& s : steps) {
        g_api.waterLevel = s.level;
        g_api.calls.clear();
        c->Update(0.016f);
        EXPECT_EQ(c->state & (AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER), s.state) << s.level - z;
        EXPECT_EQ(g_api.calls, s.calls) << s.level - z;
    }
    // Not controlled: the flags only.
    c->state &= ~AV_CHAR_CONTROLLED;
    g_api.waterLevel = z - 10;
    g_api.calls.clear();
    c->Update(0.016f);
    EXPECT_EQ(c->state & AV_CHAR_IN_WATER, AV_CHAR_IN_WATER);
    EXPECT_TRUE(g_api.calls.empty());
}

// ---- cut-scenes, music, items ----

TEST_F(AvApiTest, CinematicModeAndItsEnd)
{
    MakeChar(7);
    g_api.held[{7, 1}] = 555;
    g_av.shadowQuality = 3;
    AvCinematicBegin();
    EXPECT_TRUE(AvIsFullOpacity());
    EXPECT_FALSE(AvManagerDisplayActive());
    EXPECT_EQ(g_av.shadowQuality, 1u);
    g_api.calls.clear();
    AvCinematicEnd();
    EXPECT_FALSE(AvIsFullOpacity());
    EXPECT_TRUE(AvManagerDisplayActive());
    EXPECT_EQ(g_av.shadowQuality, 3u);
    EXPECT_EQ(g_api.calls, (Strings{"AvCharEndCineAnim 7", "AvCharQueueAction 7 9 1 555"}));
    g_api.calls.clear();
    AvRefreshCharHeld(7, 1);
    EXPECT_EQ(g_api.calls, (Strings{"AvCharQueueAction 7 27 0 0", "AvCharQueueAction 7 27 1 0"}));
}

TEST_F(AvApiTest, MusicStatesAndItemReplacement)
{
    AvSetMusicState(22);
    AvSetMusicState(0);
    AvSetMusicState(23);
    AvSetMusicState(1000);
    EXPECT_EQ(g_api.music, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x3000074B}, {4, 0x3060A72D}}));
    MakeChar(7);
    AvCreateItem(7, 99);
    EXPECT_EQ(AvGetCharAvatar(7), nullptr);
    EXPECT_EQ(AvApiCallsOf("ItemAvatarCreate"), Strings{"ItemAvatarCreate 7 99"});
}

TEST_F(AvApiTest, TheGameStatesCallsRefuseWhatServerDataCannotHave)
{
    // A second avatar for an agent, an unknown marker, and avatars while no
    // map is shown are logged and dropped instead of ending the process.
    MakeChar(7);
    AvCreateChar(7, 0x20000001);
    AvResetPlayerRecord(0);
    g_av.markerFound = false;
    AvViewMarker(12);
    EXPECT_EQ(AvGetMarker(), 0u);
    AvManagerShutdown();
    EXPECT_TRUE(AgCreateBoth(Record(8, 100, 100)));
    AvCreatePlayerChar(8, 0x30000003, 3);
    EXPECT_EQ(AvGetCharAvatar(8), nullptr);
    EXPECT_EQ(Broadcast(0x10000007), Strings{"7"});
    EXPECT_TRUE(Broadcast(0x1000006f).empty());
}
