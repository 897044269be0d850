// Item timers on the (fake) server timer queue: order, expiry, cancelling.
#include "Products/Kv/Text/ItemTimer.h"

#include "Products/Kv/Text/Tests/AgTimerFake.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorder : ItemTimer {
    void Expired(uint32_t first, uint32_t second) override
    {
        calls.push_back("expired " + std::to_string(first) + " " + std::to_string(second));
    }
    void Cancelled(uint32_t first, uint32_t second) override
    {
        calls.push_back("cancelled " + std::to_string(first) + " " + std::to_string(second));
    }
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(ItemTimerTest, EntriesFireInDueOrderAndEqualTimesInInsertionOrder)
{
    AgFakeReset(1000);
    Recorder timer;
    ItemTimerAdd(&timer, 1, 500, 10);
    ItemTimerAdd(&timer, 2, 200, 20);
    ItemTimerAdd(&timer, 3, 500, 30);
    ItemTimerAdd(&timer, 4, 200, 40);
    EXPECT_EQ(timer.dueTime, 1200u);
    EXPECT_EQ(AgFakeQueue().size(), 1u);
    AgFakeAdvanceTo(1199);
    EXPECT_TRUE(timer.calls.empty());
    AgFakeAdvanceTo(1200);
    EXPECT_EQ(timer.calls, (Calls{"expired 2 20", "expired 4 40"}));
    EXPECT_EQ(timer.dueTime, 1500u);
    AgFakeAdvanceTo(2000);
    EXPECT_EQ(timer.calls, (Calls{"expired 2 20", "expired 4 40", "expired 1 10", "expired 3 30"}));
    EXPECT_EQ(timer.queue, nullptr);
    EXPECT_TRUE(AgFakeQueue().empty());
}

TEST(ItemTimerTest, CancellingKeepsTheElementDueAtItsEarliestEntry)
{
    AgFakeReset(0);
    Recorder timer;
    ItemTimerAdd(&timer, 1, 100, 11);
    ItemTimerAdd(&timer, 2, 300, 22);
    ItemTimerAdd(&timer, 3, 600, 33);
    ItemTimerCancel(&timer, 2);  // a later entry: due time unchanged
    EXPECT_EQ(timer.dueTime, 100u);
    ItemTimerCancel(&timer, 1);  // the first: moves to the next
    EXPECT_EQ(timer.dueTime, 600u);
    ItemTimerCancel(&timer, 9);  // none: nothing
    ItemTimerCancel(&timer, 3);
    EXPECT_EQ(timer.queue, nullptr);
    EXPECT_EQ(timer.calls, (Calls{"cancelled 2 22", "cancelled 1 11", "cancelled 3 33"}));
    EXPECT_EQ(AgFakeCalls(), (Calls{"schedule 100", "schedule 600", "unschedule"}));
}

TEST(ItemTimerTest, NoDelayExpiresAtOnce)
{
    AgFakeReset(50);
    Recorder timer;
    ItemTimerAdd(&timer, 7, 0, 8);
    EXPECT_EQ(timer.calls, (Calls{"expired 7 8"}));
    EXPECT_TRUE(AgFakeCalls().empty());
    EXPECT_EQ(timer.queue, nullptr);
}

// Entries due across the clock's wrap keep their order; a destroyed record
// leaves the queue with its entries freed.
TEST(ItemTimerTest, WrapAndDestroy)
{
    AgFakeReset(0xFFFFFF00u);
    auto* timer = new Recorder;
    ItemTimerAdd(timer, 1, 0x200, 0);  // due 0x100 after the wrap
    ItemTimerAdd(timer, 2, 0x80, 0);   // due before the wrap
    EXPECT_EQ(timer->dueTime, 0xFFFFFF80u);
    delete static_cast<AgTimerLink*>(timer);
    EXPECT_TRUE(AgFakeQueue().empty());

    Recorder empty;
    KV_EXPECT_ASSERTS("ItemTimer.cpp", "entry", ItemTimerFire(&empty));
}

} // namespace
