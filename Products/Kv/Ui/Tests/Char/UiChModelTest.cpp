// The front end's character model over the recording model fake and the
// composite fakes: references, appearance changes in place and rebuilds,
// fades, random phases, animation rows, the weapon stances (sequence ids
// against char_oracle.py), the parts, the set dressing and the shared lights.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Tests/ModelFake.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/ConstGuild.h"
#include "Products/Kv/Ui/Tests/Char/CharFakes.h"
#include "Products/Kv/Ui/UiCharModel.h"
#include "Products/Kv/Ui/UiChModel.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

namespace {

// Checks the character model by driving its public calls and comparing what reaches the fakes:
// composites built, sequences played, opacities, parts and link calls. The fixture starts each
// test with empty fakes and one playable idle sequence, and keeps a reference to each model it
// makes until teardown. Time moves only when a test calls the update, so fades and phases are
// repeatable at any chosen rate. Several tests end by provoking an assertion, which covers the
// preconditions of the calls they exercise.
constexpr uint32_t kIdle = 0x8985FC38;

// Packs an appearance word. Field 5 is fixed at 8, so these characters have a fake height scale of
// 1.08.
uint32_t Word(uint32_t profession, uint32_t chapter, uint32_t sex, uint32_t face = 0)
{
    return CharDataPackField(3, profession) | CharDataPackField(4, chapter) | CharDataPackField(6, sex) |
           CharDataPackField(0, face) | CharDataPackField(5, 8);
}

// Owns one reference to each model in kept. A test that releases such a model itself must also
// clear kept, or teardown would release it a second time.
class UiChModelTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        ModelFakeReset();
        CharFakesReset();
        // The idle id resolves to the single sequence index 4, which lasts 2 seconds; the random
        // phase bounds are worked out from that length.
        CharFakes().sequences[kIdle] = {4, 1};
        CharFakes().lengths[4] = 2.0f;
    }
    void TearDown() override
    {
        // Models go before the reset because destroying their composites marks records in the
        // state that the reset empties.
        for (UiChModel* m : kept) UiChModelRelease(m);
        CharFakesReset();
        UiKitTest::TearDown();
    }
    UiChModel* Make(uint32_t appearance)
    {
        UiChModel* m = UiChModelCreate();
        // A new model has no reference, so this one is needed for the release in teardown to
        // balance.
        UiChModelAddRef(m);
        kept.push_back(m);
        // Placed before the appearance is set, so the composite is created at (1, 2, 3).
        UiChModelSetPlacement(m, Vec3{1, 2, 3}, Vec3{0, -1, 0});
        UiChModelSetAppearance(m, appearance);
        return m;
    }
    static UiChModelState State(UiChModel* m)
    {
        UiChModelState s{};
        UiChModelGetState(m, &s);
        return s;
    }
    // Advances the model by dt seconds and returns how many graphic models it handed out for
    // drawing; 0 means nothing is shown.
    static uint32_t Drawn(UiChModel* m, float dt)
    {
        TArray<HGrModel> out;
        UiChModelUpdate(m, dt, &out);
        return out.Count();
    }
    std::vector<UiChModel*> kept;
};

TEST_F(UiChModelTest, ReferencesStartAtZeroAndTheLastReleaseDestroys)
{
    UiChModel* m = UiChModelCreate();
    EXPECT_EQ(State(m).refs, 0u);
    UiChModelAddRef(m);
    // Two references are taken, so the first release below must leave the composite alive and only
    // the second may destroy it.
    UiChModelAddRef(m);
    UiChModelSetAppearance(m, Word(1, 0, 0));
    ASSERT_EQ(CharFakes().composites.size(), 1u);
    UiChModelMakeLocalPlayer(m);
    // Index + 1, so 1 is the first composite.
    EXPECT_EQ(CharFakes().localComposite, 1u);
    UiChModelRelease(m);
    EXPECT_TRUE(CharFakes().composites[0].alive);
    UiChModelRelease(m);
    EXPECT_FALSE(CharFakes().composites[0].alive);
    EXPECT_EQ(CharFakes().localComposite, 0u);   // left the local player's registration
    EXPECT_EQ(ModelFakeLiveCount(), 0u);
    // A composite the model layer cannot build leaves neither composite nor model.
    UiChModel* lost = Make(Word(1, 0, 0));
    // Switched on after Make, so the model first has a working composite. The change of profession
    // from 1 to 2 then forces a rebuild, and that rebuild fails.
    CharFakes().failCreate = true;
    UiChModelSetAppearance(lost, Word(2, 0, 0));
    EXPECT_EQ(State(lost).composite, nullptr);
    EXPECT_EQ(State(lost).model, nullptr);
    EXPECT_EQ(Drawn(lost, 0.1f), 0u);
    EXPECT_EQ(ModelFakeLiveCount(), 0u);
    // This style runs the test binary again for the death test instead of carrying on from a plain
    // fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KV_EXPECT_ASSERTS(".*UiChModel\\.cpp", "UiChModel: released with no reference", UiChModelRelease(UiChModelCreate()));
}

TEST_F(UiChModelTest, AppearanceFieldsChangeInPlaceOrRebuildKeepingPlacementAndTime)
{
    const uint32_t base = Word(2, 1, 0, 3);
    struct Case {
        uint32_t field;
        uint32_t value;
        bool rebuild;
    };
    // The last three are the fields for which the fake refuses a change in place, so they must
    // lead to a second composite.
    const Case cases[] = {{0, 7, false}, {1, 5, false}, {2, 9, false}, {5, 2, false}, {7, 4, false},
                          {3, 6, true},  {4, 2, true},  {6, 1, true}};
    for (const Case& c : cases) {
        CharFakesReset();
        // The reset also dropped what SetUp registered. Only the sequence is put back, so index 4
        // has the default length of 1 second here.
        CharFakes().sequences[kIdle] = {4, 1};
        UiChModel* m = Make(base);
        Drawn(m, 0.5f);
        Drawn(m, 0.25f);
        const float time = State(m).time;
        // Packing all ones yields the field's mask; clearing those bits first keeps the old value
        // from mixing with the new one.
        const uint32_t word = (base & ~CharDataPackField(c.field, 0xFFFFFFFF)) | CharDataPackField(c.field, c.value);
        // Forgets what Make played, so that what follows comes from the appearance change alone.
        CharFakes().played.clear();
        UiChModelSetAppearance(m, word);
        const UiChModelState s = State(m);
        EXPECT_EQ(s.appearance, word) << c.field;
        ASSERT_EQ(CharFakes().composites.size(), c.rebuild ? 2u : 1u) << c.field;
        // The old record stays in the vector after a rebuild, and its alive flag shows that the
        // old composite was released.
        EXPECT_EQ(CharFakes().composites[0].alive, !c.rebuild) << c.field;
        if (!c.rebuild) {
            EXPECT_TRUE(CharFakes().played.empty()) << c.field;
            continue;
        }
        const CharFakeComposite& built = CharFakes().composites[1];
        EXPECT_EQ(built.appearance, word);
        EXPECT_EQ(built.flags, 3u);
        // Checks three coordinates at once: 1 * 100 + 2 * 10 + 3 = 123.
        EXPECT_EQ(built.position[0] * 100 + built.position[1] * 10 + built.position[2], 123.0f);
        EXPECT_EQ(s.forward.y, -1.0f);
        EXPECT_FLOAT_EQ(s.time, time) << c.field;
        // Row 1 afresh (flags 2), then the new model advanced to the time.
        ASSERT_EQ(CharFakes().played.size(), 1u);
        EXPECT_EQ(CharFakes().played[0], (std::pair<uint32_t, uint32_t>(4, 2)));
        const ModelFakeRecord& model = ModelFakeRec(built.model);
        ASSERT_FALSE(model.updates.empty());
        // The first update of the new model carries the whole elapsed time in one step, so the
        // animation continues where the old one was.
        EXPECT_FLOAT_EQ(model.updates[0], time);
        for (UiChModel* k : kept) UiChModelRelease(k);
        kept.clear();
    }
}

TEST_F(UiChModelTest, FadesTakeAQuarterSecondAtAnyRateAndInvisibleModelsHandOutNothing)
{
    // Two rates show that the fade depends on elapsed time and not on the number of updates.
    for (const float hz : {30.0f, 144.0f}) {
        UiChModel* m = Make(Word(1, 0, 0));
        // The last argument 1 applies the opacity at once; the 0 further down lets it fade over
        // the following updates.
        UiChModelSetOpacity(m, 0, 1);
        // The id is copied because the next pass adds a composite, which may move the records.
        const uint32_t model = CharFakes().composites.back().model;
        const size_t updates = ModelFakeRec(model).updates.size();
        EXPECT_EQ(Drawn(m, 1 / hz), 0u);   // stays invisible: nothing handed out
        // An invisible model is not advanced either, so the update count stays the same.
        EXPECT_EQ(ModelFakeRec(model).updates.size(), updates);
        UiChModelSetOpacity(m, 1, 0);
        // A quarter second takes 7.5 updates at 30 Hz, rounded up to 8, and exactly 36 at 144 Hz.
        // The small subtraction keeps a rounding error from turning 36 into 37.
        const uint32_t steps = uint32_t(std::ceil(0.25f * hz - 1e-3f));
        // Runs one update short of the full fade, 7 or 35, so opacity must still be below 1; the
        // update after the loop completes it.
        for (uint32_t i = 1; i < steps; ++i) {
            EXPECT_GT(Drawn(m, 1 / hz), 0u);
            EXPECT_LT(State(m).opacity, 1.0f) << hz << " step " << i;
        }
        Drawn(m, 1 / hz);
        EXPECT_EQ(State(m).opacity, 1.0f) << hz;
        EXPECT_EQ(CharFakes().opacities.back(), 255u);
        EXPECT_EQ(State(m).drawCount, 1u);
    }
}

TEST_F(UiChModelTest, RandomPhaseLiesInTheFirstHalfAndRowsFallBackToTheIdleRow)
{
    UiChModel* m = Make(Word(1, 0, 0));
    const uint32_t model = CharFakes().composites.back().model;
    // Starting values outside the possible range, so the first sample replaces both.
    float low = 1e9f, high = -1;
    for (uint32_t i = 0; i < 200; ++i) {
        UiChModelRequestRandomPhase(m);
        Drawn(m, 0.01f);
        const float t = State(m).time;
        // The model instance receives the new phase itself as its time step, not the 0.01 passed
        // to the update.
        EXPECT_FLOAT_EQ(ModelFakeRec(model).updates.back(), t);
        low = std::fmin(low, t);
        high = std::fmax(high, t);
    }
    EXPECT_GE(low, 0.0f);
    // The sequence lasts 2 seconds, so the highest phase is 0.49 * 2 = 0.98; the small addition
    // allows for float rounding.
    EXPECT_LE(high, 0.49f * 2.0f + 1e-5f);
    // Fails if the phase were the same in all 200 requests.
    EXPECT_GT(high, low);
    // An empty row plays row 1's first id; a row picks among its ids and the
    // id's sequences.
    UiChModelSetRow(m, 3, 0, nullptr);
    UiChModelPlayRow(m, 3, 0);
    EXPECT_EQ(CharFakes().played.back().first, 4u);
    const uint32_t ids[2] = {0x111, 0x222};
    // First index and count: this id covers 10 to 12, and the next one covers 20 and 21.
    CharFakes().sequences[0x111] = {10, 3};
    CharFakes().sequences[0x222] = {20, 2};
    UiChModelSetRow(m, 6, 2, ids);
    for (uint32_t i = 0; i < 40; ++i) {
        UiChModelPlayRow(m, 6, 2);
        const uint32_t index = CharFakes().played.back().first;
        EXPECT_TRUE((index >= 10 && index < 13) || (index >= 20 && index < 22)) << index;
        // Playing a row starts the animation again from time 0.
        EXPECT_EQ(State(m).time, 0.0f);
    }
    KV_EXPECT_ASSERTS(".*UiChModel\\.cpp", "UiChModel: animation row above 6", UiChModelSetRow(m, 7, 0, nullptr));
}

TEST_F(UiChModelTest, StanceSequencesAndClassesFollowTheTables)
{
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/Products/Kv/Ui/Tests/Char/char_oracle.py");
    std::ostringstream script;
    script << in.rdbuf();
    std::string input;
    // One request per letter; the script must answer with one line each, in the same order, for
    // the loop below to pair them up.
    for (char c = 'a'; c <= 'z'; ++c) input += std::string("stance ") + c + "\n";
    std::istringstream python(KvRunPython(script.str(), input));
    for (char c = 'a'; c <= 'z'; ++c) {
        std::string line;
        // Stops the test at the first missing line, since the remaining letters would have nothing
        // to compare with.
        ASSERT_TRUE(std::getline(python, line)) << "python3 did not run";
        EXPECT_EQ(std::to_string(UiCharModelStanceSequence(c)), line) << c;
    }
    struct Row {
        uint32_t type;
        uint32_t stanceClass;
    };
    // Pairs of item type and expected class. Types such as 3 and 99 check that the answer is class
    // 0 when a type has no stance class of its own.
    const Row rows[] = {{1, 2}, {2, 2}, {12, 2}, {27, 2}, {5, 4}, {6, 6}, {15, 3}, {22, 7}, {24, 1},
                        {26, 8}, {28, 5}, {32, 9}, {35, 10}, {36, 11}, {46, 0}, {0, 0}, {3, 0}, {99, 0}};
    for (const Row& r : rows) EXPECT_EQ(UiCharModelStanceClass(r.type), r.stanceClass) << r.type;
    EXPECT_STREQ(UiCharModelStanceLetters(0), "usthbcr");
    EXPECT_STREQ(UiCharModelStanceLetters(11), "atrswch");

    // The first letter of the class the model has: no item is class 0
    // ("usthbcr": h before c), type 36 is class 11 ("atrswch": s before c).
    // The idle row's default id is the unarmed stance ('u').
    EXPECT_EQ(UiCharModelStanceSequence('u'), kIdle);
    // Removes the idle sequence as well, so 'u' finds nothing and the search has to go on to later
    // letters.
    CharFakes().sequences.clear();
    CharFakes().sequences[UiCharModelStanceSequence('h')] = {30, 1};
    CharFakes().sequences[UiCharModelStanceSequence('c')] = {31, 1};
    CharFakes().sequences[UiCharModelStanceSequence('s')] = {32, 2};
    CharFakes().itemModels[500] = {36, 0};
    HModel any = ModelCreate(u"x", std::array<float, 3>{}.data(), 0, nullptr);
    UiCharModelPlayStance(any, 0, 0);
    // In "usthbcr" the s comes before h and c, so its first index 32 is played.
    EXPECT_EQ(CharFakes().played.back(), (std::pair<uint32_t, uint32_t>(32, 16)));   // u none, s first
    CharFakes().sequences.erase(UiCharModelStanceSequence('s'));
    UiCharModelPlayStance(any, 0, 1);
    // With s gone, the next letter present is h. The last argument 1 adds flag 2 to the 16 seen
    // above, giving 18.
    EXPECT_EQ(CharFakes().played.back(), (std::pair<uint32_t, uint32_t>(30, 18)));   // h
    UiCharModelPlayStance(any, 500, 0);
    // In "atrswch" c comes before h, so the same sequences now give 31 instead of 30.
    EXPECT_EQ(CharFakes().played.back().first, 31u);                                 // class 11: c
    CharFakes().sequences.clear();
    UiCharModelPlayStance(any, 500, 0);
    EXPECT_EQ(CharFakes().played.back().first, 0u);                                  // none: sequence 0
    // This model belongs to the test and not to a character model, so teardown would not close it.
    HandleClose(any);
}

TEST_F(UiChModelTest, PartsHandsAndHiddenSlots)
{
    UiChModel* m = Make(Word(1, 0, 0));
    CharFakes().itemModels[700] = {2, 0x200000};   // two-handed, class 2
    CharFakes().itemModels[701] = {24, 0};         // class 1
    CharFakes().itemModels[702] = {5, 0};          // class 4
    CharFakes().sequences[UiCharModelStanceSequence('w')] = {40, 1};   // class 2's first
    CharFakes().sequences[UiCharModelStanceSequence('b')] = {41, 1};   // class 4's first
    CharFakes().sequences[UiCharModelStanceSequence('s')] = {42, 1};
    // Refers into the fake's vector, so it holds only while no further composite is created; part
    // changes happen in place.
    const CharFakeComposite& c = CharFakes().composites.back();
    using Parts = std::vector<std::vector<uint32_t>>;

    UiChModelSetPartValue(m, 701, 1);   // off hand
    UiChModelSetPartValue(m, 700, 0);   // a two-handed main hand empties the off hand
    // Setting one hand sends both, off hand first: slot 1 is emptied, then slot 0 receives 700.
    EXPECT_EQ(Parts(c.parts.end() - 2, c.parts.end()), (Parts{{1, 0, 0}, {0, 700, 0}}));
    EXPECT_EQ(CharFakes().played.back(), (std::pair<uint32_t, uint32_t>(40, 16)));
    UiChModelSetPartValue(m, 702, 0);   // one-handed: both hands; slot 0 follows the main hand
    // The off hand's 701 was only withheld, not forgotten, so it returns once the main hand item
    // is one-handed.
    EXPECT_EQ(Parts(c.parts.end() - 2, c.parts.end()), (Parts{{1, 701, 0}, {0, 702, 0}}));
    EXPECT_EQ(CharFakes().played.back().first, 41u);
    UiChModelSetPartValue(m, 701, 1);   // slot 1 with a main hand: the main hand's stance
    // Item 701 alone is class 1, but the main hand's 702 decides, so the class 4 sequence 41 is
    // played again.
    EXPECT_EQ(CharFakes().played.back().first, 41u);
    UiChModelSetPartValue(m, 999, 3);   // an item the client does not know: nothing
    // The composite receives item 0, while the model still remembers the requested 999.
    EXPECT_EQ(c.parts.back(), (std::vector<uint32_t>{3, 0, 0}));
    EXPECT_EQ(State(m).partValues[3], 999u);

    // Slots 4, 7 and 8 hold the same item with different colours, so a mix-up between slots shows
    // in the colour.
    const uint32_t values[9] = {0, 0, 0, 0, 702, 0, 0, 702, 702}, colours[9] = {0, 0, 0, 0, 5, 0, 0, 6, 7};
    // Each hide flag empties its own slot only (a null composite is the
    // local player's, here the model's).
    struct Hide {
        uint32_t flags, slot, item;
    };
    // The vector's size equals the last index + 1, which is the form localComposite uses.
    CharFakes().localComposite = uint32_t(CharFakes().composites.size());
    // The first three pair each flag with its own slot; the last two use another slot's flag, so
    // the item must stay visible.
    for (const Hide h : {Hide{0x1, 4, 0}, Hide{0x4, 7, 0}, Hide{0x8, 8, 0}, Hide{0x4, 4, 702}, Hide{0x1, 8, 702}}) {
        UiCharModelApplyPart(nullptr, nullptr, values, colours, h.slot, h.flags);
        // A hidden slot loses its colour too: slot 4 gives {4, 0, 0} when hidden and {4, 702, 5}
        // when shown.
        const std::vector<uint32_t> want = {h.slot, h.item, h.item != 0 ? colours[h.slot] : 0};
        EXPECT_EQ(CharFakes().composites.back().parts.back(), want) << h.flags << " " << h.slot;
    }
}

TEST_F(UiChModelTest, DressingLinkingAndHeightRange)
{
    UiChModel* m = Make(Word(3, 0, 0));
    // The key is set * 1000 + slot, so set 2 has items in slots 0 and 2 only; the other slots are
    // expected to add nothing.
    CharFakes().setItems[2000] = 300;
    CharFakes().setItems[2002] = 302;
    const uint32_t colour = *ConstGetGuildTable(2);
    UiChModelDressInSet(m, 2, colour);
    const CharFakeComposite& c = CharFakes().composites.back();
    EXPECT_EQ(c.cleared, 1u);
    // The third value is the slot + 40 reported by the item set fake.
    EXPECT_EQ(c.items, (std::vector<std::vector<uint32_t>>{{300, colour, 40}, {302, colour, 42}}));
    UiChModelDressInSet(m, 2, 12345);   // not in the table: one of the table
    bool inTable = false;
    // The table ends at a null entry. The colour sent last must match one of its entries,
    // whichever was chosen.
    for (uint32_t i = 0; const uint32_t* e = ConstGetGuildTable(i); ++i) inTable = inTable || *e == c.items.back()[1];
    EXPECT_TRUE(inTable);

    UiChModelLinkModel(m, 4242);
    const UiChModelState linked = State(m);
    ASSERT_NE(linked.linkedModel, nullptr);
    // Noted now because the state cannot be read once the model is destroyed, and the unlink check
    // at the end needs it.
    const uint32_t child = ModelFakeIdOf(static_cast<HModel>(linked.linkedModel));
    // The link uses the child's own attach key, which contains its id.
    EXPECT_EQ(CharFakes().calls.back(), "ModelLinkModels " + std::to_string(0x1000 + child) + " " + std::to_string(child));
    KV_EXPECT_ASSERTS(".*UiChModel\\.cpp", "UiChModel: a second linked model", UiChModelLinkModel(m, 4243));

    // The height range: no draw list yet gives zeros; then the extent scaled
    // by the body sizes -8 and 7.
    float range[2] = {9, 9}, height = 9;
    // The 9s set beforehand make sure that the zeros were really written.
    UiChModelGetHeightRange(m, range, &height);
    EXPECT_EQ(range[0] + range[1] + height, 0.0f);
    Drawn(m, 0.1f);
    CharFakes().scale = 2;
    UiChModelGetHeightRange(m, range, &height);
    // The fake's z range runs from 0 to 2, so the height is 2.
    EXPECT_FLOAT_EQ(height, 2.0f);
    // The extent is divided by the model's scale of 2 and multiplied by the body size's scale: 1.0
    // for raw 0 here, and 1.15 for raw 15 below.
    EXPECT_FLOAT_EQ(range[0], 2.0f / 2 * CharFakeScale(0));
    EXPECT_FLOAT_EQ(range[1], 2.0f / 2 * CharFakeScale(CharDataPackField(5, 15)));
    // Finding the range must leave the word as it was, with its own body size.
    EXPECT_EQ(CharFakes().composites.back().appearance, Word(3, 0, 0));   // restored

    UiChModelRelease(m);
    // The release above destroyed the model, so teardown must not see it.
    kept.clear();
    EXPECT_EQ(CharFakes().calls.back(), "ModelUnlinkModels " + std::to_string(0x1000 + child));
    EXPECT_EQ(ModelFakeLiveCount(), 0u);
}

TEST_F(UiChModelTest, SharedLightsLiveWhileHeldAndHalveWithTheTextureSetting)
{
    for (const int32_t setting : {0, 1}) {
        CharFakes().textureSetting = setting;
        const float f = setting == 0 ? 1.0f : 0.5f;
        // Light records are numbered on across passes, so this pass's two lights are before + 1
        // and before + 2.
        const uint32_t before = GrLightFakeCount('l');
        UiCharModelAcquireLights();
        UiCharModelAcquireLights();
        // Two acquisitions less one release leave one holder, so the lights must survive, and the
        // second acquisition must not have added more.
        UiCharModelReleaseLights();
        ASSERT_NE(UiCharModelLightZone(), nullptr);
        EXPECT_EQ(GrLightFakeLiveCount('l'), 2u);
        EXPECT_EQ(GrLightFakeLiveCount('z'), 1u);
        const GrLightFakeRecord& a = GrLightFakeRec(before + 1);
        const GrLightFakeRecord& b = GrLightFakeRec(before + 2);
        EXPECT_EQ(a.colour, 0xFF86A4D1u);
        // With setting 1 the factor is 0.5, so 0.347 becomes 0.1735.
        EXPECT_FLOAT_EQ(a.intensity, 0.347f * f);
        EXPECT_EQ(a.altColour, 0xFF706262u);
        EXPECT_FLOAT_EQ(a.altIntensity, f);
        EXPECT_FLOAT_EQ(b.intensity, 0.323232f * f);
        EXPECT_FLOAT_EQ(b.direction[1], -1.0f);
        UiChModel* m = Make(Word(1, 0, 0));
        TArray<HGrModel> out;
        UiChModelUpdate(m, 0.1f, &out);
        // Applied while one reference is still held, since the release that follows removes the
        // lights and the zone.
        UiCharModelApplyLights(out.Count(), out.Data());
        UiCharModelReleaseLights();
        EXPECT_EQ(UiCharModelLightZone(), nullptr);
        EXPECT_EQ(GrLightFakeLiveCount('l'), 0u);
        EXPECT_EQ(GrLightFakeLiveCount('z'), 0u);
    }
    // Each pass gave back both references, so one more release has none to drop.
    KV_EXPECT_ASSERTS(".*UiCharModel\\.cpp", "UiCharModel: lights released with no reference",
                      UiCharModelReleaseLights());
}

} // namespace
