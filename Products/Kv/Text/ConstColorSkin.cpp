// ConstColorSkin: skin colours.
#include "Products/Kv/Text/ConstColorSkin.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

const ConstDyeBytes* ConstGetSkinColor(uint32_t set, uint32_t b, uint32_t profession, uint32_t* count) {
    ED_ASSERT(set < 4 && b < 2 && profession < 11 && count != nullptr);
    const ConstColorRange& range = kConstSkinColors[set][profession];
    *count = range.count;
    return &kConstSkinDyes[b * CONST_SKIN_RECORD_COUNT + range.first];
}

uint32_t ConstGetSkinColorTable(uint32_t record) {
    ED_ASSERT(record < CONST_SKIN_RECORD_COUNT);
    return kConstSkinWords[record];
}
