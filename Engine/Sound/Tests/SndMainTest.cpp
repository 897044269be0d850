// The sound system's front: conversions, options, listener, tables, start-up,
// shutdown and the update's bookkeeping, on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Base/platform/OsSystemInfo.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Host/HostClock.h"

#include "Engine/Sound/Tests/SndLogSink.h"

namespace {

using sndlog::Logged;
using sndlog::Sink;
// Tests the sound system's public calls without real output, mostly on the mute device or with
// sound left off. The fixture sets the manual clock and resets the system, and tests then move the
// clock by hand and call SndUpdate to make time-based work happen. Results are read back through
// getters, test hooks and the captured log. Settings made before SndStartup decide which device is
// opened, so their order counts.
inline void ClearLog() { sndlog::Clear(); }

class SndMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearLog();
        LogAddSink(Sink);
        HostClockUseManual(5000000);
        SndTestReset();
    }
    // The reset comes first, while recorder_ may still be the device in use. It is then taken out
    // of the mute slot, because it is a member and dies with the fixture.
    void TearDown() override
    {
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
        HostClockUseSystem();
        LogRemoveSink(Sink);
    }
    // A test that wants the recorder has to call SndTestUseMuteDevice before this.
    void StartMute()
    {
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndStartup(0);
        ASSERT_FALSE(SndIsOff());
    }
    RecordingDevice recorder_;
};

// Copies the bits so that floats can be compared exactly, without a tolerance.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

TEST_F(SndMainTest, LevelConversions)
{
    SndSetLevel(2, 0.005f);
    // By the formula 0.005 would be about -4602, but a level this low is stored as the floor of
    // -10000, which reads back as 10^(-10000/2000) = 1e-5.
    EXPECT_EQ(SndTestGetStoredLevel(2), -10000);
    EXPECT_FLOAT_EQ(SndGetLevel(2), 1e-5f);
    SndSetLevel(1, 0.5f);
    EXPECT_EQ(SndTestGetStoredLevel(1), -602);   // 2000 log10(0.5) = -602.06, truncated
    SndSetLevel(0, 3.0f);                        // clamped to 1
    EXPECT_EQ(SndTestGetStoredLevel(0), 0);
    EXPECT_EQ(SndLinearToMb(0.01f), -4000);
    EXPECT_FLOAT_EQ(SndMbToLinear(-2000), 0.1f);
}

TEST_F(SndMainTest, QualityClampsAndCopiesTheRow)
{
    // Requests outside 0 to 4 are clamped. Chunks grow as 4 + 2 * level, and the turn threshold is
    // the cosine of 14 - level degrees, so level 2 means 8 chunks and 12 degrees.
    const struct {
        int32_t asked, level;
        uint32_t turnBits, chunks;
    } cases[] = {{7, 4, 0x3F7C1C5C, 12}, {-3, 0, 0x3F78654D, 4}, {1, 1, 0x3F797051, 6}, {3, 3, 0x3F7B4BEB, 10},
                 {2, 2, 0x3F7A67E2, 8}};
    for (const auto& c : cases) {
        SndSetQuality(c.asked);
        EXPECT_EQ(SndGetQuality(), c.level) << c.asked;
        EXPECT_EQ(Bits(SndTestGetTurnThreshold()), c.turnBits) << c.asked;
        EXPECT_EQ(g_sndChunksPerStep.load(), c.chunks) << c.asked;
        EXPECT_FLOAT_EQ(SndTestGetTurnThreshold(), float(std::cos(double(14 - c.level) * M_PI / 180.0)));
    }
}

TEST_F(SndMainTest, ListenerKeepsSmallMovesAndTurns)
{
    StartMute();   // listener at the origin facing (0, 1, 0), quality 2
    // 5 degrees lie under the 12 degree threshold of quality 2, so this turn alone is not taken
    // over.
    const double a = 5.0 * M_PI / 180.0;
    const Vec3 turned{float(std::sin(a)), float(std::cos(a)), 0};
    Vec3 pos, facing;
    const Vec3 near{20, 0, 0};
    SndSetListener(&near, &turned);
    SndTestGetListener(&pos, &facing);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_EQ(facing.y, 1.0f);
    // An exact reversal is ignored as well: the stored facing stays at (0, 1, 0).
    const Vec3 reversed{0, -1, 0};
    SndSetListener(&near, &reversed);
    SndTestGetListener(&pos, &facing);
    EXPECT_EQ(facing.y, 1.0f);
    // A move of 25 is taken where 20 was not, and it brings the facing along even though the turn
    // is still small.
    const Vec3 far{25, 0, 0};
    SndSetListener(&far, &turned);
    SndTestGetListener(&pos, &facing);
    EXPECT_EQ(pos.x, 25.0f);
    EXPECT_EQ(facing.x, turned.x);
}

TEST_F(SndMainTest, FrameDeltaIsCappedAt200)
{
    // The first update has no earlier time to measure from, so its delta is 0.
    SndUpdate();
    EXPECT_EQ(SndTestGetFrameDelta(), 0u);
    HostClockAdvance(30);
    SndUpdate();
    EXPECT_EQ(SndTestGetFrameDelta(), 30u);
    EXPECT_EQ(g_sndFrameDeltaMs.load(), 30u);
    HostClockAdvance(5000);
    SndUpdate();
    EXPECT_EQ(SndTestGetFrameDelta(), 200u);
    // The time cut off by the cap is not carried over: the next delta is the plain 10 ms.
    HostClockAdvance(10);
    SndUpdate();
    EXPECT_EQ(SndTestGetFrameDelta(), 10u);
    // A clock that goes back gives the cap, not a negative or a zero step.
    HostClockUseManual(4000000);   // the clock steps back
    SndUpdate();
    EXPECT_EQ(SndTestGetFrameDelta(), 200u);
    EXPECT_EQ(g_sndFrameDeltaMs.load(), 200u);
}

TEST_F(SndMainTest, ValuesAndCallbacks)
{
    EXPECT_EQ(SndGetValue(0x1234), 0u);
    // The stored values start at 1 because a missing key reads as 0.
    for (uint32_t k = 0; k < 100; ++k) SndSetValue(k * 7919, k + 1);   // enough to grow the buckets
    for (uint32_t k = 0; k < 100; ++k) EXPECT_EQ(SndGetValue(k * 7919), k + 1);
    SndSetMusicParams(5, 6);
    SndSetMusicMapValue(9);
    EXPECT_EQ(SndGetMusicValue(), 5u);
    EXPECT_EQ(SndGetValue(SND_VALUE_MUSIC), 6u);
    EXPECT_EQ(SndGetValue(SND_VALUE_MUSIC_B), 9u);

    // Static because the callback is a lambda without captures and could not reach a local vector.
    static std::vector<uint32_t> seen;
    seen.clear();
    SndRegisterCallback([](uint32_t user) { seen.push_back(user); }, 77, 1000);
    SndInvokeCallback(77);
    SndInvokeCallback(78);
    SndUnregisterCallback(77);
    SndInvokeCallback(77);
    // A single entry: 78 was never registered, and 77 is gone by the last call.
    EXPECT_EQ(seen, std::vector<uint32_t>{1000});
}

TEST_F(SndMainTest, ChoiceOffLeavesSoundOffAndHandlesSilent)
{
    SndSetDeviceChoice(SND_DEVICE_NONE);
    SndStartup(0);
    EXPECT_TRUE(SndIsOff());
    // With sound off this play still gives a handle, which the caller must close and which never
    // plays. With 0x40 in place of 0x10 the result is null.
    HSound h = SndPlay(u"c:\\nothing.mp3", 0x12);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(SndIsPlaying(h));
    SndUpdate();
    HandleClose(h);
    EXPECT_EQ(SndPlay(u"c:\\nothing.mp3", 0x42), nullptr);
}

TEST_F(SndMainTest, MuteStartupSetsKeysDistanceAndSystemInfo)
{
    // Set before start-up to show that SndStartup clears these keys.
    SndSetValue(SND_VALUE_STARTUP, 5);
    SndSetValue(SND_VALUE_MUSIC_A, 3);
    StartMute();
    EXPECT_EQ(g_sndDevice.load(), static_cast<ISndDevice*>(&g_muteDevice));
    for (uint32_t key : {SND_VALUE_STARTUP, SND_VALUE_MUSIC_A, SND_VALUE_MUSIC, SND_VALUE_MUSIC_B})
        EXPECT_EQ(SndGetValue(key), 0u) << std::hex << key;
    // The limit is kept squared; 108000 is 100 * 1080.
    EXPECT_EQ(SndMaxDistance2(), 108000.0f * 108000.0f);
    EXPECT_EQ(SndTestGetMode3d(), 2u);
    EXPECT_EQ(SndMaxVoices(), 44u);
    SndShutdown();
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(SndGetValue(SND_VALUE_STARTUP), 0u);   // tables freed
    // The system information measures the processor clock, which needs the
    // real clock; the device description stays from the start-up.
    HostClockUseSystem();
    OsSystemInfo info{};
    OsGetSystemInfo(&info);
    EXPECT_STREQ(info.soundName, g_muteDevice.GetDeviceName());
    // The EAX level takes the low 4 bits, the 2D channels the next 12, and the 3D channels start
    // at bit 16. With 1, 2 and 3 for 3D, 2D and EAX that is (4096 + 2) * 16 + 3 = 65571.
    const uint32_t caps =
        ((g_muteDevice.Get3dChannels() * 4096 + g_muteDevice.Get2dChannels()) * 16) + g_muteDevice.GetEaxLevel();
    EXPECT_EQ(info.soundCaps, caps);
}

TEST_F(SndMainTest, DevicesWithoutAWindowFailToInit)
{
    // This fixture sets no window. The automatic choice fails too and does not fall back to the
    // mute device.
    for (uint32_t choice : {SND_DEVICE_AUTO, SND_DEVICE_FMOD, SND_DEVICE_DSOUND}) {
        ClearLog();
        SndSetDeviceChoice(choice);
        SndStartup(0);
        EXPECT_TRUE(SndIsOff()) << choice;
        EXPECT_TRUE(Logged("Sound failed to init")) << choice;
    }
}

TEST_F(SndMainTest, DecodeThreadFailureLeavesSoundOff)
{
    SndThreadTestFailStart(true);
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndStartup(0);
    // Switched off again right away, or the second start-up below would fail as well.
    SndThreadTestFailStart(false);
    EXPECT_TRUE(SndIsOff());
    EXPECT_TRUE(Logged("Sound decode thread failed to init"));
    EXPECT_EQ(SndThreadGetId(), 0u);
    HSound h = SndPlay(u"anything.mp3", 0x2);
    EXPECT_FALSE(SndIsPlaying(h));
    HandleClose(h);
    // The next start-up works.
    StartMute();
    EXPECT_NE(SndThreadGetId(), 0u);
}

TEST_F(SndMainTest, LostDeviceTurnsSoundOff)
{
    SndTestUseMuteDevice(&recorder_);
    StartMute();
    SndUpdate();
    EXPECT_FALSE(SndIsOff());
    // The loss is noticed by the next SndUpdate, not at the moment it happens.
    recorder_.lost = true;
    HostClockAdvance(20);
    SndUpdate();
    EXPECT_TRUE(SndIsOff());
    EXPECT_TRUE(Logged("A serious sound error occurred, turning off sound."));
}

TEST_F(SndMainTest, ChannelFadeStepsAtTheRowInterval)
{
    StartMute();
    // Gives the frame clock its starting point, so the fade's first step is measured from here.
    SndUpdate();
    SndFadeLevel(1, 400, 0.0f);
    EXPECT_EQ(SndGetChannelVolume(1), 0);
    HostClockAdvance(200);
    SndUpdate();   // halfway: 2000 log10(0.5)
    EXPECT_EQ(SndGetChannelVolume(1), -602);
    HostClockAdvance(20);   // below the 40 ms step: unchanged
    SndUpdate();
    EXPECT_EQ(SndGetChannelVolume(1), -602);
    // Even if the cap counts this as 200 ms, 200 + 20 + 200 is 420 and past the 400 ms of the
    // fade.
    HostClockAdvance(400);
    SndUpdate();
    EXPECT_EQ(SndGetChannelVolume(1), -10000);
}

using SndMainDeathTest = SndMainTest;

TEST_F(SndMainDeathTest, ArgumentErrorsAssert)
{
    // Runs the child from a fresh start of the test program, which does not depend on threads that
    // a fork would leave behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 0x50 joins the bits 0x10 and 0x40, which are accepted one at a time in the test with sound
    // off.
    EXPECT_DEATH(SndPlay(u"x", 0x50), "");
    EXPECT_DEATH(SndSetLevel(5, 0.5f), "");
    EXPECT_DEATH(SndPlay3d(u"x", 0x100, nullptr, 0), "");
}

} // namespace
