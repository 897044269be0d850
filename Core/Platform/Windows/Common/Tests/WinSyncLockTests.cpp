// Locks, events and interlocked operations.
#include "Core/Platform/Windows/Common/WinSyncLock.h"

#include "Core/Platform/Windows/Exe/ExeInt.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(SyncLock, ExcludesOtherThreadsAndLetsItsOwnerEnterAgain)
{
    SyncLock lock;
    SyncLockInit(&lock);
    // A plain long, read and written back in two steps. If two threads overlapped, one update
    // would be lost and the total would fall short of 4 * 5000 = 20000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                CSyncLockScope outer(&lock);
                CSyncLockScope inner(&lock);   // recursive entry by the owner
                const long seen = counter;
                counter = seen + 1;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 20000);
    SyncLockDestroy(&lock);
}

TEST(Event, ManualResetStaysSetAutoResetReleasesOneWait)
{
    // The arguments are the initial state, then auto-reset: this event starts unset and is
    // manual-reset, so both waits below pass on one set.
    HEvent manual = EventCreate(false, false);
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(EventSet(manual));
    EXPECT_TRUE(EventWait(manual));
    EXPECT_TRUE(EventWait(manual));
    EXPECT_TRUE(EventReset(manual));
    // A timeout of 0 only polls. EventWait has no time limit and would hang here on the unset
    // event.
    EXPECT_EQ(HostWaitForSingle(manual, 0), HOST_WAIT_TIMEOUT);
    EventClose(manual);

    // Starts set, so the first wait passes without EventSet and uses up the signal; the poll after
    // it times out.
    HEvent autoReset = EventCreate(true, true);
    ASSERT_NE(autoReset, nullptr);
    EXPECT_TRUE(EventWait(autoReset));
    EXPECT_EQ(HostWaitForSingle(autoReset, 0), HOST_WAIT_TIMEOUT);
    EventClose(autoReset);
    EventClose(nullptr);
}

TEST(Event, WaitEndsWhenAnotherThreadSets)
{
    // The thread may set the event before or after the wait begins. An auto-reset event stays set
    // until a wait consumes it, so both orders pass.
    HEvent event = EventCreate(false, true);
    std::thread setter([&] { EventSet(event); });
    EXPECT_TRUE(EventWait(event));
    setter.join();
    EventClose(event);
}

TEST(EventDeathTest, WaitWithTheWaitMarkSetAsserts)
{
    coretest::ScopedReportFolder reports;
    // Created set, so that if the wait mark were not checked, the wait would return and the test
    // would fail instead of hanging.
    HEvent event = EventCreate(true, false);
    // The mark is set in the child process only, so the thread running the tests keeps its own
    // slot unchanged.
    EXPECT_EXIT(
        {
            HostTlsSetValue(ExeIntGetWaitMarkSlot(), reinterpret_cast<void*>(1));
            EventWait(event);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): AssertCanWait\r\n"), std::string::npos) << reports.Report();
    EXPECT_NE(reports.Report().find("File: WinSyncLock.cpp("), std::string::npos);
    EventClose(event);
}

TEST(CoreAtomic, ReturnsAsTheInterlockedFamilyDoes)
{
    // Increment and decrement give the new value (6, then 5), while exchange gives the old one: 5
    // comes back although 9 is now stored.
    volatile int32_t value = 5;
    EXPECT_EQ(CoreAtomicIncrement(&value), 6);
    EXPECT_EQ(CoreAtomicDecrement(&value), 5);
    EXPECT_EQ(CoreAtomicExchange(&value, 9), 5);
    EXPECT_EQ(value, 9);
}

} // namespace
