// VnBagPref: the bag groups' on/off preferences (see the header).
#include "Products/Kv/GameView/VnBagPref.h"

uint32_t VnBagPrefIndex(uint32_t bag)
{
    static constexpr uint32_t kPrefs[5] = {61, 62, 63, 64, 79};
    return bag < 5 ? kPrefs[bag] : VN_BAG_PREF_NONE;
}
