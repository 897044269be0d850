// A sound script heard end to end: the client's sound start-up sequence
// (category file 175192 and reverb file 175191 from the data archive, the
// FMOD device on OpenAL's loopback device, the manual clock) over a test
// archive holding a script, a mono effect and a stereo music file. The
// script plays the effect in 3-D in its category, waits for it, then plays
// the music in the music category. The capture is checked with numpy
// (sndmatch.py) against mpg123's decode of the same lame files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndTestFiles.h"
#include "Engine/Sound/Tests/SndMatch.h"
#include "Engine/Sound/Tests/SndScriptAsm.h"
#include "Host/Audio/HostAudioTest.h"
#include "Host/HostClock.h"

namespace {

using sndfiles::IdName;
using sndfiles::Profile;
using sndfiles::StoreId;

using sndasm::Hex;

int g_window;

constexpr uint32_t kCategoryFileId = 175192;
constexpr uint32_t kReverbFileId = 175191;
constexpr uint32_t kScriptId = 0x4100;
constexpr uint32_t kEffectId = 0x4101;
constexpr uint32_t kMusicId = 0x4102;

class SndScriptAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(sndlog::Sink);
        HostClockUseManual(9000000);
        HostAudioTestFailDeviceOpen(false);
        HostAudioTestUseLoopback(true);
        SndTestReset();
        SndSetWindow(&g_window);
    }
    void TearDown() override
    {
        SndTestReset();
        ArchiveSetDefault(nullptr);
        if (archive_) HandleClose(archive_);
        HostAudioTestUseLoopback(false);
        HostClockUseSystem();
        LogRemoveSink(sndlog::Sink);
    }
    void Frame(uint32_t ms)
    {
        SndTestFrame(ms, Vec3{0, 0, 0}, Vec3{0, 1, 0});
        const std::vector<int16_t> more = HostAudioTestTakeCapture();
        capture_.insert(capture_.end(), more.begin(), more.end());
    }

    std::vector<int16_t> capture_;
    HArchive archive_ = nullptr;
};

TEST_F(SndScriptAudioTest, ScriptPlaysTheEffectIn3dThenTheMusic)
{
    const mp3test::Bytes& effect = mp3test::Encode({"script-effect", 44100, 1, "synth 1 sine 300 sine 1300 remix -", "-b 128"});
    const mp3test::Bytes& musicFile = mp3test::Encode({"script-music", 44100, 2, "synth 3 sine 220 sine 660", "-b 192"});
    ASSERT_FALSE(effect.empty());
    ASSERT_FALSE(musicFile.empty());
    uint32_t error = 0;
    const std::string path = mp3test::Path("script-sounds.dat");
    std::remove(path.c_str());
    archive_ = ArchiveOpen(sndasm::U16(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive_, nullptr);
    ArchiveSetDefault(archive_);
    StoreId(kCategoryFileId, Profile("[default]\r\n[effects]\r\nVolume = -600\r\nSoundType = 2\r\n"
                                   "[music]\r\nVolume = 0\r\nSoundType = 3\r\n"));
    StoreId(kReverbFileId, Profile("[room]\r\n"));
    // The strings are archive names: they play as they stand.
    StoreId(kScriptId, sndasm::File("push " + Hex(SndCategoryKey(u"effects")) + "; setcategory; push 1; set3dmode;"
                                  "push 0; play; waitforsounds;"
                                  "push " + Hex(SndCategoryKey(u"music")) + "; setcategory; push 1; play; end",
                                  {IdName(kEffectId), IdName(kMusicId)}));
    StoreId(kEffectId, effect);
    StoreId(kMusicId, musicFile);

    // The client's sound start-up, with the FMOD device.
    SndSetDeviceChoice(SND_DEVICE_FMOD);
    SndLoadCategories(IdName(kCategoryFileId).c_str());
    SndLoadEnvironments(IdName(kReverbFileId).c_str());
    SndStartup(0);
    ASSERT_FALSE(SndIsOff());
    EXPECT_EQ(SndReverbPresetCount(), 1u);
    for (uint32_t c = 0; c < SND_CHANNELS; ++c) SndSetLevel(c, 1.0f);
    Frame(0);
    capture_.clear();

    const Vec3 at{648, 0, 0};
    HSound h = SndPlay3d(IdName(kScriptId).c_str(), 0, &at, 0.0f);
    // The effect plays until the script opens the music.
    bool music = false;
    for (int i = 0; i < 2000 && SndIsPlaying(h) && !music; ++i) {
        Frame(20);
        SndScriptState s{};
        if (HSndScriptContext c = SndTestScriptOf(h)) {
            SndScriptTestState(c, &s);
            music = s.music;
        }
    }
    ASSERT_TRUE(music);
    const std::vector<int16_t> effectCapture = capture_;
    capture_.clear();
    // The music plays to its end; the script's sound goes right after.
    int framesAfterMusic = -1;
    for (int i = 0; i < 2000 && SndIsPlaying(h); ++i) {
        Frame(20);
        if (SndMusicCount() == 0 && framesAfterMusic < 0) framesAfterMusic = 0;
        if (framesAfterMusic >= 0 && SndIsPlaying(h)) ++framesAfterMusic;
    }
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_GE(framesAfterMusic, 0);
    EXPECT_LE(framesAfterMusic, 6);   // polled every 100 ms once the script ended
    HandleClose(h);
    Frame(200);

    // The effect at 648 units, twice the minimum distance (0.3 x 1080), to the
    // listener's right: half its level, and its category's -600 mB.
    const double gain = 0.5 * std::pow(10.0, -0.3);
    const SndMatch e = SndCompareCapture(effectCapture, "script-effect", 1, gain, 1);
    ASSERT_GE(e.lag, 0);
    RecordProperty("effect", std::to_string(e.gainDb[0]) + " " + std::to_string(e.gainDb[1]));
    EXPECT_EQ(e.covered, 1);
    EXPECT_NEAR(e.gainDb[1], 20.0 * std::log10(gain), 0.1);
    EXPECT_LE(e.gainDb[0], e.gainDb[1] - 60.0);
    // The music at unit gain, both sides.
    const SndMatch m = SndCompareCapture(capture_, "script-music", 2, 1.0);
    ASSERT_GE(m.lag, 0);
    RecordProperty("music", std::to_string(m.snr[0]) + " " + std::to_string(m.snr[1]));
    EXPECT_EQ(m.covered, 1);
    EXPECT_GE(m.snr[0], 80.0);
    EXPECT_GE(m.snr[1], 80.0);
}

} // namespace
