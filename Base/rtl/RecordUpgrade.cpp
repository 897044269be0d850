// RecordUpgrade: the step chain over two byte Arrays that take turns as output.
#include "Base/rtl/RecordUpgrade.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"

uint32_t RecordUpgrade(uint32_t size, const void* data, uint32_t from, uint32_t to,
                       const RecordUpgradeStep* table, void* context, Array* out)
{
    ED_ASSERT(from <= to);
    ED_ASSERT(out != nullptr && (data != nullptr || size == 0));
    ED_ASSERT(table != nullptr || from == to);
    Array temp;
    ArrayInitHint(&temp, 256);

    const void* current = data;
    uint32_t currentSize = size;
    Array* holder = nullptr;  // the Array that holds the current record, if any
    Array* next = out;
    uint32_t version = from;
    while (version < to) {
        const RecordUpgradeStep step = table[version];
        if (step == nullptr) break;
        ArrayShrinkCount(next, 0);
        if (step(currentSize, current, context, next) == 0) break;
        holder = next;
        current = next->data;
        currentSize = next->count;
        next = holder == out ? &temp : out;
        ++version;
    }

    if (holder != out) {
        // The caller's Array receives the record reached.
        ArrayShrinkCount(out, 0);
        if (currentSize != 0) ArrayAppend(out, 1, current, currentSize);
    }
    ArrayFree(&temp);
    return version;
}
