// ConstFeat: feat records and the index by value.
#include "Products/Kv/Text/ConstFeat.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstIndex.h"
#include "Products/Kv/Text/ConstTables.h"

// Returns feats by index and steps through the feats that share a value, with the position kept in
// the caller's cursor.
const ConstFeatRecord* ConstGetFeat(uint32_t feat)
{
    ED_ASSERT(feat < CONST_FEAT_COUNT);
    return &kConstFeats[feat];
}

uint32_t ConstNextFeatOfValue(uint32_t value, uint32_t* cursor)
{
    ED_ASSERT(cursor != nullptr);
    // The lambda turns a feat id from the index into that feat's value.
    return ConstIndexNext(
        kConstFeatByValue, CONST_FEAT_COUNT, [](uint8_t f) { return kConstFeats[f].value; }, value, cursor);
}
