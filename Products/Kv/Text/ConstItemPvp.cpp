// ConstItemPvp: PvP item records.
#include "Products/Kv/Text/ConstItemPvp.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Gives read-only access to two separate PvP record tables, each with its own count, so an index
// belongs to one table only.
const ConstPvpItem* ConstGetPvpItem(uint32_t index) {
    ED_ASSERT(index < CONST_PVP_ITEM_COUNT);
    return &kConstPvpItems[index];
}

const ConstPvpItemEntry* ConstGetPvpItemEntry(uint32_t index) {
    ED_ASSERT(index < CONST_PVP_ITEM_ENTRY_COUNT);
    return &kConstPvpItemEntries[index];
}
