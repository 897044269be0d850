// ConstSetItem: the item-set table. The game's data that fill it are not
// among the tables this client carries, so the table is empty: every set
// holds no item for any profession and slot, and a character dressed in a
// set keeps its own look. The lookup is the table's all the same, so data
// added here need no other change.
#include "Products/Kv/Text/ConstSetItem.h"

namespace {

struct SetItem {
    uint32_t item;
    uint32_t third;
};

constexpr SetItem kSetItems[CONST_SET_ITEM_SETS][CONST_SET_ITEM_PROFESSIONS][CONST_SET_ITEM_SLOTS] = {};

} // namespace

uint32_t ConstGetSetItem(uint32_t set, uint32_t profession, uint32_t slot, uint32_t* third)
{
    // The profession comes from an appearance word (server data): out of
    // range is no item rather than an assertion.
    const bool known = set >= 1 && set <= CONST_SET_ITEM_SETS && profession < CONST_SET_ITEM_PROFESSIONS &&
                       slot < CONST_SET_ITEM_SLOTS;
    const SetItem entry = known ? kSetItems[set - 1][profession][slot] : SetItem{0, 0};
    if (third != nullptr) *third = entry.item != 0 ? entry.third : 0;
    return entry.item;
}
