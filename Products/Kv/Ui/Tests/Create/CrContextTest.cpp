// The creation context: its fresh state and random starting appearances
// against an independent model of the seeded draws (create_model.py), the
// appearance table's memory across sexes, the assertions of the field
// setter, and the option index conversions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Random.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstColorHair.h"
#include "Products/Kv/Text/ConstColorSkin.h"
#include "Products/Kv/Text/ConstGuild.h"
#include "Products/Kv/Ui/CrContext.h"
#include "Products/Kv/Ui/Tests/Create/CreateKit.h"
#include "TestSupport/KvTest.h"

namespace {

// The comma goes before each element except the first, so an empty vector gives "[]" and no comma
// is left at the end.
std::string JsonList(const std::vector<uint32_t>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
    return out + "]";
}

// The key packs kind, race and profession into one word, so race and profession must stay below
// 256: kind 10, race 2, profession 5 gives 0xA0205. A combination the fixture does not list has no
// options and counts as 0.
uint32_t CompositeCount(uint32_t kind, uint32_t race, uint32_t profession)
{
    const auto it = CreateFakes().compositeCounts.find(kind << 16 | race << 8 | profession);
    return it != CreateFakes().compositeCounts.end() ? it->second : 0;
}

// The model's input for a seed: the option lists each combination offers.
std::string ModelInput(uint32_t seed)
{
    std::ostringstream in;
    in << "{\"seed\":" << seed << ",\"colors\":[";
    // The table carries its own end: the first index that yields null stops the loop.
    for (uint32_t i = 0; ConstGetGuildTable(i) != nullptr; ++i) in << (i ? "," : "") << *ConstGetGuildTable(i);
    in << "],\"combos\":[";
    bool first = true;
    // Covers 3 * 2 * 11 = 66 combinations, one for each appearance word the model returns. The
    // composite kinds written below depend on the sex: faces are 11 for sex 0 and 10 for sex 1,
    // styles 13 and 12.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t p = 0; p < 11; ++p) {
                uint32_t hairCount = 0, skinCount = 0;
                ConstGetHairColor(c, s, p, &hairCount);
                ConstGetSkinColor(c, s, p, &skinCount);
                std::vector<uint32_t> hairFlags, skinFlags, hairValues, styleValues, skinValues;
                // The count comes from one call and the values from a shared table, so the second
                // bound keeps the index inside that table even if the count is larger.
                for (uint32_t i = 0; i < hairCount && i < CONST_HAIR_RECORD_COUNT; ++i)
                    hairFlags.push_back(ConstGetHairColorTable(i));
                for (uint32_t i = 0; i < skinCount && i < CONST_SKIN_RECORD_COUNT; ++i)
                    skinFlags.push_back(ConstGetSkinColorTable(i));
                // Chapter 0 and profession 0 have no value tables. Their lists are written as null
                // and not as [], so the model can tell "use the index as it is" from "no options".
                const bool tables = c > 0 && p >= 1 && p <= 10;
                uint32_t faceBase = 0;
                if (tables) {
                    faceBase = ConstCharGetAppearanceValue(0, 0, p, s);
                    // Faces are numbered on through the chapters. With 5 faces in chapter 0 and 4
                    // in chapter 1, chapter 1 starts at 5 and chapter 2 at 9.
                    if (c == 2) faceBase += ConstCharGetAppearanceValue(0, 1, p, s);
                    for (uint32_t i = 0; i < ConstCharGetAppearanceValue(1, c, p, s); ++i)
                        hairValues.push_back(ConstCharJoinIndex1(i, c, p));
                    for (uint32_t i = 0; i < ConstCharGetAppearanceValue(2, c, p, s); ++i)
                        styleValues.push_back(ConstCharJoinIndex2(i, c, p, s));
                    for (uint32_t i = 0; i < ConstCharGetAppearanceValue(7, c, p, s); ++i)
                        skinValues.push_back(ConstCharJoinIndex7(i, c, p));
                }
                in << (first ? "" : ",") << "{\"c\":" << c << ",\"s\":" << s << ",\"p\":" << p
                   << ",\"faces\":" << CompositeCount(11 - s, c, p) << ",\"styles\":" << CompositeCount(13 - s, c, p)
                   << ",\"hairFlags\":" << JsonList(hairFlags) << ",\"skinFlags\":" << JsonList(skinFlags)
                   << ",\"faceBase\":" << faceBase << ",\"hairValues\":" << (tables ? JsonList(hairValues) : "null")
                   << ",\"styleValues\":" << (tables ? JsonList(styleValues) : "null")
                   << ",\"skinValues\":" << (tables ? JsonList(skinValues) : "null") << "}";
                first = false;
            }
    in << "]}";
    return in.str();
}

// Reads the script's text, runs it with the JSON as input and parses the numbers it prints.
// Reading stops at the first token that is not a number, so a failed run gives a short list, which
// the caller's size check catches.
std::vector<uint32_t> RunModel(uint32_t seed)
{
    std::ifstream script(KV_UI_CREATE_DIR "/create_model.py");
    std::stringstream text;
    text << script.rdbuf();
    std::istringstream out(KvRunPython(text.str(), ModelInput(seed)));
    std::vector<uint32_t> values;
    // Values are read as 64-bit and then cut to 32, so words with the top bit set come through
    // unchanged.
    for (uint64_t v; out >> v;) values.push_back(uint32_t(v));
    return values;
}

using CrContextTest = CreateTest;

TEST_F(CrContextTest, FreshContextMatchesTheModelOfTheSeededDraws)
{
    for (const uint32_t seed : {20261215u, 1u, 0u}) {
        SCOPED_TRACE(seed);
        // The three seeds share one fixture, so the previous round's entry has to go before the
        // exact comparison below.
        CreateFakes().decodeOptions.clear();
        // The three flags start at the opposite of what is expected afterwards, so each check
        // proves that creating the context wrote the flag.
        PrefSetFlag(13, 0);
        PrefSetFlag(15, 1);
        PrefSetFlag(16, 1);
        // Seeded directly before creation: any other draw in between would shift the sequence and
        // every value compared with the model.
        RandomSeed(seed);
        CrContext* context = CrContextCreate(pregame);
        const std::vector<uint32_t> model = RunModel(seed);
        // The layout is the sex at 0, the appearance words from 1 to 66 and the item colour at 67.
        // This has to be an ASSERT, because the code below indexes the vector without checking.
        ASSERT_EQ(model.size(), 68u);
        // 6 lies just past the valid steps 0 to 5, so a new context is in no step until
        // CrContextSetStep is called.
        EXPECT_EQ(CrContextGetStep(context), 6u);
        EXPECT_EQ(CrContextGetProfession(context), 1u);
        EXPECT_EQ(CrContextGetChapter(context), 0u);
        EXPECT_EQ(CrContextGetSex(context), model[0]);
        EXPECT_EQ(CreateFakes().decodeOptions, std::vector<uint32_t>{model[0]});
        uint32_t drawn = 0;
        for (uint32_t i = 0; i < CR_APPEARANCE_COUNT; ++i) {
            EXPECT_EQ(context->appearance[i], model[1 + i]) << "word " << i;
            // Counts the non-zero words, since a context and a model that both gave zeros
            // throughout would agree without testing the draws.
            drawn += context->appearance[i] != 0 ? 1 : 0;
        }
        // The fixture offers options for professions 1-10: most words are drawn.
        EXPECT_GE(drawn, 30u);
        // One colour is drawn and shared by all slots; a draw per slot would not match the single
        // model value.
        for (uint32_t slot = 0; slot < CR_SLOT_COUNT; ++slot)
            EXPECT_EQ(CrContextGetItemColor(context, slot), model[67]) << "slot " << slot;
        EXPECT_NE(PrefGetFlag(13), 0u);
        EXPECT_EQ(PrefGetFlag(15), 0u);
        EXPECT_EQ(PrefGetFlag(16), 0u);
        EXPECT_TRUE(Take().empty());
        CrContextDestroy(context);
    }
}

TEST_F(CrContextTest, EmptyOptionListsGiveWordZeroAndDrawNothing)
{
    // Without composite counts no combination offers a face or a style, the case in which an
    // appearance word stays 0.
    CreateFakes().compositeCounts.clear();
    RandomSeed(5);
    CrContext* context = CrContextCreate(pregame);
    for (const uint32_t word : context->appearance) EXPECT_EQ(word, 0u);
    // Only the sex and the colour were drawn.
    RandomSeed(5);
    // Repeats the two draws from the same seed, in the same order. Had any appearance word used up
    // a draw, the colour here would come from a later number in the sequence.
    const uint32_t sex = RandomGet() & 1;
    const uint32_t colour = *ConstGetGuildTable(RandomGet() % 8);
    EXPECT_EQ(CrContextGetSex(context), sex);
    EXPECT_EQ(CrContextGetItemColor(context, 8), colour);
    CrContextDestroy(context);
}

TEST_F(CrContextTest, SwitchingSexAndBackRestoresTheFirstSexsWord)
{
    CrContext* context = CrContextCreate(pregame);
    CreateNoticeCounter notices({CR_MSG_SEX_CHANGED, CR_MSG_APPEARANCE_CHANGED});
    // The sexes are 0 and 1, so subtracting from 1 gives the other whichever one was drawn.
    const uint32_t first = CrContextGetSex(context), other = 1 - first;
    const uint32_t before = CrContextGetAppearance(context);
    CrContextSetSex(context, other);
    EXPECT_EQ(CrContextGetSex(context), other);
    // Field 6 of the packed word holds the sex, so the word itself has to agree with the context's
    // value.
    EXPECT_EQ(CharDataGetField(6, CrContextGetAppearance(context)), other);
    // A change in the second sex's word stays with that sex.
    const uint32_t faceBefore = CrContextGetAppearanceField(context, 0);
    // Picks a value that differs from the present one, because setting the same value raises no
    // notice.
    CrContextSetAppearanceField(context, 0, faceBefore == 0 ? 1 : 0);
    const uint32_t changed = CrContextGetAppearance(context);
    // The notice's argument is the field that changed. The list holds just this 0, so the earlier
    // change of sex raised no appearance notice of its own.
    EXPECT_EQ(notices.Args(CR_MSG_APPEARANCE_CHANGED), std::vector<uintptr_t>{0});
    CrContextSetSex(context, first);
    EXPECT_EQ(CrContextGetAppearance(context), before);
    CrContextSetSex(context, other);
    EXPECT_EQ(CrContextGetAppearance(context), changed);
    CrContextSetSex(context, other);   // unchanged: no notice
    // Four calls set the sex, and the last repeats the current value, which leaves three notices.
    EXPECT_EQ(notices.Count(CR_MSG_SEX_CHANGED), 3u);
    // Reads the first sex's word while the other is current, so the lookup must not depend on the
    // selected sex.
    EXPECT_EQ(CrContextGetAppearanceOfSex(context, first), before);
    CrContextDestroy(context);
}

TEST_F(CrContextTest, SettingAnUnchangedFieldRaisesNothing)
{
    CrContext* context = CrContextCreate(pregame);
    CreateNoticeCounter notices({CR_MSG_APPEARANCE_CHANGED});
    const uint32_t height = CharDataGetField(5, CrContextGetAppearance(context));
    CrContextSetAppearanceField(context, 5, height);
    EXPECT_EQ(notices.Count(CR_MSG_APPEARANCE_CHANGED), 0u);
    // Adding 1 and keeping four bits gives a different value in range for any height, with 15
    // wrapping to 0.
    CrContextSetAppearanceField(context, 5, (height + 1) & 15);
    EXPECT_EQ(notices.Args(CR_MSG_APPEARANCE_CHANGED), std::vector<uintptr_t>{5});
    CrContextDestroy(context);
}

TEST_F(CrContextTest, FieldsProfessionChapterAndSexCannotBeSetDirectly)
{
    // These parts of the word have their own routes, such as CrContextSetSex for field 6. Writing
    // them here would let the word disagree with the context's own state, so the setter asserts.
    for (const uint32_t field : {3u, 4u, 6u, 8u}) {
        SCOPED_TRACE(field);
        KV_EXPECT_ASSERTS(".*CrContext\\.cpp", "CrContext: appearance field not settable", {
            CrContext* context = CrContextCreate(pregame);
            CrContextSetAppearanceField(context, field, 0);
        });
    }
}

TEST_F(CrContextTest, StepAndColourSlotRangesAreAsserted)
{
    // 6 is the first step out of range, although a fresh context holds that very value: it can be
    // the starting state but cannot be set. Likewise 9 is the first colour slot past the last
    // valid one, 8.
    KV_EXPECT_ASSERTS(".*CrContext\\.cpp", "CrContext: step out of range",
                      CrContextSetStep(CrContextCreate(pregame), 6));
    KV_EXPECT_ASSERTS(".*CrContext\\.cpp", "CrContext: colour slot out of range",
                      CrContextSetItemColor(CrContextCreate(pregame), 9, 2));
}

TEST_F(CrContextTest, OptionValuesAndIndexesRoundTripForChaptersOneAndTwo)
{
    uint32_t checked = 0;
    for (uint32_t c = 1; c <= 2; ++c)
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t p = 1; p <= 10; ++p)
                for (const uint32_t field : {0u, 1u, 2u, 7u}) {
                    const uint32_t count = ConstCharGetAppearanceValue(field, c, p, s);
                    for (uint32_t i = 0; i < count; ++i) {
                        const uint32_t value = CrAppearanceValueFromIndex(field, i, c, s, p);
                        // Faces of later chapters come after the earlier chapters' faces.
                        if (field == 0) {
                            uint32_t base = ConstCharGetAppearanceValue(0, 0, p, s);
                            if (c == 2) base += ConstCharGetAppearanceValue(0, 1, p, s);
                            EXPECT_EQ(value, base + i);
                        }
                        // An alias choice stands for an earlier one: its index is that one's.
                        const uint32_t back = CrAppearanceIndexFromValue(field, value, c, s, p);
                        EXPECT_EQ(CrAppearanceValueFromIndex(field, back, c, s, p), value)
                            << "field " << field << " chapter " << c << " sex " << s << " profession " << p;
                        EXPECT_LE(back, i);
                        ++checked;
                    }
                }
    // Empty tables would skip the inner loop and pass without checking anything; this bound rules
    // that out.
    EXPECT_GT(checked, 100u);
    // Chapter index 0 keeps option indexes as they are.
    EXPECT_EQ(CrAppearanceValueFromIndex(1, 3, 0, 1, 4), 3u);
    EXPECT_EQ(CrAppearanceIndexFromValue(1, 3, 0, 1, 4), 3u);
}

TEST_F(CrContextTest, ProfessionsOfAChapterAreAllowedOnlyThere)
{
    CrContext* context = CrContextCreate(pregame);
    CrContextSetChapter(context, 2);
    // For chapter 2, professions 1 to 8 are allowed and 9 and 10 refused, so the loop covers both
    // sides of the rule.
    for (uint32_t p = 1; p <= 10; ++p)
        EXPECT_EQ(CrContextIsProfessionAllowed(context, p), p <= 6 || p == 7 || p == 8) << p;
    CrContextDestroy(context);
}

} // namespace
