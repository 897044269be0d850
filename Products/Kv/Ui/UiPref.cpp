// UiPref: the code tables of the code-mapped preference values come from the
// windows that own them: the tournament window for value 0, the skill list
// for 16-18.
#include "Products/Kv/Ui/UiPref.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Ui/UiContextNeighbours.h"

void UiPrefCodeTable(uint32_t valueIndex, const PrefCodePair** pairs, uint32_t* count)
{
    ED_ASSERT(pairs != nullptr && count != nullptr);
    if (pairs == nullptr || count == nullptr) return;
    *pairs = nullptr;
    *count = 0;
    if (valueIndex == 0)
        AtnSortPrefMap(pairs, count);
    else if (valueIndex >= 16 && valueIndex <= 18)
        GmCtlSkPrefValueTable(valueIndex, pairs, count);
}
