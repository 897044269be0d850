// Music streams on the recording device, with MP3 files lame makes at test
// time, on the manual clock: opening, the music list (newest wins), stopping
// and fades, the volume envelope, failures of the music file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <cstdio>
#include <string>

#include "Base/platform/OsReg.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Host/HostClock.h"
#include "Host/HostLibrary.h"

#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndThreadFixture.h"

namespace {

using sndlog::Logged;
using sndlog::Sink;

// Plays MP3 files through the music code and checks what reaches the recording device. A test
// opens music by path, then runs frames on the manual clock until the current music reaches the
// state it waits for: 1 starting, 2 playing, 3 stopping, 5 when it has ended. File reads finish on
// another thread, so the waits are loops with an upper bound instead of a fixed number of frames.
// Tests that open music also close its handles, even when the music behind a handle is already
// gone.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A stereo tone of `seconds` made by lame.
std::u16string MakeMusic(const std::string& name, double seconds)
{
    // The length becomes text in the synth command, so 2.0 gives "synth 2.000000 sine 330". The
    // file is known by name alone: tests that share a name, as two do with music2s, must ask for
    // the same length.
    const mp3test::Bytes& data =
        mp3test::Encode({name, 44100, 2, "synth " + std::to_string(seconds) + " sine 330", "-b 128"});
    EXPECT_FALSE(data.empty());
    return Wide(mp3test::Path(name + ".mp3"));
}

// The size is passed along with the data, so zero bytes inside the string reach the file;
// script.mp3 below is 5 + 64 = 69 bytes long.
std::u16string WriteFile(const std::string& name, const std::string& bytes)
{
    const std::u16string path = mp3test::WriteBytes(name, bytes.data(), bytes.size());
    EXPECT_FALSE(path.empty());
    return path;
}

// The device is a member of the fixture, so the sound code must let go of it in TearDown, before
// the fixture is destroyed.
class SndMusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(Sink);
        HostClockUseManual(5000000);
        SndTestReset();
        SndTestUseMuteDevice(&device_);
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndStartup(0);
        ASSERT_FALSE(SndIsOff());
        // Voices must advance by themselves for a stream to play to its end. Otherwise the device
        // would report the cursor set by the test, which stays 0 here.
        device_.playCursors = true;
        Frame(0);
    }
    void TearDown() override
    {
        // Cleared first and in every case, since a test that ends early on an ASSERT could leave
        // the count set for the next test.
        FileTestSetUnavailablePolls(0);
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
        HostClockUseSystem();
        LogRemoveSink(Sink);
    }
    void Frame(uint32_t ms) { SndTestFrame(ms, listener_, facing_); }
    static SndPlayParams Params(uint32_t flags = 3)
    {
        SndPlayParams p;
        p.flags = flags;
        return p;
    }
    // Frames of `ms` until the current music reaches `state`, at most n (the
    // file layer reads on its own thread, so the count is only a bound).
    bool Until(uint32_t state, uint32_t ms = 1, int n = 1000000)
    {
        // The state is checked before each frame, so one already reached costs no time. The bound
        // is in frames: 2000 frames of 10 ms give up after 20 s of manual time.
        for (int i = 0; i < n && SndMusicCurrentState() != state; ++i) Frame(ms);
        return SndMusicCurrentState() == state;
    }

    RecordingDevice device_;
    Vec3 listener_{0, 0, 0};
    Vec3 facing_{0, 1, 0};
};

// Uses no fixture, so sound is never started. The caller still gets a handle that it must close,
// but no music stands behind it and the count stays 0.
TEST(SndMusicOff, OpenWhileSoundIsOffGivesAHandleWithoutMusic)
{
    SndTestReset();
    ASSERT_TRUE(SndIsOff());
    const SndPlayParams p;
    HMusic h = SndMusicOpen(u"/nowhere/music.mp3", &p);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(SndMusicExists(h));
    EXPECT_EQ(SndMusicCount(), 0u);
    HandleClose(h);
}

TEST_F(SndMusicTest, PlaysFollowsTheMusicLevelAndStopsThroughItsTask)
{
    const std::u16string name = MakeMusic("music2s", 2.0);
    // Full level on channel 3 makes the starting volume 0 mB, so the later values come only from
    // the two changes below.
    SndSetLevel(3, 1.0f);
    const SndPlayParams p = Params();
    HMusic h = SndMusicOpen(name.c_str(), &p);
    EXPECT_TRUE(SndMusicExists(h));
    ASSERT_TRUE(Until(2));
    SndVoice voice = SndMusicCurrentVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(SndMusicCurrentVolume(), 0);
    // A change of the music channel's level reaches the voice.
    SndSetLevel(3, 0.5f);
    // Read without a frame in between: the new level has to reach both the music and its voice
    // within the call.
    EXPECT_EQ(SndMusicCurrentVolume(), SndLinearToMb(0.5f));
    EXPECT_EQ(device_.With([&] { return device_.voices[voice].volumes.back(); }), SndLinearToMb(0.5f));
    SndMusicSetVolume(h, 0.5f);
    // Volumes in mB add where linear ones multiply: level 0.5 and own volume 0.5 are about -602
    // each, together about -1204.
    EXPECT_EQ(SndMusicCurrentVolume(), 2 * SndLinearToMb(0.5f));

    // Closing the handle stops the music: its voice fades, the stream task
    // ends, its stop callback moves the music to stopped and it is deleted.
    const size_t before = device_.With([&] { return device_.voices[voice].volumes.size(); });
    HandleClose(h);
    // Closing only begins the stop. The music stays current in state 3 until later frames finish
    // it.
    EXPECT_EQ(SndMusicCurrentState(), 3u);
    EXPECT_TRUE(Until(5, 10, 2000));
    EXPECT_EQ(SndMusicCount(), 0u);
    // 25 frames of 50 ms are 1,250 ms, enough to pass the end of the fade.
    for (int i = 0; i < 25; ++i) Frame(50);   // the fade (1,000 ms) runs on
    const std::vector<int32_t> volumes = device_.With([&] { return device_.voices[voice].volumes; });
    // At least three new volumes must have been sent since the close, which tells a gradual fade
    // from a single cut.
    ASSERT_GT(volumes.size(), before + 2);
    EXPECT_LE(volumes.back(), -10000);   // silent (the fade counts down from the music's volume)
}

// Measures on the manual clock how long the voice takes to reach -10000. A request for 5000 ms
// must take about 3500, while one for 2000 is kept as it is.
TEST_F(SndMusicTest, FadeAllIsHeldTo3500Ms)
{
    // Six seconds outlast the longest fade, so the file can't run out before the volume reaches
    // the bottom.
    const std::u16string name = MakeMusic("music6s", 6.0);
    for (uint32_t fade : {5000u, 2000u}) {
        SCOPED_TRACE(fade);
        const SndPlayParams p = Params();
        HMusic h = SndMusicOpen(name.c_str(), &p);
        ASSERT_TRUE(Until(2));
        SndVoice voice = SndMusicCurrentVoice();
        std::vector<uint32_t> times;
        // The hook holds references to locals of this loop pass, so it is removed below before
        // anything can leave the scope, the ASSERT included.
        device_.onVolume = [&](SndVoice v, int32_t volume) {
            if (v == voice && volume == -10000) times.push_back(TimeGetMs());
        };
        const uint32_t start = TimeGetMs();
        SndMusicFadeAll(fade);
        for (int i = 0; i < 200 && times.empty(); ++i) Frame(25);
        device_.onVolume = nullptr;
        ASSERT_FALSE(times.empty());
        const uint32_t expected = std::min(fade, 3500u);
        // The window allows for the 25 ms frames: 3450 to 3600 ms for the held fade, 1950 to 2100
        // ms for the short one.
        EXPECT_GE(times.front() - start, expected - 50);
        EXPECT_LE(times.front() - start, expected + 100);
        // The handle is still open here, so it is the fade that ends the music.
        EXPECT_TRUE(Until(5, 10, 2000));
        HandleClose(h);
    }
}

TEST_F(SndMusicTest, NewestQueuedMusicWinsAndKeepFlagKeepsTheCurrent)
{
    const std::u16string name = MakeMusic("music1s", 1.0);
    // Keeps the file unavailable so that the first music stays in state 1 while two more queue up
    // behind it.
    FileTestSetUnavailablePolls(100000);
    const SndPlayParams p = Params();
    HMusic first = SndMusicOpen(name.c_str(), &p);
    Frame(1);
    EXPECT_EQ(SndMusicCurrentState(), 1u);   // starting: its file is not there yet
    HMusic second = SndMusicOpen(name.c_str(), &p);
    HMusic third = SndMusicOpen(name.c_str(), &p);
    FileTestSetUnavailablePolls(0);
    EXPECT_EQ(SndMusicCount(), 3u);
    // One frame settles the list: the newest entry survives, and both the starting music and the
    // older queued one are dropped.
    Frame(1);
    EXPECT_FALSE(SndMusicExists(first));
    EXPECT_FALSE(SndMusicExists(second));
    EXPECT_TRUE(SndMusicExists(third));
    EXPECT_EQ(SndMusicCount(), 1u);
    ASSERT_TRUE(Until(2));
    for (HMusic h : {first, second, third}) HandleClose(h);
    // The list must be empty again before the second half, which counts entries from zero.
    EXPECT_TRUE(Until(5, 10, 2000));

    // The flag belongs to the music that is playing, not to the newcomer. The next music, opened
    // without it, has to wait in the list, so the count stays at 2.
    const SndPlayParams keep = Params(3 | SND_MUSIC_KEEP);
    HMusic kept = SndMusicOpen(name.c_str(), &keep);
    ASSERT_TRUE(Until(2));
    HMusic next = SndMusicOpen(name.c_str(), &p);
    Frame(10);
    EXPECT_EQ(SndMusicCurrentState(), 2u);
    EXPECT_EQ(SndMusicCount(), 2u);
    EXPECT_TRUE(SndMusicExists(kept));
    EXPECT_TRUE(SndMusicExists(next));
    HandleClose(kept);
    HandleClose(next);
}

TEST_F(SndMusicTest, FilesThatAreNoMusicEndIt)
{
    char16_t archived[64];
    FileIdName(0x12345, archived);
    // A null log text means that only the end of the music is checked for that file, not what was
    // logged.
    const struct {
        std::u16string name;
        const char* logged;
    } cases[] = {
        {u"/nowhere/music.mp3", "Music '/nowhere/music.mp3' failed to open ("},
        {archived, "Music '0x012345' failed to open (6)"},
        {WriteFile("empty.mp3", ""), nullptr},
        {WriteFile("script.mp3", std::string("ffyv\x08", 5) + std::string(64, '\0')), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // Cleared for each case, so a matching line can't come from the file before it.
        sndlog::Clear();
        const SndPlayParams p = Params();
        HMusic h = SndMusicOpen(c.name.c_str(), &p);
        // Waits on the handle's own music, not on a state, because these files need not ever reach
        // play.
        for (int i = 0; i < 1000000 && SndMusicExists(h); ++i) Frame(1);
        EXPECT_FALSE(SndMusicExists(h));
        EXPECT_EQ(SndMusicCount(), 0u);
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged));
        }
        HandleClose(h);
    }
}

TEST_F(SndMusicTest, VolumeEnvelopeStepsEvery50MsTruncated)
{
    const std::u16string name = MakeMusic("music2s", 2.0);
    // The volume rises from -1000 to 0 over 7000 ms, which is 1 mB every 7 ms.
    SndPlayParams p = Params(3 | SND_PLAY_ENV_VOLUME);
    p.volume.points.Add({-1000.0f, 0});
    p.volume.points.Add({0.0f, 7000});
    HMusic h = SndMusicOpen(name.c_str(), &p);
    ASSERT_TRUE(Until(2));
    // From the start of play: 20 ms frames; a step each 60 ms (the first
    // frame at least 50 ms after the last step).
    std::vector<int32_t> offsets;
    // Sampled at 20, 40, 60, 80, 100 and 120 ms. The last value tells truncation from rounding,
    // since -982.86 would round to -983.
    for (int i = 0; i < 6; ++i) {
        Frame(20);
        offsets.push_back(SndMusicCurrentOffset());
    }
    // 60 ms: -1000 + 60/7 = -991.43 -> -991; 120 ms: -982.86 -> -982.
    EXPECT_EQ(offsets, (std::vector<int32_t> {0, 0, -991, -991, -991, -982}));
    HandleClose(h);
}

// With the stand-in plug-in installed, a music is the plug-in's stream: no
// file is opened, and the plug-in's volume (-300) is the volume offset.
TEST_F(SndMusicTest, LoadedPluginStreamsTheMusicInsteadOfTheFile)
{
    sndtest::TempFolder temp;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string oldConfig = old ? old : "";
    setenv("XDG_CONFIG_HOME", (temp.path / "config").c_str(), 1);
    std::filesystem::create_directories(temp.path / "config");
    const std::filesystem::path folder = temp.path / "DirectSong";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "ds_Kavrenth.dll";
    std::filesystem::copy_file(KV_FAKE_ARTISTRY, file);
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    HHostRegKey key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, u"Software\\DirectSong", HOST_KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegSetString(key, u"MusicPath", Wide(folder.string()).c_str());
    OsRegCloseKey(key);

    // SetUp has already started sound without the plug-in, so it is started again now that the
    // folder and the registry value exist. The recording device stays in use across this reset.
    SndTestReset();
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndStartup(0);
    EXPECT_EQ(SndHasMusicPlugin(), 2u);
    // The stand-in keeps the context it was started with.
    struct FakeState {
        // Read through a cast pointer, so the order and sizes of these fields must match the
        // plug-in's own struct.
        int calls[8];
        long long remaining, frame;
        uint32_t lastContext[6];
    };
    // The test's own hold on the library keeps the state pointer valid; it is released only after
    // sound has been reset.
    HHostLibrary held = HostLibraryLoad(file.c_str());
    ASSERT_NE(held, nullptr);
    auto get = reinterpret_cast<FakeState* (*)()>(HostLibraryGetSymbol(held, "FakeArtistryGetState"));
    ASSERT_NE(get, nullptr);
    // Set before the music opens, since the check below expects the plug-in to have been started
    // with these values.
    SndSetValue(SND_VALUE_MUSIC_A, 7);
    SndSetMusicMapValue(8);
    SndMusicSetContext3(1, 2, 3);
    const SndPlayParams p = Params();
    // No file exists at this path, so reaching state 2 shows that the plug-in supplied the stream.
    HMusic h = SndMusicOpen(u"/nowhere/plugin-music.mp3", &p);
    EXPECT_TRUE(Until(2, 1, 20000));
    EXPECT_EQ(SndMusicCurrentOffset(), -300);
    EXPECT_EQ(SndMusicCurrentVolume(), -300);
    SndVoice voice = SndMusicCurrentVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(device_.With([&] { return device_.voices[voice].format.channels; }), 2);
    EXPECT_FALSE(Logged("failed to open"));
    const FakeState* state = get();
    EXPECT_EQ(std::vector<uint32_t>(state->lastContext, state->lastContext + 6),
              (std::vector<uint32_t> {0, 7, 8, 1, 2, 3}));
    HandleClose(h);
    EXPECT_TRUE(Until(5, 10, 2000));
    SndTestReset();
    HostLibraryFree(held);
    if (old) {
        setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

// Word 0 stays 0, the music value and the map value fill words 1 and 2, and the three context
// values fill words 3 to 5.
TEST_F(SndMusicTest, ContextWordsFollowTheMusicValues)
{
    SndSetValue(SND_VALUE_MUSIC_A, 11);
    SndSetMusicMapValue(22);
    SndMusicSetContext3(3, 4, 5);
    uint32_t context[6];
    SndMusicGetContext(context);
    EXPECT_EQ(std::vector<uint32_t>(context, context + 6), (std::vector<uint32_t> {0, 11, 22, 3, 4, 5}));
    // The first number replaces word 1; the second is not checked as a context word but comes back
    // from SndMusicGetParam.
    SndSetMusicParams(33, 44);
    const uint32_t b = 55;
    // A null pointer leaves its word alone: word 1 keeps 33 while word 2 becomes 55.
    SndMusicSetContext(nullptr, &b);
    SndMusicGetContext(context);
    EXPECT_EQ(context[1], 33u);
    EXPECT_EQ(context[2], 55u);
    EXPECT_EQ(SndMusicGetParam(), 44);
}

} // namespace
