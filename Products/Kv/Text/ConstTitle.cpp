// ConstTitle: title records.
#include "Products/Kv/Text/ConstTitle.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

// Indexes kConstTitles directly. CONST_TITLE_NONE equals the count, so it fails the assertion and
// callers must sort it out first.
const ConstTitleRecord* ConstGetTitle(uint32_t title)
{
    ED_ASSERT(title < CONST_TITLE_COUNT);
    return &kConstTitles[title];
}
