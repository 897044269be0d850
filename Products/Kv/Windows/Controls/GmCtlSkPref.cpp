// GmCtlSkPref: the value tables of the skill list's numeric preferences
// (declared with the skill icon, GmCtlSkImage.h): the {value, code} pairs the
// front end's preference lookup hands the preferences layer.
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"

void GmCtlSkPrefValueTable(uint32_t valueIndex, const PrefCodePair** pairs, uint32_t* count)
{
    static constexpr PrefCodePair kRarity[3] = {{2, 2}, {0, 0}, {1, 1}};
    static constexpr PrefCodePair kSort[8] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
    static constexpr PrefCodePair kView[3] = {{2, 2}, {0, 0}, {1, 1}};
    *pairs = nullptr;
    *count = 0;
    switch (valueIndex) {
    case 16: *pairs = kRarity; *count = 3; break;
    case 17: *pairs = kSort; *count = 8; break;
    case 18: *pairs = kView; *count = 3; break;
    default: break;
    }
}
