// Sound objects and the cache on the recording device, with MP3 files lame
// makes at test time, on the manual clock: the decode thread runs only once
// it waits, and the clock moves only then.
#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Host/HostClock.h"
#include "Host/HostSync.h"

#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"

namespace {

using sndlog::Logged;
using sndlog::Sink;
inline void ClearLog() { sndlog::Clear(); }

// A short tone made by lame; channels 1 or 2; seconds long.
std::u16string MakeTone(const std::string& name, uint32_t channels, double seconds)
{
    const mp3test::Bytes& data = mp3test::Encode(
        {name, 22050, channels, "synth " + std::to_string(seconds) + " sine 440", "-b 64"});
    EXPECT_FALSE(data.empty());
    const std::string path = mp3test::Path(name + ".mp3");
    return std::u16string(path.begin(), path.end());
}

class SndSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearLog();
        LogAddSink(Sink);
        HostClockUseManual(5000000);
        SndTestReset();
        SndTestUseMuteDevice(&device_);
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndStartup(0);
        ASSERT_FALSE(SndIsOff());
        Frame(0);
    }
    void TearDown() override
    {
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
        HostClockUseSystem();
        LogRemoveSink(Sink);
    }
    void Frame(uint32_t ms) { SndTestFrame(ms, listener_, facing_); }
    // Frames of 1 ms until the sound plays (its data decoded), at most n.
    bool UntilPlaying(HSound h, int n = 2000)
    {
        for (int i = 0; i < n; ++i) {
            if (SndIsPlaying(h) && SndGetStat(4) == 0 && SndCacheTotal() > 0) return true;
            Frame(1);
        }
        return SndIsPlaying(h);
    }
    // Frames of 1 ms until no entry is loading (the sounds waiting on them
    // have started or failed), at most n.
    void Load(int n = 100000)
    {
        for (int i = 0; i < n && SndCachePendingCount() > 0; ++i) Frame(1);
    }
    // The volumes sent to the voice that received first first.
    std::vector<int32_t> VolumesStartingWith(int32_t first)
    {
        return device_.With([&] {
            for (const auto& [voice, rec] : device_.voices)
                if (!rec.volumes.empty() && rec.volumes.front() == first) return rec.volumes;
            return std::vector<int32_t>{};
        });
    }
    // Frames of 1 ms until no entry is loading (the file layer reads
    // asynchronously), then n more.
    void Decode(int n = 400)
    {
        for (int i = 0; i < 100000 && SndCachePendingCount() > 0; ++i) Frame(1);
        for (int i = 0; i < n; ++i) Frame(1);
    }
    RecordingDevice device_;
    Vec3 listener_{0, 0, 0};
    Vec3 facing_{0, 1, 0};
};

TEST_F(SndSoundTest, OneShotPlaysItsLengthThenEnds)
{
    const std::u16string tone = MakeTone("half", 1, 0.5);
    HSound h = SndPlay(tone.c_str(), 0x2);
    Decode();
    ASSERT_TRUE(SndIsPlaying(h));
    EXPECT_EQ(SndGetStat(0), 1u);
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    EXPECT_GT(SndCacheTotal(), 0u);
    int frames = 0;
    while (SndIsPlaying(h) && frames < 100) {
        Frame(100);
        ++frames;
    }
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 8);
    HandleClose(h);
    EXPECT_EQ(SndObjectCount(), 0u);
}

TEST_F(SndSoundTest, CacheSharesEntriesByNameIgnoringCaseAndByKind)
{
    const std::u16string tone = MakeTone("share", 1, 0.3);
    std::u16string upper = tone;
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = char16_t(c - 32);
    // The temp folder's name may have letters whose case the file system
    // keeps; the loaded entry serves the second request without opening it.
    HSound a = SndPlay(tone.c_str(), 0x12);
    HSound b = SndPlay(upper.c_str(), 0x12);
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    const Vec3 at{10, 0, 0};
    HSound c = SndPlay3d(tone.c_str(), 0x12, &at, 0);
    EXPECT_EQ(SndCacheEntryCount(), 2u);
    Decode();
    EXPECT_TRUE(SndIsPlaying(a));
    EXPECT_TRUE(SndIsPlaying(b));
    // 0x20 while the entry has sounds creates nothing.
    const uint32_t before = SndObjectCount();
    HSound d = SndPlay(tone.c_str(), 0x22);
    EXPECT_FALSE(SndIsPlaying(d));
    EXPECT_EQ(SndObjectCount(), before);
    for (HSound h : {a, b, c, d}) HandleClose(h);   // loops end with their handles
    EXPECT_EQ(SndObjectCount(), 0u);
}

TEST_F(SndSoundTest, MissingFileLogsAndStaysInvalid)
{
    const std::string path = mp3test::Path("absent.mp3");
    const std::u16string name(path.begin(), path.end());
    HSound h = SndPlay(name.c_str(), 0x2);
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_TRUE(Logged("Sound '" + path + "' not found"));
    HSound again = SndPlay(name.c_str(), 0x2);
    EXPECT_FALSE(SndIsPlaying(again));
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    HandleClose(h);
    HandleClose(again);
}

TEST_F(SndSoundTest, MutedChannelDecodesNothingAndARefusedEntryOpensAgain)
{
    const std::u16string tone = MakeTone("muted", 1, 0.3);
    SndSetLevel(2, 0.0f);
    HSound h = SndPlay(tone.c_str(), 0x2);
    Decode(20);
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_EQ(SndCacheTotal(), 0u);
    HandleClose(h);
    SndSetLevel(2, 1.0f);
    h = SndPlay(tone.c_str(), 0x2);
    Decode();
    EXPECT_TRUE(SndIsPlaying(h));
    EXPECT_GT(SndCacheTotal(), 0u);
    HandleClose(h);
}

TEST_F(SndSoundTest, BudgetStealsOnlyALowerClass)
{
    const std::u16string ready = MakeTone("ready", 1, 0.3);
    const std::u16string slow = MakeTone("slow", 1, 0.3);
    HSound warm = SndPlay(ready.c_str(), 0x2);
    Decode();
    ASSERT_TRUE(SndIsPlaying(warm));
    for (int i = 0; i < 10; ++i) Frame(100);   // the warm-up sound ends
    EXPECT_FALSE(SndIsPlaying(warm));
    HandleClose(warm);
    ASSERT_EQ(SndObjectCount(), 0u);
    // 256 sounds waiting on data the thread has not decoded yet.
    std::vector<HSound> held;
    HSound lowest = SndPlay(slow.c_str(), 0x0);
    held.push_back(lowest);
    for (int i = 1; i < 256; ++i) held.push_back(SndPlay(slow.c_str(), 0x10));
    ASSERT_EQ(SndObjectCount(), 256u);
    HSound three = SndPlay(ready.c_str(), 0x2);   // class 3 against a class-0 top: steals it
    EXPECT_TRUE(SndIsPlaying(three));
    EXPECT_FALSE(SndIsPlaying(lowest));
    EXPECT_EQ(SndObjectCount(), 256u);
    HSound loop = SndPlay(ready.c_str(), 0x12);   // class 6 against a class-3 top: steals it
    EXPECT_TRUE(SndIsPlaying(loop));
    EXPECT_FALSE(SndIsPlaying(three));
    HSound again = SndPlay(ready.c_str(), 0x2);   // class 3, every other sound class 6: fails
    EXPECT_FALSE(SndIsPlaying(again));
    HSound loop2 = SndPlay(ready.c_str(), 0x12);  // class 6 against class 6: fails
    EXPECT_FALSE(SndIsPlaying(loop2));
    for (HSound h : held) HandleClose(h);
    for (HSound h : {three, loop, again, loop2}) HandleClose(h);
}

TEST_F(SndSoundTest, ThreeDRulesAndCulling)
{
    const std::u16string mono = MakeTone("mono3d", 1, 0.3);
    const std::u16string stereo = MakeTone("stereo3d", 2, 0.3);
    const Vec3 here{0, 0, 0};
    HSound warm = SndPlay3d(mono.c_str(), 0x2, &here, 0);
    HSound warm2 = SndPlay3d(stereo.c_str(), 0x2, &here, 0);
    HSound warm3 = SndPlay3d(mono.c_str(), 0x12, &here, 0);
    Decode();
    HandleClose(warm3);
    for (int i = 0; i < 10; ++i) Frame(100);   // the warm-up sounds end
    ASSERT_EQ(SndObjectCount(), 0u);
    const Vec3 far{200000, 0, 0};
    HSound beyond = SndPlay3d(mono.c_str(), 0x2, &far, 0);
    EXPECT_FALSE(SndIsPlaying(beyond));
    HSound flat = SndPlay3d(stereo.c_str(), 0x2, &far, 0);   // stereo: plays 2-D
    EXPECT_TRUE(SndIsPlaying(flat));
    EXPECT_EQ(SndGetStat(0), 1u);
    // A panned request is never 3-D: far away, it plays as a 2-D sound.
    SndPlayParams params;
    params.flags = 0x2 | SND_PLAY_PANNED | SND_PLAY_3D;
    params.position = far;
    HSound panned = SndStart(mono.c_str(), &params);
    Load();
    EXPECT_TRUE(SndIsPlaying(panned));
    EXPECT_TRUE(SndTestHasVoice(panned));
    for (HSound h : {warm, warm2, beyond, flat, panned}) HandleClose(h);
    for (int i = 0; i < 10; ++i) Frame(100);

    // Fourteen loops on a line. Without a category file the on-demand
    // category ranges over 4..12 and, at voice-load factor 1, gives twelve.
    std::vector<HSound> loops;
    for (int i = 0; i < 14; ++i) {
        const Vec3 at{float(i) * 1000.0f, 0, 0};
        loops.push_back(SndPlay3d(mono.c_str(), 0x12, &at, 0));
    }
    Frame(200);
    EXPECT_EQ(SndGetStat(0), 12u);
    for (HSound h : loops) EXPECT_TRUE(SndIsPlaying(h));   // virtual loops count as playing
    for (int i = 0; i < 14; ++i) EXPECT_EQ(SndTestHasVoice(loops[i]), i < 12) << i;
    listener_ = Vec3{13000, 0, 0};
    Frame(200);
    EXPECT_EQ(SndGetStat(0), 12u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(SndTestHasVoice(loops[i]), i >= 2) << i;
    for (HSound h : loops) HandleClose(h);
    EXPECT_EQ(SndObjectCount(), 0u);
}

TEST_F(SndSoundTest, StopFadeDetachAndInactiveVolume)
{
    const std::u16string tone = MakeTone("loop", 1, 0.3);
    HSound a = SndPlay(tone.c_str(), 0x12);
    Decode();
    ASSERT_TRUE(SndIsPlaying(a));
    SndSetAppActive(false);
    bool silenced = false;
    for (const auto& [voice, rec] : device_.voices)
        if (!rec.volumes.empty() && rec.volumes.back() == -10000) silenced = true;
    EXPECT_TRUE(silenced);
    SndSetPlayInBackground(true);
    SndSetAppActive(false);
    SndSetAppActive(true);
    SndStop(a, 0);
    EXPECT_FALSE(SndIsPlaying(a));
    EXPECT_EQ(SndGetStat(0), 0u);
    HandleClose(a);

    HSound b = SndPlay(tone.c_str(), 0x12);
    Decode(5);
    ASSERT_TRUE(SndIsPlaying(b));
    SndStop(b, 500);   // the voice goes to a fade task
    EXPECT_FALSE(SndIsPlaying(b));
    // The fade lasts until the clock moves 500 ms; the decode thread may
    // meanwhile finish b's own decode task, so only the fade is counted on.
    EXPECT_GE(SndThreadTaskCount(), 1u);
    HandleClose(b);

    HSound c = SndPlay(tone.c_str(), 0x12);
    Decode(5);
    SndDetach(c);
    EXPECT_FALSE(SndIsPlaying(c));
    HandleClose(c);
    EXPECT_EQ(SndGetStat(0), 1u);   // the detached loop plays on
    SndStopAll(0);
    EXPECT_EQ(SndObjectCount(), 0u);
}

TEST_F(SndSoundTest, FadedVoiceIsFreedOnceItsFadeEnds)
{
    const std::u16string tone = MakeTone("fadefree", 1, 0.3);
    HSound h = SndPlay(tone.c_str(), 0x12);
    Load();
    ASSERT_TRUE(SndIsPlaying(h));
    SndStop(h, 300);
    HandleClose(h);
    for (int i = 0; i < 10; ++i) Frame(100);   // the fade ends and its task is collected
    SndTestSetCacheLimit(1);                   // the idle entry goes with its data
    Frame(1);
    EXPECT_EQ(SndCacheEntryCount(), 0u);
    EXPECT_EQ(device_.VoiceCount(), 0u);       // no reference was left behind
}

TEST_F(SndSoundTest, EvictionTakesOldestIdleEntriesFirst)
{
    EXPECT_EQ(SndCacheLimitFor(271), 16u << 20);
    EXPECT_EQ(SndCacheLimitFor(272), 32u << 20);
    EXPECT_EQ(SndCacheLimitFor(399), 32u << 20);
    EXPECT_EQ(SndCacheLimitFor(400), 64u << 20);
    std::vector<HSound> hs;
    for (const char* n : {"e1", "e2", "e3"}) hs.push_back(SndPlay(MakeTone(n, 1, 0.3).c_str(), 0x12));
    Decode();
    const uint64_t all = SndCacheTotal();
    HandleClose(hs[1]);   // e2 idle
    HandleClose(hs[0]);   // then e1
    SndTestSetCacheLimit(uint32_t(SndCacheTotal() - 1));
    Frame(1);
    EXPECT_EQ(SndCacheEntryCount(), 2u);   // e2 went first
    EXPECT_LT(SndCacheTotal(), all);
    EXPECT_GT(SndCacheTotal(), 0u);
    SndTestSetCacheLimit(1);
    Frame(1);
    EXPECT_EQ(SndCacheEntryCount(), 1u);   // e3 is in use
    HandleClose(hs[2]);
}

TEST_F(SndSoundTest, EnvelopesMoveVolumePitchAndPan)
{
    const std::u16string tone = MakeTone("envelope", 1, 0.3);   // 22,050 Hz
    SndPlayParams params;
    params.flags = 0x12 | SND_PLAY_ENV_VOLUME | SND_PLAY_ENV_PITCH | SND_PLAY_ENV_PAN;
    params.volume.points.Add({-2000.0f, 0});
    params.volume.points.Add({0.0f, 1000});
    params.pitchEnvelope.points.Add({1.0f, 0});
    params.pitchEnvelope.points.Add({2.0f, 1000});
    params.panEnvelope.points.Add({-1.0f, 0});
    params.panEnvelope.points.Add({1.0f, 1000});
    HSound h = SndStart(tone.c_str(), &params);
    Load();
    ASSERT_TRUE(SndIsPlaying(h));
    EXPECT_EQ(SndObjectsEnvelopeCount(), 1u);
    const auto voice = [&] {
        return device_.With([&] {
            for (const auto& [v, rec] : device_.voices)
                if (!rec.volumes.empty() && rec.volumes.front() == -2000) return rec;
            return RecordingDevice::VoiceRecord{};
        });
    };
    for (int i = 0; i < 5; ++i) Frame(100);
    RecordingDevice::VoiceRecord rec = voice();
    ASSERT_FALSE(rec.volumes.empty());
    EXPECT_EQ(rec.volumes.back(), -1000);   // half way at 500 ms
    ASSERT_FALSE(rec.frequencies.empty());
    EXPECT_EQ(rec.frequencies.back(), 33075u);   // 1.5 x 22,050 Hz
    ASSERT_FALSE(rec.pans.empty());
    EXPECT_FLOAT_EQ(rec.pans.back(), 0.0f);
    for (int i = 0; i < 5; ++i) Frame(100);
    rec = voice();
    EXPECT_EQ(rec.volumes.back(), 0);
    EXPECT_EQ(rec.frequencies.back(), 44100u);
    EXPECT_FLOAT_EQ(rec.pans.back(), 1.0f);
    EXPECT_EQ(SndObjectsEnvelopeCount(), 0u);   // ended: the sound leaves the list
    for (int i = 0; i < 3; ++i) Frame(100);
    const RecordingDevice::VoiceRecord after = voice();   // nothing more to send
    EXPECT_EQ(after.volumes.size(), rec.volumes.size());
    EXPECT_EQ(after.frequencies.size(), rec.frequencies.size());
    EXPECT_EQ(after.pans.size(), rec.pans.size());
    HandleClose(h);
}

TEST_F(SndSoundTest, MovableSoundSendsMovesPastTheThreshold)
{
    const std::u16string tone = MakeTone("movable", 1, 2.0);
    const Vec3 at{100, 0, 0};
    HSound h = SndPlay3d(tone.c_str(), 0x2 | SND_PLAY_MOVABLE, &at, 0);
    Load();
    ASSERT_TRUE(SndIsPlaying(h));
    const auto positions = [&] {
        return device_.With([&] {
            for (const auto& [v, rec] : device_.voices)
                if (!rec.positions.empty()) return rec.positions;
            return std::vector<Vec3>{};
        });
    };
    const Vec3 near{120, 0, 0};   // 20 units: 400 is within 24^2 at quality 2
    SndSetPosition(h, &near);
    EXPECT_TRUE(positions().empty());
    const Vec3 far{125, 0, 0};    // 25 units from where it was stored
    SndSetPosition(h, &far);
    ASSERT_EQ(positions().size(), 1u);
    EXPECT_EQ(positions()[0].x, 125.0f);
    SndStop(h, 0);
    HandleClose(h);
}

TEST(SndEnvelope, EvaluatesBetweenPointsAndHoldsTheLast)
{
    struct Case {
        uint32_t step;
        float value;
        bool running;
    };
    SndEnvelope env;
    env.points.Add({0.5f, 100});
    env.points.Add({1.5f, 300});
    env.points.Add({1.5f, 300});   // a repeated point is passed over
    env.points.Add({-1.0f, 500});
    const Case cases[] = {
        {0, 0.5f, true},      // before the first point: its value
        {200, 1.0f, true},    // 200 ms: half way from 100 to 300
        {100, 1.5f, true},    // on the second point
        {100, 0.25f, true},   // 400 ms: half way down to -1
        {100, -1.0f, false},  // the last point ends it
        {100, -1.0f, false},
    };
    for (const Case& c : cases) {
        float value = 99.0f;
        EXPECT_EQ(SndEnvelopeAdvance(&env, c.step, &value), c.running) << env.elapsed;
        EXPECT_FLOAT_EQ(value, c.value) << env.elapsed;
    }
    SndEnvelope empty;
    float untouched = 7.0f;
    EXPECT_FALSE(SndEnvelopeAdvance(&empty, 10, &untouched));
    EXPECT_EQ(untouched, 7.0f);
}

TEST_F(SndSoundTest, TimedSoundEndsAfterItsDuration)
{
    const std::u16string tone = MakeTone("timed", 1, 0.3);
    // The entry is made by a plain one-shot: its voice does not loop.
    HSound plain = SndPlay(tone.c_str(), 0x2);
    Load();
    SndStop(plain, 0);
    HandleClose(plain);
    SndPlayParams params;
    params.flags = 0x2 | SND_PLAY_TIMED;
    params.duration = 1500;
    HSound h = SndStart(tone.c_str(), &params);
    Load();
    ASSERT_TRUE(SndIsPlaying(h));
    for (int i = 0; i < 14; ++i) Frame(100);
    EXPECT_TRUE(SndIsPlaying(h));   // 1.4 s: it lasts well beyond its 0.3 s of data
    Frame(100);
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_EQ(SndObjectCount(), 0u);
    HandleClose(h);
}

TEST_F(SndSoundTest, LevelMeterFollowsTheSound)
{
    const mp3test::Bytes& loud =
        mp3test::Encode({"meterloud", 22050, 1, "synth 2 square 150 gain -1", "-b 64"});
    const mp3test::Bytes& quiet = mp3test::Encode({"meterquiet", 22050, 1, "trim 0 2", "-b 64"});
    ASSERT_FALSE(loud.empty());
    ASSERT_FALSE(quiet.empty());
    for (const char* name : {"meterloud", "meterquiet"}) {
        const std::string path = mp3test::Path(std::string(name) + ".mp3");
        const std::u16string ref(path.begin(), path.end());
        HSound h = SndPlay(ref.c_str(), 0x2 | SND_PLAY_LEVEL_METER);
        Load();
        ASSERT_TRUE(SndIsPlaying(h)) << name;
        float highest = 0.0f;
        for (int i = 0; i < 50 && SndIsPlaying(h); ++i) {
            Frame(20);
            const float level = SndGetSoundLevel(h);
            EXPECT_GE(level, 0.0f);
            EXPECT_LE(level, 0.4f);
            highest = std::max(highest, level);
        }
        if (std::string(name) == "meterloud")
            EXPECT_GT(highest, 0.39f);   // a near full-scale square drives it to its cap
        else
            EXPECT_EQ(highest, 0.0f);
        SndStop(h, 0);
        EXPECT_EQ(SndGetSoundLevel(h), 0.0f);   // gone
        HandleClose(h);
    }
    EXPECT_EQ(SndObjectsEnvelopeCount(), 0u);
}

TEST_F(SndSoundTest, LongDataStreamsPerSound)
{
    // 7 s at 320 kbit/s: more than 262,144 bytes.
    const mp3test::Bytes& data = mp3test::Encode({"long", 44100, 1, "synth 7 sine 330", "-b 320"});
    ASSERT_GT(data.size(), size_t(SND_STREAM_THRESHOLD));
    const std::string path = mp3test::Path("long.mp3");
    const std::u16string ref(path.begin(), path.end());
    device_.playCursors = true;   // the ring is refilled behind the play cursor
    HSound h = SndPlay(ref.c_str(), 0x2);
    Load();
    ASSERT_TRUE(SndIsPlaying(h));
    EXPECT_EQ(SndGetStat(1), 1u);   // fed from its own stream
    EXPECT_EQ(SndGetStat(0), 0u);
    EXPECT_EQ(SndGetStat(4), 0u);   // no whole decode
    const uint64_t ring = SndCacheTotal();
    EXPECT_EQ(ring, uint64_t(SND_STREAM_RING_UNITS) * 1152 * 2);   // one ring of 152 frames
    // A second request streams on its own.
    HSound second = SndPlay(ref.c_str(), 0x2);
    Load();
    EXPECT_EQ(SndGetStat(1), 2u);
    EXPECT_EQ(SndCacheTotal(), 2 * ring);
    SndStop(second, 0);
    HandleClose(second);
    EXPECT_EQ(SndGetStat(1), 1u);
    EXPECT_EQ(SndCacheTotal(), ring);
    // A 3-D loop of it streams too (a loop without trims), is virtual until
    // the culling pass and then plays its stream's voice.
    const Vec3 at{500, 0, 0};
    HSound loop = SndPlay3d(ref.c_str(), 0x12, &at, 0);
    Load();
    Frame(100);
    EXPECT_EQ(SndGetStat(1), 2u);
    const bool loopPlays = device_.With([&] {
        for (const auto& [voice, rec] : device_.voices)
            if ((rec.flags & SND_FLAG_STREAM) && (rec.flags & SND_FLAG_LOOP)) return device_.MuteDevice::IsPlaying(voice);
        return false;
    });
    EXPECT_TRUE(loopPlays);
    HandleClose(loop);   // a loop ends with its handle
    EXPECT_EQ(SndGetStat(1), 1u);
    // It plays its 7 s (less the time the second took to load), then at
    // most the silence to the end of its ring.
    uint32_t ms = 0;
    while (SndIsPlaying(h) && ms < 20000) {
        Frame(100);
        ms += 100;
    }
    EXPECT_GE(ms, 6500u);
    EXPECT_LE(ms, 7000u + 4000u + 200u);
    EXPECT_EQ(SndGetStat(1), 0u);
    EXPECT_EQ(SndCacheTotal(), 0u);
    HandleClose(h);
}

TEST_F(SndSoundTest, PendingFileStartsItsSoundOnceAvailable)
{
    const std::u16string tone = MakeTone("pending", 1, 0.3);
    FileTestSetUnavailablePolls(5);
    HSound h = SndPlay(tone.c_str(), 0x2);   // poll 1
    FileTestSetUnavailablePolls(0);
    for (int i = 0; i < 4; ++i) {            // polls 2-5
        Frame(1);
        EXPECT_TRUE(SndIsPlaying(h));        // waiting
        EXPECT_EQ(SndCachePendingCount(), 1u);
        EXPECT_EQ(SndGetStat(4), 0u);        // nothing decodes yet
        EXPECT_EQ(SndCacheTotal(), 0u);
    }
    Load();
    EXPECT_TRUE(SndIsPlaying(h));
    EXPECT_GT(SndCacheTotal(), 0u);
    EXPECT_EQ(SndGetStat(0), 1u);
    HandleClose(h);
}

} // namespace
