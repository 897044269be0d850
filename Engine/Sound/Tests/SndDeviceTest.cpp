// The silent devices: MuteDevice's cursors, references and scratch block,
// and NullSndDevice's answers.
#include <gtest/gtest.h>

#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"

namespace {

// Positional fields: format tag, channels, sample rate, bytes per second, bytes per frame, bits
// per sample, extra size. The byte rate is rate times frame size, 44100 * 4 = 176400 here and
// 44100 * 2 = 88200 for mono; the cursor positions expected below follow from it.
const SndWaveFormat kStereo44{1, 2, 44100, 176400, 4, 16, 0};
const SndWaveFormat kMono44{1, 1, 44100, 88200, 2, 16, 0};

class MuteDeviceTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early. The frame delta is a global, so it is zeroed
    // to keep one test's time step out of the next.
    void TearDown() override
    {
        g_sndFrameDeltaMs = 0;
        device.Shutdown();
    }
    // One sound update of ms.
    void Update(uint32_t ms)
    {
        // The device takes its elapsed time from this global, so it must be set before
        // UpdateListener, the call that moves the cursors.
        g_sndFrameDeltaMs = ms;
        device.UpdateListener(nullptr, nullptr);
    }
    MuteDevice device;
};

TEST_F(MuteDeviceTest, OneShotPlaysItsLengthThenStopsOnTheLastByte)
{
    // 44100 bytes at 88200 bytes per second last 0.5 s, so the voice ends exactly on the fifth 100
    // ms update.
    SndVoice voice = device.CreateSound(0, &kMono44, 44100, nullptr);
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(device.IsPlaying(voice));
    device.PlaySound(nullptr, &kMono44, voice);
    uint32_t position = 1;
    for (int i = 0; i < 4; ++i) {
        Update(100);
        EXPECT_TRUE(device.IsPlaying(voice));
        ASSERT_TRUE(device.GetPlayPosition(voice, &position));
        EXPECT_EQ(position, 8820u * (i + 1));
    }
    Update(100);   // 0.5 s in all
    EXPECT_FALSE(device.IsPlaying(voice));
    ASSERT_TRUE(device.GetPlayPosition(voice, &position));
    // A finished voice rests on length - 1, not on the length or back at 0, and later updates
    // leave it there.
    EXPECT_EQ(position, 44099u);
    Update(100);
    ASSERT_TRUE(device.GetPlayPosition(voice, &position));
    EXPECT_EQ(position, 44099u);
    device.ReleaseSound(voice);
}

TEST_F(MuteDeviceTest, LoopingVoicesWrapAndPlayOnceEndsTheLoop)
{
    // Each of these flags alone is enough to make a voice wrap.
    for (uint32_t flags : {SND_FLAG_LOOP, SND_FLAG_TIMED, SND_FLAG_STREAM}) {
        SCOPED_TRACE(flags);
        SndVoice voice = device.CreateSound(flags, &kStereo44, 100000, nullptr);
        device.PlaySound(nullptr, &kStereo44, voice);
        Update(200);   // 35,280 bytes
        Update(200);
        Update(200);   // 105,840: wraps
        uint32_t position = 0;
        ASSERT_TRUE(device.GetPlayPosition(voice, &position));
        EXPECT_EQ(position, 105840u % 100000u);
        EXPECT_TRUE(device.IsPlaying(voice));
        // The cursor stands at 5840 here. Two more updates bring it to 76400 and the third would
        // reach 111680, past the end at 100000, so the voice stops instead of wrapping.
        device.PlayOnce(voice);
        Update(200);
        Update(200);
        Update(200);
        EXPECT_FALSE(device.IsPlaying(voice));
        ASSERT_TRUE(device.GetPlayPosition(voice, &position));
        EXPECT_EQ(position, 99999u);
        device.ReleaseSound(voice);
    }
}

TEST_F(MuteDeviceTest, DuplicateIsTheSameVoiceWithOneMoreReference)
{
    SndVoice voice = device.CreateSound(0, &kStereo44, 4000, nullptr);
    EXPECT_EQ(device.DuplicateSound(voice), voice);
    // Creation holds one reference, and the duplicate and this call add two more, so the voice
    // goes only with the third release.
    EXPECT_EQ(device.AddRefSound(voice), reinterpret_cast<uintptr_t>(voice));
    EXPECT_EQ(device.VoiceCount(), 1u);
    device.ReleaseSound(voice);
    device.ReleaseSound(voice);
    EXPECT_EQ(device.VoiceCount(), 1u);
    device.ReleaseSound(voice);
    EXPECT_EQ(device.VoiceCount(), 0u);
}

TEST_F(MuteDeviceTest, LockHandsOutTheScratchBlockGrownOnlyWhenNeeded)
{
    ASSERT_TRUE(device.Init());
    EXPECT_EQ(device.ScratchSize(), MUTE_SCRATCH_BYTES);
    void* region1 = nullptr;
    // Starts non-null, like count2 at 7, so the checks below prove that the lock clears the unused
    // second region.
    void* region2 = &region1;
    uint32_t count1 = 0, count2 = 7;
    ASSERT_TRUE(device.LockSound(nullptr, 123, 100000, &region1, &count1, &region2, &count2));
    EXPECT_NE(region1, nullptr);
    EXPECT_EQ(count1, 100000u);
    EXPECT_EQ(region2, nullptr);
    EXPECT_EQ(count2, 0u);
    EXPECT_EQ(device.ScratchSize(), 4410000u);
    static_cast<uint8_t*>(region1)[99999] = 1;   // writable to its end
    device.UnlockSound(nullptr, region1, count1, nullptr, 0);

    // More than the 4410000 bytes held, so the block must grow. The pointer is fetched again, as
    // growth may move it.
    ASSERT_TRUE(device.LockSound(nullptr, 0, 5000000, &region1, &count1, nullptr, nullptr));
    EXPECT_EQ(count1, 5000000u);
    EXPECT_GE(device.ScratchSize(), 5004096u);
    static_cast<uint8_t*>(region1)[4999999] = 1;
    device.UnlockSound(nullptr, region1, count1, nullptr, 0);
}

using MuteDeviceDeathTest = MuteDeviceTest;

TEST_F(MuteDeviceDeathTest, OnlyOneLockMayBeOutstanding)
{
    device.Init();
    void* region = nullptr;
    uint32_t count = 0;
    // The statement runs in a child process, so its lock never reaches this device, and the unlock
    // below still finds none outstanding.
    EXPECT_EXIT(
        {
            device.LockSound(nullptr, 0, 10, &region, &count, nullptr, nullptr);
            device.LockSound(nullptr, 0, 10, &region, &count, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(device.UnlockSound(nullptr, nullptr, 0, nullptr, 0), ::testing::ExitedWithCode(1), "");
}

TEST(NullSndDeviceTest, AnswersNothing)
{
    ISndDevice* device = &g_nullSndDevice;
    EXPECT_EQ(device->CreateSound(0, &kStereo44, 100, "x"), nullptr);
    EXPECT_EQ(device->DuplicateSound(nullptr), nullptr);
    EXPECT_FALSE(device->Init());
    uint32_t position = 5;
    EXPECT_FALSE(device->GetPlayPosition(nullptr, &position));
    void* region = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(device->LockSound(nullptr, 0, 10, &region, &count, nullptr, nullptr));
    EXPECT_FALSE(device->IsPlaying(nullptr));
    EXPECT_STREQ(device->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(device->GetVendorName(), "Unknown Vendor");
    // The values are summed as unsigned, so one check covers them all: any single non-zero answer
    // shows up in the total.
    EXPECT_EQ(device->Get2dChannels() + device->Get3dChannels() + device->GetHardwareVoices() + device->GetEaxLevel() +
                  device->GetSpeakerLayout(),
              0u);
    // The sound core starts with it, and with quality 2's chunk count.
    EXPECT_EQ(g_sndDevice.load(), &g_nullSndDevice);
    // Both are process-wide globals, so these checks hold only if no earlier test in the same run
    // left other values behind.
    EXPECT_EQ(g_sndChunksPerStep.load(), 8u);
}

} // namespace
