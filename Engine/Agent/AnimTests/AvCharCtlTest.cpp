// Animation control: the movement octants and tables, sequence speed and
// restarts, death and resurrection, poses, fidgets, engagement, cut-scene
// sequences, layers and hit reactions on real character avatars.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Agent/AnimTests/AvAnimKit.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvTrigger.h"

namespace {

// Drives character avatars through the animation control calls and checks the action, sequence,
// flags and messages that result. FullModel supplies a model with known keys and lengths, MakeChar
// builds the avatar on it, and Frames moves simulated time on where a result needs it. What the
// avatar asked of the faked functions is read back from g_anim.calls, and its messages through
// AvBroadcastsOf. Log lines arrive through Capture, which a test adds as a sink just around the
// step it watches.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Shared by the tests and not emptied by Capture or Logged, so a test clears it before adding the
// sink; a line left from an earlier step could otherwise satisfy Logged.
std::vector<std::u16string> g_lines;
void Capture(int32_t, const char16_t* text)
{
    // Builds a string from the text, so the line outlasts the sink call.
    g_lines.emplace_back(text);
}
bool Logged(const std::u16string& part)
{
    for (const auto& l : g_lines)
        if (l.find(part) != std::u16string::npos) return true;
    return false;
}

// Fires the first pending fidget trigger by hand, which spares the tests the random delay. It
// returns straight after the fire, because firing may change the list being walked.
void FireFidget(CCharAvatar* c)
{
    for (auto* t = ListHeadT<CTrigger>(&c->triggers); t; t = ListNextT<CTrigger>(&c->triggers, t))
        if (t->kind == AV_TRIG_FIDGET) {
            AvTriggerFire(t);
            return;
        }
    // Records a failure without ending the test, so the caller's next checks still run.
    ADD_FAILURE() << "no fidget pending";
}

class AvCharCtlTest : public AnimTest {
protected:
    // Every action's primary group in stances 'u' and 's', length 1.0 (the
    // actions' lengths differ in the end-to-end test).
    HModel FullModel()
    {
        std::vector<AnimSeq> seqs;
        std::vector<uint32_t> seen;
        for (const AvCharActionRow& row : CharActionTable) {
            // Several actions can share a group. A key added twice would become two variants of
            // one sequence and make the resolved index random, so each group goes in once; the
            // values from 0xfffffffc up are left out.
            if (row.group >= 0xfffffffc || std::find(seen.begin(), seen.end(), row.group) != seen.end()) continue;
            seen.push_back(row.group);
            seqs.push_back({Key(row.group, 'u'), 1.0f});
            seqs.push_back({Key(row.group, 's'), 1.0f});
        }
        // Three sequences under one key form a group of three variants, which the cut-scene test
        // needs to see its variant number wrap.
        seqs.push_back({0x1234, 2.0f});
        seqs.push_back({0x1234, 2.0f});
        seqs.push_back({0x1234, 2.0f});
        // Of the pose keys the model gets just this one, the key that pose byte 2 resolves to.
        seqs.push_back({CharPoseKeys[1], 3.0f});
        return MakeModel(u"full", seqs);
    }
    uint32_t KeyOf(uint32_t action) { return Key(CharActionTable[action].group, 'u'); }
};

} // namespace

// Asks AvCharMoveAction directly after setting its inputs by hand. No frame runs in between, as an
// update would replace velocity and facing with the agent's own.
TEST_F(AvCharCtlTest, MovementOctantsAndTables)
{
    CCharAvatar* c = MakeChar(1, FullModel());
    struct Case {
        float vx, vy;           // facing is (1, 0)
        uint32_t player, engaged, status, turn;
        int32_t action;
    };
    const float s = 0.5f;  // sin 30 degrees: d = cos 30 > 0.382683 -> octant 1 or 7
    // An octant reaches 22.5 degrees to either side of its middle. The vector (0.866, 0.5) lies 30
    // degrees off the facing, so it falls in octant 1, and with y negated in octant 7. The pair
    // 315 and 314 pins the speed at which a player's table changes.
    const Case cases[] = {
        {315, 0, 1, 0, 0, 0, 30},                 // B, straight ahead
        {-315, 0, 1, 0, 0, 0, 18},                // B, straight back
        {0, -200, 0, 1, 0, 0, 25},                // D octant 6 (c = u.x f.y - f.x u.y >= 0, d = 0)
        {0, 200, 0, 1, 0, 0, 26},                 // D octant 2
        {200 * 0.866f, -200 * s, 0, 0, 0, 0, 27}, // C octant 7
        {200 * 0.866f, 200 * s, 0, 0, 0, 0, 28},  // C octant 1
        {200 * 0.866f, 200 * s, 0, 1, 0, 0, 23},  // D octant 1
        {314, 0, 1, 0, 0, 0, 24},                 // a player below 315 takes C
        {100, 0, 0, 0, 0, 0, 17},                 // E
        {-100, -10, 0, 0, 0, 0, 18},              // E octant 4
        {100, 0, 0, 0, 0x8, 0, 29},               // A
        {0, 0, 0, 0, 0, AV_FLAG_TURN_UP, 31},
        {0, 0, 0, 0, 0, AV_FLAG_TURN_DOWN, 32},
        {0, 0, 0, 0, 0, 0, AV_CHAR_ACTION_KEEP},
    };
    for (const Case& k : cases) {
        c->velocity = Vec3{k.vx, k.vy, 0};
        c->facing = Vec2{1, 0};
        c->player = k.player;
        // State and turn bits are set or cleared for each case, so nothing carries over from the
        // case before.
        c->state = k.engaged ? (c->state | AV_CHAR_ENGAGED) : (c->state & ~AV_CHAR_ENGAGED);
        c->copy.status = k.status;
        c->flags = (c->flags & ~(AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN)) | k.turn;
        EXPECT_EQ(AvCharMoveAction(c), k.action) << k.vx << " " << k.vy;
    }
    c->state &= ~AV_CHAR_ENGAGED;
    c->player = 0;
}

TEST_F(AvCharCtlTest, SpeedLimitAndRestarts)
{
    CCharAvatar* c = MakeChar(1, FullModel());
    Frames(1);
    // Natural speed, then a duration of 1/60 of the length: natural again.
    uint32_t key = 0;
    int32_t index = -1;
    ASSERT_TRUE(AvCharResolveAction(c, 40, &key, &index));
    // The sequence is 1.0 s long, so a duration of 0.5 s gives a speed of 1.0 / 0.5 = 2.
    AvCharPlayAction(c, 40, key, index, 0.5f);
    EXPECT_FLOAT_EQ(c->animSpeed, 2.0f);
    g_lines.clear();
    LogAddSink(Capture);
    // This duration would need a speed of 1.0 / (1/60) = 60, which is over the limit: the sequence
    // runs at natural speed and a line is logged.
    AvCharPlayAction(c, 40, key, index, 1.0f / 60);
    LogRemoveSink(Capture);
    EXPECT_FLOAT_EQ(c->animSpeed, 1.0f);
    EXPECT_TRUE(Logged(u"Animation scale limit exceeded"));
    Frames(1);
    // A looping movement action playing again keeps its sequence running.
    AvCharPlay(c, 17);
    AvCharApplySequence(c);
    ASSERT_EQ(c->currentAction, 17);
    ASSERT_TRUE(c->animFlags & AV_ANIM_LOOPS);
    // Emptied here so that the counts below cover the repeats alone: none for the second play of
    // 17, one for each of the two plays of 14.
    g_anim.calls.clear();
    AvCharPlay(c, 17);
    EXPECT_FALSE(c->state & AV_CHAR_RESTART_SEQ);
    AvCharApplySequence(c);
    EXPECT_TRUE(AvAnimCallsOf("ModelSetSequence").empty());
    // A play-once action restarts even when it is the same sequence.
    AvCharPlay(c, 14);
    AvCharApplySequence(c);
    AvCharPlay(c, 14);
    EXPECT_TRUE(c->state & AV_CHAR_RESTART_SEQ);
    AvCharApplySequence(c);
    EXPECT_EQ(AvAnimCallsOf("ModelSetSequence").size(), 2u);
    EXPECT_EQ(AvAnimCallsOf("ModelSetSequence").back(), "ModelSetSequence " + std::to_string(c->seqIndex) + " 4");
}

TEST_F(AvCharCtlTest, ACharacterWithoutAModelPlaysNoSequence)
{
    // A morph whose shape could not be made leaves the avatar without a
    // model while its set still resolves actions.
    CCharAvatar* c = MakeChar(1, FullModel());
    Frames(1);
    // Drops the model but not the animation set, so action 17 still resolves to a key while there
    // is no sequence to index.
    AvAgentAttachModel(c, nullptr);
    const size_t sets = AvAnimCallsOf("ModelSetSequence").size();
    AvCharPlay(c, 17);
    EXPECT_EQ(c->seqIndex, -1);
    EXPECT_FLOAT_EQ(c->seqLength, 1.0f);
    AvCharApplySequence(c);
    Frames(1);
    EXPECT_EQ(AvAnimCallsOf("ModelSetSequence").size(), sets) << "no sequence set on a missing model";
}

TEST_F(AvCharCtlTest, DeathAndResurrection)
{
    CCharAvatar* c = MakeChar(1, FullModel());
    AvCharMarkControlled(c, 1);
    Frames(2);
    // Both values start nonzero, so the checks after the death prove that the status change
    // cleared them.
    c->copy.bars[1].valueB = 0.5f;
    c->copy.bars[0].rateB = 3;
    AvCharApplyStatus(c, AV_STATUS_DEAD);
    EXPECT_EQ(c->copy.bars[1].valueB, 0.0f);
    EXPECT_EQ(c->copy.bars[0].rateB, 0.0f);
    EXPECT_TRUE(c->state & AV_CHAR_DEATH_PENDING);
    // Applying the status just marks the death as pending. Action 62 starts when the next frame
    // steps the queues.
    EXPECT_NE(c->currentAction, 62);
    Frames(1);  // the queue's step shows it
    EXPECT_EQ(c->currentAction, 62);
    EXPECT_TRUE(c->state & AV_CHAR_DEAD);
    EXPECT_TRUE(c->flags & AV_FLAG_GROUND_ALIGN);
    EXPECT_TRUE(AvBroadcastsOf(AV_MSG_OWN_DEATH).empty());
    // At 64 frames for 2 s, 33 frames last just over a second, enough to pass the end of the 1.0 s
    // death sequence and no more.
    Frames(33);  // the death sequence's 1.0 s ends
    EXPECT_EQ(AvBroadcastsOf(AV_MSG_OWN_DEATH).size(), 1u);
    EXPECT_EQ(AvAnimCallsOf("ShadowFadeOut").back(), "ShadowFadeOut 5");
    EXPECT_EQ(AvCharIdleAction(c), 61u);
    // Resurrection with health left plays 34 (and logs).
    c->copy.bars[1].valueA = 0.25f;
    c->copy.bars[1].valueB = 0.5f;
    AvCharApplyStatus(c, 0);
    EXPECT_EQ(c->currentAction, 34);
    EXPECT_FALSE(c->state & (AV_CHAR_DEAD | AV_CHAR_DEATH_PENDING));
    EXPECT_FALSE(c->flags & AV_FLAG_GROUND_ALIGN);
    EXPECT_EQ(AvBroadcastsOf(AV_MSG_OWN_RESURRECT).size(), 1u);
    EXPECT_EQ(AvAnimCallsOf("AvCharEquip").size(), 2u);
    const auto status = AvBroadcastsOf(AV_MSG_CHAR_STATUS);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1].words, (std::vector<uint32_t>{1, 0, 0x10}));
}

TEST_F(AvCharCtlTest, PoseEndsPlayAction16WhetherShownAtCreationOrLater)
{
    const HModel model = FullModel();
    // Pose and status are stored before MakeChar, so the avatar is created already posed and no
    // status change is involved.
    AvCharDataSetPose(1, 2);
    AvCharDataSetStatus(1, AV_STATUS_POSE, 0);
    CCharAvatar* c = MakeChar(1, model);
    EXPECT_EQ(c->currentAction, 16);
    // Pose bytes count from 1: byte 2 takes entry 1 of the key table.
    EXPECT_EQ(c->seqId, CharPoseKeys[1]);
    EXPECT_TRUE(c->state & AV_CHAR_POSED);
    AvCharApplyStatus(c, 0);
    EXPECT_EQ(c->seqId, KeyOf(16));
    EXPECT_FALSE(c->state & AV_CHAR_POSED);
    // A pose received later, and a pose byte above 6 (no pose key).
    AvCharSetPose(c, 7);
    AvCharApplyStatus(c, AV_STATUS_POSE);
    EXPECT_EQ(c->currentAction, 14);
    AvCharShowPose(c, 1);
    EXPECT_EQ(c->seqId, KeyOf(16));
    // Moves the avatar off action 16 first; otherwise the last check would pass on what
    // AvCharShowPose had left behind.
    AvCharPlay(c, 2);
    AvCharApplyStatus(c, 0);
    EXPECT_EQ(c->currentAction, 16);
}

TEST_F(AvCharCtlTest, FidgetDelaysWithASeededGenerator)
{
    struct Case {
        uint32_t player, nameFlags;
        float base, span;
    };
    // The delay is base + span * r with r drawn from the generator. With r = 0.5 the three cases
    // give 12.5, 230 and 10 seconds.
    const Case cases[] = {{3, 0, 5, 15}, {0, 0x200, 60, 340}, {0, 0, 5, 10}};
    uint32_t id = 1;
    for (const Case& k : cases) {
        g_anim.nameFlags = k.nameFlags;
        CCharAvatar* c = MakeChar(id, FullModel(), k.player, 1000.0f + 100 * id);
        RandomSeed(4242);
        RandomGen expect;
        // A private generator with the same seed predicts the draw. It holds as long as scheduling
        // takes its delay from the first number after the seed.
        RandomSeed(&expect, 4242);
        const float r = RandomNextFloat(&expect);
        AvCharScheduleFidget(c);
        uint32_t fidgets = 0;
        for (auto* t = ListHeadT<CTrigger>(&c->triggers); t; t = ListNextT<CTrigger>(&c->triggers, t)) {
            if (t->kind != AV_TRIG_FIDGET) continue;
            ++fidgets;
            EXPECT_FLOAT_EQ(t->Due() - static_cast<float>(AvTriggerClock()), k.base + k.span * r) << id;
        }
        // Exactly one must be pending: scheduling again replaces the earlier fidget instead of
        // adding a second.
        EXPECT_EQ(fidgets, 1u) << id;
        // None while a cut-scene runs (the pending one is dropped).
        g_anim.cutScene = true;
        AvCharScheduleFidget(c);
        for (auto* t = ListHeadT<CTrigger>(&c->triggers); t; t = ListNextT<CTrigger>(&c->triggers, t))
            EXPECT_NE(t->kind, AV_TRIG_FIDGET);
        g_anim.cutScene = false;
        ++id;
    }
}

TEST_F(AvCharCtlTest, FidgetsPlayByIdleAction)
{
    g_anim.nameFlags = 0;
    CCharAvatar* c = MakeChar(1, FullModel());
    Frames(1);
    ASSERT_EQ(c->currentAction, 2);
    FireFidget(c);
    EXPECT_EQ(c->currentAction, 6);
    c->copy.status = 0x4000;
    AvCharPlay(c, 0);
    FireFidget(c);
    EXPECT_EQ(c->currentAction, 4);

    // Long fidgets: a fidget sequence of the body set plays as action 12; a
    // model without that sequence skips the fidget with a log line.
    g_anim.nameFlags = 0x200;
    // With a single fidget key in the set the choice is fixed, so the test can name the sequence
    // it expects.
    const HModel fidgets = MakeModel(u"fidgets", {{Key(CharActionTable[2].group, 'u'), 1}, {CharFidgetKeys[2], 1.5f}});
    CCharAvatar* f = MakeChar(2, fidgets, 0, 1500);
    Frames(1);
    ASSERT_EQ(f->bodySet->fidgetKeys.Count(), 1u);
    FireFidget(f);
    EXPECT_EQ(f->currentAction, 12);
    EXPECT_EQ(f->seqId, CharFidgetKeys[2]);
    AvCharPlay(f, 2);
    // The body set still lists the fidget key after the swap, but the new model has no sequence
    // for it. That mismatch is what the skipped fidget needs.
    AvAgentAttachModel(f, MakeModel(u"morph", {{Key(CharActionTable[2].group, 'u'), 1}}));
    g_lines.clear();
    LogAddSink(Capture);
    FireFidget(f);
    LogRemoveSink(Capture);
    EXPECT_EQ(f->currentAction, 2);
    EXPECT_TRUE(Logged(u"fidget key"));
    uint32_t pending = 0;
    for (auto* t = ListHeadT<CTrigger>(&f->triggers); t; t = ListNextT<CTrigger>(&f->triggers, t))
        pending += t->kind == AV_TRIG_FIDGET ? 1 : 0;
    // A skipped fidget must still schedule the next one, or the avatar would stop fidgeting for
    // good.
    EXPECT_EQ(pending, 1u);
}

TEST_F(AvCharCtlTest, EngagementHoldsTheStanceForFourSeconds)
{
    CCharAvatar* tracked = MakeChar(1, FullModel());
    CCharAvatar* other = MakeChar(2, FullModel(), 0, 1500);
    tracked->state |= AV_CHAR_TRACKED;
    Frames(1);
    AvCharEngage(tracked);
    AvCharEngage(other);
    EXPECT_EQ(tracked->currentAction, 3);
    EXPECT_TRUE(AvManagerAnyEngaged());
    // With 32 frames to a second, the second engagement at 2 s holds the tracked avatar until 6 s.
    // The check at 5 s finds it engaged and the other, due at 4 s, released; the last one comes at
    // 6.25 s.
    Frames(64);  // 2 s, then a hit engages again
    AvCharEngage(tracked);
    Frames(96);  // 3 s later still engaged; the other has left at 4 s
    EXPECT_TRUE(tracked->state & AV_CHAR_ENGAGED);
    EXPECT_FALSE(other->state & AV_CHAR_ENGAGED);
    Frames(40);
    EXPECT_FALSE(tracked->state & AV_CHAR_ENGAGED);
    EXPECT_FALSE(AvManagerAnyEngaged());
    EXPECT_EQ(tracked->currentAction, 2);
}

TEST_F(AvCharCtlTest, CutSceneSequencesLayersAndHitReactions)
{
    CCharAvatar* c = MakeChar(1, FullModel());
    Frames(1);
    // A key the model lacks is refused with 0xffffffff; a sequence that starts returns 0.
    EXPECT_EQ(AvCharPlayCineAnim(c, 0x999, 1, 1), 0xffffffffu);
    EXPECT_EQ(AvCharPlayCineAnim(c, 0x1234, 1, 5), 0u);
    EXPECT_EQ(c->currentAction, 60);
    uint32_t first = 0, count = 0;
    ModelGetSequenceInfo(c->model, 0x1234, &first, &count);
    // The variant number counts from 1 and wraps: 5 gives (5 - 1) % 3 = 1, the second of the
    // three.
    EXPECT_EQ(c->seqIndex, static_cast<int32_t>(first + (5 - 1) % 3));
    AvCharPlayCineAnim(c, 0x1234, 0, 0);
    EXPECT_EQ(c->currentAction, 59);
    // Ending leaves action 59 in place. Action 60, played again below, does give way to the idle
    // action.
    AvCharEndCineAnim(c);
    EXPECT_EQ(c->currentAction, 59);
    AvCharPlayCineAnim(c, 0x1234, 1, 2);
    AvCharEndCineAnim(c);
    EXPECT_EQ(c->currentAction, 2);
    // No action of the table has a priority above 0x300, so even death's
    // actions give way to a cut-scene sequence.
    AvCharPlay(c, 61);
    EXPECT_EQ(AvCharPlayCineAnim(c, 0x1234, 1, 1), 0u);

    AvCharPlaySequence(c, 7, 1);
    AvCharPlaySequence(c, 8, 0);
    AvCharSetSequenceValue(c, 7, 0.25f);
    AvCharStopSequence(c, 7);
    EXPECT_EQ(AvAnimCallsOf("ModelAddDeformer"),
              (std::vector<std::string>{"ModelAddDeformer 7 1 4", "ModelAddDeformer 8 1 12"}));
    EXPECT_EQ(AvAnimCallsOf("ModelSetLayerWeight"), (std::vector<std::string>{"ModelSetLayerWeight 7 0.25"}));
    EXPECT_EQ(AvAnimCallsOf("ModelRemoveDeformer"), (std::vector<std::string>{"ModelRemoveDeformer 7"}));

    uint32_t key = 0;
    int32_t index = -1;
    AvCharResolveAction(c, 53, &key, &index);
    AvCharShowHitReaction(c, 1);
    AvCharShowHitReaction(c, 0);
    EXPECT_EQ(AvAnimCallsOf("ModelBlendSequence"),
              (std::vector<std::string>{"ModelBlendSequence " + std::to_string(index) + " 0 0.4 0.1 0.3 0.8",
                                        "ModelBlendSequence " + std::to_string(index) + " 0 0.25 0.05 0.2 0.5"}));
    // A knockdown in progress takes no hit blend, so the count stays at the two recorded above.
    c->animFlags |= AV_ANIM_KNOCKDOWN;
    AvCharShowHitReaction(c, 1);
    EXPECT_EQ(AvAnimCallsOf("ModelBlendSequence").size(), 2u);
    (void)kInf;
}
