// Web links. Each link id has a kind that decides how its address is built
// (news article, fixed address, support page, wiki page, account help) and
// a page text. Addresses are built with the bounded formatter, so a short
// buffer gets a cut, terminated address.
#include "Base/platform/OsUrl.h"

#include <atomic>

#include "Base/platform/OsShell.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"

namespace {

// The kind selects the branch in OsUrlBuild and decides whether a row's page text is used.
// KIND_NEWS is 0, so a zero-filled Link would count as a news row with a null page rather than as
// an invalid one.
enum LinkKind : uint8_t {
    KIND_NEWS = 0,      // "/herald/default.php?id=<page>&lang=<code>"; text must be empty
    KIND_FIXED = 1,     // the settings' fixed address; text must be empty
    KIND_SUPPORT = 2,   // "/support/<page>[-<code>].html"; text must be empty
    KIND_WIKI = 3,      // "/wiki/<text or Main_Page>"
    KIND_ACCOUNT = 4,   // the account help page of the language
    KIND_NEWS_ANY = 5,  // as KIND_NEWS, the text ignored
    KIND_INVALID = 6,   // row 0
};

// The page is the article id for the news kinds and the file name stem for support pages. The
// remaining kinds leave it empty because their address comes from the settings or the caller's
// text.
struct Link {
    LinkKind kind;
    const char* page;
};

// The row index is the link id, so rows must keep their places. The array bound rejects a surplus
// row but not a missing one: the tail would be zero-filled and every id after the gap would shift.
constexpr Link kLinks[OS_URL_LINK_COUNT] = {
    {KIND_INVALID, ""},
    {KIND_SUPPORT, "3d-init-failure"},          // 1
    {KIND_SUPPORT, "unsupported-hardware"},     // 2
    {KIND_SUPPORT, "fan-site-listing"},         // 3
    {KIND_SUPPORT, "game-home"},                // 4
    {KIND_SUPPORT, "game-manuals"},             // 5
    {KIND_SUPPORT, "graphics-driver-failure"},  // 6
    {KIND_SUPPORT, "hardware-failure"},         // 7
    {KIND_SUPPORT, "networknews"},              // 8
    {KIND_SUPPORT, "new-player-faq"},           // 9
    {KIND_FIXED, ""},                           // 10 account portal
    {KIND_FIXED, ""},                           // 11 reset password
    {KIND_FIXED, ""},                           // 12 change password
    {KIND_SUPPORT, "blocked-region"},           // 13
    {KIND_SUPPORT, "gold-buying"},              // 14
    {KIND_SUPPORT, "log-in-security"},          // 15
    {KIND_SUPPORT, "open-proxy"},               // 16
    {KIND_SUPPORT, "support"},                  // 17
    {KIND_ACCOUNT, ""},                         // 18
    {KIND_SUPPORT, "update-notes"},             // 19
    {KIND_WIKI, ""},                            // 20
    {KIND_NEWS, "2"},                           // 21
    {KIND_NEWS, "4"},                           // 22
    {KIND_NEWS, "5"},                           // 23
    {KIND_NEWS, "1"},                           // 24
    {KIND_NEWS, "3"},                           // 25
    {KIND_FIXED, ""},                           // 26-30 account creation
    {KIND_FIXED, ""},
    {KIND_FIXED, ""},
    {KIND_FIXED, ""},
    {KIND_FIXED, ""},
    {KIND_FIXED, ""},                           // 31, 32 account editing
    {KIND_FIXED, ""},
    {KIND_FIXED, ""},                           // 33 publisher's account management
    {KIND_FIXED, ""},                           // 34, 35 account editing
    {KIND_FIXED, ""},
    {KIND_FIXED, ""},                           // 36 change password (traditional Chinese)
    {KIND_FIXED, ""},                           // 37 publisher's login
    {KIND_FIXED, ""},                           // 38 related game
    {KIND_NEWS_ANY, "6"},                       // 39
    {KIND_NEWS_ANY, "11"},                      // 40
    {KIND_NEWS_ANY, "12"},                      // 41
    {KIND_NEWS_ANY, "13"},                      // 42
    {KIND_NEWS_ANY, "14"},                      // 43
    {KIND_NEWS_ANY, "15"},                      // 44
    {KIND_NEWS_ANY, "16"},                      // 45
    {KIND_NEWS_ANY, "17"},                      // 46
    {KIND_NEWS_ANY, "18"},                      // 47
    {KIND_NEWS_ANY, "19"},                      // 48
    {KIND_NEWS_ANY, "20"},                      // 49
    {KIND_NEWS_ANY, "21"},                      // 50
    {KIND_NEWS_ANY, "23"},                      // 51
};

// Indexed by the OS_URL_LANGUAGE_* numbers, so the order must follow that enum. The codes become
// part of the address in news and support links.
constexpr const char* kLanguageCodes[OS_URL_LANGUAGE_COUNT] = {
    "en", "kr", "fr", "de", "it", "es", "cht", "chs", "jpn", "pl", "ru",
};

// The defaults of the deployment settings: every address of the client in
// one place.
#define OS_URL_ACCOUNT_SITE "https://account.kavrenth.com"
// A macro rather than a constant, so that the compiler can join it with the path literal that
// follows it in the table below.
#define OS_URL_PUBLISHER_SITE "https://account.veyranth.net"
// The last array is indexed by link id, and its nulls hold the places of ids whose kind is not
// KIND_FIXED. The addresses at 10-12 and 26-38 must line up with the KIND_FIXED rows of kLinks;
// turning another row into a fixed link needs an entry here too.
constexpr OsUrlSettings kDefaults = {
    OS_URL_DEFAULT_GAME_SITE,
    OS_URL_DEFAULT_WIKI_SITE,
    {
        nullptr,                                    // English: the Korean page
        OS_URL_ACCOUNT_SITE "/help/kr",             // Korean
        OS_URL_ACCOUNT_SITE "/help/fr",             // French
        OS_URL_ACCOUNT_SITE "/help/de",             // German
        OS_URL_ACCOUNT_SITE "/help/it",             // Italian
        OS_URL_ACCOUNT_SITE "/help/es",             // Spanish
        nullptr, nullptr,                           // Chinese: the Korean page
        OS_URL_ACCOUNT_SITE "/help/jpn",            // Japanese
        nullptr, nullptr,                           // Polish, Russian: the Korean page
    },
    {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        OS_URL_ACCOUNT_SITE "/",                        // 10
        OS_URL_ACCOUNT_SITE "/password/reset",          // 11
        OS_URL_ACCOUNT_SITE "/password/change",         // 12
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr,
        OS_URL_ACCOUNT_SITE "/create/chs",              // 26
        OS_URL_ACCOUNT_SITE "/create/jpn",              // 27
        OS_URL_ACCOUNT_SITE "/create/kr",               // 28
        OS_URL_PUBLISHER_SITE "/create",                // 29
        OS_URL_ACCOUNT_SITE "/create/cht",              // 30
        OS_URL_ACCOUNT_SITE "/edit/chs",                // 31
        OS_URL_ACCOUNT_SITE "/edit/jpn",                // 32
        OS_URL_PUBLISHER_SITE "/manage",                // 33
        OS_URL_PUBLISHER_SITE "/edit",                  // 34
        OS_URL_ACCOUNT_SITE "/edit/cht",                // 35
        OS_URL_ACCOUNT_SITE "/password/change/cht",     // 36
        OS_URL_PUBLISHER_SITE "/login",                 // 37
        "https://www.veyranth.net/",                    // 38
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr,
    },
};

// A plain struct without a lock: OsUrlSetSettings must not run while another thread builds an
// address.
OsUrlSettings g_settings = kDefaults;
// Holds a value below OS_URL_LANGUAGE_COUNT at all times, which lets the builders index their
// tables without a check.
std::atomic<uint32_t> g_language{OS_URL_LANGUAGE_ENGLISH};

// The language code is present for English too, unlike in support links. Link 21 in German gives
// "/herald/default.php?id=2&lang=de" after the game site.
uint32_t BuildNews(const Link& link, uint32_t language, uint32_t n, char* out) {
    return StrPrintf(out, n, "%s/herald/default.php?id=%s&lang=%s", g_settings.gameSite, link.page,
                     kLanguageCodes[language]);
}

// English pages carry no suffix, so the dash and the code are left out together. Link 9 gives
// "/support/new-player-faq.html" in English and "/support/new-player-faq-fr.html" in French.
uint32_t BuildSupport(const Link& link, uint32_t language, uint32_t n, char* out) {
    const char* dash = language == OS_URL_LANGUAGE_ENGLISH ? "" : "-";
    const char* code = language == OS_URL_LANGUAGE_ENGLISH ? "" : kLanguageCodes[language];
    return StrPrintf(out, n, "%s/support/%s%s%s.html", g_settings.gameSite, link.page, dash, code);
}

// With the defaults, English has a null entry and so gets the Korean page. That entry has no
// further fallback, which is why OsUrlSetSettings insists on it. The address is passed as an
// argument, not as the format, so a "%" in it is copied literally.
uint32_t BuildAccountHelp(uint32_t language, uint32_t n, char* out) {
    const char* page = g_settings.accountHelp[language];
    if (page == nullptr) page = g_settings.accountHelp[OS_URL_LANGUAGE_KOREAN];
    return StrPrintf(out, n, "%s", page);
}

}  // namespace

// The reference is to the live settings, so a later OsUrlSetSettings changes what its holder sees.
const OsUrlSettings& OsUrlGetSettings() { return g_settings; }

const OsUrlSettings& OsUrlDefaultSettings() { return kDefaults; }

void OsUrlSetSettings(const OsUrlSettings* settings) {
    if (settings == nullptr) {
        g_settings = kDefaults;
        return;
    }
    ED_ASSERT(settings->gameSite != nullptr && settings->wikiSite != nullptr);
    ED_ASSERT(settings->accountHelp[OS_URL_LANGUAGE_KOREAN] != nullptr);
    // Starts at 1 because row 0 is no link. Entries of ids that are not KIND_FIXED may be null,
    // since OsUrlBuild never reads them.
    for (uint32_t id = 1; id < OS_URL_LINK_COUNT; ++id) {
        ED_ASSERT(kLinks[id].kind != KIND_FIXED || settings->fixed[id] != nullptr);
    }
    // Copies the pointers only: the caller's struct may go away, but its texts must outlive their
    // use here.
    g_settings = *settings;
}

// An unknown number is replaced before it is stored, so readers never see an index outside the
// language tables.
void OsUrlSetLanguage(uint32_t language) {
    g_language.store(language < OS_URL_LANGUAGE_COUNT ? language : OS_URL_LANGUAGE_ENGLISH,
                     std::memory_order_relaxed);
}

// Relaxed order is enough because the number stands alone and no other data is published with it.
uint32_t OsUrlGetLanguage() { return g_language.load(std::memory_order_relaxed); }

uint32_t OsUrlBuild(uint32_t linkId, const char* text, uint32_t n, char* out) {
    ED_ASSERT(linkId >= 1 && linkId < OS_URL_LINK_COUNT);
    ED_ASSERT(text != nullptr);
    ED_ASSERT(n > 0 && out != nullptr);
    const Link& link = kLinks[linkId];
    // Read once, so a language change during the call cannot mix two languages in one address.
    const uint32_t language = OsUrlGetLanguage();
    switch (link.kind) {
    case KIND_NEWS:
        ED_ASSERT(text[0] == 0);
        return BuildNews(link, language, n, out);
    case KIND_NEWS_ANY:
        return BuildNews(link, language, n, out);
    case KIND_FIXED:
        ED_ASSERT(text[0] == 0);
        return StrPrintf(out, n, "%s", g_settings.fixed[linkId]);
    case KIND_SUPPORT:
        ED_ASSERT(text[0] == 0);
        return BuildSupport(link, language, n, out);
    case KIND_WIKI:
        // The text goes in as it is, without encoding; a caller with special characters must
        // encode them first, as OsUrlWikiSearch does.
        return StrPrintf(out, n, "%s/wiki/%s", g_settings.wikiSite, text[0] != 0 ? text : "Main_Page");
    case KIND_ACCOUNT:
        return BuildAccountHelp(language, n, out);
    case KIND_INVALID:
        break;
    }
    ED_FAIL("invalid web link");
}

uint32_t OsUrlBuild(uint32_t linkId, uint32_t n, char* out) { return OsUrlBuild(linkId, "", n, out); }

// The empty text means the wiki link opens its main page. An address over 255 characters is cut
// before it reaches the shell.
void OsUrlOpen(uint32_t linkId) {
    char address[OS_URL_SIZE];
    OsUrlBuild(linkId, "", OS_URL_SIZE, address);
    OsShellOpen(address);
}

uint32_t OsUrlWikiSearch(const char16_t* text, uint32_t n, char* out) {
    ED_ASSERT(text != nullptr && text[0] != 0);
    ED_ASSERT(n > 0 && out != nullptr);
    // Only the first OS_URL_SIZE bytes of the query count, so a bounded UTF-8
    // form suffices. Characters outside the BMP become proper four-byte
    // sequences (a surrogate pair is one character), which the wiki decodes.
    char utf8[3 * OS_URL_SIZE + 1];
    OsStrToNarrow(utf8, text, int32_t(sizeof utf8), OS_CP_UTF8);
    // Room for the worst case: 768 bytes of text at three characters each plus the terminator is
    // 2305, and this holds 2307, so the encoder does not stop early.
    char encoded[3 * sizeof utf8];
    OsUrlEncode(encoded, utf8, sizeof encoded);
    // "?search=" takes 8 of the 255 usable characters, which leaves 247 for the encoded text.
    char query[OS_URL_SIZE];
    StrPrintf(query, OS_URL_SIZE, "?search=%s", encoded);
    return OsUrlBuild(OS_URL_LINK_WIKI, query, n, out);
}

uint32_t OsUrlEncode(char* out, const char* text, uint32_t n) {
    ED_ASSERT(out != nullptr && text != nullptr && n > 0);
    uint32_t at = 0;
    for (const char* p = text; *p != 0; ++p) {
        // Unsigned, because a UTF-8 byte from 0x80 up could be negative as a char and would then
        // shift to a wrong high digit.
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        const uint32_t size = plain || c == ' ' ? 1 : 3;
        // Keeps one byte for the terminator, and n > 0 stops n - 1 from wrapping. It ends the loop
        // instead of skipping, so the output is an encoded prefix of the text: "a&b" with n = 4
        // gives "a", although "b" would still fit, and with n = 5 gives "a%26".
        if (at + size > n - 1) break;
        if (plain) {
            out[at++] = char(c);
        } else if (c == ' ') {
            out[at++] = '+';
        } else {
            out[at++] = '%';
            out[at++] = StrHexDigit(c >> 4);
            // Gets the whole byte, so it relies on StrHexDigit using the low four bits: "&" is
            // 0x26 and gives 2, then 6.
            out[at++] = StrHexDigit(c);
        }
    }
    out[at] = 0;
    return at;
}

// Counts every byte as an escape and adds the terminator, so it is an upper bound: "a b" gives 10,
// while its encoding "a+b" needs 4.
uint32_t OsUrlEncodedSize(const char* text) {
    ED_ASSERT(text != nullptr);
    return 3 * StrLen(text) + 1;
}
