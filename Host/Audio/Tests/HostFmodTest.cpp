// HostFmod on the loopback output: drivers, channels and their handles,
// stealing, looping, 3-D changes at update, sounds' locks and release.
#include "Host/Audio/HostFmod.h"
#include "Host/Audio/Tests/HostAudioSupport.h"
#include "TestSupport/KvChild.h"

#include <algorithm>
#include <cstring>

namespace {

// Drives the FMOD-shaped system on a clock moved by hand and a loopback device: a test advances
// time, then checks handles and positions or measures the captured samples. HostFmodTest
// initialises a system of 128 channels for each test. Sound creates sounds from memory and lists
// them, and TearDown releases the listed ones before the system. A test that releases a sound
// itself must take it off the list with Forget first. The tests on settings before init stand
// outside the fixture, as its system is already initialised.
class HostFmodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock and the loopback switch are set before the system exists, so that the device
        // opened by init is the loopback one.
        HostClockUseManual(2000000);
        HostAudioTestFailDeviceOpen(false);
        HostAudioTestUseLoopback(true);
        ASSERT_EQ(HostFmodSystemCreate(&system_), HOST_FMOD_OK);
        ASSERT_EQ(system_->setSoftwareChannels(128), HOST_FMOD_OK);
        ASSERT_EQ(system_->init(128, HOST_FMOD_INIT_NORMAL, nullptr), HOST_FMOD_OK);
        // The output type is fixed once init has run.
        EXPECT_EQ(system_->setOutput(HOST_FMOD_OUTPUTTYPE_WINMM), HOST_FMOD_ERR_INITIALIZED);
        // Empties the capture so that frame 0 of a test's recording is the start of the test.
        HostAudioTestTakeCapture();
    }
    void TearDown() override
    {
        // Sounds belong to the system, so they go first. The system pointer is checked because
        // creation may have failed.
        for (IHostFmodSound* sound : sounds_)
            sound->release();
        if (system_ != nullptr)
            system_->release();
        HostAudioTestUseLoopback(false);
        HostClockUseSystem();
    }
    // Returns null if creation fails, and lists the sound for TearDown otherwise. Raw memory has
    // no header, so length, channels, rate and format must come from the info record.
    IHostFmodSound* Sound(const std::vector<int16_t>& samples, uint32_t channels, int32_t rate, uint32_t mode)
    {
        HostFmodCreateSoundExInfo info {};
        info.size = sizeof info;
        // The length is in bytes over both channels: 8820 stereo samples are 17640 bytes, or 4410
        // frames.
        info.length = static_cast<uint32_t>(samples.size() * 2);
        info.channels = static_cast<int32_t>(channels);
        info.defaultFrequency = rate;
        info.format = HOST_FMOD_SOUND_FORMAT_PCM16;
        IHostFmodSound* sound = nullptr;
        EXPECT_EQ(system_->createSound(samples.data(), mode | HOST_FMOD_OPENMEMORY | HOST_FMOD_OPENRAW |
                                                           HOST_FMOD_SOFTWARE, &info, &sound),
                  HOST_FMOD_OK);
        if (sound != nullptr)
            sounds_.push_back(sound);
        return sound;
    }
    // The sound must be in the list; erasing the end iterator is undefined.
    void Forget(IHostFmodSound* sound) { sounds_.erase(std::find(sounds_.begin(), sounds_.end(), sound)); }

    IHostFmodSystem* system_ = nullptr;
    std::vector<IHostFmodSound*> sounds_;
};

TEST_F(HostFmodTest, DriversAndCaps)
{
    int32_t count = 0;
    ASSERT_EQ(system_->getNumDrivers(&count), HOST_FMOD_OK);
    // Driver 0 is the primary entry and driver 1 the device, so 2 is the first index out of range
    // below.
    ASSERT_EQ(count, 2);
    char name[128];
    ASSERT_EQ(system_->getDriverInfo(0, name, sizeof name), HOST_FMOD_OK);
    EXPECT_STREQ(name, "Primary Sound Driver");
    ASSERT_EQ(system_->getDriverInfo(1, name, sizeof name), HOST_FMOD_OK);
    EXPECT_NE(std::string(name), "");
    // Four characters and the terminator fit; a longer name is cut and the call still succeeds.
    char shortName[5];
    ASSERT_EQ(system_->getDriverInfo(0, shortName, sizeof shortName), HOST_FMOD_OK);
    EXPECT_STREQ(shortName, "Prim");
    // Starts at 1 so that the expected 0 proves the call wrote it; the -1 values for the hardware
    // channels serve the same purpose.
    uint32_t caps[2] = {1, 1};
    int32_t lo[2] = {};
    int32_t hi[2] = {};
    HostFmodSpeakerMode mode[2] = {};
    for (int id = 0; id < 2; ++id)
        ASSERT_EQ(system_->getDriverCaps(id, &caps[id], &lo[id], &hi[id], &mode[id]), HOST_FMOD_OK);
    EXPECT_EQ(caps[0], 0u);
    EXPECT_EQ(caps[0], caps[1]);
    EXPECT_EQ(lo[0], 100);
    EXPECT_EQ(hi[0], 200000);
    EXPECT_EQ(lo[1], lo[0]);
    EXPECT_EQ(hi[1], hi[0]);
    EXPECT_EQ(mode[0], HOST_FMOD_SPEAKERMODE_STEREO);
    EXPECT_EQ(mode[1], mode[0]);
    EXPECT_EQ(system_->getDriverCaps(2, nullptr, nullptr, nullptr, nullptr), HOST_FMOD_ERR_INVALID_PARAM);
    int32_t hw[3] = {-1, -1, -1};
    ASSERT_EQ(system_->getHardwareChannels(&hw[0], &hw[1], &hw[2]), HOST_FMOD_OK);
    EXPECT_EQ(hw[0] + hw[1] + hw[2], 0);
}

// 129 plays on 128 channels steal the quietest; its handle goes stale and
// changes nothing; among equals the oldest goes.
TEST_F(HostFmodTest, StealingTheQuietestStalesItsHandle)
{
    // The sound loops, so the 128 channels stay busy however long the test takes.
    IHostFmodSound* sound = Sound(Noise(4410, 1), 1, 44100, HOST_FMOD_LOOP_NORMAL | HOST_FMOD_2D);
    ASSERT_NE(sound, nullptr);
    std::vector<HostFmodChannel> channels(128);
    for (size_t i = 0; i < channels.size(); ++i) {
        ASSERT_EQ(system_->playSound(HOST_FMOD_CHANNEL_FREE, sound, false, &channels[i]), HOST_FMOD_OK);
        // Channel 37 is the single quietest at 0.1; the others rise from 0.5 to about 0.75 (0.5 +
        // 127 / 512).
        ASSERT_EQ(channels[i].setVolume(i == 37 ? 0.1f : 0.5f + i / 512.0f), HOST_FMOD_OK);
    }
    HostFmodChannel stolen;
    ASSERT_EQ(system_->playSound(HOST_FMOD_CHANNEL_FREE, sound, true, &stolen), HOST_FMOD_OK);
    // The slot is reused but the old handle no longer matches it, which the next checks rely on.
    EXPECT_EQ(stolen.slot, channels[37].slot);
    bool playing = true;
    EXPECT_EQ(channels[37].isPlaying(&playing), HOST_FMOD_ERR_INVALID_HANDLE);
    // The output is set to false even though the call returns an error.
    EXPECT_FALSE(playing);
    EXPECT_EQ(channels[37].setVolume(1.0f), HOST_FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channels[37].stop(), HOST_FMOD_ERR_INVALID_HANDLE);
    float volume = 0.0f;
    ASSERT_EQ(stolen.getVolume(&volume), HOST_FMOD_OK);
    // It also shows that a new channel starts at 1.0 and does not inherit the 0.1 of the one it
    // replaced.
    EXPECT_EQ(volume, 1.0f);   // the stale handle's setVolume changed nothing
    bool paused = false;
    ASSERT_EQ(stolen.getPaused(&paused), HOST_FMOD_OK);
    EXPECT_TRUE(paused);
    ASSERT_EQ(channels[36].isPlaying(&playing), HOST_FMOD_OK);
    EXPECT_TRUE(playing);

    // Equal levels: the oldest (channel 0) goes next.
    ASSERT_EQ(stolen.setVolume(0.9f), HOST_FMOD_OK);
    ASSERT_EQ(stolen.setPaused(false), HOST_FMOD_OK);
    for (size_t i = 0; i < channels.size(); ++i) {
        // Handle 37 is stale, and setting its volume would return an error.
        if (i != 37) {
            ASSERT_EQ(channels[i].setVolume(0.9f), HOST_FMOD_OK);
        }
    }
    HostFmodChannel next;
    ASSERT_EQ(system_->playSound(HOST_FMOD_CHANNEL_FREE, sound, false, &next), HOST_FMOD_OK);
    EXPECT_EQ(next.slot, channels[0].slot);
    EXPECT_EQ(channels[0].isPlaying(&playing), HOST_FMOD_ERR_INVALID_HANDLE);
}

// setLoopCount(0) on a playing loop lets it end at the end of its pass;
// the ended channel reports not playing at position 0.
TEST_F(HostFmodTest, LoopCountZeroEndsALoopAtItsEnd)
{
    IHostFmodSound* sound = Sound(Noise(4410, 2), 1, 44100, HOST_FMOD_LOOP_NORMAL | HOST_FMOD_2D);
    HostFmodChannel channel;
    ASSERT_EQ(system_->playSound(HOST_FMOD_CHANNEL_FREE, sound, false, &channel), HOST_FMOD_OK);
    // A pass is 4410 frames or 100 ms. 250 ms are 11025 frames: two passes and 2205 frames into
    // the third, or 4410 bytes in 16-bit mono.
    HostClockAdvance(250);
    uint32_t position = 0;
    ASSERT_EQ(channel.getPosition(&position, HOST_FMOD_TIMEUNIT_PCMBYTES), HOST_FMOD_OK);
    EXPECT_EQ(position, 2205u * 2);
    ASSERT_EQ(channel.getPosition(&position, HOST_FMOD_TIMEUNIT_PCM), HOST_FMOD_OK);
    EXPECT_EQ(position, 2205u);
    ASSERT_EQ(channel.setLoopCount(0), HOST_FMOD_OK);
    // At 290 ms the third pass is still running; the 20 ms below reach 310 ms and cross its end at
    // 300.
    HostClockAdvance(40);
    bool playing = false;
    ASSERT_EQ(channel.isPlaying(&playing), HOST_FMOD_OK);
    EXPECT_TRUE(playing);
    HostClockAdvance(20);
    ASSERT_EQ(channel.isPlaying(&playing), HOST_FMOD_OK);
    EXPECT_FALSE(playing);
    ASSERT_EQ(channel.getPosition(&position, HOST_FMOD_TIMEUNIT_PCMBYTES), HOST_FMOD_OK);
    EXPECT_EQ(position, 0u);
    const std::vector<int16_t> captured = HostAudioTestTakeCapture();
    TempWav wav(captured);
    const std::vector<double> last = WavCheck(wav.path() + " last 0");
    ASSERT_EQ(last.size(), 2u);
    // Three passes are 3 * 4410 = 13230 frames, so the last non-zero frame must lie below that.
    // The 50 frames of slack, about 1 ms, allow for a quiet end.
    EXPECT_LT(last[0], 13230.0);
    EXPECT_GE(last[0], 13230.0 - 50.0);
}

// A 3-D channel's first values apply at its start; later ones at update.
TEST_F(HostFmodTest, ThreeDChangesApplyAtUpdate)
{
    ASSERT_EQ(system_->set3DSettings(1.0f, 0.0254f, 1.0f), HOST_FMOD_OK);
    const HostFmodVector origin {0, 0, 0};
    const HostFmodVector zero {0, 0, 0};
    // With forward on +y and up on -z, +x lies to the right, which the level checks below confirm.
    const HostFmodVector forward {0, 1, 0};
    const HostFmodVector up {0, 0, -1};
    ASSERT_EQ(system_->set3DListenerAttributes(0, &origin, &zero, &forward, &up), HOST_FMOD_OK);
    ASSERT_EQ(system_->update(), HOST_FMOD_OK);
    // 44100 / 300 = 147 samples are exactly one period, so the loop has no jump at its seam.
    IHostFmodSound* sound = Sound(Sine(300.0, 44100, 147), 1, 44100, HOST_FMOD_LOOP_NORMAL | HOST_FMOD_3D);
    HostFmodChannel channel;
    // Started paused so that distances and position are in place before the first sound is heard.
    ASSERT_EQ(system_->playSound(HOST_FMOD_CHANNEL_FREE, sound, true, &channel), HOST_FMOD_OK);
    ASSERT_EQ(channel.set3DMinMaxDistance(324.0f, 108000.0f), HOST_FMOD_OK);
    const HostFmodVector right {324, 0, 0};
    ASSERT_EQ(channel.set3DAttributes(&right, &zero), HOST_FMOD_OK);
    ASSERT_EQ(channel.setPaused(false), HOST_FMOD_OK);
    HostClockAdvance(200);
    // Four times the minimum distance of 324. With level falling as 1 / distance that is 20 *
    // log10(4) = 12.04 dB.
    const HostFmodVector far {1296, 0, 0};
    ASSERT_EQ(channel.set3DAttributes(&far, &zero), HOST_FMOD_OK);
    // No update has run since the move, so this stretch must still sound as at the old position.
    HostClockAdvance(200);
    ASSERT_EQ(system_->update(), HOST_FMOD_OK);
    HostClockAdvance(200);
    TempWav wav(HostAudioTestTakeCapture());
    // Three stretches of 200 ms follow one another; each window starts 50 ms into its own, clear
    // of the changes.
    const std::vector<double> first = WavCheck(wav.path() + " rms 0.05 0.1");
    const std::vector<double> before = WavCheck(wav.path() + " rms 0.25 0.1");
    const std::vector<double> after = WavCheck(wav.path() + " rms 0.45 0.1");
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u);
    // Half of full scale is -6.02 dB, and the RMS of a sine is another 3.01 dB below its peak:
    // about -9.03 dB.
    EXPECT_NEAR(first[1], 20.0 * std::log10(16384.0 / 32768.0 / std::sqrt(2.0)), 0.05);   // full level at min
    EXPECT_LE(first[0], first[1] - 60.0);
    EXPECT_NEAR(before[1], first[1], 0.01);
    EXPECT_NEAR(first[1] - after[1], 12.04, 0.05);
    // A 3-D channel accepts a pan, while a 2-D channel refuses 3-D attributes.
    EXPECT_EQ(channel.setPan(0.5f), HOST_FMOD_OK);
    HostFmodChannel flat;
    IHostFmodSound* sound2d = Sound(Noise(100, 3), 1, 44100, HOST_FMOD_LOOP_OFF | HOST_FMOD_2D);
    ASSERT_EQ(system_->playSound(HOST_FMOD_CHANNEL_FREE, sound2d, true, &flat), HOST_FMOD_OK);
    EXPECT_EQ(flat.set3DAttributes(&far, &zero), HOST_FMOD_ERR_NEEDS3D);
}

// Sound::lock gives the sound's bytes, unlock writes them (heard at once);
// Sound::release stops its channels, whose handles go stale.
TEST_F(HostFmodTest, LockUnlockAndRelease)
{
    const std::vector<int16_t> samples = Noise(4410 * 2, 4);
    IHostFmodSound* sound = Sound(samples, 2, 44100, HOST_FMOD_LOOP_NORMAL | HOST_FMOD_2D);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    // The sound is 4410 * 4 = 17640 bytes. A lock of 16 bytes at 17632 has 8 left before the end,
    // so the other 8 come from the start through the second pointer.
    ASSERT_EQ(sound->lock(4410 * 4 - 8, 16, &p1, &p2, &n1, &n2), HOST_FMOD_OK);
    ASSERT_EQ(n1, 8u);
    ASSERT_EQ(n2, 8u);
    EXPECT_EQ(std::memcmp(p1, samples.data() + (4410 * 2 - 4), 8), 0);
    EXPECT_EQ(std::memcmp(p2, samples.data(), 8), 0);
    ASSERT_EQ(sound->unlock(p1, p2, n1, n2), HOST_FMOD_OK);
    EXPECT_EQ(sound->unlock(p1, p2, n1, n2), HOST_FMOD_ERR_INVALID_PARAM);   // no longer a lock
    // An offset equal to the length is already outside the sound.
    EXPECT_EQ(sound->lock(4410 * 4, 4, &p1, &p2, &n1, &n2), HOST_FMOD_ERR_INVALID_PARAM);

    // Silence written through a lock is heard at once by a playing channel.
    HostFmodChannel channel;
    ASSERT_EQ(system_->playSound(HOST_FMOD_CHANNEL_FREE, sound, false, &channel), HOST_FMOD_OK);
    HostClockAdvance(50);
    // A lock of the whole sound from offset 0 does not wrap, so the first pointer covers it all.
    ASSERT_EQ(sound->lock(0, 4410 * 4, &p1, &p2, &n1, &n2), HOST_FMOD_OK);
    std::memset(p1, 0, n1);
    ASSERT_EQ(sound->unlock(p1, p2, n1, n2), HOST_FMOD_OK);
    // Drops what was rendered before the silence was written; the next 100 ms must be zeros
    // throughout.
    HostAudioTestTakeCapture();
    HostClockAdvance(100);
    std::vector<int16_t> captured = HostAudioTestTakeCapture();
    EXPECT_EQ(std::count(captured.begin(), captured.end(), 0), static_cast<long>(captured.size()));

    // TearDown would otherwise release the same sound a second time.
    Forget(sound);
    ASSERT_EQ(sound->release(), HOST_FMOD_OK);
    bool playing = true;
    EXPECT_EQ(channel.isPlaying(&playing), HOST_FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
}

// Settings are recorded before init and refused after; a second init fails.
TEST(HostFmodSettingsTest, SettingsBeforeInit)
{
    HostAudioTestUseLoopback(true);
    IHostFmodSystem* system = nullptr;
    ASSERT_EQ(HostFmodSystemCreate(&system), HOST_FMOD_OK);
    // A handle that was never given a channel answers like a stale one.
    HostFmodChannel none;
    bool playing = true;
    EXPECT_EQ(none.isPlaying(&playing), HOST_FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(system->update(), HOST_FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(system->setSpeakerMode(HOST_FMOD_SPEAKERMODE_5POINT1), HOST_FMOD_OK);
    // Accepted before init; the same call is refused once init has succeeded.
    EXPECT_EQ(system->setDSPBufferSize(1024, 10), HOST_FMOD_OK);
    EXPECT_EQ(system->setOutput(HOST_FMOD_OUTPUTTYPE_ASIO), HOST_FMOD_OK);
    EXPECT_EQ(system->setOutput(99), HOST_FMOD_ERR_INVALID_PARAM);
    // A refused init leaves the system uninitialised, so the next one can succeed.
    EXPECT_EQ(system->init(0, 0, nullptr), HOST_FMOD_ERR_INVALID_PARAM);
    ASSERT_EQ(system->init(128, 0, nullptr), HOST_FMOD_OK);
    EXPECT_EQ(system->init(128, 0, nullptr), HOST_FMOD_ERR_INITIALIZED);
    EXPECT_EQ(system->setDSPBufferSize(1024, 4), HOST_FMOD_ERR_INITIALIZED);
    EXPECT_EQ(system->release(), HOST_FMOD_OK);
    HostAudioTestUseLoopback(false);
}

// The FMOD device lists the drivers before init, in a fresh process: the
// open after it still gets the Host's test set-up, whatever back ends the
// environment named (given back afterwards): only the null back end, which
// opens as a device.
TEST(HostFmodSettingsTest, DriverListBeforeInitReadsTheHostConfiguration)
{
    // The child process has its own environment and has not opened a device yet, so the driver
    // query really is the first use. Asking for driver 1 before init makes the system list devices
    // early. Afterwards ALSOFT_DRIVERS must read "pulse" again and ALSOFT_CONF must be unset, and
    // init must still open a real device with 2 channels. The log is cleared just before init, so
    // a failure prints what belongs to the open.
    KV_EXPECT_PASSES_IN_CHILD({
        KvScopedEnv drivers("ALSOFT_DRIVERS", "pulse");
        HostAudioTestFailDeviceOpen(true);   // a test switch was used before the first open...
        HostAudioTestFailDeviceOpen(false);  // ...and the default device is opened
        IHostFmodSystem* system = nullptr;
        ASSERT_EQ(HostFmodSystemCreate(&system), HOST_FMOD_OK);
        char name[128] = {};
        ASSERT_EQ(system->getDriverInfo(1, name, sizeof name), HOST_FMOD_OK);
        EXPECT_STRNE(name, "");
        EXPECT_EQ(std::getenv("ALSOFT_CONF"), nullptr);
        EXPECT_STREQ(std::getenv("ALSOFT_DRIVERS"), "pulse");
        HostAudioTestClearLog();
        ASSERT_EQ(system->init(128, 0, nullptr), HOST_FMOD_OK);
        HostAudioOutputInfo info {};
        ASSERT_TRUE(HostAudioGetOutputInfo(&info));
        EXPECT_TRUE(info.device) << HostAudioTestLogText();
        EXPECT_EQ(info.channels, 2u);
        EXPECT_EQ(system->release(), HOST_FMOD_OK);
    });
}

}  // namespace
