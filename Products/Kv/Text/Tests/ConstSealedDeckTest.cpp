// Sealed decks against an independent Python model written from the rules
// (sealeddeck.py: the Park-Miller generator with its sign step, the pick and
// the builder, the pools read from the data file by the generator's reader);
// the membership test against the decks it replays; the restricted maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

using namespace consttest;

namespace {

// Wraps the builder's output parameter so that decks can be compared and printed as vectors. The
// deck's order is kept. As c, the numbers 1 to 10 pick one profession, and CONST_SEALED_NONE and
// CONST_SEALED_ALL pick none or all ten.
std::vector<uint32_t> Build(uint32_t seed, uint32_t n, uint32_t c, bool noElite)
{
    TArray<uint32_t> deck;
    ConstSealedDeckBuild(&deck, seed, n, c, noElite);
    return std::vector<uint32_t>(deck.begin(), deck.end());
}

// Gives the same text as Python's ' '.join: {0, 2} becomes "0 2", with no blank at the end, and an
// empty deck becomes an empty string.
std::string Join(const std::vector<uint32_t>& ids)
{
    std::string line;
    for (uint32_t id : ids)
        line += (line.empty() ? "" : " ") + std::to_string(id);
    return line;
}

// 100 seeds (never 0) from a fixed generator.
std::vector<uint32_t> Seeds()
{
    // The standard fixes the number sequence of mt19937, so a failing seed can be met again on
    // another platform.
    std::mt19937 random(20240917);
    std::vector<uint32_t> seeds;
    // The loop counts accepted seeds and not draws, so a skipped zero is replaced and the result
    // still has 100. Zero is left out because it builds an empty deck.
    while (seeds.size() < 100) {
        const uint32_t seed = random();
        if (seed != 0)
            seeds.push_back(seed);
    }
    return seeds;
}

std::string ModelScript()
{
    // Bytecode writing is switched off before the import, which would otherwise leave cache files
    // in the source tree. The script ends in a newline with pools defined, so callers append their
    // own statements to it.
    return std::string("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '") + KV_SOURCE_DIR +
           "/Products/Kv/Text/Tests')\nimport sealeddeck\npools = sealeddeck.pools('" + KV_SOURCE_DIR + "')\n";
}

// The pools as the data file gives them: {profession: {part: ids}}.
std::map<uint32_t, std::map<std::string, std::vector<uint32_t>>> Pools()
{
    // Each line is a profession, a part name and then the ids. A part that a profession lacks is
    // printed with no ids.
    const std::string output = KvRunPython(ModelScript() + R"(
for p, parts in sorted(pools.items()):
    for part in ('common', 'setA', 'setB', 'fixed', 'elite'):
        print(p, part, ' '.join(str(s) for s in parts.get(part, [])))
)");
    std::map<uint32_t, std::map<std::string, std::vector<uint32_t>>> pools;
    for (const std::string& line : Lines(output)) {
        std::istringstream in(line);
        uint32_t p;
        std::string part;
        in >> p >> part;
        // The entry is created even when no id follows, so each profession read has all five parts
        // and a later at("setA") finds its key.
        std::vector<uint32_t>& ids = pools[p][part];
        for (uint32_t id; in >> id;)
            ids.push_back(id);
    }
    return pools;
}

bool Has(const std::vector<uint32_t>& deck, uint32_t id)
{
    return std::find(deck.begin(), deck.end(), id) != deck.end();
}

} // namespace

TEST(ConstSealedDeck, BuildAgreesWithThePythonModel)
{
    // The input line and the expected deck are added in the same pass, so index i means the same
    // case in both. The loops make 100 * 3 * 12 * 2 = 7200 cases, which go to Python in one run.
    std::string input;
    std::vector<std::string> expected;
    for (uint32_t seed : Seeds()) {
        for (uint32_t n : {13u, 20u, 40u}) {
            for (uint32_t c = 0; c <= 11; ++c) {
                for (bool noElite : {false, true}) {
                    // The flag is written as 0 or 1, which the script's int() can read.
                    input += std::to_string(seed) + " " + std::to_string(n) + " " + std::to_string(c) + " " +
                             std::to_string(noElite) + "\n";
                    expected.push_back(Join(Build(seed, n, c, noElite)));
                }
            }
        }
    }
    const std::vector<std::string> model = Lines(KvRunPython(ModelScript() + R"(
for line in sys.stdin:
    seed, n, c, no_elite = (int(x) for x in line.split())
    print(' '.join(str(s) for s in sealeddeck.build(pools, seed, n, c, no_elite)))
)",
                                                             input));
    // Guards the indexing below and catches a model that stopped partway.
    ASSERT_EQ(model.size(), expected.size());
    // The decks are compared as text, so the order of the picks has to agree and not only the set
    // of skills.
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(expected[i], model[i]) << "case " << i;
}

TEST(ConstSealedDeck, SeedZeroIsEmptyAndHoldsEverySkill)
{
    // Zero is answered in opposite ways: the builder gives no skill even for all professions,
    // while membership says yes to each skill tried, CONST_SKILL_NONE included, whatever the
    // profession or the elite argument.
    EXPECT_TRUE(Build(0, 20, CONST_SEALED_ALL, false).empty());
    for (uint32_t skill : {0u, 1u, 2u, 500u, 1000u, 3404u, CONST_SKILL_NONE}) {
        for (uint32_t p = 0; p <= 10; ++p) {
            EXPECT_TRUE(ConstSealedDeckContains(skill, 0, p, false));
            EXPECT_TRUE(ConstSealedDeckContains(skill, 0, p, true));
        }
    }
}

TEST(ConstSealedDeck, SelectorsAndSizes)
{
    for (uint32_t seed : {1u, 77u, 0xDEADBEEFu}) {
        // One profession: its picks only, and not the skills of every deck.
        const std::vector<uint32_t> three = Build(seed, 20, 3, false);
        EXPECT_FALSE(three.empty());
        for (uint32_t id : three)
            EXPECT_EQ(ConstGetSkill(id)->profession, 3u) << id;
        // Skills 0 and 2 are the ones that every profession's deck shares; a deck of a single
        // profession leaves them out.
        EXPECT_FALSE(Has(three, 0));
        EXPECT_FALSE(Has(three, 2));
        // No profession: the skills of every deck.
        EXPECT_EQ(Build(seed, 20, CONST_SEALED_NONE, false), (std::vector<uint32_t>{0, 2}));
        // A deck of 40: 10 elite and 30 common skills per profession.
        const std::vector<uint32_t> all = Build(seed, 40, CONST_SEALED_ALL, false);
        std::map<uint32_t, uint32_t> elite, common;
        for (uint32_t id : all) {
            const ConstSkillRecord* skill = ConstGetSkill(id);
            // The conditional picks which of the two maps to count in, and the index then adds to
            // that skill's profession.
            ++((skill->flags & CONST_SKILL_FLAG_ELITE) ? elite : common)[skill->profession];
        }
        // Ten professions with 40 skills each and the two shared ones make 402 ids in a deck of
        // "size" 40: the size applies to each profession.
        for (uint32_t p = 1; p <= 10; ++p) {
            EXPECT_EQ(elite[p], 10u) << p;
            EXPECT_EQ(common[p], 30u) << p;
        }
        // Profession 0 stands for the two shared skills, 0 and 2.
        EXPECT_EQ(common[0], 2u);
        // No skill may be in the deck twice.
        EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()).size(), all.size());
        // Without the elite picks no skill has the elite flag.
        for (uint32_t id : Build(seed, 40, CONST_SEALED_ALL, true))
            EXPECT_EQ(ConstGetSkill(id)->flags & CONST_SKILL_FLAG_ELITE, 0u) << id;
    }
    // The elite figures fit a quarter rounded down: 20 gives 5 and 13 gives 3, which leaves 10
    // common ones for profession 4. Profession 2 has 19 common skills at size 20, not the 15 that
    // a quarter would leave.
    EXPECT_EQ(ConstSealedEliteCount(20, 4), 5u);
    EXPECT_EQ(ConstSealedCommonCount(20, 2), 19u);
    EXPECT_EQ(ConstSealedEliteCount(13, 4), 3u);
    EXPECT_EQ(ConstSealedCommonCount(13, 4), 10u);
    // A deck smaller than its fixed skills picks no common skill.
    EXPECT_EQ(Build(5, 1, 2, true), (std::vector<uint32_t>{446, 3068}));
}

TEST(ConstSealedDeck, ForcedSetsAlwaysGiveOneSkill)
{
    const auto pools = Pools();
    // These references point into the local pools map, which has to outlive them.
    const std::vector<uint32_t>& setA = pools.at(7).at("setA");
    const std::vector<uint32_t>& setB = pools.at(7).at("setB");
    // The sizes are pinned first, since a search through an empty set would fail for each seed
    // without showing why.
    ASSERT_EQ(setA.size(), 9u);
    ASSERT_EQ(setB.size(), 5u);
    for (uint32_t seed : Seeds()) {
        for (uint32_t n : {13u, 20u, 40u}) {
            // Elite picks are left out, so a hit in either set has to come from the common side,
            // even at the smallest size of 13. More than one hit would pass too.
            const std::vector<uint32_t> deck = Build(seed, n, 7, true);
            EXPECT_TRUE(std::any_of(setA.begin(), setA.end(), [&](uint32_t s) { return Has(deck, s); })) << seed;
            EXPECT_TRUE(std::any_of(setB.begin(), setB.end(), [&](uint32_t s) { return Has(deck, s); })) << seed;
        }
    }
}

// Membership replays the pick of a deck of 20: for every skill of every
// pool it answers as the deck of 20 holds the skill.
TEST(ConstSealedDeck, MembershipAgreesWithTheDeckOf20)
{
    const auto pools = Pools();
    ASSERT_EQ(pools.size(), 10u);
    for (uint32_t seed : Seeds()) {
        for (uint32_t p = 1; p <= 10; ++p) {
            // Built with the elite picks, so that one deck can judge the common pools and the
            // elite pool alike.
            const std::vector<uint32_t> deck = Build(seed, 20, p, false);
            for (const auto& [part, ids] : pools.at(p)) {
                for (uint32_t id : ids) {
                    // The elite argument follows the pool the id was read from, not the skill's
                    // flag.
                    const bool elite = part == "elite";
                    // CONST_SKILL_NONE counts as held whatever the deck contains.
                    const bool expected = id == CONST_SKILL_NONE || Has(deck, id);
                    ASSERT_EQ(ConstSealedDeckContains(id, seed, p, elite), expected)
                        << "seed " << seed << " profession " << p << " " << part << " " << id;
                }
            }
        }
        // Profession 0 holds only the skills of every deck.
        EXPECT_TRUE(ConstSealedDeckContains(0, seed, 0, false));
        // The elite argument makes no difference to a shared skill.
        EXPECT_TRUE(ConstSealedDeckContains(2, seed, 0, true));
        EXPECT_FALSE(ConstSealedDeckContains(1, seed, 0, false));
    }
    // Whatever size a deck was built with, membership judges the deck of 20.
    const std::vector<uint32_t> forty = Build(99, 40, 5, false);
    const std::vector<uint32_t> twenty = Build(99, 20, 5, false);
    uint32_t onlyInForty = 0;
    for (uint32_t id : forty) {
        const bool elite = (ConstGetSkill(id)->flags & CONST_SKILL_FLAG_ELITE) != 0;
        // The deck of 20 decides, so a skill found only in the deck of 40 must be answered with
        // no.
        EXPECT_EQ(ConstSealedDeckContains(id, 99, 5, elite), Has(twenty, id)) << id;
        onlyInForty += !Has(twenty, id);
    }
    // If both decks held the same skills, the loop above could not tell which size membership goes
    // by.
    EXPECT_GT(onlyInForty, 0u);
}

TEST(ConstSealedDeck, DamagedProfessionIsInNoDeck)
{
    // With a seed other than zero, a profession above 10 gives a plain no instead of the assertion
    // that the count functions raise.
    EXPECT_FALSE(ConstSealedDeckContains(1, 5, 11, false));
    EXPECT_FALSE(ConstSealedDeckContains(1, 5, 255, true));
}

TEST(ConstSealedDeck, RestrictedMaps)
{
    // Walks ids 0 to 876, so the maps on either side of each range are checked as well. The rule
    // holds for 15 maps: 796 and the 14 from 823 to 836.
    for (uint32_t map = 0; map < 877; ++map) {
        EXPECT_EQ(ConstIsSealedDeckMap(map), map == 796 || (map >= 823 && map <= 836)) << map;
        EXPECT_EQ(ConstIsMapInSetB(map), map >= 721 && map <= 725) << map;
    }
}

TEST(ConstSealedDeckDeathTest, OutsideItsProfessions)
{
    // Selector 12 is the first one refused; 0 to 11 are all built in the comparison with the
    // model.
    KV_EXPECT_ASSERTS("ConstSealedDeck\\.cpp", "c <= CONST_SEALED_ALL", Build(1, 20, 12, false));
    // The count functions take a real profession only, so both ends are tried: 0 here and 11
    // below.
    KV_EXPECT_ASSERTS("ConstSealedDeck\\.cpp", "profession >= 1 && profession <= 10", ConstSealedEliteCount(20, 0));
    KV_EXPECT_ASSERTS("ConstSealedDeck\\.cpp", "profession >= 1 && profession <= 10", ConstSealedCommonCount(20, 11));
}
