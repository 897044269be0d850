// The packed fields of the appearance word, the experience curve, rank values
// and the character timer.
#include "Products/Kv/Text/CharData.h"

#include "Engine/Agent/AgTimer.h"
#include "Products/Kv/Text/Tests/AgTimerFake.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    uint32_t field;
    uint32_t bits;  // the field's bits in the word
};

// Field n: bits 15-19, 10-14, 24-29, 20-23, 30-31, 1-4, 0, 5-9.
constexpr FieldCase kFields[] = {
    {0, 0x000F8000u}, {1, 0x00007C00u}, {2, 0x3F000000u}, {3, 0x00F00000u},
    {4, 0xC0000000u}, {5, 0x0000001Eu}, {6, 0x00000001u}, {7, 0x000003E0u},
};

TEST(CharDataTest, FieldsReadAndPackTheirOwnBits)
{
    uint32_t all = 0;
    for (const FieldCase& c : kFields) {
        const uint32_t shift = uint32_t(__builtin_ctz(c.bits));
        EXPECT_EQ(CharDataPackField(c.field, 0xFFFFFFFFu), c.bits) << c.field;
        EXPECT_EQ(CharDataGetField(c.field, c.bits), c.bits >> shift) << c.field;
        EXPECT_EQ(CharDataGetField(c.field, ~c.bits), 0u) << c.field;
        // A value wider than the field is cut to the field's width.
        EXPECT_EQ(CharDataGetField(c.field, CharDataPackField(c.field, 0x12345678u)), 0x12345678u & (c.bits >> shift))
            << c.field;
        EXPECT_EQ(all & c.bits, 0u) << c.field;
        all |= c.bits;
    }
    EXPECT_EQ(all, 0xFFFFFFFFu);
}

TEST(CharDataTest, FieldAboveSevenAsserts)
{
    KV_EXPECT_ASSERTS("CharData.cpp", "field <= 7", CharDataGetField(8, 0));
    KV_EXPECT_ASSERTS("CharData.cpp", "field <= 7", CharDataPackField(8, 0));
}

} // namespace

// The experience curve, its level lookup, rank values and the character
// timer's scheduling.
namespace {

// The start of a level straight from the curve, in 64 bits.
uint64_t CurveStart(uint64_t level)
{
    return level <= 21 ? (300 * level + 1700) * level : 15000 * level - 147400;
}

TEST(CharDataTest, LevelsAtTheCurvesEdges)
{
    const struct {
        uint32_t xp, level;
    } cases[] = {{0, 0}, {1999, 0}, {2000, 1}, {4599, 1}, {4600, 2}, {167999, 20}, {168000, 21},
                 {182599, 21}, {182600, 22}, {197599, 22}, {197600, 23}, {0xFFFFFFFFu, 286340}};
    for (const auto& c : cases) EXPECT_EQ(CharDataLevelFromXp(c.xp), c.level) << c.xp;
    EXPECT_EQ(CharDataXpForLevel(1), 2000u);
    EXPECT_EQ(CharDataXpForLevel(21), 168000u);
    EXPECT_EQ(CharDataXpForLevel(22), 182600u);
    EXPECT_EQ(CharDataXpForLevel(286341), 0xFFFFFFFFu);  // begins beyond 32 bits

    uint32_t start = 0, next = 0;
    CharDataGetLevelXpRange(5000, &start, &next);
    EXPECT_EQ(start, 4600u);
    EXPECT_EQ(next, 7800u);
    CharDataGetLevelXpRange(0xFFFFFFFFu, &start, &next);
    EXPECT_EQ(start, uint32_t(CurveStart(286340)));
    EXPECT_EQ(next, 0xFFFFFFFFu);
}

// Agrees with a linear walk of the curve over the low values and the last
// 100,000 values below 2^32.
TEST(CharDataTest, LevelAgreesWithALinearSearch)
{
    uint64_t level = 0;
    for (uint64_t xp = 0; xp <= 3000000; ++xp) {
        while (CurveStart(level + 1) <= xp) ++level;
        ASSERT_EQ(CharDataLevelFromXp(uint32_t(xp)), level) << xp;
    }
    const uint64_t top = 0x100000000ull;
    level = (top - 100000 + 147400) / 15000 - 1;
    for (uint64_t xp = top - 100000; xp < top; ++xp) {
        while (CurveStart(level + 1) <= xp) ++level;
        ASSERT_EQ(CharDataLevelFromXp(uint32_t(xp)), level) << xp;
    }
}

TEST(CharDataTest, RankValues)
{
    const int32_t values[13] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};
    for (uint32_t r = 0; r <= 12; ++r) {
        EXPECT_EQ(CharDataGetRankValue(r), values[r]) << r;
        EXPECT_EQ(CharDataGetNextRankValue(r), r == 12 ? -1 : values[r + 1]) << r;
    }
    KV_EXPECT_ASSERTS("CharData.cpp", "rank <= 12", CharDataGetRankValue(13));
}

struct Owner : AgTimerLink {
    void Fire() override { ++fired; }
    int fired = 0;
};

TEST(CharDataTest, TimerScheduleTakesTheEarliestSelectedTime)
{
    AgFakeReset(0);
    Owner owner;
    const uint32_t times[4] = {500, 100, 300, 50};
    CharTimerSchedule(&owner, 0b0111, 3, times);  // bit 3 is beyond count
    EXPECT_EQ(owner.dueTime, 100u);
    CharTimerSchedule(&owner, 0b0101, 4, times);
    EXPECT_EQ(owner.dueTime, 300u);
    // Across the wrap 0xFFFFFF00 comes before 0x10.
    const uint32_t wrapped[2] = {0x10u, 0xFFFFFF00u};
    CharTimerSchedule(&owner, 0b11, 2, wrapped);
    EXPECT_EQ(owner.dueTime, 0xFFFFFF00u);
    EXPECT_EQ(AgFakeQueue().size(), 1u);
    CharTimerSchedule(&owner, 0, 2, wrapped);
    EXPECT_TRUE(AgFakeQueue().empty());
    EXPECT_EQ(owner.queue, nullptr);
    CharTimerSchedule(&owner, 0, 2, wrapped);  // not queued: no call
    EXPECT_EQ(AgFakeCalls(), (std::vector<std::string>{"schedule 100", "schedule 300", "schedule 4294967040",
                                                       "unschedule"}));
}

} // namespace
