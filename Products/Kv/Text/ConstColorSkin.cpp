// ConstColorSkin: skin colours.
#include "Products/Kv/Text/ConstColorSkin.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Finds a run of dye records by set and profession, with the tables passed in so that skin and
// hair share one lookup.
const ConstDyeBytes* ConstColorChoices(const ConstColorRange (*choices)[11], const ConstDyeBytes* dyes,
                                       uint32_t records, uint32_t set, uint32_t b, uint32_t profession,
                                       uint32_t* count) {
    ED_ASSERT(set < 4 && b < 2 && profession < 11 && count != nullptr);
    const ConstColorRange& range = choices[set][profession];
    *count = range.count;
    // The two dye tables lie end to end in one array, so b 1 skips a whole table: with 161 records
    // and first 10, the run starts at record 171.
    return &dyes[b * records + range.first];
}

const ConstDyeBytes* ConstGetSkinColor(uint32_t set, uint32_t b, uint32_t profession, uint32_t* count) {
    return ConstColorChoices(kConstSkinColors, kConstSkinDyes, CONST_SKIN_RECORD_COUNT, set, b, profession, count);
}

uint32_t ConstGetSkinColorTable(uint32_t record) {
    ED_ASSERT(record < CONST_SKIN_RECORD_COUNT);
    return kConstSkinWords[record];
}
