// ConstChapter: the chapters' names, the credits of the chapters and the
// country list of the account address.
#pragma once

#include <cstdint>

#include "Products/Kv/Text/TextApi.h"

constexpr uint32_t CONST_CHAPTER_COUNT = 6;
constexpr uint32_t CONST_COUNTRY_COUNT = 196;
constexpr uint32_t CONST_CREDIT_COUNT = 7;
// A credits string id that names no text.
constexpr uint32_t CONST_CREDIT_NONE = 99835;
// The cursor of ConstNextCredit before the first record of a chapter.
constexpr uint32_t CONST_CREDIT_START = 0xFFFFFFFF;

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

// A credits record: its chapter and string ids (CONST_CREDIT_NONE: none);
// the names and pairs texts hold entries separated by ";".
struct ConstCreditRecord {
    uint32_t chapter;
    uint32_t heading;
    uint32_t subheading;
    uint32_t names;
    uint32_t pairs;
};
// The next credits record of chapter, in table order, or null after the
// last. *cursor starts at CONST_CREDIT_START (the chapter's first record
// is found by binary search) and holds the record's index afterwards.
const ConstCreditRecord* ConstNextCredit(uint32_t chapter, uint32_t* cursor);
