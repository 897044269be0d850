// One frame of the game for the sound tests on the manual clock: the decode
// thread settles, the clock moves, and the update runs with the listener set
// as the game sets it every frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndThread.h"
#include "Host/HostClock.h"
#include "Host/HostSync.h"
#include "TestSupport/KvWait.h"

inline void SndTestFrame(uint32_t ms, const Vec3& listener, const Vec3& facing)
{
    ASSERT_TRUE(HostThreadAwaitWaiting(SndThreadGetId(), kvtest::kWaitMs));
    HostClockAdvance(ms);
    ASSERT_TRUE(HostThreadAwaitWaiting(SndThreadGetId(), kvtest::kWaitMs));
    SndSetListener(&listener, &facing);
    SndUpdate();
}
