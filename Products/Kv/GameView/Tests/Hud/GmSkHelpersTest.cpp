// The skill helpers: labels, descriptions (checked in the independent
// encoder's readable form), quarters, ranks from the real character client,
// the map rule on the real mission client, and slot use.
#include "Products/Kv/GameView/GmSkHelpers.h"

#include <gtest/gtest.h>

#include <functional>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstTitle.h"

// Checks the GmSk functions by exact string ids, dumped text, ranks and recorded slot uses. Cases
// either build a skill record by copying a table row or search the skill and mission tables for
// the first row with the needed property, so they depend on table contents rather than fixed ids.
// The fixtures put the player, map, preferences and selections into the HUD kit's fake, then call
// the helper and read the result, the log or the fake's recorded calls. State set in a test
// carries over to its later steps, so the order of statements within a test matters. The handler
// declared here is called directly to change the map client's state.
uint32_t MsCliMsg379(const void* record, void*);

namespace {

constexpr uint32_t kPlayer = 3;
constexpr uint32_t kAgent = 40;

// A record of the table's shape with the fields a case sets.
ConstSkillRecord Skill(uint32_t type, uint32_t flags = 0)
{
    // Works on a copy, so the table stays as it is. Fields not set below, such as iconValue,
    // value9, chapter and the scales, keep the values of skill 1, and a case that depends on one
    // of them has to set it.
    ConstSkillRecord s = *ConstGetSkill(1);
    // The id is what the log texts print as "skill 77".
    s.id = 77;
    s.type = type;
    // As the label cases use the bits, 0x4 is elite, 0x2 variant A and 0x8 variant B, so 0x6 is an
    // elite skill of variant A.
    s.flags = flags;
    s.title = CONST_TITLE_NONE;
    s.profession = 1;
    return s;
}

// The first map of the mission table that satisfies the test.
uint32_t FindMap(const std::function<bool(const ConstMissionRecord&)>& test)
{
    // Map 0 is a valid candidate. Sealed deck maps and maps of set B are passed over, so a caller
    // that wants one has to name its number itself.
    for (uint32_t map = 0; map < CONST_MISSION_COUNT; ++map)
        if (!ConstIsSealedDeckMap(map) && !ConstIsMapInSetB(map) && test(*ConstGetMission(map)))
            return map;
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with
    // CONST_MISSION_NONE.
    ADD_FAILURE() << "the mission table holds no such map";
    return CONST_MISSION_NONE;
}

// The first skill of the table that satisfies the test.
uint32_t FindSkill(const std::function<bool(const ConstSkillRecord&)>& test)
{
    // Starts at 1 because 0 is the value returned when nothing matches.
    for (uint32_t skill = 1; skill < CONST_SKILL_COUNT; ++skill)
        if (test(*ConstGetSkill(skill)))
            return skill;
    ADD_FAILURE() << "the skill table holds no such skill";
    return 0;
}

// Base of the other fixtures here. It adds a switch for the concise preference and a dump of a
// single text to the kit's own set-up.
class GmSkHelpersTest : public HudKitTest {
protected:
    // Preference flag 50 selects concise labels and the concise description body.
    void Concise(bool on) { HudFake().prefFlags[50] = on ? 1 : 0; }
    std::string Dump(EncodedText text) { return HudTextDump({HudWords(text)}).at(0); }
};

// Labels -------------------------------------------------------------------------------

TEST_F(GmSkHelpersTest, TypeLabelsFollowTheTablesAndTheConcisePreference)
{
    // The field plain goes in as the second argument. When it is not 0, the label loses elite and
    // variant: type 4 with 0x6 gives 948 even with concise on.
    struct Case {
        const char* name;
        ConstSkillRecord skill;
        bool concise;
        uint32_t plain;
        uint32_t expected;
    };
    // Type 14 takes its label from two more fields: the combo state in iconValue and the
    // compatibility flags in value9. Both are set in each case, so nothing is inherited from skill
    // 1.
    auto attack = [](uint32_t combo, uint32_t compat, uint32_t flags = 0) {
        ConstSkillRecord s = Skill(14, flags);
        s.iconValue = uint8_t(combo);
        s.value9 = compat;
        return s;
    };
    // Type 22 looks at the title first. Title 40 gives 73526 or, for an elite skill, 73527,
    // whether the profession is 2 or 8; with title 48, which is CONST_TITLE_NONE, the profession
    // picks the label.
    auto global = [](uint32_t profession, uint32_t title, uint32_t flags = 0) {
        ConstSkillRecord s = Skill(22, flags);
        s.profession = uint8_t(profession);
        s.title = uint8_t(title);
        return s;
    };
    // Variants show only with concise on: type 4 with 0x2 is 948 with it off and 64891 with it on.
    // Elite counts in both modes, 949 and 64889. For attacks with flags 185 the combo state makes
    // no difference: 919, or 920 when elite.
    const Case cases[] = {
        {"type 4 variant A, concise off", Skill(4, 0x2), false, 0, 948},
        {"type 4 elite variant A, concise off", Skill(4, 0x6), false, 0, 949},
        {"type 4 variant A, concise on", Skill(4, 0x2), true, 0, 64891},
        {"type 4 elite variant A, concise on", Skill(4, 0x6), true, 0, 64889},
        {"type 4 variant B elite, concise on", Skill(4, 0xC), true, 0, 71977},
        {"plain drops elite and variants", Skill(4, 0x6), true, 1, 948},
        {"type 7 variant B", Skill(7, 0x8), true, 0, 82819},
        {"type 10 elite variant A", Skill(10, 0x6), true, 0, 64894},
        {"type 6 with 0x800000", Skill(6, 0x800000), false, 0, 92313},
        {"type 6 elite with 0x800000", Skill(6, 0x800004), false, 0, 92312},
        {"type 6 ignores variant A", Skill(6, 0x6), true, 0, 951},
        {"type 1", Skill(1), false, 0, 34036},
        {"type 28 elite", Skill(28, 0x4), false, 0, 18451},
        {"type 17 has none", Skill(17, 0x4), false, 0, 1},
        {"type 18 has none", Skill(18), false, 0, 1},
        {"type 29 off class 5", Skill(29), false, 0, 51773},
        {"attack 0/255", attack(0, 255), false, 0, 911},
        {"attack 0/1 elite", attack(0, 1, 0x4), false, 0, 914},
        {"attack 0/2 variant B", attack(0, 2, 0x8), true, 0, 64883},
        {"attack 0/2 elite variant B", attack(0, 2, 0xC), true, 0, 71973},
        {"attack 0/2 variant B, concise off", attack(0, 2, 0x8), false, 0, 915},
        {"attack 0/16", attack(0, 16), false, 0, 917},
        {"attack 0/185 elite", attack(0, 185, 0x4), false, 0, 920},
        {"attack 0/128", attack(0, 128), false, 0, 921},
        {"attack 0/32 elite", attack(0, 32, 0x4), false, 0, 36631},
        {"attack 0/64 variant A", attack(0, 64, 0x2), true, 0, 71975},
        {"attack 0/64 elite variant A", attack(0, 64, 0x6), true, 0, 71974},
        {"attack 0/70", attack(0, 70), false, 0, 40705},
        {"attack 3/8", attack(3, 8), false, 0, 925},
        {"attack 1/8 elite", attack(1, 8, 0x4), false, 0, 928},
        {"attack 2/8", attack(2, 8), false, 0, 929},
        {"attack 1/185", attack(1, 185), false, 0, 919},
        {"attack 2/185 elite", attack(2, 185, 0x4), false, 0, 920},
        {"attack 3/185", attack(3, 185), false, 0, 919},
        {"global title 40", global(2, 40), false, 0, 73526},
        {"global title 40 elite", global(8, 40, 0x4), false, 0, 73527},
        {"global profession 2", global(2, 48), false, 0, 932},
        {"global profession 2 elite", global(2, 48, 0x4), false, 0, 933},
        {"global profession 8", global(8, 48), false, 0, 934},
        {"global profession 8 elite", global(8, 48, 0x4), false, 0, 935},
    };
    for (const Case& c : cases) {
        // Set for each row, since the preference would otherwise carry over from the row before.
        Concise(c.concise);
        EXPECT_EQ(GmSkTypeTextIdOf(&c.skill, c.plain), c.expected) << c.name;
    }
    // The logs have gathered over all rows, so one pass at the end shows that none of these labels
    // was reached through a logged fallback.
    for (const std::string& line : HudLogs())
        EXPECT_EQ(line.find("GmSkHelpers"), std::string::npos) << line;
    EXPECT_FALSE(HudLogged("There is no string"));
}

TEST_F(GmSkHelpersTest, MissingLabelsLogTheirTextAndGiveStringThree)
{
    struct Case {
        ConstSkillRecord skill;
        const char* logged;
    };
    // The combo state stays as skill 1 has it, and the expected text names none. The record below
    // sets state 2 and gets the longer text.
    ConstSkillRecord attack0 = Skill(14);
    attack0.value9 = 4;
    ConstSkillRecord attack2 = Skill(14);
    attack2.iconValue = 2;
    attack2.value9 = 1;
    // The title stays CONST_TITLE_NONE, which the expected text prints as 48. Profession 5 has no
    // label of its own, unlike 2 and 8.
    ConstSkillRecord global = Skill(22);
    global.profession = 5;
    const Case cases[] = {
        {Skill(0), "There is no string to describe skill 77's type."},
        {Skill(30), "There is no string to describe skill 77's type."},
        {attack0, "There is no string to describe an attack skill with attackCompat flags of 0x0004. (skill 77)"},
        {attack2,
         "There is no string to describe an attack skill that provides combo state 2 and has attackCompat flags of "
         "0x0001. (skill 77)"},
        {global,
         "There is no string to describe a global skill that is associated with profession 5 and title 48. (skill 77)"},
    };
    for (const Case& c : cases) {
        // Cleared for each row so that the size check below proves exactly one line per missing
        // label.
        HudLogs().clear();
        EXPECT_EQ(GmSkTypeTextIdOf(&c.skill, 0), 3u) << c.logged;
        ASSERT_EQ(HudLogs().size(), 1u) << c.logged;
        // The kit puts "2 " in front of the text, so the whole line is compared, not just a part
        // of it.
        EXPECT_EQ(HudLogs()[0], std::string("2 ") + c.logged);
    }
}

TEST_F(GmSkHelpersTest, TypeTwentyNineHasNoLabelOnAClassFiveMap)
{
    // value0 is the map class the label rule reads; 5 is the class where type 29 goes without a
    // label.
    const uint32_t map = FindMap([](const ConstMissionRecord& m) { return m.value0 == 5; });
    const ConstSkillRecord skill = Skill(29);
    HudEnterMap(map);
    EXPECT_EQ(GmSkTypeTextIdOf(&skill, 0), 1u);
    // The same record gets its label back after a map change, so the map is looked up at each call
    // and not remembered.
    HudEnterMap(FindMap([](const ConstMissionRecord& m) { return m.value0 != 5; }));
    EXPECT_EQ(GmSkTypeTextIdOf(&skill, 0), 51773u);
}

TEST_F(GmSkHelpersTest, ABitARowHasNoLabelForIsLoggedAndDropped)
{
    // The skill table holds elite skills of types without an elite label;
    // they show the plain label.
    struct Case {
        ConstSkillRecord skill;
        uint32_t expected;
        const char* logged;
    };
    // Only the bit without a label is dropped. Type 3 with 0xC loses variant B but stays elite,
    // 957 instead of 956. With both variants set, A wins: type 4 with 0xA gives 64891, the same as
    // 0x2.
    const Case cases[] = {
        {Skill(1, 0x4), 34036, "no elite label for skill 77"},
        {Skill(3, 0x8), 956, "no variant-B label for skill 77"},
        {Skill(3, 0xC), 957, "no variant-B label for skill 77"},
        {Skill(4, 0xA), 64891, "carries both label variants"},
    };
    // With concise off, type 4 would show 948 whatever its variant bits, so the row with both
    // variants needs the preference on.
    Concise(true);
    for (const Case& c : cases) {
        HudLogs().clear();
        EXPECT_EQ(GmSkTypeTextIdOf(&c.skill, 0), c.expected) << c.logged;
        EXPECT_TRUE(HudLogged(c.logged)) << c.logged;
    }
    // Every skill of the table gets a label or string 3 without an assertion.
    for (uint32_t skill = 0; skill < CONST_SKILL_COUNT; ++skill)
        EXPECT_NE(GmSkGetTypeTextId(skill, 0), 0u) << skill;
}

// Descriptions ---------------------------------------------------------------------------

TEST_F(GmSkHelpersTest, DescriptionsScaleColourAndFrameTheirNumbers)
{
    // Type 17 has no label, so its description is framed by string 877 with body and source only.
    // A type with a label uses 876, which puts the label first.
    ConstSkillRecord s = Skill(17);
    s.attribute = 3;
    // Three pairs for three cases: equal ends give a fixed number, 5 to 20 grows by exactly 1 per
    // rank over 15 ranks, and 5 to 6 shows the rounding.
    s.scale1[0] = s.scale1[1] = 10;
    s.scale2[0] = 5;
    s.scale2[1] = 20;
    s.scale3[0] = 5;
    s.scale3[1] = 6;
    // Two different ids, so the dump shows which body was taken: desc when the last argument is 0,
    // desc2 when it is 1.
    s.desc = 5001;
    s.desc2 = 5002;
    const std::string attribute = "text10=id(" + std::to_string(ConstGetAttributeName(3)) + ")";
    // Colour tags are literal text pieces around the number. Only numbers that change with rank
    // get them, so the fixed 10 is expected without.
    auto green = [](const std::string& number) {
        return "id(8, str7=\"<c=#8fff8f>\") + " + number + " + id(8, str7=\"</c>\")";
    };
    // The three scales fill text10, text11 and text12 in that order.
    auto body = [](uint32_t id, const std::string& a, const std::string& b, const std::string& c) {
        return "id(" + std::to_string(id) + ", text10=" + a + ", text11=" + b + ", text12=" + c + ")";
    };
    // The two lists run in parallel, and each text pushed needs its expected string pushed in the
    // same order. They are dumped and compared together at the end.
    std::vector<std::vector<uint16_t>> texts;
    std::vector<std::string> expected;
    // The attribute range form: 0 to 12.
    texts.push_back(HudWords(GmSkBuildDescriptionOf(&s, 0, 12, 0)));
    expected.push_back("id(877, text10=" +
                       body(5001, "id(4, num1=10)", green("id(859, num1=5, num2=17)"), green("id(859, num1=5, num2=6)")) +
                       ", text11=id(878, " + attribute + "))");
    // Ranks r: 10 stays uncoloured, 5 + r in green; equal ends print one number.
    for (uint32_t r : {0u, 1u, 7u, 15u}) {
        texts.push_back(HudWords(GmSkBuildDescriptionOf(&s, r, r, 1)));
        // Taken from the scaling function itself, so this checks that the number is passed
        // through. The rounding is pinned by the literal values in the range and rank 2 cases.
        const int32_t third = ConstScaleByRank(r, 5, 6);
        expected.push_back("id(877, text10=" +
                           body(5002, "id(4, num1=10)", green("id(4, num1=" + std::to_string(5 + r) + ")"),
                                green("id(4, num1=" + std::to_string(third) + ")")) +
                           ", text11=id(878, " + attribute + "))");
    }
    // A title skill runs to 20 and names its title; a label makes it 876.
    ConstSkillRecord titled = s;
    titled.type = 4;
    // Attribute 3 is still set on this copy, yet the source line names the title: a title takes
    // precedence over the attribute.
    titled.title = 7;
    texts.push_back(HudWords(GmSkBuildDescriptionOf(&titled, 0, 15, 0)));
    expected.push_back("id(876, text10=id(948), text11=" +
                       body(5001, "id(4, num1=10)", green("id(859, num1=5, num2=20)"), green("id(859, num1=5, num2=6)")) +
                       ", text12=id(70166, text10=id(" + std::to_string(ConstGetTitle(7)->name) + ")))");
    // No attribute, or type 8: no source line.
    ConstSkillRecord bare = s;
    bare.attribute = CONST_ATTRIBUTE_NONE;
    ConstSkillRecord type8 = s;
    // Attribute 3 is kept here too, so it is the type alone that removes the source line. Type 8
    // has label 940 and therefore the 876 frame.
    type8.type = 8;
    texts.push_back(HudWords(GmSkBuildDescriptionOf(&bare, 2, 2, 0)));
    texts.push_back(HudWords(GmSkBuildDescriptionOf(&type8, 2, 2, 0)));
    // At rank 2 the second scale is 5 + 2 = 7 and the third is 5 + 2 / 15, which rounds to 5.
    const std::string atTwo = body(5001, "id(4, num1=10)", green("id(4, num1=7)"), green("id(4, num1=5)"));
    expected.push_back("id(877, text10=" + atTwo + ", text11=id(1))");
    expected.push_back("id(876, text10=id(940), text11=" + atTwo + ", text12=id(1))");
    EXPECT_EQ(HudTextDump(texts), expected);
}

TEST_F(GmSkHelpersTest, TheRangeFormEndsAtTwelveOrFifteenAndFollowsThePreference)
{
    // The first scale must have two different ends. Equal ends print one number whatever the rank,
    // and would not tell a range to 12 from one to 15.
    const uint32_t attributeSkill = FindSkill([](const ConstSkillRecord& s) {
        return s.title == CONST_TITLE_NONE && s.attribute < CONST_ATTRIBUTE_NONE && s.scale1[0] != s.scale1[1];
    });
    const uint32_t titleSkill = FindSkill([](const ConstSkillRecord& s) { return s.title != CONST_TITLE_NONE; });
    // Each range text stands next to the explicit call it should equal: an attribute skill runs
    // from 0 to 12, a title skill from 0 to 15. The second argument of GmSkDescribeRange picks the
    // body.
    const std::vector<std::vector<uint16_t>> texts = {
        HudWords(GmSkDescribeRange(attributeSkill, 0)), HudWords(GmSkBuildDescription(attributeSkill, 0, 12, 0)),
        HudWords(GmSkDescribeRange(titleSkill, 1)), HudWords(GmSkBuildDescription(titleSkill, 0, 15, 1)),
    };
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(texts[2], texts[3]);
    Concise(true);
    // GmSkDescribe takes no body argument and reads the preference instead. With concise on it
    // must equal the range text built with 1, and with it off, below, the one built with 0.
    EXPECT_EQ(HudWords(GmSkDescribe(titleSkill)), texts[3]);
    EXPECT_EQ(HudWords(GmSkDescribeAtRank(attributeSkill, 4)),
              HudWords(GmSkBuildDescription(attributeSkill, 4, 4, 1)));
    Concise(false);
    EXPECT_EQ(HudWords(GmSkDescribe(attributeSkill)), texts[0]);
    // The concise body is the record's second description.
    const std::vector<std::string> dumps = HudTextDump({texts[0], texts[2]});
    // The comma belongs to the search: the body carries arguments, and without it id 12 would also
    // be found in id 123.
    EXPECT_NE(dumps[0].find("id(" + std::to_string(ConstGetSkill(attributeSkill)->desc) + ","), std::string::npos);
    EXPECT_NE(dumps[1].find("id(" + std::to_string(ConstGetSkill(titleSkill)->desc2) + ","), std::string::npos);
}

TEST_F(GmSkHelpersTest, SkillIdsBeyondTheTableGiveStringThreeRankZeroAndNotAllowed)
{
    HudSetOwnCharacter(kPlayer, kAgent);
    // The first id past the end catches a bound that is off by one; the largest value catches one
    // that only looks near the end.
    for (uint32_t skill : {CONST_SKILL_COUNT, 0xFFFFFFFFu}) {
        HudLogs().clear();
        EXPECT_EQ(GmSkGetTypeTextId(skill, 0), 3u);
        EXPECT_EQ(Dump(GmSkDescribe(skill)), "id(3)");
        EXPECT_EQ(Dump(GmSkGetAttributeText(skill)), "id(3)");
        EXPECT_EQ(GmSkGetSkillRank(skill, kAgent), 0u);
        EXPECT_EQ(GmSkIsSkillAllowed(skill), 0u);
        EXPECT_TRUE(HudLogged("beyond the skill table")) << skill;
    }
}

TEST_F(GmSkHelpersTest, TheAttributeAndTypeTexts)
{
    // The 948 expected below is the label of a type 4 skill that is not elite, so the first match
    // in the table has to be one.
    const uint32_t withAttribute =
        FindSkill([](const ConstSkillRecord& s) { return s.attribute < CONST_ATTRIBUTE_NONE && s.type == 4; });
    const uint32_t without = FindSkill([](const ConstSkillRecord& s) { return s.attribute == CONST_ATTRIBUTE_NONE; });
    EXPECT_EQ(HudTextDump({HudWords(GmSkGetAttributeText(withAttribute)), HudWords(GmSkGetAttributeText(without)),
                           HudWords(GmSkGetTypeText(withAttribute))}),
              (std::vector<std::string>{
                  "id(" + std::to_string(ConstGetAttributeName(ConstGetSkill(withAttribute)->attribute)) + ")",
                  "id(1)", "id(948)"}));
    EXPECT_EQ(GmSkGetActivationTime(withAttribute), ConstGetSkill(withAttribute)->time1);
}

// Quarters ---------------------------------------------------------------------------------

TEST_F(GmSkHelpersTest, QuartersWriteWholeUnitsAndOneQuarterCharacter)
{
    // A fraction above zero does not vanish: 0.01 still shows a quarter. It is not rounded up to
    // the next step either, since 2.3 shows two and a quarter, not two and a half. A whole part of
    // 0 becomes id(1), and 0.0 is that alone.
    const std::vector<std::pair<float, std::string>> cases = {
        {1.5f, "id(4, num1=1) + id(8, str7=\"\\u00bd\")"},
        {0.1f, "id(1) + id(8, str7=\"\\u00bc\")"},
        {0.0f, "id(1)"},
        {0.75f, "id(1) + id(8, str7=\"\\u00be\")"},
        {2.0f, "id(4, num1=2)"},
        {2.3f, "id(4, num1=2) + id(8, str7=\"\\u00bc\")"},
        {0.01f, "id(1) + id(8, str7=\"\\u00bc\")"},
    };
    std::vector<std::vector<uint16_t>> texts;
    std::vector<std::string> expected;
    for (const auto& [x, readable] : cases) {
        texts.push_back(HudWords(GmSkFormatQuarters(x)));
        expected.push_back(readable);
    }
    EXPECT_EQ(HudTextDump(texts), expected);
}

// Ranks ----------------------------------------------------------------------------------

TEST_F(GmSkHelpersTest, AnAttributeSkillWorksAtTheAgentsShownRank)
{
    HudSetOwnCharacter(kPlayer, kAgent);
    const uint32_t skill =
        FindSkill([](const ConstSkillRecord& s) { return s.title == CONST_TITLE_NONE && s.attribute < 46; });
    const uint32_t attribute = ConstGetSkill(skill)->attribute;
    EXPECT_EQ(GmSkGetSkillRank(skill, kAgent), 0u);
    // Two different numbers are set, 4 and 9, and the skill must work at 9, the shown one.
    HudSetAttribute(kAgent, attribute, 4, 9);
    EXPECT_EQ(GmSkGetSkillRank(skill, kAgent), 9u);
    const uint32_t none = FindSkill(
        [](const ConstSkillRecord& s) { return s.title == CONST_TITLE_NONE && s.attribute == CONST_ATTRIBUTE_NONE; });
    // Asked after the agent has gained a rank, so the 0 comes from the skill having no attribute.
    EXPECT_EQ(GmSkGetSkillRank(none, kAgent), 0u);
}

TEST_F(GmSkHelpersTest, ATitleSkillWorksAtTheTitlesShareOfItsMaximum)
{
    HudSetOwnCharacter(kPlayer, kAgent);
    const uint32_t skill = FindSkill([](const ConstSkillRecord& s) { return s.title != CONST_TITLE_NONE; });
    const uint32_t title = ConstGetSkill(skill)->title;
    EXPECT_EQ(GmSkGetSkillRank(skill, kAgent), 0u) << "a title the player does not hold";
    struct Case {
        uint32_t flags, points, maximum, rank;
    };
    // The ranks fit points * 30 / maximum, rounded down and capped at 15, so half the maximum is
    // enough for full rank: 49 of 100 gives 14.7 and thus 14, 50 gives 15, 90 would give 27 and
    // stays at 15. Flag value 2 does not block the rank.
    const Case cases[] = {
        {0, 10, 100, 3}, {0, 49, 100, 14}, {0, 50, 100, 15}, {0, 90, 100, 15},
        {1, 10, 100, 0},    // the track's flag bit 0: no rank
        {0, 10, 0, 0},      // no maximum: no rank (no division by zero)
        {2, 7, 14, 15},
    };
    for (const Case& c : cases) {
        // The third value is the track that holds the points, here 4, and the last is the maximum.
        // The title and its track are set separately and the helper joins them by that number.
        HudSetTitle(title, {0, 1, 4, 0, 0, c.maximum});
        HudSetTitleTrack(4, c.flags, c.points);
        EXPECT_EQ(GmSkGetSkillRank(skill, kAgent), c.rank) << c.points << " of " << c.maximum;
    }
    // A track number beyond the table: rank 0, logged.
    HudSetTitle(title, {0, 1, 900, 0, 0, 100});
    EXPECT_EQ(GmSkGetSkillRank(skill, kAgent), 0u);
    EXPECT_TRUE(HudLogged("beyond the table"));
    // A hero's title skill works at rank 0.
    HudSetTitle(title, {0, 1, 4, 0, 0, 100});
    HudActivateHero(5, 50);
    EXPECT_EQ(GmSkGetSkillRank(skill, 50), 0u);
}

using GmSkHelpersDeathTest = GmSkHelpersTest;

// Each statement runs in a child process, so its abort leaves this test running. The empty pattern
// accepts any message, which means only the abort is checked, not its reason.
TEST_F(GmSkHelpersDeathTest, ZeroIdsASlotAboveSevenAndOtherAgentsTitlesAreRefused)
{
    HudSetOwnCharacter(kPlayer, kAgent);
    const uint32_t titleSkill = FindSkill([](const ConstSkillRecord& s) { return s.title != CONST_TITLE_NONE; });
    EXPECT_DEATH(GmSkGetSkillRank(0, kAgent), "");
    EXPECT_DEATH(GmSkGetSkillRank(titleSkill, 0), "");
    // Agent 41 is neither the player nor an active hero. A hero's title skill gives rank 0, but
    // for such an agent the call aborts.
    EXPECT_DEATH(GmSkGetSkillRank(titleSkill, kAgent + 1), "");
    EXPECT_DEATH(GmSkUseBarSlot(kAgent, 8), "");
    EXPECT_DEATH(GmSkUseBarSlot(kAgent + 1, 0), "");
    EXPECT_DEATH(GmSkFormatQuarters(-0.25f), "");
}

// The map rule -------------------------------------------------------------------------------

class GmSkAllowedTest : public GmSkHelpersTest {
protected:
    void SetUp() override
    {
        // The kit has to be set up before the own character is put into it.
        GmSkHelpersTest::SetUp();
        // The third argument is the player's flags and the fourth the primary profession.
        // Profession 2 is what the sealed deck test relies on for its elite skill.
        HudSetOwnCharacter(kPlayer, kAgent, 0, 2);
    }
    void Enter(uint32_t map) { HudEnterMap(map, kPlayer); }
};

TEST_F(GmSkAllowedTest, MapFlagsAndKindsBarSkills)
{
    // One bit per chapter: 0xFF opens chapters 0 to 7 and keeps the chapter rule from deciding
    // these cases.
    HudFake().chapterAccess = 0xFF;
    // Both bits are masked in all three searches, so the first skill has only 0x80000, the second
    // only 0x4 and the third neither. A refusal then has a single possible cause.
    const uint32_t limited = FindSkill([](const ConstSkillRecord& s) { return (s.flags & 0x80004) == 0x80000; });
    const uint32_t elite = FindSkill([](const ConstSkillRecord& s) { return (s.flags & 0x80004) == 0x4; });
    const uint32_t plain = FindSkill([](const ConstSkillRecord& s) { return (s.flags & 0x80004) == 0; });
    // Map flag 0x40000 bars skills with 0x80000. Separately, map type 1 bars elite skills unless
    // number2 is 20, and the last of the four maps has neither restriction.
    const uint32_t barring = FindMap([](const ConstMissionRecord& m) { return (m.flags & 0x40000) != 0; });
    const uint32_t kind1 = FindMap([](const ConstMissionRecord& m) { return m.mapType == 1 && m.number2 != 20; });
    const uint32_t kind1Open = FindMap([](const ConstMissionRecord& m) { return m.mapType == 1 && m.number2 == 20; });
    const uint32_t open = FindMap([](const ConstMissionRecord& m) { return !(m.flags & 0x40000) && m.mapType != 1; });
    struct Case {
        uint32_t map, skill, allowed;
    };
    // Skill 0, the empty slot, is allowed even on a barring map. Maps 721 and 725 let both
    // restricted kinds through.
    const Case cases[] = {
        {barring, 0, 1},   {barring, limited, 0}, {barring, plain, 1},   {open, limited, 1},
        {kind1, elite, 0}, {kind1, plain, 1},     {kind1Open, elite, 1}, {open, elite, 1},
        {721, limited, 1}, {725, elite, 1},
    };
    for (const Case& c : cases) {
        Enter(c.map);
        EXPECT_EQ(GmSkIsSkillAllowed(c.skill), c.allowed) << "map " << c.map << " skill " << c.skill;
    }
}

TEST_F(GmSkAllowedTest, TheChapterRuleReadsTheSetThatApplies)
{
    // Skills with either restricted bit are left out here, and the map entered below bars nothing,
    // so only the chapter can decide.
    const uint32_t chapter2 = FindSkill([](const ConstSkillRecord& s) { return s.chapter == 2 && !(s.flags & 0x80004); });
    const uint32_t chapter0 = FindSkill([](const ConstSkillRecord& s) { return s.chapter == 0 && !(s.flags & 0x80004); });
    Enter(FindMap([](const ConstMissionRecord& m) { return !(m.flags & 0x40000) && m.mapType != 1; }));
    // Chapter 0 needs no access bit: it is allowed while chapter 2 is still refused.
    EXPECT_EQ(GmSkIsSkillAllowed(chapter0), 1u);
    EXPECT_EQ(GmSkIsSkillAllowed(chapter2), 0u);
    HudFake().chapterAccess = 1u << 2;
    EXPECT_EQ(GmSkIsSkillAllowed(chapter2), 1u);
    // The own player's flag 11 turns to the further set.
    HudSetOwnCharacter(kPlayer, kAgent, 0x800, 2);
    EXPECT_EQ(GmSkIsSkillAllowed(chapter2), 0u);
    HudFake().chapterFurther = 1u << 2;
    EXPECT_EQ(GmSkIsSkillAllowed(chapter2), 1u);
    // So does the map client's flag 0.
    HudSetOwnCharacter(kPlayer, kAgent, 0, 2);
    // With the player's flag gone and the further set empty, only chapterAccess can allow the
    // skill. This is the starting point for the change below.
    HudFake().chapterFurther = 0;
    EXPECT_EQ(GmSkIsSkillAllowed(chapter2), 1u);
    // Both sets stay as they were, so the answer can change only through the flag this handler
    // sets in the map client.
    MsCliMsg379(nullptr, nullptr);
    EXPECT_EQ(GmSkIsSkillAllowed(chapter2), 0u);
    // Maps 721-725 allow every skill.
    for (uint32_t map = 721; map <= 725; ++map) {
        Enter(map);
        EXPECT_EQ(GmSkIsSkillAllowed(chapter2), 1u) << map;
    }
}

TEST_F(GmSkAllowedTest, SealedDeckMapsJudgeBySeedAndProfession)
{
    const uint32_t chapter2 = FindSkill([](const ConstSkillRecord& s) { return s.chapter == 2 && !(s.flags & 0x80004); });
    Enter(830);
    // Seed 0: the chapter rule decides.
    EXPECT_EQ(GmSkIsSkillAllowed(chapter2), 0u);
    HudFake().chapterAccess = 1u << 2;
    EXPECT_EQ(GmSkIsSkillAllowed(chapter2), 1u);
    // Preference value 34 is the deck seed. The same number has to go into the direct
    // ConstSealedDeckContains calls below, or they would describe other decks.
    HudFake().prefValues[34] = 12345;
    // With a seed the decks decide: the skill's profession's or the common one.
    uint32_t in = 0, out = 0;
    for (uint32_t skill = 1; skill < 1218 && (in == 0 || out == 0); ++skill) {
        const ConstSkillRecord* s = ConstGetSkill(skill);
        // Elite skills are left out because the player's primary profession also counts for them,
        // which would blur the plain deck rule.
        if ((s->flags & 0x4) != 0)
            continue;
        // Profession 0 names the common deck, and the last argument asks for the elite part of a
        // deck.
        const bool held = ConstSealedDeckContains(skill, 12345, s->profession, false) ||
                          ConstSealedDeckContains(skill, 12345, 0, false);
        (held ? in : out) = held ? (in != 0 ? in : skill) : (out != 0 ? out : skill);
    }
    // Without this, an id of 0 would reach the check below, and 0 counts as an allowed empty slot.
    ASSERT_NE(in, 0u);
    ASSERT_NE(out, 0u);
    HudFake().chapterAccess = 0xFF;
    EXPECT_EQ(GmSkIsSkillAllowed(in), 1u);
    EXPECT_EQ(GmSkIsSkillAllowed(out), 0u);
    // An elite skill of another profession than the player's primary one.
    const uint32_t foreignElite = FindSkill([](const ConstSkillRecord& s) {
        return (s.flags & 0x4) && s.profession != 2 && ConstSealedDeckContains(s.id, 12345, s.profession, true);
    });
    EXPECT_EQ(GmSkIsSkillAllowed(foreignElite), 0u);
    // A skill that stands for its linked skill is looked up by the linked one.
    const uint32_t linked = FindSkill([](const ConstSkillRecord& s) { return (s.flags & 0x400000) && s.linked < 3405; });
    const ConstSkillRecord* l = ConstGetSkill(linked);
    // Profession and the elite bit are read from the skill itself; only the id looked up is the
    // linked one.
    const bool linkedIn = ConstSealedDeckContains(l->linked, 12345, l->profession, (l->flags & 0x4) != 0) ||
                          ConstSealedDeckContains(l->linked, 12345, 0, (l->flags & 0x4) != 0);
    // Its own id is a fixed skill of its profession's deck, its linked
    // skill in none: the linked one decides.
    ASSERT_TRUE(ConstSealedDeckContains(linked, 12345, l->profession, false));
    EXPECT_EQ(GmSkIsSkillAllowed(linked), linkedIn ? 1u : 0u);
}

// Slot use ---------------------------------------------------------------------------------

class GmSkUseTest : public GmSkHelpersTest {
protected:
    void SetUp() override
    {
        GmSkHelpersTest::SetUp();
        HudEnterMap(FindMap([](const ConstMissionRecord&) { return true; }), kPlayer);
        HudSetOwnCharacter(kPlayer, kAgent);
        // Agents 20 and 30 are the two selections. As with the player, each needs both a character
        // and an entry in avatars to count as a target.
        HudAddCharacter(20, 4);
        HudAddCharacter(30, 5);
        // checkValue is the target kind: 0 uses no target, 1 needs one that is not down. Skills of
        // type 0 are passed over.
        noTarget = FindSkill([](const ConstSkillRecord& s) { return s.checkValue == 0 && s.type != 0; });
        standing = FindSkill([](const ConstSkillRecord& s) { return s.checkValue == 1 && s.type != 0; });
        // Slot 0 holds the skill without target, slot 1 the one that needs it. The other slots
        // stay empty.
        HudSetSkillBar(kAgent, {noTarget, standing});
        HudFake().avatars = {kAgent, 20, 30};
    }
    // Sets the status bit that makes a character unfit as a target. It is not cleared again, so
    // agents stay down for the rest of a test. The agent must already have a character, since the
    // stored pointer is used directly.
    void Down(uint32_t agent) { static_cast<CChCliChar*>(HudFake().agentInfo[agent].second)->statusFlags |= 0x10; }
    // Clears the record first, so an empty result means this call sent no use. Otherwise it holds
    // agent, slot, target and call flag, in that order.
    std::vector<uint32_t> Use(uint32_t slot)
    {
        HudFake().uses.clear();
        GmSkUseBarSlot(kAgent, slot);
        return HudFake().uses.empty() ? std::vector<uint32_t>{} : HudFake().uses.back();
    }
    uint32_t noTarget = 0, standing = 0;
};

TEST_F(GmSkUseTest, TheTargetIsTheFirstFittingOfSelectionPlayerAndSecondSelection)
{
    HudFake().firstSelected = 20;
    HudFake().secondSelected = 30;
    EXPECT_EQ(Use(0), (std::vector<uint32_t>{kAgent, 0, 0, 0})) << "target kind 0 uses no target";
    EXPECT_EQ(Use(1), (std::vector<uint32_t>{kAgent, 1, 20, 0})) << "the first selection";
    // A selection without an avatar is skipped, and the player is tried next, ahead of the second
    // selection.
    HudFake().avatars.erase(20);
    EXPECT_EQ(Use(1), (std::vector<uint32_t>{kAgent, 1, kAgent, 0})) << "the player, the first has no avatar";
    HudFake().avatars.insert(20);
    // Agent 20 has its avatar back but is down, and so is the player. That leaves only the second
    // selection.
    Down(20);
    Down(kAgent);
    EXPECT_EQ(Use(1), (std::vector<uint32_t>{kAgent, 1, 30, 0})) << "the second selection";
    // Exactly one call in the whole test so far: only falling through to the second selection
    // changes the selection, while the earlier uses left it alone.
    EXPECT_EQ(HudFake().calls, (std::vector<std::string>{"AvSelectSetFirst(30)"}));
    EXPECT_EQ(HudFake().firstSelected, 30u);
    Down(30);
    // By now 30 is also the first selection. It is down like the rest, yet it is sent as the
    // target because it still has an avatar.
    EXPECT_EQ(Use(1), (std::vector<uint32_t>{kAgent, 1, 30, 0})) << "nothing fits: the first goes anyway";
    HudFake().avatars.erase(30);
    // The use still goes out, with target 0.
    EXPECT_EQ(Use(1), (std::vector<uint32_t>{kAgent, 1, 0, 0})) << "its avatar gone: none";
    EXPECT_TRUE(Use(2).empty()) << "an empty slot";
}

TEST_F(GmSkUseTest, TheCallFlagIsAHeldCallKeyWhilePlaying)
{
    // Keys 40 and 41 both call.
    uint32_t map[FR_KEY_SLOTS] = {};
    map[40] = GMCHAT_ACTION_CALL_TARGET;
    map[41] = GMCHAT_ACTION_CALL_TARGET;
    // Installs the whole table at once, so every key not set above is unbound, key 12 among them.
    FrKeyMapSet(FR_KEY_SLOTS, map);
    // Feeds a key event through the normal input path, with the key in the first of three words,
    // so the held state is built from events rather than set.
    auto key = [](uint32_t type, uint32_t k) {
        const uint32_t data[3] = {k, 0, 0};
        EvtInputUpdate(type, sizeof data, data);
    };
    EXPECT_FALSE(GmChatIsAction148Held());
    key(EVT_KEY_DOWN, 41);
    EXPECT_TRUE(GmChatIsAction148Held());
    EXPECT_EQ(Use(0), (std::vector<uint32_t>{kAgent, 0, 0, 1}));
    key(EVT_KEY_UP, 41);
    // Key 41 is up again and 12 is down: a held key counts only if the map binds it to the call
    // action.
    key(EVT_KEY_DOWN, 12);
    EXPECT_FALSE(GmChatIsAction148Held()) << "an unbound key";
    key(EVT_KEY_DOWN, 40);
    EXPECT_TRUE(GmChatIsAction148Held());
    // Key 40 is still held here, so the change to false comes from observing alone. The use below
    // is still sent, without the call flag.
    HudEnterMap(0, kPlayer, 1, 1);
    EXPECT_FALSE(GmChatIsAction148Held()) << "observing";
    EXPECT_EQ(Use(0), (std::vector<uint32_t>{kAgent, 0, 0, 0}));
}

} // namespace
