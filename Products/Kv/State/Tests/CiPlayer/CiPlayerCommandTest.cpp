// The cut-scene's event commands as one table (each command alone in scene
// 0 at 0 s, run by one camera query), then the commands with state: the
// sound levels given back at the end, the group repeat, the spoken line
// that the sound callback shows again, the sounds and voices stopped when
// the player goes, and the end after the last event.
#include "Products/Kv/State/Tests/CiPlayer/CiPlayerKit.h"

#include "Base/rtl/File.h"
#include "Products/Kv/Text/TextApi.h"

#include <string>

namespace {

using CiCommandTest = CiPlayerTest;

// The sound name of file 300: (300 - 1) mod 65280 + 256 = 555, then
// (300 - 1) / 65280 + 256 = 256.
const std::string kSound = "555.256";

struct CommandCase {
    CiCliCommand command;
    std::vector<std::string> calls;   // the calls after the begin, in order
    const char* log = nullptr;
};

TEST_F(CiCommandTest, EachCommandReachesItsNeighbour)
{
    const CommandCase cases[] = {
        {CiCmd(1, 0, 0, 7, 7, 7), {}},
        {CiCmd(13, 0, 0, 2, 40, 300), {"SndFadeLevel(2,300,0.4)"}},
        {CiCmd(13, 0, 0, 4, 40, 300), {}, "2:CiCli: sound level command for channel 4 at 40 percent; ignored"},
        {CiCmd(13, 0, 0, 3, 101, 300), {}, "2:CiCli: sound level command for channel 3 at 101 percent; ignored"},
        // Sounds: 2-D with the flags of their kind; below 100 percent sets the volume.
        {CiCmd(14, 0, 0, 300, 40), {"SndPlay(" + kSound + ",0x2001)", "SndSetVolume(0.4)"}},
        {CiCmd(16, 0, 0, 300, 100), {"SndPlay(" + kSound + ",0x2003)"}},
        {CiCmd(18, 0, 0, 300, 150), {"SndPlay(" + kSound + ",0x2004)"}},
        // 3-D at a character's avatar, 2-D when it has none, nothing when unbound.
        {CiCmd(15, 0, 0, 7, 300, 50), {"SndPlay3d(" + kSound + ",0x2001,10,20,30,0)", "SndSetVolume(0.5)"}},
        {CiCmd(15, 0, 0, 8, 300, 50), {"SndPlay(" + kSound + ",0x2001)", "SndSetVolume(0.5)"}},
        {CiCmd(15, 0, 0, 9, 300, 50), {}},
        // 3-D at a position token (its flags have bit 0x1: no 0x10000); 2-D when missing.
        {CiCmd(17, 0, 0, 4, 300, 100), {"SndPlay3d(" + kSound + ",0x2001,1,2,-75,0)"}},
        {CiCmd(17, 0, 0, 5, 300, 100), {"SndPlay(" + kSound + ",0x2001)"}, "2:Position token 5 unavailable for resolution"},
        // A voice: 3-D at the avatar, attached to the character.
        {CiCmd(19, 0, 0, 7, 300, 20), {"SndPlay3d(" + kSound + ",0x2004,10,20,30,0)", "SndSetVolume(0.2)", "AvAttachCharVoice(1001)"}},
        {CiCmd(19, 0, 0, 8, 300, 100), {"SndPlay(" + kSound + ",0x2004)", "AvAttachCharVoice(1002)"}},
        {CiCmd(20, 0, 0, 3, 4, 500), {"MapEnvFade(3,4,0.5)"}},
        {CiCmd(37, 0, 0, 7, 30, 700), {"AvSetCharFade(1001,700,0.3)"}},
        {CiCmd(37, 0, 0, 9, 30, 700), {}},
        {CiCmd(44, 0, 0, 7, 1), {"AvRefreshCharHeld(1001,1)"}},
        {CiCmd(50, 0, 0, 7, 77), {"AvPlayCharCineAnim(1001,77,0,0)"}},
        {CiCmd(51, 0, 0, 7, 77), {"AvPlayCharCineAnim(1001,77,1,0)"}},
        {CiCmd(52, 0, 0, 7, 77, 0), {"AvPlayCharCineAnim(1001,77,0,0)"},
         "2:CharacterAnimateOffset will choose a random animation if offset is 0!"},
        {CiCmd(53, 0, 0, 7, 77, 0), {"AvPlayCharCineAnim(1001,77,1,0)"},
         "2:CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!"},
        {CiCmd(52, 0, 0, 7, 77, 5), {"AvPlayCharCineAnim(1001,77,0,5)"}},
        {CiCmd(53, 0, 0, 7, 77, 5), {"AvPlayCharCineAnim(1001,77,1,5)"}},
        {CiCmd(50, 0, 0, 9, 77), {}},
        {CiCmd(54, 0, 0, 7), {"AvEndCharCineAnim(1001)"}},
        {CiCmd(55, 0, 0, 7, 77), {"AvPlayCharLayer(1001,77,0)"}},
        {CiCmd(58, 0, 0, 7, 77), {"AvPlayCharLayer(1001,77,1)"}},
        {CiCmd(56, 0, 0, 7, 77), {"AvStopCharLayer(1001,77)"}},
        {CiCmd(57, 0, 0, 7, 77, 25), {"AvSetCharLayerWeight(1001,77,0.25)"}},
        {CiCmd(57, 0, 0, 9, 77, 25), {}},
        {CiCmd(82, 0, 0, 2000), {"PostProcFadeIn(2)"}},
        {CiCmd(83, 0, 0, 50), {"PostProcSetBloom(0.5)"}},
        {CiCmd(84, 0, 0, 10, 20), {"PostProcSetMotionBlur(0.1,0.2)"}},
        {CiCmd(85, 0, 0, 750), {"PostProcFadeOut(0.75)"}},
        // Row 1 is 00 18 03 8c: bytes third, second, first -> 03 18 00.
        {CiCmd(86, 0, 0, 40, 60, 1), {"PostProcSetTint(0x001803,0.4,0.6)"}},
        // Row 3 is 28 8c ff 23: ff 8c 28.
        {CiCmd(86, 0, 0, 40, 60, 3), {"PostProcSetTint(0x288cff,0.4,0.6)"}},
        {CiCmd(86, 0, 0, 40, 60, 10), {"PostProcSetTint(0x000000,0.4,0.6)"}},
        {CiCmd(89, 0, 0, 1), {"MapSetTerrainUpdateSwitch(1)"}},
        {CiCmd(89, 0, 0, 0), {"MapSetTerrainUpdateSwitch(0)"}},
    };
    for (const CommandCase& c : cases) {
        CiKit().avatars = {{1001, CiKitAvatar{{10, 20, 30}, 50}}};
        Load({c.command});
        Player()->script.tokens[4] = CiCliToken{4, 1, 2, -75, false};
        CiCliBindCharacter(7, 1001, u"Ann");
        CiCliBindCharacter(8, 1002, u"Bo");
        CiCliPlayScene(0);
        CiKit().calls.clear();
        CiKit().logs.clear();
        Frame(0);
        EXPECT_EQ(CiKit().calls, c.calls) << "kind " << c.command.kind << " p1 " << c.command.p[0];
        if (c.log != nullptr)
            EXPECT_TRUE(CiKitLogged(c.log)) << c.log;
        else
            EXPECT_TRUE(CiKit().logs.empty()) << "kind " << c.command.kind << ": " << CiKit().logs.front();
        CiCliStop();
    }
}

TEST_F(CiCommandTest, InterfaceCommandsBroadcastTheirRecords)
{
    const std::u16string title = CiKitText(1201);
    const std::u16string subtitle = CiKitText(1202);
    const std::u16string pool = title + subtitle;
    const uint32_t sub = uint32_t(title.size());
    struct {
        CiCliCommand command;
        uint32_t id;
        std::vector<float> values;
        std::vector<uint32_t> words;
        std::vector<std::u16string> texts;
    } cases[] = {
        {CiCmd(10, 0, 0, 1500), CICLI_UI_FADE_OUT, {1.5f}, {}, {}},
        // Black: row 0 (00 00 00 ff) as third, second, first, fourth.
        {CiCmd(11, 0, 0, 250), CICLI_UI_FADE_TO, {0.25f}, {0, 0, 0, 0xff, 7}, {}},
        // Row 3: 28 8c ff 23 -> ff 8c 28 23, mode 4.
        {CiCmd(12, 0, 0, 1000, 3), CICLI_UI_FADE_TO, {1.0f}, {0xff, 0x8c, 0x28, 0x23, 4}, {}},
        // Row 6: f0 00 50 5a -> 50 00 f0 5a, mode 4.
        {CiCmd(12, 0, 0, 1000, 6), CICLI_UI_FADE_TO, {1.0f}, {0x50, 0x00, 0xf0, 0x5a, 4}, {}},
        // Row 7: 5e 26 12 ff -> 12 26 5e ff, mode 7.
        {CiCmd(12, 0, 0, 1000, 7), CICLI_UI_FADE_TO, {1.0f}, {0x12, 0x26, 0x5e, 0xff, 7}, {}},
        // Rows 10 and up: black as kind 11.
        {CiCmd(12, 0, 0, 1000, 10), CICLI_UI_FADE_TO, {1.0f}, {0, 0, 0, 0xff, 7}, {}},
        {CiCmd(21, 0, 0, 10, 500), CICLI_UI_SHAKE, {3.2f, 0.5f}, {}, {}},
        {CiCmd(22, 0, 0, 5, 50, 2000), CICLI_UI_SHAKE_NOISE, {5.0f, 0.5f, 2.0f}, {}, {}},
        // A caption: text p1 for p2 x 200 ms.
        {CiCmd(34, 0, 0, sub, 15), CICLI_UI_CAPTION, {}, {3000}, {subtitle.substr(0, subtitle.size() - 1)}},
        {CiCmd(76, 0, 0, 0, sub, 4000), CICLI_UI_TITLE, {}, {4000},
         {title.substr(0, title.size() - 1), subtitle.substr(0, subtitle.size() - 1)}},
    };
    for (const auto& c : cases) {
        Load({c.command}, pool);
        CiCliPlayScene(0);
        CiKit().ui.clear();
        Frame(0);
        const std::vector<CiKitUi> got = CiKitUiOf(c.id);
        ASSERT_EQ(got.size(), 1u) << "kind " << c.command.kind;
        ASSERT_EQ(got[0].values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_FLOAT_EQ(got[0].values[i], c.values[i]) << "kind " << c.command.kind << " value " << i;
        EXPECT_EQ(got[0].words, c.words) << "kind " << c.command.kind;
        EXPECT_EQ(got[0].texts, c.texts) << "kind " << c.command.kind;
        CiCliStop();
    }
}

TEST_F(CiCommandTest, TextsOutsideThePoolOrNotEncodedAreLoggedAndSkipped)
{
    const std::u16string pool = CiKitText(1201) + u"\u0001\u0002" + std::u16string(1, u'\0');
    for (uint32_t offset : {uint32_t(pool.size()), uint32_t(pool.size() - 3)}) {
        Load({CiCmd(34, 0, 0, offset, 5)}, pool);
        CiCliPlayScene(0);
        CiKit().ui.clear();
        CiKit().logs.clear();
        Frame(0);
        EXPECT_TRUE(CiKitUiOf(CICLI_UI_CAPTION).empty());
        EXPECT_TRUE(CiKitLogged("2:CiCli: command 34 names text")) << offset;
        CiCliStop();
    }
}

TEST_F(CiCommandTest, HeightOffsetFollowsTheCharacterOrIsCleared)
{
    CiKit().avatars = {{1001, CiKitAvatar{{10, 20, 30}, 50}}};
    Load({CiCmd(27, 0, 0, 7), CiCmd(27, 0, 1, 8), CiCmd(28, 0, 2)});
    CiCliBindCharacter(7, 1001, u"Ann");
    CiCliBindCharacter(8, 1002, u"Bo");
    CiCliPlayScene(0);
    Frame(0);
    EXPECT_FLOAT_EQ(Player()->heightOffset, -30.0f);   // 50 - 80
    // The eye is lowered in z by the offset: the game view's eye z -50 becomes -20.
    EXPECT_NEAR(eye_.z, -20, 1e-3);
    Frame(1);
    EXPECT_TRUE(CiKitLogged("2:Character token 8 invalid agent"));
    EXPECT_FLOAT_EQ(Player()->heightOffset, -30.0f);
    Frame(1);
    EXPECT_FLOAT_EQ(Player()->heightOffset, 0.0f);
}

TEST_F(CiCommandTest, SoundLevelsChangedByTheScriptAreGivenBackAtTheEnd)
{
    for (bool changed : {false, true}) {
        Load({CiCmd(changed ? 13u : 1u, 0, 0, 1, 30, 100)});
        CiCliPlayScene(0);
        Frame(0);
        EXPECT_EQ((Player()->flags & CICLI_F_LEVELS_CHANGED) != 0, changed);
        CiKit().calls.clear();
        CiCliRequestEnd();
        EXPECT_EQ(Frame(0) & CICLI_CAMERA_ENDED, CICLI_CAMERA_ENDED);
        // The kit's saved levels are 0.5 + 0.1 x channel.
        const std::vector<std::string> restore = {
            "SndSetLevel(0,0.5)", "SndFadeLevel(0,0,1)", "SndSetLevel(1,0.6)", "SndFadeLevel(1,0,1)",
            "SndSetLevel(2,0.7)", "SndFadeLevel(2,0,1)", "SndSetLevel(3,0.8)", "SndFadeLevel(3,0,1)",
            "SndSetLevel(4,0.9)", "SndFadeLevel(4,0,1)", "MapThawViews"};
        std::vector<std::string> head(CiKit().calls.begin(),
                                      CiKit().calls.begin() + std::min<size_t>(CiKit().calls.size(), changed ? 11 : 1));
        EXPECT_EQ(head, changed ? restore : std::vector<std::string>{"MapThawViews"});
    }
}

TEST_F(CiCommandTest, ARepeatQueuesItsGroupAgainUntilItsCountRunsOut)
{
    // Group 5: a fade-out at 0 s and the repeat (3) at 1 s; group 6's fade
    // at 0.5 s is not repeated. Fade-outs of group 5 at 0, 1, 2 and 3 s.
    Load({CiCmd(10, 0, 0, 1000, 0, 0, 0, 5), CiCmd(10, 0, 0.5f, 2000, 0, 0, 0, 6), CiCmd(90, 0, 1, 3, 0, 0, 0, 5)});
    CiCliPlayScene(0);
    std::vector<std::pair<float, float>> seen;   // (clock, seconds of the fade)
    for (int frame = 0; frame <= 12; ++frame) {
        CiKit().ui.clear();
        Frame(frame == 0 ? 0.0f : 0.5f);
        for (const CiKitUi& m : CiKitUiOf(CICLI_UI_FADE_OUT))
            seen.emplace_back(Player()->clock, m.values[0]);
    }
    const std::vector<std::pair<float, float>> expected = {{0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {3.0f, 1.0f}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(CiCliPlayerEventsPending(Player()));
}

TEST_F(CiCommandTest, ASpokenLineIsCaptionedAndTheSoundCallbackShowsItAgain)
{
    const std::u16string line = CiKitText(1300);
    Load({CiCmd(40, 0, 0, 7, 0), CiCmd(41, 0, 1, 7, 0), CiCmd(41, 0, 2, 9, 0)}, line);
    CiCliBindCharacter(7, 1001, u"Ann");
    ASSERT_NE(CiKit().soundCallback, nullptr);
    CiCliPlayScene(0);
    // Spoken line: string 754 with 10 = the speaker (string 8 with the name
    // as literal 7) and 11 = the line.
    const EncodedText speaker = TextEncodeIdArgs(8, 7, u"Ann", 0);
    const EncodedText words = TextEncodeIdArgs(754, 10, speaker, 11, reinterpret_cast<const uint16_t*>(line.c_str()), 0);
    const std::u16string expected(reinterpret_cast<const char16_t*>(words), TextLength(words));

    CiKit().ui.clear();
    Frame(0);
    std::vector<CiKitUi> got = CiKitUiOf(CICLI_UI_CAPTION);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].texts[0], expected);
    EXPECT_EQ(got[0].words, std::vector<uint32_t>{10000});
    // Kind 40 sets no current caption: the callback shows nothing.
    CiKit().ui.clear();
    CiKit().soundCallback(0);
    EXPECT_TRUE(CiKit().ui.empty());

    Frame(1);
    CiKit().ui.clear();
    CiKit().soundCallback(0);
    got = CiKitUiOf(CICLI_UI_CAPTION);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].texts[0], expected);
    EXPECT_EQ(got[0].words, std::vector<uint32_t>{10000});
    // An unbound speaker changes nothing.
    CiKit().ui.clear();
    Frame(1);
    EXPECT_TRUE(CiKitUiOf(CICLI_UI_CAPTION).empty());
}

TEST_F(CiCommandTest, ThePlayersSoundsAndVoicesStopWhenItGoes)
{
    CiKit().avatars = {{1001, CiKitAvatar{{10, 20, 30}, 50}}};
    Load({CiCmd(14, 0, 0, 300, 100), CiCmd(19, 0, 0, 7, 300, 100), CiCmd(19, 0, 1, 7, 301, 100)});
    CiCliBindCharacter(7, 1001, u"Ann");
    CiCliPlayScene(0);
    Frame(2);
    EXPECT_EQ(CiKit().soundsPlayed, 3u);
    CiKit().calls.clear();
    CiCliStop();
    // One voice agent (stopped once), three sounds faded over 500 ms.
    EXPECT_EQ(CiKitCallsOf("AvStopCharVoice"), std::vector<std::string>{"AvStopCharVoice(1001)"});
    EXPECT_EQ(CiKitCallsOf("SndStop"), std::vector<std::string>(3, "SndStop(500)"));

    // A sound that does not start is neither kept nor a voice.
    CiKit().soundFails = true;
    Load({CiCmd(19, 0, 0, 7, 300, 100)});
    CiCliBindCharacter(7, 1001, u"Ann");
    CiCliPlayScene(0);
    CiKit().calls.clear();
    Frame(0);
    EXPECT_TRUE(CiKitCallsOf("AvAttachCharVoice").empty());
    CiCliStop();
    EXPECT_TRUE(CiKitCallsOf("SndStop").empty());
    EXPECT_TRUE(CiKitCallsOf("AvStopCharVoice").empty());
}

TEST_F(CiCommandTest, TheEndComesAfterTheLastEvent)
{
    Load({CiCmd(10, 0, 0, 100), CiCmd(10, 0, 2, 100)});
    CiCliPlayScene(0);
    CiCliRequestEnd();
    EXPECT_EQ(Frame(1), 0u);
    EXPECT_EQ(CiCliIsRunning(), 1u);
    CiKit().ui.clear();
    EXPECT_EQ(Frame(1.5f), CICLI_CAMERA_ENDED);
    // The last fade ran, then the end was told to the interface, once.
    ASSERT_EQ(CiKit().ui.size(), 2u);
    EXPECT_EQ(CiKit().ui[0].id, CICLI_UI_FADE_OUT);
    EXPECT_EQ(CiKit().ui[1].id, CICLI_UI_END);
    EXPECT_EQ(CiCliIsRunning(), 0u);
    EXPECT_EQ(Frame(1), 0u);
}

TEST_F(CiCommandTest, AnAbortDropsEveryPendingItem)
{
    Load({CiCam(0, 0, 50, 90, 0, 0), CiCam(0, 5, 60, 90, 0, 1), CiCmd(10, 0, 3, 100)});
    CiCliPlayScene(0);
    Frame(1);
    EXPECT_NEAR(eye_.y, 50 + 10 * 0.2, 1e-3);
    CiCliAbort();
    EXPECT_TRUE(Player()->cameraLine.items.empty());
    EXPECT_EQ(Player()->cameraLine.current, -1);
    EXPECT_FALSE(CiCliPlayerEventsPending(Player()));
    CiKit().ui.clear();
    EXPECT_EQ(Frame(0), CICLI_CAMERA_ENDED);
    // The reset camera: the game view's eye.
    EXPECT_NEAR(eye_.x, 100, 1e-3);
    EXPECT_NEAR(eye_.z, -50, 1e-3);
    EXPECT_TRUE(CiKitUiOf(CICLI_UI_FADE_OUT).empty());
}

} // namespace
