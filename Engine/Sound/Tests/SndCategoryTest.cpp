// Sound categories: key packing, the category file (a profile written as
// UTF-16 text), limits with the voice-load factor, solo and mute, and the
// budget of looping 3-D sounds on the recording device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Engine/Sound/Tests/SndFrame.h"
#include "Engine/Sound/Tests/SndLogSink.h"
#include "Engine/Sound/Tests/SndProfileFile.h"
#include "Engine/Sound/Tests/SndRecorder.h"
#include "Host/HostClock.h"

namespace {

using sndlog::Logged;
using sndlog::Sink;

// The packing written out by hand from the digit table, as an independent
// model of the code's table.
uint32_t ModelKey(const std::string& name)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    const int digits[26] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
    uint32_t key = 0x30000000, power = 1;
    for (size_t i = 0; i < name.size() && i < 8; ++i) {
        const size_t at = letters.find(name[i]);
        if (at == std::string::npos) continue;
        key += uint32_t(digits[at]) * power;
        power *= 23;
    }
    return key;
}

class SndCategoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sndlog::Clear();
        LogAddSink(Sink);
        HostClockUseManual(5000000);
        SndTestReset();
    }
    void TearDown() override
    {
        SndTestReset();
        SndTestUseMuteDevice(nullptr);
        HostClockUseSystem();
        LogRemoveSink(Sink);
    }
};

TEST_F(SndCategoryTest, KeysPackLowerCaseLetters)
{
    struct Case {
        const char16_t* name;
        uint32_t key;
    };
    const Case cases[] = {
        {u"default", 0xD2FA8D3F},
        {u"music", 0x300A2B5B},
        {u"MuSiC", ModelKey("ui")},        // upper case is skipped
        {u"a1b-c", ModelKey("abc")},
        {u"j", ModelKey("k")},             // letters sharing a digit
        {u"qxz", ModelKey("vzx")},
        {u"", 0x30000000},
    };
    for (const Case& c : cases) EXPECT_EQ(SndCategoryKey(c.name), c.key) << std::string(c.name, c.name + 1);
    EXPECT_EQ(SndDefaultCategoryKey(), SndCategoryKey(u"default"));
    EXPECT_EQ(SndMusicCategoryKey(), SndCategoryKey(u"music"));
    EXPECT_EQ(SndCategoryKey(u"MuSiC"), SndCategoryKey(u"ui"));
}

TEST_F(SndCategoryTest, FileSetsFieldsAndLimitsFollowTheVoiceLoad)
{
    const std::u16string path = SndTestWriteProfile("categories.ini",
        "[default]\r\nMinSounds = 2\r\nMaxSounds = 10\r\nVolume = -300\r\nSoundType = 2\r\n"
        "[effects]\r\nVolume = -600\r\nEffects = -200\r\n3DMode = 2\r\nSoundType = 4\r\n"
        "[toolongx]\r\nVolume = -1\r\n"
        "[Ambi]\r\nMute = 1\r\n");
    SndLoadCategories(path.c_str());
    EXPECT_TRUE(Logged("Sound: Category name 'toolongx' is longer than seven characters"));
    EXPECT_EQ(SndCategoryCount(), 3u);

    SndCategory* d = SndCategoryFind(SndDefaultCategoryKey());
    EXPECT_EQ(d->volume, -300);
    EXPECT_EQ(d->effects, -10000);   // the key's default
    EXPECT_EQ(d->minimum, 2);
    EXPECT_EQ(d->maximum, 10);
    EXPECT_EQ(d->limit, 10);         // factor 1
    EXPECT_EQ(d->soundType, 2u);
    EXPECT_STREQ(d->name, "default");

    SndCategory* e = SndCategoryFind(SndCategoryKey(u"effects"));
    EXPECT_NE(e, d);
    EXPECT_EQ(e->volume, -600);
    EXPECT_EQ(e->effects, -200);
    EXPECT_EQ(e->mode3d, 2u);
    EXPECT_EQ(e->soundType, 4u);
    EXPECT_EQ(e->minimum, 4);        // defaults
    EXPECT_EQ(e->maximum, 8);

    // An unknown key resolves to the default; an over-long section was skipped.
    EXPECT_EQ(SndCategoryFind(SndCategoryKey(u"toolongx")), d);
    EXPECT_EQ(SndCategoryVolume(0x12345678), -300);
    // Upper case letters do not count: "Ambi" is the category "mbi", muted.
    EXPECT_EQ(SndCategoryFind(SndCategoryKey(u"mbi"))->limit, 0);

    // The limit breathes with the voice-load factor, moving only by more than 1.
    struct Step {
        float factor;
        int32_t limit;
    };
    const Step steps[] = {{0.5f, 6}, {0.55f, 6}, {0.625f, 6}, {0.7f, 8}, {0.0f, 2}, {0.1f, 2}, {1.0f, 10}};
    for (const Step& s : steps) {
        SndTestSetVoiceLoad(s.factor);
        SndCategoriesUpdate();
        EXPECT_EQ(d->limit, s.limit) << s.factor;
        EXPECT_EQ(SndCategoryFind(SndCategoryKey(u"mbi"))->limit, 0);
    }
    EXPECT_FALSE(Logged("no default category"));
}

// Values from the file at the ends of the integer range are bounded on
// load (sound counts 0..256, levels +-10000 mB), each with a log line, so
// the budget's arithmetic cannot overflow at any voice load.
TEST_F(SndCategoryTest, OutOfRangeFileValuesAreBoundedOnLoad)
{
    const std::u16string path = SndTestWriteProfile("categories.ini",
        "[default]\r\nMinSounds = -2147483648\r\nMaxSounds = 2147483647\r\nVolume = -2147483648\r\n"
        "Effects = 2147483647\r\n"
        "[ui]\r\nMinSounds = 2147483647\r\nMaxSounds = -2147483648\r\n");
    SndLoadCategories(path.c_str());
    SndCategory* d = SndCategoryFind(SndDefaultCategoryKey());
    EXPECT_EQ(d->minimum, 0);
    EXPECT_EQ(d->maximum, 256);
    EXPECT_EQ(d->volume, -10000);
    EXPECT_EQ(d->effects, 10000);
    EXPECT_TRUE(Logged("Sound: Category 'default' MaxSounds 2147483647 is out of range"));
    EXPECT_TRUE(Logged("Sound: Category 'default' Volume -2147483648 is out of range"));
    SndCategory* u = SndCategoryFind(SndCategoryKey(u"ui"));
    EXPECT_EQ(u->minimum, 256);
    EXPECT_EQ(u->maximum, 0);
    struct Step {
        float factor;
        int32_t def, ui;
    };
    for (const Step& s : {Step {0.0f, 0, 256}, Step {0.5f, 128, 128}, Step {1.0f, 256, 0}}) {
        SndTestSetVoiceLoad(s.factor);
        SndCategoriesUpdate();
        EXPECT_EQ(d->limit, s.def) << s.factor;
        EXPECT_EQ(u->limit, s.ui) << s.factor;
    }
}

TEST_F(SndCategoryTest, SoloSilencesEveryOtherCategory)
{
    const std::u16string path = SndTestWriteProfile("solo.ini",
        "[default]\r\nMaxSounds = 8\r\n[effects]\r\nSolo = 1\r\nMaxSounds = 5\r\nMinSounds = 5\r\n[music]\r\n");
    SndLoadCategories(path.c_str());
    SndCategoriesUpdate();
    EXPECT_EQ(SndCategoryFind(SndCategoryKey(u"effects"))->limit, 5);
    EXPECT_EQ(SndCategoryFind(SndDefaultCategoryKey())->limit, 0);
    EXPECT_EQ(SndCategoryFind(SndMusicCategoryKey())->limit, 0);
}

TEST_F(SndCategoryTest, MissingFilesAndAMissingDefault)
{
    // A missing path, then a missing archive id: logged, and categories made
    // on demand take 4/8/12.
    SndLoadCategories(u"/nonexistent/categories.ini");
    EXPECT_TRUE(Logged("Sound: Failed to load category init file /nonexistent/categories.ini"));
    SndCategory* d = SndCategoryFind(SndDefaultCategoryKey());
    EXPECT_EQ(d->minimum, 4);
    EXPECT_EQ(d->limit, 8);
    EXPECT_EQ(d->maximum, 12);
    SndTestReset();

    // A file without the default category: the default made on demand has
    // limit 0, and one line says so.
    const std::u16string path = SndTestWriteProfile("nodefault.ini", "[effects]\r\nVolume = -100\r\n");
    SndLoadCategories(path.c_str());
    EXPECT_TRUE(Logged("has no default category"));
    d = SndCategoryFind(SndDefaultCategoryKey());
    EXPECT_EQ(d->limit, 0);
    EXPECT_EQ(d->maximum, 0);
    SndCategoriesUpdate();
    EXPECT_EQ(d->limit, 0);

    // No name: no file, on-demand defaults.
    SndTestReset();
    SndLoadCategories(nullptr);
    EXPECT_EQ(SndCategoryFind(SndDefaultCategoryKey())->limit, 8);
}

TEST_F(SndCategoryTest, LimitTwoGivesVoicesToTheTwoNearestLoops)
{
    const std::u16string path = SndTestWriteProfile("two.ini", "[default]\r\nMinSounds = 2\r\nMaxSounds = 2\r\n");
    SndLoadCategories(path.c_str());
    RecordingDevice device;
    SndTestUseMuteDevice(&device);
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndStartup(0);
    ASSERT_FALSE(SndIsOff());
    const Vec3 facing{0, 1, 0};
    Vec3 listener{0, 0, 0};
    SndTestFrame(0, listener, facing);
    mp3test::Encode({"catloop", 22050, 1, "synth 0.3 sine 440", "-b 64"});
    const std::string file = mp3test::Path("catloop.mp3");
    const std::u16string name(file.begin(), file.end());

    const float xs[] = {4000, 1000, 3000, 0, 2000};
    std::vector<HSound> loops;
    for (float x : xs) {
        const Vec3 at{x, 0, 0};
        loops.push_back(SndPlay3d(name.c_str(), 0x12, &at, 0));
    }
    for (int i = 0; i < 100000 && SndCachePendingCount() > 0; ++i) SndTestFrame(1, listener, facing);
    SndTestFrame(200, listener, facing);
    EXPECT_EQ(SndGetStat(0), 2u);
    for (size_t i = 0; i < loops.size(); ++i) EXPECT_EQ(SndTestHasVoice(loops[i]), xs[i] < 1500) << xs[i];
    listener = Vec3{4000, 0, 0};
    SndTestFrame(200, listener, facing);
    EXPECT_EQ(SndGetStat(0), 2u);
    for (size_t i = 0; i < loops.size(); ++i) EXPECT_EQ(SndTestHasVoice(loops[i]), xs[i] > 2500) << xs[i];
    for (HSound h : loops) HandleClose(h);
    EXPECT_EQ(SndObjectCount(), 0u);
    SndTestReset();   // before the recording device goes
}

} // namespace
