// ConstItemPvp: PvP item records.
#include "Products/Kv/Text/ConstItemPvp.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

const ConstPvpItem* ConstGetPvpItem(uint32_t index) { return &ConstTableAt(kConstPvpItems, index); }

const ConstPvpItemEntry* ConstGetPvpItemEntry(uint32_t index) { return &ConstTableAt(kConstPvpItemEntries, index); }
