// Helpers shared by the Host tests.
#pragma once

#include "Host/HostKernel.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Real milliseconds since an arbitrary start (never the Host clock).
inline uint64_t RealMs()
{
    return HostRealMonotonicNs() / 1000000u;
}

// Polls a condition in real time; true when it held within limitMs.
template <typename F>
bool WaitUntil(F condition, uint32_t limitMs = kvtest::kWaitMs)
{
    const uint64_t end = RealMs() + limitMs;
    while (!condition()) {
        if (RealMs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A Host thread that runs a callable and returns its result as exit code.
template <typename F>
HHostObject StartThread(F* body, uint32_t flags = 0, size_t stack = 0)
{
    return HostThreadCreate(
        [](void* p) -> uint32_t { return (*static_cast<F*>(p))(); }, body, stack, flags, nullptr);
}

// Waits for a thread to end (real time limit) and closes it; returns its exit code.
inline uint32_t JoinThread(HHostObject thread)
{
    EXPECT_EQ(HostWaitForSingle(thread, 20000), HOST_WAIT_OBJECT_0);
    uint32_t code = 0;
    EXPECT_TRUE(HostThreadGetExitCode(thread, &code));
    HostHandleClose(thread);
    return code;
}
