// The mission client's rule modules: the instance table, score clocks on the
// Host's manual clock, the chapter sets and the combat-instance test.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Host/HostClock.h"
#include "Products/Kv/Text/MsnRules.h"
#include "Products/Kv/Text/MsnScore.h"
#include "Products/Kv/Text/MsnTeam.h"
#include "TestSupport/KvTest.h"

namespace {

// Gives each test its own initialised table. TearDown also runs after a failed ASSERT has left the
// test body early, so the entries are released then too.
class MsnTeamTest : public ::testing::Test {
protected:
    void SetUp() override { MsnTeamInit(&table); }
    void TearDown() override { MsnTeamDestroy(&table); }
    MsnTeam table;
};

// Turns a character pointer into a string so that EXPECT_EQ compares contents instead of
// addresses. The pointer must not be null, which holds even for an entry added with a null name:
// its name reads as empty text.
std::u16string Name(const char16_t* name)
{
    return name;
}

} // namespace

TEST_F(MsnTeamTest, FindGetAndNext)
{
    // The indexes 3, 0 and 5 are deliberately out of order, so a walk sorted by index would give a
    // different result from one in the order of adding.
    MsnTeamEntry* a = MsnTeamAdd(&table, 3, 7, 0, 10, 1, u"first");
    MsnTeamEntry* other = MsnTeamAdd(&table, 0, 9, 0, 11, 2, u"other key");
    MsnTeamEntry* b = MsnTeamAdd(&table, 5, 7, 0, 12, 3, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(table.count, 3u);
    // Two entries with key 7: the first found, then the other, then none.
    EXPECT_EQ(MsnTeamFind(&table, 7, 0), a);
    // The last argument is the number of matches to pass over: 1 skips a and reaches b, 2 runs out
    // and gives null.
    EXPECT_EQ(MsnTeamFind(&table, 7, 1), b);
    EXPECT_EQ(MsnTeamFind(&table, 7, 2), nullptr);
    EXPECT_EQ(MsnTeamFind(&table, 9, 0), other);
    EXPECT_EQ(MsnTeamFind(&table, 8, 0), nullptr);
    // By index: gaps and the end of the array give null.
    EXPECT_EQ(MsnTeamGet(&table, 3), a);
    EXPECT_EQ(MsnTeamGet(&table, 4), nullptr);
    // Index 5 is the highest in use, so 6 lies just past it and 1000 far beyond; both must be
    // caught before the array is read.
    EXPECT_EQ(MsnTeamGet(&table, 6), nullptr);
    EXPECT_EQ(MsnTeamGet(&table, 1000), nullptr);
    EXPECT_EQ((std::vector<uint32_t>{a->key, a->index, a->flags, a->value, a->kind}),
              (std::vector<uint32_t>{7, 3, 0, 10, 1}));
    EXPECT_EQ(Name(a->name), u"first");
    EXPECT_EQ(Name(b->name), u"");
    // The key table's list: every entry once, in the order added.
    EXPECT_EQ(MsnTeamNext(&table, nullptr), a);
    EXPECT_EQ(MsnTeamNext(&table, a), other);
    EXPECT_EQ(MsnTeamNext(&table, other), b);
    EXPECT_EQ(MsnTeamNext(&table, b), nullptr);
}

TEST_F(MsnTeamTest, ManyEntriesShareFewKeys)
{
    // Enough entries to grow the key table; keys repeat every 13 entries.
    for (uint32_t i = 0; i < 400; ++i)
        ASSERT_NE(MsnTeamAdd(&table, i, i % 13, 0, i, 0, u"x"), nullptr);
    for (uint32_t key = 0; key < 13; ++key) {
        // A set drops repeats, so a search that returned the same entry for two values of n would
        // leave the size short of the expected count.
        std::set<uint32_t> indexes;
        // The loop has no bound of its own and relies on the search giving null once the matches
        // of the key are used up.
        for (uint32_t n = 0;; ++n) {
            const MsnTeamEntry* e = MsnTeamFind(&table, key, n);
            if (e == nullptr)
                break;
            EXPECT_EQ(e->key, key);
            indexes.insert(e->index);
        }
        // This is (400 - key) / 13 rounded up. As 400 is 30 * 13 + 10, keys 0 to 9 have 31 entries
        // and keys 10 to 12 have 30: key 9 gives 403 / 13 = 31, key 10 gives 402 / 13 = 30.
        EXPECT_EQ(indexes.size(), (400 - key + 12) / 13) << key;
    }
    // Entries were added with rising indexes, so the running count doubles as the expected index.
    // Growing the key table must neither reorder the list nor lose an entry.
    uint32_t walked = 0;
    for (const MsnTeamEntry* e = MsnTeamNext(&table, nullptr); e != nullptr; e = MsnTeamNext(&table, e))
        EXPECT_EQ(e->index, walked++);
    EXPECT_EQ(walked, 400u);
}

// An index the table already holds (a server's mistake) adds nothing.
TEST_F(MsnTeamTest, TakenIndexAddsNothing)
{
    MsnTeamEntry* first = MsnTeamAdd(&table, 2, 7, 0, 1, 0, u"first");
    // The key differs from the first entry's on purpose. The refusal has to leave the key table
    // untouched as well, or the search for key 8 below would find a half-added entry.
    EXPECT_EQ(MsnTeamAdd(&table, 2, 8, 0, 2, 0, u"second"), nullptr);
    EXPECT_EQ(table.count, 1u);
    EXPECT_EQ(MsnTeamGet(&table, 2), first);
    EXPECT_EQ(MsnTeamFind(&table, 8, 0), nullptr);
    EXPECT_EQ(Name(first->name), u"first");
}

TEST_F(MsnTeamTest, ExtrasAreMadeOnFirstUseAndOverwritten)
{
    // The flags only permit the extras; both pointers stay null until the matching setter is
    // called.
    MsnTeamAdd(&table, 0, 1, MSN_TEAM_FLAG_EXTRA1 | MSN_TEAM_FLAG_EXTRA2, 0, 0, u"team");
    MsnTeamEntry* e = MsnTeamGet(&table, 0);
    EXPECT_EQ(e->extra1, nullptr);
    EXPECT_EQ(e->extra2, nullptr);
    MsnTeamSetExtra1(&table, 0, 5, 6, u"a name longer than twenty characters");
    // Kept to show that a second call writes into the same record, so a pointer taken earlier
    // stays valid and sees the new values.
    MsnTeamExtra1* first = e->extra1;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value1, 5u);
    EXPECT_EQ(Name(first->name), u"a name longer than ");  // 19 characters and the terminator
    MsnTeamSetExtra1(&table, 0, 7, 8, u"again");
    EXPECT_EQ(e->extra1, first);
    EXPECT_EQ((std::vector<uint32_t>{first->value1, first->value2}), (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(Name(first->name), u"again");

    const uint32_t words[7] = {1, 2, 3, 4, 5, 6, 7};
    // The last text is cut to its first four characters, TAGX, while the name fits whole. words[6]
    // is the last of the seven copied values.
    MsnTeamSetExtra2(&table, 0, 9, 10, words, u"guild", u"TAGXYZ");
    ASSERT_NE(e->extra2, nullptr);
    EXPECT_EQ(e->extra2->words[6], 7u);
    EXPECT_EQ(Name(e->extra2->name), u"guild");
    EXPECT_EQ(Name(e->extra2->text), u"TAGX");
}

TEST_F(MsnTeamTest, ClearEmptiesAndTheTableGoesOn)
{
    const uint32_t words[7] = {};
    for (uint32_t i = 0; i < 20; ++i) {
        MsnTeamAdd(&table, i, i, MSN_TEAM_FLAG_EXTRA1 | MSN_TEAM_FLAG_EXTRA2, 0, 0, u"t");
        MsnTeamSetExtra1(&table, i, 1, 2, u"p");
        MsnTeamSetExtra2(&table, i, 1, 2, words, u"g", u"x");
    }
    MsnTeamClear(&table);  // the leak check at exit sees anything left
    EXPECT_EQ(table.count, 0u);
    EXPECT_EQ(MsnTeamGet(&table, 3), nullptr);
    EXPECT_EQ(MsnTeamFind(&table, 3, 0), nullptr);
    EXPECT_EQ(MsnTeamNext(&table, nullptr), nullptr);
    // Index 3 was taken before the clear. Adding there again succeeds without another MsnTeamInit,
    // which shows that both the array slot and the key were released.
    EXPECT_NE(MsnTeamAdd(&table, 3, 3, 0, 0, 0, u"again"), nullptr);
    EXPECT_EQ(MsnTeamFind(&table, 3, 0), MsnTeamGet(&table, 3));
}

TEST(MsnTeamDeathTest, ExtrasNeedTheirEntryAndFlag)
{
    const uint32_t words[7] = {};
    // Builds a table with one entry at index 0 carrying the given flags, then runs the call on it.
    // There is no MsnTeamDestroy because the call is expected to end in an assert.
    auto with = [](uint32_t flags, auto call) {
        MsnTeam table;
        MsnTeamInit(&table);
        MsnTeamAdd(&table, 0, 1, flags, 0, 0, u"t");
        call(&table);
    };
    // The entry has the other extra's flag, so a check for just any extra flag would let this call
    // through.
    KV_EXPECT_ASSERTS("MsnTeam\\.cpp", "\\(entry->flags & MSN_TEAM_FLAG_EXTRA1\\) != 0",
                      with(MSN_TEAM_FLAG_EXTRA2, [](MsnTeam* t) { MsnTeamSetExtra1(t, 0, 1, 2, u"p"); }));
    KV_EXPECT_ASSERTS("MsnTeam\\.cpp", "\\(entry->flags & MSN_TEAM_FLAG_EXTRA2\\) != 0",
                      with(MSN_TEAM_FLAG_EXTRA1, [&](MsnTeam* t) { MsnTeamSetExtra2(t, 0, 1, 2, words, u"g", u"x"); }));
    // Index 1 holds no entry. The flag on entry 0 would allow the extra, so only the missing entry
    // can stop the call.
    KV_EXPECT_ASSERTS("MsnTeam\\.cpp", "entry != nullptr",
                      with(MSN_TEAM_FLAG_EXTRA1, [](MsnTeam* t) { MsnTeamSetExtra1(t, 1, 1, 2, u"p"); }));
}

// Scores -----------------------------------------------------------------------------------

class MsnScoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock has to be in place before a score is set, because a clock entry starts
        // running at that moment.
        HostClockUseManual(1000000);
        MsnScoreInit(&scores);
    }
    void TearDown() override
    {
        // Entries are freed first, then the system clock is restored so that later tests in the
        // process do not run on a frozen clock.
        MsnScoreClear(&scores);
        HostClockUseSystem();
    }
    // Stores an entry whose texts live in local strings. They are overwritten after the call and
    // gone when the helper returns, so an entry that kept the pointers would read wrong text.
    void Set(uint32_t index, uint32_t flags, uint32_t limit)
    {
        std::u16string one = u"objective", two = u"detail";
        const MsnScoreData data = {flags, limit, one.c_str(), 4, two.c_str(), {1, 2, 3}};
        MsnScoreSet(&scores, index, &data);
        one.assign(u"changed");  // the entry keeps its own copies
    }
    MsnScore scores;
};

TEST_F(MsnScoreTest, ClockCountsDownToZero)
{
    Set(2, MSN_SCORE_FLAG_CLOCK, 60000);
    // The caller passes only the clock flag; setting the entry adds the running flag, so a new
    // clock needs no separate start.
    EXPECT_EQ(MsnScoreGet(&scores, 2)->flags, MSN_SCORE_FLAG_CLOCK | MSN_SCORE_FLAG_RUNNING);
    EXPECT_EQ(std::u16string(MsnScoreGet(&scores, 2)->text1), u"objective");
    EXPECT_EQ(MsnScoreGetTime(&scores, 2), 60000u);
    HostClockAdvance(20000);
    EXPECT_EQ(MsnScoreGetTime(&scores, 2), 40000u);
    HostClockAdvance(41000);  // started 61 s ago
    // The time left stops at 0. Plain unsigned subtraction, 60000 - 61000, would wrap to
    // 4294966296.
    EXPECT_EQ(MsnScoreGetTime(&scores, 2), 0u);
}

TEST_F(MsnScoreTest, StoppedClockResumesFromItsElapsedTime)
{
    Set(0, MSN_SCORE_FLAG_CLOCK, 60000);
    HostClockAdvance(12000);
    // The elapsed time given here replaces the 12 s measured locally, so 60000 - 30000 = 30000 ms
    // are left.
    MsnScoreStop(&scores, 0, 30000);  // the server says 30 s have run
    HostClockAdvance(50000);          // a stopped clock does not move
    EXPECT_EQ(MsnScoreGetTime(&scores, 0), 30000u);
    uint32_t elapsed = 0;
    MsnScoreResume(&scores, 0, &elapsed);
    EXPECT_EQ(elapsed, 30000u);
    HostClockAdvance(5000);
    EXPECT_EQ(MsnScoreGetTime(&scores, 0), 25000u);
    MsnScoreResume(&scores, 0, &elapsed);  // a running clock goes on
    // Resuming a running clock only reports: 30000 ms from the stop plus 5000 since the resume.
    // Starting it afresh would lose those 5 s.
    EXPECT_EQ(elapsed, 35000u);
    EXPECT_EQ(MsnScoreGetTime(&scores, 0), 25000u);

    // Counting up.
    Set(1, MSN_SCORE_FLAG_CLOCK, 0);
    // With a limit of 0 there is nothing to count down from, so the time reported is the elapsed
    // time itself.
    HostClockAdvance(7000);
    EXPECT_EQ(MsnScoreGetTime(&scores, 1), 7000u);
}

TEST_F(MsnScoreTest, EntriesThatAreNoClock)
{
    Set(0, 0, 60000);
    // The limit of 60000 has no effect without the clock flag, and an index without an entry
    // answers 0 in the same way.
    EXPECT_EQ(MsnScoreGetTime(&scores, 0), 0u);
    EXPECT_EQ(MsnScoreGetTime(&scores, 9), 0u);
    // Starts at 5 so that the 0 expected below proves the output is written even when the entry is
    // no clock.
    uint32_t elapsed = 5;
    MsnScoreResume(&scores, 0, &elapsed);
    EXPECT_EQ(elapsed, 0u);
    MsnScoreStop(&scores, 9, 1);
    // Replacing and removing free the old entries (the leak check sees it).
    Set(0, MSN_SCORE_FLAG_CLOCK, 0);
    Set(0, 0, 0);
    MsnScoreRemove(&scores, 0);
    // Removing an entry that is already gone does nothing, so callers need not check first.
    MsnScoreRemove(&scores, 0);
    EXPECT_EQ(MsnScoreGet(&scores, 0), nullptr);
    Set(70, 0, 0);
    EXPECT_NE(MsnScoreGet(&scores, 70), nullptr);
}

// Rules ------------------------------------------------------------------------------------

TEST(MsnRules, ChapterSets)
{
    // Each set collects bits, and bit 0 is added as soon as the set has another. Access 0x10 puts
    // 0x4 into set 1 alone, which gives 0x5; feature 0x20000 puts 0x10 into sets 0 and 1, which
    // gives 0x11 in both.
    struct Case {
        uint64_t access, features;
        uint32_t sets[4];
    };
    // Moves a mask into the upper half of the 64-bit value: 0x100 * high is bit 40.
    const uint64_t high = 1ull << 32;
    const Case cases[] = {
        {0x1, 0, {0x3, 0x3, 0, 0}},
        {0x2, 0, {0x5, 0x5, 0, 0}},
        {0x4, 0, {0x9, 0x9, 0, 0}},
        {0x8, 0, {0, 0x3, 0, 0}},
        {0x10, 0, {0, 0x5, 0, 0}},
        {0x20, 0, {0, 0x9, 0, 0}},
        {0x100000, 0, {0, 0, 0x3, 0}},
        {0x200000, 0, {0, 0, 0x5, 0}},
        {0x400000, 0, {0, 0, 0x9, 0}},
        {0x100 * high, 0, {0, 0, 0, 0x3}},
        {0x200 * high, 0, {0, 0, 0, 0x5}},
        {0x400 * high, 0, {0, 0, 0, 0x9}},
        {0, 0x20000, {0x11, 0x11, 0, 0}},
        {0, 0x1 * high, {0, 0x11, 0, 0}},
        {0, 0x40000, {0, 0, 0x11, 0x11}},
        {0, 0x2 * high, {0x21, 0x21, 0, 0}},
        // Bits outside the masks count for nothing.
        {0xFF8FFFC0u | 0xF8FFull * high, 0xFFF9FFFFu | 0xFFFFFFFCull * high, {0, 0, 0, 0}},
        {0x3F | 0x700000 | 0x700 * high, 0x60000 | 0x3 * high, {0x3F, 0x3F, 0x1F, 0x1F}},
    };
    for (const Case& c : cases) {
        // The filler makes a set that was not written fail the comparison; sets that stay empty
        // must be written as 0 too.
        uint32_t sets[4] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
        MsnChapterSets(c.access, c.features, sets);
        EXPECT_EQ(std::vector<uint32_t>(sets, sets + 4), std::vector<uint32_t>(c.sets, c.sets + 4))
            << std::hex << c.access << " " << c.features;
    }
}

TEST(MsnRules, CombatInstance)
{
    struct Case {
        int32_t global;
        uint32_t district, kind, flags, answer;
    };
    // Kind 4 or a global of -2 is enough in district 0, while kind 6 and flag 0x40000 count only
    // in district 1. The case with -1 and 0x3FFFF comes close on both: a different negative value,
    // and the bits below the flag without the flag.
    const Case cases[] = {
        {0, 0, 4, 0, 1},       {-2, 0, 0, 0, 1},      {0, 1, 0, 0x40000, 1}, {0, 1, 6, 0, 1},
        {0, 0, 6, 0x40000, 0}, {0, 2, 6, 0x40000, 0}, {-1, 1, 5, 0x3FFFF, 0}, {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsnIsCombatInstance(c.global, c.district, c.kind, c.flags), c.answer)
            << c.global << " " << c.district << " " << c.kind << " " << c.flags;
}
