// The DirectSound device heard end to end: the client's sound start-up with
// the DirectSound choice, hardware 3-D and EAX on, over a test archive whose
// reverb file's second preset decays in 2.5 s; a script posts that preset
// and plays a short 3-D burst. The capture of OpenAL's loopback device is
// measured with numpy (Host/Audio's wavcheck.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDsound.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndTestFiles.h"
#include "Engine/Sound/Tests/SndScriptAsm.h"
#include "Host/Audio/HostAudioTest.h"
#include "Host/Audio/Tests/HostAudioSupport.h"
#include "Host/HostClock.h"

namespace {

using sndfiles::IdName;
using sndfiles::Profile;
using sndfiles::StoreId;

using sndasm::Hex;

int g_window;

constexpr uint32_t kCategoryFileId = 175192;
constexpr uint32_t kReverbFileId = 175191;
constexpr uint32_t kScriptId = 0x4200;
constexpr uint32_t kBurstId = 0x4201;

class SndDsoundAudioTest : public ::testing::Test {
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
        SndSetHardware3d(false);
        SndSetEaxEnabled(false);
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
    // Frames until the capture holds a sample above `level`; the frame index
    // of the first one, or -1.
    long RunUntilSound(int level)
    {
        for (int i = 0; i < 500; ++i) {
            for (size_t k = 0; k < capture_.size(); ++k)
                if (std::abs(int(capture_[k])) > level) return long(k / 2);
            Frame(20);
        }
        return -1;
    }

    std::vector<int16_t> capture_;
    HArchive archive_ = nullptr;
};

TEST_F(SndDsoundAudioTest, PostedPresetReverberatesUntilEaxIsSwitchedOff)
{
    const mp3test::Bytes& burst = mp3test::Encode({"ds-burst", 44100, 1, "synth 0.1 whitenoise vol 0.7", "-b 192"});
    ASSERT_FALSE(burst.empty());
    uint32_t error = 0;
    const std::string path = mp3test::Path("ds-sounds.dat");
    std::remove(path.c_str());
    archive_ = ArchiveOpen(sndasm::U16(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive_, nullptr);
    ArchiveSetDefault(archive_);
    StoreId(kCategoryFileId, Profile("[default]\r\n[effects]\r\nVolume = 0\r\nEffects = 0\r\n"));
    StoreId(kReverbFileId, Profile("[room]\r\n[hall]\r\nDecayTime = 2.5\r\n"));
    StoreId(kScriptId, sndasm::File("push " + Hex(SndCategoryKey(u"effects")) + "; setcategory; push 1; set3dmode;"
                                  "push 1; postvalue; push 0; play; push 100000; wait; end",
                                  {IdName(kBurstId)}));
    StoreId(kBurstId, burst);

    // The client's start-up with the DirectSound choice, hardware 3-D and EAX.
    SndSetDeviceChoice(SND_DEVICE_DSOUND);
    SndSetHardware3d(true);
    SndSetEaxEnabled(true);
    SndLoadCategories(IdName(kCategoryFileId).c_str());
    SndLoadEnvironments(IdName(kReverbFileId).c_str());
    SndStartup(0);
    ASSERT_FALSE(SndIsOff());
    ASSERT_EQ(SndReverbPresetCount(), 2u);
    EXPECT_EQ(g_dsDevice.Get3dChannels(), 64u);
    EXPECT_EQ(g_dsDevice.EffectiveEaxLevel(), 3u);
    EXPECT_EQ(SndTestGetMode3d(), 0u);   // more than 27 hardware 2-D voices
    for (uint32_t c = 0; c < SND_CHANNELS; ++c) SndSetLevel(c, 1.0f);
    Frame(0);
    capture_.clear();

    const Vec3 at{100, 0, 0};
    HSound h = SndPlay3d(IdName(kScriptId).c_str(), 0, &at, 0.0f);
    const long onset = RunUntilSound(2000);
    EXPECT_EQ(g_dsDevice.GetHardwareVoices(), 1u);   // the playing copy sends to the reverb
    ASSERT_GE(onset, 0);
    while (capture_.size() / 2 < size_t(onset) + 4 * kOutRate) Frame(20);
    // The tail from 200 ms after the burst's start (the burst and the codec's
    // padding are over): only the reverb sounds there. The source is to the
    // right, where its reverb is heard (OpenAL's reverb keeps its direction).
    {
        std::vector<int16_t> tail(capture_.begin() + (onset + kOutRate / 5) * 2, capture_.end());
        TempWav wav(tail);
        ASSERT_TRUE(wav.ok());
        const std::vector<double> t = WavCheck(wav.path() + " t60 0 3.5");
        ASSERT_EQ(t.size(), 2u);
        RecordProperty("t60", std::to_string(t[0]) + " " + std::to_string(t[1]));
        EXPECT_NEAR(t[1], 2.5, 0.5);
    }
    SndStop(h, 0);
    HandleClose(h);
    for (int i = 0; i < 300; ++i) Frame(20);   // the tail dies out

    // Again, and EAX switched off in the tail: silent from the next update on.
    capture_.clear();
    h = SndPlay3d(IdName(kScriptId).c_str(), 0, &at, 0.0f);
    const long again = RunUntilSound(2000);
    ASSERT_GE(again, 0);
    while (capture_.size() / 2 < size_t(again) + kOutRate / 2) Frame(20);
    {
        TempWav before(std::vector<int16_t>(capture_.end() - 2 * kOutRate / 10, capture_.end()));
        const std::vector<double> wet = WavCheck(before.path() + " rms 0 0.1");
        ASSERT_EQ(wet.size(), 2u);
        EXPECT_GT(wet[1], -60.0);   // the tail is still loud here
    }
    SndSetEaxEnabled(false);
    Frame(20);
    capture_.clear();
    Frame(200);
    TempWav after(capture_);
    const std::vector<double> dry = WavCheck(after.path() + " rms 0 0.2");
    ASSERT_EQ(dry.size(), 2u);
    EXPECT_LT(dry[0], -90.0);
    EXPECT_LT(dry[1], -90.0);
    SndStop(h, 0);
    HandleClose(h);
}

} // namespace
