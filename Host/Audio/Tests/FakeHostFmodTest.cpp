// FakeHostFmod: what the FMOD device's tests rely on: it is what
// HostFmodSystemCreate hands out once installed, records calls as text,
// fails scripted calls without changing anything, keeps what locks wrote,
// and moves and ends channels by hand.
#include "Host/Audio/Fake/FakeHostFmod.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Drives one sound from system creation to release through the FMOD interface, while the fake
// object itself scripts failures, moves the channel and exposes the stored state. Results are
// checked step by step and the text log as a whole at the end, so adding, dropping or reordering
// an interface call also changes the expected list.
TEST(FakeHostFmodTest, RecordsScriptsAndKeepsState)
{
    FakeHostFmod fake;
    fake.Install();
    // The failure is tied to the call's name: creation and setSpeakerMode pass first, one init
    // consumes it, and the next init succeeds.
    fake.FailNext("init", HOST_FMOD_ERR_OUTPUT_INIT);
    IHostFmodSystem* system = nullptr;
    ASSERT_EQ(HostFmodSystemCreate(&system), HOST_FMOD_OK);
    ASSERT_EQ(system, &fake);
    EXPECT_EQ(system->setSpeakerMode(HOST_FMOD_SPEAKERMODE_STEREO), HOST_FMOD_OK);
    EXPECT_EQ(system->init(128, 0, nullptr), HOST_FMOD_ERR_OUTPUT_INIT);
    EXPECT_FALSE(fake.Initialized());
    EXPECT_EQ(system->init(128, 0, nullptr), HOST_FMOD_OK);

    const int16_t samples[4] = {1, 2, 3, 4};
    HostFmodCreateSoundExInfo info {};
    info.size = sizeof info;
    info.length = sizeof samples;
    info.channels = 1;
    info.defaultFrequency = 22050;
    info.format = HOST_FMOD_SOUND_FORMAT_PCM16;
    IHostFmodSound* sound = nullptr;
    ASSERT_EQ(system->createSound(samples, HOST_FMOD_LOOP_OFF | HOST_FMOD_2D, &info, &sound), HOST_FMOD_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    // Four bytes from offset 6 of an 8-byte sound wrap: bytes 6-7 form the first region, bytes 0-1
    // the second.
    ASSERT_EQ(sound->lock(6, 4, &p1, &p2, &n1, &n2), HOST_FMOD_OK);
    ASSERT_EQ(n1, 2u);
    ASSERT_EQ(n2, 2u);
    std::memset(p1, 0xAB, n1);
    std::memset(p2, 0xCD, n2);
    ASSERT_EQ(sound->unlock(p1, p2, n1, n2), HOST_FMOD_OK);
    // The wrapped region lands on sample 1 and the first on sample 4; samples 2 and 3 keep their
    // little-endian bytes.
    EXPECT_EQ(fake.SoundBytes(1), (std::vector<uint8_t> {0xCD, 0xCD, 2, 0, 3, 0, 0xAB, 0xAB}));

    HostFmodChannel channel;
    ASSERT_EQ(system->playSound(HOST_FMOD_CHANNEL_FREE, sound, true, &channel), HOST_FMOD_OK);
    // Without an explicit code the failure is HOST_FMOD_ERR_FAKE, logged as 100.
    fake.FailNext("setVolume");
    EXPECT_EQ(channel.setVolume(0.25f), HOST_FMOD_ERR_FAKE);
    EXPECT_EQ(fake.Channel(channel).volume, 1.0f);
    EXPECT_EQ(channel.setVolume(0.5f), HOST_FMOD_OK);
    fake.SetPosition(channel, 6);
    uint32_t position = 0;
    ASSERT_EQ(channel.getPosition(&position, HOST_FMOD_TIMEUNIT_PCMBYTES), HOST_FMOD_OK);
    EXPECT_EQ(position, 6u);
    // Ending playback leaves the handle valid, so isPlaying and the first stop still succeed; that
    // stop is what invalidates it.
    fake.EndChannel(channel);
    bool playing = true;
    ASSERT_EQ(channel.isPlaying(&playing), HOST_FMOD_OK);
    EXPECT_FALSE(playing);
    EXPECT_EQ(channel.stop(), HOST_FMOD_OK);
    EXPECT_EQ(channel.stop(), HOST_FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(fake.Channel(channel).exists);
    EXPECT_EQ(sound->release(), HOST_FMOD_OK);
    EXPECT_EQ(fake.LiveSounds(), 0u);
    EXPECT_EQ(system->release(), HOST_FMOD_OK);

    // Only scripted failures carry a "failed" suffix: the second stop is logged plainly despite
    // its invalid-handle result.
    const std::vector<std::string> expected = {
        "System_Create()",
        "setSpeakerMode(2)",
        "init(128, 0) failed 5",
        "init(128, 0)",
        "createSound(mode=0x9, length=8, channels=1, rate=22050, format=2, data=yes) -> sound1",
        "sound1.lock(6, 4)",
        "sound1.unlock(2, 2)",
        "playSound(-1, sound1, paused) -> channel0.1",
        "channel0.1.setVolume(0.25) failed 100",
        "channel0.1.setVolume(0.5)",
        "channel0.1.getPosition(0x4)",
        "channel0.1.isPlaying()",
        "channel0.1.stop()",
        "channel0.1.stop()",
        "sound1.release()",
        "release()",
    };
    EXPECT_EQ(fake.Calls(), expected);
    fake.Uninstall();
}

}  // namespace
