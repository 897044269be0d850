// ConstChapter: chapter names and entries, and the country list.
#include "Products/Kv/Text/ConstChapter.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

uint32_t ConstGetChapterName(uint32_t chapter) {
    ED_ASSERT(chapter < CONST_CHAPTER_COUNT);
    return kConstChapters[chapter][0];
}

uint32_t ConstGetChapterValueA(uint32_t chapter) {
    ED_ASSERT(chapter < CONST_CHAPTER_COUNT);
    return kConstChapters[chapter][1];
}

uint32_t ConstGetChapterValueB(uint32_t chapter) {
    ED_ASSERT(chapter < CONST_CHAPTER_COUNT);
    return kConstChapters[chapter][2];
}

uint32_t ConstGetChapterEntry(uint32_t chapter) {
    ED_ASSERT(chapter < CONST_CHAPTER_COUNT);
    return kConstChapterEntries[chapter];
}

const char16_t* ConstGetCountryCode(uint32_t index) {
    return index < CONST_COUNTRY_COUNT ? kConstCountries[index].code : nullptr;
}

EncodedText ConstGetCountryName(uint32_t index) {
    return index < CONST_COUNTRY_COUNT ? TextEncodeId(kConstCountries[index].name) : nullptr;
}
