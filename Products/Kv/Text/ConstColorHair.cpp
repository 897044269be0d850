// ConstColorHair: hair colours.
#include "Products/Kv/Text/ConstColorHair.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Looks up hair dye records by passing the hair tables and their record count to the shared
// ConstColorChoices, which checks the arguments and fills *count.
const ConstDyeBytes* ConstGetHairColor(uint32_t set, uint32_t b, uint32_t profession, uint32_t* count) {
    return ConstColorChoices(kConstHairColors, kConstHairDyes, CONST_HAIR_RECORD_COUNT, set, b, profession, count);
}

uint32_t ConstGetHairColorTable(uint32_t record) {
    ED_ASSERT(record < CONST_HAIR_RECORD_COUNT);
    return kConstHairWords[record];
}
