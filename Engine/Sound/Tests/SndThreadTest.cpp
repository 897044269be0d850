// The decode thread and its tasks on the recording device: sample decoding
// with the data header's trims (checked against mpg123), streams through the
// ring (bytes in play order against mpg123), fades, collection, stop
// requests and the thread's life.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Base/rtl/Handle.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/Mp3.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndThreadFixture.h"

namespace {

using sndtest::SndThreadFixture;
using mp3test::Bytes;

const mp3test::Recipe kShort{"sndStereo", 44100, 2, "synth 1.5 sine 440 sine 587", "-m s -b 128"};
const mp3test::Recipe kLong{"sndLong12", 44100, 2, "synth 12 sine 330 sine 523", "-m j -b 192"};

// The data header followed by data.
Bytes WithHeader(const Bytes& data, uint32_t start, uint32_t end)
{
    Bytes out = {'A', 'M', 'P'};
    for (uint32_t v : {start, end})
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes, size_t begin, size_t end)
{
    std::vector<int16_t> out((end - begin) / 2);
    if (!out.empty())
        std::memcpy(out.data(), bytes.data() + begin, out.size() * 2);
    return out;
}

// A test's owner object, held by the owner handle the tasks duplicate.
class Owner : public CRefCounted {};

class SndThreadTest : public SndThreadFixture {
protected:
    void SetUp() override
    {
        SndThreadFixture::SetUp();
        owner_ = HandleCreate(new Owner, u"HTestOwner", 0, nullptr, nullptr);
    }
    void TearDown() override
    {
        SndThreadFixture::TearDown();
        HandleClose(owner_);
    }
    // Runs passes until the task reports done; the passes it took.
    uint32_t Finish(HDecodeTask* task, SndVoice* voice, uint32_t* size, SndWaveFormat* format)
    {
        uint32_t passes = 1;
        while (SndDecodeQuery(task, voice, size, format) == 0) {
            if (!Tick())
                return 0;
            ++passes;
        }
        return passes;
    }
    HHandle owner_ = nullptr;
};

TEST(SndDecodeShouldStreamTest, StreamsOnlyLongDataThatNeedsNoExactLoop)
{
    Bytes plain(262145, 0);
    Bytes trimmed = WithHeader(Bytes(262145 - 11, 0), 0, 576);
    Bytes zeroTrims = WithHeader(Bytes(262145 - 11, 0), 0, 0);
    const struct {
        const Bytes* data;
        uint32_t size;
        uint32_t flags;
        bool stream;
    } cases[] = {
        {&plain, 262144, 0, false},
        {&plain, 262145, 0, true},
        {&plain, 262145, SND_FLAG_LOOP, true},
        {&trimmed, 262145, 0, true},
        {&trimmed, 262145, SND_FLAG_LOOP, false},
        {&trimmed, 262145, SND_FLAG_TIMED, false},
        {&trimmed, 262145, SND_FLAG_3D, true},
        {&zeroTrims, 262145, SND_FLAG_LOOP, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " flags " << c.flags);
        EXPECT_EQ(SndDecodeShouldStream(c.data->data(), c.size, c.flags), c.stream);
    }
    // Looping sounds with trims are decoded whole whatever their size.
    Bytes huge = WithHeader(Bytes(4 << 20, 0), 1, 0);
    EXPECT_FALSE(SndDecodeShouldStream(huge.data(), uint32_t(huge.size()), SND_FLAG_LOOP));
}

TEST_F(SndThreadTest, SampleOf262144BytesDecodesWholeAtTheQualityRowsChunksPerStep)
{
    Bytes data = mp3test::Encode(kLong);
    ASSERT_GT(data.size(), 262144u);
    data.resize(262144);   // cut inside a frame: the decode ends there
    const mp3test::Decoded expected = mp3test::Decode(data);
    ASSERT_TRUE(expected.opened);
    Start();
    const int32_t inFlight = g_sndDecodesInFlight.load();
    HDecodeTask task = SndDecodeStart(owner_, data.data(), uint32_t(data.size()), 0, nullptr);
    EXPECT_EQ(g_sndDecodesInFlight.load(), inFlight + 1);
    SndVoice voice = nullptr;
    uint32_t size = 0;
    SndWaveFormat format{};
    const uint32_t passes = Finish(&task, &voice, &size, &format);
    EXPECT_EQ(passes, (expected.results.size() + 7) / 8);
    EXPECT_EQ(task, nullptr);   // a sample task gives its handle back
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(size, expected.pcm.size() * 2);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    const RecordingDevice::VoiceRecord record = device.Voice(voice);
    EXPECT_EQ(AsSamples(record.bytes, 0, record.bytes.size()), expected.pcm);
    // The task's reference goes with the task; the one given out stays.
    Collect();
    EXPECT_EQ(SndThreadTaskCount(), 0u);
    EXPECT_EQ(g_sndDecodesInFlight.load(), inFlight);
    EXPECT_EQ(device.VoiceCount(), 1u);
    device.ReleaseSound(voice);
    EXPECT_EQ(device.VoiceCount(), 0u);
}

TEST_F(SndThreadTest, HeaderTrimsCutWholeFramesAndMatchMpg123)
{
    const Bytes& mp3 = mp3test::Encode(kShort);
    ASSERT_FALSE(mp3.empty());
    const mp3test::Decoded plain = mp3test::Decode(mp3);
    const std::vector<int16_t> reference = mp3test::Reference(kShort.name);
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(reference.size(), plain.pcm.size());
    const struct {
        uint32_t start, end;        // the header's counts
        uint32_t cutStart, cutEnd;  // 16-bit values cut
    } cases[] = {
        {2304, 4608, 2304, 4608},
        {3, 5, 2, 4},               // odd counts on stereo: rounded down to frames
        {1, 1, 0, 0},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ", " << c.end);
        const Bytes data = WithHeader(mp3, c.start, c.end);
        HDecodeTask task = SndDecodeStart(owner_, data.data(), uint32_t(data.size()), 0, nullptr);
        SndVoice voice = nullptr;
        uint32_t size = 0;
        SndWaveFormat format{};
        ASSERT_NE(Finish(&task, &voice, &size, &format), 0u);
        ASSERT_NE(voice, nullptr);
        const RecordingDevice::VoiceRecord record = device.Voice(voice);
        const std::vector<int16_t> ours = AsSamples(record.bytes, 0, record.bytes.size());
        const std::vector<int16_t> want(plain.pcm.begin() + c.cutStart, plain.pcm.end() - c.cutEnd);
        EXPECT_EQ(ours, want);
        const std::vector<int16_t> ref(reference.begin() + c.cutStart, reference.end() - c.cutEnd);
        const mp3test::Comparison cmp = mp3test::Compare(ours, ref, 2);
        EXPECT_GE(cmp.snrDb[0], 80.0);
        EXPECT_GE(cmp.snrDb[1], 80.0);
        device.ReleaseSound(voice);
    }
}

TEST_F(SndThreadTest, OversizedTrimGivesNoVoiceAndALogLine)
{
    const Bytes& mp3 = mp3test::Encode(kShort);
    const mp3test::Decoded plain = mp3test::Decode(mp3);
    const uint32_t values = uint32_t(plain.pcm.size());
    Start();
    for (const auto& trims : {std::pair<uint32_t, uint32_t>{values, 2}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        const Bytes data = WithHeader(mp3, trims.first, trims.second);
        HDecodeTask task = SndDecodeStart(owner_, data.data(), uint32_t(data.size()), 0, nullptr);
        SndVoice voice = &task;
        uint32_t size = 0;
        SndWaveFormat format{};
        ASSERT_NE(Finish(&task, &voice, &size, &format), 0u);
        EXPECT_EQ(voice, nullptr);
        EXPECT_EQ(task, nullptr);
    }
    EXPECT_TRUE(sndtest::Logged("data header trims"));
    EXPECT_EQ(device.VoiceCount(), 0u);
    // A trim of all but one frame leaves that frame.
    const Bytes data = WithHeader(mp3, values - 2, 0);
    HDecodeTask task = SndDecodeStart(owner_, data.data(), uint32_t(data.size()), 0, nullptr);
    SndVoice voice = nullptr;
    uint32_t size = 0;
    SndWaveFormat format{};
    ASSERT_NE(Finish(&task, &voice, &size, &format), 0u);
    EXPECT_EQ(size, 4u);
    device.ReleaseSound(voice);
}

// Plays a stream voice: moves its cursor step bytes at a time (the bytes
// passed are "heard"), letting the thread refill after each move, until the
// stream calls PlayOnce; then the rest of the ring to its end is heard.
std::vector<uint8_t> PlayStream(SndThreadFixture* f, RecordingDevice& device, SndVoice voice, uint32_t step,
                                uint32_t maxTicks)
{
    std::vector<uint8_t> heard;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < maxTicks; ++i) {
        const RecordingDevice::VoiceRecord v = device.Voice(voice);
        const uint32_t size = uint32_t(v.bytes.size());
        if (v.playedOnce) {
            for (uint32_t p = cursor; p < size; ++p)
                heard.push_back(v.bytes[p]);
            return heard;
        }
        for (uint32_t k = 0; k < step; ++k)
            heard.push_back(v.bytes[(cursor + k) % size]);
        cursor = (cursor + step) % size;
        device.SetCursor(voice, cursor);
        EXPECT_TRUE(f->Tick());
    }
    ADD_FAILURE() << "the stream never ended";
    return heard;
}

class SndStreamTest : public SndThreadTest {
protected:
    // Starts a stream and runs its open; the voice (the caller's reference).
    SndVoice Open(const Bytes& data, uint32_t flags, HDecodeTask* task)
    {
        *task = SndDecodeStart(owner_, data.data(), uint32_t(data.size()), flags, nullptr);
        SndVoice voice = nullptr;
        uint32_t size = 0;
        SndWaveFormat format{};
        EXPECT_NE(Finish(task, &voice, &size, &format), 0u);
        EXPECT_NE(*task, nullptr);   // a stream with a voice keeps its handle
        return voice;
    }
    // Every refill lock is whole units and ends at least 32 bytes before the cursor.
    void CheckLocks(SndVoice voice, uint32_t unit, uint32_t ring)
    {
        const std::vector<RecordingDevice::LockRecord> locks = device.Locks();
        ASSERT_FALSE(locks.empty());
        EXPECT_EQ(locks[0].offset, 0u);
        EXPECT_EQ(locks[0].count, ring);
        for (size_t i = 1; i < locks.size(); ++i) {
            if (locks[i].voice != voice)
                continue;
            EXPECT_EQ(locks[i].count % unit, 0u);
            EXPECT_EQ(locks[i].offset % unit, 0u);
            const uint32_t end = (locks[i].offset + locks[i].count) % ring;
            const uint32_t gap = (locks[i].cursor + ring - end) % ring;
            EXPECT_GE(gap, SND_STREAM_MARGIN) << "lock " << i;
        }
    }
};

TEST_F(SndStreamTest, TwelveSecondsStreamThroughTheRingAsMpg123DecodesThem)
{
    const Bytes& mp3 = mp3test::Encode(kLong);
    ASSERT_FALSE(mp3.empty());
    const std::vector<int16_t> reference = mp3test::Reference(kLong.name);
    ASSERT_GT(reference.size(), 700416u);
    Start();
    HDecodeTask task = nullptr;
    SndVoice voice = Open(mp3, SND_FLAG_STREAM, &task);
    ASSERT_NE(voice, nullptr);
    RecordingDevice::VoiceRecord v = device.Voice(voice);
    EXPECT_EQ(v.bytes.size(), 700416u);
    EXPECT_EQ(v.flags & SND_FLAG_STREAM, SND_FLAG_STREAM);

    // A cursor move of one unit and 32 bytes refills nothing.
    const size_t locks = device.Locks().size();
    device.SetCursor(voice, 4608 + 32);
    ASSERT_TRUE(Tick());
    EXPECT_EQ(device.Locks().size(), locks);
    device.SetCursor(voice, 0);

    // 166 ms of playing per refill, 29,282 bytes (not whole units).
    const std::vector<uint8_t> heard = PlayStream(this, device, voice, 29282, 400);
    ASSERT_GE(heard.size(), reference.size() * 2);
    const std::vector<int16_t> ours = AsSamples(heard, 0, reference.size() * 2);
    const mp3test::Comparison cmp = mp3test::Compare(ours, reference, 2);
    EXPECT_GE(cmp.snrDb[0], 80.0);
    EXPECT_GE(cmp.snrDb[1], 80.0);
    for (size_t i = reference.size() * 2; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], 0) << "after the data, at " << i;
    CheckLocks(voice, 4608, 700416);
    EXPECT_EQ(device.calls.back(), "PlayOnce");

    // The ended task goes once its handle is closed; the caller's voice stays.
    Collect();
    EXPECT_EQ(SndThreadTaskCount(), 1u);
    HandleClose(task);
    Collect();
    EXPECT_EQ(SndThreadTaskCount(), 0u);
    EXPECT_EQ(device.VoiceCount(), 1u);
    device.ReleaseSound(voice);
}

TEST_F(SndStreamTest, ShortStreamWritesItsDataThenZerosThenPlaysOnce)
{
    const Bytes& mp3 = mp3test::Encode(kShort);
    const mp3test::Decoded plain = mp3test::Decode(mp3);
    const size_t dataBytes = plain.pcm.size() * 2;
    ASSERT_LT(dataBytes, 700416u);
    Start();
    HDecodeTask task = nullptr;
    SndVoice voice = Open(mp3, SND_FLAG_STREAM, &task);
    ASSERT_NE(voice, nullptr);
    const RecordingDevice::VoiceRecord v = device.Voice(voice);
    EXPECT_EQ(AsSamples(v.bytes, 0, dataBytes), plain.pcm);
    for (size_t i = dataBytes; i < v.bytes.size(); ++i)
        ASSERT_EQ(v.bytes[i], 0) << i;
    const std::vector<uint8_t> heard = PlayStream(this, device, voice, 100000, 100);
    EXPECT_EQ(AsSamples(heard, 0, dataBytes), plain.pcm);
    for (size_t i = dataBytes; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], 0) << i;
    EXPECT_TRUE(device.Voice(voice).playedOnce);
    HandleClose(task);
    device.ReleaseSound(voice);
}

TEST_F(SndStreamTest, LoopingStreamRepeatsTheDecodeExactly)
{
    const Bytes& mp3 = mp3test::Encode(kShort);
    const mp3test::Decoded plain = mp3test::Decode(mp3);
    const size_t dataBytes = plain.pcm.size() * 2;
    Start();
    for (uint32_t loop : {SND_FLAG_LOOP, SND_FLAG_TIMED}) {
        HDecodeTask task = nullptr;
        SndVoice voice = Open(mp3, SND_FLAG_STREAM | loop, &task);
        ASSERT_NE(voice, nullptr);
        const RecordingDevice::VoiceRecord v = device.Voice(voice);
        ASSERT_EQ(v.bytes.size(), 700416u);
        for (size_t i = 0; i < v.bytes.size(); i += 2) {
            int16_t sample;
            std::memcpy(&sample, &v.bytes[i], 2);
            ASSERT_EQ(sample, plain.pcm[(i % dataBytes) / 2]) << "byte " << i;
        }
        // It keeps going: refills go on past the ring's end without PlayOnce.
        const std::vector<uint8_t> heard = [&] {
            std::vector<uint8_t> out;
            uint32_t cursor = 0;
            for (int i = 0; i < 30; ++i) {
                const RecordingDevice::VoiceRecord now = device.Voice(voice);
                for (uint32_t k = 0; k < 50000; ++k)
                    out.push_back(now.bytes[(cursor + k) % now.bytes.size()]);
                cursor = (cursor + 50000) % uint32_t(now.bytes.size());
                device.SetCursor(voice, cursor);
                EXPECT_TRUE(Tick());
            }
            return out;
        }();
        for (size_t i = 0; i < heard.size(); i += 2) {
            int16_t sample;
            std::memcpy(&sample, &heard[i], 2);
            ASSERT_EQ(sample, plain.pcm[(i % dataBytes) / 2]) << "byte " << i;
        }
        EXPECT_FALSE(device.Voice(voice).playedOnce);
        HandleClose(task);
        device.ReleaseSound(voice);
    }
}

TEST_F(SndStreamTest, FailedLockEndsTheTaskAndReleasesItsVoice)
{
    const Bytes& mp3 = mp3test::Encode(kLong);
    Start();
    HDecodeTask task = nullptr;
    SndVoice voice = Open(mp3, SND_FLAG_STREAM, &task);
    ASSERT_NE(voice, nullptr);
    device.ReleaseSound(voice);   // only the task holds it now
    device.With([&] { device.failLock = true; });
    device.SetCursor(voice, 100000);
    ASSERT_TRUE(Tick());
    EXPECT_FALSE(Tick());   // the task has ended: nothing left to wait for
    EXPECT_EQ(device.VoiceCount(), 1u);
    HandleClose(task);
    Collect();
    EXPECT_EQ(device.VoiceCount(), 0u);
}

TEST_F(SndThreadTest, FadeFollowsTheDecibelCurveThenReleasesTheVoice)
{
    const SndWaveFormat format{1, 2, 44100, 176400, 4, 16, 0};
    SndVoice voice = device.CreateSound(0, &format, 1000, nullptr);
    Start();
    const uint32_t duration = 1000;
    const int32_t base = -700;
    SndThreadFadeOut(voice, duration, base);
    device.ReleaseSound(voice);   // the fade's reference keeps it
    uint32_t ticks = 0;
    while (Tick())
        ++ticks;
    EXPECT_EQ(ticks, duration / SND_FADE_WAIT_MS);
    const std::vector<int32_t> volumes = device.Voice(voice).volumes;
    ASSERT_EQ(volumes.size(), duration / SND_FADE_WAIT_MS + 1);
    for (size_t i = 0; i < volumes.size(); ++i) {
        const double v = 1.0 - double(i * SND_FADE_WAIT_MS) / duration;
        const int32_t want = (v < 0.01 ? -10000 : int32_t(2000.0 * std::log10(v))) + base;
        EXPECT_EQ(volumes[i], want) << "at " << i * SND_FADE_WAIT_MS << " ms";
    }
    EXPECT_EQ(device.VoiceCount(), 1u);
    Collect();
    EXPECT_EQ(device.VoiceCount(), 0u);
}

TEST_F(SndThreadTest, TaskAddedDuringAPassRunsInThatPass)
{
    const SndWaveFormat format{1, 1, 44100, 88200, 2, 16, 0};
    SndVoice first = device.CreateSound(0, &format, 100, nullptr);
    SndVoice second = device.CreateSound(0, &format, 100, nullptr);
    Start();
    std::vector<SndVoice> order;   // written on the decode thread only
    device.With([&] {
        device.onVolume = [&](SndVoice voice, int32_t) {
            order.push_back(voice);
            if (voice == first && order.size() == 1)
                SndThreadFadeOut(second, 500, 0);
        };
    });
    SndThreadFadeOut(first, 500, 0);
    Settle();
    device.With([&] { device.onVolume = nullptr; });
    // The fade added by the first step ran right after it, in the same pass
    // (the wake it set may give a further pass, in the same order).
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], first);
    EXPECT_EQ(order[1], second);
    device.ReleaseSound(first);
    device.ReleaseSound(second);
}

void CountCall(void* argument)
{
    ++*static_cast<int*>(argument);
}

TEST_F(SndThreadTest, FinishedTasksAreCollectedOnlyWhenClosedOrStopped)
{
    const Bytes& mp3 = mp3test::Encode(kShort);
    Start();
    // A finished sample task whose handle is open stays.
    HDecodeTask sample = SndDecodeStart(owner_, mp3.data(), uint32_t(mp3.size()), 0, nullptr);
    while (Tick()) {
    }
    Collect();
    EXPECT_EQ(SndThreadTaskCount(), 1u);
    // Collection runs at most once per interval.
    SndVoice voice = nullptr;
    uint32_t size = 0;
    SndWaveFormat format{};
    ASSERT_EQ(SndDecodeQuery(&sample, &voice, &size, &format), 1u);
    SndThreadCollect();
    EXPECT_EQ(SndThreadTaskCount(), 1u);
    Collect();
    EXPECT_EQ(SndThreadTaskCount(), 0u);
    device.ReleaseSound(voice);

    // A playing stream ends on a stop request; its callback runs when it is
    // destroyed, and a stop request after that runs at once.
    HDecodeTask stream = SndDecodeStart(owner_, mp3.data(), uint32_t(mp3.size()), SND_FLAG_STREAM, nullptr);
    Settle();
    int calls = 0;
    SndDecodeSetStopCallback(stream, CountCall, &calls);
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(Tick());
    Collect();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(SndThreadTaskCount(), 0u);
    SndDecodeSetStopCallback(stream, CountCall, &calls);
    EXPECT_EQ(calls, 2);
    // The handle of a task that is gone is closed by a query, which gives 1.
    EXPECT_EQ(SndDecodeQuery(&stream, &voice, &size, &format), 1u);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(voice, nullptr);
    EXPECT_EQ(device.VoiceCount(), 0u);
}

TEST_F(SndThreadTest, LostDeviceEndsTheThreadAndStopCleansUp)
{
    const Bytes& mp3 = mp3test::Encode(kLong);
    const SndWaveFormat format{1, 1, 44100, 88200, 2, 16, 0};
    SndVoice first = device.CreateSound(0, &format, 100, nullptr);
    SndVoice second = device.CreateSound(0, &format, 100, nullptr);
    Start();
    HDecodeTask stream = SndDecodeStart(owner_, mp3.data(), uint32_t(mp3.size()), SND_FLAG_STREAM, nullptr);
    HDecodeTask sample = SndDecodeStart(owner_, mp3.data(), 20000, 0, nullptr);
    SndVoice sampleVoice = nullptr;
    while (Tick()) {
        uint32_t size = 0;
        SndWaveFormat f{};
        if (SndDecodeQuery(&sample, &sampleVoice, &size, &f) == 1)
            break;   // the sample task is finished: only the stream is active
    }
    ASSERT_NE(sampleVoice, nullptr);
    device.ReleaseSound(sampleVoice);
    device.lost = true;
    SndThreadFadeOut(first, 500, 0);
    ASSERT_EQ(HostWaitForSingle(SndThreadGetHandle(), HOST_INFINITE), HOST_WAIT_OBJECT_0);
    SndThreadFadeOut(second, 500, 0);
    EXPECT_EQ(device.Voice(first).volumes.size(), 1u);
    EXPECT_TRUE(device.Voice(second).volumes.empty());
    // Stop destroys both lists (no stop callbacks once stopped) and every
    // voice the tasks held.
    EXPECT_GE(SndThreadTaskCount(), 3u);
    int calls = 0;
    SndDecodeSetStopCallback(stream, CountCall, &calls);
    device.ReleaseSound(first);
    device.ReleaseSound(second);
    Stop();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(SndThreadTaskCount(), 0u);
    EXPECT_EQ(device.VoiceCount(), 0u);
    EXPECT_EQ(SndThreadGetId(), 0u);
    EXPECT_EQ(ArtistryGetState(), 0u);
    HandleClose(stream);
}

using SndThreadDeathTest = SndThreadTest;

TEST_F(SndThreadDeathTest, SecondStartAsserts)
{
    Start();
    EXPECT_EXIT(SndThreadStart(), ::testing::ExitedWithCode(1), "");
}

} // namespace
