// UiNameRow: see the header.
#include "Products/Kv/UiCtl/UiNameRow.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"

// Gives the account's name, with null for a missing record as well as an empty name, and the sort
// order of two name rows.
const char16_t* UiGetAccountName()
{
    const ChCliCharInfo* const info = CharCliGetCharInfo();
    return info != nullptr && !info->name.empty() ? info->name.c_str() : nullptr;
}

uint32_t UiNameRowCompare(HFrame a, HFrame b)
{
    TArray<char16_t> first, second;
    FrSendMsg(a, UI_NAME_ROW_MSG_NAME, 0, &first);
    FrSendMsg(b, UI_NAME_ROW_MSG_NAME, 0, &second);
    const char16_t* const x = first.Count() != 0 ? first.Data() : u"";
    const char16_t* const y = second.Count() != 0 ? second.Data() : u"";
    // "Ann" against "Anna" compares 3 characters and gives 0 in both orders; a row that leaves its
    // array empty compares 0 characters.
    const uint32_t n = std::min(StrLenW(x), StrLenW(y));
    return StrCmpNW(x, y, n) > 0 ? 1 : 0;
}
