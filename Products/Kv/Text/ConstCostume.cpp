// ConstCostume: costume sets and costumes.
#include "Products/Kv/Text/ConstCostume.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Reads costume sets and costumes by number and column, and searches the same tables from a word
// back to its number. Numbers start at 1, so each subscript is one less and 0 is free to mean not
// found. The reading functions assert on 0, so a search result must be tested before it is passed
// to them.
uint32_t ConstGetCostumeSetEntry(uint32_t set, uint32_t slot, uint32_t column) {
    ED_ASSERT(set >= 1 && set <= CONST_COSTUME_SET_COUNT && slot < 4 && column < CONST_COSTUME_COLUMN_COUNT);
    // The four slots of a column lie together: column 2, slot 3 is entry 11.
    return kConstCostumeSets[set - 1].slots[column * 4 + slot];
}

uint32_t ConstGetCostumeSetValue(uint32_t key, uint32_t column) {
    ED_ASSERT(column < CONST_COSTUME_COLUMN_COUNT);
    // Going upwards makes the lowest set win when several hold the key in slot 0.
    for (uint32_t set = 1; set <= CONST_COSTUME_SET_COUNT; ++set)
        if (kConstCostumeSets[set - 1].slots[column * 4] == key)
            return set;
    return 0;
}

uint32_t ConstGetCostumeEntry(uint32_t costume, uint32_t column) {
    ED_ASSERT(costume >= 1 && costume <= CONST_COSTUME_COUNT && column < CONST_COSTUME_COLUMN_COUNT);
    return kConstCostumes[costume - 1].words[column];
}

uint32_t ConstGetCostumeValue(uint32_t key, uint32_t column) {
    ED_ASSERT(column < CONST_COSTUME_COLUMN_COUNT);
    for (uint32_t costume = 1; costume <= CONST_COSTUME_COUNT; ++costume)
        if (kConstCostumes[costume - 1].words[column] == key)
            return costume;
    return 0;
}

uint32_t ConstCostumeSetAura(uint32_t set) {
    ED_ASSERT(set >= 1 && set <= CONST_COSTUME_SET_COUNT);
    return kConstCostumeSets[set - 1].value;
}

uint32_t ConstCostumeAura(uint32_t costume) {
    ED_ASSERT(costume >= 1 && costume <= CONST_COSTUME_COUNT);
    return kConstCostumes[costume - 1].value;
}
