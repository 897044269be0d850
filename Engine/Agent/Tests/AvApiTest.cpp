// The avatar interface and the character avatars: start and stop, the
// frame, the draw collection, the entries by kind, the character records,
// creation, water and cut-scene mode, music and item replacement.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgAvatarValue.h"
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

// Gives the raw bit pattern of a float, because queued payloads and broadcasts carry floats inside
// uint32_t words. For example, Bits(1.0f) is 0x3f800000. The copy through memcpy avoids reading a
// float through an integer pointer, which the language leaves undefined.
uint32_t Bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// Fixture on top of AvTest: a started avatar manager from the base, freshly reset fakes and a
// started character module with its world avatar. Most tests follow one pattern: put agents and
// avatars in place, clear g_api.calls, run an entry and compare the recorded calls as an exact
// ordered list, so an additional or reordered call fails too.
class AvApiTest : public AvTest {
protected:
    void SetUp() override
    {
        AvTest::SetUp();
        // The reset comes before AvCharStartup so that whatever the startup records stays visible.
        // The world avatar test relies on this when it expects an empty call list right after
        // setup.
        AvApiFakesReset();
        AvCharStartup();
    }
    void TearDown() override
    {
        // Some tests have already stopped the manager, the character module or both by now, so
        // each of these calls has to accept being made a second time. The order here, manager
        // before character module, is the reverse of what AvShutdown does, and both must work.
        AvManagerShutdown();
        AvCharShutdown();
        for (HHandle h : g_api.handles) HandleClose(h);
        AvTest::TearDown();
    }

    // A type-1 agent at (x, y) and its character avatar.
    CCharAvatar* MakeChar(uint32_t id, uint32_t nameId = 0x20000001, uint32_t player = 0, float x = 1000,
                          float y = 1000)
    {
        // The agent has to exist before its avatar is created. EXPECT is used instead of ASSERT
        // because gtest's ASSERT macros cannot stand in a function that returns a value. A failed
        // creation therefore comes back as a null pointer that the test may check.
        EXPECT_TRUE(AgCreateBoth(Record(id, x, y)));
        AvCreateCharEx(id, nameId, player);
        return static_cast<CCharAvatar*>(AvGetCharAvatar(id));
    }

    // "kind agent: p0 .. p5" of queued action i.
    static std::string Payload(size_t i)
    {
        // A missing action gives a text that matches no expected payload, so the test reports a
        // mismatch instead of reading past the end of the queue.
        if (i >= g_api.actions.size()) return "none";
        const IAgentView::ActionChar& a = g_api.actions[i];
        std::string s = std::to_string(a.kind) + " " + std::to_string(a.agent) + ":";
        for (uint32_t w : a.p) s += " " + std::to_string(w);
        return s;
    }

    // Renders the broadcasts recorded under one message id, in order, with the words in decimal
    // and separated by spaces. A message with the words {7, 0x12, 0x8892} reads "7 18 34962".
    // Float words show up as their bit patterns, which is why expectations build them with Bits.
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
    // The fixture has already started the manager and the character module, so both are stopped
    // first and AvStartup begins from nothing. The expected list then shows their place in the
    // order: the manager is up when the footprints start, and the world avatar exists when the
    // selection starts.
    AvCharShutdown();
    AvManagerShutdown();
    g_api.calls.clear();
    AvStartup();
    EXPECT_EQ(g_api.calls, (Strings{"FootprintStartup manager=1", "ShadowStartup", "AvSelectStartup world=1",
                                    "AvSoundStartup", "AvMusicStartup"}));
    MakeChar(7);
    // Making the character recorded its own build calls. They are dropped here so that the list
    // compared below holds the shutdown alone.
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

// A frame of zero length must leave without touching the tick, the trigger clock, the modules or
// the record step. Afterwards a normal frame shows that the same values do move.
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
    // The frame time arrives in seconds and the manager counts milliseconds, so 0.016 adds 16. The
    // trigger clock stays in seconds as a double, and the float argument is not exactly 0.016,
    // hence the tolerance in the next check.
    EXPECT_EQ(mgr->sinceTick, since + 16);
    EXPECT_NEAR(AvTriggerClock(), clock + 0.016, 1e-6);
    // The manager (its record step counted) runs between the music and the
    // selection; the shadow slots come last.
    EXPECT_EQ(g_api.calls, (Strings{"AvCharUpdatePending 0.016", "AvMusicUpdate 0.016", "AvSelectUpdate 0.016 data=1",
                                    "ShadowUpdateSlots"}));
}

// The draw collection puts several modules' handles into one array and tells the caller where the
// manager's own run lies: first is the index where it starts and count is its length. Footprints
// and ghosts come before that run, projectiles and streaks after it.
TEST_F(AvApiTest, CollectModelsReportsTheManagersRun)
{
    CTestAvatar* a = MakeAvatar(3, 100, 100);
    a->grModels.push_back(AvFakeGrModelCreate(1.0e30f));
    a->grModels.push_back(AvFakeGrModelCreate(1.0e30f));
    AvSetControlledAgent(0);
    g_api.drawsPerModule = 2;
    TArray<HHandle> models;
    // Both outputs start at 99, so an entry that failed to write them would be noticed.
    uint32_t first = 99, count = 99;
    AvCollectModels(&models, &first, 0.016f, &count);
    EXPECT_EQ(first, 4u);  // two footprints, two ghosts
    // The length is compared with the manager's draw list and not with a fixed number, so the
    // check does not depend on how many models the manager decides to draw.
    EXPECT_EQ(count, AvManagerGetDrawList()->Count());
    EXPECT_EQ(models.Count(), first + count + 4);  // two projectiles, two streaks
    EXPECT_EQ(g_api.calls, (Strings{"CompositeUpdate", "ShadowRankAround 0", "FootprintDraw", "GhostUpdateAll",
                                    "AvProjDraw", "StreakUpdateAll"}));
    for (HHandle h : models) HandleClose(h);
}

// ---- entries ----

TEST_F(AvApiTest, EntriesWithoutAnAvatar)
{
    // These are the answers for an agent without an avatar: type 0, allegiance 7 and level 255,
    // where 255 is also the value that marks a level nobody has reported yet. Callers have to
    // treat them as "unknown" and not as real data.
    EXPECT_EQ(AvGetType(5000), 0u);
    EXPECT_EQ(AvGetCharAllegiance(5000), 7u);
    EXPECT_EQ(AvGetCharLevel(5000), 255u);
    EXPECT_EQ(AvIsCharacter(5000), 0u);
    EXPECT_EQ(AvGetCharAvatar(5000), nullptr);
    // Removing a character that has no avatar still sends the removal message, so listeners must
    // cope with ids they hold nothing for.
    AvRemoveChar(44);
    EXPECT_EQ(Broadcast(0x10000008), Strings{"44"});
    AvBarInfo bar{};
    AvGetCharBar0(45, &bar);
    EXPECT_EQ(bar.fill, 1.0f);
    EXPECT_EQ(bar.maximum, 0u);
    EXPECT_EQ(bar.flags, 0u);
}

// In contrast to the entries above, these treat a missing avatar or agent 0 as a programming error
// and end the process. gtest runs each death statement in a child process, so the state of this
// test is unchanged afterwards.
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
    // The avatar itself is left alone and just the agent is flagged as removed. That is enough for
    // AvExists to say no, so existence depends on the agent as well as on the avatar.
    AgFind(AgMgrGet(), 1, 7)->flags |= AG_FLAG_REMOVED;
    EXPECT_FALSE(AvExists(7));
    AgFind(AgMgrGet(), 1, 7)->flags &= ~AG_FLAG_REMOVED;
}

TEST_F(AvApiTest, ADeadCharactersBarReadsEmptyWhateverItHolds)
{
    // The values are reported before any avatar exists. They wait in the character record, and the
    // avatar made below takes them over into its copy.
    AvCharDataSetBarTarget(7, 0, 0.5f, 0.25f);
    AvCharDataSetBarMax(7, 0, 300);
    AvCharDataSetStatus(7, 0x10 | 0x2, 0);
    CCharAvatar* c = MakeChar(7);
    // With an avatar present, the bar is read from the avatar's copy, so the test changes the copy
    // and not the record. While status 0x10 is set, these numbers are hidden: fill and rate read 0
    // and value reads 1, but maximum and flags still come through unchanged.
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
    // Taking control does three things: it broadcasts the agent, makes it the answer of
    // AvGetControlledAgent and records the pair {7, 1} for the agent that gained control.
    AvChangeControlledAgent(7);
    EXPECT_EQ(Broadcast(0x10000022), Strings{"7"});
    EXPECT_EQ(AvGetControlledAgent(), 7u);
    EXPECT_TRUE(g_av.controlled.size() == 1 && g_av.controlled[0].first == 7 && g_av.controlled[0].second == 1);
    // Observing a marker and controlling an agent exclude each other. Setting marker 12 drops the
    // controlled agent to 0, and the message carries the marker id followed by its position as
    // float bits.
    AvObserveMarker(12);
    EXPECT_EQ(AvGetMarker(), 12u);
    EXPECT_EQ(AvGetControlledAgent(), 0u);
    EXPECT_EQ(Broadcast(0x1000006f),
              Strings{"12 " + std::to_string(Bits(300)) + " " + std::to_string(Bits(400)) + " 0 0"});
    (void)c;
}

TEST_F(AvApiTest, TheGameStatesNamesForward)
{
    // The relation is scripted before the avatar is created, and the allegiance asked for below
    // comes from it: 3 for agent 7.
    g_api.relations[7] = 3;
    EXPECT_TRUE(AgCreateBoth(Record(7, 100, 100)));
    AvCreateChar(7, 0x20000001);
    EXPECT_EQ(AvGetCharAllegiance(7), 3u);
    EXPECT_EQ(Broadcast(0x10000007), Strings{"7"});
    EXPECT_EQ(AvApiCallsOf("AvSelectOnCreate"), Strings{"AvSelectOnCreate 7"});
    // Setting the view agent sends the same message, 0x10000022, as changing the controlled agent
    // does.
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
    // Word 6 of a name record holds the level, here 20. Agent 7 has no reported level and takes it
    // over, while agent 8 was already reported at 12 and keeps that.
    g_api.names[0x20000001] = {0, 0, 0, 0, 0, 0, 20, 0};
    struct Case {
        uint32_t agent;
        int known;  // -1: nothing reported
        uint32_t expected;
    } cases[] = {{7, -1, 20}, {8, 12, 12}};
    for (const Case& c : cases) {
        // The level has to be reported before the avatar is made, because the name record is
        // consulted during creation and fills in the level if it is still 255.
        if (c.known >= 0) AvCharDataSetLevel(c.agent, static_cast<uint32_t>(c.known));
        MakeChar(c.agent);
        EXPECT_EQ(AvGetCharLevel(c.agent), c.expected) << c.agent;
    }
}

// Removing an avatar puts its record back to the defaults, unless the character is tracked. The
// record itself stays in both cases; what differs is whether the last known bar and status survive
// for a character that may come back.
TEST_F(AvApiTest, DestroyingKeepsOnlyATrackedCharactersRecord)
{
    for (uint32_t tracked = 0; tracked < 2; ++tracked) {
        // Each round uses its own agent, 7 and then 8, so the record left by the first round
        // cannot influence the second.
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
        // No level was reported for either agent and no name record is scripted, so the level
        // stays at the unknown value 255 whether the character is tracked or not.
        EXPECT_EQ(d->level, 255u);
    }
}

TEST_F(AvApiTest, StatusSettersZeroBarsAndAnnounce)
{
    // Both bars get a rate first, so that the zero rates checked below come from the status change
    // and not from untouched defaults.
    AvCharDataSetBarRate(7, 0, 0.5f);
    AvCharDataSetBarRate(7, 1, 0.5f);
    // The status is 0x13, and the announcement masks it with 0x8892: 0x13 & 0x8892 = 0x12, which
    // is 18. Bit 0x1 lies outside the mask and is not announced. The second word is the whole
    // mask, 34962, as the setter does not work out what changed.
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
    // Agent 9 goes from no status to 0x800, so the change form reports that one bit. The set form
    // that follows changes nothing but still announces the full mask. That is the difference
    // between the two entries.
    AvChangeCharStatus(9, 0x800);
    AvSetCharStatus(9, 0x800);
    EXPECT_EQ(Broadcast(0x10000009), (Strings{"9 2048 2048", "9 2048 34962"}));
}

TEST_F(AvApiTest, BarRecordsAndTheClampedAdd)
{
    AvBarInfo bar{};
    // Nothing has been reported for agent 7 yet, so the bar reads as full with no maximum, which
    // is the same fill and maximum an unknown agent gives through the interface.
    AvCharDataGetBar(7, 1, &bar);
    EXPECT_EQ(bar.fill, 1.0f);
    EXPECT_EQ(bar.maximum, 0u);
    EXPECT_EQ(bar.rate, 0.0f);
    EXPECT_EQ(bar.value, 0.0f);
    EXPECT_EQ(bar.flags, 0u);
    // The lower end mirrors the upper one: 0.5 - 0.75 stops at 0, while a value that is already
    // below 0 stays where it is and is not pulled up. The clamp limits what a step can do; it does
    // not repair the value it starts from.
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
    // This reference is read again after the next advance, so advancing must change the record in
    // place and not replace it.
    const AvCharBar& b = AvCharFindData(7)->bars[0];
    EXPECT_EQ(b.valueA, 0.75f);
    EXPECT_FLOAT_EQ(b.valueB, 0.4f);
    AvCharAdvanceData(1.0f);
    EXPECT_EQ(b.valueA, 1.0f);
    EXPECT_EQ(b.valueB, 0.0f);
    // Damage and energy changes start from the shown fraction.
    AvCharDataDamage(8, -0.25f, 0);
    // Flag 0x2 makes a damage change skip the bar, and flag 0x1 does the same for a change through
    // AvCharDataChangeBar. Of the three changes just the first counts, so bar 1 ends at 1 - 0.25 =
    // 0.75 and bar 0 stays at 1.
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
        // The status must be on record before the avatar is made, because creation reads it: 0x10
        // makes the character start dead and aligned to the ground, and 0x1000 makes it start in a
        // pose instead of the idle animation.
        if (c.status) AvCharDataSetStatus(c.agent, c.status, 0);
        g_api.calls.clear();
        CCharAvatar* a = MakeChar(c.agent, c.nameId, c.player);
        ASSERT_NE(a, nullptr);
        // Just the three bits this test is about are compared, so other state bits set during
        // creation do not disturb it.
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
    // AvCharStartup made this avatar in SetUp. It belongs to agent 0 and has neither a model nor a
    // character record, so code that handles character avatars in general must allow for both
    // pointers being null here.
    CCharAvatar* w = AvCharWorld();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->agent, 0u);
    EXPECT_EQ(w->kind, AV_KIND_CHAR);
    EXPECT_EQ(w->model, nullptr);
    EXPECT_EQ(w->data, nullptr);
    EXPECT_EQ(w->allegiance, 1u);
    EXPECT_TRUE(g_api.calls.empty());  // nothing built
    // Although nothing was built for it, the world avatar has queues like any other character, and
    // halting it flushes them.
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
    // The step is speed times elapsed time, with speed 0 read as 1.0: 2.0 * 0.25 = 0.5. A negative
    // time gives 0, so an animation does not run backwards.
    for (const Case& c : cases) EXPECT_EQ(AvCharAnimStep(c.speed, c.elapsed), c.expected) << c.speed;
    // 600 s at speed 50: clamped below 10000 / 50 instead of ending the
    // process.
    const float step = AvCharAnimStep(50.0f, 600.0f);
    // Without the clamp the step would be 50 * 600 = 30000. It has to stay strictly below 10000
    // while losing almost nothing of the allowed range, hence the lower bound of 9999.
    EXPECT_LT(step, 10000.0f);
    EXPECT_GT(step, 9999.0f);
    CCharAvatar* c = MakeChar(7);
    c->animSpeed = 50.0f;
    TArray<HHandle> list;
    // The same long frame now goes through the avatar's own draw collection. The character must
    // still be collected, so the clamp has to apply on this path too.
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
    // A wake is reported as existing, so that leaving the water finds one and ends it.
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
    // Agent 7 holds item 555 in hand 1 and nothing in hand 0. At the end of the cut-scene this
    // gives a single action of kind 9, with the hand and the item as its first two words.
    g_api.held[{7, 1}] = 555;
    // Cinematic mode lowers the shadow quality to 1 and has to remember the value it found. A
    // start value of 3 shows that the end restores it and does not merely set a fixed one.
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
    EXPECT_EQ(g_api.calls, (Strings{"AvCharEndCineAnim 7", "AvCharQueueAction 7 9"}));
    EXPECT_EQ(Payload(0), "9 7: 1 555 0 0 0 0");
    g_api.calls.clear();
    g_api.actions.clear();
    // The refresh queues kind 27 for hand 0 and then for hand 1, although just hand 1 holds
    // something. In contrast to the end of the cut-scene, it does not look at what is held first.
    AvRefreshCharHeld(7, 1);
    EXPECT_EQ(g_api.calls, (Strings{"AvCharQueueAction 7 27", "AvCharQueueAction 7 27"}));
    EXPECT_EQ(Payload(0), "27 7: 0 0 0 0 0 0");
    EXPECT_EQ(Payload(1), "27 7: 1 0 0 0 0 0");
}

TEST_F(AvApiTest, MusicStatesAndItemReplacement)
{
    // Four states are set, but two music parameters are recorded. A state can therefore pass
    // without setting anything, and it does so quietly.
    AvSetMusicState(22);
    AvSetMusicState(0);
    AvSetMusicState(23);
    AvSetMusicState(1000);
    EXPECT_EQ(g_api.music, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x3000074B}, {4, 0x3060A72D}}));
    MakeChar(7);
    // An agent has one avatar at a time: creating an item for agent 7 first removes its character
    // avatar and then makes the item avatar.
    AvCreateItem(7, 99);
    EXPECT_EQ(AvGetCharAvatar(7), nullptr);
    EXPECT_EQ(AvApiCallsOf("ItemAvatarCreate"), Strings{"ItemAvatarCreate 7 99"});
}

TEST_F(AvApiTest, TheGameStatesCallsRefuseWhatServerDataCannotHave)
{
    // A second avatar for an agent, an unknown marker, and avatars while no
    // map is shown are logged and dropped instead of ending the process.
    MakeChar(7);
    // The avatar from MakeChar already exists, so this call is dropped. The check near the end
    // sees one creation message for agent 7, which shows that the refused call was not announced
    // either.
    AvCreateChar(7, 0x20000001);
    AvResetPlayerRecord(0);
    g_av.markerFound = false;
    AvViewMarker(12);
    EXPECT_EQ(AvGetMarker(), 0u);
    // With the manager stopped there is nowhere to put an avatar. The agent is still created, so
    // it is the missing manager, and not a missing agent, that makes the next call give up.
    AvManagerShutdown();
    EXPECT_TRUE(AgCreateBoth(Record(8, 100, 100)));
    AvCreatePlayerChar(8, 0x30000003, 3);
    EXPECT_EQ(AvGetCharAvatar(8), nullptr);
    EXPECT_EQ(Broadcast(0x10000007), Strings{"7"});
    EXPECT_TRUE(Broadcast(0x1000006f).empty());
}

// ---- character commands ----

TEST_F(AvApiTest, GuardedCommandsForwardToTheAvatarAndDoNothingWithoutOne)
{
    MakeChar(7);
    struct Case {
        const char* name;
        uint32_t (*call)(uint32_t agent);  // the entry's result (0 for entries without one)
        uint32_t result;
        Strings calls;
    } cases[] = {
        {"colours", [](uint32_t a) { AvShowCharColors(a, 1); return 0u; }, 0, {"AvCharSetColorsShown 7 1"}},
        {"cine", [](uint32_t a) { return AvPlayCharCineAnim(a, 0x11, 1, 2); }, 5, {"AvCharPlayCineAnim 7 17 1 2"}},
        {"cine end", [](uint32_t a) { AvEndCharCineAnim(a); return 0u; }, 0, {"AvCharEndCineAnim 7"}},
        {"layer", [](uint32_t a) { return AvPlayCharLayer(a, 0x22, 0); }, 6, {"AvCharPlaySequence 7 34 0"}},
        {"layer stop", [](uint32_t a) { AvStopCharLayer(a, 0x22); return 0u; }, 0, {"AvCharStopSequence 7 34"}},
        {"weight", [](uint32_t a) { return AvSetCharLayerWeight(a, 0x22, 0.5f); }, 7,
         {"AvCharSetSequenceValue 7 34 0.5"}},
        // The fade's arguments turn round: target first.
        {"fade", [](uint32_t a) { return AvSetCharFade(a, 250, 0.25f); }, 9, {"AvCharStartFade 7 0.25 250"}},
        {"marker", [](uint32_t a) { AvSetCharMarker(a, 4); return 0u; }, 0, {"AvCharQueueMarker 7 4"}},
        {"exclaim", [](uint32_t a) { return AvShowCharExclamation(a, 31); }, 8, {"AvCharShowNpcExclamation 7 31"}},
        {"unexclaim", [](uint32_t a) { AvClearCharExclamations(a); return 0u; }, 0,
         {"AvCharClearNpcExclamations 7"}},
        {"glow", [](uint32_t a) { return AvSetCharGlow(a, 3); }, 10, {"AvCharApplyGlow 7 3"}},
        {"voice", [](uint32_t a) { AvAttachCharVoice(a, nullptr); return 0u; }, 0, {"AvCharSetVoice 7"}},
        {"voice stop", [](uint32_t a) { AvStopCharVoice(a); return 0u; }, 0, {"AvCharClearVoice 7"}},
        {"tracked", [](uint32_t a) { return AvUpdateCharTracked(a); }, 1, {"AvCharUpdateTracked 7"}},
        {"damage", [](uint32_t a) { AvDamageChar(a, 9, -0.25f, 33, 2); return 0u; }, 0,
         {"AvCharQueueDamage 7 9 -0.25 33 2"}},
        {"bar", [](uint32_t a) { AvChangeCharBar(a, 9, 1, 0.5f, 33, 1); return 0u; }, 0,
         {"AvCharQueueBarChange 7 9 1 0.5 33 1"}},
        {"energy", [](uint32_t a) { AvChangeCharEnergy(a, 0, -0.1f); return 0u; }, 0,
         {"AvCharQueueEnergyChange 7 0 -0.1"}},
        {"level later", [](uint32_t a) { AvSetCharLevelLater(a, 12); return 0u; }, 0, {"AvCharQueueLevel 7 12"}},
    };
    for (const Case& c : cases) {
        g_api.calls.clear();
        // The nonzero results differ from entry to entry, so this also shows that an entry hands
        // back what the avatar's function returned and not a constant of its own.
        EXPECT_EQ(c.call(7), c.result) << c.name;
        EXPECT_EQ(g_api.calls, c.calls) << c.name;
        // Agent 8 has no avatar: no call reaches an avatar and the result
        // is 0 (the record commands are checked below).
        g_api.calls.clear();
        // These four entries do something for an agent without an avatar: they change its record.
        // They are left out here and get their own test next.
        if (std::string(c.name) == "damage" || std::string(c.name) == "bar" || std::string(c.name) == "energy" ||
            std::string(c.name) == "level later")
            continue;
        EXPECT_EQ(c.call(8), 0u) << c.name;
        EXPECT_TRUE(g_api.calls.empty()) << c.name;
    }
}

TEST_F(AvApiTest, RecordCommandsWithoutAnAvatarChangeTheRecord)
{
    // Without an avatar there is no queue that could delay the level, so it is written to the
    // record and announced at once.
    AvSetCharLevelLater(8, 12);
    EXPECT_EQ(AvCharDataGetLevel(8), 12u);
    EXPECT_EQ(Broadcast(0x10000014), Strings{"8 12"});
    AvDamageChar(8, 9, -0.25f, 33, 0);
    AvDamageChar(8, 9, -0.25f, 33, 0x2);  // skipped
    EXPECT_EQ(AvCharFindData(8)->bars[1].valueB, 0.75f);
    AvChangeCharBar(8, 9, 0, -0.5f, 33, 0x1);  // skipped
    // Bar 0 starts full, and this change counts because flag 0x1 is not set: 1 - 0.5 = 0.5. The
    // energy change below adds 0.25, which gives the 0.75 that is checked.
    AvChangeCharBar(8, 9, 0, -0.5f, 33, 0);
    AvChangeCharEnergy(8, 0, 0.25f);
    EXPECT_EQ(AvCharFindData(8)->bars[0].valueB, 0.75f);
    EXPECT_TRUE(g_api.calls.empty());
    // The energy entry accepts 0 as its second argument, as used above, and asserts on 1. The two
    // entries below assert on agent 0, since no character record belongs to it.
    EXPECT_DEATH(AvChangeCharEnergy(8, 1, 0.25f), "");
    EXPECT_DEATH(AvDamageChar(0, 9, -0.25f, 33, 0), "");
    EXPECT_DEATH(AvChangeCharBar(0, 9, 0, -0.5f, 33, 0), "");
}

TEST_F(AvApiTest, AssertedCommandsNeedTheAvatar)
{
    // Agent 8 has no avatar. Unlike the guarded commands, these entries have no quiet way out, so
    // the caller must know that the avatar exists.
    EXPECT_DEATH(AvMorphChar(8, 0x20000002), "");
    EXPECT_DEATH(AvUnmorphChar(8), "");
    EXPECT_DEATH(AvSetCharAttackTiming(8, 1, 1), "");
    EXPECT_DEATH(AvQueueCharAction9(8, 0, 5), "");
    EXPECT_DEATH(AvQueueCharAction27(8, 0), "");
    uint32_t colour = 0;
    EXPECT_DEATH(AvGetCharColor(&colour, 8, 0), "");
    CCharAvatar* c = MakeChar(7);
    g_api.calls.clear();
    AvMorphChar(7, 0x20000002);
    AvUnmorphChar(7);
    EXPECT_EQ(g_api.calls, (Strings{"AvCharMorph 7 536870914", "AvCharUnmorph 7"}));
    AvSetCharAttackTiming(7, 1.5f, 0.75f);
    EXPECT_EQ(c->attackBase, 1.5f);
    EXPECT_EQ(c->attackSpeed, 0.75f);
    // A zero in either timing value is refused even when the avatar exists, so attackBase and
    // attackSpeed are not set to 0 through this entry.
    EXPECT_DEATH(AvSetCharAttackTiming(7, 0, 1), "");
    EXPECT_DEATH(AvSetCharAttackTiming(7, 1, 0), "");
}

// Besides queueing a payload, an action entry decides what happens to the shared action source:
// some kinds make the agent and kind the new source, some clear it to 0 and 0, and some leave it
// as it was. The table's last column fixes this for each kind, and unused payload words must be 0.
TEST_F(AvApiTest, ActionEntriesFillThePayloadAndKeepTheActionSource)
{
    MakeChar(7);
    AgPoint point{3.0f, 4.0f, 2, 0};
    struct Case {
        const char* name;
        void (*call)();
        std::string payload;
        int source;  // kind of the action source after the call, -1: none; -2: unchanged
    } cases[] = {
        {"0", [] { EXPECT_EQ(AvQueueCharAction0(7), 7u); }, "0 7: 0 0 0 0 0 0", 0},
        {"1", [] { AvQueueCharAction1(7); }, "1 7: 0 0 0 0 0 0", 1},
        {"17", [] { AvQueueCharAction17(7); }, "17 7: 0 0 0 0 0 0", 17},
        {"18", [] { AvQueueCharAction18(7); }, "18 7: 0 0 0 0 0 0", 18},
        {"22", [] { AvQueueCharAction22(7); }, "22 7: 0 0 0 0 0 0", 22},
        {"2", [] { AvQueueCharAction2(7); }, "2 7: 0 0 0 0 0 0", -2},
        {"19", [] { AvQueueCharAction19(7); }, "19 7: 0 0 0 0 0 0", -2},
        {"23", [] { AvQueueCharAction23(7); }, "23 7: 0 0 0 0 0 0", -2},
        {"3", [] { AvQueueCharAction3(7, 9, 4); }, "3 7: 9 0 4 0 0 0", -1},
        {"21", [] { AvQueueCharAction21(7, 9, 312); }, "21 7: 9 0 312 0 0 0", -1},
        {"5", [] { AvQueueCharAction5(7, 0x55, 2, 1); }, "5 7: 85 2 1 0 0 0", -1},
        {"6", [] { AvQueueCharAction6(7, 1, 2); }, "6 7: 1 2 0 0 0 0", -1},
        {"7", [] { AvQueueCharAction7(7, 1, 2); }, "7 7: 1 2 0 0 0 0", -1},
        {"8", [] { AvQueueCharAction8(7, 1, 2); }, "8 7: 1 2 0 0 0 0", -1},
        {"25", [] { AvQueueCharAction25(7, 9, 312); }, "25 7: 9 312 0 0 0 0", -1},
        {"9", [] { AvQueueCharAction9(7, 1, 555); }, "9 7: 1 555 0 0 0 0", -1},
        {"12", [] { AvQueueCharAction12(7, 6, 1); }, "12 7: 6 1 0 0 0 0", 12},
        {"13", [] { AvQueueCharAction13(7); }, "13 7: 0 0 0 0 0 0", -1},
        {"15", [] { AvQueueCharAction15(7, 3); }, "15 7: 3 0 0 0 0 0", -1},
        {"24", [] { AvQueueCharAction24(7, 1.0f); }, "24 7: " + std::to_string(Bits(1.0f)) + " 0 0 0 0 0", -2},
        {"27", [] { AvQueueCharAction27(7, 1); }, "27 7: 1 0 0 0 0 0", -1},
    };
    for (const Case& c : cases) {
        // Start from a source of another agent so that a change shows.
        AvCharSetActionSource(99, 1);
        g_api.actions.clear();
        c.call();
        EXPECT_EQ(Payload(0), c.payload) << c.name;
        uint32_t agent = 0, kind = 0;
        AvCharGetActionSource(&agent, &kind);
        if (c.source == -2)
            EXPECT_TRUE(agent == 99 && kind == 1) << c.name;
        else if (c.source == -1)
            EXPECT_TRUE(agent == 0 && kind == 0) << c.name;
        else
            EXPECT_TRUE(agent == 7 && kind == static_cast<uint32_t>(c.source)) << c.name << " " << agent << " " << kind;
    }
    // The shot: projectile, flight time, effect, then the point.
    g_api.actions.clear();
    // The payload has six words and this action fills them all. The point goes last as x, y and
    // its third member, and the three float values travel as bit patterns.
    AvQueueCharAction11(7, point, 6, 0.5f, 88);
    EXPECT_EQ(Payload(0), "11 7: 6 " + std::to_string(Bits(0.5f)) + " 88 " + std::to_string(Bits(3.0f)) + " " +
                              std::to_string(Bits(4.0f)) + " 2");
    uint32_t agent = 0, kind = 0;
    AvCharGetActionSource(&agent, &kind);
    EXPECT_TRUE(agent == 7 && kind == 11);
    // Without an avatar nothing is queued and the source stays.
    g_api.actions.clear();
    // The entry returns the agent id even when there is no avatar and nothing was queued, so its
    // result cannot be used to tell whether the action was accepted.
    EXPECT_EQ(AvQueueCharAction0(8), 8u);
    AvQueueCharAction3(8, 9, 4);
    AvQueueCharAction11(8, point, 6, 0.5f, 88);
    EXPECT_TRUE(g_api.actions.empty());
    AvCharGetActionSource(&agent, &kind);
    EXPECT_TRUE(agent == 7 && kind == 11);
}

// The delayed hit is a flag that waits on the avatar until an attack, kind 3 or 21, takes it along
// in payload word 3 and clears it. Other actions in between leave it waiting.
TEST_F(AvApiTest, TheDelayedHitGoesWithTheNextAttackOnly)
{
    CCharAvatar* c = MakeChar(7);
    EXPECT_EQ(AvSetCharDelayedHit(8), nullptr);  // no avatar: no flag
    AvQueueCharAction3(7, 9, 0);
    EXPECT_EQ(AvSetCharDelayedHit(7), c);
    AvQueueCharAction6(7, 1, 2);  // not an attack: keeps the flag
    AvQueueCharAction21(7, 9, 312);
    AvQueueCharAction3(7, 9, 0);
    ASSERT_EQ(g_api.actions.size(), 4u);
    EXPECT_EQ(g_api.actions[0].p[3], 0u);
    // The flag was set after action 0 and passed over action 1, which is of kind 6. Action 2 takes
    // it, and action 3 is back to 0 because the flag is used up.
    EXPECT_EQ(g_api.actions[2].p[3], 1u);
    EXPECT_EQ(g_api.actions[3].p[3], 0u);
}

TEST_F(AvApiTest, EffectEntriesAndThePositionedEffectOnTheWorldAvatar)
{
    MakeChar(7);
    AvQueueCharEffect0(7, 11, 1);
    AvQueueCharEffect5(7, 2, 40);
    AvQueueCharEffect7(7, 9, 3);
    AvQueueCharEffect9(7, 9, 620);
    AvQueueCharEffect13(7, 9, 5);
    AvQueueCharEffect1(7);
    AvQueueCharEffect4(7, 15);
    AvQueueCharEffect8(7, 3);
    AvQueueCharEffect19(7, Bits(1.5f));
    // Agent 8 has no avatar, so this effect must not show up in the text built below.
    AvQueueCharEffect4(8, 15);  // no avatar
    std::string got;
    for (const IAgentView::EffectChar& e : g_api.effects)
        got += std::to_string(e.agent) + ":" + std::to_string(e.kind) + "(" + std::to_string(e.q[0]) + "," +
               std::to_string(e.q[1]) + ") ";
    EXPECT_EQ(got, "7:0(11,1) 7:5(2,40) 7:7(9,3) 7:9(9,620) 7:13(9,5) 7:1(0,0) 7:4(15,0) 7:8(3,0) 7:19(" +
                       std::to_string(Bits(1.5f)) + ",0) ");
    g_api.effects.clear();
    // The fifth payload word packs three values: the low 16 bits of the point's third member, then
    // 3 from bit 16 and 9 from bit 24. With 0x12345 the upper digit is cut off, which gives
    // 0x09032345.
    AvQueueCharEffect10(AgPoint{10.0f, 20.0f, 0x12345, 0}, 4, 620, 3, 9);
    ASSERT_EQ(g_api.effects.size(), 1u);
    // This reference is still used after a second effect has been queued. That works because
    // effects is a std::deque: adding at its end leaves references to existing elements valid,
    // which a vector would not promise.
    const IAgentView::EffectChar& e = g_api.effects[0];
    EXPECT_EQ(e.agent, 0u);  // the world avatar
    EXPECT_EQ(e.kind, 10u);
    EXPECT_EQ((std::vector<uint32_t>{e.q[0], e.q[1], e.q[2], e.q[3], e.q[4]}),
              (std::vector<uint32_t>{4, 620, Bits(10.0f), Bits(20.0f), 0x2345u | (3u << 16) | (9u << 24)}));
    // The character client's effect at a position (message 149) is this one.
    const AgPoint point{10.0f, 20.0f, 0x12345, 0};
    AvPlayEffectAt(&point, 4, 620, 3, 9);
    ASSERT_EQ(g_api.effects.size(), 2u);
    EXPECT_EQ(g_api.effects[1].agent, 0u);
    EXPECT_EQ((std::vector<uint32_t>{g_api.effects[1].q, g_api.effects[1].q + 5}),
              (std::vector<uint32_t>{e.q, e.q + 5}));
}

TEST_F(AvApiTest, RebuildKeepsThePartsAndTracksOnlyOnInstances)
{
    CCharAvatar* c = MakeChar(7);
    // The two item ids are set by hand so they can be recognised in the last call, where the
    // stance is set again from them.
    c->itemId[0] = 41;
    c->itemId[1] = 42;
    g_api.calls.clear();
    AvRebuildCharModel(7);
    Strings expected{"AvCharBuildAppearance 7"};
    // Rebuilding makes the appearance anew and then puts the nine parts back, slot by slot. The
    // fakes report part i as 100 + i, so slot 3 is expected with 103. Dyes and stance follow once
    // the parts are on.
    for (uint32_t i = 0; i < 9; ++i) expected.push_back("AvCharSetPart 7 " + std::to_string(i) + " " + std::to_string(100 + i));
    expected.push_back("AvCharApplyDyes 7");
    expected.push_back("AvCharSetStance 7 41 42");
    EXPECT_EQ(g_api.calls, expected);
    MakeChar(8);
    g_api.calls.clear();
    // With instance type 0 neither the single update nor the one for all characters reaches an
    // avatar, and the single one returns 0. Type 2 lets both characters through.
    g_av.instanceType = 0;
    EXPECT_EQ(AvUpdateCharTracked(7), 0u);
    AvUpdateCharTrackedAll();
    EXPECT_TRUE(g_api.calls.empty());
    g_av.instanceType = 2;
    AvUpdateCharTrackedAll();
    // The order in which the manager walks its avatars is not part of what is tested, so the calls
    // are sorted before they are compared.
    std::sort(g_api.calls.begin(), g_api.calls.end());
    EXPECT_EQ(g_api.calls, (Strings{"AvCharUpdateTracked 7", "AvCharUpdateTracked 8"}));
}

// ---- character queries and the avatar's own operations ----

TEST_F(AvApiTest, ColourPlayerDataPartyNpcAndPortrait)
{
    // The party NPC mark is bit 0x10 in word 4 of the name record. Agent 8's record has 0x20 in
    // the same word, which shows that this one bit is tested and not just any nonzero value.
    g_api.names[0x20000001] = {0, 0, 0, 0, 0x10, 0, 9, 0};  // flags 0x10: a party NPC
    g_api.names[0x20000002] = {0, 0, 0, 0, 0x20, 0, 9, 0};
    CCharAvatar* npc = MakeChar(7, 0x20000001);
    MakeChar(8, 0x20000002);
    CCharAvatar* player = MakeChar(9, 0x30000004, 4);
    player->composite = reinterpret_cast<HHandle>(&g_api);
    npc->composite = reinterpret_cast<HHandle>(&g_api);
    uint32_t colour = 0;
    AvGetCharColor(&colour, 7, 1);
    EXPECT_EQ(colour, g_api.nameColour);
    EXPECT_EQ(AvApiCallsOf("AvCharNameColor"), Strings{"AvCharNameColor 7 1"});
    struct Case {
        uint32_t agent, partyNpc, isPlayer;
    } cases[] = {{7, 1, 0}, {8, 0, 0}, {9, 0, 1}, {10, 0, 0}};
    for (const Case& c : cases) {
        // The three queries have to agree: player data is given for exactly those agents that
        // count as players. Agent 10 has no avatar and gets no from each of them.
        EXPECT_EQ(AvIsCharPartyNpc(c.agent), c.partyNpc) << c.agent;
        EXPECT_EQ(AvIsCharPlayer(c.agent), c.isPlayer) << c.agent;
        EXPECT_EQ(AvGetCharPlayerData(c.agent) != nullptr, c.isPlayer != 0) << c.agent;
    }
    // Both outputs start out non-null, so the null results below show that the call really clears
    // them when there is no avatar.
    HHandle model = reinterpret_cast<HHandle>(&colour), composite = reinterpret_cast<HHandle>(&colour);
    AvCreateCharPortrait(10, &model, &composite);
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(composite, nullptr);
    // The first call cleared this output, so it is made non-null again. For agent 7 the portrait
    // must then fill in the model and still clear the composite.
    composite = reinterpret_cast<HHandle>(&colour);
    AvCreateCharPortrait(7, &model, &composite);
    EXPECT_NE(model, nullptr);
    EXPECT_EQ(composite, nullptr);
}

// Both parts derive their colours from one name colour, 0xff408020. The ring replaces the alpha
// byte: 0xc0 when emphasised and 0x60 otherwise. The ring kind is 1 unless the map has flag
// 0x40000 and the allegiance is 3.
TEST_F(AvApiTest, RingStyleAndLabelOfACharacter)
{
    g_api.nameColour = 0xff408020;
    CCharAvatar* c = MakeChar(7);
    struct Case {
        uint32_t emphasised, mapFlags, allegiance;
        AvRingStyle expected;
    } cases[] = {
        {1, 0, 3, {0xc0408020, 1}},
        {0, 0, 3, {0x60408020, 1}},
        {1, 0x40000, 3, {0xc0408020, 0}},  // a hostile on such a map gets ring kind 0
        {1, 0x40000, 1, {0xc0408020, 1}},
    };
    for (const Case& k : cases) {
        g_api.mapFlags = k.mapFlags;
        c->allegiance = static_cast<uint8_t>(k.allegiance);
        AvRingStyle style{};
        c->GetRingStyle(k.emphasised, &style);
        EXPECT_EQ(style.colour, k.expected.colour) << k.emphasised << " " << k.mapFlags << " " << k.allegiance;
        EXPECT_EQ(style.kind, k.expected.kind) << k.emphasised << " " << k.mapFlags << " " << k.allegiance;
    }
    // The label: name, plain colour at alpha 192; a titled player in a town
    // gets the title in its extra with the colour at three quarters.
    g_api.names[0x30000004] = {0, 0, 0, 0x40, 0, 0, 9, 0};  // appearance field 6 = 1
    g_api.titles[4] = 5;
    CCharAvatar* p = MakeChar(8, 0x30000004, 4);
    struct LabelCase {
        CCharAvatar* avatar;
        uint32_t instance;
        uint32_t title;  // the title word the extra's text holds, 0: no extra
    } labels[] = {{c, 0, 0}, {p, 1, 0}, {p, 0, 5 + (1 << 8)}};
    // Three avatars and places are tried: a character that is no player, a titled player outside a
    // town (instance type 1) and the same player in a town (type 0). Just the last one gets an
    // extra text.
    for (const LabelCase& l : labels) {
        g_av.instanceType = l.instance;
        AvLabelInfo info{};
        AvLabelExtra extra{};
        // The text pointer starts out non-null, so the call must clear it when there is no title
        // instead of leaving the extra untouched.
        extra.text = reinterpret_cast<const uint16_t*>(&info);
        l.avatar->GetLabelInfo(&info, &extra);
        ASSERT_NE(info.name, nullptr);
        EXPECT_EQ(info.name[0], 'N');
        EXPECT_EQ(info.always, 0u);
        EXPECT_EQ(info.emphasised, 0xff408020u);
        EXPECT_EQ(info.plain, 0xc0408020u);
        if (l.title == 0) {
            EXPECT_EQ(extra.text, nullptr) << l.avatar->agent << " " << l.instance;
            continue;
        }
        ASSERT_NE(extra.text, nullptr);
        EXPECT_EQ(extra.text[0], l.title);
        // Each colour byte is scaled and the alpha is kept: 0x40 becomes 0x30, 0x80 becomes 0x60
        // and 0x20 becomes 0x18.
        EXPECT_EQ(extra.word1, 0xff306018u);  // 0x40, 0x80, 0x20 at three quarters
    }
}

TEST_F(AvApiTest, FilterAndTriggerGoToTheCharactersOperations)
{
    CCharAvatar* c = MakeChar(7);
    // The penalty starts at 5 so that the 0 checked below must have been written by the filter.
    uint32_t penalty = 5;
    EXPECT_EQ(c->Filter(AV_KIND_CHAR, &penalty), AV_KIND_CHAR);
    EXPECT_EQ(penalty, 0u);
    c->OnTrigger(nullptr);
    EXPECT_EQ(AvApiCallsOf("AvCharOnTrigger"), Strings{"AvCharOnTrigger 7"});
}

// ---- gadget, item and mannequin entries ----

TEST_F(AvApiTest, GadgetEntries)
{
    AvCreateGadget(5, 77);
    EXPECT_EQ(AvApiCallsOf("AvGadgetCreate"), Strings{"AvGadgetCreate 5 77"});
    // The creation entry just hands the request on, and the recording function behind it makes no
    // avatar. The test therefore adds gadget 6 itself, while agent 5 stays without one and serves
    // for the missing cases further down.
    MakeAvatar(6, 100, 100, AV_KIND_GADGET);
    CAvatar* g = AvManagerGetGadget(6);
    AvAgentSetSelected(g, 1);
    AvAgentSetTargeted(g, 1);
    g_api.calls.clear();
    AvGadgetPlayActivate(6, 1);
    AvGadgetPlayIdle(6, 2);
    AvGadgetLaunch(6);
    AvGadgetQueueShot(6, Vec3{5, 6, 7}, 0.5f, 33, 4);
    AvGadgetQueueHit(6, 8, 9);
    AvGadgetSetColor(6, 0xff00ff00);
    AvGadgetSetInstanceDye(6, 12);
    EXPECT_EQ(AvGetGadgetEntryValue(6), 2006u);
    // Making a gadget unselectable also takes away a selection or target it already has, so
    // nothing stays selected that could not be selected again. The state bit itself, 131072 or
    // 0x20000, is passed on to the gadget.
    AvGadgetSetUnselectable(6, 1);
    EXPECT_FALSE(g->flags & (AV_FLAG_SELECTED | AV_FLAG_TARGETED));
    AvGadgetSetUnselectable(6, 0);
    // The guarded ones do nothing without the gadget.
    AvGadgetLaunch(5);
    AvGadgetQueueShot(5, Vec3{5, 6, 7}, 0.5f, 33, 4);
    AvGadgetQueueHit(5, 8, 9);
    EXPECT_EQ(g_api.calls, (Strings{"AvGadgetPlayActivate 6 1", "AvGadgetPlayIdle 6 2", "AvGadgetLaunch 6",
                                    "AvGadgetQueueShot 6 5 0.5 33 4", "AvGadgetQueueHit 6 8 9",
                                    "AvGadgetSetColor 6 4278255360", "AvGadgetSetInstanceDye 6 12",
                                    "AvGadgetSetStateBits 6 131072 1", "AvGadgetSetStateBits 6 131072 0"}));
    // Playing an animation and reading the entry value need the gadget, creating one needs the
    // agent to have none, and removing one a second time ends the process as well.
    EXPECT_DEATH(AvGadgetPlayActivate(5, 1), "");
    EXPECT_DEATH(AvGetGadgetEntryValue(5), "");
    EXPECT_DEATH(AvCreateGadget(6, 77), "");
    AvRemoveGadget(6);
    EXPECT_EQ(AvManagerGetGadget(6), nullptr);
    EXPECT_DEATH(AvRemoveGadget(6), "");
}

TEST_F(AvApiTest, ItemEntries)
{
    MakeChar(7);
    MakeAvatar(20, 100, 100, AV_KIND_ITEM);
    MakeAvatar(21, 100, 100, AV_KIND_ITEM);
    MakeAvatar(30, 100, 100, AV_KIND_GADGET);
    g_api.calls.clear();
    // The recording function answers 1000 plus the agent id. The character in the next line gets
    // 0, because the entry checks the kind of the avatar before asking.
    EXPECT_EQ(AvGetItemData(20), 1020u);
    EXPECT_EQ(AvGetItemData(7), 0u);
    AvItemSetHolder(20, 7);   // a character picks it up
    AvItemSetHolder(21, 30);  // not a character: removed
    AvItemSetValue(20, 7);
    AvItemReloadModel(20);
    AvItemReloadModel(7);     // not an item
    EXPECT_EQ(g_api.calls, (Strings{"ItemAvatarStartPickup 20 7", "ItemAvatarRemove 21", "ItemAvatarSetOwner 20 7",
                                    "ItemAvatarBuildModel 20"}));
    EXPECT_EQ(AvManagerGetItem(20)->model, nullptr);  // released before the rebuild
    // A pending pickup keeps the avatar; without one it goes.
    g_api.itemFlags = 0x10000;
    AvRemoveItem(20);
    EXPECT_NE(AvManagerGetItem(20), nullptr);
    g_api.itemFlags = 0;
    AvRemoveItem(20);
    EXPECT_EQ(AvManagerGetItem(20), nullptr);
}

// A drop ties an item to the character that dropped it, and the tie is used when that character is
// removed. Links go by agent id, so one can exist for an item whose avatar has not arrived.
TEST_F(AvApiTest, ItemsDroppedByADeadCharacterAreReleasedWithIt)
{
    CCharAvatar* c = MakeChar(7);
    MakeChar(8);
    MakeAvatar(20, 100, 100, AV_KIND_ITEM);
    MakeAvatar(21, 100, 100, AV_KIND_ITEM);
    MakeAvatar(30, 100, 100, AV_KIND_GADGET);
    g_api.calls.clear();
    AvAttachItem(20, 7);
    AvAttachItem(21, 8);
    AvAttachItem(22, 7);  // its item avatar never came
    AvAttachItem(23, 30);
    AvAttachItem(24, 99);  // no dropper avatar: nothing
    EXPECT_EQ(g_api.calls, (Strings{"ItemAvatarExpectDrop 20", "ItemAvatarExpectDrop 21", "ItemAvatarExpectDrop 22",
                                    "ItemAvatarExpectDrop 23", "AvGadgetAddPending 30 23 30"}));
    // Of the five drops, those by agents 7 and 8 make links: items 20, 21 and 22. The gadget keeps
    // its item in its own pending list instead, and the unknown dropper 99 leaves no trace.
    EXPECT_EQ(AvCharItemLinks().Count(), 3u);
    // A living character keeps its links when removed.
    g_api.calls.clear();
    AvRemoveChar(8);
    EXPECT_TRUE(AvApiCallsOf("ItemAvatarRelease").empty());
    // Death is what decides here. Removing agent 7 now takes both of its links away, but just item
    // 20 is released, as item 22 has no avatar to release. Agent 8's link to item 21 is the one
    // that remains.
    c->state |= AV_CHAR_DEAD;
    AvRemoveChar(7);
    EXPECT_EQ(AvApiCallsOf("ItemAvatarRelease"), Strings{"ItemAvatarRelease 20 1"});
    ASSERT_EQ(AvCharItemLinks().Count(), 1u);
    EXPECT_EQ(AvCharItemLinks()[0].item, 21u);
}

TEST_F(AvApiTest, MannequinsAndTheDeferredCall)
{
    const uint32_t items[2] = {501, 502};
    AvDressMannequin(2, 0x1234, 2, items, items, items);
    AvPlaceMannequin(2, Vec3{7, 8, 9}, Vec2{1, 0});
    AvUndressMannequin(2);
    EXPECT_EQ(g_api.calls, (Strings{"AvMannequinDress 2 4660 2 501", "AvMannequinPlace 2 7", "AvMannequinUndress 2"}));
    // The game state's queued call is the deferred character call.
    static int ran = 0;
    AvQueueCall([] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(AvApiCallsOf("AvDeferCharCall"), Strings{"AvDeferCharCall"});
}

// ---- agent values of the shown bars ----

TEST_F(AvApiTest, PoolValuesSetTheHealthAndEnergyBarsOfACharacterAvatar)
{
    MakeChar(7);
    // Both are given as bit patterns, since that is how the word arrives. The rate case below also
    // sets the sign bit, so a check that compared against one exact pattern would miss it.
    const uint32_t nan = 0x7fc00000, inf = 0x7f800000;
    struct Case {
        const char* name;
        void (*call)(uint32_t agent, uint32_t pool, uint32_t value);
        uint32_t agent, pool, value;
        Strings calls;
    } cases[] = {
        // Pool 0 is the health bar (bar 1), pool 1 the energy bar (bar 0).
        {"health value", AvCharValue33, 7, 0, Bits(0.25f), {"AvCharQueueBarValue 7 1 0.25"}},
        {"energy value", AvCharValue33, 7, 1, Bits(0.75f), {"AvCharQueueBarValue 7 0 0.75"}},
        {"health maximum", AvCharValue41, 7, 0, 480, {"AvCharQueueBarMax 7 1 480"}},
        {"energy maximum", AvCharValue41, 7, 1, 25, {"AvCharQueueBarMax 7 0 25"}},
        {"health rate", AvCharValue43, 7, 0, Bits(-0.02f), {"AvCharQueueBarRate 7 1 -0.02"}},
        {"energy rate", AvCharValue43, 7, 1, Bits(0.5f), {"AvCharQueueBarRate 7 0 0.5"}},
        // A value beyond the bar is the bar's to clamp; it is handed on.
        {"over full", AvCharValue33, 7, 0, Bits(1.5f), {"AvCharQueueBarValue 7 1 1.5"}},
        // What the server cannot mean is dropped.
        {"no third pool", AvCharValue33, 7, 2, Bits(0.5f), {}},
        {"maximum of no pool", AvCharValue41, 7, 5, 10, {}},
        {"rate of no pool", AvCharValue43, 7, 0xffffffff, Bits(0.5f), {}},
        {"value not a number", AvCharValue33, 7, 0, nan, {}},
        {"value infinite", AvCharValue33, 7, 1, inf, {}},
        {"rate not a number", AvCharValue43, 7, 0, nan | 0x80000000u, {}},
        {"agent 0 value", AvCharValue33, 0, 0, Bits(0.5f), {}},
        {"agent 0 maximum", AvCharValue41, 0, 1, 10, {}},
        {"agent 0 rate", AvCharValue43, 0, 0, Bits(0.5f), {}},
        // Without a character avatar nothing changes, not even a record.
        {"no avatar value", AvCharValue33, 8, 0, Bits(0.5f), {}},
        {"no avatar maximum", AvCharValue41, 8, 1, 10, {}},
        {"no avatar rate", AvCharValue43, 8, 0, Bits(0.5f), {}},
    };
    for (const Case& c : cases) {
        g_api.calls.clear();
        c.call(c.agent, c.pool, c.value);
        EXPECT_EQ(g_api.calls, c.calls) << c.name;
    }
    // Dropping a value must not create a record on the way, which a lookup that adds missing
    // entries would do. Agents 8 and 0 were both used above and still have none.
    EXPECT_EQ(AvCharFindData(8), nullptr);
    EXPECT_EQ(AvCharFindData(0), nullptr);
}
