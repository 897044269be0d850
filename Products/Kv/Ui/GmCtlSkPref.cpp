// GmCtlSkPref: the value tables of the skill list's numeric preferences:
// the {value, code} pairs the front end's preference lookup (UiPref) hands
// the preferences layer. Part of the skill icon's module (declared with it
// in GmCtlSkImage.h as well), kept beside its caller: the front end lies
// below the game windows, so every program that has the preference table
// has this one too.
#include "Products/Kv/Ui/UiContextNeighbours.h"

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
