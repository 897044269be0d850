// ConstText: the string-block files, the secret-string set, the packed
// records' symbol table and the lookup of grammar fix-up rules.
#include "Products/Kv/Text/ConstText.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

const char16_t* const* ConstGetLanguageFiles(uint32_t language) {
    ED_ASSERT(language < CONST_LANGUAGE_COUNT);
    return kConstLanguageFiles[language];
}

const uint8_t* ConstGetTextSecurityBits() {
    return kConstTextSecurityBits;
}

const char16_t* ConstGetTextPackSymbols() {
    return kConstTextPackSymbols;
}

const ConstTextFixup* ConstFindTextFixup(uint32_t key, uint32_t language, uint32_t position) {
    // The table is sorted by key (the generator checks it): bisect for the
    // first entry with the key, then walk its entries in table order.
    uint32_t low = 0;
    uint32_t high = CONST_TEXT_FIXUP_COUNT;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (kConstTextFixups[middle].key < key)
            low = middle + 1;
        else
            high = middle;
    }
    for (uint32_t i = low; i < CONST_TEXT_FIXUP_COUNT && kConstTextFixups[i].key == key; ++i) {
        const ConstTextFixup& entry = kConstTextFixups[i];
        const bool languageMatches = entry.language == language || entry.language == CONST_FIXUP_ANY_LANGUAGE ||
                                     language == CONST_FIXUP_ANY_LANGUAGE;
        const bool positionMatches = entry.position == position || entry.position == CONST_FIXUP_ANY_POSITION ||
                                     position == CONST_FIXUP_ANY_POSITION;
        if (languageMatches && positionMatches)
            return &entry;
    }
    return nullptr;
}
