// UiOptPage: what the pages of the options window share (UiOptions.h):
// their drop-list calls, the fixed-size measure and the layout after the
// base. Kept apart from the window so that a page links without it. Main
// event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// The drop lists of the option pages: an item added with its value, the
// item count and the chosen index (0 and -1 without a list), an item's
// value, choosing an index (nothing when it is out of range or chosen
// already) and choosing the item of a value (false when no item has it).
void UiOptListAdd(HFrame list, EncodedText text, uint32_t value);
uint32_t UiOptListCount(HFrame list);
int32_t UiOptListChosen(HFrame list);
uint32_t UiOptListValueAt(HFrame list, int32_t index);
void UiOptListChoose(HFrame list, int32_t index);
bool UiOptListChooseValue(HFrame list, uint32_t value);

// Message 46 of a page of a fixed size: as wide as offered up to width,
// height high (nothing written without a size to write); the base is not
// asked (*result 0). Returns true: the message is answered.
bool UiOptPageMeasure(uintptr_t arg, float width, float height, uint32_t* result);
// Message 45 handled after the base: layout(width, height) with the new
// client size, unless the record is missing or the frame died in the base.
template <class Layout>
bool UiOptPageLayout(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result, Layout&& layout)
{
    *result = FrCallBaseProc(record, arg, out);
    const auto* const m = reinterpret_cast<const FrClientSizeMsg*>(arg);
    if (m != nullptr && FrIsValid(record->frame) != 0) layout(m->width, m->height);
    return true;
}
