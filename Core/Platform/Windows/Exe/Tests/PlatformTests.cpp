// Platform start-up and shutdown. Shutting down cannot be undone, so those
// cases run in a child process each.
#include "Core/Platform/Windows/Exe/ExePlatform.h"

#include "Core/Platform/Windows/Exe/ExeInt.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostNet.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Checks what loading has already set up, then follows the platform from not started through
// running and shutting down to shut down, with its hooks, its unload and its fatal start-up
// errors. A child that ends with std::_Exit skips the exit handlers, so only the calls written in
// the test have run. The fatal cases exit with 1 and leave a report that the parent reads.
TEST(Platform, LoadStartedWindowsSocketsAndTheWaitMark)
{
    EXPECT_GE(HostWsaStartupCount(), 1u);
    EXPECT_NE(ExeIntGetWaitMarkSlot(), HOST_TLS_OUT_OF_INDEXES);
    EXPECT_TRUE(ExeIntCanWait());
}

// Repeating PlatformInit while running changes nothing, but after a shutdown it logs one severity
// 2 line and leaves the state alone. The log is checked before that last call as well, to show
// that the harmless repeat did not write the line.
TEST(PlatformDeathTest, StartsOnceAndCannotRestartAfterShutdown)
{
    EXPECT_EXIT(
        {
            coretest::LogCapture capture;
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_NOT_STARTED);
            PlatformShutdown();   // before start-up: nothing
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_NOT_STARTED);
            PlatformInit();
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_RUNNING);
            PlatformInit();
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_RUNNING);
            PlatformShutdown();
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_SHUT_DOWN);
            CORE_CHILD_CHECK(!capture.Has(2, "PlatformInit: attempt to reinitialize after shutdown"));
            PlatformInit();
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_SHUT_DOWN);
            CORE_CHILD_CHECK(capture.Has(2, "PlatformInit: attempt to reinitialize after shutdown"));
            PlatformShutdown();   // after shutdown: nothing
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each hook stores the next number from the counter: 1 and 2 prove the order, and a hook that ran
// again would push the counter past 2. They are globals because the hooks capture nothing.
std::atomic<int> s_hookOrder{0};
int s_firstHook = 0;
int s_secondHook = 0;

TEST(PlatformDeathTest, ShutdownRunsTheHooksOnceInOrder)
{
    EXPECT_EXIT(
        {
            PlatformAddShutdownHook([] { s_firstHook = ++s_hookOrder; });
            PlatformAddShutdownHook([] { s_secondHook = ++s_hookOrder; });
            PlatformInit();
            PlatformShutdown();
            CORE_CHILD_CHECK(s_firstHook == 1 && s_secondHook == 2);
            PlatformRunShutdownHooks();   // taken out by the shutdown: none left
            CORE_CHILD_CHECK(s_hookOrder.load() == 2);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

HHostObject s_hookEntered = nullptr;
HHostObject s_hookRelease = nullptr;

// The events fix the order of the threads: the hook signals that the shutdown is under way, the
// second caller is seen waiting, and only then is the hook released. Without them the second call
// might come after the shutdown had finished and prove nothing.
TEST(PlatformDeathTest, ConcurrentShutdownReturnsOnlyWhenDone)
{
    EXPECT_EXIT(
        {
            s_hookEntered = HostEventCreate(true, false);
            s_hookRelease = HostEventCreate(true, false);
            // The performing caller blocks in a hook until released.
            PlatformAddShutdownHook([] {
                HostEventSet(s_hookEntered);
                HostWaitForSingle(s_hookRelease, HOST_INFINITE);
            });
            PlatformInit();
            std::thread performer([] { PlatformShutdown(); });
            HostWaitForSingle(s_hookEntered, HOST_INFINITE);
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_SHUTTING_DOWN);

            std::atomic<bool> returned{false};
            std::atomic<uint32_t> stateAtReturn{0};
            std::atomic<uint32_t> secondId{0};
            std::thread second([&] {
                // Published before the call so that the main thread can ask whether this thread
                // waits; zero means it has not got here yet.
                secondId = HostThreadGetCurrentId();
                PlatformShutdown();
                // Read directly after the return, to show that the shutdown was complete at that
                // moment and not just some time later.
                stateAtReturn = PlatformGetState();
                returned = true;
            });
            // The second caller waits while the first is busy.
            CORE_CHILD_CHECK(coretest::Eventually([&] { return secondId != 0 && HostThreadIsWaiting(secondId); }));
            CORE_CHILD_CHECK(!returned.load());
            HostEventSet(s_hookRelease);
            second.join();
            performer.join();
            CORE_CHILD_CHECK(returned.load());
            CORE_CHILD_CHECK(stateAtReturn.load() == PLATFORM_SHUT_DOWN);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The unload gives back one Winsock start-up and the wait mark slot. A second unload must not
// lower the start-up count again.
TEST(PlatformDeathTest, UnloadShutsDownAndCleansUp)
{
    EXPECT_EXIT(
        {
            PlatformInit();
            const uint32_t startups = HostWsaStartupCount();
            PlatformUnload();
            CORE_CHILD_CHECK(PlatformGetState() == PLATFORM_SHUT_DOWN);
            CORE_CHILD_CHECK(HostWsaStartupCount() == startups - 1);
            CORE_CHILD_CHECK(ExeIntGetWaitMarkSlot() == HOST_TLS_OUT_OF_INDEXES);
            PlatformUnload();   // once only
            CORE_CHILD_CHECK(HostWsaStartupCount() == startups - 1);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// std::exit is essential here: it runs the registered exit functions, which std::_Exit would skip,
// and the hook's line on stderr would never appear.
TEST(PlatformDeathTest, ExitAfterStartUpRunsTheUnloadPath)
{
    // A hook proves that the exit list shut the platform down.
    EXPECT_EXIT(
        {
            PlatformAddShutdownHook([] { std::fprintf(stderr, "hook ran at exit\n"); });
            PlatformInit();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "hook ran at exit");
}

// The slot taken at load is given back first, because a second ExeIntStartup is itself fatal, as
// WaitMarkSlotIsAllocatedOnce shows. The code in the report is WSASYSNOTREADY, 10091, in hex:
// 0x276b.
TEST(PlatformDeathTest, WinsockStartUpFailureIsFatal)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            ExeIntShutdown();
            HostNetSetStartupFailure(HOST_WSASYSNOTREADY);
            PlatformStartup();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (3): WSAStartup 0x276b\r\n"), std::string::npos)
        << reports.Report();
    EXPECT_NE(reports.Report().find("File: ExePlatform.cpp("), std::string::npos);
}

// A Winsock version keeps the major number in its low byte and the minor in its high byte, so
// 0x0101 is 1.1. The start-up call succeeds here and the version check alone ends the process.
TEST(PlatformDeathTest, WinsockVersionOtherThan22IsFatal)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            ExeIntShutdown();
            HostNetSetStartupVersion(0x0101);
            PlatformStartup();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (3): WSA version 0x101\r\n"), std::string::npos)
        << reports.Report();
}

// Loading has already taken the slot, so this single call is the second one.
TEST(PlatformDeathTest, WaitMarkSlotIsAllocatedOnce)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(ExeIntStartup(), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): s_tlsFailWaitCall == (DWORD) -1\r\n"), std::string::npos)
        << reports.Report();
}

} // namespace
