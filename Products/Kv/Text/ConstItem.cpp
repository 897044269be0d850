// ConstItem: item tables.
#include "Products/Kv/Text/ConstItem.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstItemColor.h"
#include "Products/Kv/Text/ConstTables.h"

// Reads the item tables by asserted index and turns a dye's bytes into a swatch colour. The
// two-part and three-part keys are flattened into one position, so their bounds must match the
// table's dimensions.
uint32_t ConstGetDyeColorName(uint32_t color) {
    ED_ASSERT(color < CONST_DYE_COLOR_COUNT);
    return kConstDyeColorNames[color];
}

const ConstDyeBytes* ConstGetDyeBytes(uint32_t color, uint32_t material) {
    ED_ASSERT(color < CONST_DYE_COLOR_COUNT && material < CONST_DYE_MATERIAL_COUNT);
    // One row of 50 materials per colour: colour 2 on material 3 is entry 103.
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

ConstItemModelPair ConstGetItemModelPair(uint32_t kind, uint32_t b, uint32_t c) {
    ED_ASSERT(kind >= 1 && kind <= 5 && b < 11 && c < 6);
    // Kinds start at 1 and take 66 entries each, 11 rows of 6; kind 5, b 10, c 5 gives 264 + 60 +
    // 5 = 329, the last entry.
    const uint32_t i = (kind - 1) * 66 + b * 6 + c;
    return ConstItemModelPair{kConstItemModelA[i], kConstItemModelB[i]};
}

void ConstItemDyeToRgb(const ConstDyeBytes* bytes, uint8_t out[3]) {
    ED_ASSERT(bytes != nullptr && out != nullptr);
    const double h = bytes->b[2] / 256.0;
    const double sat = std::min(1.0, bytes->b[1] / 255.0);
    // A b0 of 128 shifts nothing, so b4 = 128 then gives 0.5; the clamp catches shifts that leave
    // 0-1.
    const double v = std::clamp(0.5 * (2.0 * bytes->b[4] / 256.0) + (bytes->b[0] - 128) / 255.0, 0.0, 1.0);
    // Hexcone hue sectors, as the common HSV-to-RGB conversion does.
    const double h6 = h * 6.0;
    // The hue stays below a full turn (255 / 256), so the sector is 0-5.
    const int sector = int(h6) % 6;
    const double f = h6 - std::floor(h6);
    // p is the weakest channel, q falls and t rises across a sector.
    const double p = v * (1.0 - sat), q = v * (1.0 - sat * f), t = v * (1.0 - sat * (1.0 - f));
    double rgb[3];
    switch (sector) {
    case 0: rgb[0] = v; rgb[1] = t; rgb[2] = p; break;
    case 1: rgb[0] = q; rgb[1] = v; rgb[2] = p; break;
    case 2: rgb[0] = p; rgb[1] = v; rgb[2] = t; break;
    case 3: rgb[0] = p; rgb[1] = q; rgb[2] = v; break;
    case 4: rgb[0] = t; rgb[1] = p; rgb[2] = v; break;
    default: rgb[0] = v; rgb[1] = p; rgb[2] = q; break;
    }
    for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(std::lround(rgb[i] * 255.0));
}
