// 2-D voices, the platforms' laws, rate, cursors, looping and locked writes,
// rendered through the loopback device on the manual clock and measured
// exactly or with wavcheck.py (numpy).
#include "Host/Audio/Tests/HostAudioSupport.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using Voice2dTest = AudioOutputTest;

// At 0 mB, pan 0 each source reaches its side bit-exactly: stereo data come
// back byte for byte, mono data on both sides.
TEST_F(Voice2dTest, UnityGainCapturesTheDataExactly)
{
    for (uint32_t channels : {2u, 1u}) {
        SCOPED_TRACE(channels);
        const std::vector<int16_t> samples = Noise(22050 * channels, 7 + channels);
        HostAudioData* data = MakeData(channels, kOutRate, samples);
        ASSERT_NE(data, nullptr);
        HostAudioVoice* voice = HostAudioVoiceCreate(data, false);
        ASSERT_NE(voice, nullptr);
        float left = 0.0f;
        float right = 0.0f;
        HostAudioDsGains(0, 0, &left, &right);
        HostAudioVoiceSetGains(voice, left, right);
        HostAudioVoicePlay(voice, false);
        const std::vector<int16_t> captured = Run(600);
        ASSERT_GE(captured.size(), 22050u * 2);
        for (size_t f = 0; f < 22050; ++f) {
            const int16_t l = samples[f * channels];
            const int16_t r = samples[f * channels + channels - 1];
            if (captured[2 * f] != l || captured[2 * f + 1] != r) {
                ADD_FAILURE() << "frame " << f << ": " << captured[2 * f] << ", " << captured[2 * f + 1]
                              << " instead of " << l << ", " << r;
                break;
            }
        }
        EXPECT_FALSE(HostAudioVoiceIsPlaying(voice));
        HostAudioVoiceRelease(voice);
        HostAudioDataRelease(data);
    }
}

// The laws against the numpy model: each side's level relative to the
// same tone at unity gain.
TEST_F(Voice2dTest, LawsMatchTheModel)
{
    struct Case {
        const char* law;      // "ds" or "fmod"
        double volume;        // mB or linear
        double pan;           // mB or -1..1
        uint32_t channels;
        double tolerance;     // dB
    };
    const Case cases[] = {
        {"ds", -600, 0, 1, 0.02},   {"ds", -10000, 0, 1, 0.0},  {"ds", 0, 5000, 1, 0.1},
        {"ds", -1200, -2500, 2, 0.05}, {"fmod", 1, 0, 1, 0.02}, {"fmod", 1, -1, 2, 0.02},
        {"fmod", 0.5, 0.5, 1, 0.02}, {"fmod", 0.25, 0.5, 2, 0.02},
    };
    const std::vector<int16_t> tone = Sine(1000.0, kOutRate, kOutRate / 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.law) + " " + std::to_string(c.volume) + " " + std::to_string(c.pan) + " " +
                     std::to_string(c.channels));
        std::vector<int16_t> samples;
        for (int16_t s : tone)
            samples.insert(samples.end(), c.channels, s);
        HostAudioData* data = MakeData(c.channels, kOutRate, samples);
        ASSERT_NE(data, nullptr);
        std::vector<int16_t> both;
        for (bool reference : {true, false}) {
            HostAudioVoice* voice = HostAudioVoiceCreate(data, false);
            ASSERT_NE(voice, nullptr);
            float left = 1.0f;
            float right = 1.0f;
            if (!reference) {
                if (c.law[0] == 'd')
                    HostAudioDsGains(static_cast<int32_t>(c.volume), static_cast<int32_t>(c.pan), &left, &right);
                else
                    HostAudioFmodGains(static_cast<float>(c.volume), static_cast<float>(c.pan), c.channels, &left,
                                       &right);
            }
            HostAudioVoiceSetGains(voice, left, right);
            HostAudioVoicePlay(voice, false);
            const std::vector<int16_t> captured = Run(500);
            both.insert(both.end(), captured.begin(), captured.end());
            HostAudioVoiceRelease(voice);
        }
        HostAudioDataRelease(data);
        TempWav wav(both);
        ASSERT_TRUE(wav.ok());
        const std::vector<double> ref = WavCheck(wav.path() + " rms 0.05 0.4");
        const std::vector<double> got = WavCheck(wav.path() + " rms 0.55 0.4");
        std::string modelArgs = "- " + std::string(c.law) + " " + std::to_string(c.volume) + " " + std::to_string(c.pan);
        if (c.law[0] == 'f')
            modelArgs += " " + std::to_string(c.channels);
        const std::vector<double> model = WavCheck(modelArgs);
        ASSERT_EQ(ref.size(), 2u);
        ASSERT_EQ(got.size(), 2u);
        ASSERT_EQ(model.size(), 2u);
        for (int side = 0; side < 2; ++side) {
            if (std::isinf(model[side])) {
                EXPECT_TRUE(std::isinf(got[side])) << "side " << side << " is " << got[side] << " dB, not silent";
                continue;
            }
            EXPECT_NEAR(got[side] - ref[side], model[side], std::max(c.tolerance, 1e-9)) << "side " << side;
        }
    }
}

// Rate: a 1 kHz tone stored at 22,050 Hz sounds at 1 kHz; double the rate
// halves a one-shot; a loop of one period of 441 Hz has no step at its wrap.
TEST_F(Voice2dTest, RateAndLoopWrap)
{
    HostAudioData* tone = MakeData(1, 22050, Sine(1000.0, 22050, 22050));
    ASSERT_NE(tone, nullptr);
    HostAudioVoice* voice = HostAudioVoiceCreate(tone, false);
    HostAudioVoicePlay(voice, false);
    {
        TempWav wav(Run(1000));
        const std::vector<double> peak = WavCheck(wav.path() + " peak 0 1");
        ASSERT_EQ(peak.size(), 2u);
        EXPECT_NEAR(peak[0], 1000.0, 1.0);
        EXPECT_NEAR(peak[1], 1000.0, 1.0);
    }
    // Twice the data's rate: the one-second one-shot lasts half a second.
    HostAudioVoiceSetRate(voice, 44100);
    EXPECT_EQ(HostAudioVoiceGetRate(voice), 44100u);
    HostAudioVoicePlay(voice, false);
    {
        TempWav wav(Run(1000));
        const std::vector<double> last = WavCheck(wav.path() + " last 0");
        ASSERT_EQ(last.size(), 2u);
        EXPECT_NEAR(last[0], 22050.0, 441.0);
    }
    HostAudioVoiceRelease(voice);
    HostAudioDataRelease(tone);

    HostAudioData* period = MakeData(1, kOutRate, Sine(441.0, kOutRate, 100));
    voice = HostAudioVoiceCreate(period, false);
    HostAudioVoicePlay(voice, true);
    TempWav wav(Run(1000));
    const std::vector<double> step = WavCheck(wav.path() + " maxstep 0 1");
    const std::vector<double> peak = WavCheck(wav.path() + " peak 0 1");
    ASSERT_EQ(step.size(), 2u);
    ASSERT_EQ(peak.size(), 2u);
    // The sine's own largest step: A x 2 pi x 441 / 44,100, plus rounding.
    EXPECT_LE(step[0], 16384.0 * 2.0 * M_PI * 441.0 / 44100.0 + 2.0);
    EXPECT_NEAR(peak[0], 441.0, 0.5);
    HostAudioVoiceRelease(voice);
    HostAudioDataRelease(period);
}

// Cursors: a one-shot of 22,050 frames plays to 0.5 s and stops at 0; a
// loop's cursor is the elapsed frames modulo its size; stop keeps the
// cursor; play on a playing voice does not restart it.
TEST_F(Voice2dTest, CursorFollowsTheMixer)
{
    HostAudioData* data = MakeData(2, kOutRate, Noise(22050 * 2, 3));
    HostAudioVoice* voice = HostAudioVoiceCreate(data, false);
    HostAudioVoicePlay(voice, false);
    HostClockAdvance(250);
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), 11025u * 4);
    HostAudioVoicePlay(voice, false);   // already playing: no restart
    HostClockAdvance(240);
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), 21609u * 4);
    EXPECT_TRUE(HostAudioVoiceIsPlaying(voice));
    HostClockAdvance(20);
    EXPECT_FALSE(HostAudioVoiceIsPlaying(voice));
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), 0u);

    HostAudioVoicePlay(voice, true);
    HostClockAdvance(1300);   // 57,330 frames: 13,230 into the third pass
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), (57330u % 22050u) * 4);
    HostAudioVoiceStop(voice);
    HostClockAdvance(100);
    EXPECT_FALSE(HostAudioVoiceIsPlaying(voice));
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), (57330u % 22050u) * 4);
    HostAudioVoiceSetPosition(voice, 1000 * 4 + 3);
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), 1000u * 4);
    HostAudioVoicePlay(voice, false);
    HostClockAdvance(100);
    EXPECT_EQ(HostAudioVoiceGetPosition(voice), 5410u * 4);
    HostAudioVoiceRelease(voice);
    HostAudioDataRelease(data);
}

// A duplicate (a second voice on the same data) outlives the original and
// the data's own reference; its last release silences the output from the
// next block.
TEST_F(Voice2dTest, DuplicateOutlivesTheOriginal)
{
    HostAudioData* data = MakeData(1, kOutRate, Noise(4410, 5));
    HostAudioVoice* original = HostAudioVoiceCreate(data, false);
    HostAudioVoice* duplicate = HostAudioVoiceCreate(data, false);
    HostAudioVoicePlay(original, true);
    HostAudioVoicePlay(duplicate, true);
    Run(100);
    HostAudioVoiceRelease(original);
    HostAudioDataRelease(data);
    std::vector<int16_t> captured = Run(200);
    EXPECT_NE(std::count(captured.begin(), captured.end(), 0), static_cast<long>(captured.size()));
    EXPECT_TRUE(HostAudioVoiceIsPlaying(duplicate));
    Run(5);
    HostAudioVoiceRelease(duplicate);
    captured = Run(200);
    ASSERT_EQ(captured.size(), static_cast<size_t>(kOutRate / 5 * 2));
    EXPECT_EQ(std::count(captured.begin(), captured.end(), 0), static_cast<long>(captured.size()));
}

// A writer that keeps a loop's data 32 bytes behind the play cursor for
// 10 s (a stream): every frame plays what was written for it.
TEST_F(Voice2dTest, StreamWriterBehindTheCursorIsCapturedExactly)
{
    const uint32_t frames = 4410;   // 100 ms loop
    const uint32_t bytes = frames * 4;
    auto signal = [](uint64_t frame, int side) {
        return static_cast<int16_t>((frame * 7919 + side * 104729) % 60001 - 30000);
    };
    std::vector<int16_t> first(frames * 2);
    for (uint32_t f = 0; f < frames; ++f) {
        first[2 * f] = signal(f, 0);
        first[2 * f + 1] = signal(f, 1);
    }
    HostAudioData* data = MakeData(2, kOutRate, first);
    HostAudioVoice* voice = HostAudioVoiceCreate(data, false);
    HostAudioVoicePlay(voice, true);
    uint64_t written = bytes;   // absolute bytes of the stream written
    uint64_t played = 0;        // absolute frames played, from the clock
    std::vector<int16_t> captured;
    for (int step = 0; step < 1000; ++step) {
        HostClockAdvance(10);
        played += 441;
        const uint32_t cursor = HostAudioVoiceGetPosition(voice);
        ASSERT_EQ(cursor, (played % frames) * 4);
        // Up to one loop ahead of the cursor, less 32 bytes.
        const uint64_t until = played * 4 + bytes - 32;
        if (until <= written)
            continue;
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0;
        uint32_t n2 = 0;
        ASSERT_TRUE(HostAudioDataLock(data, static_cast<uint32_t>(written % bytes),
                                      static_cast<uint32_t>(until - written), &p1, &n1, &p2, &n2));
        for (uint32_t region = 0; region < 2; ++region) {
            uint8_t* to = static_cast<uint8_t*>(region == 0 ? p1 : p2);
            const uint32_t count = region == 0 ? n1 : n2;
            for (uint32_t b = 0; b < count; b += 2, written += 2) {
                const int16_t v = signal(written / 4, static_cast<int>((written / 2) % 2));
                std::memcpy(to + b, &v, 2);
            }
        }
        ASSERT_TRUE(HostAudioDataUnlock(data, p1, n1, p2, n2));
        const std::vector<int16_t> part = HostAudioTestTakeCapture();
        captured.insert(captured.end(), part.begin(), part.end());
    }
    const std::vector<int16_t> part = HostAudioTestTakeCapture();
    captured.insert(captured.end(), part.begin(), part.end());
    ASSERT_EQ(captured.size(), 441000u * 2);
    for (size_t i = 0; i < captured.size(); ++i) {
        if (captured[i] != signal(i / 2, static_cast<int>(i % 2))) {
            FAIL() << "frame " << i / 2 << " side " << i % 2 << ": " << captured[i];
        }
    }
    HostAudioVoiceRelease(voice);
    HostAudioDataRelease(data);
}

}  // namespace
