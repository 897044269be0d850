// Thread handle duplicates, thread priorities and the asynchronous key state.
#include "Host/HostExecKeys.h"
#include "Host/HostExecThread.h"
#include "Host/Tests/HostTestSupport.h"

#include <sys/resource.h>

#include <atomic>

TEST(HostExecThread, ADuplicateOutlivesTheOriginalHandle)
{
    std::atomic<bool> release{false};
    auto body = [&]() -> uint32_t {
        WaitUntil([&] { return release.load(); });
        return 9;
    };
    HHostObject thread = StartThread(&body);
    ASSERT_NE(thread, nullptr);
    HHostObject copy = HostHandleDuplicate(thread);
    ASSERT_EQ(copy, thread);   // the same object, one more reference
    HostHandleClose(thread);
    EXPECT_NE(HostThreadGetId(copy), 0u);
    release = true;
    EXPECT_EQ(JoinThread(copy), 9u);

    HostSetLastError(0);
    EXPECT_EQ(HostHandleDuplicate(nullptr), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_HANDLE);
}

TEST(HostExecThread, PrioritiesAreNiceValuesWhereTheSystemAllowsThem)
{
    // Priorities are absolute nice values: a process started under nice reads
    // its normal threads as lowered, so the checks below need nice 0.
    errno = 0;
    if (getpriority(PRIO_PROCESS, 0) != 0 || errno != 0)
        GTEST_SKIP() << "the test process does not run at nice 0";
    std::atomic<bool> release{false};
    auto body = [&]() -> uint32_t {
        WaitUntil([&] { return release.load(); });
        return 0;
    };
    HHostObject thread = StartThread(&body);
    EXPECT_EQ(HostThreadGetPriority(thread), HOST_THREAD_PRIORITY_NORMAL);
    // Lowering is always allowed.
    ASSERT_TRUE(HostThreadSetPriority(thread, HOST_THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(HostThreadGetPriority(thread), HOST_THREAD_PRIORITY_LOWEST);
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(HostThreadGetId(thread))), 10);
    // Raising depends on the right to lower nice values: granted or refused
    // with access denied, never half done.
    HostSetLastError(0);
    if (HostThreadSetPriority(thread, HOST_THREAD_PRIORITY_HIGHEST)) {
        EXPECT_EQ(HostThreadGetPriority(thread), HOST_THREAD_PRIORITY_HIGHEST);
    } else {
        EXPECT_EQ(HostGetLastError(), HOST_ERROR_ACCESS_DENIED);
        EXPECT_EQ(HostThreadGetPriority(thread), HOST_THREAD_PRIORITY_LOWEST);
    }
    EXPECT_FALSE(HostThreadSetPriority(thread, 3));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);
    release = true;
    HHostObject copy = HostHandleDuplicate(thread);
    JoinThread(thread);
    EXPECT_FALSE(HostThreadSetPriority(copy, HOST_THREAD_PRIORITY_NORMAL));   // ended
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_HANDLE);
    HostHandleClose(copy);
}

TEST(HostExecKeys, KeysReadDownOnlyBetweenPressAndRelease)
{
    EXPECT_EQ(HostGetAsyncKeyState('D'), 0);
    HostKeySetAsyncState('D', true);
    HostKeySetAsyncState(HOST_VK_SHIFT, true);
    EXPECT_EQ(static_cast<uint16_t>(HostGetAsyncKeyState('D')), 0x8000u);
    EXPECT_LT(HostGetAsyncKeyState(HOST_VK_SHIFT), 0);   // the sign bit, as callers test it
    EXPECT_EQ(HostGetAsyncKeyState('E'), 0);
    HostKeySetAsyncState('D', false);
    HostKeySetAsyncState(HOST_VK_SHIFT, false);
    EXPECT_EQ(HostGetAsyncKeyState('D'), 0);
    HostKeySetAsyncState(300, true);   // out of range: ignored
    EXPECT_EQ(HostGetAsyncKeyState(300), 0);
}
