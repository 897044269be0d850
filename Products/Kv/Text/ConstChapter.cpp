// ConstChapter: chapter names and entries, and the country list.
#include "Products/Kv/Text/ConstChapter.h"

#include <algorithm>
#include <array>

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

namespace {

// The credits table as records, made once from the generated rows.
const std::array<ConstCreditRecord, CONST_CREDIT_COUNT>& Credits() {
    // Built on the first call and kept from then on, so the record pointers that ConstNextCredit
    // returns stay valid between calls.
    static const std::array<ConstCreditRecord, CONST_CREDIT_COUNT> records = [] {
        std::array<ConstCreditRecord, CONST_CREDIT_COUNT> r{};
        for (uint32_t i = 0; i < CONST_CREDIT_COUNT; ++i)
            r[i] = {kConstCredits[i][0], kConstCredits[i][1], kConstCredits[i][2], kConstCredits[i][3], kConstCredits[i][4]};
        return r;
    }();
    return records;
}

}  // namespace

const ConstCreditRecord* ConstNextCredit(uint32_t chapter, uint32_t* cursor) {
    ED_ASSERT(cursor != nullptr);
    const auto& table = Credits();
    uint32_t index = 0;
    if (*cursor == CONST_CREDIT_START) {
        // The search relies on rows sorted by ascending chapter. With rows of chapters 0, 0, 2,
        // looking for 2 gives index 2; looking for 1 gives 2 as well, and the chapter test below
        // turns that into null.
        const auto first = std::lower_bound(table.begin(), table.end(), chapter,
                                            [](const ConstCreditRecord& r, uint32_t c) { return r.chapter < c; });
        index = static_cast<uint32_t>(first - table.begin());
    } else {
        index = *cursor + 1;
    }
    // The bounds test has to come first: the index is 7, one past the end, both when every chapter
    // is lower than the one asked for and when stepping on from record 6. A null return leaves the
    // cursor as it was, so calling again with the same chapter gives null again.
    if (index >= CONST_CREDIT_COUNT || table[index].chapter != chapter) return nullptr;
    *cursor = index;
    return &table[index];
}
