// The shutdown's bounded wait on the Host's manual clock: it asks once per
// pause (never spins), and gives up at its limit.
#include "Lanthorn/PortalWait.h"

#include "Host/HostClock.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<int> s_asks{0};
std::atomic<int> s_doneAt{0};   // the ask that answers true; 0: never

bool Done()
{
    const int ask = ++s_asks;
    return s_doneAt != 0 && ask >= s_doneAt;
}

// Waits (real time) until the wait has asked n times.
bool AskedTimes(int n)
{
    for (int i = 0; i < 5000 && s_asks < n; ++i)
        std::this_thread::sleep_for(1ms);
    return s_asks == n;
}

struct WaitCase {
    const char* name;
    int doneAt;
    bool expected;
};

class PortalWait : public ::testing::TestWithParam<WaitCase> {
protected:
    void SetUp() override { HostClockUseManual(1000); }
    void TearDown() override { HostClockUseSystem(); }
};

TEST_P(PortalWait, AsksOncePerPauseUntilDoneOrTheLimit)
{
    const WaitCase& c = GetParam();
    s_asks = 0;
    s_doneAt = c.doneAt;
    std::atomic<int> result{-1};
    std::atomic<uint32_t> waiterId{0};
    std::thread waiter([&] {
        waiterId = HostThreadGetCurrentId();
        result = PortalWaitUntil(Done, 15000, 5) ? 1 : 0;
    });
    // Once it has asked, it pauses on the clock: a move of the clock counts
    // against that pause. The clock stands still meanwhile, so a waiter that
    // spun would ask again and again instead.
    auto pauses = [&] { return HostClockAwaitPendingWaits(waiterId, 1, 10000); };

    ASSERT_TRUE(AskedTimes(1));
    EXPECT_TRUE(pauses());
    EXPECT_EQ(s_asks, 1);
    HostClockAdvance(4);
    EXPECT_EQ(HostClockPendingWaits(waiterId), 1u) << "its 5 ms pause ended early";
    EXPECT_EQ(s_asks, 1) << "asked again before its 5 ms pause ended";
    HostClockAdvance(1);
    ASSERT_TRUE(AskedTimes(2));

    if (c.doneAt == 0) {
        // 14999 ms after the start it asks again and keeps waiting; the
        // question after the limit is its last.
        EXPECT_TRUE(pauses());
        HostClockAdvance(14994);
        ASSERT_TRUE(AskedTimes(3));
        EXPECT_TRUE(pauses());
        EXPECT_EQ(result, -1) << "gave up before its limit";
        HostClockAdvance(5);
    }
    waiter.join();
    EXPECT_EQ(result, c.expected ? 1 : 0);
    EXPECT_EQ(s_asks, c.doneAt == 0 ? 4 : c.doneAt);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortalWait,
                         ::testing::Values(WaitCase{"stops on the second question", 2, true},
                                           WaitCase{"never stops", 0, false}),
                         [](const auto& info) { return info.index == 0 ? "Stops" : "NeverStops"; });

} // namespace
