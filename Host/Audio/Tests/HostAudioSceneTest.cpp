// End to end: a scene rendered to a WAV file that sox reads, whose levels
// wavcheck.py measures and compares with its numpy model of the laws.
#include "Host/Audio/Tests/HostAudioSupport.h"

#include <cstdio>

namespace {

using HostAudioSceneTest = AudioOutputTest;

TEST_F(HostAudioSceneTest, LevelsOfEveryStepMatchTheModel)
{
    // A 300 Hz tone, one period of 147 frames, looped: every 100 ms window
    // holds whole periods.
    const std::vector<int16_t> period = Sine(300.0, kOutRate, 147);
    HostAudioData* tone = MakeData(1, kOutRate, period);
    ASSERT_NE(tone, nullptr);
    HostAudioListener listener {};
    listener.front[1] = 1.0f;
    listener.top[2] = -1.0f;
    listener.rolloff = 1.0f;
    HostAudioListenerSet(&listener, HOST_AUDIO_LISTENER_ALL, false);

    // 0-250 ms the reference (unity), 250-500 ms DirectSound -900 mB pan
    // -3000 mB, 500-750 ms FMOD 0.7 pan 0.4 (mono law), then the 3-D voice
    // at 324, 648, 1,296 and 3,240 units on +x, 250 ms each.
    HostAudioVoice* reference = HostAudioVoiceCreate(tone, false);
    HostAudioVoicePlay(reference, true);
    HostClockAdvance(250);
    HostAudioVoiceRelease(reference);

    HostAudioVoice* ds = HostAudioVoiceCreate(tone, false);
    float left = 0.0f;
    float right = 0.0f;
    HostAudioDsGains(-900, -3000, &left, &right);
    HostAudioVoiceSetGains(ds, left, right);
    HostAudioVoicePlay(ds, true);
    HostClockAdvance(250);
    HostAudioVoiceRelease(ds);

    HostAudioVoice* fmod = HostAudioVoiceCreate(tone, false);
    HostAudioFmodGains(0.7f, 0.4f, 1, &left, &right);
    HostAudioVoiceSetGains(fmod, left, right);
    HostAudioVoicePlay(fmod, true);
    HostClockAdvance(250);
    HostAudioVoiceRelease(fmod);

    HostAudioVoice* spatial = HostAudioVoiceCreate(tone, true);
    const float distances[] = {324.0f, 648.0f, 1296.0f, 3240.0f};
    for (size_t i = 0; i < 4; ++i) {
        HostAudio3dVoice values {};
        values.position[0] = distances[i];
        values.minDistance = 324.0f;
        values.maxDistance = 108000.0f;
        HostAudioVoiceSet3d(spatial, &values, HOST_AUDIO_3D_ALL, true);
        HostAudioCommit();
        if (i == 0)
            HostAudioVoicePlay(spatial, true);
        HostClockAdvance(250);
    }
    HostAudioVoiceRelease(spatial);
    HostAudioDataRelease(tone);

    const std::vector<int16_t> captured = HostAudioTestTakeCapture();
    ASSERT_EQ(captured.size(), static_cast<size_t>(kOutRate * 7 / 4 * 2));
    TempWav wav(captured);
    ASSERT_TRUE(wav.ok());

    const std::vector<double> ref = WavCheck(wav.path() + " rms 0.075 0.1");
    ASSERT_EQ(ref.size(), 2u);
    struct Expect {
        double start;
        std::string model;   // empty: the 3-D steps
        double distance;
    };
    const Expect expects[] = {
        {0.325, "ds -900 -3000", 0},  {0.575, "fmod 0.7 0.4 1", 0}, {0.825, "", 324},
        {1.075, "", 648},            {1.325, "", 1296},            {1.575, "", 3240},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.start);
        const std::vector<double> got = WavCheck(wav.path() + " rms " + std::to_string(e.start) + " 0.1");
        ASSERT_EQ(got.size(), 2u);
        if (!e.model.empty()) {
            const std::vector<double> model = WavCheck("- " + e.model);
            ASSERT_EQ(model.size(), 2u);
            EXPECT_NEAR(got[0] - ref[0], model[0], 0.05);
            EXPECT_NEAR(got[1] - ref[1], model[1], 0.05);
            continue;
        }
        const std::vector<double> model = WavCheck("- distance " + std::to_string(e.distance) + " 324 108000 1");
        ASSERT_EQ(model.size(), 1u);
        EXPECT_NEAR(got[1] - ref[1], model[0], 0.05);
        EXPECT_LE(got[0], got[1] - 60.0);
    }
}

}  // namespace
