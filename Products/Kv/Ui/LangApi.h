// LangApi: the languages the client offers and the checks of language ids
// arriving from the command line, the preferences, the options window, the
// district list or the chat log. A language id is the number that selects
// the text language's string blocks. The table holds 12 languages; the
// offered order puts the user's default language first when it is one of
// them (else id 0), then the others in table order. Main thread only.
#pragma once

#include <cstdint>

// Number of offered languages.
constexpr uint32_t LANG_COUNT = 12;
// The name text id of an id outside the table (no text).
constexpr uint32_t LANG_NO_TEXT = 99835;

// Whether the id is a spoken language (0-5 and 7).
bool LangIsValid(uint32_t language);
// Whether the id is offered in lists (every id but 7).
bool LangIsListed(uint32_t language);
// language when valid; else the user's default language when valid; else 0.
uint32_t LangChooseValid(uint32_t language);
// LANG_COUNT.
uint32_t LangGetCount();
// The id at place index (below LANG_COUNT; above is an assertion) of the
// offered order, built on first use from the user's default language.
uint32_t LangGetByOrder(uint32_t index);
// The two name texts of the table; LANG_NO_TEXT for other ids.
uint32_t LangGetNameTextId(uint32_t language);
uint32_t LangGetNameTextIdAlt(uint32_t language);
// (Re)builds the offered order for a user default language (start-up does
// it with the system's; tests with their own).
void LangBuildOrder(uint32_t userLanguage);
