// ConstTxtEmb: the 64 texts built into the client, usable before the data
// archive is open (the installer, the download windows, the alerts, the
// crash dialog), each in a default (English) form and up to ten
// translations. Texts 0-60 are the designed ones; 61-63 name the causes of
// a failed start-up download (damaged data, refused, unreachable).
#pragma once

#include <cstdint>

// The number of built-in texts (ids 0-63).
constexpr uint32_t CONST_TXT_EMB_COUNT = 64;
// Texts per record: the default and the ten language variants.
constexpr uint32_t CONST_TXT_EMB_VARIANTS = 11;

// A built-in text: the default text, then variants 1-10 (Korean, French,
// German, Italian, Spanish, traditional Chinese, simplified Chinese,
// Japanese, Polish, Russian), each in the ANSI code page of its language
// (the default in 1252); and the record's number, its id + 1.
struct ConstTxtEmbRecord {
    const char* text[CONST_TXT_EMB_VARIANTS];
    uint32_t number;
};

// The variant (1-10) that the system's code-page group (OsGetAnsiLanguage)
// and the user's language (OsGetUserLanguage) select, or 0 for the default:
// group 1 with languages 2-5, group 2 with 1, groups 3-7 with 6-10.
uint32_t ConstTxtEmbVariant(uint32_t ansiLanguage, uint32_t userLanguage);

// Built-in text id (0-63; above is an assertion: an id from outside the
// process is checked against CONST_TXT_EMB_COUNT first) in the variant that the
// system's code page and the user's language select (ConstTxtEmbVariant),
// as narrow text in the system's ANSI code page. Never null.
const char* ConstGetTxtEmb(uint32_t id);
