// The character tables: skills, steps, attributes, titles and feats (sizes,
// the figures given for them, every record's bytes against the data file as
// the generator's reader reads it, the index arrays through their cursor
// lookups), the generator's checks of these tables, and the skill rules
// (rank scaling against a single-precision Python model, the bar rule).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstFeat.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/ConstTitle.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"
#include "TestSupport/KvTest.h"

using namespace consttest;

namespace {

// The ids a cursor lookup returns, up to its "none" answer.
template <typename Next>
std::vector<uint32_t> Walk(Next next, uint32_t none)
{
    // The lookup moves the cursor through the pointer. A caller only sets it to 0 and passes the
    // same variable on each call, so the key has to be fixed inside next.
    std::vector<uint32_t> ids;
    uint32_t cursor = 0;
    for (uint32_t id = next(&cursor); id != none; id = next(&cursor))
        ids.push_back(id);
    // A further call after the end must give the "none" answer again rather than wrap round to the
    // first id.
    EXPECT_EQ(next(&cursor), none);  // and it stays at the end
    return ids;
}

// The first skills (up to n) whose record satisfies test.
template <typename Test>
std::vector<uint32_t> SkillsWhere(Test test, size_t n)
{
    // The ids come out in rising order, and the scan stops as soon as n are found.
    std::vector<uint32_t> ids;
    for (uint32_t s = 0; s < CONST_SKILL_COUNT && ids.size() < n; ++s) {
        if (test(*ConstGetSkill(s)))
            ids.push_back(s);
    }
    // A shortfall is reported here because the callers index the result up to n - 1.
    EXPECT_EQ(ids.size(), n);
    return ids;
}

} // namespace

// Tables --------------------------------------------------------------------------------------

TEST(ConstSkill, TablesHaveTheirFigures)
{
    // These figures are pinned as literals, so a table that grows or shrinks has to be changed
    // here on purpose.
    EXPECT_EQ(CONST_SKILL_COUNT, 3405u);
    EXPECT_EQ(CONST_ATTRIBUTE_COUNT, 46u);
    EXPECT_EQ(CONST_TITLE_COUNT, 48u);
    EXPECT_EQ(CONST_FEAT_COUNT, 13u);
    EXPECT_EQ(CONST_SKILL_VALUE_COUNT, 19u);
    EXPECT_EQ(ConstGetSkill(3404)->id, 3404u);
    for (uint32_t s = 0; s < CONST_SKILL_COUNT; ++s)
        ASSERT_EQ(ConstGetSkill(s)->id, s);
    // The index is the step and the element its value: the first eleven equal their index, then
    // the gaps widen, so index 11 gives 15 and index 17 gives 200. The last entry is the largest
    // 32-bit value.
    const uint32_t steps[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, 0xFFFFFFFF};
    for (uint32_t i = 0; i < CONST_SKILL_VALUE_COUNT; ++i)
        EXPECT_EQ(ConstGetSkillValue(i), steps[i]) << i;
}

// Every skill record, byte for byte, is the record the data file describes
// as the generator's own reader reads and packs it.
TEST(ConstSkill, RecordsAreTheDataFilesRecords)
{
    const std::vector<std::string> python = Lines(KvRunPython(TablesScript() + R"(
import ConstGenRecords
t = tables['skills']
for r in t.data:
    print(ConstGenRecords.pack(t.fields, r).hex())
)"));
    // Makes sure that there is a line for each skill before python[s] is read.
    ASSERT_EQ(python.size(), CONST_SKILL_COUNT);
    // The whole record is compared as hex, so a field that moved or changed its width fails even
    // if the accessors still agree with each other.
    for (uint32_t s = 0; s < CONST_SKILL_COUNT; ++s)
        ASSERT_EQ(KvHex(ConstGetSkill(s), sizeof(ConstSkillRecord)), python[s]) << "skill " << s;
}

TEST(ConstSkill, AttributesAsGiven)
{
    struct Given {
        uint32_t id, profession, name, desc, primary;
    };
    // The rows include attributes that are not primary and two of profession 11, which has no
    // primary one at all.
    const Given given[] = {{0, 5, 2078, 2079, 1},     {6, 4, 2092, 2093, 1},     {16, 3, 2104, 2105, 1},
                           {26, 11, 2122, 2123, 0},   {36, 8, 2146, 2147, 1},    {38, 9, 34005, 34006, 0},
                           {44, 10, 36921, 36922, 1}, {45, 11, 71982, 71983, 0}};
    for (const Given& g : given) {
        EXPECT_EQ(ConstGetAttributeProfession(g.id), g.profession) << g.id;
        EXPECT_EQ(ConstGetAttributeName(g.id), g.name) << g.id;
        EXPECT_EQ(ConstGetAttributeDesc(g.id), g.desc) << g.id;
        EXPECT_EQ(ConstAttributeIsPrimary(g.id), g.primary) << g.id;
    }
    // One primary attribute per profession 1-10, none for 11.
    std::vector<uint32_t> primaries(12, 0);
    // The counters are indexed by profession, so twelve slots cover 0 to 11. Each attribute adds 1
    // if it is primary and 0 if not; slot 0 has to stay empty.
    for (uint32_t a = 0; a < CONST_ATTRIBUTE_COUNT; ++a)
        primaries[ConstGetAttributeProfession(a)] += ConstAttributeIsPrimary(a);
    EXPECT_EQ(primaries, (std::vector<uint32_t>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
}

TEST(ConstSkill, AttributesOfAProfessionInTableOrder)
{
    // The profession is captured by value in the inner lambda, so Walk only has to supply the
    // cursor.
    auto of = [](uint32_t p) {
        return Walk([p](uint32_t* c) { return ConstNextAttributeOfProfession(p, c); }, CONST_ATTRIBUTE_NONE);
    };
    EXPECT_EQ(of(5), (std::vector<uint32_t>{0, 1, 2, 3}));
    // The ids of one profession need not be adjacent: 45 follows 28 here, so the range cannot be
    // worked out from a first id and a count.
    EXPECT_EQ(of(11), (std::vector<uint32_t>{26, 27, 28, 45}));
    EXPECT_EQ(of(7), (std::vector<uint32_t>{29, 30, 31, 35}));
    // A profession without attributes, or one past the last, ends at once and does not assert.
    EXPECT_TRUE(of(0).empty());
    EXPECT_TRUE(of(12).empty());
    // The expected list comes from a scan of the whole table, which checks the index array against
    // the records it was made from.
    for (uint32_t p = 1; p <= 11; ++p) {
        std::vector<uint32_t> expected;
        for (uint32_t a = 0; a < CONST_ATTRIBUTE_COUNT; ++a) {
            if (ConstGetAttributeProfession(a) == p)
                expected.push_back(a);
        }
        EXPECT_EQ(of(p), expected) << p;
    }
}

// The skill index arrays: each profession's (and attribute's) skills in id
// order, every skill under exactly one key.
TEST(ConstSkill, SkillsOfAProfessionAndOfAnAttribute)
{
    size_t byProfession = 0, byAttribute = 0;
    for (uint32_t p = 0; p <= 10; ++p) {
        const std::vector<uint32_t> ids =
            Walk([p](uint32_t* c) { return ConstNextSkillOfProfession(p, c); }, CONST_SKILL_NONE);
        // The same kind of scan as for the attributes, here over each skill's own profession
        // field.
        std::vector<uint32_t> expected;
        for (uint32_t s = 0; s < CONST_SKILL_COUNT; ++s) {
            if (ConstGetSkill(s)->profession == p)
                expected.push_back(s);
        }
        EXPECT_EQ(ids, expected) << p;
        byProfession += ids.size();
    }
    // The bound is inclusive because skills without an attribute are listed under
    // CONST_ATTRIBUTE_NONE. Leaving that key out would make the sum below fall short of the skill
    // count.
    for (uint32_t a = 0; a <= CONST_ATTRIBUTE_NONE; ++a) {
        const std::vector<uint32_t> ids =
            Walk([a](uint32_t* c) { return ConstNextSkillOfAttribute(a, c); }, CONST_SKILL_NONE);
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(ConstGetSkill(ids[i])->attribute, a);
            if (i > 0) {
                // Rising ids mean that no skill stands twice under one attribute. Together with
                // the key check above and the total below, this shows that each skill is listed
                // once, without another scan of the table.
                EXPECT_LT(ids[i - 1], ids[i]);
            }
        }
        byAttribute += ids.size();
    }
    // The professions 0 to 10 cover the whole table.
    EXPECT_EQ(byProfession, CONST_SKILL_COUNT);
    EXPECT_EQ(byAttribute, CONST_SKILL_COUNT);
    // Profession 11 has attributes but no skills, so its walk ends at the first call.
    EXPECT_TRUE(Walk([](uint32_t* c) { return ConstNextSkillOfProfession(11, c); }, CONST_SKILL_NONE).empty());
}

TEST(ConstSkill, TitlesAndFeatsAsGiven)
{
    // A title's id is its index, so either can be used for the lookup.
    for (uint32_t t = 0; t < CONST_TITLE_COUNT; ++t)
        EXPECT_EQ(ConstGetTitle(t)->id, t);
    EXPECT_EQ(ConstGetTitle(0)->name, 16419u);
    EXPECT_EQ(ConstGetTitle(34)->name, 57731u);
    EXPECT_EQ(ConstGetTitle(47)->name, 88535u);

    // The columns are id, value, name and cost. Feats 9 and 10 share both value 467 and name
    // 58567, so neither of these identifies a feat.
    const uint32_t feats[13][4] = {{0, 3, 99835, 10},   {1, 272, 32475, 50},  {2, 230, 32476, 50},
                                   {3, 273, 32474, 50}, {4, 234, 32477, 50},  {5, 274, 32473, 50},
                                   {6, 545, 40966, 50}, {7, 554, 40968, 50},  {8, 555, 40970, 50},
                                   {9, 467, 58567, 100}, {10, 467, 58567, 100}, {11, 37, 62388, 50},
                                   {12, 868, 97484, 100}};
    for (const auto& f : feats) {
        const ConstFeatRecord* r = ConstGetFeat(f[0]);
        EXPECT_EQ((std::vector<uint32_t>{r->id, r->value, r->name, r->cost}),
                  (std::vector<uint32_t>(std::begin(f), std::end(f))));
    }
    // The index by value: feats of one value in table order, none for others.
    auto of = [](uint32_t v) {
        // The end of this lookup is marked by the feat count, 13, which is one past the last id.
        return Walk([v](uint32_t* c) { return ConstNextFeatOfValue(v, c); }, CONST_FEAT_COUNT);
    };
    // Two feats under one value show that the cursor goes on after the first match.
    EXPECT_EQ(of(467), (std::vector<uint32_t>{9, 10}));
    EXPECT_EQ(of(3), (std::vector<uint32_t>{0}));
    EXPECT_EQ(of(868), (std::vector<uint32_t>{12}));
    // 4 is a feat's id but no feat's value, so a lookup that confused the two would return
    // something here.
    EXPECT_TRUE(of(4).empty());
    EXPECT_TRUE(of(1000).empty());
}

TEST(ConstSkillDeathTest, AccessorsAssertPastTheirLastElement)
{
    // The skill lookup is tried with the "none" id, which a walk ends with and which must not be
    // passed on to it. The other four lines use the first index past their table.
    KV_EXPECT_ASSERTS("ConstSkill\\.cpp", "skill < CONST_SKILL_COUNT", ConstGetSkill(CONST_SKILL_NONE));
    KV_EXPECT_ASSERTS("ConstSkill\\.cpp", "index < CONST_SKILL_VALUE_COUNT", ConstGetSkillValue(19));
    KV_EXPECT_ASSERTS("ConstAttrib\\.cpp", "attribute < CONST_ATTRIBUTE_COUNT", ConstGetAttributeName(46));
    KV_EXPECT_ASSERTS("ConstTitle\\.cpp", "title < CONST_TITLE_COUNT", ConstGetTitle(48));
    KV_EXPECT_ASSERTS("ConstFeat\\.cpp", "feat < CONST_FEAT_COUNT", ConstGetFeat(13));
}

// The generator's checks of these tables, on broken copies of the data.
TEST(ConstSkill, BrokenDataStopsTheGenerator)
{
    // Most functions return the index of the line they changed. In elite_without_flag and
    // common_with_flag it is the pool's line instead, and in two_primaries the table's heading. In
    // pool_profession, 41-105 and 41-104 with 106 both make 65 ids, so the length still fits and
    // only the profession is wrong. In elite_without_flag, starting the range at 933 drops skill
    // 932 from the row that sets the flag.
    const std::vector<std::string> output = BrokenCopies(R"(
def elite_without_flag(lines):       # skill 932 of profession 1's elite pool loses its flag
    i = find(lines, '932-1217 flags=')
    lines[i] = lines[i].replace('932-1217', '933-1217', 1)
    return find(lines, '1  elite')

def common_with_flag(lines):         # skill 3 of profession 1's common pool gains it
    i = find(lines, '3300-3404 ')
    lines.insert(i + 1, '3 flags=0x4')
    return find(lines, '1  common')

def flag_outside_pools(lines):       # a creature's skill gains it
    i = find(lines, '3300-3404 ')
    lines.insert(i + 1, '2000 flags=0x5')
    return i + 1

def pool_length(lines):              # a forced set one short
    i = find(lines, '7  setB')
    lines[i] = lines[i].replace('707-711', '707-710')
    return i

def pool_profession(lines):          # a skill of profession 2 in profession 1's pool
    i = find(lines, '1  common')
    lines[i] = lines[i].replace('41-105', '41-104 106')
    return i

def two_primaries(lines):            # profession 5 gets a second primary attribute
    i = find(lines, '1   5   2080')
    lines[i] = lines[i][:-1] + '1'
    return find(lines, 'table attribs')

def id_set(lines):                   # word 0 is the index
    i = find(lines, '0,2 ')
    lines[i] += ' id=5'
    return i

def linked_missing(lines):           # a skill that uses its linked skill without one
    i = find(lines, '3300-3404 ')
    lines.insert(i + 1, '3300 flags=0x400000')
    return i + 1

def profession_range(lines):         # profession 11 in a skill
    i = find(lines, '0,2 ')
    lines[i] += ' profession=11'
    return i

CASES = [('ConstSkill.txt', elite_without_flag), ('ConstSkill.txt', common_with_flag),
         ('ConstSkill.txt', flag_outside_pools), ('ConstSkill.txt', pool_length),
         ('ConstSkill.txt', pool_profession), ('ConstAttrib.txt', two_primaries), ('ConstSkill.txt', id_set),
         ('ConstSkill.txt', linked_missing), ('ConstSkill.txt', profession_range)]
)");
    // One result per entry of CASES, in the same order; a case added there needs its line here.
    EXPECT_EQ(output, (std::vector<std::string>{"elite_without_flag ok", "common_with_flag ok", "flag_outside_pools ok",
                                                "pool_length ok", "pool_profession ok", "two_primaries ok",
                                                "id_set ok", "linked_missing ok", "profession_range ok"}));
}

// Rules ---------------------------------------------------------------------------------------

TEST(ConstSkill, ScaleByRankAgreesWithSinglePrecision)
{
    // Rank 0 gives the first value and rank 15 the second, with a straight line between and
    // beyond: (40 - 10) * 12 / 15 is 24, and 10 more make 34.
    EXPECT_EQ(ConstScaleByRank(12, 10, 40), 34);
    // The result is the first value, -5, raised to 0 by the clamp.
    EXPECT_EQ(ConstScaleByRank(0, -5, 30), 0);
    EXPECT_EQ(ConstScaleByRank(15, 3, 100), 100);
    // The values may fall as the rank rises: -90 * 5 / 15 is -30, which leaves 70.
    EXPECT_EQ(ConstScaleByRank(5, 100, 10), 70);
    EXPECT_EQ(ConstScaleByRank(20, 10, 0), 0);  // -13.3 rounds to -13: 10 - 13 clamps to 0

    // The model: the integer product, one float32 multiply by float32(1/15),
    // rounding half to even, the negative clamp.
    std::mt19937 random(7);
    // Ranks past 15 are included so that the line is also followed beyond its second value.
    std::uniform_int_distribution<uint32_t> rank(0, 21);
    // Values below zero bring the clamp into play, and the second value may be less than the
    // first. The largest product, 2300 * 21 = 48300, is far below 2^24, so it is exact in single
    // precision and only the multiply by the fraction can round. Standard libraries may draw other
    // numbers here, which does no harm: the model gets the same input.
    std::uniform_int_distribution<int32_t> value(-300, 2000);
    std::string input;
    std::vector<int32_t> mine;
    for (int i = 0; i < 10000; ++i) {
        const uint32_t r = rank(random);
        // Two declarators are evaluated in order, so the low value is drawn before the high one.
        // Two draws inside one call's arguments would have no fixed order.
        const int32_t lo = value(random), hi = value(random);
        input += std::to_string(r) + " " + std::to_string(lo) + " " + std::to_string(hi) + "\n";
        mine.push_back(ConstScaleByRank(r, lo, hi));
    }
    // Python calculates in double precision, so f32 packs a number to four bytes and back to round
    // it as a float would be. The product of two such numbers is exact in a double, so it is
    // rounded once, as in a single-precision multiply. Python's round() takes halves to the even
    // number.
    const std::vector<std::string> model = Lines(KvRunPython(R"(import struct, sys
f32 = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]
third = f32(1 / 15)
for line in sys.stdin:
    r, lo, hi = (int(x) for x in line.split())
    v = round(f32(f32((hi - lo) * r) * third)) + lo
    print(max(v, 0))
)",
                                                             input));
    // Each input line must have given one result before they are compared by index.
    ASSERT_EQ(model.size(), mine.size());
    for (size_t i = 0; i < mine.size(); ++i)
        ASSERT_EQ(std::to_string(mine[i]), model[i]) << "case " << i;
}

TEST(ConstSkill, TypeSet)
{
    // The range goes well past 20, the highest type in the set, so that a larger number is seen to
    // be refused.
    for (uint32_t type = 0; type < 40; ++type)
        EXPECT_EQ(ConstSkillTypeInSet(type), type == 3 || type == 15 || type == 16 || type == 20) << type;
}

TEST(ConstSkill, BarConflicts)
{
    // Makes a test for SkillsWhere from a flag. The flag is captured by value because the inner
    // function is used after this call has returned.
    const auto flagged = [](uint32_t flag) {
        return [flag](const ConstSkillRecord& r) { return (r.flags & flag) != 0; };
    };
    // The skills are looked up by flag and not named by id, so the cases below hold on to the rule
    // if the data changes.
    const std::vector<uint32_t> limited = SkillsWhere(flagged(CONST_SKILL_FLAG_LIMITED), 4);
    const std::vector<uint32_t> elite = SkillsWhere(flagged(CONST_SKILL_FLAG_ELITE), 4);
    const std::vector<uint32_t> repeat = SkillsWhere(flagged(CONST_SKILL_FLAG_REPEAT), 1);
    const std::vector<uint32_t> title5 = SkillsWhere([](const ConstSkillRecord& r) { return r.title == 5; }, 2);
    const std::vector<uint32_t> title6 = SkillsWhere([](const ConstSkillRecord& r) { return r.title == 6; }, 2);
    // A plain skill has none of the three flags and neither title, which leaves the same-skill
    // rule as the only one that can mark it. Skill 0 is left out because 0 fills the unused slots
    // of the bars below.
    const std::vector<uint32_t> plain = SkillsWhere(
        [](const ConstSkillRecord& r) {
            return r.id != 0 && (r.flags & (CONST_SKILL_FLAG_LIMITED | CONST_SKILL_FLAG_ELITE | CONST_SKILL_FLAG_REPEAT)) == 0 &&
                   r.title != 5 && r.title != 6;
        },
        3);

    // The slot is the position that the skill would go into, and bar is what stands there before.
    // Bit i of mask stands for slot i: slots 2 and 5 give 4 + 32 = 36.
    struct Case {
        const char* what;
        uint32_t skill;
        uint32_t slot;
        uint32_t bar[8];
        uint32_t mask;
    };
    // The rules differ on the replaced slot. For limited and elite skills it is passed over, so
    // the elite in slot 4 is not marked and the mask is 2 + 64 = 66. The same-skill and title
    // rules mark it too: title 6 going into slot 7 marks slots 0 and 7, which is 129. The damaged
    // ids 5000 and 0xFFFFFFFF lie past the 3405 skills, where ConstGetSkill would assert, so the
    // rule has to pass them by.
    const Case cases[] = {
        // Two limited-group skills in slots 7 and 6, a third in 2: a fourth
        // into slot 0 marks only slot 2 (the third one met).
        {"fourth limited", limited[3], 0, {0, 0, limited[2], 0, 0, 0, limited[1], limited[0]}, 1u << 2},
        // The replaced slot does not count among the three.
        {"limited into a limited slot", limited[3], 2, {0, 0, limited[2], 0, 0, 0, limited[1], limited[0]}, 0},
        {"two limited", limited[2], 0, {0, 0, 0, 0, 0, 0, limited[1], limited[0]}, 0},
        // An elite skill marks every other elite slot, not the replaced one.
        {"elite", elite[0], 4, {plain[0], elite[1], 0, 0, elite[2], 0, elite[3], 0}, 1u << 1 | 1u << 6},
        {"plain skill beside elites", plain[0], 4, {0, elite[1], 0, 0, elite[2], 0, elite[3], 0}, 0},
        // The same skill: its own slot and any other is marked, unless it
        // may stand twice.
        {"same skill, same slot", plain[1], 3, {0, 0, 0, plain[1], 0, 0, 0, 0}, 1u << 3},
        {"same skill, other slot", plain[1], 0, {0, 0, 0, 0, 0, plain[1], 0, 0}, 1u << 5},
        {"repeatable skill", repeat[0], 3, {0, 0, 0, repeat[0], 0, repeat[0], 0, 0}, 0},
        // Titles 5 and 6 exclude each other; one title's skills do not.
        {"title 5 against 6", title5[0], 0, {0, 0, title6[0], 0, 0, title6[1], title5[1], 0}, 1u << 2 | 1u << 5},
        {"title 6 against 5", title6[0], 7, {title5[0], 0, 0, 0, 0, 0, 0, title5[1]}, 1u << 0 | 1u << 7},
        // A damaged slot conflicts with nothing.
        {"damaged slot", plain[2], 0, {0, 5000, 0, 0, 0, 0, 0, 0xFFFFFFFF}, 0},
    };
    // The case's description is added to a failure, since the masks alone would not tell which bar
    // was wrong.
    for (const Case& c : cases)
        EXPECT_EQ(ConstSkillBarConflicts(c.skill, c.slot, c.bar), c.mask) << c.what;
}
