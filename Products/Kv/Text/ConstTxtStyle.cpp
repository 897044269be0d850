// ConstTxtStyle: the text styles.
#include "Products/Kv/Text/ConstTxtStyle.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Styles are looked up by position; the record's own index field is not consulted.
const ConstTextStyle* ConstGetTextStyle(uint32_t id) {
    ED_ASSERT(id < CONST_TEXT_STYLE_COUNT);
    return &kConstTextStyles[id];
}

uint32_t ConstTextStyleColor(const ConstTextStyle* style) {
    ED_ASSERT(style != nullptr);
    // Each mask keeps a value above 255 from spilling into the next channel. Red 255, green 128
    // and blue 0 give 0xFFFF8000.
    return 0xFF000000u | (style->red & 0xFF) << 16 | (style->green & 0xFF) << 8 | (style->blue & 0xFF);
}
