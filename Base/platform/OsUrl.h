// Web links: pages of the game's web sites opened in the user's browser.
//
// Every page is named by a link id 1-51 (support pages, news articles, the
// wiki, account pages); OsUrlBuild turns an id (and, for the wiki, a page
// text) into an address in the user's language, and OsUrlOpen hands it to
// the shell (OsShell.h).
//
// The sites' hosts and the fixed addresses are deployment settings
// (OsUrlSettings, defaults in OsUrl.cpp); the paths, query keys and page
// texts are fixed here.
#pragma once

#include <cstdint>

// Languages of the web links (the program's language numbers).
enum : uint32_t {
    OS_URL_LANGUAGE_ENGLISH = 0,
    OS_URL_LANGUAGE_KOREAN = 1,
    OS_URL_LANGUAGE_FRENCH = 2,
    OS_URL_LANGUAGE_GERMAN = 3,
    OS_URL_LANGUAGE_ITALIAN = 4,
    OS_URL_LANGUAGE_SPANISH = 5,
    OS_URL_LANGUAGE_CHINESE_TRADITIONAL = 6,
    OS_URL_LANGUAGE_CHINESE_SIMPLIFIED = 7,
    OS_URL_LANGUAGE_JAPANESE = 8,
    OS_URL_LANGUAGE_POLISH = 9,
    OS_URL_LANGUAGE_RUSSIAN = 10,
    OS_URL_LANGUAGE_COUNT = 11,
};

// Link ids 1-51; OS_URL_LINK_COUNT rows with row 0 invalid.
constexpr uint32_t OS_URL_LINK_COUNT = 52;
// The wiki's link id (also the wiki search).
constexpr uint32_t OS_URL_LINK_WIKI = 20;
// The buffer size OsUrlOpen and OsUrlWikiSearch build in.
constexpr uint32_t OS_URL_SIZE = 256;

// The default game web site (scheme and host, no trailing "/").
#define OS_URL_DEFAULT_GAME_SITE "https://www.kavrenth.com"
// The default wiki site.
#define OS_URL_DEFAULT_WIKI_SITE "https://wiki.kavrenth.com"

// Deployment settings: every text is 8-bit, kept by pointer (not copied).
struct OsUrlSettings {
    const char* gameSite;                            // support pages and news
    const char* wikiSite;                            // the wiki
    const char* accountHelp[OS_URL_LANGUAGE_COUNT];  // account help page per language; null: the Korean one
    const char* fixed[OS_URL_LINK_COUNT];            // the whole address of each fixed link (null elsewhere)
};

// The settings in force (the defaults until OsUrlSetSettings).
const OsUrlSettings& OsUrlGetSettings();
// The built-in defaults.
const OsUrlSettings& OsUrlDefaultSettings();
// Replaces the settings (copied; the texts are kept by pointer); null
// restores the defaults. Called at start-up, before any link is built.
// The game and wiki sites, the Korean help page and every fixed link's
// address must be set (assertions).
void OsUrlSetSettings(const OsUrlSettings* settings);

// Sets the links' language: 0-10, anything else selects English (0).
void OsUrlSetLanguage(uint32_t language);
// The links' language.
uint32_t OsUrlGetLanguage();

// Writes the address of link id (1-51) with the page text into out (n bytes,
// always terminated; a longer address is cut) and returns its length. text
// is the wiki page (link 20: "" gives the main page); the account help (18)
// and the news rows 39-51 ignore it; every other link needs an empty text. Wrong
// ids or texts, a null text or out, and n = 0 are assertions.
uint32_t OsUrlBuild(uint32_t linkId, const char* text, uint32_t n, char* out);
// The same with an empty text.
uint32_t OsUrlBuild(uint32_t linkId, uint32_t n, char* out);
// Builds the address of link id with an empty text and opens it in the shell.
void OsUrlOpen(uint32_t linkId);
// Writes the address of a wiki search for text (wide, not empty: an
// assertion) into out of n bytes: the wiki path followed by "?search=" and
// the text as UTF-8, URL-encoded. Returns its length.
uint32_t OsUrlWikiSearch(const char16_t* text, uint32_t n, char* out);
// URL-encodes text into out of n bytes (n > 0): A-Z, a-z, 0-9 and "_" are
// copied, a blank becomes "+", every other byte "%XX" (upper-case hex).
// Stops before the first piece that does not fit; always terminated.
// Returns the bytes written without the terminator.
uint32_t OsUrlEncode(char* out, const char* text, uint32_t n);
// 3 x length + 1: a size that always holds the encoding of text.
uint32_t OsUrlEncodedSize(const char* text);
