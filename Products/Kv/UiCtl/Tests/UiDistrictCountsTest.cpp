// The district counts on the kit's framework and manual clock: answers
// arriving as the session posts them (copied, stamped, broadcast; an error
// only logged), requests repeated only for answers older than 30 s (the context clock) and never
// while one is pending, the log-in before a query while the account session
// is down, and the expiry of old and never-answered entries.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"
#include "Products/Kv/UiCtl/UiDistrictCounts.h"

namespace {

using Args = std::vector<std::string>;

constexpr uint32_t kMission = 12;
constexpr int32_t kRegion = 2;

class UiDistrictCountsTest : public UiFrontTest {
protected:
    void SetUp() override
    {
        UiFrontTest::SetUp();
        Listen(UI_MSG_DISTRICT_COUNTS);
        UiDistrictCountsCreate();
    }
    void TearDown() override
    {
        UiDistrictCountsDestroy();
        UiFrontTest::TearDown();
    }

    // The session's answer for (mission, region): counts base, base + 1, ...,
    // posted to the main context as the session posts it and dispatched by
    // one step of the context to its handlers of event type 30.
    void Answer(uint32_t mission, int32_t region, uint32_t base, uint32_t result = 0)
    {
        GcDistrictRecord record {};
        record.result = result;
        record.a = 7;
        record.b = mission;
        record.c = uint32_t(region);
        for (uint32_t i = 0; i < UI_DISTRICT_COUNTS; ++i) {
            record.counts[i] = base + i;
            record.total += base + i;
        }
        ASSERT_EQ(EvtPost(context, 0, GC_NOTIFY_DISTRICT_COUNTS, &record, sizeof record), 1u);
        EvtContextStep(context, 0);
        PropSetContext(EvtContextProp(context));
    }
    static size_t Queries() { return CallsOf("GcQueryDistrictCounts").size(); }
};

TEST_F(UiDistrictCountsTest, AnswerIsCopiedStampedAndBroadcast)
{
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion), UI_DISTRICT_NONE);
    UiDistrictCountsRequest(kMission, kRegion);
    const Args query = {std::to_string(UiKitMap().travelType), std::to_string(kMission), std::to_string(kRegion)};
    EXPECT_EQ(CallsOf("GcQueryDistrictCounts"), (std::vector<Args> {query}));
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion), UI_DISTRICT_USABLE);

    Answer(kMission, kRegion, 40);
    for (uint32_t i = 0; i < UI_DISTRICT_COUNTS; ++i) EXPECT_EQ(UiDistrictCountsGet(kMission, kRegion, i), 40 + i);
    EXPECT_EQ(Heard(UI_MSG_DISTRICT_COUNTS),
              (std::vector<UiFrontHeard> {{UI_MSG_DISTRICT_COUNTS, {kMission, uint32_t(kRegion)}, {}}}));

    // An error word ends the handling; an answer for an entry nobody asked
    // about is dropped.
    Answer(kMission, kRegion, 90, 5);
    Answer(kMission + 1, kRegion, 90);
    EXPECT_EQ(UiDistrictCountsGet(kMission, kRegion, 0), 40u);
    EXPECT_EQ(UiDistrictCountsGetState(kMission + 1, kRegion), UI_DISTRICT_NONE);
    EXPECT_EQ(Heard(UI_MSG_DISTRICT_COUNTS).size(), 1u);
}

TEST_F(UiDistrictCountsTest, OnlyAnswersOlderThan30SecondsAreAskedAgain)
{
    UiDistrictCountsRequest(kMission, kRegion);
    UiDistrictCountsRequest(kMission, kRegion);
    EXPECT_EQ(Queries(), 1u) << "a pending request is not repeated";
    Answer(kMission, kRegion, 1);
    TimeAdvanceRecorded(30000);
    UiDistrictCountsRequest(kMission, kRegion);
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion), UI_DISTRICT_USABLE);
    EXPECT_EQ(Queries(), 1u) << "30 s old is still fresh";
    TimeAdvanceRecorded(1);
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion), UI_DISTRICT_STALE);
    UiDistrictCountsRequest(kMission, kRegion);
    EXPECT_EQ(Queries(), 2u);
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion), UI_DISTRICT_STALE) << "stale until answered";
    EXPECT_TRUE(CallsOf("GcLogin").empty()) << "the account session is connected";
}

TEST_F(UiDistrictCountsTest, LogsInBeforeTheQueryWhileNotConnected)
{
    UiFront().authStatus = -1;
    UiFront().newauth = 1;
    UiDistrictCountsRequest(kMission, kRegion);
    ASSERT_EQ(UiKitSessionCalls().size(), 3u);
    EXPECT_EQ(UiKitSessionCalls()[0], (UiKitCall {"GcLogin", {"(null)", "(null)", "(null)", "(null)", "1"}}));
    EXPECT_EQ(UiKitSessionCalls()[1].fn, "MsCliGetTravelType");
    EXPECT_EQ(UiKitSessionCalls()[2].fn, "GcQueryDistrictCounts");
}

TEST_F(UiDistrictCountsTest, ExpireForgetsOldAndNeverAnsweredEntries)
{
    // An answer older than 300 s goes (the context's clock stamps it).
    UiDistrictCountsRequest(kMission, kRegion + 1);
    Answer(kMission, kRegion + 1, 3);
    TimeAdvanceRecorded(300000);
    UiDistrictCountsExpire();
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion + 1), UI_DISTRICT_STALE) << "answered 300 s ago";
    TimeAdvanceRecorded(1);
    UiDistrictCountsExpire();
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion + 1), UI_DISTRICT_NONE);

    // The clock counts the client's time: from 0, an entry never answered
    // goes once the client has run 300 s.
    TimeAdvanceRecorded(0u - TimeGetMs());
    UiDistrictCountsRequest(kMission, kRegion);
    TimeAdvanceRecorded(299999);
    UiDistrictCountsExpire();
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion), UI_DISTRICT_USABLE);
    TimeAdvanceRecorded(1);
    UiDistrictCountsExpire();
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion), UI_DISTRICT_NONE);

    UiDistrictCountsRequest(kMission, kRegion);
    UiDistrictCountsClear();
    EXPECT_EQ(UiDistrictCountsGetState(kMission, kRegion), UI_DISTRICT_NONE);
}

TEST_F(UiDistrictCountsTest, CallerErrorsAreAssertions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UiDistrictCountsRequest(kMission, kRegion);
    EXPECT_EXIT(UiDistrictCountsGet(kMission, kRegion, 11), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(UiDistrictCountsGet(kMission + 1, kRegion, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(UiDistrictCountsCreate(), testing::ExitedWithCode(1), "");
}

} // namespace
