// The music plug-in binding with stand-in plug-ins built beside the tests:
// how it is found and refused, its states and stream numbers, reads, and the
// plug-in stream task pulling its sine into a voice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Base/platform/OsReg.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/Tests/SndThreadFixture.h"
#include "Host/HostLibrary.h"

namespace {

// The stand-in's counters and controls (FakeArtistry.cpp).
struct FakeArtistryState {
    // Calls counted per plug-in function; Install sets them all to 0.
    int initialize, destroy, start, stop, getFormat, getData, getVolume;
    // As the read cases below show, 0 sets no cap on a single call, and a remaining of -1 no limit
    // on the data.
    int maxPerCall;
    long long remaining;
    long long frame;
    uint32_t lastContext[6];
};

std::u16string Wide(const std::string& text)
{
    // Each char is widened by itself, which is right for ASCII paths only.
    return std::u16string(text.begin(), text.end());
}

class ArtistryTest : public sndtest::SndThreadFixture {
protected:
    void TearDown() override
    {
        // The plug-in is unloaded before held_ gives up its own hold, and both come before the
        // base fixture's teardown.
        ArtistryUnload();
        if (held_)
            HostLibraryFree(held_);
        sndtest::SndThreadFixture::TearDown();
    }
    // Writes "MusicPath" in the user's scope.
    void SetMusicPath(const std::string& folder)
    {
        HHostRegKey key = OsRegCreateKey(HOST_HKEY_CURRENT_USER, u"Software\\DirectSong", HOST_KEY_ALL_ACCESS);
        ASSERT_NE(key, nullptr);
        OsRegSetString(key, u"MusicPath", Wide(folder).c_str());
        OsRegCloseKey(key);
    }
    // Copies a stand-in as the plug-in into a new folder of the given mode,
    // names that folder in the registry and keeps the library loaded here
    // too, so its counters outlive an unload.
    void Install(const char* library, mode_t folderMode = 0700)
    {
        folder_ = temp_.path / "DirectSong";
        std::filesystem::create_directories(folder_);
        const std::filesystem::path file = folder_ / "ds_Kavrenth.dll";
        std::filesystem::copy_file(library, file, std::filesystem::copy_options::overwrite_existing);
        // The modes are set with chmod after creation, so the umask cannot change what the test is
        // about.
        ASSERT_EQ(chmod(file.c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder_.c_str(), folderMode), 0);
        SetMusicPath(folder_.string());
        held_ = HostLibraryLoad(file.c_str());
        ASSERT_NE(held_, nullptr);
        auto get = reinterpret_cast<FakeArtistryState* (*)()>(HostLibraryGetSymbol(held_, "FakeArtistryGetState"));
        ASSERT_NE(get, nullptr);
        fake_ = get();
        *fake_ = FakeArtistryState{0, 0, 0, 0, 0, 0, 0, 0, -1, 0, {}};
    }

    std::filesystem::path folder_;
    HHostLibrary held_ = nullptr;
    FakeArtistryState* fake_ = nullptr;
};

TEST_F(ArtistryTest, StatesOfFindingTheLibrary)
{
    // No value: not installed.
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ArtistryGetState(), 0u);
    // A folder without the library: installed, not loaded, nothing logged.
    SetMusicPath(temp_.path.string());
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ArtistryGetState(), 1u);
    // Unloading after a failed load does not take the state back to 0.
    ArtistryUnload();
    EXPECT_EQ(ArtistryGetState(), 1u);
    EXPECT_FALSE(sndtest::Logged("Music plug-in"));
}

TEST_F(ArtistryTest, RefusesPathsOthersCouldHavePlanted)
{
    Install(KV_FAKE_ARTISTRY, 0770);   // group-writable folder
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ArtistryGetState(), 1u);
    EXPECT_TRUE(sndtest::Logged("can be changed by other users"));
    ASSERT_EQ(chmod((folder_ / "ds_Kavrenth.dll").c_str(), 0775), 0);   // group-writable file
    // Now the folder is right, and only the file's mode can be the reason for the refusal.
    ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
    EXPECT_FALSE(ArtistryLoad());
    ASSERT_EQ(chmod((folder_ / "ds_Kavrenth.dll").c_str(), 0755), 0);
    // Both paths are refused for their form: one is relative, the other absolute but going through
    // "..". The modes are correct again by now, so they cannot be the cause.
    for (const std::string& path : {std::string("DirectSong"), (temp_.path / "x" / ".." / "DirectSong").string()}) {
        SCOPED_TRACE(path);
        SetMusicPath(path);
        EXPECT_FALSE(ArtistryLoad());
        EXPECT_EQ(ArtistryGetState(), 1u);
    }
    EXPECT_TRUE(sndtest::Logged("not an absolute path"));
    // None of the refusals above got as far as initialising the plug-in.
    EXPECT_EQ(fake_->initialize, 0);
    // The same files, with nothing else changed, load.
    SetMusicPath(folder_.string() + "/");
    EXPECT_TRUE(ArtistryLoad());
    EXPECT_EQ(ArtistryGetState(), 2u);
}

TEST_F(ArtistryTest, IncompleteOrFailingPluginIsUnloadedWithoutDestroy)
{
    const struct {
        const char* library;
        // The library of the first case is refused before it is initialised, hence 0 calls. The
        // second is initialised once and fails. Neither may see a destroy call.
        int initializeCalls;
    } cases[] = {
        {KV_FAKE_ARTISTRY_NOSTOP, 0},
        {KV_FAKE_ARTISTRY_FAILINIT, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        Install(c.library);
        EXPECT_FALSE(ArtistryLoad());
        EXPECT_EQ(ArtistryGetState(), 1u);
        EXPECT_EQ(fake_->initialize, c.initializeCalls);
        EXPECT_EQ(fake_->destroy, 0);
        const uint32_t context[6] = {1, 2, 3, 4, 5, 6};
        // With no plug-in loaded, starting gives 0, the number no stream has.
        EXPECT_EQ(ArtistryStartStream(context), 0u);
        // Dropping the hold lets the next case load its own library from the same path, and the
        // null keeps TearDown from freeing it twice.
        HostLibraryFree(held_);
        held_ = nullptr;
    }
}

TEST_F(ArtistryTest, StreamsAreNumberedAndStaleNumbersDoNothing)
{
    Install(KV_FAKE_ARTISTRY);
    ASSERT_TRUE(ArtistryLoad());
    EXPECT_EQ(fake_->initialize, 1);
    const uint32_t context[6] = {7, 8, 9, 10, 11, 12};
    const uint32_t first = ArtistryStartStream(context);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(ArtistryGetState(), 3u);
    EXPECT_EQ(fake_->lastContext[5], 12u);
    // Starting a second stream without stopping the first makes the first number stale: only the
    // newest one is current.
    const uint32_t second = ArtistryStartStream(context);
    EXPECT_EQ(second, first + 1);

    SndWaveFormat format{};
    uint8_t buffer[64];
    EXPECT_FALSE(ArtistryGetStreamFormat(first, &format));
    EXPECT_EQ(ArtistryReadStream(first, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(ArtistryGetStreamVolume(first), 0);
    ArtistryStopStream(first);
    EXPECT_EQ(fake_->stop, 0);
    // The binding answers for a stale number itself, so none of the plug-in's counters may move.
    EXPECT_EQ(fake_->getFormat + fake_->getData + fake_->getVolume, 0);

    EXPECT_TRUE(ArtistryGetStreamFormat(second, &format));
    EXPECT_EQ(format.avgBytesPerSec, 176400u);
    EXPECT_EQ(ArtistryGetStreamVolume(second), -300);
    ArtistryStopStream(second);
    EXPECT_EQ(fake_->stop, 1);
    EXPECT_EQ(ArtistryGetState(), 2u);
    ArtistryStopStream(second);
    EXPECT_EQ(fake_->stop, 1);

    ArtistryUnload();
    EXPECT_EQ(fake_->destroy, 1);
    // Unlike the failed load in the first test, a plug-in that was loaded leaves state 0 behind
    // when it is unloaded.
    EXPECT_EQ(ArtistryGetState(), 0u);
}

TEST_F(ArtistryTest, ReadRepeatsUntilFilledOrNothingComes)
{
    Install(KV_FAKE_ARTISTRY);
    ASSERT_TRUE(ArtistryLoad());
    const uint32_t context[6] = {};
    const uint32_t stream = ArtistryStartStream(context);
    std::vector<uint8_t> buffer(4000);
    const struct {
        int maxPerCall;
        long long remaining;
        uint32_t read;
        // A full buffer ends the read without another call, so 4000 bytes at 1000 each take
        // exactly four.
        int calls;
    } cases[] = {
        {1000, -1, 4000, 4},
        {1000, 2500, 2500, 4},   // 1000, 1000, 500, then nothing
        {0, -1, 4000, 1},
        {0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        fake_->maxPerCall = c.maxPerCall;
        fake_->remaining = c.remaining;
        // Cleared for each case, because the expected count is that of a single read.
        fake_->getData = 0;
        EXPECT_EQ(ArtistryReadStream(stream, buffer.data(), uint32_t(buffer.size())), c.read);
        EXPECT_EQ(fake_->getData, c.calls);
    }
}

TEST_F(ArtistryTest, PluginStreamPullsTheSineIntoTheVoiceThenZeros)
{
    Install(KV_FAKE_ARTISTRY);
    Start();   // loads the plug-in
    ASSERT_EQ(ArtistryGetState(), 2u);
    auto sample = reinterpret_cast<int16_t (*)(long long)>(HostLibraryGetSymbol(held_, "FakeArtistrySample"));
    ASSERT_NE(sample, nullptr);
    const uint32_t context[6] = {};
    const uint32_t stream = ArtistryStartStream(context);
    HDecodeTask task = SndThreadStartMusicStream(stream);
    Settle();
    SndVoice voice = nullptr;
    uint32_t size = 0;
    SndWaveFormat format{};
    ASSERT_EQ(SndDecodeQuery(&task, &voice, &size, &format), 1u);
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(size, 705600u);   // 4 s, whole blocks
    // One hundredth of the 705600-byte ring, as PluginStreamTask::Open divides it.
    const uint32_t unit = 7056;

    // The open fills the ring; a refill goes on where the plug-in left off.
    auto check = [&](uint32_t from, uint32_t to, long long firstFrame) {
        // Four bytes are one stereo frame of 16-bit samples, with the same value expected left and
        // right. A negative firstFrame asks for silence.
        const RecordingDevice::VoiceRecord v = device.Voice(voice);
        for (uint32_t p = from; p < to; p += 4) {
            int16_t l, r;
            std::memcpy(&l, &v.bytes[p], 2);
            std::memcpy(&r, &v.bytes[p + 2], 2);
            const int16_t want = firstFrame < 0 ? 0 : sample(firstFrame + (p - from) / 4);
            ASSERT_EQ(l, want) << "byte " << p;
            ASSERT_EQ(r, want) << "byte " << p;
        }
    };
    check(0, size, 0);
    // That leaves 70660 bytes free; less the 32-byte margin they hold ten units, so bytes 0 to
    // 70559 are rewritten.
    device.SetCursor(voice, 10 * unit + 100);
    ASSERT_TRUE(Tick());
    // Opening took size / 4 = 176400 frames, numbered from 0, so the refill has to begin with
    // frame 176400.
    check(0, 10 * unit, size / 4);
    // Nothing delivered: zeros, and the stream goes on to its end.
    fake_->remaining = 0;
    device.SetCursor(voice, 20 * unit + 100);
    ASSERT_TRUE(Tick());
    check(10 * unit, 20 * unit, -1);
    // The write offset is now 141120, well short of the ring's end, so the task goes on although
    // nothing was read.
    EXPECT_EQ(fake_->stop, 0);
    HandleClose(task);
    ASSERT_TRUE(Tick());   // the closed handle ends the task
    Collect();
    // Collecting deletes the task, and its destructor stops the stream.
    EXPECT_EQ(fake_->stop, 1);
    EXPECT_EQ(ArtistryGetState(), 2u);
    // Gives back the reference that SndDecodeQuery took for the caller.
    device.ReleaseSound(voice);
    Stop();
    EXPECT_EQ(ArtistryGetState(), 0u);
    EXPECT_EQ(fake_->destroy, 1);
}

} // namespace
