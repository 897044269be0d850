// Model sequences end to end on the real graphics engine (recording back
// end) with the recording sound layer: the advance with loop and hold, the
// events it fires, the cross-fades and blends, deformers, aliases and the
// queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/E2E/MdlE2EKit.h"
#include "Engine/Model/E2E/SndFake.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"
#include "Engine/Model/ModelView.h"
#include "TestSupport/KvTest.h"

namespace {

using mdle2e::Encoded;

// Drives model instances through the model API and checks the slots, blend state, deformer records
// and recorded sound calls that result. The fixture empties the log lines and sound calls before a
// test; afterwards it frees the aliases and expects no instance to be left, so a test closes its
// model itself. Slot times count 100000 to the second. Tests either update the whole instance with
// ModelUpdateAnimation or step just the slots with MdlSeqAdvance, which returns the blend weight.
// Several write a slot's time directly to start close to the edge they examine.
constexpr uint32_t kSeq = 7220;   // set_fixtures.SEQ_DESC
// Sequence indices of kSeq.
enum : uint32_t { kLoop = 0, kLong = 1, kShort = 2, kOnce = 3, kHeld = 4, kTwinFirst = 5 };

using mdle2e::LoggedCount;

class MdlSeqE2E : public mdle2e::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        mdle2e::LogLines().clear();
        g_sndCalls.clear();
        LogAddSink(mdle2e::LogSink);
        // The view is global, so it is set here to keep one left by another test from reaching
        // these poses.
        ModelSetView({0, 0, 0}, {0, 1, 0});
    }
    void TearDown() override {
        LogRemoveSink(mdle2e::LogSink);
        // Aliases are global too, and ModelInitSequenceAliases asserts while a table is installed,
        // so the next test needs them gone.
        MdlSeqFreeAliases();
        // An instance still alive here means that a test did not close its handle.
        EXPECT_EQ(ModelInstanceCount(), 0u);
        Fixture::TearDown();
    }
    // The default 0x20 lets event sounds play; the sound flag test passes other values.
    static HModel Create(uint32_t flags = 0x20) {
        const float at[3] = {0, 0, 0};
        return ModelCreate(Encoded(kSeq).c_str(), at, flags, nullptr);
    }
    // Picks the started sounds out of the call log, in start order, leaving out the position and
    // value calls recorded between them.
    static std::vector<SndFakeCall> Played() {
        std::vector<SndFakeCall> out;
        for (const SndFakeCall& c : g_sndCalls)
            if (c.what == "play3d")
                out.push_back(c);
        return out;
    }
};

TEST_F(MdlSeqE2E, ALoopWrapsToItsOffsetAndFiresEachEventOfBothWindowsOnce) {
    const HModel model = Create();
    CModelInstance* const m = ModelInstanceOf(model);
    ModelSetPosition(model, {100, 50, 0}, {1, 0, 0}, {0, 0, -1});
    // Stored before a sound exists, so the values have to be handed over when a sound starts.
    ModelSetSoundValue(model, 3, 30);
    ModelSetSoundValue(model, 9, 90);
    ModelSetSequence(model, kLoop, MDL_SLOT_CUT);
    EXPECT_EQ(m->slots[0].time, 1000);
    // Slot time 4500 is offset 3500 of a sequence that runs from 1000 to 5000. A step of 1000
    // passes the end by 500 and the loop returns to offset 1000: 1000 + 1000 + 500 = 2500.
    m->slots[0].time = 4500;
    // Drops what was recorded so far, so that the counts below belong to this one update.
    g_sndCalls.clear();
    ModelUpdateAnimation(model, nullptr, 0.01f, 0);
    EXPECT_EQ(m->slots[0].time, 2500);
    // Offsets 3600 and 3900 in [3500, 4000), then 1200 in [1000, 1500); the
    // values 1 + n of set_fixtures; the local (10, 0, 0) turned by forward
    // (1, 0, 0): (p.x, p.y - 10, p.z).
    const std::vector<SndFakeCall> played = Played();
    ASSERT_EQ(played.size(), 3u);
    const float values[3] = {5, 6, 2};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(played[i].value, values[i]) << i;
        EXPECT_EQ(played[i].flags, 0x801u);
        EXPECT_EQ(played[i].position[0], 100);
        EXPECT_EQ(played[i].position[1], 40);
    }
    EXPECT_EQ(played[0].name, u"step.wav");
    EXPECT_EQ(played[1].name, u"clap.wav");
    // Every stored sound value reaches every new sound.
    uint32_t values30 = 0, values90 = 0;
    for (const SndFakeCall& c : g_sndCalls)
        if (c.what == "value") {
            values30 += c.key == 3 && c.keyValue == 30;
            values90 += c.key == 9 && c.keyValue == 90;
        }
    EXPECT_EQ(values30, 3u);
    EXPECT_EQ(values90, 3u);
    // The instance still holds the three sounds, and MDL_INST_SOUNDS makes later updates move
    // them.
    EXPECT_EQ(m->eventSounds.size(), 3u);
    EXPECT_EQ(m->flags & MDL_INST_SOUNDS, MDL_INST_SOUNDS);
    HandleClose(model);
}

// Creation bit 0x08 adds 0x2000 to the flags of the sound, and bit 0x04 keeps the event silent.
TEST_F(MdlSeqE2E, TheSoundFlagsFollowTheCreationFlags) {
    struct Case {
        uint32_t flags, sounds, soundFlags;
    } const cases[] = {{0x20, 1, 0x801}, {0x28, 1, 0x2801}, {0x24, 0, 0}};
    for (const Case& c : cases) {
        g_sndCalls.clear();
        const HModel model = Create(c.flags);
        ModelSetSequence(model, kLoop, MDL_SLOT_CUT);
        ModelUpdateAnimation(model, nullptr, 0.003f, 0);   // [0, 300): offset 500 is not reached
        ModelUpdateAnimation(model, nullptr, 0.003f, 0);   // [300, 600)
        const std::vector<SndFakeCall> played = Played();
        // One sound over both windows also shows that the event does not fire twice.
        ASSERT_EQ(played.size(), c.sounds) << c.flags;
        if (c.sounds)
            EXPECT_EQ(played[0].flags, c.soundFlags);
        HandleClose(model);
    }
}

TEST_F(MdlSeqE2E, PlayOnceHoldsAndThenStopsWithItsDeformers) {
    const HModel model = Create();
    CModelInstance* const m = ModelInstanceOf(model);
    ModelSetSequence(model, kOnce, MDL_SLOT_CUT | MDL_SLOT_ONCE);
    ModelAddDeformer(model, 4, 1, MDL_SLOT_ONCE);
    ASSERT_EQ(m->deformers.size(), 1u);
    // A list is passed because the update clears MDL_INST_CHANGED first when it has one. Without
    // it the flag would stay set from before and the stop could not be seen.
    TArray<HGrModel> list;
    // 0.15 s to 25000, then past the end: held at 30000, still playing.
    EXPECT_NE(ModelUpdateAnimation(model, &list, 0.15f, 0) & MDL_INST_CHANGED, 0u);
    EXPECT_NE(ModelUpdateAnimation(model, &list, 0.1f, 0) & MDL_INST_CHANGED, 0u);
    EXPECT_EQ(m->slots[0].time, 30000);
    EXPECT_EQ(m->deformers.size(), 1u);
    // The next advance reports it stopped; the deformer goes.
    EXPECT_EQ(ModelUpdateAnimation(model, &list, 0.1f, 0) & MDL_INST_CHANGED, 0u);
    EXPECT_EQ(m->slots[0].time, 30000);
    EXPECT_TRUE(m->deformers.empty());
    HandleClose(model);
}

TEST_F(MdlSeqE2E, StartingSequencesKeepsTimesAndCrossFades) {
    const HModel model = Create();
    CModelInstance* const m = ModelInstanceOf(model);
    ModelSetSequence(model, kLong, MDL_SLOT_CUT);
    ModelUpdateAnimation(model, nullptr, 0.1f, 0);
    EXPECT_EQ(m->slots[0].time, 10000);
    // The playing sequence again with 0x10 keeps the time and takes the flags.
    ModelSetSequence(model, kLong, MDL_SLOT_KEEP_TIME | MDL_SLOT_FROZEN);
    EXPECT_EQ(m->slots[0].time, 10000);
    EXPECT_EQ(m->slots[0].flags, MDL_SLOT_KEEP_TIME | MDL_SLOT_FROZEN);
    // Without MDL_SLOT_KEEP_TIME the same sequence starts over.
    ModelSetSequence(model, kLong, 0);
    EXPECT_EQ(m->slots[0].time, 0);
    // A change while the old one is fully shown: a 0.2 s fade from it, at
    // half weight 0.1 s in.
    ModelUpdateAnimation(model, nullptr, 0.3f, 0);
    ModelSetSequence(model, kShort, 0);
    EXPECT_EQ(m->blendDuration, 20000);
    EXPECT_EQ(m->rampOut, 20000);
    EXPECT_EQ(m->slots[1].sequence, int32_t(kLong));
    EXPECT_EQ(m->slots[1].time, 30000);
    // 10000 of the 20000 units are gone, so the old sequence weighs (20000 - 10000) / 20000 = 0.5.
    EXPECT_FLOAT_EQ(MdlSeqAdvance(m, 10000), 0.5f);
    EXPECT_FLOAT_EQ(MdlSeqAdvance(m, 10000), 0.0f);   // the fade ends
    EXPECT_EQ(m->blendDuration, 0);
    // Starting with a cut makes no fade.
    ModelSetSequence(model, kLong, MDL_SLOT_CUT);
    EXPECT_EQ(m->blendDuration, 0);
    HandleClose(model);
}

// The weight is the smaller of e / i and (d - e) / o, at most 1: 10 / 20 = 0.5 on the way in, (100
// - 85) / 30 = 0.5 on the way out, 95 / 100 in the last row. A ramp of 0 does not reduce the
// weight.
TEST_F(MdlSeqE2E, BlendWeightsRampInAndOut) {
    struct Case {
        int32_t e, d, i, o;
        float w;
    } const cases[] = {{0, 100, 20, 30, 0},    {10, 100, 20, 30, 0.5f}, {50, 100, 20, 30, 1},
                       {70, 100, 20, 30, 1},   {85, 100, 20, 30, 0.5f}, {99, 100, 0, 0, 1},
                       {5, 100, 0, 100, 0.95f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MdlBlendWeight(c.e, c.d, c.i, c.o), c.w) << c.e << " " << c.i << " " << c.o;

    const HModel model = Create();
    CModelInstance* const m = ModelInstanceOf(model);
    ModelSetSequence(model, kLoop, MDL_SLOT_CUT);
    // Starts kLong at 0.05 s, which is 5000, for one second with ramps of 0.2 s and a peak weight
    // of 0.8.
    ModelBlendSequence(model, kLong, 0.05f, 1.0f, 0.2f, 0.2f, 0.8f);
    EXPECT_EQ(m->slots[1].time, 5000);
    EXPECT_NE(m->flags & MDL_INST_BLENDING, 0u);
    // Half of the 20000 unit ramp has passed: 0.5 x 0.8 = 0.4.
    EXPECT_FLOAT_EQ(MdlSeqAdvance(m, 10000), 0.4f);
    EXPECT_EQ(m->slots[1].time, 15000);
    // A second blend while one runs is ignored.
    ModelBlendSequence(model, kShort, 0, 1.0f, 0.2f, 0.2f, 0.5f);
    EXPECT_EQ(m->slots[1].sequence, int32_t(kLong));
    // Ramps longer than the duration are a programming error.
    KV_EXPECT_ASSERTS("MdlSeq.cpp", ".*", ModelBlendSequence(model, kLong, 0, 1.0f, 0.6f, 0.6f, 1));
    HandleClose(model);
}

// Within 10000 units of the loop point the partner weighs 0.5 x (1 - distance / 10000): 5000 past
// it gives 0.25, and 96000, which is 4000 before it, gives 0.3. Past the point the partner stands
// at the end, 100000; before it, at the start, 0.
TEST_F(MdlSeqE2E, LongLoopsCrossFadeAtTheirLoopPointAndShortOnesNever) {
    const HModel model = Create();
    CModelInstance* const m = ModelInstanceOf(model);
    struct Case {
        uint32_t sequence;
        int32_t time;
        float w;
        int32_t partnerTime;
    } const cases[] = {{kLong, 5000, 0.25f, 100000}, {kLong, 96000, 0.3f, 0},  {kLong, 50000, 0, -1},
                       {kShort, 1000, 0, -1},        {kShort, 19000, 0, -1}};
    for (const Case& c : cases) {
        ModelSetSequence(model, c.sequence, MDL_SLOT_CUT);
        ModelSetSequence(model, c.sequence, MDL_SLOT_KEEP_TIME);   // not a cut: the loop may fade
        m->slots[0].time = c.time;
        // Cleared so that a partner left by an earlier case cannot pass for one of this case.
        m->slots[1] = {};
        // A step of 0 yields the weight for the time just written without moving the slot.
        EXPECT_NEAR(MdlSeqAdvance(m, 0), c.w, 1e-6) << c.sequence << " " << c.time;
        if (c.partnerTime >= 0)
            EXPECT_EQ(m->slots[1].time, c.partnerTime);
        else
            EXPECT_EQ(m->slots[1].sequence, -1);
    }
    HandleClose(model);
}

// 3500 + 1000 would pass the end at 4000. With nothing left to loop over the slot stops there, and
// a further step must not move it.
TEST_F(MdlSeqE2E, ALoopOffsetAtTheEndHoldsTheSlot) {
    const HModel model = Create();
    CModelInstance* const m = ModelInstanceOf(model);
    ModelSetSequence(model, kHeld, MDL_SLOT_CUT);
    m->slots[0].time = 3500;
    MdlSeqAdvance(m, 1000);
    EXPECT_EQ(m->slots[0].time, 4000);
    MdlSeqAdvance(m, 1000);
    EXPECT_EQ(m->slots[0].time, 4000);
    HandleClose(model);
}

// An id goes through the alias table first: 99 leads to id 3, which is index 2. The alias
// 0xFFFFFFFF, an alias to the absent id 42 and the unknown id 1234 fall back to index 0. Of the
// two sequences with id 7 the first is taken.
TEST_F(MdlSeqE2E, IdsPlayTheirAliasOrTheFirstSequence) {
    const ModelSequenceAlias aliases[] = {{99, 3}, {98, 0xFFFFFFFF}, {97, 42}};
    ModelInitSequenceAliases(3, aliases);
    const HModel model = Create();
    CModelInstance* const m = ModelInstanceOf(model);
    struct Case {
        uint32_t id;
        int32_t index;
    } const cases[] = {{4, kOnce}, {7, kTwinFirst}, {99, kShort}, {98, kLoop}, {97, kLoop}, {1234, kLoop}};
    for (const Case& c : cases) {
        // Starting from kLong makes a fallback to index 0 visible as a change.
        ModelSetSequence(model, kLong, MDL_SLOT_CUT);
        ModelSetSequenceById(model, c.id, MDL_SLOT_CUT);
        EXPECT_EQ(m->slots[0].sequence, c.index) << c.id;
    }
    // Installing a table while one is in place is a programming error.
    KV_EXPECT_ASSERTS("MdlSeq.cpp", ".*", ModelInitSequenceAliases(3, aliases));
    HandleClose(model);
}

TEST_F(MdlSeqE2E, TheQueriesAnswerFromTheSkeleton) {
    const HModel model = Create();
    // Values other than the expected ones, so that a query that writes nothing is noticed.
    uint32_t first = 9, count = 9;
    ModelGetSequenceInfo(model, 7, &first, &count);
    EXPECT_EQ(first, kTwinFirst);
    EXPECT_EQ(count, 2u);
    // The ids are 1 to 5 and 7, so 6 has no sequence.
    ModelGetSequenceInfo(model, 6, &first, &count);
    EXPECT_EQ(count, 0u);

    ModelSequenceState state = {};
    // This query takes an index, not an id. The length is in seconds: 4000 units are 0.04.
    EXPECT_EQ(ModelGetSequenceState(model, kLoop, &state), 0x1234u);
    EXPECT_EQ(state.id, 1u);
    EXPECT_FLOAT_EQ(state.length, 0.04f);
    // An index out of range still returns the same value, and the bad query is logged once.
    EXPECT_EQ(ModelGetSequenceState(model, 20, &state), 0x1234u);
    EXPECT_EQ(LoggedCount(u"Attempt to query invalid sequence 20 on model 0x001c34"), 1u);

    const ModelSequenceMarker* markers = ModelGetSequenceMarkers(model, kLoop, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(markers[0].key, 5u);
    EXPECT_FLOAT_EQ(markers[0].time, 0.01f);
    EXPECT_EQ(markers[1].key, 6u);
    EXPECT_FLOAT_EQ(markers[1].time, 0.03f);
    EXPECT_EQ(ModelGetSequenceMarkers(model, kLong, &count), nullptr);
    // Index 7 is one past the last of the seven sequences.
    EXPECT_EQ(ModelGetSequenceMarkers(model, 7, &count), nullptr);
    EXPECT_EQ(count, 0u);

    TArray<uint32_t> ids;
    ModelListSequences(model, &ids);
    EXPECT_EQ(std::vector<uint32_t>(ids.Data(), ids.Data() + ids.Count()),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 7, 7}));
    HandleClose(model);
}

TEST_F(MdlSeqE2E, DeformersAppendOneRecordPerBoneSortedByBone) {
    const HModel model = Create();
    CModelInstance* const m = ModelInstanceOf(model);
    // Id 1 is kLoop, which deforms bones 0 and 1, so one call makes two records.
    ModelAddDeformer(model, 1, 1.5f, 0);
    ASSERT_EQ(m->deformers.size(), 2u);
    EXPECT_EQ(m->deformers[0].bone, 0u);
    EXPECT_EQ(m->deformers[1].bone, 1u);
    EXPECT_EQ(m->deformers[0].weight, 1.0f);   // clamped
    EXPECT_EQ(m->deformers[0].slot.time, 1000);
    // Again with 0x10: the time is kept.
    ModelSetDeformerPosition(model, 1, 0.5f);
    EXPECT_EQ(m->deformers[1].slot.time, 3000);
    ModelAddDeformer(model, 1, 1, MDL_SLOT_KEEP_TIME);
    EXPECT_EQ(m->deformers[1].slot.time, 3000);
    EXPECT_EQ(m->deformers.size(), 2u);
    // The fraction is clamped to [0, 1].
    ModelSetDeformerPosition(model, 1, 1.5f);
    EXPECT_EQ(m->deformers[0].slot.time, 5000);
    ModelSetDeformerPosition(model, 1, -2);
    EXPECT_EQ(m->deformers[0].slot.time, 1000);
    ModelSetLayerWeight(model, 1, 0.25f);
    EXPECT_EQ(m->deformers[1].weight, 0.25f);
    // Missing ones are logged.
    ModelAddDeformer(model, 6, 1, 0);
    EXPECT_EQ(LoggedCount(u"model 0x001c34 has no deformers for sequence 0x6"), 1u);
    ModelAddDeformer(model, 2, 1, 0);
    EXPECT_EQ(LoggedCount(u"model 0x001c34 has no deformers for sequence 0x2:0"), 1u);
    EXPECT_EQ(m->deformers.size(), 2u);
    // One call takes away the records of both bones.
    ModelRemoveDeformer(model, 1);
    EXPECT_TRUE(m->deformers.empty());
    HandleClose(model);
}

TEST_F(MdlSeqE2E, ADeformerBlendsItsSequenceIntoItsBonesByItsWeight) {
    const HModel model = Create();
    CModelInstance* const m = ModelInstanceOf(model);
    // Bone 0's x moves 10 over the first second: 0.1 at slot A's 1000.
    auto x = [&] {
        // An update of 0 s poses the model at the times just set. Having no list, it does not
        // clear MDL_INST_CHANGED, so the next call poses again.
        ModelUpdateAnimation(model, nullptr, 0, 0);
        return GrModelGetTransformMatrix(GrModelFromHandle(m->grModel), 0)->m[0][3];
    };
    ModelSetSequence(model, kLoop, MDL_SLOT_CUT);
    EXPECT_NEAR(x(), 0.1f, 1e-5);
    ModelAddDeformer(model, 1, 1, MDL_SLOT_FROZEN);
    ModelSetDeformerPosition(model, 1, 1);   // at 5000: 0.5
    EXPECT_NEAR(x(), 0.5f, 1e-5);
    ModelSetLayerWeight(model, 1, 0.5f);
    // Half of 0.1 from the slot and half of 0.5 from the deformer give 0.3.
    EXPECT_NEAR(x(), 0.3f, 1e-5);
    ModelRemoveDeformer(model, 1);
    EXPECT_NEAR(x(), 0.1f, 1e-5);
    HandleClose(model);
}

}  // namespace
