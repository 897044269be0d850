// ConstChapter: the chapters' names and the country list of the account
// address.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

constexpr uint32_t CONST_CHAPTER_COUNT = 6;
constexpr uint32_t CONST_COUNTRY_COUNT = 196;

// The string ids of chapter 0-5 (above is an assertion; a chapter from a
// server is checked against CONST_CHAPTER_COUNT first): its name and two
// further names.
uint32_t ConstGetChapterName(uint32_t chapter);
uint32_t ConstGetChapterValueA(uint32_t chapter);
uint32_t ConstGetChapterValueB(uint32_t chapter);
// The entry mission of chapter 0-5 (above is an assertion), 877 for none:
// the destination a port offers for the chapter.
uint32_t ConstGetChapterEntry(uint32_t chapter);

// A country: its two-letter code (ISO 3166) and its name's string id.
struct ConstCountry {
    const char16_t* code;
    uint32_t name;
};

// Country 0-195: its code, or null from 196 on.
const char16_t* ConstGetCountryCode(uint32_t index);
// Country 0-195: its name as an encoded text, or null from 196 on.
EncodedText ConstGetCountryName(uint32_t index);
