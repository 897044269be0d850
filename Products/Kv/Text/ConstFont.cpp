// ConstFont: the font records and their character ranges.
#include "Products/Kv/Text/ConstFont.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

const ConstFontRecord* ConstGetFont(uint32_t id) {
    ED_ASSERT(id < CONST_FONT_COUNT);
    return &kConstFonts[id];
}

const ConstFontRange* ConstGetFontRanges() {
    return kConstFontRanges;
}
