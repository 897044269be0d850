// ConstComposite: composite texture layouts.
#include "Products/Kv/Text/ConstComposite.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Reads composite layouts, sizes and values by checked index, returning pointers into constant
// tables that the caller must not free.
const ConstCompositeRect* ConstGetCompositeRects(uint32_t profession, uint32_t b, uint32_t layout, uint32_t part,
                                                 uint32_t* count) {
    ED_ASSERT(profession < 11 && b < 2 && layout < CONST_COMPOSITE_LAYOUT_COUNT &&
              part < CONST_COMPOSITE_PART_COUNT && count != nullptr);
    // Part 7 reads offsets[8], which is why there is one more offset than there are parts.
    // Neighbouring offsets 4 and 9 give a count of 5.
    const ConstCompositeLayout& l = kConstCompositeLayouts[layout];
    *count = l.offsets[part + 1] - l.offsets[part];
    // Equal offsets mean an empty part: the count is 0 and the pointer must not be read.
    return l.rects + l.offsets[part];
}

const ConstCompositeSize* ConstGetCompositeSize(uint32_t layout) {
    ED_ASSERT(layout < CONST_COMPOSITE_LAYOUT_COUNT);
    return &kConstCompositeSizes[layout];
}

uint32_t ConstGetCompositeValue(uint32_t index) {
    ED_ASSERT(index < 20);
    return kConstCompositeValues[index];
}

uint32_t ConstGetCompositeValue6(uint32_t index) {
    ED_ASSERT(index < CONST_COMPOSITE_LAYOUT_COUNT);
    return kConstCompositeValues6[index];
}
