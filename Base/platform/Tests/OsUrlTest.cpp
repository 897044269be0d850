// Web links: the address of every kind in every language, the wiki search
// encoding (checked against python3's urllib), cuts, the settings, and the
// hand-over to the shell (recorded by the Host instead of run).
#include "Base/platform/OsShell.h"
#include "Base/platform/OsUrl.h"
#include "Host/HostShell.h"
#include "Host/HostText.h"

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// While recording is on, the Host notes shell calls instead of running them, so no test opens a
// browser. Language and settings also outlast a test, so they go back to English and the default
// sites.
class OsUrlTest : public ::testing::Test {
protected:
    void SetUp() override { HostShellRecord(true); }
    void TearDown() override {
        HostShellRecord(false);
        OsUrlSetLanguage(0);
        OsUrlSetSettings(nullptr);
    }
};

// Sets the language for good, not just for this call, and checks on the way that the returned
// length is that of the text without its terminator. The result is a copy, so the local buffer may
// go.
std::string Build(uint32_t link, uint32_t language, const char* text = "", uint32_t n = OS_URL_SIZE) {
    OsUrlSetLanguage(language);
    char out[OS_URL_SIZE];
    const uint32_t length = OsUrlBuild(link, text, n, out);
    EXPECT_EQ(length, std::string(out).size());
    return out;
}

// Both are string literals, which lets the compiler join them with the path that follows, and even
// with the python source further down.
#define GAME OS_URL_DEFAULT_GAME_SITE
#define WIKI OS_URL_DEFAULT_WIKI_SITE

TEST_F(OsUrlTest, AddressesOfLinksAndLanguages) {
    const std::string korean = OsUrlDefaultSettings().accountHelp[1];
    const std::string german = OsUrlDefaultSettings().accountHelp[3];
    const std::string japanese = OsUrlDefaultSettings().accountHelp[8];
    // English has no suffix on support pages, while the news pages always name a language, with
    // codes of their own such as "jpn". The news id is not the link number: link 23 has id 5, and
    // 51 has 23. Account help exists only for some languages, and English, Chinese and Polish ones
    // fall back to entry 1. Link 39 accepts a text without using it.
    struct Case {
        uint32_t link;
        uint32_t language;
        const char* text;
        std::string address;
    } cases[] = {
        {1, 2, "", GAME "/support/3d-init-failure-fr.html"},
        {1, 0, "", GAME "/support/3d-init-failure.html"},
        {17, 7, "", GAME "/support/support-chs.html"},
        {19, 6, "", GAME "/support/update-notes-cht.html"},
        {13, 1, "", GAME "/support/blocked-region-kr.html"},
        {20, 0, "", WIKI "/wiki/Main_Page"},
        {20, 4, "Fire_Storm", WIKI "/wiki/Fire_Storm"},
        {18, 9, "", korean},
        {18, 0, "", korean},
        {18, 7, "", korean},
        {18, 3, "", german},
        {18, 8, "", japanese},
        {23, 10, "", GAME "/herald/default.php?id=5&lang=ru"},
        {21, 0, "", GAME "/herald/default.php?id=2&lang=en"},
        {25, 8, "", GAME "/herald/default.php?id=3&lang=jpn"},
        {39, 5, "ignored", GAME "/herald/default.php?id=6&lang=es"},
        {51, 9, "", GAME "/herald/default.php?id=23&lang=pl"},
        {10, 3, "", OsUrlDefaultSettings().fixed[10]},
        {38, 1, "", OsUrlDefaultSettings().fixed[38]},
    };
    for (const Case& c : cases) EXPECT_EQ(Build(c.link, c.language, c.text), c.address) << c.link;
}

TEST_F(OsUrlTest, LanguageOutOfRangeIsEnglish) {
    // 10 is the last language accepted. 11 goes back to 0 and is not held at 10.
    OsUrlSetLanguage(10);
    EXPECT_EQ(OsUrlGetLanguage(), 10u);
    OsUrlSetLanguage(11);
    EXPECT_EQ(OsUrlGetLanguage(), 0u);
    char out[OS_URL_SIZE];
    OsUrlBuild(1, "", OS_URL_SIZE, out);
    EXPECT_STREQ(out, GAME "/support/3d-init-failure.html");
    OsUrlSetLanguage(0xFFFFFFFFu);
    EXPECT_EQ(OsUrlGetLanguage(), 0u);
}

TEST_F(OsUrlTest, EveryLinkHasAnAddressInEveryLanguage) {
    for (uint32_t language = 0; language < OS_URL_LANGUAGE_COUNT; ++language) {
        // Starts at 1 because link 0 is an argument error, as the death test below shows.
        for (uint32_t link = 1; link < OS_URL_LINK_COUNT; ++link) {
            const std::string address = Build(link, language);
            // Searching backwards from position 0 can only match at the start, so this tests the
            // prefix without scanning the whole address.
            EXPECT_EQ(address.rfind("https://", 0), 0u) << link << " " << language << " " << address;
            EXPECT_GT(address.size(), 12u);
        }
    }
}

TEST_F(OsUrlTest, ShortBuffersAreCutAndTerminated) {
    const std::string full = Build(1, 2);
    // The size includes the terminator, so n gives n - 1 characters: n equal to the full length
    // still loses the last one, and one more holds everything. The returned length is that of the
    // cut text, not of the full address as with snprintf.
    for (uint32_t n : {1u, 2u, 10u, uint32_t(full.size()), uint32_t(full.size() + 1)}) {
        char out[OS_URL_SIZE];
        // With the buffer full of 'Z', out[n] shows that nothing was written past the given size.
        std::memset(out, 'Z', sizeof out);
        const uint32_t length = OsUrlBuild(1, "", n, out);
        EXPECT_EQ(std::string(out), full.substr(0, n - 1));
        EXPECT_EQ(length, n - 1);
        EXPECT_EQ(out[n], 'Z');
    }
}

TEST_F(OsUrlTest, SettingsReplaceTheSites) {
    OsUrlSettings settings = OsUrlDefaultSettings();
    settings.gameSite = "http://game.test";
    settings.wikiSite = "http://wiki.test";
    settings.accountHelp[3] = nullptr;
    OsUrlSetSettings(&settings);
    EXPECT_EQ(Build(7, 3), "http://game.test/support/hardware-failure-de.html");
    EXPECT_EQ(Build(20, 0), "http://wiki.test/wiki/Main_Page");
    EXPECT_EQ(Build(18, 3), OsUrlDefaultSettings().accountHelp[1]);   // no German page: the Korean one
    // Goes back to the defaults while the local struct still exists, so the test does not depend
    // on whether the settings were copied.
    OsUrlSetSettings(nullptr);
    EXPECT_EQ(Build(7, 0), GAME "/support/hardware-failure.html");
}

std::string WikiSearch(const std::u16string& text) {
    char out[OS_URL_SIZE];
    OsUrlWikiSearch(text.c_str(), OS_URL_SIZE, out);
    return out;
}

// A space becomes "+", and of the marks tried here only the underscore stays as it is; "-", "."
// and "~" are turned into percent codes.
TEST_F(OsUrlTest, WikiSearchEncoding) {
    EXPECT_EQ(WikiSearch(u"Fire Storm"), WIKI "/wiki/?search=Fire+Storm");
    EXPECT_EQ(WikiSearch(u"a/b"), WIKI "/wiki/?search=a%2Fb");
    EXPECT_EQ(WikiSearch(u"x_y-z.~"), WIKI "/wiki/?search=x_y%2Dz%2E%7E");
}

// Texts of every kind against python3's urllib: quote_plus with nothing safe,
// then the three unreserved marks it keeps that the link encoding does not.
TEST_F(OsUrlTest, WikiSearchMatchesPython) {
    const std::u16string texts[] = {
        u"Fire Storm", u"100% & more?", u"caf\u00e9 cr\u00e8me", u"\u706b\u306e\u5d50",
        u"\uc548\ub155 \uc138\uc0c1", u"\U0001F525 fire", u"tab\tquote\"plus+", u"a~b-c.d",
    };
    std::string input;
    std::string actual;
    for (const std::u16string& text : texts) {
        char utf8[256];
        uint32_t at = 0;
        // Writes each UTF-16 unit as four hex digits, high byte first, so tabs, quotes and spaces
        // cannot upset the script's split. The fire sign U+1F525 goes over as the pair d83ddd25,
        // which python joins again.
        for (char16_t c : text) at += uint32_t(std::snprintf(utf8 + at, sizeof utf8 - at, "%04x", unsigned(c)));
        input += std::string(utf8, at) + "\n";
        actual += WikiSearch(text) + "\n";
    }
    const std::string expected = KvRunPython(
        "import sys, urllib.parse\n"
        "for line in sys.stdin.read().split():\n"
        "    units = bytes.fromhex(line)\n"
        "    text = units.decode('utf-16-be')\n"
        "    q = urllib.parse.quote_plus(text, safe='')\n"
        "    q = q.replace('-', '%2D').replace('.', '%2E').replace('~', '%7E')\n"
        "    print('" WIKI "/wiki/?search=' + q)\n",
        input);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(actual, expected);
}

// A percent code is written whole or not at all. For "a b/c" with n = 6, "a+b" takes three bytes
// and "%2F" with the terminator needs four more, so the text ends at "a+b" with room left over.
// With n = 7 the code fits, but the "c" does not.
TEST_F(OsUrlTest, EncodeStopsBeforeAPieceThatDoesNotFit) {
    struct Case {
        const char* text;
        uint32_t n;
        const char* out;
    } cases[] = {
        {"a b/c", 64, "a+b%2Fc"}, {"a b/c", 6, "a+b"}, {"a b/c", 7, "a+b%2F"}, {"a b/c", 1, ""},
        {"/", 3, ""}, {"/", 4, "%2F"}, {"", 5, ""}, {"\xff\x80", 16, "%FF%80"},
    };
    for (const Case& c : cases) {
        char out[64];
        const uint32_t length = OsUrlEncode(out, c.text, c.n);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(length, std::string(c.out).size());
    }
    // The size is the worst case of three bytes per character plus the terminator: 5 * 3 + 1 = 16,
    // although "a+b%2Fc" needs only 8.
    EXPECT_EQ(OsUrlEncodedSize("a b/c"), 16u);
    EXPECT_EQ(OsUrlEncodedSize(""), 1u);
}

TEST_F(OsUrlTest, OpeningHandsTheAddressToTheShell) {
    OsUrlSetLanguage(2);
    OsUrlOpen(7);
    OsShellOpenW(u"https://wiki.test/wiki/\u706b");
    OsShellOpen("/tmp/file name;$(x).txt");
    // The calls are recorded in the order they were made, so the indexes below follow the three
    // lines above.
    ASSERT_EQ(HostShellRecordedCount(), 3u);
    const char* verb;
    const char* file;
    bool wide;
    ASSERT_TRUE(HostShellRecordedCall(0, &verb, &file, &wide));
    EXPECT_STREQ(verb, "open");
    EXPECT_STREQ(file, GAME "/support/hardware-failure-fr.html");
    EXPECT_FALSE(wide);
    ASSERT_TRUE(HostShellRecordedCall(1, &verb, &file, &wide));
    // The record holds wide text as UTF-8; only the flag tells that the wide call was used.
    EXPECT_STREQ(file, "https://wiki.test/wiki/\xe7\x81\xab");
    EXPECT_TRUE(wide);
    ASSERT_TRUE(HostShellRecordedCall(2, nullptr, &file, &wide));
    // The name must arrive unchanged, with its space, semicolon and brackets neither quoted nor
    // encoded.
    EXPECT_STREQ(file, "/tmp/file name;$(x).txt");
    EXPECT_FALSE(wide);
}

// On Windows 9x the wide text goes to the narrow call as UTF-8 (not in the
// ANSI code page, which could not hold it).
TEST_F(OsUrlTest, NarrowModeOpensWideTextAsUtf8) {
    HostSetVersion(HOST_VERSION_WIN98);
    OsShellOpenW(u"C:\\\u706b\U0001F525.txt");
    // The version is put back before the checks, because the fixture does not restore it and a
    // failed ASSERT would leave the test early.
    HostSetVersion(HOST_VERSION_DEFAULT);
    const char* file;
    // Starts as true so that the false expected below has to come from the record.
    bool wide = true;
    ASSERT_TRUE(HostShellRecordedCall(0, nullptr, &file, &wide));
    EXPECT_STREQ(file, "C:\\\xe7\x81\xab\xf0\x9f\x94\xa5.txt");
    EXPECT_FALSE(wide);
}

// Each call runs in a child process, so the assertion ends only that child, and the empty pattern
// accepts any message. Links 0 and 52 lie just outside the range, whose last link, 51, is in the
// address table. A page text is refused for support, fixed and news links, and an empty search or
// shell target is an error as well.
TEST(OsUrlDeathTest, ArgumentErrorsAreAssertions) {
    char out[OS_URL_SIZE];
    EXPECT_EXIT(OsUrlBuild(0, "", OS_URL_SIZE, out), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsUrlBuild(52, "", OS_URL_SIZE, out), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsUrlBuild(1, "page", OS_URL_SIZE, out), ::testing::ExitedWithCode(1), "");    // support
    EXPECT_EXIT(OsUrlBuild(10, "page", OS_URL_SIZE, out), ::testing::ExitedWithCode(1), "");   // fixed
    EXPECT_EXIT(OsUrlBuild(21, "page", OS_URL_SIZE, out), ::testing::ExitedWithCode(1), "");   // news
    EXPECT_EXIT(OsUrlBuild(20, nullptr, OS_URL_SIZE, out), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsUrlBuild(20, "", 0, out), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsUrlWikiSearch(u"", OS_URL_SIZE, out), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsShellOpen(""), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsShellOpenW(u""), ::testing::ExitedWithCode(1), "");
}

}  // namespace
