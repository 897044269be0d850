// Character appearance: the split and join of appearance indexes with their
// aliases, the counts, and the word tables.
#include <gtest/gtest.h>

#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

namespace {

// Checks that appearance indexes and (local, set) choices convert both ways, and spot-checks the
// count and word lookups beside them. Small helpers pick the library function by field number, so
// one loop can run fields 1, 7 and 2 through the same steps. Fixed examples pin single
// conversions, and a sweep over professions 1 to 10 then tests the round trips using the library's
// own counts. Those counts are pinned to literal numbers in a separate test, because the sweep
// alone would accept a wrong count that agreed with itself. The tests share no state and can run
// in any order.
struct Choice {
    uint32_t local;
    uint32_t set;
};

// The set starts at 99, which is no real set, so a split that leaves it unwritten shows up in the
// comparison. The local number starts at 0 and gives no such sign. Any field other than 1 or 7 is
// treated as field 2, the one that uses b.
Choice Split(int field, uint32_t index, uint32_t profession, uint32_t b = 0, uint32_t set = 99) {
    Choice c{0, set};
    if (field == 1)
        ConstCharSplitIndex1(index, profession, &c.local, &c.set);
    else if (field == 7)
        ConstCharSplitIndex7(index, profession, &c.local, &c.set);
    else
        ConstCharSplitIndex2(index, profession, &c.local, &c.set, b);
    return c;
}

uint32_t Join(int field, uint32_t local, uint32_t set, uint32_t profession, uint32_t b = 0) {
    if (field == 1)
        return ConstCharJoinIndex1(local, set, profession);
    if (field == 7)
        return ConstCharJoinIndex7(local, set, profession);
    return ConstCharJoinIndex2(local, set, profession, b);
}

// Counts distinct indexes, so choices that are aliases of one another count once. The valid
// indexes are 0 to the count minus 1.
uint32_t IndexCount(int field, uint32_t profession, uint32_t b) {
    if (field == 1)
        return ConstGetStyleCountA(profession);
    if (field == 7)
        return ConstGetStyleCountB(profession);
    return ConstCharIndexCount2(profession, b);
}

}  // namespace

TEST(ConstChar, SplitAndJoinExamples) {
    struct Case {
        int field;
        uint32_t index;
        uint32_t profession;
        uint32_t b;
        uint32_t local;
        uint32_t set;
    };
    // The row for field 7, index 20, profession 8 lies past that profession's count of 7 and still
    // expects set 1, unlike the two cases in the next test.
    const Case cases[] = {
        {1, 9, 2, 0, 6, 1},   // set 1 locals 2-5 repeat set 0
        {7, 13, 1, 0, 6, 1},  // set 1 local 5 repeats index 0
        {1, 40, 3, 0, 0, 0},  // 32 or more reads as 0
        {1, 0, 1, 0, 0, 0},
        {1, 8, 1, 0, 0, 2},   // profession 1's set 1 is all aliases
        {2, 9, 1, 0, 0, 1},
        {2, 18, 1, 0, 0, 2},
        {2, 19, 1, 0, 2, 2},  // set 2 local 1 repeats index 0
        {2, 31, 4, 1, 10, 2},
        {1, 5, 7, 0, 5, 1},   // professions 7-10: the index is the local number
        {7, 20, 8, 0, 20, 1},
        {1, 3, 9, 0, 3, 2},
        {2, 10, 9, 1, 10, 2},
        {2, 4, 7, 0, 4, 1},
    };
    for (const Case& c : cases) {
        const Choice got = Split(c.field, c.index, c.profession, c.b);
        EXPECT_EQ(got.local, c.local) << "field " << c.field << " index " << c.index << " prof " << c.profession;
        EXPECT_EQ(got.set, c.set) << "field " << c.field << " index " << c.index << " prof " << c.profession;
    }
    EXPECT_EQ(ConstCharJoinIndex1(6, 1, 2), 9u);
    // An alias joins to the index of the choice it repeats: local 2 of set 1 gives 4, while local
    // 6, which is no alias, gives 9.
    EXPECT_EQ(ConstCharJoinIndex1(2, 1, 2), 4u);
    EXPECT_EQ(ConstCharJoinIndex7(5, 1, 4), 0u);
    EXPECT_EQ(ConstCharJoinIndex7(7, 2, 5), 6u);
    EXPECT_EQ(ConstCharJoinIndex2(6, 1, 3, 1), 4u);
    // Together with the line above, this shows two sets sharing one index: local 6 of set 1 and
    // local 3 of set 2 both give 4.
    EXPECT_EQ(ConstCharJoinIndex2(3, 2, 3, 1), 4u);
    EXPECT_EQ(ConstCharJoinIndex1(10, 1, 4), 9u);
}

// Beyond the index count the local number is the index and the set stays
// as the caller set it.
TEST(ConstChar, IndexesBeyondTheCountKeepTheSet) {
    // Index 25 is past profession 1's count of 24 but below 32, so the rule that reads large
    // indexes as 0 does not apply.
    const Choice c = Split(1, 25, 1, 0, 7);
    EXPECT_EQ(c.local, 25u);
    EXPECT_EQ(c.set, 7u);
    // The count here is 11 (field 2, profession 10, b = 1), so 30 is beyond it.
    const Choice d = Split(2, 30, 10, 1, 5);
    EXPECT_EQ(d.local, 30u);
    EXPECT_EQ(d.set, 5u);
}

// Split then join gives every index back; join then split gives every
// non-alias choice back, and an alias's index splits to a choice that joins
// to the same index.
TEST(ConstChar, SplitAndJoinAreInverse) {
    const int fields[] = {1, 7, 2};
    for (int field : fields) {
        // Only field 2 depends on b; for fields 1 and 7 the second pass repeats the first.
        for (uint32_t b = 0; b < 2; ++b) {
            for (uint32_t p = 1; p <= 10; ++p) {
                const uint32_t count = IndexCount(field, p, b);
                uint32_t choices = 0;
                for (uint32_t set = 0; set < 3; ++set)
                    choices += ConstCharGetAppearanceValue(static_cast<uint32_t>(field), set, p, field == 2 ? b : 0);
                // Aliases share an index, so there can be fewer indexes than choices but not more.
                EXPECT_LE(count, choices);
                for (uint32_t i = 0; i < count; ++i) {
                    const Choice c = Split(field, i, p, b);
                    // Ends the test before a set still at 99 reaches the join.
                    ASSERT_LT(c.set, 3u);
                    ASSERT_EQ(Join(field, c.local, c.set, p, b), i)
                        << "field " << field << " b " << b << " prof " << p << " index " << i;
                }
                for (uint32_t set = 0; set < 3; ++set) {
                    const uint32_t n = ConstCharGetAppearanceValue(static_cast<uint32_t>(field), set, p, field == 2 ? b : 0);
                    for (uint32_t local = 0; local < n; ++local) {
                        const uint32_t index = Join(field, local, set, p, b);
                        ASSERT_LT(index, count);
                        const Choice c = Split(field, index, p, b);
                        // Compares indexes, not choices, because an alias does not come back as
                        // itself: local 2 of set 1 for profession 2 joins to 4, which splits to
                        // the set 0 choice it repeats.
                        EXPECT_EQ(Join(field, c.local, c.set, p, b), index);
                    }
                }
            }
        }
    }
}

TEST(ConstChar, CountsAndChecks) {
    EXPECT_EQ(ConstCharGetAppearanceValue(0, 0, 1, 1), 16u);
    EXPECT_EQ(ConstCharGetAppearanceValue(0, 2, 9, 0), 10u);
    EXPECT_EQ(ConstCharGetAppearanceValue(1, 2, 10, 1), 16u);
    // Zero is a valid count: a set may offer nothing for a field.
    EXPECT_EQ(ConstCharGetAppearanceValue(4, 1, 3, 0), 0u);
    EXPECT_EQ(ConstCharGetAppearanceValue(7, 1, 8, 1), 7u);
    const uint32_t styleA[] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
    const uint32_t styleB[] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
    // The rows are b = 0 and b = 1; the columns are professions from 1, hence p - 1 below.
    const uint32_t count2[2][10] = {{26, 27, 28, 27, 25, 27, 8, 9, 11, 12}, {29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};
    for (uint32_t p = 1; p <= 10; ++p) {
        EXPECT_EQ(ConstGetStyleCountA(p), styleA[p - 1]);
        EXPECT_EQ(ConstGetStyleCountB(p), styleB[p - 1]);
        EXPECT_EQ(ConstCharIndexCount2(p, 0), count2[0][p - 1]);
        EXPECT_EQ(ConstCharIndexCount2(p, 1), count2[1][p - 1]);
    }
    EXPECT_EQ(ConstMapCharKind(0), 28u);
    EXPECT_EQ(ConstMapCharKind(7), 35u);
    EXPECT_TRUE(ConstIsNoneCode(0x6E6F6E63));
    EXPECT_TRUE(ConstIsNoneCode(0x6E6F6E6E));
    // 0x64 lies between the last bytes of the two accepted codes, so a range test in place of two
    // exact matches would fail here.
    EXPECT_FALSE(ConstIsNoneCode(0x6E6F6E64));
    KV_EXPECT_ASSERTS("ConstChar\\.cpp", "field < 8", ConstMapCharKind(8));
    // The condition is matched as a pattern, so its brackets are escaped. Only the set, 3, is out
    // of range in this call.
    KV_EXPECT_ASSERTS("ConstChar\\.cpp", "field < 8 && set < kSetCount && IsProfession\\(profession\\) && b < 2",
                      ConstCharGetAppearanceValue(0, 3, 1, 0));
    KV_EXPECT_ASSERTS("ConstChar\\.cpp", "local < kConstCharCounts.*", ConstCharJoinIndex1(8, 0, 1));
    KV_EXPECT_ASSERTS("ConstChar\\.cpp", ".*IsProfession.*", ConstCharJoinIndex7(0, 0, 11));
}

TEST(ConstChar, WordTables) {
    EXPECT_EQ(ConstGetCharWordA(8), 24984u);
    EXPECT_EQ(ConstGetCharWordB(13), 2009u);
    EXPECT_EQ(ConstGetCharWordC(11), 2018u);
    EXPECT_EQ(ConstGetCharWordD(0), 2039u);
    EXPECT_EQ(ConstGetCharWordE(11), 2403u);
    // This table is numbered from 1, so 1 and 3 are its ends and 0 must assert.
    EXPECT_EQ(ConstGetCharWordF(1), 33633u);
    EXPECT_EQ(ConstGetCharWordF(3), 33634u);
    EXPECT_EQ(ConstGetCharTableValue(3), 95122u);
    EXPECT_EQ(ConstGetProfessionValueA(8), 2048u);
    EXPECT_EQ(ConstGetProfessionValueA(10), 31549u);
    EXPECT_EQ(ConstGetProfessionValueB(9), 31553u);
    EXPECT_EQ(ConstGetProfessionValueC(10), 34524u);
    EXPECT_EQ(ConstGetProfessionValue(7), 2u);
    EXPECT_EQ(ConstGetProfessionValue(10), 3u);
    KV_EXPECT_ASSERTS("ConstChar\\.cpp", "index >= 1 && index <= 3", ConstGetCharWordF(0));
    // Profession 10 is the last one accepted, so 11 is the first value to fail.
    KV_EXPECT_ASSERTS("ConstChar\\.cpp", "profession < 11", ConstGetProfessionValue(11));
}
