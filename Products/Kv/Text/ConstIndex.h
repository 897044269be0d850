// ConstIndex: the cursor lookup over the index arrays of the constant tables
// (record indexes sorted by a key, equal keys in table order). Only the
// accessors include it.
#pragma once

#include <cstdint>

// The next record index of key in order[0..count), whose keys keyOf(index)
// do not decrease, or count when there is none. *cursor is 0 to start, when
// the first position is found by bisection; afterwards it holds the next
// position + 1, so each call walks one step forward.
template <typename Index, typename KeyOf>
uint32_t ConstIndexNext(const Index* order, uint32_t count, KeyOf keyOf, uint32_t key, uint32_t* cursor)
{
    uint32_t position;
    if (*cursor == 0) {
        uint32_t low = 0, high = count;
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (keyOf(order[middle]) < key)
                low = middle + 1;
            else
                high = middle;
        }
        position = low;
    } else {
        position = *cursor - 1;
    }
    if (position >= count || keyOf(order[position]) != key) {
        *cursor = position + 1;
        return count;
    }
    *cursor = position + 2;
    return order[position];
}
