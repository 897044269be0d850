// The front end's API on the kit's framework: the region texts, the anchor
// choice and the district defaults as tables; the interface sound's flags;
// the screen code; the regional skill image; and the web links, whose
// addresses other than http and https are dropped.
#include <gtest/gtest.h>

#include "Base/platform/OsUrl.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"
#include "Products/Kv/UiCtl/UiApi.h"

namespace {

using Args = std::vector<std::string>;

// Checks the front end's API against tables of inputs and expected answers, using the screen,
// listener and call helpers of the front-end fixture. Regions, anchors and district defaults are
// compared by returned value, sounds through the recorded SndPlay calls, and links through the
// broadcasts a listener hears. Missions and skills are looked up in the constant tables by
// property instead of fixed ids. The last test expects the process to exit on arguments that break
// the API's preconditions.
class UiApiTest : public UiFrontTest {};

TEST_F(UiApiTest, RegionTexts)
{
    // Regions 5 and 6 share one text, and the values on either side of the known ones, 7 and -1,
    // share another.
    const std::pair<int32_t, uint32_t> cases[] = {{-2, 2575}, {0, 2576}, {1, 2580}, {2, 2578},  {3, 2581},
                                                  {4, 2579},  {5, 2577}, {6, 2577}, {7, 99835}, {-1, 99835}};
    for (const auto& [region, text] : cases) EXPECT_EQ(UiGetRegionTextId(region), text) << region;
}

TEST_F(UiApiTest, AnchorPrefersEdgesOnTiesAndTheNearEdgeBetweenEdges)
{
    struct Case {
        float p[2], s[2];
        uint32_t flags;
    };
    const float container[2] = {100, 100};
    // In the fourth row the left gap is 20 and the box's centre, 30, is also 20 from the
    // container's centre at 50, so the edge wins. Vertically the bottom gap is 100 - 80 = 20 and
    // the centre, 70, is again 20 away, which gives the bottom.
    const Case cases[] = {
        {{0, 0}, {10, 10}, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},
        {{90, 90}, {10, 10}, UI_ANCHOR_RIGHT | UI_ANCHOR_BOTTOM},
        {{45, 45}, {10, 10}, 0},
        {{20, 60}, {20, 20}, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},   // centre ties an edge: the edge
        {{0, 0}, {100, 100}, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},      // every distance 0: the near edge
        {{40, 10}, {20, 20}, UI_ANCHOR_TOP},                      // x centred
        {{-30, 110}, {20, 20}, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM}, // outside the container
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p[0] << "," << c.p[1] << " size " << c.s[0] << "," << c.s[1]);
        EXPECT_EQ(UiChooseAnchor(c.p, c.s, container), c.flags);
    }
}

// The first mission whose map kind is (or, with other, is not) 19.
uint32_t MissionOfKind19(bool other)
{
    for (uint32_t m = 0; m < CONST_MISSION_COUNT; ++m) {
        // The comparison flips with other: for a mission of kind 19 it is true only when other is
        // false.
        if ((ConstGetMission(m)->mapType == 19) != other) return m;
    }
    return MSCLI_NO_MAP;
}

TEST_F(UiApiTest, DistrictDefaults)
{
    const uint32_t plain = MissionOfKind19(true);
    const uint32_t international = MissionOfKind19(false);
    // Both lookups must succeed before the table runs, because UiGetDistrictDefaults exits the
    // process when given MSCLI_NO_MAP.
    ASSERT_NE(plain, MSCLI_NO_MAP);
    ASSERT_NE(international, MSCLI_NO_MAP) << "the mission table has no map of kind 19";
    struct Case {
        const char* name;
        uint32_t mission;
        int32_t prefRegion;
        uint32_t prefLanguage;
        int32_t current, account;
        uint32_t district;
        int32_t region;
        uint32_t language;
    };
    // Each row shows one step of the fallback. In the third, region 2 accepts neither the stored
    // language 1 nor the district language 6, so the result is 0. In the fifth, stored region 9 is
    // replaced by the current territory 2 while language 5 is kept. The last two differ only in
    // account territory: 0 gives region -2 and language 0, whereas 5 lets the stored pair 2 and 3
    // through.
    const Case cases[] = {
        {"stored pair passes", plain, 2, 3, 0, 0, 0, 2, 3},
        {"language of no district: the district language", plain, 2, 1, 0, 0, 4, 2, 4},
        {"neither passes: the rule's answer", plain, 2, 1, 0, 0, 6, 2, 0},
        {"outside region 2 only language 0 passes", plain, 0, 3, 0, 0, 3, 0, 0},
        {"stored region 9: the current territory", plain, 9, 5, 2, 0, 0, 2, 5},
        {"current territory 8 too: the account territory", plain, 9, 0, 8, 1, 0, 1, 0},
        {"language above 10", plain, 2, 17, 0, 0, 9, 2, 9},
        {"map kind 19: international", international, 2, 3, 2, 0, 3, -2, 0},
        {"map kind 19 in account territory 5", international, 2, 3, 2, 5, 3, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preference 4 holds the region and preference 3 the language; the region is signed in the
        // table and stored as unsigned.
        UiFront().prefValues[4] = uint32_t(c.prefRegion);
        UiFront().prefValues[3] = c.prefLanguage;
        UiKitSession().currentTerritory = c.current;
        UiKitSetAccount(u"a", c.account, 1);
        UiKitMap().districtLanguage = c.district;
        // No row expects 99, so an output that the call leaves unwritten fails the comparison.
        int32_t region = 99;
        uint32_t language = 99;
        UiGetDistrictDefaults(c.mission, &region, &language);
        EXPECT_EQ(region, c.region);
        EXPECT_EQ(language, c.language);
    }
}

TEST_F(UiApiTest, SoundFlagsScreenCodeAndSkillImage)
{
    UiPlaySound(u"Click", 1);
    UiPlaySound(u"Hover", 0);
    // Calls record their numbers as text, hence the strings. The two flag values differ by 32,
    // which the second argument of 1 adds.
    EXPECT_EQ(CallsOf("SndPlay"), (std::vector<Args> {{"Click", "8290"}, {"Hover", "8258"}}));

    EXPECT_EQ(UiGetScreenMode(), UI_SCREEN_NONE);
    SetScreen(4);
    EXPECT_EQ(UiGetScreenMode(), 4);

    // CONST_SKILL_COUNT means not found yet, so the loop keeps the first match of each sort and
    // the assertions below can detect a missing one.
    uint32_t regional = CONST_SKILL_COUNT, plain = CONST_SKILL_COUNT;
    for (uint32_t s = 0; s < CONST_SKILL_COUNT; ++s) {
        const ConstSkillRecord* r = ConstGetSkill(s);
        // The alternative image must differ from the normal one, or the check could not tell which
        // of them was returned.
        if (r->iconAlt != 0 && r->iconAlt != r->icon && regional == CONST_SKILL_COUNT) regional = s;
        if (r->iconAlt == 0 && r->icon != 0 && plain == CONST_SKILL_COUNT) plain = s;
    }
    ASSERT_LT(regional, CONST_SKILL_COUNT) << "no skill with a regional image";
    ASSERT_LT(plain, CONST_SKILL_COUNT);
    for (int32_t territory : {0, 4, 5, 6}) {
        SCOPED_TRACE(territory);
        UiKitSetAccount(u"a", territory, 1);
        // Territories 5 and 6 select the alternative image, with 4 tested as the neighbour that
        // does not. The plain skill keeps its normal image in all four.
        const bool alt = territory == 5 || territory == 6;
        EXPECT_EQ(UiGetSkillImageId(regional), alt ? ConstGetSkill(regional)->iconAlt : ConstGetSkill(regional)->icon);
        EXPECT_EQ(UiGetSkillImageId(plain), ConstGetSkill(plain)->icon);
    }
}

TEST_F(UiApiTest, WebLinksBroadcastOnlyHttpAddresses)
{
    // Listening starts before the first link, so the empty result below shows that nothing was
    // broadcast rather than that nobody listened.
    Listen(UI_MSG_OPEN_URL);
    UiOpenUrlText("file:///etc/passwd");
    UiOpenUrlText("javascript:x");
    // The near misses matter here: "httpx" begins like an accepted scheme, and "http:" has the
    // scheme but no slashes.
    UiOpenUrlText("httpx://x.example");
    UiOpenUrlText("http:");
    EXPECT_TRUE(Heard(UI_MSG_OPEN_URL).empty());

    // The scheme is matched without regard to case, and the address is passed on with its original
    // capitals.
    UiOpenUrlText("HTTPS://x.example/a");
    UiOpenUrlText("http://wiki.example/b");
    // Wide addresses arrive as UTF-8: U+00E4 becomes the bytes c3 a4, and U+1F600, a surrogate
    // pair in UTF-16, becomes f0 9f 98 80.
    UiOpenUrlW(u"https://x.example/\u00e4\U0001F600");
    char built[256];
    // The expected text comes from the same builder for link 7, so the test does not depend on the
    // address itself.
    OsUrlBuild(7, sizeof built, built);
    UiOpenUrl(7);
    const std::vector<UiFrontHeard> heard = Heard(UI_MSG_OPEN_URL);
    // Stops the test on a wrong count, because the lines below index all four entries.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].text, "HTTPS://x.example/a");
    EXPECT_EQ(heard[1].text, "http://wiki.example/b");
    EXPECT_EQ(heard[2].text, "https://x.example/\xc3\xa4\xf0\x9f\x98\x80");
    EXPECT_EQ(heard[3].text, built);

    EXPECT_TRUE(UiIsWikiUrl("http://wiki.example/b"));
    // The word has to be in the host: as a path segment it does not make a wiki address.
    EXPECT_FALSE(UiIsWikiUrl("http://example/wiki"));
}

TEST_F(UiApiTest, CallerErrorsAreAssertions)
{
    // This style runs each death test in a freshly started copy of the test program, which is more
    // reliable when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int32_t region = 0;
    uint32_t language = 0;
    // The empty pattern accepts any error output, so only the exit code of 1 is checked. The
    // values 0 and 52 are both rejected as link numbers, while 7 is accepted in the test above.
    EXPECT_EXIT(UiOpenUrl(0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(UiOpenUrl(52), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(UiOpenUrlText(""), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(UiOpenUrlW(nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(UiGetDistrictDefaults(MSCLI_NO_MAP, &region, &language), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(UiGetDistrictDefaults(0, nullptr, &language), testing::ExitedWithCode(1), "");
}

} // namespace
