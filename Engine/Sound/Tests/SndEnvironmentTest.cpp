// The per-voice environment record: its defaults, the category's reverb
// send, and occlusion by the map's line of sight through the recording fake
// of the map (scripted hits), on the recording device and the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/MapSightFake.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndProfileFile.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Host/HostClock.h"

namespace {

int32_t Mb(double linear) { return linear < 0.01 ? -10000 : int32_t(2000.0 * std::log10(linear)); }

class SndEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(sndlog::Sink);
        mapfake::Reset();
        mapfake::g_loaded = true;
        HostClockUseManual(5000000);
        SndTestReset();
        SndLoadCategories(SndTestWriteProfile("envcat.ini", "[default]\r\nEffects = -200\r\nMinSounds = 20\r\nMaxSounds = 20\r\n").c_str());
        SndTestUseMuteDevice(&device_);
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndStartup(0);
        ASSERT_FALSE(SndIsOff());
        SndSetEaxEnabled(true);
        SndSetQuality(3);
        Frame(0);
        mp3test::Encode({"envloop", 22050, 1, "synth 0.3 sine 440", "-b 64"});
        const std::string file = mp3test::Path("envloop.mp3");
        tone_ = std::u16string(file.begin(), file.end());
    }
    void TearDown() override
    {
        for (HSound h : sounds_) HandleClose(h);
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
        HostClockUseSystem();
        LogRemoveSink(sndlog::Sink);
        mapfake::Reset();
    }
    void Frame(uint32_t ms) { SndTestFrame(ms, Vec3{0, 0, 0}, Vec3{0, 1, 0}); }
    // A looping 3-D sound at the position, run until it has its voice.
    HSound Loop(const Vec3& at)
    {
        HSound h = SndPlay3d(tone_.c_str(), 0x10, &at, 0);
        sounds_.push_back(h);
        for (int i = 0; i < 100000 && SndIsPlaying(h) && !SndTestHasVoice(h); ++i) Frame(1);
        EXPECT_TRUE(SndTestHasVoice(h));
        return h;
    }
    // The per-voice records sent to the voices that got any.
    std::vector<std::vector<SndVoiceEnv>> Records()
    {
        return device_.With([&] {
            std::vector<std::vector<SndVoiceEnv>> out;
            for (const auto& [voice, record] : device_.voices)
                if (!record.environments.empty()) out.push_back(record.environments);
            return out;
        });
    }
    SndVoiceEnv Last()
    {
        const auto records = Records();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? SndVoiceEnv{} : records[0].back();
    }
    RecordingDevice device_;
    std::u16string tone_;
    std::vector<HSound> sounds_;
};

TEST_F(SndEnvironmentTest, DefaultsAndTheCategorysReverbSend)
{
    SndVoiceEnv env;
    std::memset(&env, 0x55, sizeof env);
    SndEnvironmentDefaults(&env);
    const float floats[12] = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};
    for (uint32_t i = 0; i < 12; ++i) {
        if (i == 4 || i == 6 || i == 7 || i == 9 || i == 11)
            EXPECT_EQ(env.words[i].f, floats[i]) << i;
        else
            EXPECT_EQ(env.words[i].i, 0) << i;
    }
    mapfake::g_loaded = false;
    Loop(Vec3{100, 0, 0});
    Frame(10);
    SndVoiceEnv last = Last();
    EXPECT_EQ(last.words[2].i, -200);
    EXPECT_EQ(last.words[3].i, -200);
    EXPECT_EQ(last.words[8].i, 0);   // no map: never occluded
    EXPECT_EQ(last.words[6].f, 1.5f);
    SndSetEaxEnabled(false);
    Frame(10);
    last = Last();
    EXPECT_EQ(last.words[2].i, -10000);
    EXPECT_EQ(last.words[3].i, -10000);
    EXPECT_TRUE(mapfake::g_calls.empty());
}

TEST_F(SndEnvironmentTest, WhichSoundsAreTested)
{
    mapfake::g_hit = true;
    mapfake::g_fraction = 0.5f;
    // 200 units away (with the ears 120 units up: 233 units) is too near.
    const Vec3 near{200, 0, 0};
    Loop(near);
    for (int i = 0; i < 30; ++i) Frame(100);
    EXPECT_EQ(mapfake::CallsTo(near), 0u);
    EXPECT_EQ(Last().words[8].i, 0);
    // At 648 units it is, from the ears to the sound with flags 0x1C.
    const Vec3 far{648, 0, 0};
    Loop(far);
    ASSERT_GE(mapfake::CallsTo(far), 1u);
    EXPECT_EQ(mapfake::g_calls[0].from.z, -120.0f);
    EXPECT_EQ(mapfake::g_calls[0].from.x, 0.0f);
    EXPECT_EQ(mapfake::g_calls[0].flags, 0x1Cu);
    // Not at quality 2, nor with EAX off.
    for (int quality : {2, 3}) {
        for (bool eax : {false, true}) {
            if (quality == 3 && eax) continue;
            SCOPED_TRACE(quality * 10 + eax);
            SndSetQuality(quality);
            SndSetEaxEnabled(eax);
            const size_t before = mapfake::g_calls.size();
            for (int i = 0; i < 30; ++i) Frame(100);
            EXPECT_EQ(mapfake::g_calls.size(), before);
        }
    }
}

TEST_F(SndEnvironmentTest, RetestsComeAfterOneAndAHalfToTwoSecondsAtMostThreeAFrame)
{
    const Vec3 one{500, 0, 0};
    Loop(one);
    ASSERT_EQ(mapfake::CallsTo(one), 1u);
    uint32_t elapsed = 0;
    while (mapfake::CallsTo(one) == 1 && elapsed < 3000) {
        Frame(10);
        elapsed += 10;
    }
    EXPECT_GT(elapsed, 1500u);
    EXPECT_LE(elapsed, 2010u);
    // Eight more sounds started together: each is tested when it starts,
    // however many that makes in the frame.
    std::vector<Vec3> more;
    for (int i = 0; i < 8; ++i) {
        more.push_back(Vec3{300.0f + 10 * i, 100, 0});
        sounds_.push_back(SndPlay3d(tone_.c_str(), 0x10, &more.back(), 0));
    }
    for (int i = 0; i < 100000 && SndGetStat(0) < 9; ++i) Frame(1);
    ASSERT_EQ(SndGetStat(0), 9u);
    for (const Vec3& v : more) EXPECT_EQ(mapfake::CallsTo(v), 1u);
    // Two seconds on, all nine are due: three are tested a frame.
    const size_t expected[] = {3, 3, 3, 0};
    uint32_t step = 2000;
    for (size_t want : expected) {
        const size_t before = mapfake::g_calls.size();
        Frame(step);
        step = 10;
        EXPECT_EQ(mapfake::g_calls.size() - before, want);
    }
    for (const Vec3& v : more) EXPECT_EQ(mapfake::CallsTo(v), 2u);
}

TEST_F(SndEnvironmentTest, OcclusionTargetApproachAndTheReverbFade)
{
    mapfake::g_hit = true;
    mapfake::g_fraction = 0.5f;
    const Vec3 far{648, 0, 0};
    Loop(far);
    // Occluded at once on the first test.
    const double d2 = 648.0 * 648.0 + 120.0 * 120.0;
    const double target = 0.4 - 0.2 * std::min(d2 * 2.7822294e-8, 1.0);
    EXPECT_NEAR(Last().words[8].i, Mb(target), 1);
    // The line clears: at the next test the level rises 0.5 a second.
    mapfake::g_hit = false;
    const int32_t occluded = Last().words[8].i;
    for (int i = 0; i < 30 && Last().words[8].i == occluded; ++i) Frame(100);
    int32_t w8 = Last().words[8].i;
    EXPECT_NEAR(w8, Mb(std::pow(10.0, occluded / 2000.0) + 0.05), 1);
    for (int i = 0; i < 20 && w8 < 0; ++i) {
        Frame(100);
        const double expected = std::min(std::pow(10.0, w8 / 2000.0) + 0.05, 1.0);
        const int32_t now = Last().words[8].i;
        EXPECT_NEAR(now, Mb(expected), 1) << i;
        w8 = now;
    }
    EXPECT_EQ(w8, 0);
    // A hit beyond three quarters of the way does not occlude.
    mapfake::g_hit = true;
    mapfake::g_fraction = 0.8f;
    for (int i = 0; i < 25; ++i) Frame(100);
    EXPECT_EQ(Last().words[8].i, 0);
    // Word 8 is never above the reverb-level fade.
    SndReverbFade(0.5f, 0);
    Frame(10);
    EXPECT_EQ(Last().words[8].i, Mb(0.5));
}

} // namespace
