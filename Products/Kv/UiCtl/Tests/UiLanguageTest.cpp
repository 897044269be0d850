// The language choice on the kit's framework with recording neighbours: a
// choice reaches every module once and a repeated one none; the usability
// rules by screen, map and territory as one table; the temporary language of
// the held key and its restoration; the system default; the string-block
// files the text cache is given and the download of a missing one.
#include <gtest/gtest.h>

#include "Host/HostText.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"
#include "Products/Kv/UiCtl/UiLanguage.h"

namespace {

using Args = std::vector<std::string>;

class UiLanguageTest : public UiFrontTest {
protected:
    void SetUp() override
    {
        UiFrontTest::SetUp();
        Listen(FR_MSG_TEXT_SET);
    }
};

TEST_F(UiLanguageTest, NewTextLanguageReachesEveryModuleOnceAndARepeatNone)
{
    SetScreen(3);
    UiLanguageSet(3, UI_LANG_TEXT);
    UiLanguageSet(3, UI_LANG_TEXT);
    EXPECT_EQ(CallsOf("PrefSetValue"), (std::vector<Args> {{"10", "3"}}));
    EXPECT_EQ(CallsOf("TextSetLanguage"), (std::vector<Args> {{"3"}}));
    EXPECT_EQ(CallsOf("GcSetLanguage"), (std::vector<Args> {{"3"}}));
    EXPECT_EQ(CallsOf("OsUrlSetLanguage"), (std::vector<Args> {{"3"}}));
    EXPECT_EQ(CallsOf("MsCliSetLanguage"), (std::vector<Args> {{"3"}}));
    EXPECT_EQ(Heard(FR_MSG_TEXT_SET), (std::vector<UiFrontHeard> {{FR_MSG_TEXT_SET, {3, 0}, {}}}));
    EXPECT_EQ(UiLanguageGet(UI_LANG_TEXT), 3);
    EXPECT_TRUE(CallsOf("MsCliSetVoiceLanguage").empty());

    UiKitSessionCalls().clear();
    UiLanguageSet(2, UI_LANG_AUDIO);
    UiLanguageSet(2, UI_LANG_AUDIO);
    EXPECT_EQ(UiKitSessionCalls(),
              (std::vector<UiKitCall> {{"MsCliSetVoiceLanguage", {"2"}}, {"PrefSetValue", {"11", "2"}}}));
    EXPECT_EQ(Heard(FR_MSG_TEXT_SET).size(), 1u) << "an audio choice re-lays nothing out";
}

struct UsableCase {
    const char* name;
    int32_t screen;            // -1: no Game frame (code 10)
    int32_t install;           // install territory
    bool mapFlag3;
    int32_t account;           // account territory
    uint32_t language, kind;
    bool usable;
    uint32_t reason;
};

TEST_F(UiLanguageTest, UsabilityFollowsScreenMapAndTerritory)
{
    const UsableCase cases[] = {
        {"text 7 before the game", 1, 0, false, 0, 7, UI_LANG_TEXT, false, 2},
        {"text 7 in game", 3, 0, false, 0, 7, UI_LANG_TEXT, false, 2},
        {"text 7 on a flag-3 map", 3, 0, true, 0, 7, UI_LANG_TEXT, false, 2},
        {"text 7 in territory 5", 3, 5, false, 5, 7, UI_LANG_TEXT, false, 2},
        {"audio 6 is no spoken language", 3, 0, false, 0, 6, UI_LANG_AUDIO, false, 2},
        {"text 17 in game", 3, 0, false, 0, 17, UI_LANG_TEXT, true, 0},
        {"audio 7 in game, territory 0", 3, 0, false, 0, 7, UI_LANG_AUDIO, false, 1},
        {"audio 7 on a flag-3 map", 3, 0, true, 0, 7, UI_LANG_AUDIO, true, 0},
        {"audio 3 in game, account territory 5", 3, 0, false, 5, 3, UI_LANG_AUDIO, false, 4},
        {"audio 0 in game, account territory 5", 3, 0, false, 5, 0, UI_LANG_AUDIO, true, 0},
        {"audio 7 in game, account territory 6", 3, 0, false, 6, 7, UI_LANG_AUDIO, true, 0},
        {"text 3 in game, account territory 5", 3, 0, false, 5, 3, UI_LANG_TEXT, true, 0},
        {"audio 3 before the game, install territory 5", 1, 5, false, 0, 3, UI_LANG_AUDIO, false, 0},
        {"audio 4 without a Game frame, install territory 6", -1, 6, false, 0, 4, UI_LANG_AUDIO, false, 0},
        {"audio 0 before the game, install territory 5", 1, 5, false, 0, 0, UI_LANG_AUDIO, true, 0},
        {"text 3 before the game, install territory 5", 1, 5, false, 5, 3, UI_LANG_TEXT, true, 0},
        {"audio 7 before the game, install territory 0", 1, 0, false, 0, 7, UI_LANG_AUDIO, true, 0},
        {"audio 3 before the game ignores the account", 1, 0, false, 5, 3, UI_LANG_AUDIO, true, 0},
    };
    for (const UsableCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetScreen(c.screen);
        UiFront().installTerritory = c.install;
        UiFront().mapFlag3 = c.mapFlag3;
        UiKitSetAccount(u"a", c.account, 1);
        uint32_t reason = 99;
        EXPECT_EQ(UiLanguageIsUsable(c.language, c.kind, &reason), c.usable);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(UiLanguageTrySet(c.language, c.kind), c.usable ? 1u : 0u);
        EXPECT_EQ(UiLanguageGet(c.kind), c.usable ? int32_t(c.language) : -1);
        UiLanguageResetState();
    }
}

TEST_F(UiLanguageTest, HeldKeyShowsTheSystemLanguageAndRestoreReturns)
{
    SetScreen(3);
    HostSetUserLocale(0x0407, 49);   // German: language 3
    UiLanguageSet(0, UI_LANG_TEXT);
    UiKitSessionCalls().clear();

    EXPECT_EQ(UiLanguageOverrideWithSystem(), 1u);
    EXPECT_EQ(UiLanguageGetShown(UI_LANG_TEXT), 3);
    EXPECT_EQ(UiLanguageGet(UI_LANG_TEXT), 0);
    // Pressing again while German is shown shows language 0 (flags 2 and 1).
    EXPECT_EQ(UiLanguageOverrideWithSystem(), 1u);
    EXPECT_EQ(UiLanguageGetShown(UI_LANG_TEXT), 0);
    UiLanguageRestore();
    EXPECT_EQ(UiLanguageGetShown(UI_LANG_TEXT), 0);
    EXPECT_EQ(CallsOf("TextSetLanguage"), (std::vector<Args> {{"3"}, {"0"}, {"0"}}));
    EXPECT_EQ(Heard(FR_MSG_TEXT_SET),
              (std::vector<UiFrontHeard> {{FR_MSG_TEXT_SET, {0, 0}, {}},
                                          {FR_MSG_TEXT_SET, {3, 1}, {}},
                                          {FR_MSG_TEXT_SET, {0, 1}, {}},
                                          {FR_MSG_TEXT_SET, {0, 1}, {}}}));
    // The temporary language changed no choice and no preference.
    EXPECT_TRUE(CallsOf("PrefSetValue").empty());
    EXPECT_TRUE(CallsOf("GcSetLanguage").empty());

    // Nothing to show: the system language is the shown one and so is 0's wish.
    HostSetUserLocale(0x0409, 1);
    EXPECT_EQ(UiLanguageOverride(0, 0, UI_LANG_TEXT), 0u);
    // A language that is not usable is refused and changes nothing.
    EXPECT_EQ(UiLanguageOverride(7, 7, UI_LANG_TEXT), 0u);
    EXPECT_EQ(UiLanguageGetShown(UI_LANG_TEXT), 0);
    // Setting the language ends the temporary one.
    EXPECT_EQ(UiLanguageOverride(4, 0, UI_LANG_TEXT), 1u);
    UiLanguageSet(2, UI_LANG_TEXT);
    EXPECT_EQ(UiLanguageGetShown(UI_LANG_TEXT), 2);
}

TEST_F(UiLanguageTest, SystemDefaultAndResetToDefaults)
{
    SetScreen(3);
    struct Case {
        uint16_t langId;
        uint32_t country;
        uint32_t text, audio;
    };
    const Case cases[] = {
        {0x0412, 82, 1, 1},   // Korean: spoken
        {0x0404, 886, 6, 0},  // Traditional Chinese: a text language, not spoken
        {0x0804, 86, 0, 0},   // Simplified Chinese (7): no text language, so 0
        {0x040C, 33, 2, 2},   // French
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.langId);
        HostSetUserLocale(c.langId, c.country);
        UiLanguageResetState();
        EXPECT_EQ(UiLanguageGetSystemDefault(), c.text);
        UiLanguageResetToDefaults();
        EXPECT_EQ(UiLanguageGet(UI_LANG_TEXT), int32_t(c.text));
        EXPECT_EQ(UiLanguageGet(UI_LANG_AUDIO), int32_t(c.audio));
    }
}

TEST_F(UiLanguageTest, RegisterFilesGivesEveryLanguageItsBlocksAndAMissingOneIsDownloaded)
{
    UiLanguageRegisterFiles();
    std::vector<UiKitCall> expected = {{"TextCacheSetLoadCallback", {"1024"}}};
    for (uint32_t language : {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10})
        expected.push_back({"TextCacheSetLanguageFiles", {std::to_string(language), "99", "99"}});
    EXPECT_EQ(UiKitSessionCalls(), expected);

    ASSERT_NE(UiFront().loadCallback, nullptr);
    UiKitSessionCalls().clear();
    UiFront().loadCallback(123456);
    EXPECT_EQ(UiKitSessionCalls(), (std::vector<UiKitCall> {{"DnRequestFiles", {"1", "16"}}}));
    EXPECT_EQ(UiKitPendingDownloads(), (std::vector<uint32_t> {123456}));
}

} // namespace
