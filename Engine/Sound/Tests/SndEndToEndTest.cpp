// The sound core end to end: the client's sound start-up for "-mute" over a
// test archive of 30 MP3 files lame made, then a scripted minute on the
// manual clock (2-D and 3-D one-shots, loops, timed sounds, a long streamed
// sound, fades, a listener walk, stop-all) with the mute device moving the
// play cursors. mpg123 gives each file's decoded length, the oracle for
// when each one-shot may end and for the bytes the cache holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndTestFiles.h"
#include "Host/HostClock.h"
#include "Host/HostSync.h"

namespace {

constexpr uint32_t kFirstId = 0x12000;
constexpr uint32_t kFiles = 30;
constexpr uint32_t kLongFile = kFiles - 1;   // streamed: more than 262,144 bytes
constexpr uint32_t kMissingId = 0x54321;
constexpr uint32_t kFrameMs = 100;
constexpr uint32_t kCategoryFileId = 175192;
constexpr uint32_t kReverbFileId = 175191;

struct File {
    std::string name;
    uint32_t channels = 1;
    uint64_t pcmBytes = 0;    // what mpg123 decodes
    uint32_t lengthMs = 0;
    std::u16string reference; // the archive name
};

// A one-shot the script started.
struct Shot {
    HSound handle;
    uint32_t entry;           // file * 2, + 1 for 3-D
    uint32_t requested;       // ms on the script's clock
    uint32_t lengthMs;        // data length, or the duration of a timed sound
    uint32_t running;         // most one-shots running at once while it ran
};

using sndfiles::IdName;

class SndEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(sndlog::Sink);
        HostClockUseManual(7000000);
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
    }
    void TearDown() override
    {
        SndTestReset();
        ArchiveSetDefault(nullptr);
        if (archive_) HandleClose(archive_);
        HostClockUseSystem();
        LogRemoveSink(sndlog::Sink);
    }
    void Frame(uint32_t ms)
    {
        SndTestFrame(ms, listener_, facing_);
        EXPECT_LE(SndGetStat(4), 10u);   // decodes in flight: the quality row's first word
    }
    // Makes the files and stores them in a new archive.
    void MakeArchive()
    {
        uint32_t error = 0;
        const std::string path = mp3test::Path("sounds.dat");
        std::remove(path.c_str());
        archive_ = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                               &error, nullptr);
        ASSERT_NE(archive_, nullptr);
        ArchiveSetDefault(archive_);
        for (uint32_t i = 0; i < kFiles; ++i) {
            File f;
            f.name = "e2e" + std::to_string(i);
            mp3test::Recipe desc;
            if (i == kLongFile) {
                desc = {f.name, 44100, 1, "synth 7 sine 330", "-b 320"};
            } else {
                f.channels = i % 3 == 2 ? 2 : 1;   // 3-D sounds take the mono ones
                const uint32_t rate = i % 2 ? 22050 : 44100;
                const double seconds = 0.2 + 0.1 * (i % 12);
                // lame would lower the rate for 64 kbit/s; the length needs it kept.
                desc = {f.name, rate, f.channels,
                        "synth " + std::to_string(seconds) + " sine " + std::to_string(200 + 37 * i),
                        std::string("-b 64 --resample ") + (rate == 22050 ? "22.05" : "44.1")};
            }
            const mp3test::Bytes& data = mp3test::Encode(desc);
            ASSERT_FALSE(data.empty()) << f.name;
            ASSERT_EQ(data.size() > SND_STREAM_THRESHOLD, i == kLongFile) << f.name;
            const uint32_t rate = mp3test::Decode(data).format.samplesPerSec;   // a packed field: copied
            ASSERT_EQ(rate, desc.rate) << f.name;
            const std::vector<int16_t> pcm = mp3test::Reference(f.name);
            ASSERT_FALSE(pcm.empty()) << f.name;
            f.pcmBytes = pcm.size() * 2;
            f.lengthMs = uint32_t(uint64_t(pcm.size() / desc.channels) * 1000 / desc.rate);
            HFile file = FileOpenId(kFirstId + i, FILE_OPEN_WRITE, &error);
            ASSERT_NE(file, nullptr);
            FileWrite(file, data.data(), uint32_t(data.size()));
            HandleClose(file);
            f.reference = IdName(kFirstId + i);
            files_.push_back(f);
        }
    }
    // The client's sound start-up with the "-mute" switch.
    void StartLikeTheClient()
    {
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndLoadCategories(IdName(kCategoryFileId).c_str());
        SndLoadEnvironments(IdName(kReverbFileId).c_str());
        SndStartup(0);
    }
    // What the cache holds once every short file is loaded for 2-D and
    // every mono one for 3-D too (a separate entry).
    uint64_t ShortFilesBytes() const
    {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kLongFile; ++i) sum += files_[i].pcmBytes * (files_[i].channels == 1 ? 2 : 1);
        return sum;
    }

    HArchive archive_ = nullptr;
    std::vector<File> files_;
    Vec3 listener_{0, 0, 0};
    Vec3 facing_{0, 1, 0};
};

TEST_F(SndEndToEndTest, AScriptedMinute)
{
    MakeArchive();
    if (HasFatalFailure()) return;
    StartLikeTheClient();
    ASSERT_FALSE(SndIsOff());

    // A missing archive file is logged by its id.
    HSound missing = SndPlay(IdName(kMissingId).c_str(), 0x2);
    EXPECT_FALSE(SndIsPlaying(missing));
    EXPECT_TRUE(sndlog::Logged("Sound '0x054321' not found"));
    HandleClose(missing);

    // Warm-up: every short file requested at once, 2-D and (the mono ones)
    // 3-D; at most ten decode at a time (Frame checks), the others are
    // refused and asked for again, until the cache holds exactly what mpg123
    // decodes of them.
    for (int round = 0; round < 20 && SndCacheTotal() != ShortFilesBytes(); ++round) {
        std::vector<HSound> warm;
        const Vec3 near{100, 0, 0};
        for (uint32_t i = 0; i < kLongFile; ++i) {
            warm.push_back(SndPlay(files_[i].reference.c_str(), 0x2));
            if (files_[i].channels == 1) warm.push_back(SndPlay3d(files_[i].reference.c_str(), 0x2, &near, 0));
        }
        // The long file's entry keeps its data for the streams.
        warm.push_back(SndPlay(files_[kLongFile].reference.c_str(), 0x1));
        for (int n = 0; n < 100000 && SndCachePendingCount() > 0; ++n) Frame(1);
        for (HSound h : warm) SndStop(h, 0), HandleClose(h);
        // Finished decode tasks count as in flight until the update collects
        // them (at most once in 166 ms).
        Frame(200);
    }
    ASSERT_EQ(SndCacheTotal(), ShortFilesBytes());
    ASSERT_EQ(SndObjectCount(), 0u);
    uint32_t mono = 0;
    for (uint32_t i = 0; i < kLongFile; ++i) mono += files_[i].channels == 1;
    ASSERT_EQ(SndCacheEntryCount(), kLongFile + mono + 2);   // 2-D, 3-D, long, missing

    // The minute. A fixed pseudo-random script; every request of a short
    // file starts in the request itself (its data are held), so a one-shot
    // must sound at least its length from its request, and end within one
    // frame of cursor movement plus one frame per one-shot running.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::vector<Shot> shots;
    std::vector<HSound> loops;
    std::vector<uint32_t> loopEntries;
    // The mute device gives every sound of an entry the entry's one voice
    // (a duplicate is the same voice), so the script plays an entry only
    // while no other sound of it runs.
    auto busy = [&](uint32_t entry) {
        if (std::find(loopEntries.begin(), loopEntries.end(), entry) != loopEntries.end()) return true;
        for (const Shot& s : shots)
            if (s.handle && s.entry == entry) return true;
        return false;
    };
    HSound longSound = nullptr;
    uint32_t longRequested = 0;
    uint32_t longEnded = 0;
    bool streamSeen = false;
    uint32_t started = 0;
    uint32_t now = 0;
    const uint32_t minute = 60000;
    const uint32_t stopAllAt = 55000;
    for (; now < minute; now += kFrameMs) {
        Frame(kFrameMs);
        const uint32_t t = now + kFrameMs;   // the script's clock after this frame
        // Every handle that stops reporting playing has sounded its length,
        // and ended soon after.
        uint32_t running = 0;
        for (Shot& s : shots) {
            if (!s.handle) continue;
            if (SndIsPlaying(s.handle)) {
                ++running;
                continue;
            }
            if (t < stopAllAt) {
                EXPECT_GE(t - s.requested, s.lengthMs) << "shot requested at " << s.requested;
                EXPECT_LE(t - s.requested, s.lengthMs + kFrameMs * (s.running + 2))
                    << "shot requested at " << s.requested;
            }
            HandleClose(s.handle);
            s.handle = nullptr;
        }
        for (Shot& s : shots)
            if (s.handle) s.running = std::max(s.running, running);
        // Every started sound has its voice: the one-shots still running and
        // the loops (the 3-D ones are all near enough and fewer than eight).
        if (t < stopAllAt) {
            EXPECT_EQ(SndGetStat(0), running + uint32_t(loops.size())) << "at " << t;
        }
        const uint32_t streams = SndGetStat(1);
        EXPECT_LE(streams, 1u);
        if (streams) streamSeen = true;
        if (longSound && !SndIsPlaying(longSound) && !longEnded) longEnded = t;
        // The cache holds the short files' samples and one ring per stream.
        EXPECT_EQ(SndCacheTotal(), ShortFilesBytes() + uint64_t(streams) * SND_STREAM_RING_UNITS * 1152 * 2)
            << "at " << t;

        // The listener walks along x and back.
        listener_.x = float(t % 20000 < 10000 ? t % 10000 : 10000 - t % 10000);

        if (t == stopAllAt) {
            SndStopAll(500);
            EXPECT_EQ(SndGetStat(0), 0u);
            EXPECT_EQ(SndObjectCount(), 0u);
            for (Shot& s : shots)
                if (s.handle) {
                    EXPECT_FALSE(SndIsPlaying(s.handle));
                }
            for (HSound h : loops) {
                EXPECT_FALSE(SndIsPlaying(h));
                HandleClose(h);
            }
            loops.clear();
            loopEntries.clear();
            continue;
        }
        if (t > stopAllAt) continue;
        if (t == 2000) {
            longSound = SndPlay(files_[kLongFile].reference.c_str(), 0x1);
            longRequested = t;
        }
        // Loops: a 2-D and a 3-D one come and go, stopped with or without a fade.
        if (t % 7000 == 0 && loops.size() < 2) {
            const uint32_t i = next(kLongFile / 3) * 3;   // mono
            const bool flat = next(2);
            if (!busy(i * 2 + (flat ? 0 : 1))) {
                if (flat) {
                    loops.push_back(SndPlay(files_[i].reference.c_str(), 0x13));
                } else {
                    const Vec3 at{listener_.x + float(next(2000)), float(next(2000)), 0};
                    loops.push_back(SndPlay3d(files_[i].reference.c_str(), 0x13, &at, 0));
                }
                loopEntries.push_back(i * 2 + (flat ? 0 : 1));
            }
        }
        if (t % 11000 == 0 && !loops.empty()) {
            SndStop(loops.front(), next(2) ? 300 : 0);
            EXPECT_FALSE(SndIsPlaying(loops.front()));
            HandleClose(loops.front());
            loops.erase(loops.begin());
            loopEntries.erase(loopEntries.begin());
        }
        // One-shots: 2-D, 3-D near the listener, and timed; at most five at a
        // time, so the category's eight voices always suffice.
        if (running < 5 && next(3) == 0) {
            const uint32_t kind = next(3);
            Shot s{};
            s.requested = t;
            s.running = running + 1;
            if (kind == 1) {
                const uint32_t i = next(kLongFile / 3) * 3 + next(2);   // i % 3 != 2: mono
                s.entry = i * 2 + 1;
                if (busy(s.entry)) continue;
                const Vec3 at{listener_.x + float(next(3000)) - 1500.0f, float(next(3000)), 0};
                s.handle = SndPlay3d(files_[i].reference.c_str(), 0x2, &at, 0);
                s.lengthMs = files_[i].lengthMs;
            } else {
                const uint32_t i = next(kLongFile);
                s.entry = i * 2;
                if (busy(s.entry)) continue;
                if (kind == 0) {
                    s.handle = SndPlay(files_[i].reference.c_str(), next(3));
                    s.lengthMs = files_[i].lengthMs;
                } else {
                    SndPlayParams params;
                    params.flags = 0x2 | SND_PLAY_TIMED;
                    params.duration = 300 + next(2000);
                    s.handle = SndStart(files_[i].reference.c_str(), &params);
                    s.lengthMs = params.duration;
                }
            }
            EXPECT_TRUE(SndIsPlaying(s.handle)) << "at " << t;
            shots.push_back(s);
            ++started;
        }
    }
    EXPECT_GT(started, 100u);
    // The long sound streamed its 7 s and ended.
    EXPECT_TRUE(streamSeen);
    EXPECT_NE(longEnded, 0u);
    EXPECT_GE(longEnded - longRequested, files_[kLongFile].lengthMs);
    EXPECT_EQ(SndGetStat(1), 0u);
    HandleClose(longSound);
    for (Shot& s : shots)
        if (s.handle) HandleClose(s.handle);

    SndShutdown();
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(SndObjectCount(), 0u);
    EXPECT_EQ(SndObjectsActiveCount(), 0u);
    EXPECT_EQ(SndCacheEntryCount(), 0u);
    EXPECT_EQ(SndCachePendingCount(), 0u);
    EXPECT_EQ(SndCacheTotal(), 0u);
    EXPECT_EQ(SndThreadTaskCount(), 0u);
}

} // namespace
