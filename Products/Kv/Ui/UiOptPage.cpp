// UiOptPage: see the header.
#include "Products/Kv/Ui/UiOptPage.h"

#include <algorithm>

#include "Engine/Controls/CtlDropList.h"

// Turns the messages of the drop-list control into calls in terms of item indices and values, and
// answers the measure message for a page of a fixed size. Nothing is cached: a query asks the list
// again and reads the answer from a local. Choosing by value searches the items and then goes
// through the checks of choosing by index.
void UiOptListAdd(HFrame list, EncodedText text, uint32_t value)
{
    const CtlDropListItem item{reinterpret_cast<const char16_t*>(text), value};
    FrSendMsg(list, CTL_DROP_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&item), nullptr);
}

uint32_t UiOptListCount(HFrame list)
{
    uint32_t count = 0;
    if (list != 0) FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), &count);
    return count;
}

int32_t UiOptListChosen(HFrame list)
{
    int32_t index = -1;
    if (list != 0) FrSendMsg(list, CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&index), nullptr);
    return index;
}

// Unlike the count and the chosen index, this sends without testing the list, so the caller needs
// a list and an index in range.
uint32_t UiOptListValueAt(HFrame list, int32_t index)
{
    CtlDropListValue v{index, 0};
    FrSendMsg(list, CTL_DROP_LIST_MSG_GET_VALUE, reinterpret_cast<uintptr_t>(&v), &v.value);
    return v.value;
}

void UiOptListChoose(HFrame list, int32_t index)
{
    // Choosing the chosen item again would only re-lay the list out.
    if (list != 0 && index >= 0 && uint32_t(index) < UiOptListCount(list) && index != UiOptListChosen(list))
        FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, uint32_t(index), nullptr);
}

bool UiOptListChooseValue(HFrame list, uint32_t value)
{
    // The first match wins: with the values 5, 7, 7 a search for 7 chooses index 1. Without a list
    // the count is 0, so the loop is skipped and the result is false.
    const uint32_t n = UiOptListCount(list);
    for (uint32_t i = 0; i < n; ++i)
        if (UiOptListValueAt(list, int32_t(i)) == value) {
            UiOptListChoose(list, int32_t(i));
            return true;
        }
    return false;
}

bool UiOptPageMeasure(uintptr_t arg, float width, float height, uint32_t* result)
{
    const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (m != nullptr && m->size != nullptr) {
        // A width of 320 gives 320 when 500 is offered and 200 when 200 is offered.
        m->size[0] = std::min(m->width, width);
        m->size[1] = height;
    }
    *result = 0;
    return true;
}
