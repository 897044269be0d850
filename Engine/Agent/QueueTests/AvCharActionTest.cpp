// The action queue: attack timing, waiting effects released by the swing's
// triggers, catching up, congestion, deferred calls, skill broadcasts and
// skill activation on real character avatars.
#include <cstdio>

#include <gtest/gtest.h>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/QueueTests/AvQueueKit.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/ConstSkill.h"

namespace {

std::vector<std::u16string> g_lines;
void Capture(int32_t, const char16_t* text)
{
    g_lines.emplace_back(text);
}
bool Logged(const std::u16string& part)
{
    for (const auto& l : g_lines)
        if (l.find(part) != std::u16string::npos) return true;
    return false;
}

using Triggers = std::vector<std::pair<uint32_t, float>>;

void ExpectTriggers(const Triggers& got, const Triggers& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << what << " #" << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-5) << what << " #" << i;
    }
}

int g_deferred = 0;
void Deferred()
{
    ++g_deferred;
}

} // namespace

// The attack's timing over the duration D (attack base time x speed), the
// swing's hit marker h and the delayed-hit flag; the expected values are
// worked out by hand from the timing rule: t18 = k D - 0.1, t8 = t18 +
// 0.05, t6 = t18 + 0.1 (k = 0.4 delayed, else 0.5; a delayed attack lasts
// 1.25 x); the swing plays scaled when t6 <= h + 0.05, else action 35 first
// and the swing from trigger 4 at t6 - h.
TEST_F(QueueTest, AttackTimingTable)
{
    struct Case {
        const char* what;
        float base;
        uint32_t delayed;
        float h;        // marker 1 (< 0: missing)
        float m21;      // marker 21 (< 0: missing)
        int32_t action; // playing after the swing is scheduled
        float speed;    // its speed
        Triggers want;
    };
    const Case cases[] = {
        {"D 1, h 0.5", 1.0f, 0, 0.5f, -1, 41, 1.0f, {{18, 0.4f}, {8, 0.45f}, {6, 0.5f}}},
        {"D 1, h 0.6", 1.0f, 0, 0.6f, -1, 41, 1.2f, {{18, 0.4f}, {8, 0.45f}, {6, 0.5f}}},
        {"D 1, h 0.3", 1.0f, 0, 0.3f, -1, 35, 1.0f, {{4, 0.2f}, {18, 0.4f}, {8, 0.45f}, {6, 0.5f}}},
        {"D 1, no marker", 1.0f, 0, -1, -1, 35, 1.0f, {{18, 0.4f}, {8, 0.45f}, {4, 0.499f}, {6, 0.5f}}},
        {"D 2, h 0.6", 2.0f, 0, 0.6f, -1, 35, 1.0f, {{4, 0.4f}, {18, 0.9f}, {8, 0.95f}, {6, 1.0f}}},
        // Delayed: D = 1.25, t6 = 0.5; marker 21 missing: m21 = 0.3 D + t6
        // = 0.875, scaled by r = 0.5 / 0.6 to 0.72917.
        {"delayed, h 0.6", 1.0f, 1, 0.6f, -1, 42, 1.2f,
         {{18, 0.4f}, {8, 0.45f}, {6, 0.5f}, {18, 0.67917f}, {7, 0.72917f}}},
        // Delayed, marker 21 at 0.9 and the swing late: m21 grows by w = 0.2.
        {"delayed, h 0.3, m21 0.9", 1.0f, 1, 0.3f, 0.9f, 35, 1.0f,
         {{4, 0.2f}, {18, 0.4f}, {8, 0.45f}, {6, 0.5f}, {18, 1.05f}, {7, 1.1f}}},
    };
    uint32_t id = 1;
    for (const Case& k : cases) {
        std::vector<ModelSequenceMarker> markers;
        if (k.h >= 0) markers.push_back({1, k.h});
        if (k.m21 >= 0) markers.push_back({21, k.m21});
        CCharAvatar* c = Char(id, ActionModel({{41, {0, 1.0f, markers}}, {42, {0, 1.0f, markers}}}));
        AvCharSetAttackTiming(c, k.base, 1.0f);
        Act(c, 3, {0, 0, 0, k.delayed});
        AvCharProcessQueue(c);
        EXPECT_EQ(c->currentAction, k.action) << k.what;
        EXPECT_NEAR(c->animSpeed, k.speed, 1e-5) << k.what;
        ExpectTriggers(Pending(c), k.want, k.what);
        if (k.action == 35) {
            // The follow-through plays the swing at its natural speed.
            CTrigger* follow = FindTrigger(c, 4);
            ASSERT_NE(follow, nullptr);
            AvTriggerFire(follow);
            EXPECT_EQ(c->currentAction, k.delayed ? 42 : 41) << k.what;
            EXPECT_EQ(c->seqId, KeyOf(k.delayed ? 42 : 41)) << k.what;
            EXPECT_FLOAT_EQ(c->animSpeed, 1.0f) << k.what;
        }
        ++id;
    }
}

// Damage queued right after an attack (with its release action 0) waits:
// the record drops at once, the avatar's shown health at the release.
TEST_F(QueueTest, DamageWaitsForTheRelease)
{
    CCharAvatar* a = Char(1, nullptr, 1000, 1000);
    CCharAvatar* b = Char(2, nullptr, 1100, 1000);
    Frames(1);
    EXPECT_TRUE(a->flags & AV_FLAG_DRAWN);
    AvQueueCharAction3(1, 2, 0);
    EXPECT_EQ(AvQueueCharAction0(1), 1u);
    AvDamageChar(2, 1, -0.25f, 0, 0);
    EXPECT_FLOAT_EQ(std::fmin(b->data->bars[1].valueA, b->data->bars[1].valueB), 0.75f);
    const double start = AvTriggerClock();
    // Frames of 1/32 s; the first frame shows the attack: the hit shows at
    // its release-hit trigger (0.45 s later), the health at its release
    // (0.5 s later).
    float dropped = -1, hit = -1;
    for (int i = 0; i < 40 && dropped < 0; ++i) {
        Frames(1);
        const float t = static_cast<float>(AvTriggerClock() - start);
        if (hit < 0 && !AvQueueCallsOf("AvSoundPlayHit").empty()) hit = t;
        if (Health(b) < 1.0f) dropped = t;
    }
    constexpr float dt = 1.0f / 32;
    EXPECT_GE(hit, 0.45f + dt - 1e-4f);
    EXPECT_LT(hit, 0.45f + 2 * dt + 1e-4f);
    EXPECT_GE(dropped, 0.5f + dt - 1e-4f);
    EXPECT_LT(dropped, 0.5f + 2 * dt + 1e-4f);
    EXPECT_FLOAT_EQ(Health(b), 0.75f);
    // The hit was shown by the release-hit trigger; the damage did not show
    // it a second time.
    EXPECT_EQ(AvQueueCallsOf("AvSoundPlayHit").size(), 1u);
    EXPECT_EQ(AvCharGlobalCount(), 0u);
    EXPECT_TRUE(ListIsEmpty(&a->running));
}

// An effect with nothing ahead of it shows in the frame it was queued.
TEST_F(QueueTest, ReadyEffectShowsInItsFrame)
{
    Char(1);
    Frames(1);
    g_av.broadcasts.clear();
    AvSetCharMarker(1, 5);
    EXPECT_TRUE(AvBroadcastsOf(0x1000000a).empty());
    Frames(1);
    const auto marker = AvBroadcastsOf(0x1000000a);
    ASSERT_EQ(marker.size(), 1u);
    EXPECT_EQ(marker[0].words[0], 1u);
    EXPECT_EQ(marker[0].words[1], 5u);
    EXPECT_EQ(AvCharOf(1)->marker, 5u);
}

// A head 2 s old fires the avatar's triggers at once and shows everything
// older than 0.05 s: of two attacks with their releases and damage, the
// first is shown at once with both damages (an effect waits on the first
// queued action of the source's kind); the second release waits on its new
// swing.
TEST_F(QueueTest, CatchUpShowsEverythingOld)
{
    CCharAvatar* a = Char(1, nullptr, 1000, 1000);
    CCharAvatar* b = Char(2, nullptr, 1100, 1000);
    Frames(1);
    for (int i = 0; i < 2; ++i) {
        AvQueueCharAction3(1, 2, 0);
        AvQueueCharAction0(1);
        AvDamageChar(2, 1, -0.125f, 0, 0);
    }
    AvTriggerAdvance(2.5f);
    AvCharStepQueue(a);
    EXPECT_TRUE(ListIsEmpty(&a->actionQueue));
    EXPECT_EQ(ListCount(&a->running), 1u);
    AvCharShowReadyEffects(b);
    EXPECT_FLOAT_EQ(Health(b), 0.75f);
    // The release-hit trigger shows the last damage's hit; the first
    // damage shows its own when it is shown.
    EXPECT_EQ(AvQueueCallsOf("AvSoundPlayHit").size(), 2u);
    EXPECT_EQ(AvCharGlobalCount(), 1u);
    Frames(20);
    EXPECT_TRUE(ListIsEmpty(&a->running));
    EXPECT_EQ(a->animFlags & AV_ANIM_BLOCKS_QUEUE, 0u);
    EXPECT_EQ(AvCharGlobalCount(), 0u);
}

// A blocked queue whose head is older than 6 s is unblocked with a log
// line; younger, it waits.
TEST_F(QueueTest, CongestionLiftsTheBlock)
{
    CCharAvatar* c = Char(1);
    Frames(1);
    c->animFlags |= AV_ANIM_BLOCKS_QUEUE;
    Act(c, 24, {Bits(1.0f)});
    g_lines.clear();
    LogAddSink(Capture);
    AvTriggerAdvance(5.9f);
    AvCharStepQueue(c);
    EXPECT_FALSE(Logged(u"ActionChar queue congestion"));
    EXPECT_FALSE(ListIsEmpty(&c->actionQueue));
    AvTriggerAdvance(0.2f);
    AvCharStepQueue(c);
    LogRemoveSink(Capture);
    EXPECT_TRUE(Logged(u"ActionChar queue congestion"));
    EXPECT_TRUE(ListIsEmpty(&c->actionQueue));
    EXPECT_FLOAT_EQ(AvCharGetCastOverride(), 1.0f);
    AvCharSetCastOverride(kInf);
}

// A deferred call runs at once on an empty global list, else when the last
// pending action is freed.
TEST_F(QueueTest, DeferredCallsWaitForEveryAction)
{
    CCharAvatar* a = Char(1);
    CCharAvatar* b = Char(2, nullptr, 1100, 1000);
    g_deferred = 0;
    AvDeferCharCall(Deferred);
    EXPECT_EQ(g_deferred, 1);
    Act(a, 24, {Bits(1.0f)});
    Act(b, 13);
    AvDeferCharCall(Deferred);
    EXPECT_EQ(g_deferred, 1);
    AvCharProcessQueue(a);
    EXPECT_EQ(g_deferred, 1);
    AvCharProcessQueue(b);
    EXPECT_EQ(g_deferred, 2);
    EXPECT_EQ(AvCharGlobalCount(), 0u);
    AvCharSetCastOverride(kInf);
}

TEST_F(QueueTest, CongestedOnlyAfterFiveSecondsPastThirty)
{
    struct Case {
        float queuedAt, now;
        uint32_t congested;
    } cases[] = {{26, 31.5f, 1}, {26, 30.9f, 0}, {20, 29.9f, 0}, {25.5f, 30.6f, 1}, {28, 32.9f, 0}};
    CCharAvatar* c = Char(1);
    for (const Case& k : cases) {
        AvTriggerReset();
        AvTriggerAdvance(k.queuedAt);
        Act(c, 24, {Bits(1.0f)});
        AvTriggerAdvance(k.now - k.queuedAt);
        EXPECT_EQ(AvCharQueueCongested(), k.congested) << k.queuedAt << " " << k.now;
        AvCharProcessQueue(c);
        EXPECT_EQ(AvCharQueueCongested(), 0u);
    }
    AvCharSetCastOverride(kInf);
}

// Kinds 19 and 23 broadcast the interruption with the skill in progress;
// kinds 21 and 25 the skill with its release and activation times.
TEST_F(QueueTest, SkillBroadcasts)
{
    CCharAvatar* c = Char(1);
    Frames(1);
    // A skill that is neither a swing (14) nor a charge (27) nor flagged 0x100.
    uint32_t skill = 1;
    while (skill < CONST_SKILL_COUNT &&
           (ConstGetSkill(skill)->type == 14 || ConstGetSkill(skill)->type == 27 || ConstGetSkill(skill)->type == 22 ||
            (ConstGetSkill(skill)->flags & 0x100)))
        ++skill;
    ASSERT_LT(skill, CONST_SKILL_COUNT);
    const float activation = ConstGetSkill(skill)->time1;
    g_av.broadcasts.clear();
    Act(c, 21, {2, 0, skill, 0});
    AvCharProcessQueue(c);
    auto skillMsgs = AvBroadcastsOf(0x10000027);
    ASSERT_EQ(skillMsgs.size(), 1u);
    EXPECT_EQ(skillMsgs[0].words[0], 1u);
    EXPECT_EQ(skillMsgs[0].words[1], skill);
    EXPECT_EQ(FloatOf(skillMsgs[0].words[2]), activation);
    EXPECT_EQ(FloatOf(skillMsgs[0].words[3]), activation);
    EXPECT_EQ(c->skill, skill);
    Act(c, 19);
    AvCharProcessQueue(c);
    auto interrupted = AvBroadcastsOf(0x10000026);
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_EQ(interrupted[0].words, (std::vector<uint32_t>{1, skill}));
    EXPECT_EQ(c->skill, 0u);
    // The interruption's model (file 22223) was made at the avatar.
    EXPECT_FALSE(AvQueueCallsOf("ModelCreate 22223").empty());
    Act(c, 24, {Bits(0.75f)});
    Act(c, 25, {0, skill});
    Act(c, 23);
    AvCharProcessQueue(c);
    skillMsgs = AvBroadcastsOf(0x10000027);
    ASSERT_EQ(skillMsgs.size(), 2u);
    EXPECT_EQ(skillMsgs[1].words, (std::vector<uint32_t>{1, skill, Bits(0.75f), Bits(0.75f)}));
    interrupted = AvBroadcastsOf(0x10000026);
    ASSERT_EQ(interrupted.size(), 2u);
    EXPECT_EQ(interrupted[1].words, (std::vector<uint32_t>{1, skill}));
    EXPECT_EQ(AvQueueCallsOf("AvSoundPlayEvent 0").size(), 1u);
}

// Skill activation: from 0.1 s on the loop action plays, then the finish
// action so that its marker 1 falls at t; the finish group follows t.
TEST_F(QueueTest, SkillActivationTimingAndFinishGroup)
{
    uint32_t skill = 1;
    while (skill < CONST_SKILL_COUNT && (ConstGetSkill(skill)->type == 14 || ConstGetSkill(skill)->type == 27 ||
                                         (ConstGetSkill(skill)->flags & 0x100)))
        ++skill;
    ASSERT_LT(skill, CONST_SKILL_COUNT);
    struct Case {
        float t;
        uint32_t target;     // 0: none
        uint32_t loop, finish;
        bool viaTrigger;     // marker 1 at 0.3: a loop first when t - 0.3 > 0.1
    } cases[] = {
        {0.5f, 0, 36, 52, true}, {1.0f, 0, 36, 50, true}, {2.0f, 0, 36, 48, true},
        {0.5f, 2, 37, 52, true}, {1.0f, 2, 37, 51, true}, {2.0f, 2, 37, 49, true},
        {0.35f, 0, 36, 52, false},
    };
    uint32_t id = 10;
    for (const Case& k : cases) {
        std::vector<std::pair<uint32_t, AnimSeq>> special;
        for (uint32_t a : {48u, 49u, 50u, 51u, 52u}) special.push_back({a, {0, 0.8f, {{1, 0.3f}}}});
        CCharAvatar* c = Char(id, ActionModel(special));
        Act(c, 24, {Bits(k.t)});
        Act(c, 25, {k.target == 0 ? 0 : id + 1000, skill});
        AvCharProcessQueue(c);
        // The override served once.
        EXPECT_EQ(AvCharGetCastOverride(), kInf);
        CTrigger* release = FindTrigger(c, 6);
        ASSERT_NE(release, nullptr);
        EXPECT_NEAR(release->Due() - AvTriggerClock(), k.t, 1e-5) << k.t;
        if (k.viaTrigger) {
            EXPECT_EQ(c->currentAction, static_cast<int32_t>(k.loop)) << k.t;
            CTrigger* finish = FindTrigger(c, 5);
            ASSERT_NE(finish, nullptr) << k.t;
            EXPECT_NEAR(finish->Due() - AvTriggerClock(), k.t - 0.3f, 1e-5);
            AvTriggerFire(finish);
            EXPECT_EQ(c->currentAction, static_cast<int32_t>(k.finish)) << k.t;
            EXPECT_FLOAT_EQ(c->animSpeed, 1.0f);
        } else {
            // Too little time for a loop: the finish plays faster, its
            // marker 1 (0.3 of 0.8 s) landing at t.
            EXPECT_EQ(c->currentAction, static_cast<int32_t>(k.finish));
            EXPECT_NEAR(0.3f / c->animSpeed, k.t, 1e-5);
        }
        ++id;
    }
}

// The kinds that are never queued are refused with a log line.
TEST_F(QueueTest, NeverQueuedKindsAreRefused)
{
    CCharAvatar* c = Char(1);
    g_lines.clear();
    LogAddSink(Capture);
    for (uint32_t kind : {4u, 10u, 14u, 16u, 20u, 26u, 28u}) EXPECT_EQ(AvCharQueueAction(c, kind), nullptr) << kind;
    LogRemoveSink(Capture);
    EXPECT_TRUE(Logged(u"is never queued"));
    EXPECT_TRUE(ListIsEmpty(&c->actionQueue));
}

// A shot (kind 11) waits for the release, then launches its projectile at
// the ground altitude of its target less 24 and adds the impact trigger
// after its flight time; the impact (kind 12) releases what waits on it.
TEST_F(QueueTest, ProjectileShotAndImpact)
{
    uint32_t effect = 1;
    while (effect < CONST_EFFECT_COUNT && ConstGetEffect(effect)->file == 0) ++effect;
    ASSERT_LT(effect, CONST_EFFECT_COUNT);
    CCharAvatar* a = Char(1);
    Char(2, nullptr, 1100, 1000);
    Frames(1);
    g_av.altitude = 100.0f;
    AvQueueCharAction11(1, AgPoint{500, 600, 0, 0}, 77, 0.75f, effect);
    AvQueueCharAction12(1, 77, 0);
    AvDamageChar(2, 1, -0.5f, 0, 0);
    Frames(2);
    // From the off hand's point (the set lists no launch point), kept above
    // the ground there (altitude 100, less 1).
    Vec3 hand{};
    AvAgentGetPoint(a, 0x5f19ea9b, &hand);
    char origin[32];
    std::snprintf(origin, sizeof origin, "%.4g", static_cast<double>(std::fmin(hand.z, 99.0f)));
    EXPECT_EQ(AvQueueCallsOf("AvProjCreate"),
              (std::vector<std::string>{"AvProjCreate " + std::string(origin) + " 500 600 76 0.75 " +
                                        std::to_string(ConstGetEffect(effect)->file)}));
    CTrigger* impact = FindTrigger(a, 14);
    ASSERT_NE(impact, nullptr);
    EXPECT_EQ(impact->value, 77u);
    EXPECT_FLOAT_EQ(Health(AvCharOf(2)), 1.0f);
    const double launched = AvTriggerClock();
    while (Health(AvCharOf(2)) == 1.0f && AvTriggerClock() - launched < 2.0) Frames(1);
    EXPECT_NEAR(AvTriggerClock() - launched, 0.75, 1.0 / 32 + 1e-4);
    EXPECT_FLOAT_EQ(Health(AvCharOf(2)), 0.5f);
    EXPECT_EQ(AvCharGlobalCount(), 0u);
}

// A shot of effect 143 flies as the main-hand item's own model when that
// item is of type 36; another effect, another item type or an item the item
// client does not know flies as the effect's model.
TEST_F(QueueTest, ItemShotFliesAsTheItemModel)
{
    ASSERT_LT(143u, CONST_EFFECT_COUNT);
    const uint32_t effectFile = ConstGetEffect(143)->file;
    uint32_t other = 1;
    while (other < CONST_EFFECT_COUNT && (other == 143 || ConstGetEffect(other)->file == 0)) ++other;
    ASSERT_LT(other, CONST_EFFECT_COUNT);
    g_anim.items[501] = {424242, 36};
    g_anim.items[502] = {434343, 22};
    struct Case {
        uint16_t item;
        uint8_t type;     // the avatar's main-hand type
        uint32_t effect, file;
    } cases[] = {
        {501, 36, 143, 424242},
        {501, 36, other, ConstGetEffect(other)->file},
        {502, 22, 143, effectFile},
        {503, 36, 143, effectFile},    // unknown to the item client
        {0, 46, 143, effectFile},
    };
    CCharAvatar* a = Char(1);
    Frames(1);
    for (const Case& k : cases) {
        g_queue.calls.clear();
        a->itemId[0] = k.item;
        a->itemType[0] = k.type;
        AvQueueCharAction11(1, AgPoint{500, 600, 0, 0}, 77, 0.5f, k.effect);
        Frames(40);
        const auto made = AvQueueCallsOf("AvProjCreate");
        ASSERT_EQ(made.size(), 1u) << k.item << " " << k.effect;
        EXPECT_EQ(made[0].substr(made[0].rfind(' ') + 1), std::to_string(k.file)) << k.item << " " << k.effect;
    }
    EXPECT_EQ(AvCharGlobalCount(), 0u);
}

// The keyed gestures' models: the profession gesture by level, the tier
// gesture by (tier value - 3) / 3 clamped to 0-4, the count gesture by its
// count clamped to 1-12.
TEST_F(QueueTest, GestureModels)
{
    struct Case {
        uint32_t kind, p1, file;   // 0: no model
    } cases[] = {
        {6, 0, 0},       {6, 1, 352171},  {6, 2, 352174},  {6, 5, 352174},  {7, 0, 143808},
        {7, 5, 143808},  {7, 6, 143811},  {7, 9, 151825},  {7, 30, 345363}, {8, 0, 0},
        {8, 1, 344776},  {8, 12, 344825}, {8, 40, 344825},
    };
    CCharAvatar* c = Char(1);
    for (const Case& k : cases) {
        g_queue.calls.clear();
        Act(c, k.kind, {KeyOf(12), k.p1});
        AvCharProcessQueue(c);
        const auto made = AvQueueCallsOf("ModelCreate");
        if (k.file == 0)
            EXPECT_TRUE(made.empty()) << k.kind << " " << k.p1;
        else
            EXPECT_EQ(made, (std::vector<std::string>{"ModelCreate " + std::to_string(k.file) + " 2"}))
                << k.kind << " " << k.p1;
    }
}
