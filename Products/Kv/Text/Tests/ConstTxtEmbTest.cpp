// The built-in texts: the variant the Host's code page and user locale
// select, and every stored text read back through the Host's code-page
// conversion as the data file writes it (through the generator's reader).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/platform/OsUrl.h"
#include "Host/HostText.h"
#include "Products/Kv/Text/ConstTables.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

namespace {

// The Host's code page and user locale for the scope.
class ScopedLocale {
public:
    ScopedLocale(uint32_t codePage, uint16_t langId)
        : m_codePage(HostGetAcp()), m_langId(HostGetUserDefaultLangId()) {
        char country[16];
        m_country = HostGetLocaleCountry(country, sizeof country) ? uint32_t(std::stoul(country)) : 1;
        EXPECT_TRUE(HostSetAcp(codePage));
        HostSetUserLocale(langId, 1);
    }
    ~ScopedLocale() {
        HostSetAcp(m_codePage);
        HostSetUserLocale(m_langId, m_country);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    uint32_t m_codePage;
    uint16_t m_langId;
    uint32_t m_country;
};

std::u16string Wide(const char* text, uint32_t codePage) {
    char16_t out[1024];
    HostTextToWide(out, 1024, text, codePage);
    return out;
}

// The code page each variant is stored in.
constexpr uint32_t kCodePages[CONST_TXT_EMB_VARIANTS] = {1252, 949, 1252, 1252, 1252, 1252, 950, 936, 932, 1250, 1251};

}  // namespace

TEST(ConstTxtEmb, TheLocaleSelectsTheVariant) {
    struct Case {
        uint32_t codePage;
        uint16_t langId;
        uint32_t variant;
        const char16_t* cancel;   // text 34 as the user reads it
    };
    const Case cases[] = {
        {949, 0x0412, 1, u"\ucde8\uc18c"},                      // Korean
        {1252, 0x040C, 2, u"Annuler"},                         // French
        {1252, 0x0407, 3, u"Abbrechen"},                       // German
        {1252, 0x0410, 4, u"Annulla"},                         // Italian
        {1252, 0x0C0A, 5, u"Cancelar"},                        // Spanish
        {1252, 0x0403, 5, u"Cancelar"},                        // Catalan reads Spanish
        {950, 0x0404, 6, u"\u53d6\u6d88"},                      // Chinese (Taiwan)
        {936, 0x0804, 7, u"\u53d6\u6d88"},                      // Chinese (PRC)
        {932, 0x0411, 8, u"\u30ad\u30e3\u30f3\u30bb\u30eb"},    // Japanese
        {1250, 0x0415, 9, u"Anuluj"},                          // Polish
        {1251, 0x0419, 10, u"\u041e\u0442\u043c\u0435\u043d\u0430"},  // Russian
        // Every other pair reads the default.
        {1252, 0x0409, 0, u"Cancel"},
        {1252, 0x0404, 0, u"Cancel"},
        {1252, 0x0412, 0, u"Cancel"},
        {949, 0x0407, 0, u"Cancel"},
        {1250, 0x0419, 0, u"Cancel"},
        {65001, 0x0407, 0, u"Cancel"},
    };
    for (const Case& c : cases) {
        ScopedLocale locale(c.codePage, c.langId);
        const std::string where = std::to_string(c.codePage) + "/" + std::to_string(c.langId);
        EXPECT_EQ(ConstGetTxtEmb(34), kConstTxtEmb[34].text[c.variant]) << where;
        EXPECT_EQ(Wide(ConstGetTxtEmb(34), HOST_CP_ACP), c.cancel) << where;
    }
    // The variant texts of "OK" (13): German is variant 3; a Chinese user on
    // a western code page reads the default.
    {
        ScopedLocale german(1252, 0x0407);
        EXPECT_EQ(ConstGetTxtEmb(13), kConstTxtEmb[13].text[3]);
    }
    {
        ScopedLocale chinese(1252, 0x0404);
        EXPECT_EQ(ConstGetTxtEmb(13), kConstTxtEmb[13].text[0]);
        EXPECT_STREQ(ConstGetTxtEmb(13), "OK");
    }
}

TEST(ConstTxtEmb, ExactlyTenPairsSelectAVariant) {
    uint32_t pairs = 0;
    for (uint32_t ansi = 0; ansi <= 8; ++ansi) {
        for (uint32_t user = 0; user <= 10; ++user) {
            const uint32_t v = ConstTxtEmbVariant(ansi, user);
            if (v != 0) {
                ++pairs;
                EXPECT_EQ(v, user) << ansi << "/" << user;
            }
        }
    }
    // Group 1 serves four languages, groups 2-7 one each.
    EXPECT_EQ(pairs, 10u);
}

// Every cell of every text, converted from its code page, is the data
// file's text (or the default's, where the variant has none).
TEST(ConstTxtEmb, EveryCellReadsBackAsTheDataFileWritesIt) {
    const std::string output = KvRunPython(consttest::TablesScript() + R"(
for record in tables['txtemb'].data:
    for v in range(11):
        if record['url'] is not None:
            print(record['id'], v, 'url', record['url'])
        else:
            text = record['texts'][v] if record['texts'][v] is not None else record['texts'][0]
            print(record['id'], v, 'text', text.encode('utf-16-le').hex())
)");
    std::istringstream in(output);
    uint32_t cells = 0;
    for (std::string line; std::getline(in, line); ++cells) {
        std::istringstream fields(line);
        uint32_t id = 0;
        uint32_t v = 0;
        std::string form;
        std::string value;
        fields >> id >> v >> form >> value;
        ASSERT_LT(id, CONST_TXT_EMB_COUNT);
        ASSERT_LT(v, CONST_TXT_EMB_VARIANTS);
        const char* const cell = kConstTxtEmb[id].text[v];
        EXPECT_EQ(kConstTxtEmb[id].number, id + 1);
        if (form == "url") {
            EXPECT_EQ(std::string(cell), std::string(OS_URL_DEFAULT_GAME_SITE) + value) << line;
            continue;
        }
        std::u16string expected;
        for (size_t i = 0; i + 4 <= value.size(); i += 4)
            expected += char16_t(std::stoul(value.substr(i + 2, 2) + value.substr(i, 2), nullptr, 16));
        EXPECT_EQ(Wide(cell, kCodePages[v]), expected) << id << " variant " << v;
    }
    EXPECT_EQ(cells, CONST_TXT_EMB_COUNT * CONST_TXT_EMB_VARIANTS);
}

// The data file gives the short texts of the download windows and dialogs
// in every language.
TEST(ConstTxtEmb, ShortTextsHaveEveryLanguage) {
    const std::string output = KvRunPython(consttest::TablesScript() + R"(
data = tables['txtemb'].data
for i in (13, 16, 20, 21, 33, 34, 53, 54, 55):
    print(i, sum(1 for t in data[i]['texts'][1:] if t is not None))
)");
    EXPECT_EQ(output, "13 10\n16 10\n20 10\n21 10\n33 10\n34 10\n53 10\n54 10\n55 10\n");
}

// The designed texts end at 60; the start-up's three failure causes follow.
TEST(ConstTxtEmb, IdsEndAt63) {
    ScopedLocale english(1252, 0x0409);
    EXPECT_EQ(std::string(ConstGetTxtEmb(60)).rfind("Unable to revert to previous video settings.", 0), 0u);
    EXPECT_EQ(std::string(ConstGetTxtEmb(61)).rfind("Download Failed\n\n", 0), 0u);
    EXPECT_EQ(std::string(ConstGetTxtEmb(62)).rfind("Connection Refused\n\n", 0), 0u);
    EXPECT_EQ(std::string(ConstGetTxtEmb(63)).rfind("Unable To Connect\n\n", 0), 0u);
    KV_EXPECT_ASSERTS("ConstTxtEmb\\.cpp", "id < CONST_TXT_EMB_COUNT", ConstGetTxtEmb(64));
}
