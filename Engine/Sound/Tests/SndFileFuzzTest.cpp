// The sound system's files on damaged input. Sound scripts (chunk files of
// kind 8) mutated over the whole file (magic, kind, chunk ids and sizes,
// strings, code) are played and run for a while. The profile files: category and reverb
// files built from valid ones with every kind of mutation (values replaced
// by extreme or malformed numbers, keys and sections renamed or dropped,
// bytes flipped, inserted or cut anywhere in the text), loaded, then run
// through their consumers: the category budget at several voice loads and
// the listener's reverb blend of sounds posting every preset. Nothing may
// trip a sanitizer, every limit stays within the bounded counts and every
// blended value within the blend's bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndProfileFile.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Engine/Sound/Tests/SndScriptAsm.h"
#include "Host/HostClock.h"

namespace {

// The numbers a mutation puts in place of a value.
const char* const kNumbers[] = {"-2147483648", "2147483647", "4294967295", "-1", "0", "1e39", "-1e39", "nan",
                                "inf", "-inf", "1e-45", "99999999999999999999", "0x7fffffff", "", "-", "1,2,3",
                                "3.4028235e38", "-0"};

// The lines of a profile text, mutated: one to four mutations of the kinds
// above, over the whole text.
std::string Mutate(const std::string& text, std::mt19937& rng)
{
    std::string out = text;
    const uint32_t count = 1 + rng() % 4;
    for (uint32_t n = 0; n < count && !out.empty(); ++n) {
        switch (rng() % 6) {
        case 0:
        case 1: {   // a value replaced
            std::vector<size_t> equals;
            for (size_t i = 0; i < out.size(); ++i)
                if (out[i] == '=')
                    equals.push_back(i);
            if (equals.empty())
                break;
            const size_t at = equals[rng() % equals.size()] + 1;
            size_t end = out.find('\r', at);
            end = end == std::string::npos ? out.size() : end;
            const char* number = kNumbers[rng() % (sizeof kNumbers / sizeof kNumbers[0])];
            out.replace(at, end - at, std::string(" ") + number);
            break;
        }
        case 2: {   // a byte flipped
            const size_t at = rng() % out.size();
            out[at] = char(out[at] ^ char(1u << (rng() % 7)));
            break;
        }
        case 3: {   // printable bytes inserted
            const size_t at = rng() % (out.size() + 1);
            std::string bytes;
            for (uint32_t i = 0, k = 1 + rng() % 8; i < k; ++i)
                bytes += "[]=\r\n ,.-0123456789abcXYZ"[rng() % 26];
            out.insert(at, bytes);
            break;
        }
        case 4: {   // a range cut out
            const size_t at = rng() % out.size();
            out.erase(at, 1 + rng() % 40);
            break;
        }
        default:   // cut short
            out.resize(rng() % (out.size() + 1));
            break;
        }
    }
    return out;
}

class SndFileFuzzTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(sndlog::Sink);
        HostClockUseManual(5000000);
        SndTestReset();
    }
    void TearDown() override
    {
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
        HostClockUseSystem();
        LogRemoveSink(sndlog::Sink);
    }
    RecordingDevice device_;   // outlives the test's sounds: TearDown's reset still reaches it
};

TEST_F(SndFileFuzzTest, DamagedCategoryFilesLoadWithinBoundsAndTheBudgetHolds)
{
    const std::string valid =
        "[default]\r\nMinSounds = 2\r\nMaxSounds = 10\r\nVolume = -300\r\nEffects = -200\r\nSoundType = 2\r\n"
        "3DMode = 1\r\n[ui]\r\nMinSounds = 1\r\nMaxSounds = 3\r\nSolo = 0\r\nMute = 0\r\n"
        "[music]\r\nVolume = -600\r\nSoundType = 4\r\n[ambient]\r\nMaxSounds = 20\r\nMute = 1\r\n";
    const uint32_t keys[] = {SndDefaultCategoryKey(), SndCategoryKey(u"ui"), SndMusicCategoryKey(),
                             SndCategoryKey(u"ambient"), 0x12345678};
    std::mt19937 rng(20261214);
    uint32_t loaded = 0;
    for (int round = 0; round < 400; ++round) {
        SndTestReset();
        const std::string text = Mutate(valid, rng);
        SndLoadCategories(SndTestWriteProfile("fuzzcat.ini", text).c_str());
        loaded += SndCategoryCount() != 0 ? 1 : 0;
        for (const float factor : {0.0f, 0.37f, 1.0f}) {
            SndTestSetVoiceLoad(factor);
            SndCategoriesUpdate();
            for (const uint32_t key : keys) {
                const SndCategory* c = SndCategoryFind(key);
                ASSERT_NE(c, nullptr);
                ASSERT_GE(c->limit, 0) << text;
                ASSERT_LE(c->limit, 256) << text;
                ASSERT_LE(c->soundType, 4u) << text;
                ASSERT_LE(c->mode3d, 2u) << text;
                const int32_t volume = SndCategoryVolume(key);
                ASSERT_GE(volume, -10000) << text;
                ASSERT_LE(volume, 10000) << text;
            }
        }
    }
    EXPECT_GT(loaded, 200u);   // most damaged files still define categories
}

TEST_F(SndFileFuzzTest, DamagedReverbFilesBlendWithinTheBounds)
{
    const std::string valid =
        "[cave]\r\nRoomEffect = -500\r\nRoomEffectHF = -300\r\nDecayTime = 30\r\nEchoTime = 0.01\r\n"
        "Reflections = 500\r\nReflectionsPan = 0.5, -0.25, 2\r\nReverb = 1500\r\nReverbPan = 0.5\r\n"
        "AirAbsorptionHF = -50\r\nRoomRolloffFactor = 2\r\nDecayHFRatio = 1.5\r\nEnvironmentDiffusion = 0.5\r\n"
        "[hall]\r\nRoomEffect = -100\r\nDecayTime = 4\r\nReverbDelay = 0.05\r\nModulationTime = 1\r\n"
        "EchoDepth = 0.5\r\nReflectionsDelay = 0.02\r\n[plain]\r\n";
    // The blend's bounds of the 23 words: integer words 0, 1, 2, 7, 16.
    const bool integer[23] = {true, true, true, false, false, false, false, true, false, false, false, false,
                              false, false, false, false, true, false, false, false, false, false, false};
    const float lo[23] = {-10000, -10000, -10000, 0.0f, 0.1f, 0.1f, 0.1f, -10000, 0.0f, -1, -1, -1,
                          0.075f, 0.0f,   0.04f,  0.0f, -10000, 0.0f, -1, -1, -1, 0.0f, -100.0f};
    const float hi[23] = {0, 0, 0, 10.0f, 20.1f, 2.0f, 2.0f, 1000, 0.3f, 1, 1, 1, 0.25f, 1.0f, 4.0f, 1.0f, 2000,
                          1.0f, 1, 1, 1, 1.0f, 0.0f};
    mp3test::Encode({"fuzzloop", 22050, 1, "synth 0.2 sine 440", "-b 64"});
    const std::string file = mp3test::Path("fuzzloop.mp3");
    const std::u16string tone(file.begin(), file.end());
    std::mt19937 rng(7115);
    uint32_t blended = 0;
    for (int round = 0; round < 120; ++round) {
        SndTestReset();
        const std::string text = Mutate(valid, rng);
        if (!SndLoadEnvironments(SndTestWriteProfile("fuzzrev.ini", text).c_str()))
            continue;
        SndTestUseMuteDevice(&device_);
        SndSetDeviceChoice(SND_DEVICE_MUTE);
        SndStartup(0);
        ASSERT_FALSE(SndIsOff());
        SndSetEaxEnabled(true);
        // Every preset the file gave, one sound each (the blend takes four),
        // and one the file does not hold.
        std::vector<HSound> sounds;
        const uint32_t presets = SndReverbPresetCount();
        for (uint32_t p = 0; p <= presets && p < 4; ++p) {
            sounds.push_back(SndPlay(tone.c_str(), 0x12));
            SndSetVolume(sounds.back(), 0.2f + 0.2f * float(p));
            SndTestPostPreset(sounds.back(), p < presets ? int32_t(p) : int32_t(presets));
        }
        SndTestFrame(200, Vec3 {0, 0, 0}, Vec3 {0, 1, 0});
        SndTestFrame(200, Vec3 {0, 0, 0}, Vec3 {0, 1, 0});
        const SndReverbWord* w = SndReverbCurrent()->words;
        for (uint32_t i = 0; i < 23; ++i) {
            const float v = integer[i] ? float(w[i].i) : w[i].f;
            ASSERT_TRUE(v >= lo[i] && v <= hi[i]) << "word " << i << " " << v << "\n" << text;
        }
        ++blended;
        for (HSound h : sounds)
            HandleClose(h);
    }
    EXPECT_GT(blended, 60u);
}

TEST_F(SndFileFuzzTest, DamagedSoundScriptsPlayAndEndCleanly)
{
    mp3test::Encode({"fuzztone", 22050, 1, "synth 0.1 sine 660", "-b 64"});
    const std::u16string tone = sndasm::U16(mp3test::Path("fuzztone.mp3"));
    // Every kind of operation the machine has, the tone played from the
    // strings, a loop that waits.
    const std::vector<uint8_t> base = sndasm::File(
        "push 0; push 9; random; storelocal 0; pushlocal 0; push 4; less; jumpifzero later;"
        "push 0; play; push -300; setvolumemb; push 1; push 2; postvalue;"
        "later: push 20; wait; pushlocal 0; push 1; sub; storelocal 0; pushlocal 0; jumpifnotzero later;"
        "push 0; push 100; volumepoint; push 7; push 3; setvalue; push 7; getvalue; pop; waitforsounds; end",
        {tone, u"second"});
    SndTestUseMuteDevice(&device_);
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndStartup(3);
    ASSERT_FALSE(SndIsOff());
    std::mt19937 rng(5150);
    uint32_t ran = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = base;
        for (uint32_t e = 1 + rng() % 4; e > 0; --e) {
            const size_t at = rng() % bytes.size();
            static const uint8_t kEdges[] = {0, 1, 2, 8, 0x2F, 0x30, 0x7F, 0x80, 0xFF};
            bytes[at] = rng() % 2 ? kEdges[rng() % sizeof kEdges] : uint8_t(rng());
        }
        if (rng() % 5 == 0)
            bytes.resize(rng() % (bytes.size() + 1));
        const std::string name = "fuzz" + std::to_string(round) + ".ffyv";
        const std::u16string path = mp3test::WriteBytes(name, bytes.data(), bytes.size());
        HSound h = SndPlay(path.c_str(), 0);
        // The file arrives from the file layer: frames without time until
        // its script runs or the sound ends (a file refused), then a while
        // of the script's own time.
        for (int i = 0; i < 100000 && SndIsPlaying(h) && SndTestScriptOf(h) == nullptr; ++i)
            SndTestFrame(0, Vec3 {0, 0, 0}, Vec3 {0, 1, 0});
        ran += SndTestScriptOf(h) != nullptr ? 1 : 0;
        for (int frame = 0; frame < 60 && SndIsPlaying(h); ++frame)
            SndTestFrame(25, Vec3 {0, 0, 0}, Vec3 {0, 1, 0});
        SndStop(h, 0);
        HandleClose(h);
        SndTestFrame(25, Vec3 {0, 0, 0}, Vec3 {0, 1, 0});
    }
    EXPECT_GT(ran, 30u);   // many damaged files still hold a script that runs
}

} // namespace
