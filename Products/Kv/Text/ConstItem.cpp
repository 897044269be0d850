// ConstItem: item tables.
#include "Products/Kv/Text/ConstItem.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstItemColor.h"
#include "Products/Kv/Text/ConstTables.h"

uint32_t ConstGetDyeColorName(uint32_t color) {
    ED_ASSERT(color < CONST_DYE_COLOR_COUNT);
    return kConstDyeColorNames[color];
}

const ConstDyeBytes* ConstGetDyeBytes(uint32_t color, uint32_t material) {
    ED_ASSERT(color < CONST_DYE_COLOR_COUNT && material < CONST_DYE_MATERIAL_COUNT);
    return &kConstDyeBytes[color * CONST_DYE_MATERIAL_COUNT + material];
}

uint32_t ConstGetItemText549(uint32_t index) {
    ED_ASSERT(index < CONST_ITEM_TEXT549_COUNT);
    return kConstItemText549[index];
}

uint32_t ConstGetItemText334(uint32_t index) {
    ED_ASSERT(index < CONST_ITEM_TEXT334_COUNT);
    return kConstItemText334[index];
}

const ConstItemCraft* ConstGetItemCraft(uint32_t index) {
    ED_ASSERT(index < CONST_ITEM_CRAFT_COUNT);
    return &kConstItemCraft[index];
}

const ConstItemInfoA* ConstGetItemInfoA(uint32_t index) {
    ED_ASSERT(index < CONST_ITEM_INFO_A_COUNT);
    return &kConstItemInfoA[index];
}

const ConstItemInfoB* ConstGetItemInfoB(uint32_t index) {
    ED_ASSERT(index < CONST_ITEM_INFO_B_COUNT);
    return &kConstItemInfoB[index];
}

ConstItemModelPair ConstGetItemModelPair(uint32_t kind, uint32_t b, uint32_t c) {
    ED_ASSERT(kind >= 1 && kind <= 5 && b < 11 && c < 6);
    const uint32_t i = (kind - 1) * 66 + b * 6 + c;
    return ConstItemModelPair{kConstItemModelA[i], kConstItemModelB[i]};
}
