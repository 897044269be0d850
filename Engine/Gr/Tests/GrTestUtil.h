// Helpers of the graphics engine's tests.
//
// GrTest: fixture that starts every test with an empty recording back end
// and checks at the end that the test left no default device behind (every
// test runs in one process with the others).
//
// GR_IN_FRESH_PROCESS(statements): runs the statements in a new run of the
// test executable that starts at this test, for behaviour of the process's
// start (the first id of a kind, the remembered back-end choice, counters
// before the first frame). Only the test's own code before the statements
// runs before them there. The new run fails when any expectation fails.
//
// GrScopedDevice: a device on the recording back end, closed at scope end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Tests/DdiRecorder.h"
#include "Engine/Gr/grint.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

class GrTest : public ::testing::Test {
protected:
    void SetUp() override { ddirec::Reset(); }
    void TearDown() override
    {
        EXPECT_FALSE(GrDeviceExists()) << "a test left its device open";
        ddirec::Reset();
        if (HostClockIsManual())
            HostClockUseSystem();
    }
};

#define GR_IN_FRESH_PROCESS(...)                                                        \
    do {                                                                                \
        const std::string grStyle = GTEST_FLAG_GET(death_test_style);                  \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                 \
        EXPECT_EXIT(                                                                    \
            {                                                                           \
                EdSetCrashDialogHook(KvReportOnStderr);                                 \
                __VA_ARGS__;                                                            \
                const bool failed = ::testing::Test::HasFailure();                      \
                std::fprintf(stderr, failed ? "fresh run failed\n" : "fresh run ok\n"); \
                std::exit(failed ? 1 : 0);                                              \
            },                                                                          \
            ::testing::ExitedWithCode(0), "fresh run ok");                              \
        GTEST_FLAG_SET(death_test_style, grStyle);                                      \
    } while (0)

class GrScopedDevice {
public:
    explicit GrScopedDevice(uint32_t backEnd = GR_BACK_END_DX9, HGrDevice copyFrom = nullptr)
        : m_device(GrDeviceCreate(backEnd, 0, copyFrom))
    {
    }
    ~GrScopedDevice() { HandleCloseSafe(m_device); }
    GrScopedDevice(const GrScopedDevice&) = delete;
    GrScopedDevice& operator=(const GrScopedDevice&) = delete;

    HGrDevice Get() const { return m_device; }
    uint32_t Slot() const { return GrDevSlot(GrDevResolve(m_device)); }
    // Closes the device now.
    void Close()
    {
        HandleCloseSafe(m_device);
        m_device = nullptr;
    }

private:
    HGrDevice m_device;
};
