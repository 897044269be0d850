// 3-D voices, the listener and deferred values, the output's determinism,
// a writer thread against rendering, the silent output and a lost device.
#include "Host/Audio/Tests/HostAudioSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

using Voice3dTest = AudioOutputTest;

// Listener at the origin facing +y with its top at -z (z points down):
// +x is to the right.
void SetListener(float fx, float fy, float fz, bool deferred = false)
{
    HostAudioListener l {};
    l.front[0] = fx;
    l.front[1] = fy;
    l.front[2] = fz;
    l.top[2] = -1.0f;
    l.rolloff = 1.0f;
    HostAudioListenerSet(&l, HOST_AUDIO_LISTENER_ALL, deferred);
}

void Place(HostAudioVoice* voice, float x, float y, float z, bool deferred = false)
{
    HostAudio3dVoice v {};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.minDistance = 324.0f;
    v.maxDistance = 108000.0f;
    HostAudioVoiceSet3d(voice, &v, HOST_AUDIO_3D_ALL, deferred);
}

struct Tone3d {
    HostAudioData* data;
    HostAudioVoice* voice;
    Tone3d()
    {
        data = MakeData(1, kOutRate, Sine(300.0, kOutRate, 147));   // one period
        voice = data != nullptr ? HostAudioVoiceCreate(data, true) : nullptr;
    }
    ~Tone3d()
    {
        if (voice != nullptr)
            HostAudioVoiceRelease(voice);
        if (data != nullptr)
            HostAudioDataRelease(data);
    }
};

// Levels of both sides over the middle of a capture (dBFS).
std::vector<double> Levels(const std::vector<int16_t>& captured)
{
    TempWav wav(captured);
    const double seconds = static_cast<double>(captured.size() / 2) / kOutRate;
    return WavCheck(wav.path() + " rms " + std::to_string(seconds * 0.25) + " " + std::to_string(seconds * 0.5));
}

TEST_F(Voice3dTest, DistanceLawSidesAndMute)
{
    SetListener(0.0f, 1.0f, 0.0f);
    Tone3d tone;
    ASSERT_NE(tone.voice, nullptr);
    HostAudioVoicePlay(tone.voice, true);
    Place(tone.voice, 324.0f, 0.0f, 0.0f);
    const std::vector<double> near = Levels(Run(200));
    Place(tone.voice, 648.0f, 0.0f, 0.0f);
    const std::vector<double> twice = Levels(Run(200));
    ASSERT_EQ(near.size(), 2u);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_NEAR(near[1] - twice[1], 6.02, 0.05);
    EXPECT_LE(near[0], near[1] - 60.0) << "a source to the right is heard on the left";
    EXPECT_NEAR(HostAudioVoiceLevel(tone.voice), 0.5f, 1e-6f);

    // Beyond the maximum the level stays at the maximum's, or is silent with mute.
    Place(tone.voice, 108000.0f, 0.0f, 0.0f);
    const std::vector<double> atMax = Levels(Run(200));
    Place(tone.voice, 200000.0f, 0.0f, 0.0f);
    const std::vector<double> beyond = Levels(Run(200));
    const std::vector<double> model = WavCheck("- distance 108000 324 108000 1");
    ASSERT_EQ(model.size(), 1u);
    EXPECT_NEAR(atMax[1] - near[1], model[0], 0.05);
    EXPECT_NEAR(beyond[1], atMax[1], 0.01);
    HostAudioVoiceSetMuteAtMax(tone.voice, true);
    const std::vector<int16_t> muted = Run(200);
    EXPECT_EQ(std::count(muted.begin() + 441 * 2, muted.end(), 0), static_cast<long>(muted.size() - 441 * 2));
    EXPECT_EQ(HostAudioVoiceLevel(tone.voice), 0.0f);
    Place(tone.voice, 1000.0f, 0.0f, 0.0f);
    EXPECT_GT(Levels(Run(200))[1], atMax[1] + 20.0);
}

// Facing +x with the top at -z, -y is to the right.
TEST_F(Voice3dTest, OrientationIsLeftHanded)
{
    SetListener(1.0f, 0.0f, 0.0f);
    Tone3d tone;
    HostAudioVoicePlay(tone.voice, true);
    Place(tone.voice, 0.0f, -500.0f, 0.0f);
    std::vector<double> levels = Levels(Run(200));
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_GT(levels[1], levels[0] + 20.0);
    Place(tone.voice, 0.0f, 500.0f, 0.0f);
    levels = Levels(Run(200));
    EXPECT_GT(levels[0], levels[1] + 20.0);
}

// Deferred listener and voice values are not heard before the commit, and
// are all heard once it is made.
TEST_F(Voice3dTest, DeferredValuesWaitForTheCommit)
{
    SetListener(0.0f, 1.0f, 0.0f);
    Tone3d tone;
    HostAudioVoicePlay(tone.voice, true);
    Place(tone.voice, 324.0f, 0.0f, 0.0f);
    const std::vector<double> before = Levels(Run(200));
    Place(tone.voice, -648.0f, 0.0f, 0.0f, true);
    SetListener(0.0f, -1.0f, 0.0f, true);   // turned round: the source's side again
    HostAudio3dVoice pending {};
    HostAudioVoiceGet3d(tone.voice, &pending);
    EXPECT_EQ(pending.position[0], -648.0f);
    const std::vector<double> waiting = Levels(Run(200));
    EXPECT_NEAR(waiting[1], before[1], 0.01);
    HostAudioCommit();
    const std::vector<int16_t> after = Run(200);
    const std::vector<double> committed = Levels(after);
    EXPECT_NEAR(before[1] - committed[1], 6.02, 0.05);
    EXPECT_LE(committed[0], committed[1] - 60.0);
}

// Two runs of the same scene on the manual clock give the same bytes,
// whatever the clock thread rendered in between.
TEST_F(Voice3dTest, SceneIsDeterministic)
{
    auto scene = [] {
        std::vector<int16_t> out;
        HostAudioData* data = MakeData(2, 22050, Noise(22050 * 2, 11));
        HostAudioVoice* a = HostAudioVoiceCreate(data, false);
        HostAudioVoice* b = HostAudioVoiceCreate(data, true);
        Place(b, 500.0f, 200.0f, 30.0f);
        HostAudioVoiceSetRate(a, 30001);
        HostAudioVoicePlay(a, true);
        for (int i = 0; i < 20; ++i) {
            HostClockAdvance(7 + i * 3);
            HostAudioVoiceSetGains(a, 0.05f * i, 1.0f - 0.04f * i);
            if (i == 5)
                HostAudioVoicePlay(b, true);
            Place(b, 500.0f - 40.0f * i, 200.0f, 30.0f, i % 2 == 0);
            if (i % 4 == 0)
                HostAudioCommit();
        }
        HostClockAdvance(100);
        out = HostAudioTestTakeCapture();
        HostAudioVoiceRelease(a);
        HostAudioVoiceRelease(b);
        HostAudioDataRelease(data);
        return out;
    };
    SetListener(0.0f, 1.0f, 0.0f);
    const std::vector<int16_t> first = scene();
    HostAudioClose();
    ASSERT_TRUE(HostAudioOpen());
    HostAudioTestTakeCapture();
    SetListener(0.0f, 1.0f, 0.0f);
    const std::vector<int16_t> second = scene();
    ASSERT_GT(first.size(), 0u);
    EXPECT_EQ(std::count(first.begin(), first.end(), 0) < static_cast<long>(first.size()), true);
    EXPECT_TRUE(first == second);
}

// A thread writing locked data while the output renders and the clock
// moves: clean under the sanitizers, and the last write is what plays.
TEST_F(Voice3dTest, WriterThreadAgainstRendering)
{
    HostAudioData* data = MakeData(2, kOutRate, std::vector<int16_t>(4410 * 2, 0));
    HostAudioVoice* voice = HostAudioVoiceCreate(data, false);
    HostAudioVoicePlay(voice, true);
    std::atomic<bool> done {false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            void* p1 = nullptr;
            void* p2 = nullptr;
            uint32_t n1 = 0;
            uint32_t n2 = 0;
            const uint32_t offset = (static_cast<uint32_t>(i) * 1236) % (4410 * 4);
            if (!HostAudioDataLock(data, offset, 8820, &p1, &n1, &p2, &n2))
                continue;
            std::memset(p1, 0x11, n1);
            if (p2 != nullptr)
                std::memset(p2, 0x11, n2);
            HostAudioDataUnlock(data, p1, n1, p2, n2);
        }
        done = true;
    });
    while (!done.load()) {
        HostClockAdvance(5);
        HostAudioVoiceGetPosition(voice);
        HostAudioTestTakeCapture();
    }
    writer.join();
    HostAudioTestTakeCapture();
    const std::vector<int16_t> captured = Run(200);
    EXPECT_EQ(std::count(captured.begin(), captured.end(), 0x1111), static_cast<long>(captured.size()));
    HostAudioVoiceRelease(voice);
    HostAudioDataRelease(data);
}

// A lost device: reported, voices keep their state and cursors on the
// silent output.
TEST_F(Voice3dTest, LostDeviceGoesOnSilently)
{
    HostAudioData* data = MakeData(1, kOutRate, Noise(44100, 2));
    HostAudioVoice* voice = HostAudioVoiceCreate(data, false);
    HostAudioVoicePlay(voice, true);
    HostClockAdvance(100);
    EXPECT_FALSE(HostAudioOutputLost());
    HostAudioTestLoseDevice();
    EXPECT_TRUE(HostAudioOutputLost());
    EXPECT_NE(HostAudioTestLogText().find("lost"), std::string::npos);
    EXPECT_TRUE(HostAudioVoiceIsPlaying(voice));
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), 4410u * 2);
    HostClockAdvance(100);
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), 8820u * 2);
    HostAudioVoiceRelease(voice);
    HostAudioDataRelease(data);
}

// No sound device: one log line, and the output still runs on the clock.
TEST(HostAudioSilentTest, FailedOpenRendersIntoNothing)
{
    HostClockUseManual(5000);
    HostAudioTestUseLoopback(false);
    HostAudioTestFailDeviceOpen(true);
    HostAudioTestClearLog();
    ASSERT_TRUE(HostAudioOpen());
    const std::string log = HostAudioTestLogText();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("no sound device"), std::string::npos) << log;
    HostAudioOutputInfo info {};
    ASSERT_TRUE(HostAudioGetOutputInfo(&info));
    EXPECT_FALSE(info.device);
    EXPECT_GE(info.sources, 1024u);
    HostAudioData* data = MakeData(1, 22050, Noise(22050, 1));
    HostAudioVoice* voice = HostAudioVoiceCreate(data, true);
    HostAudioVoicePlay(voice, false);
    HostClockAdvance(400);
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), 8820u * 2);
    HostClockAdvance(700);
    EXPECT_FALSE(HostAudioVoiceIsPlaying(voice));
    EXPECT_TRUE(HostAudioTestTakeCapture().empty());
    HostAudioVoiceRelease(voice);
    HostAudioDataRelease(data);
    HostAudioClose();
    HostAudioTestFailDeviceOpen(false);
    HostClockUseSystem();
}

}  // namespace
