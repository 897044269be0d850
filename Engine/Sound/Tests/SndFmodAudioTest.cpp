// The FMOD device heard: the sound core on HostFmod through OpenAL's
// loopback device on the manual clock, against mpg123's decode of the same
// lame files (aligned and compared by sndmatch.py, numpy), level changes of
// fades and distance, and both threads on the device at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndFmod.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndMatch.h"
#include "Host/Audio/HostAudioTest.h"
#include "Host/HostClock.h"

namespace {

// Plays sounds and music through the whole sound core into a loopback device, then measures the
// samples that come out. The fixture puts the core on the manual clock, and Frame moves time on,
// runs the update and appends what was rendered to capture_. Tests wait for a voice, clear
// capture_ where a measurement starts, run a fixed number of frames and then check the captured
// levels or compare them with a decoded reference. The last test leaves the core's play calls
// aside and drives g_fmodDevice directly from two threads.
int g_window;

// Widens byte by byte, so only ASCII names come through unchanged.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// RMS (both sides together) of each window of `frames` frames.
std::vector<double> WindowRms(const std::vector<int16_t>& stereo, size_t frames)
{
    std::vector<double> out;
    // Samples are interleaved left and right, so a window spans frames * 2 values. A last part
    // shorter than a window is dropped, and frames must be at least 1 because it is also the step.
    for (size_t start = 0; start + frames * 2 <= stereo.size(); start += frames * 2) {
        double sum = 0;
        for (size_t i = start; i < start + frames * 2; ++i) sum += double(stereo[i]) * stereo[i];
        out.push_back(std::sqrt(sum / double(frames * 2)));
    }
    return out;
}

class SndFmodAudioTest : public ::testing::Test {
protected:
    // The order matters: the clock, the loopback device, the window and the device choice must all
    // be in place before SndStartup, which opens the device with them.
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(sndlog::Sink);
        HostClockUseManual(5000000);
        HostAudioTestFailDeviceOpen(false);
        HostAudioTestUseLoopback(true);
        SndTestReset();
        SndSetWindow(&g_window);
        SndSetDeviceChoice(SND_DEVICE_FMOD);
        SndStartup(0);
        ASSERT_FALSE(SndIsOff());
        // One update without moving the clock picks up whatever start-up rendered, and the clear
        // then gives the test an empty capture.
        Frame(0);
        capture_.clear();
    }
    // Sound is reset first, while the archive and the loopback device are still there for it. The
    // default archive is unset before its handle is closed.
    void TearDown() override
    {
        SndTestReset();
        ArchiveSetDefault(nullptr);
        if (archive_) HandleClose(archive_);
        HostAudioTestUseLoopback(false);
        HostClockUseSystem();
        LogRemoveSink(sndlog::Sink);
    }
    // Appends to capture_, so between two clears it holds one unbroken stretch of output. At 44100
    // Hz a 20 ms frame is 882 stereo frames.
    void Frame(uint32_t ms)
    {
        SndTestFrame(ms, listener_, facing_);
        const std::vector<int16_t> more = HostAudioTestTakeCapture();
        capture_.insert(capture_.end(), more.begin(), more.end());
    }
    // Frames of `ms` while `busy` holds, at most n (the file layer reads on
    // its own thread, so n is only a bound).
    template <typename F>
    void While(F busy, uint32_t ms, int n = 1000000)
    {
        // The condition is tested before each frame, and the loop also ends quietly at n, so a
        // caller that depends on the outcome has to check it again.
        for (int i = 0; i < n && busy(); ++i) Frame(ms);
    }

    std::vector<int16_t> capture_;
    HArchive archive_ = nullptr;
    Vec3 listener_{0, 0, 0};
    Vec3 facing_{0, 1, 0};
};

TEST_F(SndFmodAudioTest, OneShotIsTheDecodedSoundAtItsChannelLevel)
{
    mp3test::Encode({"fmod-mono", 44100, 1, "synth 1 sine 300 sine 1300 remix -", "-b 128"});
    const std::u16string name = Wide(mp3test::Path("fmod-mono.mp3"));
    // SndLinearToMb(0.5) is -602, which turns back into 0.50003. With the centre pan the expected
    // gain below is about 0.3536 on each side.
    SndSetLevel(2, 0.5f);
    HSound h = SndPlay(name.c_str(), 2);
    // Steps of 1 ms keep the clock nearly still while the file is read and decoded in real time.
    While([&] { return !SndTestHasVoice(h); }, 1);
    ASSERT_TRUE(SndTestHasVoice(h));
    // 500 frames of 20 ms allow 10 s for a sound of 1 s, so a sound that never ends fails the next
    // check instead of hanging.
    While([&] { return SndIsPlaying(h); }, 20, 500);
    EXPECT_FALSE(SndIsPlaying(h));
    // Another 200 ms brings the tail of the sound into the capture before the comparison.
    Frame(200);
    HandleClose(h);
    // FMOD's centre pan gives a mono sound 0.7071 on each side.
    const double gain = std::sqrt(0.5) * std::pow(10.0, SndLinearToMb(0.5f) / 2000.0);
    const SndMatch m = SndCompareCapture(capture_, "fmod-mono", 1, gain);
    ASSERT_GE(m.lag, 0);
    RecordProperty("snr", std::to_string(m.snr[0]) + " " + std::to_string(m.snr[1]));
    EXPECT_EQ(m.covered, 1);
    EXPECT_GE(m.snr[0], 60.0);
    EXPECT_GE(m.snr[1], 60.0);
}

TEST_F(SndFmodAudioTest, StopWithAFadeDecaysAndEnds)
{
    mp3test::Encode({"fmod-loop", 44100, 1, "synth 1 sine 440", "-b 128"});
    const std::u16string name = Wide(mp3test::Path("fmod-loop.mp3"));
    // A loop has no end of its own, so the silence measured later can come only from the stop.
    HSound h = SndPlay(name.c_str(), 2 | SND_PLAY_LOOP);
    While([&] { return !SndTestHasVoice(h); }, 1);
    ASSERT_TRUE(SndTestHasVoice(h));
    for (int i = 0; i < 15; ++i) Frame(20);
    // Cleared right before the stop, so window 0 starts where the fade starts.
    capture_.clear();
    SndStop(h, 500);
    // 40 frames of 20 ms are 800 ms: the 500 ms fade and 300 ms after it, or 16 windows of 50 ms.
    for (int i = 0; i < 40; ++i) Frame(20);
    HandleClose(h);
    const std::vector<double> rms = WindowRms(capture_, 44100 / 20);   // 50 ms windows
    ASSERT_GE(rms.size(), 14u);
    EXPECT_GT(rms[0], 1000.0);
    // 50 ms hold 22 whole cycles of 440 Hz, so the RMS of a steady tone would not change between
    // windows and a drop is the fade itself. The factor 1.001 leaves room for rounding. Window 10,
    // where the fade ends, is left unchecked.
    for (size_t i = 1; i < 10; ++i) EXPECT_LE(rms[i], rms[i - 1] * 1.001) << i;
    for (size_t i = 11; i < rms.size(); ++i) EXPECT_LT(rms[i], 1.0) << i;   // silent from 550 ms
}

TEST_F(SndFmodAudioTest, ThreeDLoopIs20DbLowerAtTenTimesTheMinimumDistance)
{
    mp3test::Encode({"fmod-3d", 44100, 1, "synth 1 sine 500", "-b 128"});
    const std::u16string name = Wide(mp3test::Path("fmod-3d.mp3"));
    // 0.3 * 1080 is 324, so the two passes play at distances 324 and 3240 from the listener at the
    // origin.
    const float minDistance = 0.3f * 1080.0f;
    double level[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const Vec3 where{(k == 0 ? 1.0f : 10.0f) * minDistance, 0, 0};
        HSound h = SndPlay3d(name.c_str(), 2 | SND_PLAY_LOOP, &where, 0.0f);
        While([&] { return !SndTestHasVoice(h); }, 1);
        ASSERT_TRUE(SndTestHasVoice(h));
        // 400 ms let the start of the voice pass before the 500 ms that are measured.
        for (int i = 0; i < 20; ++i) Frame(20);
        capture_.clear();
        for (int i = 0; i < 25; ++i) Frame(20);
        // The window is as long as the capture, which gives a single value for the whole stretch.
        const std::vector<double> rms = WindowRms(capture_, capture_.size() / 2);
        ASSERT_EQ(rms.size(), 1u);
        level[k] = rms[0];
        SndStop(h, 0);
        HandleClose(h);
        // 100 ms after the stop keep the first sound out of the second pass.
        for (int i = 0; i < 5; ++i) Frame(20);
    }
    ASSERT_GT(level[0], 100.0);
    RecordProperty("levels", std::to_string(level[0]) + " " + std::to_string(level[1]));
    // With level falling as one over distance, ten times the distance gives a ratio of 10, and 20
    // * log10(10) is 20 dB.
    EXPECT_NEAR(20.0 * std::log10(level[0] / level[1]), 20.0, 0.5);
}

TEST_F(SndFmodAudioTest, MusicStreamsTheWholeFileThenFadesOut)
{
    // The music is a file of a test archive, named by its id.
    const mp3test::Bytes& data = mp3test::Encode({"fmod-music", 44100, 2, "synth 10 sine 220 sine 660", "-b 192"});
    ASSERT_FALSE(data.empty());
    uint32_t error = 0;
    const std::string path = mp3test::Path("music.dat");
    // A file left by an earlier run is removed, so the archive starts empty.
    std::remove(path.c_str());
    archive_ = ArchiveOpen(Wide(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive_, nullptr);
    ArchiveSetDefault(archive_);
    constexpr uint32_t kMusicId = 0x3000;
    HFile file = FileOpenId(kMusicId, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, data.data(), uint32_t(data.size()));
    // Closed before the music opens the same id for reading.
    HandleClose(file);
    char16_t idName[FILE_ID_NAME_CHARS + 1] = {};
    FileIdName(kMusicId, idName);
    const std::u16string name = idName;
    SndSetLevel(3, 1.0f);
    SndPlayParams p;
    p.flags = 3 | SND_MUSIC_NO_PLUGIN;
    HMusic h = SndMusicOpen(name.c_str(), &p);
    While([&] { return SndMusicCurrentState() < 2; }, 1);
    ASSERT_EQ(SndMusicCurrentState(), 2u);
    // Up to 20 s of clock time for 10 s of music.
    While([&] { return SndMusicExists(h); }, 20, 1000);
    EXPECT_FALSE(SndMusicExists(h));
    Frame(200);
    // The gain is 1.0 because channel 3 is at full level and a stereo file does not get the 0.7071
    // of a centred mono sound. The two sides carry different tones, so swapped sides would not
    // match.
    const SndMatch m = SndCompareCapture(capture_, "fmod-music", 2, 1.0);
    ASSERT_GE(m.lag, 0);
    RecordProperty("snr", std::to_string(m.snr[0]) + " " + std::to_string(m.snr[1]));
    EXPECT_EQ(m.covered, 1);
    EXPECT_GE(m.snr[0], 80.0);
    EXPECT_GE(m.snr[1], 80.0);
    HandleClose(h);

    // Again, faded out after 3 s.
    h = SndMusicOpen(name.c_str(), &p);
    While([&] { return SndMusicCurrentState() < 2; }, 1);
    for (int i = 0; i < 150; ++i) Frame(20);
    capture_.clear();
    SndMusicFadeAll(2000);
    // 2200 ms make 44 windows of 50 ms. The fade fills windows 0 to 39, window 40 is left as a
    // margin and window 41 must be silent.
    for (int i = 0; i < 110; ++i) Frame(20);   // the fade task runs on after the music is gone
    EXPECT_FALSE(SndMusicExists(h));
    const std::vector<double> rms = WindowRms(capture_, 44100 / 20);
    ASSERT_GE(rms.size(), 42u);
    EXPECT_GT(rms[0], 1000.0);
    for (size_t i = 1; i < 40; ++i) EXPECT_LE(rms[i], rms[i - 1] * 1.001) << i;
    EXPECT_LT(rms[41], 1.0);
    HandleClose(h);
}

// Main-thread plays, volume changes and releases against another thread's
// locks, unlocks and cursor reads on a streaming voice, over 10 s of Host
// time: no deadlock through the re-entrant lock, clean under the sanitizers.
TEST_F(SndFmodAudioTest, BothThreadsUseTheDeviceAtOnce)
{
    // 16-bit stereo at 44100 Hz takes 176400 bytes a second, so the stream buffer created below
    // holds exactly one second.
    SndWaveFormat format{1, 2, 44100, 176400, 4, 16, 0};
    FModDevice& device = g_fmodDevice;
    SndVoice stream = device.CreateSound(SND_FLAG_STREAM, &format, 176400, nullptr);
    ASSERT_NE(stream, nullptr);
    SndPlayParams streamParams;
    streamParams.flags = SND_FLAG_STREAM;
    device.PlaySound(&streamParams, &format, stream);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> rounds{0};
    std::thread other([&] {
        uint32_t offset = 0;
        while (!done.load()) {
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t c1 = 0, c2 = 0, cursor = 0;
            device.GetPlayPosition(stream, &cursor);
            // A lock that runs over the end of the buffer comes back in two parts. At offset
            // 172032 there are 4368 bytes up to the end and 3824 more from the start, which is why
            // p2 is tested before it is written.
            if (device.LockSound(stream, offset, 8192, &p1, &c1, &p2, &c2)) {
                std::memset(p1, 1, c1);
                if (p2) std::memset(p2, 1, c2);
                // The unlock takes the same pointers and counts that the lock gave.
                device.UnlockSound(stream, p1, c1, p2, c2);
            }
            device.SetSoundVolume(stream, -100);
            offset = (offset + 8192) % 176400;
            rounds.fetch_add(1);
        }
    });
    // 4410 samples are 2205 stereo frames, or 50 ms. Each voice is released straight after its
    // start, so the release meets a sound that has not played out.
    std::vector<int16_t> pcm(4410, 1000);
    for (int i = 0; i < 1000; ++i) {
        SndVoice v = device.CreateSound(0, &format, uint32_t(pcm.size() * 2), pcm.data());
        ASSERT_NE(v, nullptr);
        SndPlayParams params;
        params.effectiveVolume = -(i % 3000);
        device.PlaySound(&params, &format, v);
        device.SetSoundVolume(v, -(i % 5000));
        device.ReleaseSound(v);
        HostClockAdvance(10);
        HostAudioTestRender();
    }
    while (rounds.load() < 100) std::this_thread::yield();
    // The other thread still uses the stream voice, so it is stopped and joined before that voice
    // is released.
    done = true;
    other.join();
    device.ReleaseSound(stream);
}

} // namespace
