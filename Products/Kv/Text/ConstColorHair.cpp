// ConstColorHair: hair colours.
#include "Products/Kv/Text/ConstColorHair.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

const ConstDyeBytes* ConstGetHairColor(uint32_t set, uint32_t b, uint32_t profession, uint32_t* count) {
    ED_ASSERT(set < 4 && b < 2 && profession < 11 && count != nullptr);
    const ConstColorRange& range = kConstHairColors[set][profession];
    *count = range.count;
    return &kConstHairDyes[b * CONST_HAIR_RECORD_COUNT + range.first];
}

uint32_t ConstGetHairColorTable(uint32_t record) {
    ED_ASSERT(record < CONST_HAIR_RECORD_COUNT);
    return kConstHairWords[record];
}
