// Language numbers from the system's code page and the user's locale.
#include "Base/platform/OsLocale.h"

#include "Host/HostText.h"

#include <gtest/gtest.h>

namespace {

// Sets the host's code page and user locale, then checks the language and country numbers that
// OsLocale derives from them. Those host settings outlive a test, so TearDown puts both back, and
// the opening expectation of each test counts on finding the defaults.
class OsLocaleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        HostSetAcp(HOST_CP_1252);
        HostSetUserLocale(HOST_LANG_DEFAULT, 1);
    }
};

TEST_F(OsLocaleTest, CodePageGroups)
{
    EXPECT_EQ(OsGetAnsiLanguage(), 1u);   // the default 1252
    const struct {
        uint32_t codePage, group;
    } cases[] = {{1252, 1}, {949, 2}, {950, 3}, {936, 4}, {932, 5}, {1250, 6}, {1251, 7}, {65001, 0}};
    for (const auto& c : cases) {
        // The group says something about this row just when the host took the code page, so a
        // refusal ends the test.
        ASSERT_TRUE(HostSetAcp(c.codePage));
        EXPECT_EQ(OsGetAnsiLanguage(), c.group) << c.codePage;
    }
}

TEST_F(OsLocaleTest, UserLanguagesFromPrimaryAndSubLanguage)
{
    EXPECT_EQ(OsGetUserLanguage(), 0u);   // English (United States)
    // Language ids: primary language in the low 10 bits, sub-language above.
    const struct {
        // For example 0x0C04 is primary 4 with sub-language 3 and gives 6, while 0x0804 is primary
        // 4 with sub-language 2 and gives 7.
        uint16_t langId;
        uint32_t language;
    } cases[] = {
        {0x0412, 1},  {0x040C, 2},  {0x0C0C, 2},  {0x0407, 3},  {0x0807, 3},  {0x0410, 4}, {0x0C0A, 5},
        {0x0403, 5},  {0x042D, 5},  {0x0456, 5},  {0x0404, 6},  {0x0C04, 6},  {0x1404, 6}, {0x0804, 7},
        {0x1004, 7},  {0x0004, 0},  {0x1804, 0},  {0x0411, 8},  {0x0415, 9},  {0x0419, 10}, {0x0809, 0},
        {0x0416, 0},  {0x0413, 0},
    };
    for (const auto& c : cases) {
        HostSetUserLocale(c.langId, 1);
        EXPECT_EQ(OsGetUserLanguage(), c.language) << std::hex << c.langId;
    }
}

TEST_F(OsLocaleTest, CountryGroups)
{
    EXPECT_EQ(OsGetUserCountryGroup(), 0);   // United States
    const struct {
        // 821 starts with the digits of 82 yet gets -1, so the number is compared whole.
        uint32_t country;
        int32_t group;
    } cases[] = {{1, 0}, {2, 0}, {82, 1}, {44, -1}, {0, -1}, {821, -1}};
    for (const auto& c : cases) {
        HostSetUserLocale(0x0409, c.country);
        EXPECT_EQ(OsGetUserCountryGroup(), c.group) << c.country;
    }
}

} // namespace
