// The UI context over recording fakes of the contexts it makes: creation and
// destruction in their orders, each neighbour once (the in-game UI context
// destroys the window contexts, so they are not destroyed twice); a repeated
// account identity changes nothing, a new one clears and stamps; the
// preference code tables come from their owners; caller errors assert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Host/HostClock.h"
#include "Products/Kv/Ui/UiContext.h"
#include "Products/Kv/Ui/UiContextNeighbours.h"
#include "Products/Kv/Ui/UiPref.h"
#include "Products/Kv/UiCtl/UiDistrictCounts.h"

namespace {

// Replaces the functions that the UI context calls with fakes which append their own names to one
// shared list, so a test can compare a whole call sequence, order included. The fixture empties
// the list and puts the host clock under manual control before each test. The tests create the
// context themselves and destroy it at their end, because a second creation while one is alive
// asserts. They clear the list again just before the step under examination, so that earlier calls
// do not show up in the comparison.
std::vector<std::string> g_calls;
// The pair values are not compared by the tests; the two tables differ in length (2 and 3), which
// tells them apart.
const PrefCodePair kSort[2] = {{1, 0}, {0, 1}};
const PrefCodePair kSkill[3] = {{2, 2}, {0, 0}, {1, 1}};

} // namespace

// The recording fakes.
void UiDistrictCountsCreate() { g_calls.push_back("UiDistrictCountsCreate"); }
void UiDistrictCountsDestroy() { g_calls.push_back("UiDistrictCountsDestroy"); }
void UiDistrictCountsClear() { g_calls.push_back("UiDistrictCountsClear"); }
void GmContextCreate() { g_calls.push_back("GmContextCreate"); }
void GmContextReset() { g_calls.push_back("GmContextReset"); }
void GmContextDestroy() { g_calls.push_back("GmContextDestroy"); }
void GmHelpCreateLists() { g_calls.push_back("GmHelpCreateLists"); }
void GmPersonCreateCollector() { g_calls.push_back("GmPersonCreateCollector"); }
void AtnContextCreate() { g_calls.push_back("AtnContextCreate"); }
void ObContextCreate() { g_calls.push_back("ObContextCreate"); }
void GuildContextCreate() { g_calls.push_back("GuildContextCreate"); }
void AtnSortPrefMap(const PrefCodePair** pairs, uint32_t* count)
{
    g_calls.push_back("AtnSortPrefMap");
    *pairs = kSort;
    *count = 2;
}
void GmCtlSkPrefValueTable(uint32_t valueIndex, const PrefCodePair** pairs, uint32_t* count)
{
    // The index is recorded with the name, so the comparison also proves that the caller's index
    // is passed on unchanged.
    g_calls.push_back("GmCtlSkPrefValueTable " + std::to_string(valueIndex));
    *pairs = kSkill;
    *count = 3;
}

namespace {

class UiContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock counts milliseconds: 10 * 60000 starts it at ten minutes, away from zero.
        HostClockUseManual(10ull * 60000);
        g_calls.clear();
    }
    // Restores the system clock so the manual one does not leak into tests that run later in the
    // same program.
    void TearDown() override { HostClockUseSystem(); }
};

TEST_F(UiContextTest, MadeAndDestroyedInOrderEachOnce)
{
    UiContextCreate();
    EXPECT_EQ(g_calls, (std::vector<std::string> {"UiDistrictCountsCreate", "GmContextCreate", "AtnContextCreate",
                                                  "GuildContextCreate", "GmHelpCreateLists", "ObContextCreate",
                                                  "GmPersonCreateCollector"}));
    // The manual clock does not move between creation and this read, so exact equality holds.
    const uint32_t minute = TimeGetMinutes();
    EXPECT_EQ(UiContextGet()->startMinute, minute);
    EXPECT_EQ(UiContextGet()->reminderMinute, minute);
    g_calls.clear();
    UiContextDestroy();
    EXPECT_EQ(g_calls, (std::vector<std::string> {"UiDistrictCountsDestroy", "GmContextDestroy"}));
}

TEST_F(UiContextTest, NewAccountClearsAndStampsAndTheSameOneChangesNothing)
{
    UiContextCreate();
    const uint32_t account[4] = {1, 2, 3, 4};
    HostClockAdvance(3 * 60000);
    g_calls.clear();
    UiContextSetAccount(account);
    EXPECT_EQ(g_calls, (std::vector<std::string> {"UiDistrictCountsClear", "GmContextReset"}));
    const uint32_t stamped = TimeGetMinutes();
    EXPECT_EQ(UiContextGet()->startMinute, stamped);
    // Makes the reminder differ from the start minute; had the repeated account stamped again, the
    // checks below would see it.
    UiContextGet()->reminderMinute = stamped + 1;

    HostClockAdvance(5 * 60000);
    g_calls.clear();
    UiContextSetAccount(account);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(UiContextGet()->startMinute, stamped);
    EXPECT_EQ(UiContextGet()->reminderMinute, stamped + 1);

    // Differs from the first account in the last word alone, so a comparison that stopped early
    // would miss the change.
    const uint32_t other[4] = {1, 2, 3, 5};
    UiContextSetAccount(other);
    EXPECT_EQ(g_calls, (std::vector<std::string> {"UiDistrictCountsClear", "GmContextReset"}));
    // Five minutes were advanced since the first stamp, and the reminder is pulled from stamped +
    // 1 to the same minute.
    EXPECT_EQ(UiContextGet()->startMinute, stamped + 5);
    EXPECT_EQ(UiContextGet()->reminderMinute, stamped + 5);
    EXPECT_EQ(UiContextGet()->account[3], 5u);
    UiContextDestroy();
}

TEST_F(UiContextTest, CallerErrorsAssert)
{
    // The threadsafe style runs the program afresh for each death test instead of continuing from
    // a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UiContextGet(), testing::ExitedWithCode(1), "");
    UiContextCreate();
    // The failing second creation happens in the child process; the parent's context survives and
    // still has to be destroyed below.
    EXPECT_EXIT(UiContextCreate(), testing::ExitedWithCode(1), "");
    UiContextDestroy();
}

TEST_F(UiContextTest, PreferenceCodeTablesComeFromTheirOwners)
{
    struct Case {
        uint32_t index;
        const char* owner;   // null: none
        uint32_t count;
    };
    const Case cases[] = {{0, "AtnSortPrefMap", 2},
                          {16, "GmCtlSkPrefValueTable 16", 3},
                          {17, "GmCtlSkPrefValueTable 17", 3},
                          {18, "GmCtlSkPrefValueTable 18", 3},
                          {1, nullptr, 0},
                          {15, nullptr, 0},
                          {19, nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        g_calls.clear();
        // Both outputs start with wrong values, so a table function that left them untouched for
        // an index without an owner would fail.
        const PrefCodePair stale[1] = {{9, 9}};
        const PrefCodePair* pairs = stale;
        uint32_t count = 99;
        UiPrefCodeTable(c.index, &pairs, &count);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(pairs == nullptr, c.owner == nullptr) << "both outputs cleared when no owner answers";
        EXPECT_EQ(g_calls, c.owner != nullptr ? std::vector<std::string> {c.owner} : std::vector<std::string> {});
    }
}

} // namespace
